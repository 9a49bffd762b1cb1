// The tally of the classic alphabet: every count the report is made of.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/counts.hpp"
#include "read/alphabet.hpp"
#include "tally/grams.hpp"

namespace glyphstat {

// One count per symbol.
using symboltable = std::array<count, symbols>;

// All counts of one run. Zero-initialised; the counting pass adds to it and the
// report consumes a copy of it.
struct Tally {
  symboltable lettercount{};  // occurrences of each symbol (spaces included)
  symboltable doublelet{};    // a letter directly after the same letter
  // digraphcount[b][a]: symbol a directly followed by symbol b (later symbol first).
  // Row `space` holds word endings, column `space` word beginnings. On the heap
  // (25 KiB), so that tallies passed by value never crowd a small stack.
  std::vector<symboltable> digraphcount = std::vector<symboltable>(symbols);
  count totalcount = 0;   // letters, spaces not included
  count doublecount = 0;  // sum of doublelet
  count initcount = 0;    // letters after a space or at the start of the input
  count endcount = 0;     // spaces directly after a letter
  // Trigrams, quadgrams and skipgrams, by symbol, where the counting asks for them:
  // the caller sets grams.ngrams and grams.skipgrams before the tally is counted.
  gramtally grams;

  bool operator==(const Tally&) const = default;
};

// The denominator of the pair shares: the letter count minus one, and 0 with no
// letters (no pairs, rather than a wrapped -1).
constexpr count digraphtotal(const Tally& tally) { return tally.totalcount == 0 ? 0 : tally.totalcount - 1; }

}  // namespace glyphstat
