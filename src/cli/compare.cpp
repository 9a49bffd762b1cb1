// Comparing two texts or tallies.
#include "cli/jobs.hpp"

#include <fcntl.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "count/unicount.hpp"
#include "io/reportfile.hpp"
#include "render/compare.hpp"
#include "tally/tally.hpp"

namespace glyphstat::cli {

namespace {

// One operand of --compare: a tally (a .json file) or a text counted as the options
// say, into `into`. Returns nothing to go on, or the status to exit with.
exitstatus comparedinput(const invocation& how, const char* name, const readingchoice& choice, jsonresult& into) {
  if (std::string_view(name).ends_with(".json")) {
    if (const exitstatus read = readtallyfile(how, name, into)) return read;
    if (how.ignorecase) foldcase(into.tally);
    return std::nullopt;
  }
  const int infd = openinput(name);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  into.tally = choice.empty();
  lettersample none;
  const readresult read = countreading(infd, choice, into.tally, 0, none);
  closeinput(infd);
  if (!read.ok) return fail(how, readfailed, "error reading %s\n", shownname(name));
  warnillformed(name, into.tally);
  if (how.ignorecase) foldcase(into.tally);
  return std::nullopt;
}

}  // namespace

// Compares the two operands and writes the comparison.
int comparetexts(const invocation& how) {
  readingchoice choice;
  if (const exitstatus chosen = choosereading(how, choice)) return *chosen;
  // The output name is refused, if it exists, before anything is read.
  output out;
  out.name = how.output;
  if (const exitstatus created = createoutput(how, out)) return *created;
  std::array<jsonresult, 2> tallies;
  for (std::size_t at = 0; at < 2; ++at) {
    if (const exitstatus read = comparedinput(how, how.operands[at], choice, tallies[at])) {
      discardreport();
      return *read;
    }
  }
  if (const std::string differs = whydiffer(tallies[0].tally, tallies[1].tally, shownname(how.operands[0]));
      !differs.empty()) {
    discardreport();
    std::fprintf(stderr, "glyphstat: %s: can't be compared with %s: %s\n", shownname(how.operands[1]),
                 shownname(how.operands[0]), differs.c_str());
    return badtally;
  }
  std::array<comparedtext, 2> texts;
  for (std::size_t at = 0; at < 2; ++at) {
    texts[at].name = shownname(how.operands[at]);
    texts[at].letters = lettersof(tallies[at].tally);
  }
  return writeoutput(how, out, rendercompare(texts[0], texts[1]));
}

}  // namespace glyphstat::cli
