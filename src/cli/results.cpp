// Writing what was asked for of a tally, as the command line names it.
#include "cli/jobs.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "io/reportfile.hpp"

namespace glyphstat::cli {

namespace {

// What the pictures are of: the input's name, or the tallies a merge adds.
std::string picturetitle(const invocation& how) {
  if (!how.merge) return shownname(how.operands[0]);
  std::string title = how.operands.size() == 1 ? "1 tally: " : std::to_string(how.operands.size()) + " tallies: ";
  for (std::size_t at = 0; at < how.operands.size() && at < 3; ++at) title += (at > 0 ? ", " : "") + std::string(shownname(how.operands[at]));
  if (how.operands.size() > 3) title += ", ...";
  return title;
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

int writeresult(const invocation& how, output& out, const tally& counted, const referencechoice& against) {
  renderoptions asked;
  asked.top = how.top;
  asked.stats = how.stats;
  asked.periods = how.periods;
  asked.shifts = how.shifts;
  asked.key = how.key;
  asked.period = how.period;
  asked.reference = against.builtin;
  if (against.against) {
    asked.against = &*against.against;
    asked.referencename = against.name;
  }
  if (how.format == format::html || how.format == format::svg) asked.title = picturetitle(how);
  if (how.format == format::oxeylyzer) asked.language = languageof(how);
  if (how.format == format::bars) asked.columns = terminalcolumns();
  asked.linear = how.linear;
  asked.chart = how.chart;
  asked.alphabetical = how.alphabetical;
  asked.width = how.width;
  asked.height = how.height;
  // The reading and the reference were checked before the text was read: what the
  // library could refuse here has been refused with the program's own message, but
  // for a reference that lacks most of the text's letters, which only the text shows.
  try {
    if (const referencecover cover = coverof(counted, asked); cover.shared * 2 < cover.letters) {
      discardreport();
      const std::string held = std::to_string(cover.shared) + " of the " + std::to_string(cover.letters) +
                               " letters of the text, and a reference must hold at least half of them";
      if (!against.against) {
        say(stderr, "glyphstat: the reference %s holds only %s (give --reference a tally of the text's language)\n",
                     against.builtin.c_str(), held.c_str());
        return usageerror;
      }
      say(stderr, "glyphstat: %s: can't be a reference for this text: it holds only %s\n", against.name.c_str(),
                   held.c_str());
      return badtally;
    }
    if (how.format == format::klo) return writedirectory(how, out, renderfiles(counted, how.format, asked));
    return writeoutput(how, out, render(counted, how.format, asked));
  } catch (const error& refused) {
    discardreport();
    say(stderr, "glyphstat: %s\n", refused.what());
    return badtally;
  }
}

}  // namespace glyphstat::cli
