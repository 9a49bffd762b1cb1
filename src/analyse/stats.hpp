// The cryptanalyst's figures of a tally: the index of coincidence, the entropy of a
// letter and of a letter after the letter before it, chi-squared against a reference
// distribution, the shifts of a Caesar cipher ranked by their likelihood, the index
// of coincidence of every p-th letter (the period search of a polyalphabetic cipher)
// and the key of such a cipher. Everything but the period search, the key and the
// decoded letters of the shifts is a function of the tally; those read the first
// letters of the text in order (lettersample.hpp), which no tally keeps.
//
// The letters are those of the tally folded by case (the alphabet's own case pairs;
// a letter without case stays as it is): a ciphertext in capitals has the figures of
// the same text in small letters.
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

// The letters of `observed` that occur, and how many of them `expected` holds (with
// a count above 0), matched by their printed forms.
struct sharedletters {
  std::uint32_t letters = 0;
  std::uint32_t shared = 0;
};
sharedletters sharedof(const letterview& observed, const letterview& expected);

// The period search: for periods 1 to `most`, the mean over the p columns (letters
// 1, p + 1, 2p + 1, ...; letters 2, p + 2, ...) of each column's index of
// coincidence, over `letters` (letter numbers below `classes`). A period whose
// columns can't all hold two letters is left out. Up to `threads` threads share the
// periods out.
//
// The best period is one whose mean stands out beyond what chance gives letters of
// this number in random order (searchperiods says how): none on a text of one
// alphabet, whose every period has the same mean.
struct periodsearch {
  std::vector<long double> means;  // [p - 1], as far as the letters allow
  // [p - 1]: how far the mean stands above that of letters in random order, in
  // standard deviations of a mean of such columns; 0 for period 1.
  std::vector<long double> scores;
  // [p - 1]: the log-likelihood of the columns' letters, each column's shares
  // unknown: of the periods that stand out, the best is the one of highest evidence.
  std::vector<long double> evidence;
  long double threshold = 0;  // the score a period must pass to stand out
  int best = 0;               // 0: none stands out
};
periodsearch searchperiods(const std::vector<std::uint32_t>& letters, std::uint32_t classes, int most,
                           unsigned threads = 1);

// The first letters of the text, as letters of the view: what the period search
// and the decoded shifts read.
struct lettersequence {
  std::vector<std::uint32_t> letters;
  bool whole = true;  // every letter of the text, not only the first
};

// The shifts of letters of a cycle (an alphabet in its order) against a reference:
// for each shift k, the letters moved k places back (letter j + k decodes as letter
// j) are scored against the reference's shares. Made once for a cycle and a
// reference, then asked of counts of the cycle's letters.
class shiftscorer {
 public:
  shiftscorer(const letterview& cycle, const letterview& reference);
  std::uint32_t size() const { return cyclesize; }
  // The mean log-likelihood of a letter so decoded, log2 q (bits, at or below 0),
  // and chi-squared: none without letters. `counts` has one entry a letter of the
  // cycle.
  std::optional<long double> loglikelihood(const std::vector<count>& counts, std::uint32_t shift) const;
  std::optional<long double> chisquared(const std::vector<count>& counts, std::uint32_t shift) const;
  // The shift of highest log-likelihood (the smallest of equals); 0 without letters.
  std::uint32_t best(const std::vector<count>& counts) const;

 private:
  // `counts` decoded by `shift`, added up by slot of the reference, into `slots`.
  void shiftinto(const std::vector<count>& counts, std::uint32_t shift, std::vector<count>& slots) const;
  std::vector<count> shifted(const std::vector<count>& counts, std::uint32_t shift) const;
  std::uint32_t cyclesize = 0;
  std::vector<std::uint32_t> slotof;  // [cycle letter]
  std::vector<count> expected;        // [slot]
};

// The letters a key shows decoded.
inline constexpr std::size_t shownkeyletters = 200;

// The key of a cipher of `period` shifts (a Vigenere cipher; period 1, a Caesar
// cipher) from `letters` (letters of the cycle, in order): the shift of each column
// of the period search (its letters 1, period + 1, ...; 2, period + 2, ...) that
// decodes it likeliest, as the cycle's letter it moves a to, and the first 200
// letters so decoded. A column without letters has shift 0.
struct keyguess {
  int period = 0;
  std::vector<std::uint32_t> shifts;  // [column]
  std::string letters;                // the key: cycle letter `shift` of each column
  std::string decoded;
};
keyguess findkey(const std::vector<std::uint32_t>& letters, const letterview& cycle, const shiftscorer& scorer,
                 int period);

// What the statistics section shows, and what it is computed from.
struct statsrequest {
  letterview letters;         // the text's letters, folded by case
  std::uint32_t classes = 0;  // C: the letters of the alphabet, folded by case
  bool casefolded = false;    // folding by case made letters one
  int periods = 0;            // the longest period searched; 0: none
  unsigned threads = 1;       // for the period search
  const lettersequence* sequence = nullptr;  // letters of `letters`; none on a merge
  // The reference, its letters folded by case.
  const reference* against = nullptr;
  // The shifts and the key: the alphabet the letters are shifted along (`letters`,
  // in its order), the reference folded by case.
  bool shifts = false;
  bool key = false;
  int keyperiod = 0;  // the key's period; 0: the best of the period search, or else 1
  letterview shiftreference;
};

// The letters a shift's line shows decoded.
inline constexpr std::size_t shownshiftletters = 40;

struct shiftline {
  std::uint32_t shift = 0;
  std::optional<long double> loglikelihood;  // bits a letter
  std::optional<long double> value;          // chi-squared
  std::string decoded;  // the first 40 letters so decoded, if the text is known
};

struct statistics {
  count letters = 0;
  std::uint32_t distinct = 0;
  std::uint32_t classes = 0;
  bool casefolded = false;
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
  std::vector<shiftline> shiftlines;  // highest log-likelihood first
  bool key = false;                   // asked for
  bool keygiven = false;              // its period was asked for, not found
  std::uint64_t keyletters = 0;       // the letters it was found from
  keyguess found;                     // period 0: no letters to find it from
};

statistics computestats(const statsrequest& request);

// The Jensen-Shannon divergence of the two letter distributions, in bits (base 2):
// from 0 (the same shares) to 1 (no letter in common). None if either has no letters.
std::optional<long double> jensenshannon(const letterview& a, const letterview& b);

}  // namespace glyphstat
