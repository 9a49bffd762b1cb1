/*
 * Joins the tallies of a text's parts by adding them up and then correcting the sum at each cut.
 * The parts are first sorted and checked to be one full set over one file, and the later steps
 * rely on that order. A running window of the last symbols read passes from part to part; what
 * must be added at a cut goes straight into the sum, what must be taken away is gathered in a
 * second tally and subtracted once at the end. The caller's tally is written only when everything
 * has succeeded.
 */
#include "tally/parts.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "read/unicode.hpp"

namespace glyphstat {

namespace {

// The counts of `symbols` (of `like`'s alphabet) as a text of its own: each symbol
// but the non-letter counted, the pairs from the space the text begins as if after,
// and the grams `like` holds.
Tally countsymbols(const Tally& like, const std::vector<std::uint32_t>& symbols) {
  // Only the alphabet, reading and gram settings of `like` are used, not its counts, so it may be
  // the very tally the result is then added to.
  Tally counted = emptytally(like.alphabetname, like.letters, like.reading);
  counted.grams = wantgrams(like.grams.ngrams, like.grams.skipgrams);
  std::uint32_t before = like.spacesymbol();
  for (const std::uint32_t symbol : symbols) {
    if (symbol != 0) ++counted.lettercount[symbol];
    // A non-letter breaks the pairs on both sides of it: a, 0, b gives the space with a, and
    // nothing for b.
    if (before != 0 && symbol != 0) ++counted.digraphcount[pairkey(before, symbol)];
    before = symbol;
  }
  if (counted.grams.any()) countgramsplain(counted.grams, symbols, like.spacesymbol());
  return counted;
}

// Takes every count of `less` (of the same letters) from `from`, dropping what
// becomes 0. False, with `from` left part-way, where a count of `less` is larger.
bool taketally(Tally& from, const Tally& less) {
  for (std::size_t symbol = 0; symbol < less.lettercount.size(); ++symbol) {
    if (from.lettercount[symbol] < less.lettercount[symbol]) return false;
    from.lettercount[symbol] -= less.lettercount[symbol];
  }
  for (const auto& [key, value] : less.digraphcount) {
    // A pair that `from` lacks starts here at 0, so the test below fails instead of the
    // subtraction wrapping.
    count& held = from.digraphcount[key];
    if (held < value) return false;
    held -= value;
  }
  erase_if(from.digraphcount, [](const auto& entry) { return entry.second == 0; });
  std::vector<std::pair<gramcounts*, const gramcounts*>> tables = {{&from.grams.trigrams, &less.grams.trigrams},
                                                                   {&from.grams.quadgrams, &less.grams.quadgrams}};
  for (std::size_t gap = 0; gap < from.grams.skipped.size(); ++gap) {
    tables.emplace_back(&from.grams.skipped[gap], &less.grams.skipped[gap]);
  }
  for (const auto& [into, taken] : tables) {
    for (const gramcounts::entry entry : *taken) {
      // This lookup turns a dense or packed form of the table into flat tables, where the count
      // can be changed in place.
      count& held = (*into)[entry.first];
      if (held < entry.second) return false;
      held -= entry.second;
    }
    erase_if(*into, [](const gramcounts::entry& entry) { return entry.second == 0; });
  }
  return true;
}

std::string partname(const partedge& edge) {
  return "part " + std::to_string(edge.index) + " of " + std::to_string(edge.parts);
}

}  // namespace

std::string joinparts(std::vector<parttally> parts, Tally& whole) {
  if (parts.empty()) return "no parts to join";
  std::sort(parts.begin(), parts.end(), [](const parttally& a, const parttally& b) { return a.edge.index < b.edge.index; });
  const partedge& first = parts.front().edge;
  for (const parttally& part : parts) {
    const partedge& edge = part.edge;
    if (edge.parts != first.parts) {
      return partname(edge) + " is of another cut than " + partname(first) + ": the parts of one count are all of " +
             "the same number";
    }
    if (edge.filesize != first.filesize || edge.checksum != first.checksum) {
      return partname(edge) + " is of another file than " + partname(first) + " (its size or its checksum differs)";
    }
    if (const std::string differs = whydiffer(parts.front().counted, part.counted, partname(first)); !differs.empty()) {
      return partname(edge) + " can't be joined to " + partname(first) + ": " + differs;
    }
    // A sum of tallies keeps only the tables all of them have, so a mismatch would silently lose
    // grams.
    if (part.counted.grams.ngrams != parts.front().counted.grams.ngrams ||
        part.counted.grams.skipgrams != parts.front().counted.grams.skipgrams) {
      return partname(edge) + " was counted with other -n or -k than " + partname(first);
    }
  }
  // Duplicates are looked for before gaps: 1, 2, 2 of 3 would otherwise be reported as part 3
  // missing.
  for (std::size_t at = 0; at < parts.size(); ++at) {
    const partedge& edge = parts[at].edge;
    if (at > 0 && edge.index == parts[at - 1].edge.index) return partname(edge) + " is given twice";
  }
  // Sorted and without duplicates, part `index` must stand at `index` - 1.
  for (std::uint32_t index = 1; index <= first.parts; ++index) {
    if (index > parts.size() || parts[index - 1].edge.index != index) {
      return "part " + std::to_string(index) + " of " + std::to_string(first.parts) + " is missing";
    }
  }
  if (parts.size() != first.parts) return "more parts than the " + std::to_string(first.parts) + " the count was cut into";
  for (std::size_t at = 0; at < parts.size(); ++at) {
    const partedge& edge = parts[at].edge;
    // A part must start at 0 or where the one before it ended, and the last must end at the file's
    // size. For a part between, `to` is its own end, and the next round checks that the ranges
    // meet.
    const std::uint64_t from = at == 0 ? 0 : parts[at - 1].edge.end;
    const std::uint64_t to = at + 1 == parts.size() ? edge.filesize : edge.end;
    if (edge.start != from || edge.end != to || edge.end < edge.start) {
      return partname(edge) + " does not begin where the part before it ends, or end where the next begins";
    }
  }

  // The parts the text reaches: up to the one a 0x1A ended it in.
  std::size_t reached = parts.size();
  // If part 2 of 4 ended the text, `reached` is 2; parts 3 and 4 must still be given, but are not
  // counted.
  for (std::size_t at = 0; at < parts.size(); ++at) {
    if (parts[at].edge.ended) {
      reached = at + 1;
      break;
    }
  }
  Tally plus = parts.front().counted;
  std::map<char32_t, count> outside;
  // The first part's counts are already in `plus`, so round 0 gathers only its outside letters.
  for (std::size_t at = 0; at < reached; ++at) {
    if (at > 0 && !addtally(plus, parts[at].counted)) return "the counts pass 2^64 - 1 when the parts are joined";
    for (const auto& [letter, value] : parts[at].edge.outside) outside[letter] += value;
  }
  // The symbols of the sum, by the form a part names them by.
  std::unordered_map<std::string, std::uint32_t> symbolof{{"", 0}, {" ", plus.spacesymbol()}};
  for (std::uint32_t symbol = 1; symbol <= plus.classcount(); ++symbol) {
    symbolof.emplace(utf8of(plus.letters.classes[symbol - 1].forms.front()), symbol);
  }
  std::string unknown;
  const auto symbolsin = [&](const std::vector<std::string>& forms) {
    std::vector<std::uint32_t> out;
    for (const std::string& form : forms) {
      const auto found = symbolof.find(form);
      if (found == symbolof.end()) {
        // The list is cut short at the first form not found, so callers must test `unknown` before
        // using it.
        unknown = form;
        break;
      }
      out.push_back(found->second);
    }
    return out;
  };

  Tally minus = emptytally(plus.alphabetname, plus.letters, plus.reading);
  minus.grams = wantgrams(plus.grams.ngrams, plus.grams.skipgrams);
  const std::uint32_t spaced = plus.spacesymbol();
  std::vector<std::uint32_t> before;  // the last symbols of the text so far
  for (std::size_t at = 0; at < reached; ++at) {
    const partedge& edge = parts[at].edge;
    const std::vector<std::uint32_t> head = symbolsin(edge.head), tail = symbolsin(edge.tail);
    if (!unknown.empty()) return partname(edge) + " names a letter its counts do not hold";
    std::vector<std::uint32_t> after = head;  // the part's first symbols as the whole text reads them
    // While nothing has been read, the dropped whitespace stays dropped, because the text itself
    // begins as if after a space.
    if (edge.leadingspace && !before.empty() && before.back() != spaced) after.insert(after.begin(), spaced);
    std::vector<std::uint32_t> across = before;
    across.insert(across.end(), after.begin(), after.end());
    // With "ab" before the cut and "cd" after it, `across` adds the pairs " a", "ab", "bc", "cd",
    // and `minus` gets " a", "ab", " c", "cd": the net change is "bc" gained and " c" lost.
    // `minus` takes `head`, not `after`, since the part was counted without the inserted space. In
    // the first round the two sides cancel.
    if (!addtally(plus, countsymbols(plus, across)) || !addtally(minus, countsymbols(plus, before)) ||
        !addtally(minus, countsymbols(plus, head))) {
      return "the counts pass 2^64 - 1 when the parts are joined";
    }
    // A short part may not fill the window, so the symbols before it must stay in reach of the
    // next cut.
    if (edge.whole) {
      before = std::move(across);
    } else {
      before = tail;
    }
    if (before.size() > edgesymbols) before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(edgesymbols));
  }
  // A failure leaves `plus` half subtracted, which does no harm as it is then discarded.
  if (!taketally(plus, minus)) return "the parts' counts and their edges disagree: they are not of one text";
  // The sums come from the edges' full lists, as a tally alone lists just the most frequent
  // outside letters.
  plus.outsideletters.assign(outside.begin(), outside.end());
  listoutside(plus);
  if (const std::string wrong = checktally(plus); !wrong.empty()) {
    return "the parts' counts and their edges disagree: they are not of one text";
  }
  whole = std::move(plus);
  return {};
}

}  // namespace glyphstat
