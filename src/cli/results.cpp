// Writing what was asked for of a tally, as the command line names it.
#include "cli/jobs.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lib/results.hpp"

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

int writeresult(const invocation& how, output& out, const Tally& tally, statsinputs& inputs) {
  if (how.format == exportformat::klo) return writedirectory(how, out, writeklo(viewof(tally)));
  resultrequest request;
  request.format = how.format;
  request.top = how.top;
  request.stats = how.stats;
  request.periods = how.periods;
  request.shifts = how.shifts;
  if (how.format == exportformat::html || how.format == exportformat::svg) request.title = picturetitle(how);
  if (how.format == exportformat::oxeylyzer) request.language = languageof(how);
  if (how.format == exportformat::bars) request.columns = terminalcolumns();
  request.linear = how.linear;
  return writeoutput(how, out, renderresult(tally, request, inputs));
}

}  // namespace glyphstat::cli
