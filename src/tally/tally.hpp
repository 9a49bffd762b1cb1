// The tally: every count the report, the JSON tally, the statistics and the exports
// are made of, by letter class, with the alphabet and the reading it was counted
// under, so that tallies are only ever added to tallies of the same kind. One tally
// for every alphabet: the classic one is the alphabet "classic" of 52 classes, "A" to
// "Z" then "a" to "z", read byte by byte (read/classic.hpp).
//
// Symbols, as the reading numbers them: 0 the non-letter, 1..C the classes in the
// alphabet's order, C + 1 the space; in the classic alphabet that is the numbering of
// read/alphabet.hpp. Only pairs of letters and spaces are kept; a pair with a
// non-letter means nothing to any table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/counts.hpp"
#include "read/alphabet.hpp"
#include "read/alphabets.hpp"
#include "tally/flattable.hpp"
#include "tally/grams.hpp"

namespace glyphstat {

// How a text was read: everything besides the alphabet that changes its counts.
struct readingname {
  std::string encoding = "UTF-8";  // as given to --encoding, or UTF-8
  bool ignorecase = false;
  bool foldaccents = false;
  bool squeeze = false;  // a run of whitespace counted as one space

  bool operator==(const readingname&) const = default;
};

// The name and the 52 classes of the classic alphabet, "A" to "Z" then "a" to "z".
inline constexpr const char* classicname = "classic";
const alphabet& classicletters();

// Key of a pair in Tally::digraphcount: earlier symbol x 2^32 + later symbol.
constexpr std::uint64_t pairkey(std::uint32_t earlier, std::uint32_t later) {
  return (std::uint64_t{earlier} << 32) | later;
}
constexpr std::uint32_t earlierof(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
constexpr std::uint32_t laterof(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

// Counts by pairkey.
using paircounts = flattable<std::uint64_t, mixhash>;

struct Tally {
  std::string alphabetname = classicname;  // "classic", "de", an alphabet file's name, or "auto"
  // The classes as the reading left them (merged and lowered by -i); for "auto", the
  // letters the text holds, in code point order. The first form of each is printed.
  alphabet letters = classicletters();
  readingname reading;
  // By symbol: [0] stays 0, [1..C] the letters, [C + 1] the spaces.
  std::vector<count> lettercount = std::vector<count>(letters.classes.size() + 2);
  // Non-zero counts of pairs of letters and spaces, by pairkey. (space, letter) pairs
  // are word beginnings, the first letter of the text included; (letter, space) pairs
  // word endings; (letter, itself) doubled letters.
  paircounts digraphcount;
  count illformed = 0;  // ill-formed sequences in the input (each one a non-letter)
  // Letters (general category L) outside the alphabet, each one a non-letter: their
  // number, and the letters with their counts in code point order (all of them as
  // counted; a tally read from JSON holds those its document lists, the most
  // frequent few, so their counts may add up to less than `outside`).
  count outside = 0;
  std::vector<std::pair<char32_t, count>> outsideletters;
  // Trigrams, quadgrams and skipgrams by symbol, as the pairs are: the caller sets
  // grams.ngrams and grams.skipgrams before the tally is counted.
  gramtally grams;

  std::uint32_t classcount() const { return static_cast<std::uint32_t>(letters.classes.size()); }
  std::uint32_t spacesymbol() const { return classcount() + 1; }
  count pair(std::uint32_t earlier, std::uint32_t later) const {
    return digraphcount.countof(pairkey(earlier, later));
  }

  // The classic alphabet, read byte by byte.
  bool classic() const { return alphabetname == classicname; }

  bool operator==(const Tally&) const = default;
};

// The letter total: the sum of the letter counts, spaces not included.
count lettertotal(const Tally& tally);

// The totals of a tally's sections, as the report and the JSON tally give them.
struct tallytotals {
  count letters = 0;
  count doubled = 0;   // letters directly after the same letter
  count initial = 0;   // letters after a space (or first in the text)
  count ending = 0;    // letters directly before a space
  count digraphs = 0;  // the denominator of the pair shares: letters - 1, or 0
};

// The totals of `tally`, which must pass checktally (so that no sum overflows).
tallytotals totalsof(const Tally& tally);

// The denominator of the pair shares: the letter count minus one, and 0 with no
// letters (no pairs, rather than a wrapped -1).
count digraphtotal(const Tally& tally);

// An empty tally of `letters` under `reading`. A Tally made by its default
// constructor is an empty tally of the classic alphabet.
Tally emptytally(std::string name, const alphabet& letters, const readingname& reading);

// Why `sum` and `more` cannot be added (another alphabet, another reading), or an
// empty string if they can. Tallies of "auto" can always be added when read alike.
// `others` names what `sum` stands for in the message.
std::string whydiffer(const Tally& sum, const Tally& more, const std::string& others = "the tallies before it");

// Adds `more` to `sum` (which whydiffer must allow). "auto" tallies take the union of
// their letters. Returns false, and leaves `sum` unchanged, if a count would pass
// 2^64 - 1.
bool addtally(Tally& sum, const Tally& more);

// Multiplies every count of `tally` by `weight`, which gives what adding it to itself
// `weight` times would (0 empties it). Returns false, and leaves `tally` unchanged,
// if a count or the letter total would pass 2^64 - 1.
bool scaletally(Tally& tally, count weight);
// The `most` most frequent of `tally`'s letters outside the alphabet, by falling
// count, equal counts in code point order.
std::vector<std::pair<char32_t, count>> topoutside(const Tally& tally, std::size_t most);
// Keeps of `tally`'s letters outside the alphabet only those its JSON document lists
// (the outsidelisted most frequent, document.hpp), in code point order, so that a
// tally and the tally read back from its document are the same. Every tally that
// counting, adding and folding make is so listed.
void listoutside(Tally& tally);
// Of the letters outside the alphabet that `tally` lists, those whose lower case is a
// letter of the alphabet (an upper-case letter of an alphabet file that lists only
// the small one; İ in an alphabet that has i), by falling count: counting the text
// with -i counts them as letters, which foldcase can't, as the tally holds them as
// non-letters, their pairs and n-grams split. None if it was read with -i already.
std::vector<std::pair<char32_t, count>> casedoutside(const Tally& tally);

// Whether the alphabet called `name` is read with the Turkish case mapping under -i.
bool turkishcase(const std::string& name);

// Counts every letter as its lower-case letter (the simple mapping; the Turkish one
// for "tr" and "az"), as if the text had been read with -i: classes whose forms
// become equal are one class, in the place of the first. Nothing changes if the
// tally was read with -i already.
void foldcase(Tally& tally);

// Where foldcase takes each symbol of `tally` (the non-letter, the letters and the
// space): the same symbol if it was read with -i already.
std::vector<std::uint32_t> foldedsymbols(const Tally& tally);

// Whether `tally` could have come from counting, or from adding and folding counted
// tallies: no count for the non-letter, no pair of a symbol the alphabet lacks, no
// symbol with more pairs than occurrences (no letter with more pairs in which it
// comes first either), the letter pairs at most the letter total minus one, and the
// n-grams as checkgrams says. These keep every share of the report at or below 100%
// and every denominator the report divides by non-zero. Returns an empty string if
// it holds, otherwise what is wrong.
std::string checktally(const Tally& tally);

}  // namespace glyphstat
