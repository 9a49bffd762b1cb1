#include "lib/results.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "count/readfile.hpp"
#include "render/json.hpp"
#include "render/pictures.hpp"
#include "render/report.hpp"

namespace glyphstat {

namespace {

// A tally with its letters and pairs alone, to fold without copying its n-grams.
Tally lettersonly(const Tally& tally) {
  Tally letters = emptytally(tally.alphabetname, tally.letters, tally.reading);
  letters.lettercount = tally.lettercount;
  letters.digraphcount = tally.digraphcount;
  letters.illformed = tally.illformed;
  letters.outside = tally.outside;
  letters.outsideletters = tally.outsideletters;
  return letters;
}

// Turns the first letters of the text, symbols of the reading, into letters of the
// view of `tally` folded by case, in place (they may number millions).
void samplelettersof(const Tally& tally, std::vector<std::uint32_t>& letters) {
  const bool automatic = tally.alphabetname == "auto";
  const auto& classes = tally.letters.classes;
  const std::vector<std::uint32_t> into = foldedsymbols(tally);
  std::size_t kept = 0;
  for (const std::uint32_t symbol : letters) {
    if (!automatic) {
      letters[kept++] = into[symbol] - 1;
      continue;
    }
    // The automatic alphabet numbers a letter by its code point; the tally's letters
    // are in code point order. A letter the tally lacks (the file was rewritten
    // between the two readings) has no place in the search.
    const auto point = static_cast<char32_t>(symbol - 1);
    const auto found = std::lower_bound(classes.begin(), classes.end(), point,
                                        [](const letterclass& letter, char32_t c) { return letter.forms.front() < c; });
    if (found != classes.end() && found->forms.front() == point) {
      letters[kept++] = into[static_cast<std::uint32_t>(found - classes.begin()) + 1] - 1;
    }
  }
  letters.resize(kept);
}

// The language tag of a text counted in an alphabet: the built-in language
// alphabets are named by theirs; the script alphabets give the script.
std::string languagetag(const Tally& tally) {
  const std::string& name = tally.alphabetname;
  if (tally.classic()) return "und";
  if (name == "la") return "und-Latn";
  if (name == "cyrl") return "und-Cyrl";
  if (name == "grek") return "und-Grek";
  return findbuiltin(name) != nullptr ? name : "und";
}

}  // namespace

letterview lowerletters(const Tally& tally) {
  Tally folded = lettersonly(tally);
  foldcase(folded);
  return lettersof(folded);
}

void foldtext(Tally& tally, lettersample& sample) {
  if (tally.reading.ignorecase) return;
  // The first letters were read before the tally was folded: they fold with it.
  if (sample.ordered) {
    const std::vector<std::uint32_t> into = foldedsymbols(tally);
    for (std::uint32_t& symbol : sample.letters) symbol = into[symbol];
  }
  foldcase(tally);
}

sharedletters referenceshare(const Tally& tally, const statsinputs& inputs) {
  if (!inputs.against) return {};
  return sharedof(lowerletters(tally), inputs.shiftreference);
}

statistics statsof(const Tally& tally, const resultrequest& how, statsinputs& inputs) {
  // Every figure is of the letters folded by case, whatever the report shows: a
  // ciphertext in capitals has the figures of the same text in small letters.
  statsrequest request;
  request.letters = lowerletters(tally);
  request.classes = request.letters.size();
  const letterview asread = lettersof(tally);
  request.casefolded = tally.reading.ignorecase || asread.forms != request.letters.forms;
  request.periods = how.periods;
  request.threads = hardwarethreads();
  lettersequence sequence;
  if (inputs.sample.ordered) {
    sequence.letters = std::move(inputs.sample.letters);
    samplelettersof(tally, sequence.letters);
    sequence.whole = inputs.sample.whole;
    request.sequence = &sequence;
  }
  // The reference, folded by case as the letters are.
  std::optional<reference> folded;
  if (inputs.against) {
    folded = reference{inputs.against->name, inputs.shiftreference, inputs.against->shares};
    request.against = &*folded;
  }
  request.shifts = how.shifts;
  request.key = how.key;
  request.keyperiod = how.keyperiod;
  request.shiftreference = inputs.shiftreference;
  return computestats(request);
}

std::string renderresult(const Tally& tally, const resultrequest& how, statsinputs& inputs) {
  std::optional<statistics> stats;
  if (how.stats) stats = statsof(tally, how, inputs);
  if (how.format == exportformat::html || how.format == exportformat::svg) {
    picturerequest request;
    request.title = how.title;
    request.lang = languagetag(tally);
    request.linear = how.linear;
    request.chart = how.chart;
    request.alphabetical = how.alphabetical;
    request.width = how.width;
    request.height = how.height;
    if (stats) request.stats = &*stats;
    if (inputs.against) request.against = &*inputs.against;
    const exportview view = viewof(tally);
    return how.format == exportformat::html ? writehtml(view, request) : writesvg(view, request);
  }
  if (how.format == exportformat::bars) return writebars(viewof(tally), how.columns);
  if (stats) {
    if (how.format == exportformat::json) return writejson(tally, statsjson(*stats));
    if (how.format == exportformat::stats) return renderstats(*stats);
    return renderreport(tally, how.top) + "\n" + renderstats(*stats);
  }
  switch (how.format) {
    case exportformat::report: return renderreport(tally, how.top);
    case exportformat::json: return writejson(tally);
    case exportformat::tsv: return writetsv(viewof(tally));
    case exportformat::oxeylyzer: return writeoxeylyzer(viewof(tally), how.language);
    case exportformat::quadgrams: return writequadgrams(viewof(tally));
    case exportformat::klo:  // a directory: writeklo
    case exportformat::stats:
    case exportformat::html:
    case exportformat::svg:
    case exportformat::bars: break;
  }
  return renderreport(tally, how.top);
}

}  // namespace glyphstat
