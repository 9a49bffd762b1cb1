// libFuzzer target: arbitrary bytes read as Unicode text, one way an input (its third
// byte says which): the UTF-8 decoder whole and in blocks and the NFC stream over
// what it decodes; a decoder of another encoding (UTF-16 in either order or by its
// byte order mark, or a code page, one of which holds a letter back for a tone mark)
// whole and in blocks; the reading in an alphabet with letters that compose and fold,
// or in the automatic alphabet, whole and in blocks; the counting in that alphabet by
// the reference whole against the reference in blocks, the fast pass in blocks and
// the file pass in chunks (another encoding), or against the fast UTF-8 pass whole
// or in blocks or the file pass in chunks on two threads or in sequence; or the
// reference's tally checked and reported. Any difference between the input whole and the same input in blocks, or
// between a fast pass and the reference, aborts; so do a code point out of range after
// NFC, a stream that differs from utf8proc's NFC of the whole text, a counted tally
// that fails the consistency check, and an empty report.
//
// Blocks, chunks and buffers are tiny, their sizes taken from the input's first
// bytes, so that their boundaries land inside sequences and between a letter and its
// combining marks.
#include <utf8proc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common.hpp"
#include "count/readfile.hpp"
#include "count/unicount.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;
using fuzzing::bytes;

// The other encodings, one of which the third byte of the input picks.
constexpr std::array<const char*, 8> encodings = {"UTF-16LE", "WINDOWS-1258", "UTF-16BE", "UTF-16",
                                                  "ISO-8859-1", "KOI8-R", "CP437", "ISO-8859-7"};

// A decoder of the encoding `name`, which iconv must know.
std::unique_ptr<encodingdecoder> decoderof(const char* name) {
  std::unique_ptr<encodingdecoder> decoder = encodingdecoder::open(name);
  if (decoder == nullptr) fuzzing::fail("an encoding is not there", name);
  return decoder;
}

// Decodes `input` with a decoder of `name` whole and with another in blocks; the two
// must agree. Gives back the code points.
std::vector<char32_t> decodeboth(const char* name, bytes input, std::size_t blocksize) {
  const auto one = decoderof(name);
  const auto cut = decoderof(name);
  std::vector<char32_t> whole, inblocks;
  one->decode(input, whole);
  one->finish(whole);
  for (const bytes block : fuzzing::blocksof(input, blocksize)) cut->decode(block, inblocks);
  cut->finish(inblocks);
  if (whole != inblocks) fuzzing::fail("an encoding differs when the input is cut into blocks", name);
  return whole;
}

// utf8proc's NFC of `points` (code points alone) taken whole.
std::vector<char32_t> wholenfc(const std::vector<char32_t>& points) {
  std::string text;
  for (const char32_t c : points) text += utf8of(c);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> normal(mapped, &std::free);
  if (size < 0) fuzzing::fail("utf8proc refuses code points", utf8proc_errmsg(size));
  std::vector<char32_t> out;
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t c = 0;
    at += utf8proc_iterate(normal.get() + at, size - at, &c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// NFC as a stream over `points`: nothing comes out but code points and ill-formed
// units, and, where no run of more than 30 code points could hold more than 30 that
// are not starters (which the stream normalizes 30 at a time), what utf8proc makes
// of each stretch between ill-formed units taken whole.
void expectnfc(const std::vector<char32_t>& points) {
  nfcstream stream;
  std::vector<char32_t> normal;
  for (const char32_t c : points) stream.add(c, normal);
  stream.finish(normal);
  for (const char32_t c : normal) {
    if (c > 0x10FFFF && c != illformed) fuzzing::fail("the NFC stream gives what is no code point");
  }
  int run = 0;
  for (const char32_t c : points) {
    run = nfcboundary(c) ? 0 : run + 1;
    if (run > nfcstream::mostnonstarters) return;
  }
  std::vector<char32_t> expected, stretch;
  for (const char32_t c : points) {
    if (c != illformed) {
      stretch.push_back(c);
      continue;
    }
    for (const char32_t n : wholenfc(stretch)) expected.push_back(n);
    expected.push_back(illformed);
    stretch.clear();
  }
  for (const char32_t n : wholenfc(stretch)) expected.push_back(n);
  if (normal != expected) fuzzing::fail("the NFC stream differs from utf8proc's NFC of the whole text");
}

void expectsame(const Tally& fast, const Tally& reference, const char* path) {
  if (!(fast == reference)) fuzzing::fail(path, "differs from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes input{data, size};
  const auto [small, smaller] = fuzzing::sizesof(input);

  // One way through the reading an input, by its third byte: each way costs more
  // than a short input costs to read, so that all of them on every input would try a
  // tenth as many inputs. Its top bit picks the alphabet, whose map and the fast
  // pass's tables of it are made once, as the program makes them once for a run.
  const unsigned choice = fuzzing::byteat(input, 2);
  static const symbolmap map(readalphabet("A\nÄ\nE\ne\né\nß\n/ ?\n").letters,
                             {.ignorecase = true, .foldaccents = true});
  static const symbolmap automatic(readingrules{});
  static const utf8tables maptables(map), automatictables(automatic);
  const symbolmap& alphabetmap = (choice & 0x80) != 0 ? automatic : map;
  const utf8tables& tables = (choice & 0x80) != 0 ? automatictables : maptables;
  const char* picked = encodings[choice / 16 % encodings.size()];
  const std::vector<bytes> one = {input};
  const std::vector<bytes> blocks = fuzzing::blocksof(input, smaller);

  switch (choice % 9) {
    case 0: {
      // UTF-8, decoded in small blocks as in one, and brought into NFC as a stream.
      std::vector<char32_t> whole, inblocks;
      utf8decoder onedecoder, cutdecoder;
      onedecoder.decode(input, whole);
      onedecoder.finish(whole);
      for (const bytes block : blocks) cutdecoder.decode(block, inblocks);
      cutdecoder.finish(inblocks);
      if (whole != inblocks) fuzzing::fail("the UTF-8 decoder differs when the input is cut into blocks");
      expectnfc(whole);
      return 0;
    }
    case 1:
      // Another encoding, whole and in blocks, and the NFC stream over it.
      expectnfc(decodeboth(picked, input, smaller));
      return 0;
    case 2: {
      // Read in an alphabet with letters that compose and fold, or in the automatic
      // one, whole and in blocks.
      fuzzing::readwholeandcut(alphabetmap, input, small, "reading in an alphabet");
      return 0;
    }
    case 3: {
      // The same bytes in another encoding, counted by the reference whole and in
      // blocks, by the fast pass in blocks, and by the file pass in chunks on three
      // threads.
      const auto onedecoder = decoderof(picked);
      const auto cutdecoder = decoderof(picked);
      const auto filedecoder = decoderof(picked);
      Tally whole, cut, fast, file;
      countreference(whole, alphabetmap, one, onedecoder.get());
      countreference(cut, alphabetmap, blocks, cutdecoder.get());
      expectsame(cut, whole, "the reference in another encoding in small blocks");
      countencoded(fast, tables, blocks, *filedecoder);
      expectsame(fast, whole, "the fast pass in another encoding in small blocks");
      const countoptions split{.threads = 3, .splitfrom = 1, .chunksize = small, .buffersize = smaller};
      if (!countunicodefd(fuzzing::fileof(input), tables, filedecoder.get(), file, split).ok) {
        fuzzing::fail("countunicodefd failed on a file in memory");
      }
      expectsame(file, whole, "the file pass in another encoding");
      return 0;
    }
    default: break;
  }

  // Counted in the alphabet by the reference and by one fast pass: whole, in small
  // blocks, in chunks on two threads, or in sequence with a tiny buffer.
  Tally reference, fast;
  countreference(reference, alphabetmap, one);
  switch (choice % 9) {
    case 4: countutf8(fast, tables, one); break;
    case 5: countutf8(fast, tables, blocks); break;
    case 6:
    case 7: {
      const countoptions split{.threads = 2, .splitfrom = 1, .chunksize = small, .buffersize = smaller};
      const countoptions sequence{.threads = 1, .buffersize = smaller};
      if (!countunicodefd(fuzzing::fileof(input), tables, nullptr, fast, choice % 9 == 6 ? split : sequence).ok) {
        fuzzing::fail("countunicodefd failed on a file in memory");
      }
      break;
    }
    default: {
      // The reference's tally passes the check of a tally read from outside, and makes
      // a report of at most the digraphs the first byte asks for. (Its document is
      // fuzz_render's: written, with the statistics, and read back.)
      reference.alphabetname = &alphabetmap == &automatic ? "auto" : "fuzz";
      fuzzing::expect(checktally(reference).empty(), "a counted tally fails the consistency check",
                      checktally(reference));
      fuzzing::expectdocument(renderreport(reference, static_cast<int>(fuzzing::byteat(input, 0) % 32)),
                              "the report in an alphabet");
      return 0;
    }
  }
  static const char* const paths[] = {"the fast pass in an alphabet", "the fast pass in an alphabet in small blocks",
                                      "the fast pass in an alphabet in chunks",
                                      "the fast pass in an alphabet in sequence"};
  expectsame(fast, reference, paths[choice % 9 - 4]);
  return 0;
}
