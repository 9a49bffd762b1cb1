// The fast counting pass: a histogram of (previous symbol, symbol) pairs, counted by
// a table-driven kernel, from which every table and total of a Tally is derived.
//
// It knows symbols and pairs, never a Tally: count/classic.hpp turns its pairs into
// one (addpairs), and the program counts through countfd() in count/readfile.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/counts.hpp"
#include "read/alphabet.hpp"
#include "read/classic.hpp"

namespace glyphstat {

// Which kernel the fast pass counts with. `automatic` takes an AVX2 kernel where the
// CPU has it and the portable one elsewhere; `avx2` (pairs) and `triples` name the
// AVX2 kernels, and fall back to the portable kernel on a CPU without AVX2.
enum class kernel { automatic, portable, avx2, triples };

// True if the AVX2 kernel can run on this CPU.
bool haveavx2();

// Pair index of the kernels: previous symbol x 64 + symbol. The previous symbol is
// 0..53; the symbol is 0..53 for a delivered byte, or `droppedcr` for a carriage
// return that is dropped: its count lands in a column that nothing reads.
inline constexpr int pairrows = 54;
inline constexpr int paircolumns = 64;
inline constexpr std::uint8_t droppedcr = 63;

// The table of the triple kernel: (previous symbol, symbol, next symbol) of every
// other byte, each symbol 0..53, or `dropped` (54) for a dropped CR in the last two.
// Index (previous x side + symbol) x side + next; the rows of a 55th previous symbol
// that never occurs hold 32 spare cells, where triples that hold no pair anything
// reads are counted.
struct triplecounter {
  static constexpr int side = 55;
  static constexpr int rows = 54;
  static constexpr std::uint8_t dropped = 54;
  static constexpr int cells = rows * side * side + 32;
};

// The cells of a triple table that a short count reached, in the order it counted
// them (a cell as often as it was counted), up to `most`: folding those rather than
// every cell makes a count of a few KiB by triples cost what it holds, not the whole
// table's 0.62 MB. Past `most` it stops noting and says so.
struct tripletrail {
  static constexpr std::size_t most = 2048;  // the triples of 64 pieces: 4 KiB of text

  // Notes the 32 cells of one piece's triples.
  void note(const std::uint32_t* piece);
  std::span<const std::uint32_t> noted() const { return {cell.data(), size}; }
  void clear() {
    size = 0;
    overflowed = false;
  }

  std::size_t size = 0;
  bool overflowed = false;  // more were counted than it holds
  std::array<std::uint32_t, most> cell;  // [0, size) is set
};

// Counts of every pair seen so far, 64-bit: cell[previous][symbol]. Pairs ending in
// a non-letter (column 0) or a dropped CR mean nothing, and a kernel may leave them
// out (the triples kernel leaves out most of those after a non-letter). On the heap
// (27 KiB), so that no caller's stack has to hold it.
struct pairtotals {
  std::vector<std::array<count, paircolumns>> cell = std::vector<std::array<count, paircolumns>>(pairrows);

  pairtotals& operator+=(const pairtotals& other);
};

// Counts pairs, with the triples kernel where the CPU has AVX2 and the input is
// long enough, and with the pairs kernels (AVX2 or portable) into `ways` sub-tables
// of 32-bit counters otherwise; folds both into a pairtotals before any counter can
// overflow.
//
// Why triples. On this kind of machine (AVX2 Zen 3) an increment of a counter in
// memory costs about 1.5 cycles whatever the table's size (a 16 KiB table and the
// 0.6 MB one counted 4.2 GB/s of text alike, each on indices computed beforehand),
// and the pairs kernel spends one a byte: 1.9-2.0 GB/s of English text in memory.
// A triple (previous, symbol, next) at every other byte holds both pairs of its
// middle byte, so half the increments count the same pairs: 2.9-3.1 GB/s, and 0.43 s
// for a GiB end to end on one core against 0.60 s. The vector work of a piece and
// the increments of the piece before it are interleaved (`walkpieces`): computing
// four pieces' indices and then counting them all ran 2.2 GB/s; 16-bit counters,
// which would halve the table, made every increment slower (1.3 against 1.8 GB/s
// with pairs). The table is 0.65 MB, of which English touches 0.43 MB: a short input
// counts by pairs, since folding the table (0.2 ms) costs more than it saves.
//
// Why sub-tables for pairs: text repeats pairs at neighbouring positions (runs of
// spaces, indentation, "eeee", CR LF CR LF), and random bytes are mostly
// (non-letter, non-letter) pairs. With one table an increment that may or may not
// reach the cell of the one before waits on it; byte i goes into sub-table i % ways,
// so that several increments of a repeated pair are in flight at once. Measured
// with the AVX2 pairs kernel: four ways count all spaces at about 1.1x the speed of
// English text; eight ways were slower on text (1.37 against 1.65 GB/s), as the
// sub-tables no longer fit the 32 KiB L1 cache. Sub-tables are 13,888 bytes apart,
// so the same cell of two of them is never a multiple of 4 KiB apart, where the CPU
// would wrongly take a load to depend on an earlier store (4K aliasing).
class paircounter {
 public:
  static constexpr int ways = 4;
  static constexpr int stride = pairrows * paircolumns + 16;  // cells per sub-table

  // `automatic` counts the first bytes by pairs (see above).
  static constexpr std::uint64_t triplesfrom = std::uint64_t{256} << 10;

  explicit paircounter(kernel which = kernel::automatic);

  // Counts `block` continuing from `state`, exactly as countplain would: stops for
  // good at the first 0x1A (state.ended), drops CRs, carries a trailing dropped CR
  // and the last symbol to the next call.
  void add(scanstate& state, std::span<const unsigned char> block);

  // The totals of everything counted so far.
  const pairtotals& totals();

 private:
  void flush();

  struct freecells {
    void operator()(std::uint32_t* cells) const { std::free(cells); }
  };

  bool useavx2;
  kernel chosen;
  std::uint64_t pending = 0;  // bytes counted into `sub` and `triple` since their last flush
  std::uint64_t counted = 0;  // bytes counted in all
  alignas(64) std::array<std::uint32_t, ways * stride> sub{};
  std::unique_ptr<std::uint32_t, freecells> triple;  // triplecounter::cells, allocated when first needed
  tripletrail trail;  // the cells of `triple` counted since the last flush
  pairtotals extra;  // everything flushed from `sub`
};

// Reads a run of `crs` carriage returns in `state`. The bytes such a run delivers are
// non-letters, which count nothing, so only the state it leaves matters: the first
// CR drops (unless a dropped CR came just before), the next is delivered, and so on.
void skipcrs(scanstate& state, std::uint64_t crs);

// Which bytes of a 64-byte piece follow a dropped CR, and which CRs drop, from the
// CRs of the piece (bit i for byte i) and whether the piece's first byte follows a
// dropped CR (`aftercr`, 0 or 1). A CR drops unless it follows a dropped CR, so in a
// run of CRs every other one drops, starting with the first one that is free (not
// after a dropped CR). One subtraction carries through each run, as SIMD JSON
// parsers find the quotes escaped by runs of backslashes: added to the odd bits,
// each free run borrows from its first bit on, which turns it into alternating bits
// from that first CR, and the borrow stops in the bit after the run, which is set
// when the run's length is odd. Worked on 8 bits (odd = 10101010), bit 0 on the
// right, the first byte following a dropped CR of the piece before:
//
//   crs                              0 0 1 1 1 0 1 1   CRs at bytes 0, 1, 3, 4, 5
//   free = crs & ~aftercr            0 0 1 1 1 0 1 0   byte 0 is delivered, whatever it is
//   (free << 1) | odd                1 1 1 1 1 1 1 0
//   minus free                       1 1 0 0 0 1 0 0
//   code = that ^ odd                0 1 1 0 1 1 1 0
//   follows = code ^ (crs | aftercr) 0 1 0 1 0 1 0 1   bytes 0, 2, 4, 6 follow a dropped CR
//   drops = code & crs               0 0 1 0 1 0 1 0   CRs 1, 3 and 5 drop; 0 and 4 do not
//
// The top bit of `drops` is the `aftercr` of the next piece.
struct crbits {
  std::uint64_t follows = 0;  // bytes right after a dropped CR
  std::uint64_t drops = 0;    // CRs that are dropped

  bool operator==(const crbits&) const = default;
};

constexpr crbits crmask(std::uint64_t crs, std::uint64_t aftercr) {
  constexpr std::uint64_t oddbits = 0xAAAAAAAAAAAAAAAAULL;
  const std::uint64_t free = crs & ~aftercr;
  const std::uint64_t code = (((free << 1) | oddbits) - free) ^ oddbits;
  return {code ^ (crs | aftercr), code & crs};
}

// The kernels, exposed for the tests: each counts `block` into the sub-tables `sub`
// (ways x stride cells) from `state` and leaves `state` after the bytes it took.
//
// countpairsportable takes the whole block and handles everything, 0x1A included.
// countpairsavx2 (only callable if haveavx2()) takes whole 64-byte pieces and stops
// before the first piece that holds a 0x1A or is incomplete; it returns the number of
// bytes it took, and the caller hands the rest to the portable kernel.
void countpairsportable(std::uint32_t* sub, scanstate& state, std::span<const unsigned char> block);
std::size_t countpairsavx2(std::uint32_t* sub, scanstate& state, std::span<const unsigned char> block);

// As countpairsavx2, into the triple table `cells` (triplecounter::cells counters),
// noting the cells it counts in `trail` where one is given.
std::size_t counttriplesavx2(std::uint32_t* cells, scanstate& state, std::span<const unsigned char> block,
                             tripletrail* trail = nullptr);

// The symbols of the classic reading of `block` (which holds no 0x1A) for the n-gram
// counter, written to `out` (room for block.size() of them), after a dropped CR where
// `crdropped` says so, which is left as the reading leaves it after the block; returns
// how many were written. With `vectors` (only where haveavx2()), the AVX2 kernel
// takes whole 64-byte pieces but the last: it classifies each piece's bytes at once,
// and a dropped CR whose next byte is a non-letter (CR LF) stays in the piece as a
// non-letter of its own, one more 0 before that one, where dropping it would take a
// byte-by-byte loop. No gram the counter reads holds a non-letter, and no pair it
// reads ends in one, so two of them in a row count what one does. A piece where a
// dropped CR stands before a letter or the space is read byte by byte, as is
// everything without `vectors`.
std::size_t gramsymbols(std::span<const unsigned char> block, std::uint8_t* out, bool& crdropped, bool vectors);

// Adds the pairs that the triples of `cells` hold to `totals` and sets every counter
// of `cells` to zero (only those that are not, so that pages never counted into are
// never written).
void addtriples(pairtotals& totals, std::uint32_t* cells);

// The same, where every non-zero counter of `cells` is among `touched` (which may
// name a cell more than once): only those are read.
void addtriples(pairtotals& totals, std::uint32_t* cells, std::span<const std::uint32_t> touched);

}  // namespace glyphstat
