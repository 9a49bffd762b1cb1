#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

using testing_common::readfile;
using testing_common::countall;

using u128 = widecount;

// Every input in golden/ beside its expected report, compared byte for byte.
TEST(Report, MatchesGoldenFiles) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(GLYPHSTAT_GOLDEN)) {
    if (entry.path().extension() != ".txt") continue;
    auto expected = entry.path();
    expected.replace_extension(".report");
    ASSERT_TRUE(std::filesystem::exists(expected)) << expected;
    EXPECT_EQ(renderreport(countall(readfile(entry.path()))), readfile(expected))
        << entry.path().filename();
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

// The exact distance from value to numerator / denominator, scaled by 2^scale so that it
// is an integer: |numerator 2^scale - denominator x value 2^scale|.
template <class Float>
u128 scaleddistance(Float value, u128 numerator, u128 denominator, int scale) {
  int exponent = 0;
  const Float fraction = std::frexp(value, &exponent);
  constexpr int digits = std::numeric_limits<Float>::digits;
  const auto significand = static_cast<u128>(std::ldexp(fraction, digits));
  const int shift = exponent - digits + scale;  // value 2^scale = significand 2^shift
  EXPECT_GE(shift, 0);
  const u128 target = numerator << scale;
  EXPECT_EQ(target >> scale, numerator) << "scale too large for 128 bits";
  const u128 scaled = denominator * (significand << shift);
  return target > scaled ? target - scaled : scaled - target;
}

// Checks against exact integer arithmetic that value is the floating-point number
// nearest to count x multiplier / total, ties to an even significand.
template <class Float>
void expectnearest(Float value, count part, count total, unsigned multiplier = 100) {
  const u128 numerator = u128{part} * multiplier;
  const Float below = std::nextafter(value, Float{0});
  const Float above = std::nextafter(value, std::numeric_limits<Float>::infinity());
  int exponent = 0;
  std::frexp(below, &exponent);
  const int scale = std::numeric_limits<Float>::digits - exponent;  // below's ulp becomes 1
  const u128 here = scaleddistance(value, numerator, total, scale);
  const u128 down = scaleddistance(below, numerator, total, scale);
  const u128 up = scaleddistance(above, numerator, total, scale);
  SCOPED_TRACE(std::to_string(part) + " x 100 / " + std::to_string(total));
  EXPECT_LE(here, down);
  EXPECT_LE(here, up);
  if (here == down || here == up) {
    std::frexp(value, &exponent);
    const auto significand = static_cast<u128>(std::ldexp(std::frexp(value, &exponent),
                                                          std::numeric_limits<Float>::digits));
    EXPECT_EQ(significand % 2, 0u) << "a tie must go to the even significand";
  }
}

TEST(Shares, AreNearestToTheExactQuotient) {
  std::mt19937_64 random(20261222);
  std::vector<std::pair<count, count>> cases = {
      {91, 2000}, {1909, 2000}, {23, 80}, {57, 80}, {1, 3}, {2, 3}, {1, 1}, {1, 7},
      {(count{1} << 40) - 1, count{1} << 40}, {1, (count{1} << 40) + 1},
      {1, ~count{0}}, {~count{0} - 1, ~count{0}}, {~count{0}, ~count{0}},
  };
  for (const int bits : {10, 24, 29, 30, 33, 40, 52, 64}) {
    for (int n = 0; n < 2000; ++n) {
      const count total = bits == 64 ? random() | 1 : (random() % (count{1} << bits)) + 1;
      cases.emplace_back(random() % total + 1, total);
    }
  }
  for (const auto& [part, total] : cases) {
    expectnearest(lettershare(part, total), part, total);
    expectnearest(share(part, total), part, total);
  }
}

// The fractions an export writes are nearest to count / total too: a long double
// quotient rounded to a double missed 115 / 2051 (0.056070209653827405 for
// 0.0560702096538274), as it misses about one in 4,600 quotients.
TEST(Shares, FractionsAreNearestToTheExactQuotient) {
  std::mt19937_64 random(20261223);
  std::vector<std::pair<count, count>> cases = {{115, 2051}, {1, 3}, {2, 3}, {1, 1}, {1, 7}, {(count{1} << 40) - 1, count{1} << 40}};
  for (int n = 0; n < 20000; ++n) {
    const count total = (random() % (count{1} << 40)) + 1;
    cases.emplace_back(random() % total + 1, total);
  }
  for (const auto& [part, total] : cases) expectnearest(fraction(part, total), part, total, 1);
}

// A double quotient rounded to float rounds twice, and misses where the exact share lies
// just below a float midpoint, so close that the double quotient is the midpoint itself.
// Such a share is made here: (2M + 1) 2^-19 is the midpoint above the float M 2^-18 in
// [32, 64), and a total near 2^40 puts count x 100 / total within 2^-48 below it.
TEST(Shares, SingleShareIsRoundedOnce) {
  const count total = (count{1} << 40) + 12345;
  const u128 modulus = u128{100} << 19;
  for (u128 significand = (u128{1} << 23) + 1; significand < (u128{1} << 24); significand += 2) {
    const u128 midpoint = (2 * significand + 1) * total;  // in units of 2^-19 / total
    const u128 below = midpoint % modulus;
    if (below == 0 || below >= 2048) continue;
    const auto part = static_cast<count>((midpoint - below) / modulus);
    const double quotient = static_cast<double>(part) * 100 / static_cast<double>(total);
    ASSERT_EQ(quotient, std::ldexp(static_cast<double>(2 * significand + 1), -19));
    ASSERT_NE(static_cast<float>(quotient), lettershare(part, total)) << "not a double-rounding case";
    EXPECT_EQ(lettershare(part, total), std::ldexp(static_cast<float>(significand), -18));
    expectnearest(lettershare(part, total), part, total);
    return;
  }
  FAIL() << "no double-rounding case constructed";
}

TEST(Shares, PrintRoundedHalfToEven) {
  struct printcase {
    double value;
    const char* text;
  };
  const printcase cases[] = {
      {lettershare(91, 2000), "  4.6"},   // 4.55 as a float lies above the half
      {share(91, 2000), "  4.5"},         // 4.55 as a double lies below it
      {share(23, 80), " 28.8"},           // exactly 28.75: to the even digit
      {share(57, 80), " 71.2"},           // exactly 71.25
      {lettershare(23, 80), " 28.8"},
      {0.25, "  0.2"},
      {0.75, "  0.8"},
      {share(1, 1), "100.0"},
      {100.0f - (lettershare(9, 11) + lettershare(1, 11) + lettershare(1, 11)), "  0.0"},
      {-0.04, "  0.0"},
      {-1e-6, "  0.0"},
      {0.0, "  0.0"},
      {share(1, 3), " 33.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent(c.value), c.text) << c.value;
}

// Counts beyond 32 bits print in full and the digraph total keeps 64 bits.
TEST(Report, CountsAreSixtyFourBit) {
  Tally tally;
  const count many = (count{1} << 33) + 3;
  const std::uint32_t a = 27, b = 28;
  tally.lettercount[a] = many;
  tally.lettercount[b] = 2;
  tally.digraphcount[pairkey(a, a)] = many - 1;
  tally.digraphcount[pairkey(a, b)] = 1;
  tally.digraphcount[pairkey(space, b)] = 1;
  tally.digraphcount[pairkey(a, space)] = 1;
  const std::string report = renderreport(tally);
  for (const char* line : {
           "Total letter count = 8589934597\n",
           "a:  8589934595   100.0   100.0     0.0%\n",
           "b:        2     0.0   100.0     0.0%\n",
           "Total doubled letter count = 8589934594\n",
           "aa:  8589934594   100.0%\n",
           "Total digraphs = 8589934596\n",
           "aa:  8589934594   100.0%\nab:        1     0.0%\n",
       }) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
  }
}

// The space entry is the largest of a round: it uses up the round and prints nothing,
// and the pair of two spaces is never listed.
TEST(Report, SpaceIsNeverListed) {
  const std::string report = renderreport(countall("ab      cd      ab"));
  EXPECT_EQ(report.find("  :"), std::string::npos) << report;
  EXPECT_NE(report.find("Initial letter frequencies:\na:        2    66.7%\nc:        1    33.3%\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Top 250 digraphs:\n\nab:        2    40.0%\ncd:        1    20.0%\n"),
            std::string::npos)
      << report;
}

// The digraphs listed are the first `top` by falling count, equal counts by the later
// letter, then the earlier one, where many pairs tie and top cuts between equals.
TEST(Report, TopDigraphsAreTheFirstInRankOrder) {
  std::mt19937 random(61);
  std::string text;
  for (int at = 0; at < 3000; ++at) text += random() % 5 == 0 ? ' ' : static_cast<char>('a' + random() % 12);
  std::map<std::string, count> counted;
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (text[at - 1] != ' ' && text[at] != ' ') ++counted[text.substr(at - 1, 2)];
  }
  std::vector<std::pair<std::string, count>> ranked(counted.begin(), counted.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first[1] < y.first[1]; });
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  const Tally tally = countall(text);
  for (const int top : {0, 1, 7, 100, 144, 1000}) {
    const std::string report = renderreport(tally, top);
    const std::string title = "Top " + std::to_string(top) + " digraphs:\n\n";
    const std::size_t from = report.find(title);
    ASSERT_NE(from, std::string::npos) << report;
    std::istringstream section(report.substr(from + title.size()));
    std::vector<std::pair<std::string, count>> listed;
    for (std::string line; std::getline(section, line) && !line.empty();) {
      std::istringstream fields(line);
      std::string label;
      count value = 0;
      fields >> label >> value;
      listed.emplace_back(label.substr(0, label.size() - 1), value);
    }
    const auto expected = std::vector(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(ranked.size(), static_cast<std::size_t>(top))));
    EXPECT_EQ(listed, expected) << "top " << top;
  }
}

}  // namespace
}  // namespace glyphstat
