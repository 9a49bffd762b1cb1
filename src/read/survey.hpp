// What the classic reading makes nothing of: the letters of a text in UTF-8 beyond
// ASCII, which it reads byte by byte as non-letters. A survey looks at the start of
// a text and says whether its bytes 0x80 to 0xFF look like UTF-8 letters, and which
// alphabet would count them, so that the program can say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "read/unicode.hpp"

namespace glyphstat {

// The bytes of a text a survey looks at: its first MiB, far enough to reach the
// text past a header or markup, and a bound on what a regular file is read again for
// (only where a byte 0x80 to 0xFF stands in it).
inline constexpr std::uint64_t surveybytes = std::uint64_t{1} << 20;
// The sequences beyond ASCII a survey decodes at most, and where it stops: a few
// thousand letters tell a language's as well as a million do, and a MiB of Russian is
// half a million code points to decode and look up, each of which costs many times
// what counting its bytes does.
inline constexpr std::uint64_t surveysequences = std::uint64_t{1} << 12;

// True if a byte of `block` is 0x80 or above: an OR of 32 bytes a step, which the
// classic passes run on the blocks of the first surveybytes as they count them, at a
// small part of what counting them costs.
bool anyhighbyte(std::span<const unsigned char> block);

// The first surveybytes of a text read as the classic reading reads it (up to its
// first 0x1A), or less, up to its surveysequences-th sequence beyond ASCII, given in
// blocks cut anywhere, decoded as UTF-8 where they hold a byte 0x80 or above: its
// ASCII letters, and its UTF-8 sequences beyond ASCII.
class utf8survey {
 public:
  // Adds `block`, the text's next bytes; ignores what comes after surveybytes or
  // after a 0x1A. A block of ASCII alone only has its letters counted.
  void add(std::span<const unsigned char> block);
  // The text has ended (or surveybytes were added): a sequence left incomplete is
  // ill-formed. Call once, before reading the counts.
  void finish();
  // True once it wants no more bytes.
  bool full() const { return ended || taken >= surveybytes || beyond() >= surveysequences; }

  std::uint64_t asciiletters = 0;  // A to Z, a to z
  std::uint64_t letters = 0;       // well-formed sequences beyond ASCII whose code point is a letter (category L)
  std::uint64_t others = 0;        // well-formed sequences beyond ASCII that are not
  std::uint64_t illformed = 0;     // maximal ill-formed subsequences
  std::uint64_t beyond() const { return letters + others + illformed; }
  // Each letter beyond ASCII that occurs, and its count (once finished).
  std::unordered_map<char32_t, std::uint64_t> each;

 private:
  void tally(const std::vector<char32_t>& points);

  // The letters of two bytes in UTF-8 (U+0080 to U+07FF: the Latin letters with
  // marks, Greek, Cyrillic, Armenian, Hebrew, Arabic) are counted in a flat table,
  // and go into `each` when the survey is finished: a map increment for every letter
  // of a Russian MiB cost more than the rest of the survey.
  static constexpr char32_t flat = 0x800;
  std::vector<std::uint64_t> low;

  utf8decoder decoder;
  std::vector<char32_t> points;
  std::uint64_t taken = 0;
  bool ended = false;  // a 0x1A was met
  bool open = false;   // the decoder's last byte was 0x80 or above: a sequence may be open
};

// The alphabet that would count the letters the survey found beyond ASCII, where
// its bytes 0x80 and above look like UTF-8 letters: they do where at least 1 % of
// its letters are letters beyond ASCII (about one word in twenty of a German text
// holds an umlaut or ß) and at most one in ten of its sequences beyond ASCII is
// ill-formed (in ISO-8859-1 text or binary data nearly every one is). Then it is the
// built-in alphabet of a language that holds at least nine in ten of those letters
// (counted as often as they occur), where no other holds as many, and "auto"
// otherwise; it is empty where they do not look like UTF-8 letters.
std::string suggestalphabet(const utf8survey& survey);

}  // namespace glyphstat
