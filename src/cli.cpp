#include "cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "report.hpp"
#include "reportfile.hpp"
#include "tally.hpp"

namespace glyphstat {

namespace {

constexpr const char* usage =
    "glyphstat infile [outfile]\n\n   if no oufile given, output to screen\n";

// Messages go to standard output, where callers of the tool have always read them.
int fail(status code, const char* format, const char* name) {
  std::printf(format, name);
  std::fflush(stdout);
  return code;
}

// Opens the input for reading. A directory is no input.
int openinput(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeall(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

int run(std::span<const char* const> args) {
  // A closed pipe ends the run quietly, as it does for any filter, even when the
  // caller left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_DFL);

  if (args.size() <= 1) {
    std::fputs(usage, stdout);
    return std::fflush(stdout) == 0 ? success : writefailed;
  }
  const char* inname = args[1];
  const int infd = openinput(inname);
  if (infd < 0) return fail(inputnotfound, "%s not found\n", inname);

  // The report file is created exclusively: that one call is the existence test, so
  // no existing name (file, link, dangling link, FIFO) is ever opened or truncated,
  // and no file can appear between a test and the creation.
  const char* outname = args.size() > 2 ? args[2] : nullptr;
  int outfd = STDOUT_FILENO;
  if (outname != nullptr) {
    outfd = createreport(outname);
    if (outfd < 0) {
      if (errno == EEXIST) return fail(outputexists, "%s already exists\n", outname);
      return fail(outputnotcreated, "couldn't open %s for output\n", outname);
    }
  }

  Tally tally;
  const readresult read = countfd(infd, tally);
  ::close(infd);
  if (!read.ok) {
    if (outname != nullptr) {
      ::close(outfd);
      removereport();
    }
    return fail(readfailed, "error reading %s\n", inname);
  }

  const bool written = writeall(outfd, renderreport(tally));
  if (outname == nullptr) {
    if (written) return success;
    std::fputs("glyphstat: error writing standard output\n", stderr);
    return writefailed;
  }
  if (::close(outfd) != 0 || !written) {
    removereport();
    return fail(writefailed, "error writing %s\n", outname);
  }
  keepreport();
  return success;
}

}  // namespace glyphstat
