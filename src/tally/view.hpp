// A tally as the renderers and the statistics see it, the same for the classic
// alphabet and every other one: the letters with their printed forms, and the
// grams by length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/counts.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// A tally's letters as the statistics see them, the same for every alphabet: the
// letters in the alphabet's order, each with its printed form and count, and the
// non-zero counts of pairs of two letters (spaces left out).
struct letterview {
  std::vector<std::string> forms;  // [letter]: UTF-8
  std::vector<count> counts;       // [letter]
  struct pair {
    std::uint32_t first, second;  // letters
    count value;
  };
  std::vector<pair> pairs;
  std::uint32_t size() const { return static_cast<std::uint32_t>(forms.size()); }
};

// The letters of `view`: the sum of its counts.
count totalletters(const letterview& view);

// The classes of a tally (for "auto", the letters its text holds; folded by -i, the
// lower-case ones).
letterview lettersof(const Tally& tally);

// A tally as the exports see it, the same for the classic alphabet and the others:
// symbols 1..space (the last the space), each with its printed form, and the counts
// of every gram of letters and spaces by length.
struct exportview {
  std::uint32_t space = 0;
  std::vector<std::string> forms;  // [symbol]: UTF-8; the space is " "
  std::vector<char32_t> points;    // [symbol]: the code point of that form
  std::array<gramcounts, 3> grams;  // [1] single symbols, [2] pairs (gramkey of two symbols)
  const gramtally* more = nullptr;  // trigrams, quadgrams and skipgrams
  bool turkish = false;             // upper case as Turkish has it: i is İ
  const gramcounts& table(int length) const { return length <= 2 ? grams[static_cast<std::size_t>(length)] : more->table(length); }
  int longest() const { return more->ngrams; }
};

// The view of `tally`, which must outlive it.
exportview viewof(const Tally& tally);

}  // namespace glyphstat
