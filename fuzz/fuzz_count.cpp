// libFuzzer target: arbitrary bytes through every counting path and the report,
// through the decoders of UTF-8 and other encodings, the NFC stream, the reading
// and the counting in an alphabet (fast and reference, in blocks and in chunks), and
// through the tally reader of every version. Any difference between a fast path
// and the plain byte-by-byte pass, or between a whole input and the same input in
// blocks, aborts, and so does a tally the reader accepts but cannot give back
// unchanged. N-grams and skipgrams, of lengths and gaps taken from the input, go the
// same ways against their plain reference.
//
// The fast paths run with tiny blocks, chunks and buffers taken from the input's first
// bytes and several threads, so that block and chunk boundaries land everywhere: in CR
// runs, right after a dropped CR, on a 0x1A, between two letters.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "count/classic.hpp"
#include "count/fastpass.hpp"
#include "count/gramcount.hpp"
#include "count/readfile.hpp"
#include "count/unicount.hpp"
#include "input/readjson.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"
#include "render/json.hpp"
#include "render/pictures.hpp"
#include "render/report.hpp"
#include "render/stats.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;

void expectsame(const Tally& fast, const Tally& plain, const char* path) {
  if (fast == plain) return;
  std::fprintf(stderr, "%s differs from the plain pass\n", path);
  std::abort();
}

// The fast pass over the input cut into blocks of `blocksize` bytes.
Tally countinblocks(std::span<const unsigned char> input, std::size_t blocksize, kernel which) {
  paircounter counter(which);
  scanstate state;
  for (std::size_t at = 0; at < input.size(); at += blocksize) {
    counter.add(state, input.subspan(at, std::min(blocksize, input.size() - at)));
  }
  Tally tally;
  addpairs(tally, counter.totals());
  return tally;
}

}  // namespace

// The statistics and the pictures of any tally: no crash, no undefined behaviour, no
// figure that is not a number, and the documents ended.
template <class AnyTally>
void drawall(const AnyTally& tally, glyphstat::letterview letters) {
  glyphstat::statsrequest request;
  request.letters = std::move(letters);
  request.classes = request.letters.size();
  const glyphstat::statistics stats = glyphstat::computestats(request);
  const std::string text = glyphstat::renderstats(stats);
  glyphstat::picturerequest pictures;
  pictures.title = "fuzz";
  pictures.stats = &stats;
  const std::string page = glyphstat::writehtml(glyphstat::viewof(tally), pictures);
  const std::string bars = glyphstat::writebars(glyphstat::viewof(tally), 80);
  for (const std::string* document : {&text, &page, &bars}) {
    for (const char* bad : {"nan", "inf"}) {
      for (const char* around : {"\"", " ", ">", "-"}) {
        if (document->find(std::string(around) + bad) != std::string::npos) {
          std::fprintf(stderr, "a figure that is not a number: %s\n", document->c_str());
          std::abort();
        }
      }
    }
    if (document->empty() || document->back() != '\n') std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> input{data, size};
  Tally plain;
  scanstate state;
  countplain(plain, state, input);

  // Sizes for blocks, chunks and buffers from the first two bytes.
  const std::size_t small = size > 0 ? 1 + data[0] % 97 : 1;
  const std::size_t smaller = size > 1 ? 1 + data[1] % 13 : 1;

  {
    Tally whole;
    scanstate wholestate;
    countfast(whole, wholestate, input);
    expectsame(whole, plain, "countfast");
  }
  expectsame(countinblocks(input, size + 1, kernel::portable), plain, "the portable kernel");
  expectsame(countinblocks(input, small, kernel::automatic), plain, "the fast pass in small blocks");
  expectsame(countinblocks(input, small, kernel::avx2), plain, "the pair kernel in small blocks");
  expectsame(countinblocks(input, small, kernel::triples), plain, "the triple kernel in small blocks");
  expectsame(countinblocks(input, size + 1, kernel::triples), plain, "the triple kernel");
  expectsame(countinblocks(input, smaller, kernel::portable), plain, "the portable kernel in small blocks");

  // The same bytes as a file, counted by the front end's pass in chunks on several
  // threads, and in sequence with a tiny buffer.
  static const int fd = memfd_create("glyphstat-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  for (const countoptions& options : {
           countoptions{.threads = 3, .splitfrom = 1, .chunksize = small, .buffersize = smaller},
           countoptions{.which = kernel::portable, .threads = 2, .splitfrom = 1, .chunksize = smaller},
           countoptions{.threads = 1, .buffersize = smaller},
       }) {
    Tally tally;
    if (lseek(fd, 0, SEEK_SET) != 0 || !countfd(fd, tally, options).ok) std::abort();
    expectsame(tally, plain, "countfd in chunks");
  }

  // N-grams of the lengths and gaps the input's third byte names, by the same paths,
  // against the definitions. Their dense tables cost far more to set up and read than
  // a small input costs to count, so one input in four has them, or the fuzzer would
  // try a tenth as many.
  const int asks = size > 2 ? data[2] : 0;
  const gramtally wanted = asks % 4 == 0 ? wantgrams(2 + asks / 4 % 3, asks / 12 % 4) : gramtally{};
  Tally plaingrams = plain;
  if (wanted.any()) {
    plaingrams.grams = wanted;
    scanstate symbolstate;
    std::vector<std::uint8_t> symbols;
    classicsymbols(symbolstate, input, symbols);
    countgramsplain(plaingrams.grams, std::vector<std::uint32_t>(symbols.begin(), symbols.end()), space);
    for (const countoptions& options : {
             countoptions{.threads = 3, .splitfrom = 1, .chunksize = small, .buffersize = smaller},
             countoptions{.threads = 1, .buffersize = smaller},
         }) {
      Tally tally;
      tally.grams = wanted;
      if (lseek(fd, 0, SEEK_SET) != 0 || !countfd(fd, tally, options).ok) std::abort();
      expectsame(tally, plaingrams, "n-grams by countfd");
    }
    const jsonresult back = readjson(writejson(plaingrams));
    if (!back.ok || !back.tally.classic() || !(back.tally == plaingrams)) std::abort();
    if (renderreport(plaingrams).empty()) std::abort();
  }

  // The same bytes as UTF-8: decoded in small blocks as in one, and brought into NFC
  // as a stream, with no crash and only code points or ill-formed units coming out.
  {
    std::vector<char32_t> whole, inblocks, normal;
    utf8decoder one, cut;
    one.decode(input, whole);
    one.finish(whole);
    for (std::size_t at = 0; at < size; at += smaller) {
      cut.decode(input.subspan(at, std::min(smaller, size - at)), inblocks);
    }
    cut.finish(inblocks);
    if (whole != inblocks) {
      std::fputs("the UTF-8 decoder differs when the input is cut into blocks\n", stderr);
      std::abort();
    }
    nfcstream stream;
    for (const char32_t c : whole) stream.add(c, normal);
    stream.finish(normal);
    for (const char32_t c : normal) {
      if (c > 0x10FFFF && c != illformed) std::abort();
    }

    // Other encodings, whole and in blocks: UTF-16, and a code page that holds a
    // letter back for a tone mark.
    for (const char* name : {"UTF-16LE", "WINDOWS-1258"}) {
      const auto onedecoder = encodingdecoder::open(name);
      const auto cutdecoder = encodingdecoder::open(name);
      if (onedecoder == nullptr || cutdecoder == nullptr) std::abort();
      std::vector<char32_t> onepoints, cutpoints;
      onedecoder->decode(input, onepoints);
      onedecoder->finish(onepoints);
      for (std::size_t at = 0; at < size; at += smaller) {
        cutdecoder->decode(input.subspan(at, std::min(smaller, size - at)), cutpoints);
      }
      cutdecoder->finish(cutpoints);
      if (onepoints != cutpoints) {
        std::fprintf(stderr, "%s differs when the input is cut into blocks\n", name);
        std::abort();
      }
    }

    // Read in an alphabet with letters that compose and fold, whole and in blocks.
    static const symbolmap map(readalphabet("A\nÄ\nE\ne\né\nß\n/ ?\n").letters,
                               {.ignorecase = true, .foldaccents = true});
    std::vector<std::uint32_t> onesymbols, cutsymbols;
    unicodereader onereader(map), cutreader(map);
    onereader.read(input, onesymbols);
    onereader.finish(onesymbols);
    for (std::size_t at = 0; at < size; at += small) {
      cutreader.read(input.subspan(at, std::min(small, size - at)), cutsymbols);
    }
    cutreader.finish(cutsymbols);
    if (onesymbols != cutsymbols || onereader.illformedcount() != cutreader.illformedcount()) {
      std::fputs("reading in an alphabet differs when the input is cut into blocks\n", stderr);
      std::abort();
    }

    // Counted in that alphabet and in the automatic one: the fast pass, whole and in
    // small blocks, and in chunks on several threads, against the reference.
    static const symbolmap automatic(readingrules{});
    for (const symbolmap* alphabetmap : {&map, &automatic}) {
      Tally reference, whole, cut, chunked;
      reference.grams = whole.grams = cut.grams = chunked.grams = wanted;
      const std::vector<std::span<const unsigned char>> one = {input};
      std::vector<std::span<const unsigned char>> blocks;
      for (std::size_t at = 0; at < size; at += smaller) blocks.push_back(input.subspan(at, std::min(smaller, size - at)));
      countreference(reference, *alphabetmap, one);
      countutf8(whole, *alphabetmap, one);
      countutf8(cut, *alphabetmap, blocks);
      if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
      const countoptions options{.threads = 3, .splitfrom = 1, .chunksize = small, .buffersize = smaller};
      if (!countunicodefd(fd, *alphabetmap, nullptr, chunked, options).ok) std::abort();
      if (!(whole == reference) || !(cut == reference) || !(chunked == reference)) {
        std::fputs("the fast pass in an alphabet differs from the reference\n", stderr);
        std::abort();
      }
      reference.alphabetname = alphabetmap == &automatic ? "auto" : "fuzz";
      const std::string text = writejson(reference);
      const jsonresult back = readjson(text);
      if (!back.ok || !(back.tally == reference)) {
        std::fprintf(stderr, "a tally in an alphabet does not come back: %s\n", back.error.c_str());
        std::abort();
      }
      if (renderreport(reference).empty()) std::abort();
    }
  }

  // The report of any tally: no crash, no undefined behaviour, and every line ended.
  const std::string report = renderreport(plain);
  if (report.empty() || report.back() != '\n') std::abort();
  drawall(plain, lettersof(plain));

  // The same bytes as a tally document, in a buffer of exactly their size so that a
  // read past the end is caught. A tally that is accepted must survive a round trip
  // and make a report.
  const std::unique_ptr<char[]> document(new char[size]);
  std::copy(data, data + size, document.get());
  const jsonresult read = readjson({document.get(), size});
  if (read.ok) {
    const jsonresult again = readjson(writejson(read.tally));
    if (!again.ok || !(again.tally == read.tally)) std::abort();
    if (renderreport(read.tally).empty()) std::abort();
    drawall(read.tally, lettersof(read.tally));
  }
  return 0;
}
