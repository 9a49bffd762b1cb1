// Two texts side by side: each letter's share in both and how its rank moved, the
// pairs whose shares differ most, chi-squared of the second against the first, and
// the Jensen-Shannon divergence of their letter distributions. A function of two
// tallies' letters (tally/view.hpp), matched by their printed forms.
//
// Or by rank, for texts of any two alphabets: the most frequent letter of one beside
// the most frequent of the other, and so on, with the same for the pairs and the
// n-grams, each text's index of coincidence and the divergence of the two
// distributions taken in rank order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/stats.hpp"

namespace glyphstat {

// The grams of one kind that a comparison lists besides the letters and pairs
// (trigrams, quadgrams, the skipgrams of one gap): letters only, by falling count.
struct comparedgrams {
  std::string title;  // "trigrams", "skipgrams of gap 1", ...
  struct gram {
    std::string form;
    count value = 0;
  };
  std::vector<gram> grams;
  count total = 0;  // what the shares are of: every such gram of letters only
};

struct comparedtext {
  std::string name;  // as the operand names it
  letterview letters;
  // A table of letter shares (a built-in reference), not a text: it has no pairs, and
  // its letters' counts are shares.
  bool shares = false;
  // The other grams compared, of the same kinds in the same order for both texts.
  std::vector<comparedgrams> more;
};

// How many pairs the comparison lists unless asked otherwise.
inline constexpr std::size_t comparedpairs = 20;

struct compareshape {
  bool byrank = false;
  std::size_t top = comparedpairs;  // the pairs (and each kind of gram) listed at most
};

// The comparison of `b` with `a`, ending in a newline. By letter (not by rank), a
// table of shares is compared with a text's letters as they are given: the caller
// folds them to lower case.
std::string rendercompare(const comparedtext& a, const comparedtext& b, const compareshape& how = {});

}  // namespace glyphstat
