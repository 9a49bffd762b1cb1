// Operations on whole tallies: adding one to another, folding case, and the
// consistency check that a tally read from outside must pass before it is used.
// None of them touches the counting pass; they work on finished tallies.
#pragma once

#include <string>

#include "tally/tally.hpp"

namespace glyphstat {

// Adds every count of `more` to `sum`. Returns false, and leaves `sum` unchanged,
// if any count would pass 2^64 - 1.
bool addtally(Tally& sum, const Tally& more);

// Counts every upper-case letter as its lower-case letter: the letter counts and
// both sides of every pair are folded, so "Aa" becomes the doubled letter "aa".
// The doubled counts are taken again from the folded pairs; the letter, initial
// and ending totals do not change. `tally` must be consistent (see checktally),
// which guarantees that no folded count overflows.
void foldcase(Tally& tally);

// Checks that `tally` could have come from counting, or from adding and folding
// counted tallies. Returns an empty string if it holds, otherwise what is wrong.
// The conditions:
//   - the non-letter and the unused symbols 54, 55 have no counts anywhere, and the
//     space has no doubled count;
//   - each letter's doubled count is the count of the pair of that letter with itself;
//   - the letter, doubled, initial and ending totals are the sums of their tables
//     (initial: the space column of the pairs, ending: the space row);
//   - no symbol has more pairs in which it comes second than it has occurrences, and
//     no letter more pairs in which it comes first;
//   - the letter pairs number at most the letter total minus one.
// The last two are what keeps every share of the report at or below 100% and
// every denominator the report divides by non-zero.
std::string checktally(const Tally& tally);

}  // namespace glyphstat
