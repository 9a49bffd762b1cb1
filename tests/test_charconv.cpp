// The decimal forms of a double made with snprintf (for a standard library without
// std::to_chars of a double, as the page's is) are to_chars's, byte for byte: the
// shortest that reads back, fixed or scientific, and fixed with one decimal.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/charconv.hpp"

namespace {

std::string standard(double value) {
  char text[400];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}
std::string printed(double value) {
  char text[400];
  return {text, glyphstat::printedchars(text, text + sizeof text, value).ptr};
}
std::string standardfixed(double value) {
  char text[400];
  return {text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr};
}
std::string printedfixed(double value) {
  char text[400];
  return {text, glyphstat::printedchars(text, text + sizeof text, value, 1).ptr};
}

}  // namespace

TEST(Charconv, PrintedFormsAreToChars) {
  std::vector<double> values = {0.0, -0.0, 1.0, 0.5, 0.1, 0.0001, 0.00012, 1e-5, 123456.0, 1e15, 1e16, 1e21, 1e22,
                                 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.05, 0.95, 1.0 / 3, 2.0 / 3,
                                 100.0, 1234567.0, 9.5, 0.25, 0.15, 0.35, 99.95, 17.25};
  // The shares the exports and pictures write: counts over totals.
  std::mt19937_64 random(20260101);
  for (int at = 0; at < 10000; ++at) {
    const std::uint64_t total = random() % 100000000 + 1;
    values.push_back(static_cast<double>(random() % (total + 1)) / static_cast<double>(total));
  }
  // And doubles of any exponent.
  while (values.size() < 20000) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  int wrong = 0;
  for (const double value : values) {
    if (printed(value) != standard(value) || printedfixed(value) != standardfixed(value)) {
      if (++wrong <= 5) {
        ADD_FAILURE() << "for " << standard(value) << ": " << printed(value) << " and " << printedfixed(value)
                      << " against " << standardfixed(value);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}
