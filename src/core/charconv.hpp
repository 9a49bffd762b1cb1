// std::to_chars of a double, where the standard library has it, and the same text
// made with snprintf where it does not (libc++ before 14, as emscripten ships it):
// the shortest decimal that reads back as the value, in fixed or in scientific
// notation, whichever is shorter (fixed where they tie); or fixed notation with a
// given number of decimals.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace glyphstat {

// The snprintf forms, compiled everywhere so that the tests hold them to to_chars.
inline std::to_chars_result printedchars(char* first, char* last, double value) {
  // The shortest precision that reads back, as printf's %e writes it: "d.ddde+XX".
  char scientific[40];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(scientific, sizeof scientific, "%.*e", precision, value);
    if (std::strtod(scientific, nullptr) == value) break;
  }
  // Its digits and exponent.
  std::string digits;
  const char* at = scientific;
  if (*at == '-') ++at;
  for (; *at != 'e' && *at != '\0'; ++at) {
    if (*at != '.') digits += *at;
  }
  int exponent = *at == 'e' ? std::atoi(at + 1) : 0;
  if (digits == "0") exponent = 0;
  // Fixed notation with as many decimals as those digits need (none for a whole
  // number, whose every digit %f writes, as to_chars does).
  const int decimals = std::max(0, static_cast<int>(digits.size()) - exponent - 1);
  char written[400];
  std::snprintf(written, sizeof written, "%.*f", decimals, value);
  const std::string fixed = written;
  const std::string& shorter = std::strlen(scientific) < fixed.size() ? std::string(scientific) : fixed;
  if (static_cast<std::size_t>(last - first) < shorter.size()) return {last, std::errc::value_too_large};
  std::memcpy(first, shorter.data(), shorter.size());
  return {first + shorter.size(), std::errc{}};
}

inline std::to_chars_result printedchars(char* first, char* last, double value, int decimals) {
  const int wrote = std::snprintf(first, static_cast<std::size_t>(last - first), "%.*f", decimals, value);
  if (wrote < 0 || wrote >= last - first) return {last, std::errc::value_too_large};
  return {first + wrote, std::errc{}};
}

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
inline std::to_chars_result doublechars(char* first, char* last, double value) {
  return printedchars(first, last, value);
}

inline std::to_chars_result doublechars(char* first, char* last, double value, int decimals) {
  return printedchars(first, last, value, decimals);
}
#else
inline std::to_chars_result doublechars(char* first, char* last, double value) {
  return std::to_chars(first, last, value);
}

inline std::to_chars_result doublechars(char* first, char* last, double value, int decimals) {
  return std::to_chars(first, last, value, std::chars_format::fixed, decimals);
}
#endif

}  // namespace glyphstat
