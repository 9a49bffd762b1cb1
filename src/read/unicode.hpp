// Unicode text as a stream of code points: UTF-8 decoded the way the Unicode
// standard recommends for U+FFFD substitution, and brought into Normalization Form C
// across any cutting of the input into blocks. These are the plain reference steps
// of reading text in an alphabet other than the classic one; the Unicode data comes
// from utf8proc.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glyphstat {

// Stands in the stream for one maximal ill-formed subsequence of the input (a lone
// continuation byte, an overlong form, a surrogate, a sequence cut short, ...). It is
// no code point, so nothing can take it for one.
inline constexpr char32_t illformed = 0x110000;

// Decodes UTF-8 given in blocks cut anywhere. Well-formed sequences are those of the
// Unicode standard (Table 3-7); every maximal subpart of an ill-formed sequence (the
// longest start of a well-formed sequence, or else one byte) becomes one
// `illformed`, as the standard's practice for U+FFFD substitution counts them. A
// U+FEFF at the very start of the input is a byte order mark and is skipped.
class utf8decoder {
 public:
  // Appends the code points that `block` completes to `out`.
  void decode(std::span<const unsigned char> block, std::vector<char32_t>& out);
  // The input has ended: a sequence left incomplete is one `illformed`.
  void finish(std::vector<char32_t>& out);

 private:
  void emit(char32_t c, std::vector<char32_t>& out);

  char32_t partial = 0;      // the bits of the sequence read so far
  int need = 0;              // its continuation bytes still to come
  unsigned char lower = 0x80;  // the range the next continuation byte must lie in
  unsigned char upper = 0xBF;
  bool started = false;  // a code point (or `illformed`) has been emitted
};

// Decodes text in another encoding than UTF-8, given in blocks cut anywhere, through
// iconv: the single-byte encodings (ISO-8859-1 to -16, Windows-1250 to -1258, KOI8-R,
// KOI8-U, CP437, CP850, ...), UTF-16LE and UTF-16BE, and UTF-16, whose byte order
// mark picks the order. A byte (or, in UTF-16, a unit) that the encoding does not
// define is one `illformed`, and so is an incomplete sequence at the end. A U+FEFF at
// the very start is skipped.
class encodingdecoder {
 public:
  // A decoder for the encoding `name` as iconv knows it (any case; UTF-16 also as
  // UTF16LE and the like); empty if iconv does not know it, or if it is neither
  // UTF-16 nor single-byte (UTF-8 is utf8decoder's; a multi-byte or stateful one
  // such as Shift_JIS or ISO-2022-JP is not read).
  static std::unique_ptr<encodingdecoder> open(const std::string& name);
  ~encodingdecoder();
  encodingdecoder(const encodingdecoder&) = delete;
  encodingdecoder& operator=(const encodingdecoder&) = delete;

  // Appends the code points that `block` completes to `out`.
  void decode(std::span<const unsigned char> block, std::vector<char32_t>& out);
  // The input has ended: bytes left of an incomplete sequence are one `illformed`.
  void finish(std::vector<char32_t>& out);

  // The encoding as iconv names it ("UTF-16LE", "UTF-16BE" or "UTF-16" for UTF-16),
  // and whether it is UTF-16; else it is single-byte. For a fast pass that decodes it
  // in its own way.
  const std::string& iconvname() const { return name; }
  bool utf16() const { return unit == 2; }

 private:
  encodingdecoder(iconv_t opened, std::size_t unitbytes, std::string iconvname)
      : converter(opened), unit(unitbytes), name(std::move(iconvname)) {}
  void convert(std::vector<char32_t>& out);
  // UTF-16 by its mark: once two bytes are pending, takes the order the mark says
  // (and the mark out), or big-endian where they are no mark.
  void readmark();
  void emit(const unsigned char* from, const unsigned char* to, std::vector<char32_t>& out);

  iconv_t converter;
  std::size_t unit;                  // bytes a code unit: 2 for UTF-16, 1 otherwise
  std::string name;
  std::vector<unsigned char> pending;  // bytes not yet converted
  bool started = false;
  bool markpending = false;  // UTF-16 by its mark, whose first two bytes are still to come
};

// Brings a stream of code points into Normalization Form C, as utf8proc does for a
// whole text: `a` then U+0308 becomes U+00E4, also when the two come in different
// calls. Code points are held back until one arrives before which nothing can
// compose or reorder (a starter that composes with nothing before it), and are then
// normalized together. `illformed` passes through and holds nothing back.
//
// A run of more than 30 code points that are not starters (no text in any language
// has one; the Unicode Stream-Safe Text Format limits such runs to 30) is normalized
// 30 at a time, so that memory and time stay bounded on any input.
class nfcstream {
 public:
  static constexpr int mostnonstarters = 30;

  // Adds `c` (a code point or `illformed`) and appends to `out` what is settled.
  void add(char32_t c, std::vector<char32_t>& out);
  // The input has ended (or the next code point is known to be a boundary): appends
  // everything held back and starts afresh.
  void finish(std::vector<char32_t>& out);

 private:
  void flush(std::vector<char32_t>& out);

  std::vector<char32_t> held;  // from the last boundary on, as they came
  int nonstarters = 0;         // at the end of `held`, in a row
};

// `c` (a code point) as UTF-8.
std::string utf8of(char32_t c);

// Whether `c` has the White_Space property: the space separators, the line and
// paragraph separators, and the controls TAB to CR and NEL.
bool iswhitespace(char32_t c);

// Whether `c` is a Unicode letter: general category Lu, Ll, Lt, Lm or Lo.
bool isunicodeletter(char32_t c);

// Whether `c` is a combining mark (general category Mn, Mc or Me).
bool iscombiningmark(char32_t c);

// The first code point of the canonical decomposition of `c` (`c` itself if it has none).
char32_t firstofdecomposition(char32_t c);

// True if nothing before `c` can compose with it or be reordered past it: its
// canonical decomposition starts with a starter (combining class 0) that is never
// the second of a composition.
bool nfcboundary(char32_t c);

}  // namespace glyphstat
