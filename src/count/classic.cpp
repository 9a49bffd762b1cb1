#include "count/classic.hpp"

#include <array>
#include <memory>
#include <vector>

namespace glyphstat {

namespace {

// The pairs of a block as the plain pass counts them, before they join a tally's:
// the later symbol outer, and the cells that became non-zero, so that adding them
// (and clearing them for the next block) costs what the block held rather than
// every cell: the pass is called on blocks of any size, down to a byte.
class plainpairs {
 public:
  void add(std::uint8_t earlier, std::uint8_t later) {
    count& cell = cells[later][earlier];
    if (cell++ == 0) touched.push_back(static_cast<std::uint16_t>(later * symbols + earlier));
  }
  // Adds the pairs to `tally`'s, and clears them.
  void drain(Tally& tally) {
    for (const std::uint16_t at : touched) {
      const unsigned later = at / symbols, earlier = at % symbols;
      tally.digraphcount[pairkey(earlier, later)] += cells[later][earlier];
      cells[later][earlier] = 0;
    }
    touched.clear();
  }
  // Clears them, added or not (memory ran out on the way).
  void clear() {
    for (const std::uint16_t at : touched) cells[at / symbols][at % symbols] = 0;
    touched.clear();
  }

 private:
  std::array<std::array<count, symbols>, symbols> cells{};
  std::vector<std::uint16_t> touched;
};

}  // namespace

void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block) {
  // One table a thread, empty between calls.
  thread_local plainpairs pairs;
  try {
    for (const unsigned char byte : block) {
      const stepped step = classicstep(state, byte);
      if (step == stepped::ended) break;
      if (step == stepped::dropped) continue;

      const std::uint8_t newblivit = alpha2sym(byte);
      const std::uint8_t oldblivit = state.oldblivit;
      state.oldblivit = newblivit;
      if (newblivit == nonletter) continue;

      // Every symbol counts; a pair counts where both are letters or spaces: a space
      // before a letter begins a word, a space after one ends it, and a letter after
      // itself is doubled.
      ++tally.lettercount[newblivit];
      if (oldblivit != nonletter) pairs.add(oldblivit, newblivit);
    }
    pairs.drain(tally);
  } catch (...) {
    pairs.clear();  // memory ran out: the next call starts empty all the same
    throw;
  }
}

void countfast(Tally& tally, scanstate& state, std::span<const unsigned char> block, kernel which) {
  const auto counter = std::make_unique<paircounter>(which);
  counter->add(state, block);
  addpairs(tally, counter->totals());
}

void addpairs(Tally& tally, const pairtotals& pairs) {
  // Pairs ending in a non-letter count nothing, and a dropped CR is no symbol: only
  // columns 1..53 are read. A pair after a non-letter counts its symbol but is no
  // digraph.
  const auto& cell = pairs.cell;
  for (std::uint32_t symbol = 1; symbol <= space; ++symbol) {
    for (std::uint32_t before = 0; before < pairrows; ++before) {
      const count n = cell[before][symbol];
      if (n == 0) continue;
      tally.lettercount[symbol] += n;
      if (before != nonletter) tally.digraphcount[pairkey(before, symbol)] += n;
    }
  }
}

}  // namespace glyphstat
