/*
 * Adds, scales, case-folds and checks tallies whose letter counts, pairs and n-grams share one
 * symbol numbering: 0, then the classes, then the space. As the space's number follows from the
 * class count, adding and folding build tables from old symbols to new ones and take counts, pair
 * keys and grams through them. Both fill a copy and move it over the tally at the end, while
 * scaling looks for overflow first and then multiplies in place. Plain 64-bit sums, as in totalsof
 * and foldcase, rest on the bounds that checktally tests.
 */
#include "tally/tally.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "read/reading.hpp"
#include "read/unicode.hpp"
#include "tally/document.hpp"

namespace glyphstat {

namespace {

// On overflow the builtin still stores the wrapped sum in `into`, so after a false result the
// target is spoilt; addtally therefore adds into copies that it can drop.
bool addcount(count& into, count more) { return !__builtin_add_overflow(into, more, &into); }

bool isauto(const Tally& tally) { return tally.alphabetname == "auto"; }

std::string describe(const readingname& reading) {
  std::string text = reading.encoding;
  if (reading.ignorecase) text += ", ignoring case";
  if (reading.foldaccents) text += ", folding accents";
  if (reading.squeeze) text += ", squeezing whitespace";
  return text;
}

// `symbol` must be from 1 to C + 1. The space is tested first since it has no class, and 0 would
// index before the first class.
std::string printed(const Tally& tally, std::uint32_t symbol) {
  if (symbol == tally.spacesymbol()) return "the space";
  return utf8of(tally.letters.classes[symbol - 1].forms.front());
}

// Sums in the wider type so that a total past 2^64 - 1 can be seen and refused, where lettertotal
// would wrap round.
widecount widelettertotal(const Tally& tally) {
  widecount total = 0;
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) total += tally.lettercount[symbol];
  return total;
}

}  // namespace

const alphabet& classicletters() {
  static const alphabet letters = [] {
    alphabet made;
    // Pushing the letters in symbol order is what lets classes[symbol - 1] give a symbol's letter.
    for (int symbol = firstletter; symbol <= lastletter; ++symbol) {
      made.classes.push_back({{static_cast<char32_t>(static_cast<unsigned char>(sym2alpha[symbol]))}});
    }
    return made;
  }();
  return letters;
}

count digraphtotal(const Tally& tally) {
  const count letters = lettertotal(tally);
  return letters == 0 ? 0 : letters - 1;
}

// The 64-bit sum has no overflow test of its own: it relies on the total having been held to 2^64
// - 1, as addtally, scaletally and checktally do through widelettertotal.
count lettertotal(const Tally& tally) {
  count total = 0;
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) total += tally.lettercount[symbol];
  return total;
}

tallytotals totalsof(const Tally& tally) {
  tallytotals totals;
  const std::uint32_t spaced = tally.spacesymbol();
  totals.letters = lettertotal(tally);
  // Symbols from 1 up to the space are the letters, so (space, space) pairs enter none of the
  // three sums. The text "aab b" gives 4 letters, 1 doubled, 2 initial (its first letter
  // included), 1 ending and 3 digraphs.
  for (std::uint32_t symbol = 1; symbol < spaced; ++symbol) {
    totals.doubled += tally.pair(symbol, symbol);
    totals.initial += tally.pair(spaced, symbol);
    totals.ending += tally.pair(symbol, spaced);
  }
  totals.digraphs = totals.letters == 0 ? 0 : totals.letters - 1;
  return totals;
}

Tally emptytally(std::string name, const alphabet& letters, const readingname& reading) {
  Tally tally;
  tally.alphabetname = std::move(name);
  tally.letters = letters;
  tally.reading = reading;
  // The two extra slots are the non-letter at 0 and the space at C + 1; an "auto" tally with no
  // letters yet has just these two, and its space is symbol 1.
  tally.lettercount.assign(letters.classes.size() + 2, 0);
  return tally;
}

// The name is compared first, then the reading, then the classes, and the first difference gives
// the message. For "auto" the classes are not compared, since addtally matches those letters by
// code point.
std::string whydiffer(const Tally& sum, const Tally& more, const std::string& others) {
  const std::string counted =
      "it was counted in the alphabet \"" + more.alphabetname + "\", " + others + " in \"" + sum.alphabetname + "\"";
  if (sum.alphabetname != more.alphabetname || isauto(sum) != isauto(more)) return counted;
  if (sum.reading != more.reading) {
    return "it was read as " + describe(more.reading) + ", " + others + " as " + describe(sum.reading);
  }
  if (!isauto(sum) && sum.letters != more.letters) {
    // Two alphabet files of one name (a file edited between two counts): the name alone
    // would say the same alphabet twice.
    const std::size_t ours = more.letters.classes.size(), theirs = sum.letters.classes.size();
    return "it was counted in an alphabet \"" + more.alphabetname + "\" of " + std::to_string(ours) +
           (ours == 1 ? " class, " : " classes, ") + others + " in another alphabet of that name, " +
           (ours == theirs ? std::string("of other letters") : "of " + std::to_string(theirs));
  }
  return {};
}

// Counts go into `next`, a copy without the grams, which replaces `sum` at the end if no add
// overflowed. The symbol tables below assume two alphabets that whydiffer found alike.
bool addtally(Tally& sum, const Tally& more) {
  // The n-grams, the bulk of a large tally, are added in place, not copied.
  gramtally sumgrams = std::move(sum.grams);
  sum.grams = {};
  Tally next = sum;
  // Where each symbol of `sum` and of `more` goes in the result.
  std::vector<std::uint32_t> fromsum(sum.classcount() + 2), frommore(more.classcount() + 2);
  if (isauto(sum)) {
    // The map walks the code points in rising order, and both alphabets must be in that order too,
    // so that counting up insum and inmore meets their symbols in turn. With a, c in `sum` and b,
    // c in `more` the result is a, b, c: fromsum sends 1, 2 to 1, 3 and frommore sends 1, 2 to 2,
    // 3.
    std::map<char32_t, int> letters;  // code point -> 1 from sum, 2 from more, 3 both
    for (const letterclass& letter : sum.letters.classes) letters[letter.forms.front()] |= 1;
    for (const letterclass& letter : more.letters.classes) letters[letter.forms.front()] |= 2;
    next.letters.classes.clear();
    std::uint32_t insum = 0, inmore = 0;
    for (const auto& [point, from] : letters) {
      next.letters.classes.push_back({{point}});
      const auto symbol = static_cast<std::uint32_t>(next.letters.classes.size());
      if ((from & 1) != 0) fromsum[++insum] = symbol;
      if ((from & 2) != 0) frommore[++inmore] = symbol;
    }
  } else {
    for (std::uint32_t symbol = 1; symbol <= sum.classcount(); ++symbol) fromsum[symbol] = frommore[symbol] = symbol;
  }
  const std::uint32_t spaced = next.classcount() + 1;
  // The last slot of each table is that tally's space, whose number rises when the union has more
  // letters: in the example above from 3 to 4. Slot 0 keeps its initial 0, the non-letter.
  fromsum.back() = frommore.back() = spaced;

  // Both parts are added into emptied tables, as counts left under old numbers would mix with the
  // new ones once letters move.
  next.lettercount.assign(spaced + 1, 0);
  next.digraphcount.clear();
  bool ok = true;
  for (const Tally* part : {static_cast<const Tally*>(&sum), &more}) {
    const std::vector<std::uint32_t>& into = part == &sum ? fromsum : frommore;
    for (std::uint32_t symbol = 1; symbol < part->lettercount.size() && ok; ++symbol) {
      ok = addcount(next.lettercount[into[symbol]], part->lettercount[symbol]);
    }
    for (const auto& [key, value] : part->digraphcount) {
      if (!ok) break;
      ok = addcount(next.digraphcount[pairkey(into[earlierof(key)], into[laterof(key)])], value);
    }
  }
  // Single counts may fit while their sum does not, so the letter total is tested as well;
  // lettertotal can then add in 64 bits.
  ok = ok && addcount(next.illformed, more.illformed) && addcount(next.outside, more.outside) &&
       widelettertotal(next) <= ~count{0};
  if (ok) {
    // The map joins letters listed on both sides and gives them back in code point order.
    // listoutside may then shorten the list, while `outside` keeps the full number.
    std::map<char32_t, count> letters(sum.outsideletters.begin(), sum.outsideletters.end());
    for (const auto& [letter, value] : more.outsideletters) ok = ok && addcount(letters[letter], value);
    next.outsideletters.assign(letters.begin(), letters.end());
    listoutside(next);
  }
  bool samenumbers = true;  // the sum's letters keep their numbers
  // The space's slot is compared too, so one new letter is enough to make this false, even one
  // that sorts after the sum's letters.
  for (std::uint32_t symbol = 0; symbol < fromsum.size(); ++symbol) samenumbers = samenumbers && fromsum[symbol] == symbol;
  if (ok && isauto(sum)) {
    // The automatic alphabet renumbers its letters when tallies are added: the sum's
    // only when `more` brings letters it lacks, which a merge of many parts of one
    // corpus soon stops doing.
    gramtally theirs = more.grams;
    renumbergrams(theirs, [&](std::uint32_t symbol) { return frommore[symbol]; });
    if (samenumbers) {
      ok = addgrams(sumgrams, theirs);
    } else {
      // Renumbering a copy keeps the sum's own grams in their old numbers, in case addgrams fails
      // and they must go back beside the old letters.
      gramtally ours = sumgrams;
      renumbergrams(ours, [&](std::uint32_t symbol) { return fromsum[symbol]; });
      ok = addgrams(ours, theirs);
      if (ok) sumgrams = std::move(ours);
    }
  } else if (ok) {
    ok = addgrams(sumgrams, more.grams);
  }
  if (ok) sum = std::move(next);
  // Needed on failure as well: `sum` was stripped of its grams at the start and would otherwise
  // lose them.
  sum.grams = std::move(sumgrams);
  return ok;
}

bool scaletally(Tally& tally, count weight) {
  gramtally& grams = tally.grams;
  // Gathers the tables in use, from trigrams up to ngrams and skipgrams with gap 1 at index 0, so
  // that clearing, testing and multiplying go through the same set.
  std::vector<gramcounts*> tables;
  for (int length = 3; length <= grams.ngrams; ++length) tables.push_back(&grams.table(length));
  for (int gap = 1; gap <= grams.skipgrams; ++gap) tables.push_back(&grams.skipped[static_cast<std::size_t>(gap - 1)]);
  // Zero is dealt with first because the limit below divides by the weight. The letter counts are
  // filled with 0 and not cleared, since the table must keep a slot for each symbol.
  if (weight == 0) {
    std::fill(tally.lettercount.begin(), tally.lettercount.end(), 0);
    tally.digraphcount.clear();
    tally.illformed = 0;
    tally.outside = 0;
    tally.outsideletters.clear();
    for (gramcounts* table : tables) table->clear();
    return true;
  }
  // First whether anything would overflow, so that a refused weight changes nothing.
  const count most = ~count{0} / weight;
  // A value fits if it is at most the rounded-down quotient: weight 2 gives 2^63 - 1, so a count
  // of 2^63 is refused. The listed outside letters are not looked at, as in a consistent tally
  // they add up to at most `outside`.
  count largest = std::max({tally.illformed, tally.outside,
                            *std::max_element(tally.lettercount.begin(), tally.lettercount.end())});
  for (const auto& [key, value] : tally.digraphcount) largest = std::max(largest, value);
  for (gramcounts* table : tables) {
    for (const auto& [key, value] : *table) largest = std::max(largest, value);
  }
  if (largest > most || widelettertotal(tally) > most) return false;
  for (count& value : tally.lettercount) value *= weight;
  for (auto& [key, value] : tally.digraphcount) value *= weight;
  tally.illformed *= weight;
  tally.outside *= weight;
  for (auto& [letter, value] : tally.outsideletters) value *= weight;
  for (gramcounts* table : tables) table->eachcount([&](count& value) { value *= weight; });
  return true;
}

bool turkishcase(const std::string& name) { return name == "tr" || name == "az"; }

void listoutside(Tally& tally) {
  if (tally.outsideletters.size() <= outsidelisted) return;
  tally.outsideletters = topoutside(tally, outsidelisted);
  // topoutside hands back falling counts; sorting the pairs compares the letter first, which
  // restores code point order.
  std::sort(tally.outsideletters.begin(), tally.outsideletters.end());
}

std::vector<std::pair<char32_t, count>> casedoutside(const Tally& tally) {
  if (tally.reading.ignorecase || tally.outsideletters.empty()) return {};
  // The map folds case as a reading with -i would, and keeps accent folding as the tally had it.
  const symbolmap folded(tally.letters, {true, turkishcase(tally.alphabetname), tally.reading.foldaccents});
  // `cased` serves to carry the chosen letters to topoutside, which takes a tally; given the full
  // size, it sorts without cutting.
  Tally cased;
  for (const auto& [letter, value] : tally.outsideletters) {
    const std::uint32_t symbol = folded.symbolof(letter);
    if (symbol != 0 && symbol != symbolmap::skipped && symbol != folded.spacesymbol()) {
      cased.outsideletters.emplace_back(letter, value);
    }
  }
  return topoutside(cased, cased.outsideletters.size());
}

std::vector<std::pair<char32_t, count>> topoutside(const Tally& tally, std::size_t most) {
  std::vector<std::pair<char32_t, count>> top = tally.outsideletters;
  // Stability puts equal counts in code point order, the order of the list: a 5, b 7, c 5 becomes
  // b, a, c, and a `most` of 2 keeps b and a.
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top.size() > most) top.resize(most);
  return top;
}

namespace {

// The folded tally's letters, and where each symbol of `tally` goes in it.
struct folding {
  alphabet letters;
  std::vector<std::uint32_t> into;
};

// Sends each class where its first form goes under rules that fold case alone. An alphabet's
// classes come merged from the map, while for "auto" they are rebuilt from the lowered letters.
folding foldingof(const Tally& tally) {
  const readingrules rules{true, turkishcase(tally.alphabetname), false};
  const symbolmap map = isauto(tally) ? symbolmap(rules) : symbolmap(tally.letters, rules);
  // Each symbol's symbol under the map; for "auto" a code point plus one, numbered
  // in order afterwards.
  folding folded;
  std::vector<std::uint32_t>& into = folded.into;
  into.assign(tally.classcount() + 2, 0);
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
    into[symbol] = map.symbolof(tally.letters.classes[symbol - 1].forms.front());
  }
  if (isauto(tally)) {
    std::map<std::uint32_t, std::uint32_t> numbers;
    // This pass collects the distinct raw values, and the next numbers them in code point order.
    // Letters A, B, a have the raw values 98, 99, 98 once lowered, so the new letters are a, b and
    // `into` sends 1, 2, 3 to 1, 2, 1.
    for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) numbers[into[symbol]] = 0;
    for (auto& [raw, number] : numbers) {
      folded.letters.classes.push_back({{static_cast<char32_t>(raw - 1)}});
      number = static_cast<std::uint32_t>(folded.letters.classes.size());
    }
    for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) into[symbol] = numbers[into[symbol]];
  } else {
    folded.letters = map.classes();
  }
  // Merged classes pull the space down with them: in that example from 4 to 3.
  into.back() = static_cast<std::uint32_t>(folded.letters.classes.size()) + 1;
  return folded;
}

}  // namespace

std::vector<std::uint32_t> foldedsymbols(const Tally& tally) {
  // foldcase leaves such a tally alone, so the table is the identity, with slots for the
  // non-letter and the space.
  if (tally.reading.ignorecase) {
    std::vector<std::uint32_t> same(tally.classcount() + 2);
    for (std::uint32_t symbol = 0; symbol < same.size(); ++symbol) same[symbol] = symbol;
    return same;
  }
  return foldingof(tally).into;
}

void foldcase(Tally& tally) {
  if (tally.reading.ignorecase) return;
  folding folding = foldingof(tally);
  const std::vector<std::uint32_t>& into = folding.into;
  // The old tally stays whole as the source while the copy is refilled; adding in place would mix
  // counts under old and new numbers.
  Tally folded = tally;
  folded.reading.ignorecase = true;
  folded.letters = std::move(folding.letters);
  folded.lettercount.assign(folded.classcount() + 2, 0);
  folded.digraphcount.clear();
  for (std::uint32_t symbol = 1; symbol < tally.lettercount.size(); ++symbol) {
    // Several letters may land in one slot. The sum can't wrap if the tally passes checktally,
    // since merged letters add up to at most the letter total.
    folded.lettercount[into[symbol]] += tally.lettercount[symbol];
  }
  for (const auto& [key, value] : tally.digraphcount) {
    // Both sides of a pair are folded at once: (A, a) 2 and (a, a) 3 become (a, a) 5, all of them
    // now doubled letters.
    folded.digraphcount[pairkey(into[earlierof(key)], into[laterof(key)])] += value;
  }
  renumbergrams(folded.grams, [&](std::uint32_t symbol) { return into[symbol]; });
  // Letters outside the alphabet are taken in lower case too; one whose lower case
  // is in the alphabet stays outside, as it was counted.
  const symbolmap lower(alphabet{}, {true, turkishcase(tally.alphabetname), false});
  // Two outside letters may share a lower case; the map adds their counts and keeps code point
  // order.
  std::map<char32_t, count> outside;
  for (const auto& [letter, value] : tally.outsideletters) outside[lower.outsideletter(letter)] += value;
  folded.outsideletters.assign(outside.begin(), outside.end());
  listoutside(folded);
  tally = std::move(folded);
}

std::string checktally(const Tally& tally) {
  const std::uint32_t spaced = tally.spacesymbol();
  // Tested before lettercount is indexed, so that a table of the wrong size is reported and not
  // read past its end.
  if (tally.lettercount.size() != spaced + 1u) return "the letter counts are not one for each letter and the spaced";
  if (tally.lettercount[0] != 0) return "counts for the non-letter";
  widecount outside = 0;
  for (const auto& [letter, value] : tally.outsideletters) outside += value;
  if (outside > tally.outside) return "more letters outside the alphabet listed than counted";
  if (isauto(tally) && tally.outside != 0) return "letters outside an automatic alphabet, which has every letter";
  // addtally counts through such alphabets in step with a sorted map, so a letter out of place or
  // listed twice would send counts to the wrong symbol.
  if (isauto(tally)) {
    for (std::size_t at = 0; at < tally.letters.classes.size(); ++at) {
      const auto& forms = tally.letters.classes[at].forms;
      if (forms.size() != 1 || (at > 0 && forms.front() <= tally.letters.classes[at - 1].forms.front())) {
        return "the letters of an automatic alphabet are not single code points in code point order";
      }
    }
  }
  // `after` sums the pairs a symbol comes first in, `before` those it comes second in. Keys are
  // range-checked below before they index either.
  std::vector<widecount> before(spaced + 1), after(spaced + 1);
  widecount letterpairs = 0;
  for (const auto& [key, value] : tally.digraphcount) {
    const std::uint32_t earlier = earlierof(key), later = laterof(key);
    if (earlier == 0 || later == 0 || earlier > spaced || later > spaced) return "a pair of symbols that are no letters";
    if (value == 0) continue;
    after[earlier] += value;
    before[later] += value;
    if (earlier != spaced && later != spaced) letterpairs += value;
  }
  for (std::uint32_t symbol = 1; symbol <= spaced; ++symbol) {
    // The space is excused from the `after` limit because the text's first letter is paired with a
    // space that was not counted: "a" alone gives (space, a) 1 with 0 spaces.
    if (before[symbol] > tally.lettercount[symbol] || (symbol != spaced && after[symbol] > tally.lettercount[symbol])) {
      return printed(tally, symbol) + " has more pairs than occurrences";
    }
  }
  if (widelettertotal(tally) > ~count{0}) return "the letter total passes 2^64 - 1";
  // Must follow the wide test above, without which this sum could wrap.
  const count letters = lettertotal(tally);
  if (letterpairs > (letters == 0 ? 0 : letters - 1)) return "more letter pairs than the letter total minus one";
  const widecount symbolstotal = widecount{letters} + tally.lettercount[spaced];
  // checkgrams gets the pair and symbol counts as functions, the second giving 0 past the table's
  // end. Letters and spaces together may pass 2^64 - 1, so their number is capped there.
  return checkgrams(tally.grams, spaced, [&](std::uint32_t earlier, std::uint32_t later) { return tally.pair(earlier, later); },
                    [&](std::uint32_t symbol) { return symbol < tally.lettercount.size() ? tally.lettercount[symbol] : count{0}; },
                    static_cast<count>(std::min<widecount>(symbolstotal, ~count{0})));
}

}  // namespace glyphstat
