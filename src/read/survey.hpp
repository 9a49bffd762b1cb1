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

// The bytes of a text a survey looks at: its first MiB, as much as a guess from the
// start of a text needs, and as little as keeps the second reading of a regular file
// (only where a byte 0x80 to 0xFF stands in it) a fraction of a millisecond.
inline constexpr std::uint64_t surveybytes = std::uint64_t{1} << 20;

// True if a byte of `block` is 0x80 or above. Eight bytes at a time, so that it
// costs a few microseconds a MiB: the classic passes run it on the blocks of a
// survey as they count them.
bool anyhighbyte(std::span<const unsigned char> block);

// The first surveybytes of a text read as the classic reading reads it (up to its
// first 0x1A), given in blocks cut anywhere, decoded as UTF-8 where they hold a byte
// 0x80 or above: its ASCII letters, and its UTF-8 sequences beyond ASCII.
class utf8survey {
 public:
  // Adds `block`, the text's next bytes; ignores what comes after surveybytes or
  // after a 0x1A. A block of ASCII alone only has its letters counted.
  void add(std::span<const unsigned char> block);
  // The text has ended (or surveybytes were added): a sequence left incomplete is
  // ill-formed. Call once, before reading the counts.
  void finish();
  // True once it wants no more bytes.
  bool full() const { return ended || taken >= surveybytes; }

  std::uint64_t asciiletters = 0;  // A to Z, a to z
  std::uint64_t letters = 0;       // well-formed sequences beyond ASCII whose code point is a letter (category L)
  std::uint64_t others = 0;        // well-formed sequences beyond ASCII that are not
  std::uint64_t illformed = 0;     // maximal ill-formed subsequences
  std::unordered_map<char32_t, std::uint64_t> each;  // each letter beyond ASCII, and its count

 private:
  void tally(const std::vector<char32_t>& points);

  utf8decoder decoder;
  std::vector<char32_t> points;
  std::uint64_t taken = 0;
  bool ended = false;     // a 0x1A was met
  bool decoding = false;  // a byte 0x80 or above was met: everything after it is decoded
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
