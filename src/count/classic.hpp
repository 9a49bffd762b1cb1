// The counting passes of the classic alphabet into a tally: the plain reference and
// the fast pass beside it.
#pragma once

#include <span>

#include "count/fastpass.hpp"
#include "read/classic.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// The reference counting pass: the counting rules byte by byte, as plainly as they
// can be written. Adds the bytes of `block` to `tally` (of the classic alphabet),
// continuing from `state`, and leaves `state` ready for the next block. Bytes after
// a 0x1A are ignored.
void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block);

// The fast counting pass: the same contract and the same counts as countplain, for
// every input and every way of cutting it into blocks. Each call has a fixed cost
// (clearing and folding about 140 KB of tables), so a caller with many small blocks
// should keep one paircounter (fastpass.hpp) and call addpairs once at the end.
void countfast(Tally& tally, scanstate& state, std::span<const unsigned char> block,
               kernel which = kernel::automatic);

// Adds what the pairs of the fast pass mean to `tally`, a tally of the classic
// alphabet: its letter and pair counts.
void addpairs(Tally& tally, const pairtotals& pairs);

}  // namespace glyphstat
