// The classic reading: how a byte of the input becomes a symbol of the classic
// alphabet (read/alphabet.hpp), under an old text convention. The first 0x1A ends
// the input, wherever it stands; before it, a carriage return (0x0D) is dropped and
// the byte after it is delivered unexamined, so of two carriage returns in a row the
// second is delivered, and a carriage return at the very end is dropped. The input
// begins as if after a space.
//
// Every counting pass of the classic alphabet reads by these rules: the plain ones
// byte by byte through `classicstep`, the fast ones by the same constants.
#pragma once

#include <cstdint>

#include "read/alphabet.hpp"

namespace glyphstat {

inline constexpr unsigned char endoftext = 0x1A;       // ends the input
inline constexpr unsigned char carriagereturn = 0x0D;  // dropped, and the byte after it delivered unexamined

// Where a reading stands between two blocks of input.
struct scanstate {
  std::uint8_t oldblivit = space;  // symbol of the last delivered byte
  bool crdropped = false;          // the last byte seen was a dropped carriage return
  bool ended = false;              // a 0x1A was seen: nothing more is counted

  bool operator==(const scanstate&) const = default;
};

// What the reading makes of one byte.
enum class stepped {
  delivered,  // the byte is a symbol of the text
  dropped,    // a carriage return, dropped
  ended,      // the input has ended (at this byte, or before it)
};

// Takes `byte` through the reading from `state`. Leaves `state.oldblivit` as it is:
// the caller, which knows the symbol before it, moves it on.
constexpr stepped classicstep(scanstate& state, unsigned char byte) {
  if (state.ended) return stepped::ended;
  if (byte == endoftext) {  // ends the input wherever it stands, also right after a dropped CR
    state.ended = true;
    return stepped::ended;
  }
  if (state.crdropped) {
    state.crdropped = false;  // delivered unexamined, even if it is a CR
  } else if (byte == carriagereturn) {
    state.crdropped = true;
    return stepped::dropped;
  }
  return stepped::delivered;
}

}  // namespace glyphstat
