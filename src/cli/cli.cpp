#include "cli/cli.hpp"

#include <unistd.h>

#include <csignal>
#include <new>
#include <span>
#include <string_view>

#include "io/reportfile.hpp"

#include "cli/jobs.hpp"

namespace glyphstat {

namespace {

// Memory that runs out, on any thread, ends the run here rather than by an exception:
// near the limit the C++ runtime may not even have the memory to throw one.
[[noreturn]] void outofmemoryexit() {
  discardreport();
  removetemporary();
  constexpr std::string_view message = "glyphstat: out of memory\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  ::_exit(outofmemory);
}

}  // namespace

int run(std::span<const char* const> args) {
  // A closed pipe ends the run quietly, as it does for any filter, even when the
  // caller left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_DFL);
  // A file size limit makes a write fail (EFBIG) rather than end the process, so
  // that the cut-short report is discarded and the failure reported.
  std::signal(SIGXFSZ, SIG_IGN);

  std::set_new_handler(outofmemoryexit);

  cli::invocation how;
  if (const cli::exitstatus done = cli::parseargs(args, how)) return *done;
  // A merge that expects tallies is refused when none are given (a map from which
  // nothing came back), not answered with the usage text.
  if (how.operands.empty() && !(how.merge && how.expect > 0)) {
    // No text to count: --top is checked against the classic bound, as it always was.
    if (const cli::exitstatus checked = cli::checktop(how, mostrows(reading().classes(), 2))) return *checked;
    return cli::show(cli::usage);
  }
  if (how.compare) return cli::comparetexts(how);
  return how.merge ? cli::mergetallies(how) : cli::counttext(how);
}

}  // namespace glyphstat
