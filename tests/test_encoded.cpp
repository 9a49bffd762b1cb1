// Counting text in another encoding than UTF-8 by the fast pass (each block turned
// into UTF-8) against the reference (iconv's code points, then the plain rules): in
// single-byte encodings, with and without bytes they do not define or marks that
// compose, and in UTF-16 of either order, with and without a byte order mark, with
// unpaired surrogates and an odd byte at the end; cut into blocks anywhere, on every
// kernel, and split into chunks on threads, in several readings and with n-grams.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "count/unicount.hpp"
#include "passes.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"

namespace glyphstat {
namespace {

using testing_passes::bytesof;
using testing_passes::kernelfor;
using testing_passes::nameof;

std::string hexof(const std::string& text) {
  std::string out;
  char byte[4];
  for (std::size_t at = 0; at < text.size() && at < 400; ++at) {
    std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(text[at]));
    out += byte;
  }
  return out;
}

std::unique_ptr<encodingdecoder> decoderof(const std::string& name) {
  std::unique_ptr<encodingdecoder> decoder = encodingdecoder::open(name);
  EXPECT_NE(decoder, nullptr) << name;
  return decoder;
}

Tally reference(const symbolmap& map, const std::string& encoding, const std::string& text, const gramtally& wanted) {
  Tally tally;
  tally.grams = wanted;
  const std::vector<std::span<const unsigned char>> blocks = {bytesof(text)};
  countreference(tally, map, blocks, decoderof(encoding).get());
  return tally;
}

Tally fast(const symbolmap& map, const std::string& encoding, const std::string& text,
           const std::vector<std::size_t>& cuts, const gramtally& wanted, kernel which) {
  Tally tally;
  tally.grams = wanted;
  countencoded(tally, map, testing_passes::cutat(text, cuts), *decoderof(encoding), which);
  return tally;
}

Tally throughfd(const symbolmap& map, const std::string& encoding, const std::string& text,
                const countoptions& options, const gramtally& wanted) {
  Tally tally;
  tally.grams = wanted;
  const auto decoder = decoderof(encoding);
  const readresult read = testing_passes::readthrough(
      testing_passes::tempfile(text), [&](int fd) { return countunicodefd(fd, map, decoder.get(), tally, options); });
  EXPECT_EQ(read.bytes, text.size());
  return tally;
}

// `times` copies of `piece` after `text`.
std::string repeated(const std::string& piece, int times, std::string text = "") {
  for (int at = 0; at < times; ++at) text += piece;
  return text;
}

// UTF-16 units in the order asked for.
std::string units(const std::vector<unsigned>& all, bool little) {
  std::string text;
  for (const unsigned unit : all) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    text += little ? std::string{low, high} : std::string{high, low};
  }
  return text;
}

// How a random text in an encoding is made: pieces (bytes of the encoding, or UTF-16
// units) drawn at random, now and then any byte at all, what may start it and what
// may end it.
struct encodingcase {
  std::string encoding;
  std::vector<std::string> pieces;
  std::vector<std::string> starts = {""};  // one drawn to begin the text
  std::vector<std::string> ends = {""};    // one drawn to end it
  bool anybyte = true;  // single-byte: any byte now and then
};

const std::vector<unsigned> utf16pieces = {
    'a', 'e', 'o', 'Z', ' ', ' ', '\n', '.',
    0x430, 0x43E, 0x44F, 0x451, 0x410, 0x3B1, 0x3C2, 0x3AC, 0x391, 0xE4, 0xDF, 0x130, 0x131,  // а о я ё А α ς ά Α ä ß İ ı
    0x308, 0x301, 0x323,  // combining marks
    0x4E2D, 0x3000, 0x00A0, 0x2028, 0x212B, 0xFEFF, 0xFFFE, 0xFFFF, 0x0000,
    0xD800, 0xDBFF, 0xDC00, 0xDFFF,  // surrogates, paired by chance or alone
};

std::vector<std::string> utf16of(bool little) {
  std::vector<std::string> pieces;
  for (const unsigned unit : utf16pieces) pieces.push_back(units({unit}, little));
  pieces.push_back(units({0xD83D, 0xDE00}, little));  // an emoji
  pieces.push_back(units({0xD835, 0xDC00}, little));  // mathematical bold A
  pieces.push_back(repeated(units({0x301}, little), 33, units({'x'}, little)));
  return pieces;
}

const std::vector<std::string> utf16ends = {"", "", "\x41", "\x00\xD8", "\xD8\x00", "\x00\xD8\x41"};

const std::vector<encodingcase>& encodingcases() {
  static const std::vector<encodingcase> all = {
      // Russian letters, every byte defined.
      {"KOI8-R", {"\xC1", "\xCF", "\xD2", "\xE1", "\xFF", "\xA3", "\xB3", " ", " ", "\n", "e", ".", "\xA0"}},
      // Ё ё, and 0x98, which WINDOWS-1251 leaves undefined.
      {"WINDOWS-1251", {"\xE0", "\xEE", "\xFF", "\xC0", "\xA8", "\xB8", " ", " ", "\r\n", "\x98", "\xA0"}},
      {"ISO-8859-1", {"e", "n", "t", " ", " ", "\xE4", "\xC4", "\xDF", "\xE9", "\xFC", "\xA0", "\n", "a"}},
      // Greek with tonos, final sigma, and the bytes ISO-8859-7 leaves undefined.
      {"ISO-8859-7", {"\xE1", "\xE5", "\xF2", "\xF3", "\xDC", "\xC1", "\xB6", " ", " ", "\xAE", "\xD2", "\xFF"}},
      // A letter held back for a tone mark that composes with it; marks in a row,
      // more than NFC takes at once; undefined bytes between a letter and its mark.
      {"WINDOWS-1258",
       {"a", "e", "o", "\xC3", "\xE2", " ", " ", "\xCC", "\xEC", "\xDE", "\xD2", "\xF2", "\x81", "\x8A",
        repeated("\xEC", 33, "a"), "\xF5", "\xD5"}},
      {"UTF-16LE", utf16of(true), {"", "\xFF\xFE", "\xFE\xFF"}, utf16ends, false},
      {"UTF-16BE", utf16of(false), {"", "\xFE\xFF", "\xFF\xFE"}, utf16ends, false},
      // By its mark: each order, a second mark after the first, and none (big-endian,
      // as the Unicode standard has it).
      {"UTF-16", utf16of(true), {"\xFF\xFE", "\xFF\xFE\xFF\xFE", "\xFF\xFE\xFE\xFF"}, utf16ends, false},
      {"UTF-16", utf16of(false), {"\xFE\xFF", "\xFE\xFF\xFE\xFF", ""}, utf16ends, false},
  };
  return all;
}

std::string randomtext(std::mt19937& random, const encodingcase& c, std::size_t count) {
  std::string text = c.starts[random() % c.starts.size()];
  for (std::size_t at = 0; at < count; ++at) {
    if (c.anybyte && random() % 8 == 0) {
      text += static_cast<char>(random() & 0xFF);
    } else {
      text += c.pieces[random() % c.pieces.size()];
    }
  }
  return text + c.ends[random() % c.ends.size()];
}

struct readingcase {
  const char* alphabetname;  // a built-in name, or "auto"
  readingrules rules;
};

// A keyboard's keys with Enter and Tab among them, which then count as keys, not spaces.
constexpr const char* keysalphabet = "\xC2\xB6 U+000A\n\xE2\x87\xA5 U+0009\na A\ne E\ns S\nt\n; :\n";

symbolmap mapof(const readingcase& reading) {
  if (std::string(reading.alphabetname) == "auto") return symbolmap(reading.rules);
  if (std::string(reading.alphabetname) == "keys") return symbolmap(readalphabet(keysalphabet).letters, reading.rules);
  const builtinalphabet* found = findbuiltin(reading.alphabetname);
  EXPECT_NE(found, nullptr) << reading.alphabetname;
  return symbolmap(readalphabet(found->text).letters, reading.rules);
}

// -i, --fold-accents, both and neither; --squeeze; whitespace keys.
const std::vector<readingcase> readings = {
    {"ru", {}}, {"ru", {true, false, false}}, {"el", {true, false, true}}, {"el", {}},
    {"de", {false, false, true}}, {"de", {true, false, false}}, {"auto", {}}, {"auto", {true, false, false}},
    {"ru", {.squeeze = true}}, {"de", {.ignorecase = true, .squeeze = true}}, {"keys", {.squeeze = true}},
};

// N-grams for some rounds: none, -n 3, -n 4 -k 3, -n 3 -k 1.
gramtally gramsfor(int round) {
  switch (round % 5) {
    case 1: return wantgrams(3, 0);
    case 3: return wantgrams(4, 3);
    case 4: return wantgrams(3, 1);
    default: return {};
  }
}

std::string what(const encodingcase& c, const readingcase& reading, const gramtally& wanted) {
  return c.encoding + " -a " + reading.alphabetname + (reading.rules.ignorecase ? " -i" : "") +
 (reading.rules.foldaccents ? " --fold-accents" : "") + (reading.rules.squeeze ? " --squeeze" : "") + " -n " + std::to_string(wanted.ngrams) + " -k " +
         std::to_string(wanted.skipgrams);
}

TEST(Encoded, FastPassEqualsReferenceInEveryCutting) {
  std::mt19937 random(20250101);
  for (const encodingcase& c : encodingcases()) {
    for (int round = 0; round < 36; ++round) {
      const readingcase& reading = readings[round % readings.size()];
      const symbolmap map = mapof(reading);
      const kernel which = kernelfor(static_cast<std::size_t>(round / readings.size()));
      const gramtally wanted = gramsfor(round);
      const std::string text = randomtext(random, c, 1 + random() % 60);
      const Tally expected = reference(map, c.encoding, text, wanted);
      SCOPED_TRACE(what(c, reading, wanted) + " " + nameof(which) + ": " + hexof(text));
      ASSERT_EQ(fast(map, c.encoding, text, {}, wanted, which), expected);
      std::vector<std::size_t> cuts;
      for (std::size_t at = 1 + random() % 5; at < text.size(); at += 1 + random() % 5) cuts.push_back(at);
      ASSERT_EQ(fast(map, c.encoding, text, cuts, wanted, which), expected);
      if (round % 12 == 0) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
          ASSERT_EQ(fast(map, c.encoding, text, {cut}, wanted, which), expected) << "cut at " << cut;
        }
      }
    }
  }
}

// Texts long enough for the loops that take eight bytes or four units at once and
// for the parts a block is turned into UTF-8 in (16 KiB), in blocks of every size.
TEST(Encoded, LongTextsInBlocksEqualTheReference) {
  std::mt19937 random(77);
  for (const encodingcase& c : encodingcases()) {
    for (int round = 0; round < 3; ++round) {
      const readingcase& reading = readings[(round * 3) % readings.size()];
      const symbolmap map = mapof(reading);
      const std::string text = randomtext(random, c, 30000 + random() % 5000);
      const Tally expected = reference(map, c.encoding, text, {});
      std::vector<std::size_t> cuts;
      for (std::size_t at = random() % 40000; at < text.size(); at += 1 + random() % 40000) cuts.push_back(at);
      for (const kernel which : testing_passes::kernels()) {
        SCOPED_TRACE(what(c, reading, {}) + " " + nameof(which));
        ASSERT_EQ(fast(map, c.encoding, text, cuts, {}, which), expected);
      }
    }
  }
}

TEST(Encoded, ChunksOnThreadsEqualTheReference) {
  std::mt19937 random(9);
  for (const encodingcase& c : encodingcases()) {
    for (int round = 0; round < 24; ++round) {
      const readingcase& reading = readings[round % readings.size()];
      const symbolmap map = mapof(reading);
      const gramtally wanted = gramsfor(round);
      const std::string text = randomtext(random, c, 100 + random() % 400);
      const Tally expected = reference(map, c.encoding, text, wanted);
      SCOPED_TRACE(what(c, reading, wanted) + ": " + hexof(text));
      countoptions options;
      options.which = kernelfor(static_cast<std::size_t>(round));
      options.threads = 1 + round % 4;
      options.splitfrom = 1;
      options.chunksize = 1 + random() % 64;
      options.buffersize = 1 + random() % 40;
      ASSERT_EQ(throughfd(map, c.encoding, text, options, wanted), expected)
          << "chunks of " << options.chunksize << ", reads of " << options.buffersize;
      options.plain = true;
      ASSERT_EQ(throughfd(map, c.encoding, text, options, wanted), expected);
    }
  }
}

// Where no chunk can start for a long way (marks, undefined bytes, surrogates, odd
// offsets), the chunk before reaches across; texts too short for a byte order mark.
TEST(Encoded, ChunksFindTheirStartsWhateverTheReads) {
  struct chunkcase {
    std::string encoding;
    std::string text;
  };
  const std::vector<chunkcase> cases = {
      {"WINDOWS-1258", repeated("\xEC", 300, "a") + " b"},
      {"WINDOWS-1251", repeated("\x98", 300) + "\xE0\xE0"},
      {"UTF-16LE", units({'a'}, true) + repeated(units({0x308}, true), 200) + units({0xD800, 'b'}, true)},
      {"UTF-16BE", repeated(units({0xDC00}, false), 200) + units({0x430, 0xD83D, 0xDE00}, false) + "\x01"},
      {"UTF-16", repeated(units({0xD83D, 0xDE00}, true), 100, "\xFF\xFE")},
      {"UTF-16", "\xFF"},
      {"UTF-16", "\xFE\xFF"},
      {"UTF-16", "\xFE\xFF\x04"},
  };
  const symbolmap map = mapof({"ru", {}});
  for (const chunkcase& c : cases) {
    for (const std::size_t buffer : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      countoptions options;
      options.threads = 3;
      options.splitfrom = 1;
      options.chunksize = 16;
      options.buffersize = buffer;
      EXPECT_EQ(throughfd(map, c.encoding, c.text, options, {}), reference(map, c.encoding, c.text, {}))
          << c.encoding << " " << hexof(c.text.substr(0, 16)) << ", reads of " << buffer;
    }
  }
}

}  // namespace
}  // namespace glyphstat
