// What the renderers' two fuzz targets share: fuzz_render (the report, the JSON
// document with the statistics, the statistics, the comparison with the built-in
// reference, the exports and the bars) and fuzz_pictures (the pictures and the
// comparison's picture). Each runs an input through one output of its own, which the
// input's first byte chooses, with whether the statistics have the reference, the
// shifts and the key; its second byte chooses the reading (the classic one, a built-in alphabet,
// the automatic one), -i, the n-grams and skipgrams to count (for the outputs that
// show them), how a picture is drawn and the heat map's scale; its third the
// alphabet, the digraphs listed, the width of the bars, a picture's size and how many
// first letters the statistics read. The rest is a tally document where the tally
// reader accepts it, and otherwise a text to count as the program counts it; counted
// from a text, the statistics have its first letters for the period search and the
// shifts.
//
// A crash, a figure of the statistics that is not a finite number, an output that is
// empty, has a line not ended or is not UTF-8, a figure shown as nan or inf, and a
// JSON document that does not read back as the same tally abort.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "analyse/stats.hpp"
#include "common.hpp"
#include "count/classic.hpp"
#include "count/gramcount.hpp"
#include "count/lettersample.hpp"
#include "count/unicount.hpp"
#include "input/readjson.hpp"
#include "lib/results.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "render/compare.hpp"
#include "render/exports.hpp"
#include "render/json.hpp"
#include "render/pictures.hpp"
#include "render/report.hpp"
#include "render/stats.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"
#include "tally/view.hpp"

namespace fuzzing::renderers {

using namespace glyphstat;

// The outputs, one an input: the comparison with the built-in reference as text, or
// drawn.
enum class output { report, json, stats, compare, tsv, klo, oxeylyzer, quadgrams, bars, html, svg, comparepicture };

// How the output is asked for, from the input's first three bytes.
struct asked {
  output what = output::report;
  int top = topdigraphs;
  int columns = 80;
  bool linear = false;
  bool folded = false;  // the classic tally was folded by -i
  bool reference = true;  // the statistics compare with the built-in reference
  bool shifts = true;     // and show the shifts of a Caesar cipher
  bool key = false;       // and find the key of a Vigenère cipher
  // The first letters the statistics read at most: fewer than the text holds, or
  // more (the program's limit, 10 Mi, would have the sanitizers poison 40 MiB for
  // every input).
  std::uint64_t sampled = 1 << 14;
  // The pictures: one chart alone or all, in the alphabet's order, at a size; the
  // comparison drawn with itself by letter, or with English by rank.
  chartchoice chart = chartchoice::all;
  bool alphabetical = false;
  double width = 0, height = 0;
  bool byrank = false;

  // Whether the output shows the statistics, which read the text's first letters.
  bool statistics() const {
    return what == output::json || what == output::stats || what == output::html || what == output::svg;
  }
};

inline bool holds(const gramtally& grams, exportformat format) {
  const formatneeds needs = needsof(format);
  return grams.ngrams >= needs.ngrams && grams.skipgrams >= needs.skipgrams;
}

inline void expectfinite(const std::optional<long double>& value, const char* what) {
  if (value && !std::isfinite(*value)) fuzzing::fail(what, "is not a finite number");
}

inline void expectfinite(const statistics& stats) {
  expectfinite(stats.coincidence, "the index of coincidence");
  expectfinite(stats.entropy, "the entropy");
  expectfinite(stats.nextentropy, "the entropy of a letter after the one before it");
  for (const long double mean : stats.search.means) expectfinite(mean, "a mean of the period search");
  expectfinite(stats.against.value, "chi-squared");
  expectfinite(stats.referencecoincidence, "the reference's index of coincidence");
  for (const shiftline& line : stats.shiftlines) {
    expectfinite(line.value, "chi-squared of a shift");
    expectfinite(line.loglikelihood, "the log-likelihood of a shift");
  }
}

// What the statistics read besides the tally: the text's first letters, as letters
// of the view folded by case.
struct firstletters {
  lettersequence sequence;
};

// The output of `tally` that `how` asks for.
template <class AnyTally>
void render(const AnyTally& tally, const asked& how, const firstletters* text) {
  static const reference english = *builtinreference("en");
  if (how.what == output::report) return fuzzing::expectdocument(renderreport(tally, how.top), "the report");
  if (how.what == output::comparepicture) {
    comparepicture shape;
    shape.byrank = how.byrank;
    shape.alphabetical = how.alphabetical && !how.byrank;
    shape.chart = how.chart;
    shape.width = how.width;
    shape.height = how.height;
    const comparedtext text{"fuzz <&\"'>", lettersof(tally)};
    comparedtext other = text;
    if (how.byrank) other = {"en", english.letters, true};
    const std::string picture = writecomparesvg(text, other, shape);
    fuzzing::expectdocument(picture, "the comparison's picture");
    return fuzzing::expectnumbers(picture, "the comparison's picture");
  }
  if (how.what == output::compare) {
    return fuzzing::expectdocument(rendercompare({"fuzz", lettersof(tally)}, {"en", english.letters}),
                                   "the comparison");
  }
  const exportview view = viewof(tally);
  switch (how.what) {
    case output::tsv: fuzzing::expectdocument(writetsv(view), "the tsv export"); return;
    case output::klo:
      if (!holds(tally.grams, exportformat::klo)) return;
      for (const exportfile& file : writeklo(view)) {
        fuzzing::expect(!file.name.empty(), "a klo file has no name");
        fuzzing::expect(fuzzing::validutf8(file.text), "a klo file is not UTF-8", file.name);
      }
      return;
    case output::oxeylyzer: {
      if (!holds(tally.grams, exportformat::oxeylyzer)) return;
      const std::string corpus = writeoxeylyzer(view, "fuzz");
      fuzzing::expect(!corpus.empty() && corpus.front() == '{' && fuzzing::validutf8(corpus),
                      "the oxeylyzer export is no UTF-8 object", corpus);
      return;
    }
    case output::quadgrams:
      if (!holds(tally.grams, exportformat::quadgrams)) return;
      fuzzing::expect(fuzzing::validutf8(writequadgrams(view)), "the quadgrams export is not UTF-8");
      return;
    case output::bars: {
      const std::string bars = writebars(view, how.columns);
      fuzzing::expectdocument(bars, "the bars");
      fuzzing::expectnumbers(bars, "the bars");
      return;
    }
    default: break;
  }

  // The rest show the statistics: against the built-in reference and with the
  // shifts (unless the first byte's bits 4 and 5 say otherwise), and with the period
  // search where the text's first letters are known, and the key where bit 6 says so
  // as well.
  statsrequest request;
  request.letters = lowerletters(tally);
  request.classes = request.letters.size();
  if (how.reference) request.against = &english;
  if (how.shifts) {
    request.shifts = true;
    request.shiftreference = english.letters;
  }
  if (text != nullptr) {
    request.periods = 1 + how.columns % 24;
    request.sequence = &text->sequence;
    // The key of the best period, or of one of up to 7 letters: it scores every
    // shift of every column, which costs more than the rest of the statistics.
    request.key = how.key;
    request.keyperiod = how.columns % 8;
  }
  const statistics stats = computestats(request);
  expectfinite(stats);
  // The shifts and the key show the text's first letters decoded, which may spell
  // anything.
  const bool decoded = !stats.found.decoded.empty() ||
                       std::any_of(stats.shiftlines.begin(), stats.shiftlines.end(),
                                   [](const shiftline& line) { return !line.decoded.empty(); });
  switch (how.what) {
    case output::json: {
      const std::string document = writejson(tally, statsjson(stats));
      fuzzing::expectdocument(document, "the JSON document with the statistics");
      const jsonresult back = readjson(document);
      // A classic document does not say that its tally was folded: it reads back as
      // the tally of the lower-case letters, with the same document.
      const bool same = back.ok && (back.tally == tally || (tally.classic() && tally.reading.ignorecase &&
                                                             writejson(back.tally, statsjson(stats)) == document));
      if (!back.ok || !same) fuzzing::fail("a tally with its statistics does not come back", back.error + "\n" + document);
      return;
    }
    case output::stats: {
      const std::string statstext = renderstats(stats);
      fuzzing::expectdocument(statstext, "the statistics");
      if (!decoded) fuzzing::expectnumbers(statstext, "the statistics");
      return;
    }
    default: {
      picturerequest pictures;
      pictures.title = "fuzz <&\"'>";
      pictures.linear = how.linear;
      pictures.chart = how.chart;
      pictures.alphabetical = how.alphabetical;
      pictures.width = how.width;
      pictures.height = how.height;
      pictures.stats = &stats;
      if (how.reference) pictures.against = &english;
      const std::string picture = how.what == output::html ? writehtml(view, pictures) : writesvg(view, pictures);
      fuzzing::expectdocument(picture, "a picture");
      if (!decoded) fuzzing::expectnumbers(picture, "a picture");
      return;
    }
  }
}

// A reading prepared once, as the program prepares it for a run: the map of an
// alphabet and the fast pass's tables of it.
struct prepared {
  explicit prepared(symbolmap given) : map(std::move(given)), tables(map) {}
  prepared(const prepared&) = delete;
  prepared& operator=(const prepared&) = delete;

  symbolmap map;
  utf8tables tables;
};

// The built-in alphabets prepared for reading, with and without -i, made once.
inline const prepared& builtinreading(std::size_t which, bool ignorecase) {
  static std::vector<std::unique_ptr<prepared>> readings(2 * builtinalphabets().size());
  std::unique_ptr<prepared>& reading = readings[2 * which + (ignorecase ? 1 : 0)];
  if (reading == nullptr) {
    const builtinalphabet& builtin = builtinalphabets()[which];
    reading = std::make_unique<prepared>(symbolmap(
        readalphabet(builtin.text).letters,
        readingrules{.ignorecase = ignorecase, .turkish = turkishcase(builtin.name), .foldaccents = false}));
  }
  return *reading;
}

// Counts `text` in the classic alphabet, as -i asks, with its first letters.
inline void classic(bytes text, const gramtally& wanted, const asked& how) {
  Tally tally = fuzzing::plainclassic(text, wanted);
  if (how.folded) foldcase(tally);
  if (!how.statistics()) return render(tally, how, nullptr);

  samplecollector collector(how.sampled);
  collector.add(text);
  firstletters first;
  first.sequence.letters = collector.finish();
  first.sequence.whole = !collector.more();
  const auto lower = [](std::uint32_t symbol) { return symbol > caseoffset ? symbol - caseoffset - 1 : symbol - 1; };
  for (std::uint32_t& symbol : first.sequence.letters) symbol = lower(symbol);
  render(tally, how, &first);
}

// Counts `text` in an alphabet by the fast pass, as the program does (fuzz_unicode
// and fuzz_ngrams hold it equal to the reference), with its first letters.
inline void inalphabet(bytes text, const gramtally& wanted, const asked& how, const prepared& reading, const char* name) {
  const symbolmap& map = reading.map;
  Tally tally;
  tally.alphabetname = name;
  tally.reading.ignorecase = how.folded;
  tally.grams = wanted;
  const std::vector<bytes> one = {text};
  countutf8(tally, reading.tables, one);
  if (!how.statistics()) return render(tally, how, nullptr);

  samplecollector collector(map, nullptr, how.sampled);
  collector.add(text);
  firstletters first;
  first.sequence.letters = collector.finish();
  first.sequence.whole = !collector.more();
  // The automatic alphabet numbers a letter by its code point; the tally's letters
  // are the ones the text holds, in code point order.
  const auto& classes = tally.letters.classes;
  for (std::uint32_t& symbol : first.sequence.letters) {
    if (!map.automatic()) {
      symbol -= 1;
      continue;
    }
    const auto found = std::lower_bound(classes.begin(), classes.end(), static_cast<char32_t>(symbol - 1),
                                        [](const letterclass& letter, char32_t c) { return letter.forms.front() < c; });
    if (found == classes.end() || found->forms.front() != symbol - 1) fuzzing::fail("a letter of the text is not in its tally");
    symbol = static_cast<std::uint32_t>(found - classes.begin());
  }
  const std::vector<std::uint32_t> folded = foldedsymbols(tally);
  for (std::uint32_t& symbol : first.sequence.letters) symbol = folded[symbol + 1] - 1;
  render(tally, how, &first);
}


// Runs `input` through the one of `outputs` that its first byte picks, as the header
// says.
inline void renderinput(bytes input, std::span<const output> outputs) {
  const std::size_t size = input.size();
  const unsigned first = fuzzing::byteat(input, 0), second = fuzzing::byteat(input, 1), third = fuzzing::byteat(input, 2);
  asked how;
  how.what = outputs[(first & 0x0F) % outputs.size()];
  how.reference = (first & 0x10) == 0;
  how.shifts = (first & 0x20) == 0;
  how.key = how.shifts && (first & 0x40) != 0;
  how.linear = (second & 0x80) != 0;
  how.top = third == 0xFF ? maxdigraphs : static_cast<int>(third % 32);
  how.columns = 20 + static_cast<int>(third % 181);
  if ((third & 0xC0) == 0xC0) how.sampled = 1 + third % 61;
  // The pictures count no n-grams: the second byte's bits 3 to 6 choose how they are
  // drawn.
  if (how.what == output::html || how.what == output::svg) {
    how.chart = static_cast<chartchoice>((second >> 3 & 7) % 7);
    how.alphabetical = (second & 0x40) != 0;
  }
  if (how.what == output::comparepicture) {
    how.byrank = (second & 0x10) != 0;
    how.alphabetical = (second & 0x20) != 0;
    how.chart = (second & 0x40) != 0 ? (how.byrank ? chartchoice::letters : chartchoice::pairs) : chartchoice::all;
  }
  if ((third & 0x30) == 0x30) {
    how.width = 100 + third;
    how.height = 100 + (third ^ 0x5A);
  }

  const bytes rest = input.subspan(std::min<std::size_t>(size, 3));
  const fuzzing::exactcopy document(rest);
  const jsonresult read = readjson(document.text());
  if (read.ok) {
    render(read.tally, how, nullptr);
    return;
  }

  // The second byte: the reading (bits 0, 1), -i (bit 2), n-grams up to 2, 3 or 4
  // (bits 3, 4) and skipgrams of gaps up to 0 to 3 (bits 5, 6), counted only for the
  // outputs that show them: the statistics, the comparison and the pictures show the
  // letters and pairs alone, and counting the n-grams of a text costs more than
  // most outputs do.
  how.folded = (second & 4) != 0;
  const bool showsgrams = how.what == output::report || how.what == output::json || how.what == output::tsv ||
                          how.what == output::klo || how.what == output::oxeylyzer || how.what == output::quadgrams;
  const gramtally wanted = showsgrams ? wantgrams(2 + static_cast<int>(second >> 3 & 3) % 3, static_cast<int>(second >> 5 & 3))
                                      : wantgrams(2, 0);
  switch (second & 3) {
    case 0:
    case 1: classic(rest, wanted, how); break;
    case 2: {
      const std::size_t which = third % builtinalphabets().size();
      inalphabet(rest, wanted, how, builtinreading(which, how.folded), builtinalphabets()[which].name);
      break;
    }
    default: {
      static const prepared automatic(symbolmap(readingrules{})), lowered(symbolmap(readingrules{.ignorecase = true}));
      inalphabet(rest, wanted, how, how.folded ? lowered : automatic, "auto");
      break;
    }
  }
}

}  // namespace fuzzing::renderers
