// Text in another encoding than UTF-8 (a single-byte one, or UTF-16) for the fast
// pass: each block is turned into the UTF-8 of the code points that the reference's
// decoder (encodingdecoder, through iconv) gives for it, and the fast UTF-8 pass
// counts that. The ill-formed input becomes the byte 0xFF, which the UTF-8 pass takes
// as exactly one ill-formed sequence whatever is beside it, so the ill-formed count
// stays that of the encoding.
//
// Why this shape: the fast UTF-8 pass already holds every reading (NFC, marks, -i,
// --fold-accents, the automatic alphabet, n-grams) equal to the reference; turning a
// block into UTF-8 costs a table lookup and a store a byte, much less than counting
// it, so the encodings count at nearly the speed of the same text in UTF-8, in
// chunks on every core as UTF-8 does.
//
// Three ways to UTF-8:
//   - a single-byte encoding whose every byte is its code point at once: a table of
//     256 UTF-8 strings, built once through iconv (a byte the encoding does not
//     define is 0xFF), and with AVX2, where ASCII is itself, 16 or 32 bytes at a
//     time while their code points are below U+0800;
//   - a single-byte encoding whose converter holds a letter back to compose it with
//     a mark that may follow (WINDOWS-1255, WINDOWS-1258, TCVN5712-1): iconv itself,
//     into UTF-8, with what it holds back and where it finds a byte undefined just as
//     the reference sees them;
//   - UTF-16LE, UTF-16BE and UTF-16 (whose byte order mark, if the text starts with
//     one, picks the order and is taken off; without one, iconv's order): decoded
//     here (with AVX2, 16 units at a time while they are below U+0800), a
//     surrogate pair as one code point, an unpaired surrogate as one ill-formed
//     unit, and a unit cut short at the end as one.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "count/driver.hpp"
#include "read/unicode.hpp"

namespace glyphstat {

// How the fast pass reads one encoding: made once from the reference's decoder and
// shared, unchanged, by every thread.
class encodedform {
 public:
  // For the vector loops: the code points of the bytes 0x80..0xFF, their low bytes
  // and their high bytes, 0xFFFF where one is past U+07FF or undefined.
  struct highpoints {
    std::array<unsigned char, 128> low{}, high{};
  };

  explicit encodedform(const encodingdecoder& decoder);

  // True for UTF-16 by its byte order mark: a chunk of the text can be read only once
  // the order is known (see chunkform).
  bool bymark() const { return how == kind::utf16; }

  // The form the chunks of a text at `offset` in `fd` are read in: for UTF-16 by its
  // byte order mark, UTF-16LE or UTF-16BE as its first two bytes (read through
  // options.chunkread where given) say, with `markbytes` the 2 bytes of the mark to
  // skip, or 0; this form itself for any other.
  encodedform chunkform(int fd, off_t offset, const countoptions& options, std::size_t& markbytes) const;

  // True if a chunk of the text may begin at `at` in `bytes`, `offset` bytes into the
  // text: the reference's decoder and reading are then in the same state there
  // whatever came before, but for the symbol before it. That holds at a byte (for
  // UTF-16 at an even offset, a unit that is no surrogate) that is one code point
  // which is an NFC boundary: nothing before it composes with it, and no converter
  // holds anything back past it. `bytes` must hold at least the 2 bytes from `at`
  // on, or all up to the end of the text. Not for UTF-16 by its mark.
  bool chunkstart(std::span<const unsigned char> bytes, std::size_t at, std::uint64_t offset) const;

 private:
  friend class transcoder;
  enum class kind { table, converter, utf16le, utf16be, utf16 };

  kind how = kind::table;
  std::string name;  // as iconv knows it
  // kind::table: the UTF-8 of each byte, in the order of its bytes, and the length of
  // a sequence of at most 3 bytes by its first byte.
  std::array<std::uint32_t, 256> utf8{};
  std::array<unsigned char, 256> utf8length{};
  bool asciiasitself = false;  // every byte below 0x80 is its own code point
  unsigned ownfrom = 0x100;    // and so is every byte from this one on, if asciiasitself
  highpoints high;
  // The single-byte kinds: each byte that may start a chunk.
  std::array<bool, 256> startbyte{};
};

// Turns text in an encodedform into UTF-8, one stretch (the whole input, or a chunk)
// at a time; one for each thread.
class transcoder {
 public:
  // `which` chooses the loops: vector ones where it is avx2 or triples (which the
  // CPU must have), or automatic where the CPU has AVX2; byte loops with portable.
  transcoder(const encodedform& form, kernel which);
  ~transcoder();
  transcoder(const transcoder&) = delete;
  transcoder& operator=(const transcoder&) = delete;

  // Starts a stretch: the input's start (where UTF-16 by its mark looks for it), or
  // a chunk's.
  void begin(bool inputstart);
  // Turns the start of `block` into UTF-8 and takes the bytes it read off `block`:
  // as much as the buffer holds, and the bytes at its end that start a unit it
  // cannot finish yet, which the next call finishes. Call it until `block` is empty;
  // a part may be empty. What it returns is valid until the next call.
  std::span<const unsigned char> convert(std::span<const unsigned char>& block);
  // The stretch has ended: the UTF-8 of what is held back (a unit cut short is one
  // ill-formed unit, a letter that a mark could have followed is the letter).
  std::span<const unsigned char> finish();

 private:
  std::span<const unsigned char> fromutf16(std::span<const unsigned char>& block);

  const encodedform& form;
  bool vector;
  iconv_t converter = reinterpret_cast<iconv_t>(-1);  // encodedform::kind::converter
  std::vector<unsigned char> out;
  bool little = false;      // UTF-16: the order of this text
  bool markpending = false;  // UTF-16 by its mark, at the input's start: the mark is yet to be seen
  std::array<unsigned char, 4> carry{};  // the start of a unit cut off by the block's end
  std::size_t carried = 0;
};

// Counts `block` by `kernel` (a fast UTF-8 pass: add(block)), through `decode` where
// the text is in another encoding.
template <class Kernel>
void feed(Kernel& kernel, transcoder* decode, std::span<const unsigned char> block) {
  if (decode == nullptr) {
    kernel.add(block);
    return;
  }
  while (!block.empty()) kernel.add(decode->convert(block));
}

// The stretch has ended: what `decode` holds back, then the kernel's finish().
template <class Kernel>
void finishfeed(Kernel& kernel, transcoder* decode) {
  if (decode != nullptr) kernel.add(decode->finish());
  kernel.finish();
}

}  // namespace glyphstat
