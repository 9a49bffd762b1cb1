// Small helpers that the tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "count/classic.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// How a failing test shows a tally: its alphabet and every non-zero count, by form.
inline void PrintTo(const Tally& tally, std::ostream* out) {
  const auto form = [&](std::uint32_t symbol) {
    std::ostringstream shown;
    // The space's symbol lies above the class count, so it must be tested first or it would show
    // as a '#' number.
    if (symbol == tally.spacesymbol()) {
      shown << ' ';
    } else if (symbol == 0 || symbol > tally.classcount()) {
      shown << '#' << symbol;
    } else if (const char32_t c = tally.letters.classes[symbol - 1].forms.front(); c < 0x80) {
      shown << static_cast<char>(c);
    } else {
      // Hex sticks to a stream, so it is set on this local one and the counts written to `out`
      // stay decimal.
      shown << "U+" << std::hex << static_cast<unsigned long>(c);
    }
    return shown.str();
  };
  *out << "{" << tally.alphabetname << ";";
  for (std::uint32_t symbol = 0; symbol < tally.lettercount.size(); ++symbol) {
    if (tally.lettercount[symbol] != 0) *out << " '" << form(symbol) << "' " << tally.lettercount[symbol];
  }
  *out << "; pairs";
  // The hash table's order can differ between equal tallies; sorting by key makes them print
  // alike.
  std::map<std::uint64_t, count> pairs;
  for (const auto& [key, value] : tally.digraphcount) pairs[key] = value;
  for (const auto& [key, value] : pairs) *out << " '" << form(earlierof(key)) << form(laterof(key)) << "' " << value;
  if (tally.illformed != 0) *out << "; illformed " << tally.illformed;
  if (tally.outside != 0) {
    *out << "; outside " << tally.outside;
    // std::dec undoes the hex before the count, or a count of 10 would show as 'a'.
    for (const auto& [letter, value] : tally.outsideletters) *out << " U+" << std::hex << static_cast<unsigned long>(letter) << std::dec << " " << value;
  }
  *out << "}";
}

}  // namespace glyphstat

namespace testing_common {

// A file that can't be opened reads as an empty string, with no error raised.
inline std::string readfile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writefile(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// The tally of `text` by the plain pass, in one block.
inline glyphstat::Tally countall(std::string_view text) {
  glyphstat::Tally tally;
  // A fresh state for each call, so nothing carries over between texts.
  glyphstat::scanstate state;
  glyphstat::countplain(tally, state, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  return tally;
}

}  // namespace testing_common
