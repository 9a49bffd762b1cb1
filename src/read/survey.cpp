#include "read/survey.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "read/alphabets.hpp"
#include "read/classic.hpp"

namespace glyphstat {

bool anyhighbyte(std::span<const unsigned char> block) {
  constexpr std::uint64_t highbits = 0x8080808080808080ULL;
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 32 <= block.size(); at += 32) {
    std::uint64_t word[4];
    std::memcpy(word, block.data() + at, sizeof word);
    seen |= word[0] | word[1] | word[2] | word[3];
  }
  for (; at < block.size(); ++at) seen |= block[at];
  return (seen & highbits) != 0;
}

namespace {

bool asciiletter(unsigned char byte) { return static_cast<unsigned char>((byte | 0x20) - 'a') < 26; }

bool isletterpoint(char32_t c) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

}  // namespace

void utf8survey::add(std::span<const unsigned char> block) {
  if (full()) return;
  block = block.first(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), surveybytes - taken)));
  if (const void* ctrlz = std::memchr(block.data(), endoftext, block.size()); ctrlz != nullptr) {
    block = block.first(static_cast<std::size_t>(static_cast<const unsigned char*>(ctrlz) - block.data()));
    ended = true;
  }
  taken += block.size();
  if (!decoding && !anyhighbyte(block)) {
    for (const unsigned char byte : block) asciiletters += asciiletter(byte) ? 1 : 0;
    return;
  }
  // Up to here the text was ASCII, which leaves the decoder between sequences.
  decoding = true;
  points.clear();
  decoder.decode(block, points);
  tally(points);
}

void utf8survey::finish() {
  points.clear();
  decoder.finish(points);
  tally(points);
}

void utf8survey::tally(const std::vector<char32_t>& decoded) {
  for (const char32_t c : decoded) {
    if (c < 0x80) {
      asciiletters += asciiletter(static_cast<unsigned char>(c)) ? 1 : 0;
    } else if (c == glyphstat::illformed) {
      ++illformed;
    } else if (isletterpoint(c)) {
      ++letters;
      ++each[c];
    } else {
      ++others;
    }
  }
}

namespace {

// The built-in alphabets of a script rather than a language: each holds the letters
// of several languages, so that it is named only where no language's alphabet holds
// the letters.
constexpr std::string_view scripts[] = {"la", "cyrl", "grek"};

// Of `survey`'s letters beyond ASCII, the alphabet among the built-in language
// alphabets (or, with `script`, the script alphabets) that holds at least nine in
// ten, where no other holds as many; empty if none does.
std::string holding(const utf8survey& survey, bool script) {
  std::string best;
  std::uint64_t bestheld = 0;
  bool tied = false;
  for (const builtinalphabet& builtin : builtinalphabets()) {
    const bool ofscript = std::ranges::find(scripts, std::string_view(builtin.name)) != std::end(scripts);
    if (ofscript != script) continue;
    std::unordered_set<char32_t> forms;
    for (const letterclass& letters : readalphabet(builtin.text).letters.classes) {
      forms.insert(letters.forms.begin(), letters.forms.end());
    }
    std::uint64_t held = 0;
    for (const auto& [letter, count] : survey.each) held += forms.contains(letter) ? count : 0;
    if (held > bestheld) {
      best = builtin.name;
      bestheld = held;
      tied = false;
    } else if (held == bestheld && held > 0) {
      tied = true;
    }
  }
  if (tied || bestheld == 0 || bestheld * 10 < survey.letters * 9) return {};
  return best;
}

}  // namespace

std::string suggestalphabet(const utf8survey& survey) {
  const std::uint64_t letters = survey.asciiletters + survey.letters;
  const std::uint64_t wellformed = survey.letters + survey.others;
  if (survey.letters == 0 || survey.letters * 100 < letters || survey.illformed * 9 > wellformed) return {};
  if (std::string language = holding(survey, false); !language.empty()) return language;
  if (std::string script = holding(survey, true); !script.empty()) return script;
  return "auto";
}

}  // namespace glyphstat
