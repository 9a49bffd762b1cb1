// Small helpers that the tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "count/classic.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// How a failing test shows a tally: its totals and every non-zero count, by symbol.
inline void PrintTo(const Tally& tally, std::ostream* out) {
  *out << "{letters " << tally.totalcount << ", doubled " << tally.doublecount << ", initial " << tally.initcount
       << ", ending " << tally.endcount << ";";
  for (int symbol = 0; symbol < symbols; ++symbol) {
    if (tally.lettercount[symbol] != 0) *out << " '" << sym2alpha[symbol] << "' " << tally.lettercount[symbol];
    if (tally.doublelet[symbol] != 0) *out << " '" << sym2alpha[symbol] << "'x2 " << tally.doublelet[symbol];
  }
  *out << "; pairs";
  for (int later = 0; later < symbols; ++later) {
    for (int earlier = 0; earlier < symbols; ++earlier) {
      const count n = tally.digraphcount[later][earlier];
      if (n != 0) *out << " '" << sym2alpha[earlier] << sym2alpha[later] << "' " << n;
    }
  }
  *out << "}";
}

}  // namespace glyphstat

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
