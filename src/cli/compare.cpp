// Comparing two texts or tallies.
#include "cli/jobs.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/reportfile.hpp"

namespace glyphstat::cli {

namespace {

// One operand of --compare: a tally (a .json file) or a text counted as the options
// say, into `into`. Returns nothing to go on, or the status to exit with.
exitstatus comparedinput(const invocation& how, const char* name, const reading& text, tally& into) {
  if (std::string_view(name).ends_with(".json")) {
    if (const exitstatus read = readtallyfile(how, name, into)) return read;
    if (how.ignorecase) {
      warncasedoutside(name, into);
      foldcase(into);
    }
    return std::nullopt;
  }
  const int infd = openinput(name);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  if (how.ngrams > 2 || how.skipgrams > 0) removetemporaryonsignals();
  try {
    into = text.countdescriptor(infd);
  } catch (const error& refused) {
    if (refused.code() == errc::spillfailed) {
      closeinput(infd);
      return fail(how, tempfailed, "glyphstat: %s\n", refused.what());
    }
    closeinput(infd);
    return fail(how, readfailed, "error reading %s\n", shownname(name));
  }
  closeinput(infd);
  notetext(name, into);
  return std::nullopt;
}

}  // namespace

// Compares the two operands and writes the comparison. An operand that names a
// built-in reference is that reference, as for --reference (./en is a file).
int comparetexts(const invocation& how) {
  std::optional<reading> chosen;
  if (const exitstatus failed = choosereading(how, 0, chosen)) return *failed;
  const std::vector<std::string> builtin = references();
  const auto isreference = [&](const char* name) {
    return std::find(builtin.begin(), builtin.end(), name) != builtin.end();
  };
  compareoptions asked;
  asked.byrank = how.byrank;
  asked.ngrams = how.ngrams;
  asked.skipgrams = how.skipgrams;
  asked.what = how.format;
  asked.chart = how.chart;
  asked.alphabetical = how.alphabetical;
  asked.width = how.width;
  asked.height = how.height;
  for (const char* name : how.operands) {
    compared side;
    side.reference = name;
    if (!isreference(name)) continue;
    if (const std::string why = whycantcompare(side, asked); !why.empty()) return usagefail(why);
  }
  // Standard input can be read once: the second side would be an empty text.
  if (std::string_view(how.operands[0]) == "-" && std::string_view(how.operands[1]) == "-") {
    return usagefail("--compare reads standard input once: give - for one of A and B");
  }
  // The output name is refused, if it exists, before anything is read.
  output out;
  out.name = how.output;
  if (const exitstatus created = createoutput(how, out)) return *created;
  std::array<tally, 2> tallies;
  std::array<compared, 2> sides;
  // The most pairs -t may ask for: a reference's 26 letters' (though it lists none),
  // or a tally's.
  long long most = mostrows(26, 2);
  for (std::size_t at = 0; at < 2; ++at) {
    const char* name = how.operands[at];
    sides[at].name = shownname(name);
    if (isreference(name)) {
      sides[at].reference = name;
      continue;
    }
    if (const exitstatus read = comparedinput(how, name, *chosen, tallies[at])) {
      discardreport();
      return *read;
    }
    sides[at].counted = &tallies[at];
    if (const std::string why = whycantcompare(sides[at], asked); !why.empty()) {
      discardreport();
      return usagefail(why);
    }
    most = std::max(most, mostrows(tallies[at], how.ngrams));
  }
  invocation listed = how;
  if (const exitstatus checked = checktop(listed, most)) {
    discardreport();
    return *checked;
  }
  asked.top = how.toptext != nullptr ? listed.top : compareoptions{}.top;
  std::string comparison;
  try {
    comparison = compare(sides[0], sides[1], asked);
  } catch (const error& refused) {
    discardreport();
    say(stderr, "glyphstat: %s: %s\n", sides[1].name.c_str(), refused.what());
    return badtally;
  }
  return writeoutput(how, out, comparison);
}

}  // namespace glyphstat::cli
