/*
 * Turns blocks of bytes into symbol numbers in three stages: a decoder yields code points, the NFC
 * stream composes them, and a lookup table gives each its symbol. Alphabet forms and text pass
 * through the same folding, so they meet under one key. Decoder, NFC stream and last symbol carry
 * over between blocks, and a final flush settles what they still hold.
 */
#include "read/reading.hpp"

#include <utf8proc.h>

namespace glyphstat {

char32_t symbolmap::fold(char32_t c) const {
  if (!rules.ignorecase) return c;
  if (rules.turkish && c == 'I') return 0x131;  // dotless i
  if (rules.turkish && c == 0x130) return 'i';  // I with a dot above
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

symbolmap::symbolmap(const alphabet& letters, const readingrules& given) : rules(given) {
  // With ignorecase, the classes "A" and "a" both fold to a: the second finds symbol 1 and joins
  // it, leaving one class and the space as 2.
  for (const letterclass& letterset : letters.classes) {
    // The class this one joins: the first whose folded forms meet its own.
    std::uint32_t joins = 0;
    for (const char32_t form : letterset.forms) {
      if (const auto found = symbols.find(fold(form)); found != symbols.end()) {
        joins = found->second;
        break;
      }
    }
    if (joins == 0) {
      merged.classes.emplace_back();
      joins = static_cast<std::uint32_t>(merged.classes.size());
    }
    letterclass& into = merged.classes[joins - 1];
    for (const char32_t form : letterset.forms) {
      const char32_t folded = fold(form);
      // A form already in the table keeps its earlier symbol and isn't listed again, so "A a"
      // folded leaves the single form a.
      if (symbols.emplace(folded, joins).second) into.forms.push_back(folded);
    }
  }
}

symbolmap::symbolmap(const readingrules& given) : rules(given), everyletter(true) {}

std::uint32_t symbolmap::symbolof(char32_t c) const {
  if (c == illformed) return 0;
  if (everyletter) {
    if (iswhitespace(c)) return spacesymbol();
    const char32_t folded = fold(c);
    if (isunicodeletter(folded)) return static_cast<std::uint32_t>(folded) + 1;
    return iscombiningmark(c) ? skipped : 0;
  }
  // Before whitespace: an alphabet file may name a whitespace key.
  if (const auto found = symbols.find(fold(c)); found != symbols.end()) return found->second;
  if (iswhitespace(c)) return spacesymbol();
  if (rules.foldaccents) {
    if (const auto found = symbols.find(fold(firstofdecomposition(c))); found != symbols.end()) return found->second;
  }
  if (iscombiningmark(c)) return skipped;
  return 0;
}

char32_t symbolmap::outsideletter(char32_t c) const {
  if (everyletter || c >= illformed || !isunicodeletter(c)) return 0;
  return fold(c);
}

void unicodereader::classify(std::vector<std::uint32_t>& out) {
  for (const char32_t c : normal) {
    if (c == illformed) ++illformedseen;
    const std::uint32_t symbol = map.symbolof(c);
    // Leaves `last` alone, so a space, a skipped mark and a space still squeeze to one space.
    if (symbol == symbolmap::skipped) continue;
    if (symbol == 0) {
      if (const char32_t letter = map.outsideletter(c)) ++outside[letter];
    }
    if (map.squeezes() && symbol == map.spacesymbol() && last == map.spacesymbol()) continue;
    out.push_back(symbol);
    last = symbol;
  }
  // Without this the next block would count these code points again.
  normal.clear();
}

void unicodereader::read(std::span<const unsigned char> block, std::vector<std::uint32_t>& out) {
  if (other != nullptr) {
    other->decode(block, decoded);
  } else {
    decoder.decode(block, decoded);
  }
  for (const char32_t c : decoded) nfc.add(c, normal);
  decoded.clear();
  classify(out);
}

void unicodereader::finish(std::vector<std::uint32_t>& out) {
  if (other != nullptr) {
    other->finish(decoded);
  } else {
    decoder.finish(decoded);
  }
  // The decoder's tail has to enter the NFC stream before that is finished, or it would miss
  // composition.
  for (const char32_t c : decoded) nfc.add(c, normal);
  decoded.clear();
  nfc.finish(normal);
  classify(out);
}

}  // namespace glyphstat
