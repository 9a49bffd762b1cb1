/*
 * Adds, folds and checks tallies held in fixed tables with stored totals. A pair's count stands at
 * [later][earlier], so a row tells what comes before a symbol and a column what comes after it.
 * Adding works on a copy, while folding changes the tally in place without overflow tests, relying
 * on the limits checktally sets. The doubled counts and the totals repeat what the letter and pair
 * tables hold, so they have to be kept in step with them.
 */
#include "tally/tallyops.hpp"

#include <algorithm>
#include <string>

namespace glyphstat {

namespace {

constexpr int firstupper = firstletter;
constexpr int lastupper = firstletter + caseoffset - 1;  // "Z"

// The wrapped sum is stored even on overflow, so the target must be a value that can be thrown
// away.
bool addcount(count& into, count more) { return !__builtin_add_overflow(into, more, &into); }

std::string letter(int symbol) { return std::string(1, sym2alpha[symbol]); }

}  // namespace

bool addtally(Tally& sum, const Tally& more) {
  // The n-grams, the bulk of a large tally, are added in place, not copied.
  gramtally grams = std::move(sum.grams);
  sum.grams = {};
  Tally next = sum;
  bool ok = addcount(next.totalcount, more.totalcount) && addcount(next.doublecount, more.doublecount) &&
            addcount(next.initcount, more.initcount) && addcount(next.endcount, more.endcount);
  // Stops at the first overflow; `next` is then half added and gets dropped, and `sum` just has
  // its grams put back.
  for (int symbol = 0; symbol < symbols && ok; ++symbol) {
    ok = addcount(next.lettercount[symbol], more.lettercount[symbol]) &&
         addcount(next.doublelet[symbol], more.doublelet[symbol]);
    for (int other = 0; other < symbols && ok; ++other) {
      ok = addcount(next.digraphcount[symbol][other], more.digraphcount[symbol][other]);
    }
  }
  ok = ok && addgrams(grams, more.grams);
  if (ok) sum = std::move(next);
  sum.grams = std::move(grams);
  return ok;
}

void foldcase(Tally& tally) {
  auto& pairs = tally.digraphcount;
  for (int upper = firstupper; upper <= lastupper; ++upper) {
    const int lower = upper + caseoffset;
    tally.lettercount[lower] += tally.lettercount[upper];
    tally.lettercount[upper] = 0;
    // Rows go first, then columns, and "AA" needs both: its count moves from [A][A] to [a][A],
    // then to [a][a]. Clearing the source after each move keeps a count from standing in two
    // places.
    for (int other = 0; other < symbols; ++other) {
      pairs[lower][other] += pairs[upper][other];
      pairs[upper][other] = 0;
    }
    for (int other = 0; other < symbols; ++other) {
      pairs[other][lower] += pairs[other][upper];
      pairs[other][upper] = 0;
    }
  }
  // Folding makes new doubled letters, "Aa" for one, so the doubled counts are read anew off the
  // diagonal; the upper-case ones come out 0.
  tally.doublecount = 0;
  for (int symbol = firstletter; symbol <= lastletter; ++symbol) {
    tally.doublelet[symbol] = pairs[symbol][symbol];
    tally.doublecount += tally.doublelet[symbol];
  }
  renumbergrams(tally.grams, [](std::uint32_t symbol) {
    return symbol >= firstupper && symbol <= lastupper ? symbol + caseoffset : symbol;
  });
}

std::string checktally(const Tally& tally) {
  const auto& pairs = tally.digraphcount;
  for (const int unused : {0, 54, 55}) {
    bool clean = tally.lettercount[unused] == 0 && tally.doublelet[unused] == 0;
    for (int other = 0; other < symbols; ++other) {
      clean = clean && pairs[unused][other] == 0 && pairs[other][unused] == 0;
    }
    if (!clean) return "counts for symbol " + std::to_string(unused) + ", which is no letter";
  }
  if (tally.doublelet[space] != 0) return "a doubled count for the space";

  // Summed wide, so that a table whose real sum passes 2^64 - 1 cannot wrap round and match a
  // stored 64-bit total.
  widecount letters = 0, doubles = 0, initials = 0, endings = 0, letterpairs = 0;
  for (int symbol = firstletter; symbol <= lastletter; ++symbol) {
    if (tally.doublelet[symbol] != pairs[symbol][symbol]) {
      return "the doubled count of " + letter(symbol) + " is not the count of the pair " +
             letter(symbol) + letter(symbol);
    }
    letters += tally.lettercount[symbol];
    doubles += tally.doublelet[symbol];
    // With the later symbol as the row, a letter's count in the space column is a word beginning,
    // and the space row holds the word endings.
    initials += pairs[symbol][space];
    endings += pairs[space][symbol];
    for (int earlier = firstletter; earlier <= lastletter; ++earlier) letterpairs += pairs[symbol][earlier];
  }
  if (letters != tally.totalcount) return "the letter total is not the sum of the letter counts";
  if (doubles != tally.doublecount) return "the doubled total is not the sum of the doubled counts";
  if (initials != tally.initcount) return "the initial total is not the sum of the initial counts";
  if (endings != tally.endcount) return "the ending total is not the sum of the ending counts";

  // Every occurrence has at most one symbol before it and one after it.
  for (int symbol = 1; symbol <= space; ++symbol) {
    // `before` adds up the row, the pairs in which the symbol comes second, and `after` the
    // column, those in which it comes first. The non-letter can be left out, as its row and column
    // were found empty above.
    widecount before = 0, after = 0;
    for (int other = 1; other <= space; ++other) {
      before += pairs[symbol][other];
      after += pairs[other][symbol];
    }
    const std::string name = symbol == space ? std::string("the space") : letter(symbol);
    if (before > tally.lettercount[symbol]) return name + " has more pairs than occurrences";
    if (symbol != space && after > tally.lettercount[symbol]) {
      return name + " has more pairs than occurrences";
    }
  }
  if (letterpairs > digraphtotal(tally)) return "more letter pairs than the letter total minus one";
  // checkgrams asks by (earlier, later), so the indices are swapped here. A symbol outside the
  // tables counts as 0, and the number of letters and spaces is capped at 2^64 - 1.
  return checkgrams(tally.grams, space, [&](std::uint32_t earlier, std::uint32_t later) {
    return earlier < symbols && later < symbols ? pairs[later][earlier] : count{0};
  }, [&](std::uint32_t symbol) { return symbol < symbols ? tally.lettercount[symbol] : count{0}; }, static_cast<count>(std::min<widecount>(widecount{tally.totalcount} + tally.lettercount[space], ~count{0})));
}

}  // namespace glyphstat
