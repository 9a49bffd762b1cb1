// Comparing two texts or tallies.
#include "cli/jobs.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "io/reportfile.hpp"

namespace glyphstat::cli {

namespace {

// One operand of --compare: a tally (a .json file) or a text counted as the options
// say, into `into`. Returns nothing to go on, or the status to exit with.
exitstatus comparedinput(const invocation& how, const char* name, const reading& text, tally& into) {
  if (std::string_view(name).ends_with(".json")) {
    if (const exitstatus read = readtallyfile(how, name, into)) return read;
    if (how.ignorecase) foldcase(into);
    return std::nullopt;
  }
  const int infd = openinput(name);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  try {
    into = text.countdescriptor(infd);
  } catch (const error&) {
    closeinput(infd);
    return fail(how, readfailed, "error reading %s\n", shownname(name));
  }
  closeinput(infd);
  warnillformed(name, into);
  warnoutside(name, into);
  return std::nullopt;
}

}  // namespace

// Compares the two operands and writes the comparison.
int comparetexts(const invocation& how) {
  std::optional<reading> chosen;
  if (const exitstatus failed = choosereading(how, 0, chosen)) return *failed;
  // The output name is refused, if it exists, before anything is read.
  output out;
  out.name = how.output;
  if (const exitstatus created = createoutput(how, out)) return *created;
  std::array<tally, 2> tallies;
  for (std::size_t at = 0; at < 2; ++at) {
    if (const exitstatus read = comparedinput(how, how.operands[at], *chosen, tallies[at])) {
      discardreport();
      return *read;
    }
  }
  const std::string first = shownname(how.operands[0]), second = shownname(how.operands[1]);
  std::string comparison;
  try {
    comparison = compare(tallies[0], first, tallies[1], second);
  } catch (const error& refused) {
    discardreport();
    std::fprintf(stderr, "glyphstat: %s: %s\n", second.c_str(), refused.what());
    return badtally;
  }
  return writeoutput(how, out, comparison);
}

}  // namespace glyphstat::cli
