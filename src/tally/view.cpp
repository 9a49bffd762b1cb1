/*
 * Flattens a tally into tables indexed by symbol for the exports, and derives from them a
 * letters-only view for the statistics. viewof looks up the alphabet's forms; lettersof calls it,
 * drops symbol 0 and the space, and renumbers the rest from 0. totalletters sums the counts of
 * such a view.
 */
#include "tally/view.hpp"

#include <algorithm>

#include "read/unicode.hpp"

namespace glyphstat {

count totalletters(const letterview& view) {
  count total = 0;
  for (const count value : view.counts) total += value;
  return total;
}

letterview lettersof(const Tally& tally) {
  letterview view;
  const exportview all = viewof(tally);
  for (std::uint32_t symbol = 1; symbol < all.space; ++symbol) {
    view.forms.push_back(all.forms[symbol]);
    view.counts.push_back(tally.lettercount[symbol]);
  }
  for (const auto& [key, value] : tally.digraphcount) {
    const std::uint32_t earlier = earlierof(key), later = laterof(key);
    // A pair that touches symbol 0 or the space is dropped: with the space at 27, symbols (3, 5)
    // become letters {2, 4}, while (3, 27) goes.
    if (value != 0 && earlier >= 1 && earlier < all.space && later >= 1 && later < all.space) {
      view.pairs.push_back({earlier - 1, later - 1, value});
    }
  }
  // The table's order is the hash's; the sums above don't care, but readers of the
  // view may.
  std::sort(view.pairs.begin(), view.pairs.end(), [](const letterview::pair& a, const letterview::pair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return view;
}

exportview viewof(const Tally& tally) {
  exportview view;
  view.space = tally.spacesymbol();
  view.forms.resize(view.space + 1);
  view.points.resize(view.space + 1);
  for (std::uint32_t symbol = 1; symbol <= view.space; ++symbol) {
    // The space has no entry in `classes`, so it is caught before the lookup; symbol 1 takes class
    // 0.
    const char32_t point = symbol == view.space ? U' ' : tally.letters.classes[symbol - 1].forms.front();
    view.points[symbol] = point;
    view.forms[symbol] = utf8of(point);
    if (const count value = tally.lettercount[symbol]; value != 0) view.grams[1][symbol] = value;
  }
  for (const auto& [key, value] : tally.digraphcount) {
    if (value != 0) view.grams[2][packgram(std::array{earlierof(key), laterof(key)})] = value;
  }
  view.more = &tally.grams;
  view.turkish = turkishcase(tally.alphabetname);
  return view;
}

}  // namespace glyphstat
