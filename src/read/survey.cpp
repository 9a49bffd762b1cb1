#include "read/survey.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "read/alphabets.hpp"
#include "read/classic.hpp"
#include "read/unicode.hpp"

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

// The letters of `bytes`, all of them ASCII, eight at a time: in lower case (| 0x20) a
// byte is a letter where adding 0x1F sets its top bit (it is 'a' or above) and adding
// 0x05 does not (it is below '{'); below 0x80 neither sum carries into the next byte.
// Each byte of `sums` counts the letters at its place in up to 255 words, and the
// bytes are added up after: arithmetic alone, which needs no instruction this build
// may not assume (a popcount), and which the compiler can do two words at a time.
std::uint64_t asciiletters(std::span<const unsigned char> bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::size_t wordsasum = 255;
  std::uint64_t letters = 0;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const std::size_t words = std::min(wordsasum, (bytes.size() - at) / 8);
    std::uint64_t sums = 0;
    for (std::size_t word = 0; word < words; ++word) {
      std::uint64_t lower;
      std::memcpy(&lower, bytes.data() + at + word * 8, sizeof lower);
      lower |= ones * 0x20;
      sums += ((lower + ones * 0x1F) & ~(lower + ones * 0x05) & (ones * 0x80)) >> 7;
    }
    constexpr std::uint64_t evens = 0x00FF00FF00FF00FFULL;
    const std::uint64_t pairs = (sums & evens) + ((sums >> 8) & evens);  // four sums up to 510
    letters += (pairs * 0x0001000100010001ULL) >> 48;
    at += words * 8;
  }
  for (; at < bytes.size(); ++at) letters += asciiletter(bytes[at]) ? 1 : 0;
  return letters;
}

// Whether each code point below `below` is a letter, looked up once.
template <char32_t below>
const std::array<bool, below>& lettertable() {
  static const std::array<bool, below> table = [] {
    std::array<bool, below> made{};
    for (char32_t c = 0; c < below; ++c) made[c] = isunicodeletter(c);
    return made;
  }();
  return table;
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
  if (!open && !anyhighbyte(block)) {
    asciiletters += glyphstat::asciiletters(block);
    return;
  }
  // The decoder takes each run of bytes 0x80 and above with the ASCII byte after it,
  // which ends any sequence the run left open; the ASCII bytes after that, between
  // sequences, are counted here.
  for (std::size_t at = 0; at < block.size() && beyond() < surveysequences;) {
    if (!open) {
      const std::size_t from = at;
      while (at < block.size() && block[at] < 0x80) ++at;
      asciiletters += glyphstat::asciiletters(block.subspan(from, at - from));
      if (at == block.size()) break;
    }
    const std::size_t run = at;
    while (at < block.size() && block[at] >= 0x80) ++at;
    open = at == block.size();
    if (!open) ++at;
    points.clear();
    decoder.decode(block.subspan(run, at - run), points);
    tally(points);
  }
}

void utf8survey::finish() {
  points.clear();
  decoder.finish(points);
  tally(points);
  for (char32_t c = 0; c < low.size(); ++c) {
    if (low[c] != 0) each[c] += low[c];
  }
  low.clear();
}

void utf8survey::tally(const std::vector<char32_t>& decoded) {
  const std::array<bool, flat>& lowletter = lettertable<flat>();
  if (low.empty()) low.resize(flat);
  for (const char32_t c : decoded) {
    if (beyond() >= surveysequences) return;
    if (c < 0x80) {
      asciiletters += asciiletter(static_cast<unsigned char>(c)) ? 1 : 0;
    } else if (c < flat) {
      const bool letter = lowletter[c];
      letters += letter ? 1 : 0;
      others += letter ? 0 : 1;
      low[c] += letter ? 1 : 0;
    } else if (c == glyphstat::illformed) {
      ++illformed;
    } else if (isunicodeletter(c)) {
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
  std::vector<std::pair<std::string, std::uint64_t>> written;  // each letter in UTF-8, and its count
  for (const auto& [letter, count] : survey.each) written.emplace_back(utf8of(letter), count);
  std::string best;
  std::uint64_t bestheld = 0;
  bool tied = false;
  for (const builtinalphabet& builtin : builtinalphabets()) {
    const bool ofscript = std::find(std::begin(scripts), std::end(scripts), std::string_view(builtin.name)) != std::end(scripts);
    if (ofscript != script) continue;
    // A built-in text holds nothing but its forms and the whitespace between them,
    // and a code point's UTF-8 occurs in UTF-8 text only as that code point: it is
    // one of the forms where its bytes occur in the text, which spares parsing and
    // checking every built-in alphabet for a note.
    const std::string_view text = builtin.text;
    std::uint64_t held = 0;
    for (const auto& [letter, count] : written) held += text.find(letter) != text.npos ? count : 0;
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
