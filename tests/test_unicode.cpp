// Unicode text as code points: the UTF-8 decoder against the standard's own
// examples of ill-formed input, and the NFC stream against utf8proc's NFC of the
// whole text, both for every way of cutting the input into blocks.
#include <utf8proc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "read/unicode.hpp"

namespace glyphstat {
namespace {

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string shown(const std::vector<char32_t>& points) {
  std::string out;
  char cell[16];
  for (const char32_t c : points) {
    if (c == illformed) {
      out += "ILL ";
    } else {
      std::snprintf(cell, sizeof cell, "%04X ", static_cast<unsigned>(c));
      out += cell;
    }
  }
  return out;
}

std::vector<char32_t> decodedincuts(const std::vector<unsigned char>& input, const std::vector<std::size_t>& cuts) {
  utf8decoder decoder;
  std::vector<char32_t> out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    decoder.decode(std::span(input).subspan(from, cut - from), out);
    from = cut;
  }
  decoder.decode(std::span(input).subspan(from), out);
  decoder.finish(out);
  return out;
}

constexpr char32_t I = illformed;

// Each ill-formed maximal subpart is one unit, whatever the blocks: the standard's
// examples (Unicode 15, Tables 3-8 to 3-11), and the edges of every range.
TEST(Unicode, DecodesUtf8AsTheStandardCountsIt) {
  struct decodecase {
    const char* name;
    std::string input;
    std::vector<char32_t> expected;
  };
  const std::vector<decodecase> cases = {
      {"every length, well formed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"the edges of the ranges", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0x10000, 0x10FFFF}},
      {"the standard's example of maximal subparts", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       {'a', I, I, I, 'b', I, 'c', I, I, 'd'}},
      {"overlong forms", "\xc0\xaf\xe0\x80\xbf\xf0\x81\x82\x41", {I, I, I, I, I, I, I, I, 'A'}},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf\xed\xaf\x41", {I, I, I, I, I, I, I, I, 'A'}},
      {"above U+10FFFF and bytes that begin nothing", "\xf4\x91\x92\x93\xff\x41\x80\xbf\x42",
       {I, I, I, I, I, 'A', I, I, 'B'}},
      {"sequences cut short, one unit each", "\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", {I, I, I, I, 'A'}},
      {"cut short at the end", "a\xf0\x9f\x98", {'a', I}},
      {"a byte order mark at the start is skipped", "\xef\xbb\xbf" "a\xef\xbb\xbf", {'a', 0xFEFF}},
      {"only at the very start", "\x80\xef\xbb\xbf", {I, 0xFEFF}},
      {"NUL is a code point", std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (const decodecase& c : cases) {
    const std::vector<unsigned char> input = bytes(c.input);
    EXPECT_EQ(shown(decodedincuts(input, {})), shown(c.expected)) << c.name;
    std::vector<std::size_t> everybyte;
    for (std::size_t at = 1; at < input.size(); ++at) {
      EXPECT_EQ(shown(decodedincuts(input, {at})), shown(c.expected)) << c.name << ", cut at " << at;
      everybyte.push_back(at);
    }
    EXPECT_EQ(shown(decodedincuts(input, everybyte)), shown(c.expected)) << c.name << ", a byte at a time";
  }
}

std::vector<char32_t> encodedincuts(const std::string& encoding, const std::vector<unsigned char>& input,
                                    std::size_t cut) {
  const std::unique_ptr<encodingdecoder> decoder = encodingdecoder::open(encoding);
  std::vector<char32_t> out;
  if (decoder == nullptr) return out;
  decoder->decode(std::span(input).subspan(0, cut), out);
  decoder->decode(std::span(input).subspan(cut), out);
  decoder->finish(out);
  return out;
}

// Other encodings through iconv: what each byte is, what is not defined, and an
// incomplete sequence, cut at every offset; a name iconv does not know is refused.
TEST(Unicode, DecodesOtherEncodings) {
  struct encodingcase {
    const char* encoding;
    std::string input;
    std::vector<char32_t> expected;
  };
  const std::vector<encodingcase> cases = {
      {"ISO-8859-1", "caf\xe9", {'c', 'a', 'f', 0xE9}},
      {"ISO-8859-2", "\xb1\xb3", {0x105, 0x142}},
      {"iso-8859-7", "\xe1\xf2", {0x3B1, 0x3C2}},
      {"KOI8-R", "\xc1\xe1", {0x430, 0x410}},
      {"WINDOWS-1251", "\xe0\xff", {0x430, 0x44F}},
      {"CP437", "\x82\x84", {0xE9, 0xE4}},
      {"WINDOWS-1258", "a\xd2" "b", {0x1EA3, 'b'}},
      {"CP1252", "a\x81" "b\x80", {'a', I, 'b', 0x20AC}},
      {"UTF-16LE", std::string("\xff\xfe" "a\0\xe9\0", 6), {'a', 0xE9}},
      {"UTF-16BE", std::string("\0a\xd8\x3d\xde\x00", 6), {'a', 0x1F600}},
      {"UTF-16", std::string("\xff\xfe" "a\0", 4), {'a'}},
      {"UTF-16", std::string("\xfe\xff\0a", 4), {'a'}},
      {"UTF-16", std::string("\0a\xd8\x3d\xde\x00", 6), {'a', 0x1F600}},  // no mark: big-endian
      {"UTF-16LE", std::string("\x00\xd8" "a\0\x00\xdc", 6), {I, 'a', I}},
      {"UTF-16LE", std::string("a\0b", 3), {'a', I}},
  };
  for (const encodingcase& c : cases) {
    const std::vector<unsigned char> input = bytes(c.input);
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      EXPECT_EQ(shown(encodedincuts(c.encoding, input, cut)), shown(c.expected))
          << c.encoding << " " << shown(std::vector<char32_t>(input.begin(), input.end())) << ", cut at " << cut;
    }
  }
  for (const char* refused : {"NO-SUCH-ENCODING", "UTF-8", "SHIFT_JIS", "ISO-2022-JP", "UTF-32"}) {
    EXPECT_EQ(encodingdecoder::open(refused), nullptr) << refused;
  }
  for (const char* taken : {"utf_16le", "Latin1", "KOI8-U", "CP850", "WINDOWS-1258", "ISO-8859-16"}) {
    EXPECT_NE(encodingdecoder::open(taken), nullptr) << taken;
  }
}

std::string utf8(const std::vector<char32_t>& points) {
  std::string text;
  for (const char32_t c : points) text += utf8of(c);
  return text;
}

// utf8proc's NFC of the whole text, as code points.
std::vector<char32_t> wholenfc(const std::vector<char32_t>& points) {
  const std::string text = utf8(points);
  utf8proc_uint8_t* mapped = nullptr;
  const auto size = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                 static_cast<utf8proc_ssize_t>(text.size()), &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::vector<char32_t> out;
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t c = 0;
    at += utf8proc_iterate(mapped + at, size - at, &c);
    out.push_back(static_cast<char32_t>(c));
  }
  std::free(mapped);
  return out;
}

std::vector<char32_t> streamednfc(const std::vector<char32_t>& points) {
  nfcstream stream;
  std::vector<char32_t> out;
  for (const char32_t c : points) stream.add(c, out);
  stream.finish(out);
  return out;
}

TEST(Unicode, NfcOfAStreamIsNfcOfTheWhole) {
  struct nfccase {
    const char* name;
    std::vector<char32_t> input;
    std::vector<char32_t> expected;
  };
  const std::vector<nfccase> cases = {
      {"a letter and its mark", {'a', 0x308, 'b'}, {0xE4, 'b'}},
      {"marks reordered before composing", {'a', 0x323, 0x302}, {0x1EAD}},
      {"a mark that composes with nothing stays", {'x', 0x301}, {'x', 0x301}},
      {"a singleton", {0x212B}, {0xC5}},
      {"Hangul by rule", {0x1100, 0x1161, 0x11A8, 0xAC00, 0x11A8}, {0xAC01, 0xAC01}},
      {"a starter that composes after another", {0x0CC6, 0x0CD5}, {0x0CC7}},
      {"a decomposition that starts with a non-starter", {'a', 0x0F73, 0x0F72}, {'a', 0x0F71, 0x0F72, 0x0F72}},
      {"NUL and an ill-formed unit between", {'e', 0, 0x301, illformed, 0x301}, {'e', 0, 0x301, illformed, 0x301}},
  };
  for (const nfccase& c : cases) EXPECT_EQ(shown(streamednfc(c.input)), shown(c.expected)) << c.name;

  // Every code point alone, which the stream passes on by itself where it has no
  // decomposition.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(shown(streamednfc({c})), shown(wholenfc({c})));
  }

  // Random texts over code points that compose, reorder, decompose and block each
  // other; each is held to utf8proc's NFC of the whole (runs of marks stay short).
  const std::vector<char32_t> pool = {'a', 'e', 'A', 0x301, 0x308, 0x323, 0x302, 0x327, 0xE9, 0xC5, 0x212B, 0x1100,
                                      0x1161, 0x11A8, 0xAC00, 0x0CC6, 0x0CD5, 0x0F73, 0x0F71, 0x3099, 0x304B,
                                      0x0344, 0x4E00, ' ', 0};
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    std::vector<char32_t> text(random() % 24);
    for (char32_t& c : text) c = pool[random() % pool.size()];
    ASSERT_EQ(shown(streamednfc(text)), shown(wholenfc(text))) << "input " << shown(text);
  }
}

// Past 30 marks in a row the stream settles what it holds, so that no input can make
// it hold much or sort long; a real text never comes near that.
TEST(Unicode, LongRunsOfMarksStayBounded) {
  std::vector<char32_t> text = {'a'};
  text.insert(text.end(), 100000, 0x301);
  const std::vector<char32_t> out = streamednfc(text);
  ASSERT_EQ(out.size(), text.size() - 1);
  EXPECT_EQ(out[0], 0xE1u);  // the first mark still composes with its letter
}

}  // namespace
}  // namespace glyphstat
