// libFuzzer target: n-grams and skipgrams, of the lengths and gaps the input's third
// byte names, counted by the fast paths against their definitions (countgramsplain
// over the symbols the reading delivers), one way an input, chosen by its fourth byte:
//   - in the classic alphabet, by the file pass in chunks on two threads or in
//     sequence with a tiny buffer, pairs and all, or written as a document;
//   - in an alphabet with letters that compose and fold or in the automatic one, by
//     the fast UTF-8 pass whole or in blocks or the file pass in chunks, against the
//     reference reading, or written as a document;
//   - by the gram counter itself over a stream of symbols made from the input, in a
//     small alphabet (dense tables) or one of code points (hash tables), whole or in
//     stretches counted apart on two counters and joined.
// Any difference aborts, and so do a counted tally that fails the consistency check
// or does not come back from its JSON document unchanged, and an empty report.
//
// Blocks, chunks, stretches and buffers are tiny, their sizes taken from the input's
// first bytes, so that their boundaries land inside grams, after a dropped CR, on a
// 0x1A.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common.hpp"
#include "count/classic.hpp"
#include "count/gramcount.hpp"
#include "count/readfile.hpp"
#include "count/unicount.hpp"
#include "input/readjson.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "render/json.hpp"
#include "render/report.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;
using fuzzing::bytes;

void expectsame(const gramtally& fast, const gramtally& plain, const char* path) {
  if (!(fast == plain)) fuzzing::fail(path, "differs from the definitions");
}

// The classic reading, counted by the plain pass and the definitions: against the
// file pass in chunks on two threads (`path` 0) or in sequence with a tiny buffer
// (1), or else written as a document that must read back the same, and reported.
void classic(bytes input, const gramtally& wanted, fuzzing::blocksizes sizes, int path) {
  const Tally plain = fuzzing::plainclassic(input, wanted);

  if (path < 2) {
    const countoptions options[] = {
        {.threads = 2, .splitfrom = 1, .chunksize = sizes.small, .buffersize = sizes.smaller},
        {.threads = 1, .buffersize = sizes.smaller},
    };
    Tally tally;
    tally.grams = wanted;
    if (!countfd(fuzzing::fileof(input), tally, options[path]).ok) fuzzing::fail("countfd failed on a file in memory");
    if (!(tally == plain)) fuzzing::fail("n-grams by countfd", "differ from the plain pass and the definitions");
    return;
  }
  fuzzing::expect(checktally(plain).empty(), "a counted tally fails the consistency check", checktally(plain));
  const jsonresult back = readjson(writejson(plain));
  if (!back.ok || !back.tally.classic() || !(back.tally == plain)) {
    fuzzing::fail("a tally with n-grams does not come back", back.error);
  }
  fuzzing::expectdocument(renderreport(plain), "the report of a tally with n-grams");
}

// The gram counter alone, over symbols of an alphabet whose space is `spacesymbol`:
// whole, or in stretches of `stretch` symbols taken in turn by two counters, each
// stretch begun where nothing before it is known and joined to the ones before it in
// order, as the chunks of a split file are.
void counter(const std::vector<std::uint32_t>& stream, std::uint32_t spacesymbol, const gramtally& wanted,
             std::size_t stretch, bool whole) {
  gramtally plain = wanted;
  countgramsplain(plain, stream, spacesymbol);

  gramtally counted = wanted;
  if (whole) {
    gramcounter one(wanted, spacesymbol);
    if (spacesymbol <= 0xFF) {
      // The narrow symbols of a small alphabet, as the classic reading gives them.
      const std::vector<std::uint8_t> narrow(stream.begin(), stream.end());
      one.add(std::span<const std::uint8_t>(narrow));
    } else {
      one.add(std::span<const std::uint32_t>(stream));
    }
    one.addinto(counted);
    return expectsame(counted, plain, "the gram counter");
  }

  gramcounter first(wanted, spacesymbol), second(wanted, spacesymbol);
  std::vector<gramedge> edges;
  for (std::size_t at = 0; at < stream.size(); at += stretch) {
    gramcounter& taker = edges.size() % 2 == 0 ? first : second;
    taker.begin(false);
    taker.add(std::span(stream).subspan(at, std::min(stretch, stream.size() - at)));
    edges.push_back(taker.edge());
  }
  gramwindow window = gramwindow::inputstart(spacesymbol);
  for (const gramedge& edge : edges) first.join(window, edge);
  first.addinto(counted);
  second.addinto(counted);
  expectsame(counted, plain, "the gram counter in stretches");
}

// Symbols of an alphabet from the input's bytes: 0 the non-letter, then the letters,
// `spacesymbol` the space. A small alphabet takes each byte modulo its size; one of
// code points spreads the bytes over them, as the automatic alphabet numbers letters.
std::vector<std::uint32_t> symbolsof(bytes input, std::uint32_t spacesymbol) {
  std::vector<std::uint32_t> stream;
  stream.reserve(input.size());
  for (const unsigned char byte : input) {
    if (spacesymbol <= 0xFF) {
      stream.push_back(byte % (spacesymbol + 1));
    } else {
      stream.push_back(byte % 16 == 0 ? 0 : byte % 16 == 1 ? spacesymbol : 1 + byte * 4099u % (spacesymbol - 1));
    }
  }
  return stream;
}

// Reading in an alphabet, counted by the reference (the definitions over the symbols
// of the reference reading): against the fast UTF-8 pass whole (`path` 0) or in
// blocks (1), or the file pass in chunks on two threads (2); or else the definitions
// over the symbols of the reading, which the automatic alphabet's tally numbers by
// their place among the letters the text holds, and the tally written as a document
// that must read back the same, and reported.
void alphabets(bytes input, const gramtally& wanted, fuzzing::blocksizes sizes, bool automatic, int path) {
  static const symbolmap lettermap(readalphabet("A\nÄ\nE\ne\né\nß\n/ ?\n").letters,
                                   {.ignorecase = true, .foldaccents = true});
  static const symbolmap automaticmap(readingrules{});
  static const utf8tables lettertables(lettermap), automatictables(automaticmap);
  const symbolmap& map = automatic ? automaticmap : lettermap;
  const utf8tables& tables = automatic ? automatictables : lettertables;
  const std::vector<bytes> one = {input};
  Tally reference;
  reference.grams = wanted;
  countreference(reference, map, one);

  if (path < 3) {
    Tally fast;
    fast.grams = wanted;
    if (path == 0) countutf8(fast, tables, one);
    if (path == 1) countutf8(fast, tables, fuzzing::blocksof(input, sizes.smaller));
    if (path == 2) {
      const countoptions split{.threads = 2, .splitfrom = 1, .chunksize = sizes.small, .buffersize = sizes.smaller};
      if (!countunicodefd(fuzzing::fileof(input), tables, nullptr, fast, split).ok) {
        fuzzing::fail("countunicodefd failed on a file in memory");
      }
    }
    if (!(fast == reference)) fuzzing::fail("the fast pass in an alphabet differs from the reference, n-grams and all");
    return;
  }

  std::vector<std::uint32_t> symbols;
  unicodereader reader(map);
  reader.read(input, symbols);
  reader.finish(symbols);
  gramtally plain = wanted;
  countgramsplain(plain, symbols, map.spacesymbol());
  if (automatic) {
    const auto& classes = reference.letters.classes;
    renumbergrams(plain, [&](std::uint32_t symbol) -> std::uint32_t {
      if (symbol == 0) return 0;
      if (symbol == autospace) return reference.spacesymbol();
      const auto found = std::lower_bound(classes.begin(), classes.end(), static_cast<char32_t>(symbol - 1),
                                          [](const letterclass& letter, char32_t c) { return letter.forms.front() < c; });
      return static_cast<std::uint32_t>(found - classes.begin()) + 1;
    });
  }
  expectsame(reference.grams, plain, "n-grams in an alphabet");
  reference.alphabetname = automatic ? "auto" : "fuzz";
  fuzzing::expect(checktally(reference).empty(), "a counted tally fails the consistency check", checktally(reference));
  const jsonresult back = readjson(writejson(reference));
  if (!back.ok || back.tally.classic() || !(back.tally == reference)) {
    fuzzing::fail("a tally in an alphabet with n-grams does not come back", back.error);
  }
  fuzzing::expectdocument(renderreport(reference), "the report in an alphabet with n-grams");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes input{data, size};
  const fuzzing::blocksizes sizes = fuzzing::sizesof(input);
  // The third byte: n-grams up to 2 (none), 3 or 4, skipgrams of gaps up to 0 to 3,
  // at least one of them.
  const unsigned asks = fuzzing::byteat(input, 2);
  gramtally wanted = wantgrams(2 + asks % 3, asks / 3 % 4);
  if (!wanted.any()) wanted = wantgrams(4, 3);

  // The fourth byte: one way an input. The ways through the passes (threads, a file,
  // the reference beside them, the document) cost several times what the gram
  // counter alone costs, so the cheap ways come more often: its bits 0 to 4 pick the
  // classic reading (0 to 3: in chunks, in sequence, or the document), an alphabet
  // (4 to 11, bit 7 the automatic one) or the gram counter alone (12 to 31, bit 5
  // whole rather than in stretches). A document, of every n-gram written, read back,
  // checked and reported, costs the most of all (a text of 500 bytes makes a
  // document of 48 kB, and the documents took a third of the time at one input in
  // eight), and fuzz_render writes and reads back tallies with n-grams too: the
  // documents are written only where bit 6 is set as well, and the others go to the
  // gram counter alone.
  const unsigned way = fuzzing::byteat(input, 3);
  const unsigned which = way % 32;
  const bool documents = (way & 0x40) != 0;
  const int classicpath = static_cast<int>(std::min(which, 2u)), alphabetpath = (static_cast<int>(which) - 4) / 2;
  if (which < 4 && (classicpath < 2 || documents)) {
    classic(input, wanted, sizes, classicpath);
  } else if (which >= 4 && which < 12 && (alphabetpath < 3 || documents)) {
    alphabets(input, wanted, sizes, (way & 0x80) != 0, alphabetpath);
  } else {
    // The fifth byte: the alphabet, of 1 to 39 letters, rarely of 89 to 99 (the
    // largest that count in dense tables), or of code points.
    const unsigned alphabet = fuzzing::byteat(input, 4);
    const std::uint32_t spacesymbol = alphabet < 0xC0 ? 2 + alphabet % 39 : alphabet < 0xC8 ? 90 + alphabet % 11 : autospace;
    counter(symbolsof(input.subspan(std::min<std::size_t>(size, 5)), spacesymbol), spacesymbol, wanted, sizes.small,
            (way & 0x20) != 0);
  }
  return 0;
}
