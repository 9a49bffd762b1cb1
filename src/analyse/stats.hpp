// The cryptanalyst's figures of a tally: the index of coincidence, the entropy of a
// letter and of a letter after the letter before it, chi-squared against a reference
// distribution, the shifts of a Caesar cipher ranked by it, and the index of
// coincidence of every p-th letter (the period search of a polyalphabetic cipher).
// Everything but the period search and the decoded letters of the shifts is a
// function of the tally; those two read the first letters of the text in order
// (lettersample.hpp), which no tally keeps.
//
// Every figure is computed from the exact 64-bit counts in long double: sums of
// counts and of their products are exact (128 bits), and each figure is one or two
// roundings from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/counts.hpp"
#include "tally/view.hpp"

namespace glyphstat {

// What the letters are compared with.
struct reference {
  std::string name;  // as given: "en", or the tally's file name
  letterview letters;
  // The counts are shares of a published table (counts in 100,000 letters), not a
  // tally: the index of coincidence is that of the shares themselves.
  bool shares = false;
};

// The built-in reference called `name`, or nothing. Their letters are lower case:
// a text is compared with one after its letters are folded to lower case.
std::optional<reference> builtinreference(std::string_view name);
// The names of the built-in references, for messages: "en".
std::string referencenames();

// Chi-squared of `observed` against `expected`, letter by letter (matched by their
// printed forms), over every letter either has: E_i = N q_i, with N the observed
// letters and q_i the expected letter's share. A letter the reference lacks is
// given half a count of it, and then the reference's counts are divided by their
// sum.
struct chisquared {
  std::optional<long double> value;  // none without observed letters
  std::uint32_t degrees = 0;         // letters compared - 1
  std::vector<std::string> lacking;  // observed letters the reference lacks, in order
};
chisquared chisquaredof(const letterview& observed, const letterview& expected);

// Σ n_i (n_i - 1) / (N (N - 1)); none below two letters.
std::optional<long double> coincidence(const std::vector<count>& counts);
// The index of coincidence of a table of shares (reference::shares): Σ q_i², the
// chance that two letters drawn at random are the same; none if the shares are all 0.
std::optional<long double> sharecoincidence(const std::vector<count>& counts);

// The period search: for periods 1 to `most`, the mean over the p columns (letters
// 1, p + 1, 2p + 1, ...; letters 2, p + 2, ...) of each column's index of
// coincidence, over `letters` (letter numbers below `classes`). A period whose
// columns can't all hold two letters is left out. Up to `threads` threads share the
// periods out.
struct periodsearch {
  std::vector<long double> means;  // [p - 1], as far as the letters allow
  // The smallest period whose mean is within 10 % of the highest; 0 if none is, or if
  // every mean is 0.
  int best = 0;
};
periodsearch searchperiods(const std::vector<std::uint32_t>& letters, std::uint32_t classes, int most,
                           unsigned threads = 1);

// The first letters of the text, as letters of the view: what the period search
// and the decoded shifts read.
struct lettersequence {
  std::vector<std::uint32_t> letters;
  bool whole = true;  // every letter of the text, not only the first
};

// What the statistics section shows, and what it is computed from.
struct statsrequest {
  letterview letters;         // the text's letters, folded by -i as the report is
  std::uint32_t classes = 0;  // C: the letters of the alphabet
  int periods = 0;            // the longest period searched; 0: none
  unsigned threads = 1;       // for the period search
  const lettersequence* sequence = nullptr;  // letters of `letters`; none on a merge
  // The reference, and the text's letters as they are compared with it: in lower
  // case for a built-in reference, as they are for a tally.
  const reference* against = nullptr;
  letterview compared;
  // The shifts: the text's letters in lower case, the alphabet they are shifted
  // in; its first letters (at least 40, where the text is known); the reference in
  // lower case.
  bool shifts = false;
  letterview cycle;
  std::vector<std::uint32_t> cyclestart;
  letterview shiftreference;
};

// The letters a shift's line shows decoded.
inline constexpr std::size_t shownshiftletters = 40;

struct shiftline {
  std::uint32_t shift = 0;
  std::optional<long double> value;
  std::string decoded;  // the first 40 letters so decoded, if the text is known
};

struct statistics {
  count letters = 0;
  std::uint32_t distinct = 0;
  std::uint32_t classes = 0;
  std::optional<long double> coincidence;
  std::optional<long double> entropy;
  std::optional<long double> nextentropy;
  int periods = 0;                   // asked for
  bool ordered = false;              // a letter sequence was given
  std::uint64_t periodletters = 0;   // the letters the search read
  bool periodwhole = true;
  periodsearch search;
  std::string referencename;
  bool hasreference = false;
  chisquared against;
  std::optional<long double> referencecoincidence;
  bool shifts = false;
  std::vector<shiftline> shiftlines;  // lowest chi-squared first
};

statistics computestats(const statsrequest& request);

// The Jensen-Shannon divergence of the two letter distributions, in bits (base 2):
// from 0 (the same shares) to 1 (no letter in common). None if either has no letters.
std::optional<long double> jensenshannon(const letterview& a, const letterview& b);

}  // namespace glyphstat
