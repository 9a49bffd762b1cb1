// Two texts side by side: each letter's share in both and how its rank moved, the
// pairs whose shares differ most, chi-squared of the second against the first, and
// the Jensen-Shannon divergence of their letter distributions. A function of two
// tallies' letters (tally/view.hpp), matched by their printed forms.
#pragma once

#include <optional>
#include <string>

#include "render/stats.hpp"

namespace glyphstat {

struct comparedtext {
  std::string name;  // as the operand names it
  letterview letters;
};

// How many pairs the comparison lists.
inline constexpr std::size_t comparedpairs = 20;

// The comparison of `b` with `a`, ending in a newline.
std::string rendercompare(const comparedtext& a, const comparedtext& b);

}  // namespace glyphstat
