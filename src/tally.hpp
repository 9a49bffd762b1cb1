// The tally: every count the report is made of, and the counting pass that fills it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "alphabet.hpp"

namespace glyphstat {

using count = std::uint64_t;

// All counts of one run. Zero-initialised; the counting pass adds to it and the
// report consumes a copy of it.
struct Tally {
  std::array<count, symbols> lettercount{};  // occurrences of each symbol (spaces included)
  std::array<count, symbols> doublelet{};    // a letter directly after the same letter
  // digraphcount[b][a]: symbol a directly followed by symbol b (later symbol first).
  // Row `space` holds word endings, column `space` word beginnings.
  std::array<std::array<count, symbols>, symbols> digraphcount{};
  count totalcount = 0;   // letters, spaces not included
  count doublecount = 0;  // sum of doublelet
  count initcount = 0;    // letters after a space or at the start of the input
  count endcount = 0;     // spaces directly after a letter

  bool operator==(const Tally&) const = default;
};

// Where a counting pass stands between two blocks of input.
//
// The input is read under the text convention of the platform the report format
// comes from: the first 0x1A ends the input, wherever it stands; before it, a carriage return (0x0D)
// is dropped and the byte after it is delivered unexamined, so of two carriage
// returns in a row the second is delivered, and a carriage return at the very end
// is dropped. The input begins as if after a space.
struct scanstate {
  std::uint8_t oldblivit = space;  // symbol of the last delivered byte
  bool crdropped = false;          // the last byte seen was a dropped carriage return
  bool ended = false;              // a 0x1A was seen: nothing more is counted

  bool operator==(const scanstate&) const = default;
};

// The reference counting pass: the counting rules byte by byte, as plainly as they
// can be written. Adds the bytes of `block` to `tally`, continuing from `state`,
// and leaves `state` ready for the next block. Bytes after a 0x1A are ignored.
void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block);

// Outcome of counting a whole file descriptor.
struct readresult {
  bool ok = true;  // false: read(2) failed; `error` holds its errno
  int error = 0;
};

// Reads `fd` to its end (or to the first 0x1A) and counts it into `tally`.
// Stops at the first read error and reports it; the tally is then incomplete.
readresult countfd(int fd, Tally& tally);

}  // namespace glyphstat
