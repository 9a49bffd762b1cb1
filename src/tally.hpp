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

// Which kernel the fast pass counts with. `automatic` takes the AVX2 kernel where the
// CPU has it and the portable one elsewhere; `avx2` on a CPU without AVX2 falls back
// to the portable kernel.
enum class kernel { automatic, portable, avx2 };

// The fast counting pass: the same contract and the same counts as countplain, for
// every input and every way of cutting it into blocks. Each call has a fixed cost
// (clearing and folding about 140 KB of tables), so a caller with many small blocks
// should keep one paircounter (fastpass.hpp) instead.
void countfast(Tally& tally, scanstate& state, std::span<const unsigned char> block,
               kernel which = kernel::automatic);

// Outcome of counting a whole file descriptor.
struct readresult {
  bool ok = true;  // false: read(2) or pread(2) failed; `error` holds its errno
  int error = 0;
};

// Reads `fd` from its current offset to its end (or to the first 0x1A) and counts it
// into `tally`, with the fast pass: a large regular file is split into chunks
// counted by one thread per hardware thread, anything else is read in sequence.
// Stops at the first read error and reports it; the tally is then incomplete.
// Where the descriptor's offset is left afterwards depends on the path taken.
readresult countfd(int fd, Tally& tally);

// How countfd counts. The defaults are what the program uses; tests and benchmarks
// set the others to reach each path. Users have no way to set these.
struct countoptions {
  bool plain = false;              // read(2) in sequence and count with countplain
  kernel which = kernel::automatic;
  unsigned threads = 0;            // at most this many threads; 0: one per hardware thread
  std::uint64_t splitfrom = 0;     // regular files with at least this many bytes left are
                                   // split into chunks; 0: the program's threshold
  std::uint64_t chunksize = 0;     // bytes a chunk; 0: chosen from the file size
  std::size_t buffersize = 0;      // bytes a read; 0: the program's buffer size
};

readresult countfd(int fd, Tally& tally, const countoptions& options);

}  // namespace glyphstat
