// The symbol alphabet: every input byte becomes one of 56 symbols.
//
//   0        a non-letter: any byte that is neither an ASCII letter nor a space
//   1..26    "A".."Z"
//   27..52   "a".."z"
//   53       the space character, the only word separator
//   54, 55   never produced; their table entries exist and stay zero
//
// Upper and lower case are different symbols everywhere.
#pragma once

#include <array>
#include <cstdint>

namespace glyphstat {

inline constexpr int symbols = 56;
inline constexpr std::uint8_t nonletter = 0;
inline constexpr std::uint8_t space = 53;
inline constexpr int firstletter = 1;   // "A"
inline constexpr int lastletter = 52;   // "z"
inline constexpr int caseoffset = 26;   // a lower-case symbol is its upper-case symbol + 26

// True for the 52 letter symbols, false for the non-letter, the space and 54, 55.
constexpr bool isletter(unsigned symbol) { return symbol >= firstletter && symbol <= lastletter; }

namespace detail {
constexpr std::array<std::uint8_t, 256> makealpha2sym() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 'A'; byte <= 'Z'; ++byte) table[byte] = static_cast<std::uint8_t>(byte - 0x40);
  for (unsigned byte = 'a'; byte <= 'z'; ++byte) table[byte] = static_cast<std::uint8_t>(byte - 0x46);
  table[' '] = space;
  return table;
}
}  // namespace detail

// Byte to symbol, built at compile time so that no counting loop calls <cctype> or the locale.
inline constexpr std::array<std::uint8_t, 256> alpha2symtable = detail::makealpha2sym();

constexpr std::uint8_t alpha2sym(unsigned char byte) { return alpha2symtable[byte]; }

// Symbol to the character printed for it; index 56 is the terminating zero.
inline constexpr char sym2alpha[57] = "#ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ##";

}  // namespace glyphstat
