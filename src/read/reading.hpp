// Reading Unicode text in an alphabet: bytes become the symbols that the counting
// rules take, by these rules, in this order:
//   1. the bytes are UTF-8, or text in another encoding; each maximal ill-formed
//      subsequence (a byte the encoding does not define) is one non-letter, and
//      counted apart; a byte order mark at the start is skipped;
//   2. the text is taken in Normalization Form C, across any cutting into blocks;
//   3. every code point with the White_Space property separates words: the space
//      symbol, unless the alphabet names it as a form of a class (a key such as Enter
//      or Tab, in an alphabet file); with `squeeze`, a space right after a space (the
//      one the text begins as if after included) is dropped, so that a run of
//      whitespace counts as one space;
//   4. with `ignorecase`, text and alphabet are taken in lower case (the simple
//      lower-case mapping; the Turkish one with `turkish`), and classes whose forms
//      become equal are one class, in the place of the first;
//   5. a code point of the alphabet is its class; with `foldaccents`, one that is
//      not counts as the first code point of its canonical decomposition where that
//      one is;
//   6. any other combining mark (one that did not compose with the letter before
//      it) is skipped: it neither counts nor breaks the word;
//   7. every other code point is a non-letter; a letter (general category L) among
//      them is outside the alphabet, and counted apart as such.
// Symbols: 0 the non-letter, 1..C the classes in the alphabet's order, C + 1 the
// space. With the 52 classes of the classic letters that is the classic numbering.
// The automatic alphabet (every letter the text holds) numbers a letter by its code
// point plus one, and the space `autospace`, so that symbol order is code point order
// before the letters present are known.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "read/alphabets.hpp"
#include "read/unicode.hpp"

namespace glyphstat {

// How a text is read in an alphabet besides the letters themselves.
struct readingrules {
  bool ignorecase = false;
  bool turkish = false;  // with ignorecase: I is the capital of dotless i, and I with a dot of i
  bool foldaccents = false;
  bool squeeze = false;  // a run of whitespace counts as one space
};

// An alphabet prepared for reading: the classes as the rules leave them, and the
// symbol of every form.
inline constexpr std::uint32_t autospace = 0x110001;

class symbolmap {
 public:
  symbolmap(const alphabet& letters, const readingrules& rules);
  // The automatic alphabet: every code point of general category L is a letter.
  explicit symbolmap(const readingrules& rules);

  bool automatic() const { return everyletter; }

  // The classes, merged and lowered as the rules say; the first form of each is printed.
  const alphabet& classes() const { return merged; }
  std::uint32_t spacesymbol() const {
    return everyletter ? autospace : static_cast<std::uint32_t>(merged.classes.size()) + 1;
  }

  // The symbol of a code point of the text in NFC (rules 3 to 7), or `skipped`.
  static constexpr std::uint32_t skipped = 0xFFFFFFFF;
  std::uint32_t symbolof(char32_t c) const;
  // For a code point whose symbol is the non-letter: the letter outside the alphabet
  // that it is, as counted (in lower case with ignorecase), or 0 if it is no letter.
  // The automatic alphabet has every letter, so none is outside it.
  char32_t outsideletter(char32_t c) const;

  bool squeezes() const { return rules.squeeze; }

 private:
  char32_t fold(char32_t c) const;

  readingrules rules;
  bool everyletter = false;
  alphabet merged;
  std::unordered_map<char32_t, std::uint32_t> symbols;
};

// The plain reference reading, a code point at a time, for blocks cut anywhere. The
// text is UTF-8, or in the encoding of `encoding` where one is given.
class unicodereader {
 public:
  explicit unicodereader(const symbolmap& given, encodingdecoder* encoding = nullptr)
      : map(given), other(encoding), last(given.spacesymbol()) {}

  // Appends the symbols that `block` settles to `out`.
  void read(std::span<const unsigned char> block, std::vector<std::uint32_t>& out);
  // The input has ended: appends the symbols held back.
  void finish(std::vector<std::uint32_t>& out);
  // Reads on as if the last symbol given out were `symbol` (with squeeze, a space
  // after the space is dropped): the text begins as if after the space.
  void after(std::uint32_t symbol) { last = symbol; }

  // Ill-formed sequences seen so far.
  std::uint64_t illformedcount() const { return illformedseen; }
  // Letters outside the alphabet seen so far, by letter as symbolmap::outsideletter
  // gives it.
  const std::unordered_map<char32_t, std::uint64_t>& outsidecounts() const { return outside; }

 private:
  void classify(std::vector<std::uint32_t>& out);

  const symbolmap& map;
  encodingdecoder* other;
  utf8decoder decoder;
  nfcstream nfc;
  std::vector<char32_t> decoded, normal;
  std::uint64_t illformedseen = 0;
  std::unordered_map<char32_t, std::uint64_t> outside;
  std::uint32_t last;  // the last symbol given out, for squeeze
};

}  // namespace glyphstat
