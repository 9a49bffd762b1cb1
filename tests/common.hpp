// Small helpers that the tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tally.hpp"

namespace testing_common {

inline std::string readfile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writefile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The tally of `text` by the plain pass, in one block.
inline glyphstat::Tally countall(std::string_view text) {
  glyphstat::Tally tally;
  glyphstat::scanstate state;
  glyphstat::countplain(tally, state, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  return tally;
}

}  // namespace testing_common
