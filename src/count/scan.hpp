// What every counting pass shares: the count type, and where a pass stands between
// two blocks of input.
#pragma once

#include <cstdint>

#include "alphabet.hpp"

namespace glyphstat {

// Counts are 64-bit, so that no realistic input wraps them.
using count = std::uint64_t;

// Wide enough for a sum of any number of counts that fits in memory, and for a count
// times 100: the checks and the percentage arithmetic use it.
__extension__ typedef unsigned __int128 widecount;

// Where a counting pass stands between two blocks of input.
//
// The input is read under an old text convention: the first 0x1A ends the input,
// wherever it stands; before it, a carriage return (0x0D) is dropped and the byte
// after it is delivered unexamined, so of two carriage returns in a row the second
// is delivered, and a carriage return at the very end is dropped. The input begins
// as if after a space.
struct scanstate {
  std::uint8_t oldblivit = space;  // symbol of the last delivered byte
  bool crdropped = false;          // the last byte seen was a dropped carriage return
  bool ended = false;              // a 0x1A was seen: nothing more is counted

  bool operator==(const scanstate&) const = default;
};

}  // namespace glyphstat
