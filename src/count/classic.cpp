#include "count/classic.hpp"

#include <memory>

namespace glyphstat {

void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block) {
  for (const unsigned char byte : block) {
    const stepped step = classicstep(state, byte);
    if (step == stepped::ended) return;
    if (step == stepped::dropped) continue;

    const std::uint8_t newblivit = alpha2sym(byte);
    const std::uint8_t oldblivit = state.oldblivit;
    state.oldblivit = newblivit;
    if (newblivit == nonletter) continue;

    if (newblivit != space) ++tally.totalcount;
    ++tally.lettercount[newblivit];
    if (newblivit == oldblivit && newblivit != space) {
      ++tally.doublecount;
      ++tally.doublelet[newblivit];
    }
    if (oldblivit == space && newblivit != space) ++tally.initcount;
    if (oldblivit != space && oldblivit != nonletter && newblivit == space) ++tally.endcount;
    if (oldblivit != nonletter) ++tally.digraphcount[newblivit][oldblivit];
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
  for (int symbol = 1; symbol <= space; ++symbol) {
    for (int before = 0; before < pairrows; ++before) {
      const count n = cell[before][symbol];
      tally.lettercount[symbol] += n;
      if (symbol != space) tally.totalcount += n;
      if (before != nonletter) tally.digraphcount[symbol][before] += n;
    }
  }
  for (int letter = 1; letter < space; ++letter) {
    const count doubles = cell[letter][letter];
    tally.doublelet[letter] += doubles;
    tally.doublecount += doubles;
    tally.initcount += cell[space][letter];
    tally.endcount += cell[letter][space];
  }
}

}  // namespace glyphstat
