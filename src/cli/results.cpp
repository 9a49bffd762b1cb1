// Writing what was asked for of a tally: the report, the JSON tally, an export or a picture, with the statistics.
#include "cli/jobs.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "count/unicount.hpp"
#include "render/json.hpp"
#include "render/pictures.hpp"
#include "tally/tally.hpp"

namespace glyphstat::cli {

namespace {

// A tally with its letters and pairs alone, to fold without copying its n-grams.
Tally lettersonly(const Tally& tally) {
  Tally letters = emptytally(tally.alphabetname, tally.letters, tally.reading);
  letters.lettercount = tally.lettercount;
  letters.digraphcount = tally.digraphcount;
  letters.illformed = tally.illformed;
  return letters;
}

// Turns the first letters of the text, symbols of the reading, into letters of the
// report's view, in place (they may number millions), and gives the first
// `lowerwanted` of them as letters of the lower-case view too.
void samplelettersof(const Tally& tally, std::vector<std::uint32_t>& letters, std::vector<std::uint32_t>& lower,
                     std::size_t lowerwanted) {
  const bool automatic = tally.alphabetname == "auto";
  const auto& classes = tally.letters.classes;
  std::size_t kept = 0;
  for (const std::uint32_t symbol : letters) {
    if (!automatic) {
      letters[kept++] = symbol - 1;
      continue;
    }
    // The automatic alphabet numbers a letter by its code point; the tally's letters
    // are in code point order. A letter the tally lacks (the file was rewritten
    // between the two readings) has no place in the search.
    const auto point = static_cast<char32_t>(symbol - 1);
    const auto found = std::lower_bound(classes.begin(), classes.end(), point,
                                        [](const letterclass& letter, char32_t c) { return letter.forms.front() < c; });
    if (found != classes.end() && found->forms.front() == point) {
      letters[kept++] = static_cast<std::uint32_t>(found - classes.begin());
    }
  }
  letters.resize(kept);
  if (lowerwanted == 0) return;
  const std::vector<std::uint32_t> into = foldedsymbols(tally);
  for (std::size_t at = 0; at < letters.size() && at < lowerwanted; ++at) lower.push_back(into[letters[at] + 1] - 1);
}

// The statistics of `tally` as the options ask for them.
statistics statsof(const invocation& how, const Tally& tally, statsinputs& inputs) {
  statsrequest request;
  request.letters = lettersof(tally);
  request.classes = tally.classcount();
  request.periods = how.periods;
  request.threads = hardwarethreads();
  lettersequence sequence;
  std::vector<std::uint32_t> lower;
  if (inputs.ordered) {
    sequence.letters = std::move(inputs.sample);
    samplelettersof(tally, sequence.letters, lower, how.shifts ? shownshiftletters : 0);
    sequence.whole = inputs.whole;
    request.sequence = &sequence;
  }
  if (inputs.against) {
    request.against = &*inputs.against;
    request.compared = inputs.against->shares ? lowerletters(tally) : request.letters;
  }
  if (how.shifts) {
    request.shifts = true;
    request.cycle = lowerletters(tally);
    request.cyclestart = std::move(lower);
    request.shiftreference = inputs.shiftreference;
  }
  return computestats(request);
}

// What the pictures are of: the input's name, or the tallies a merge adds.
std::string picturetitle(const invocation& how) {
  if (!how.merge) return shownname(how.operands[0]);
  std::string title = how.operands.size() == 1 ? "1 tally: " : std::to_string(how.operands.size()) + " tallies: ";
  for (std::size_t at = 0; at < how.operands.size() && at < 3; ++at) title += (at > 0 ? ", " : "") + std::string(shownname(how.operands[at]));
  if (how.operands.size() > 3) title += ", ...";
  return title;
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

// The width to fill: COLUMNS where it is set (the shell's, or the caller's), else
// the terminal's where standard output is one, else 80.
int terminalcolumns() {
  int columns = 0;
  if (const char* given = std::getenv("COLUMNS"); given != nullptr && parsecount(given, 10000, columns) && columns >= 20) {
    return columns;
  }
  struct winsize size {};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

}  // namespace

letterview lowerletters(const Tally& tally) {
  Tally folded = lettersonly(tally);
  foldcase(folded);
  return lettersof(folded);
}

// Writes what was asked for of `tally` (folded by -i already): the report, the JSON
// tally or an export, with the statistics where they are asked for.
int writeresult(const invocation& how, output& out, const Tally& tally, statsinputs& inputs) {
  std::optional<statistics> stats;  if (how.stats) stats = statsof(how, tally, inputs);
  if (how.format == exportformat::html || how.format == exportformat::svg) {
    picturerequest request;
    request.title = picturetitle(how);
    request.lang = languagetag(tally);
    request.linear = how.linear;
    if (stats) request.stats = &*stats;
    if (inputs.against) request.against = &*inputs.against;
    const exportview view = viewof(tally);
    return writeoutput(how, out, how.format == exportformat::html ? writehtml(view, request) : writesvg(view, request));
  }
  if (how.format == exportformat::bars) return writeoutput(how, out, writebars(viewof(tally), terminalcolumns()));
  if (stats) {
    if (how.format == exportformat::json) return writeoutput(how, out, writejson(tally, statsjson(*stats)));
    if (how.format == exportformat::stats) return writeoutput(how, out, renderstats(*stats));
    return writeoutput(how, out, renderreport(tally, how.top) + "\n" + renderstats(*stats));
  }
  switch (how.format) {
    case exportformat::report: return writeoutput(how, out, renderreport(tally, how.top));
    case exportformat::json: return writeoutput(how, out, writejson(tally));
    case exportformat::tsv: return writeoutput(how, out, writetsv(viewof(tally)));
    case exportformat::klo: return writedirectory(how, out, writeklo(viewof(tally)));
    case exportformat::oxeylyzer: return writeoutput(how, out, writeoxeylyzer(viewof(tally), languageof(how)));
    case exportformat::quadgrams: return writeoutput(how, out, writequadgrams(viewof(tally)));
    case exportformat::stats:
    case exportformat::html:
    case exportformat::svg:
    case exportformat::bars: break;
  }
  return writeoutput(how, out, renderreport(tally, how.top));
}

void foldtext(const invocation& how, Tally& tally, statsinputs& inputs) {
  if (!how.ignorecase || tally.reading.ignorecase) return;
  // The first letters were read before the tally was folded: they fold with it.
  if (inputs.ordered) {
    const std::vector<std::uint32_t> into = foldedsymbols(tally);
    for (std::uint32_t& symbol : inputs.sample) symbol = into[symbol];
  }
  foldcase(tally);
}

}  // namespace glyphstat::cli
