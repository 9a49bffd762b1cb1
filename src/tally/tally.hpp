// The tally: every count the report is made of, and the counting passes that fill it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "alphabet.hpp"
#include "fastpass.hpp"
#include "grams.hpp"
#include "scan.hpp"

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

// The reference counting pass: the counting rules byte by byte, as plainly as they
// can be written. Adds the bytes of `block` to `tally`, continuing from `state`,
// and leaves `state` ready for the next block. Bytes after a 0x1A are ignored.
void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block);

// The fast counting pass: the same contract and the same counts as countplain, for
// every input and every way of cutting it into blocks. Each call has a fixed cost
// (clearing and folding about 140 KB of tables), so a caller with many small blocks
// should keep one paircounter (fastpass.hpp) and call addpairs once at the end.
void countfast(Tally& tally, scanstate& state, std::span<const unsigned char> block,
               kernel which = kernel::automatic);

// Adds what the pairs of the fast pass mean to `tally`: every table and total of it.
void addpairs(Tally& tally, const pairtotals& pairs);

}  // namespace glyphstat
