// Inputs, outputs and messages: what every job opens, writes and says.
#include "cli/jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/reportfile.hpp"

namespace glyphstat::cli {

void say(std::FILE* to, const char* format, ...) {
  std::va_list arguments, again;
  va_start(arguments, format);
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.pop_back();
  std::fputs(printable(text).c_str(), to);
  std::fflush(to);
}

// Messages of the plain form go to standard output, where callers of the tool have
// always read them; once options are in use, standard output carries only the
// report or the tally, and messages go to standard error.
int fail(const invocation& how, status code, const char* message, const char* name) {
  say(how.anyoption ? stderr : stdout, message, name);
  return code;
}

int usagefail(const std::string& message) {
  say(stderr, "glyphstat: %s (see glyphstat --help)\n", message.c_str());
  return usageerror;
}

int stdoutfailed() {
  std::fputs("glyphstat: error writing standard output\n", stderr);
  return writefailed;
}

// Prints a text the user asked for (usage, help, version) on standard output.
int show(const std::string& text) {
  // A text longer than the stream's buffer is partly written by fputs itself, and a
  // failure there leaves nothing for fflush to fail on: the error indicator tells.
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  const bool flushed = std::fflush(stdout) == 0;
  return written && flushed && std::ferror(stdout) == 0 ? success : stdoutfailed();
}

// Opens a file for reading, or standard input for "-". A directory is no input.
int openinput(const char* name) {
  if (std::string_view(name) == "-") return STDIN_FILENO;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void closeinput(int fd) {
  if (fd != STDIN_FILENO) ::close(fd);
}

// The name of an input in messages.
const char* shownname(const char* name) { return std::string_view(name) == "-" ? "standard input" : name; }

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

// The report file: no existing name (file, link, dangling link, FIFO) is ever opened
// or truncated, and the file appears under its name only once the report is complete.
exitstatus createoutput(const invocation& how, output& out) {
  if (how.format == format::klo) {
    if (out.name == nullptr) {
      return usagefail(how.merge ? "--format=klo writes a directory: name it with --output"
                                 : "--format=klo writes a directory: name it with --output or an outfile operand");
    }
    if (createreportdirectory(out.name)) return std::nullopt;
    if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
    return fail(how, outputnotcreated, "couldn't open %s for output\n", out.name);
  }
  if (out.name == nullptr) return std::nullopt;
  out.fd = createreport(out.name);
  if (out.fd >= 0) return std::nullopt;
  if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
  return fail(how, outputnotcreated, "couldn't open %s for output\n", out.name);
}

int writeoutput(const invocation& how, output& out, std::string_view text) {
  const bool written = writeall(out.fd, text);
  if (out.name == nullptr) return written ? success : stdoutfailed();
  if (!written) {
    discardreport();
    return fail(how, writefailed, "error writing %s\n", out.name);
  }
  if (finishreport()) return success;
  // The name was free when the run began; whatever took it since is left alone.
  if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
  return fail(how, writefailed, "error writing %s\n", out.name);
}

// The name of the language an oxeylyzer document gives: --name, or the input's file
// name without its directory and extension (and a tally's without ".json").
std::string languageof(const invocation& how) {
  if (how.language != nullptr) return how.language;
  std::string name = how.operands.empty() || std::string_view(how.operands[0]) == "-" ? "input" : how.operands[0];
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (how.merge && name.ends_with(".json")) name.resize(name.size() - 5);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Writes the directory of --format=klo, created by createoutput.
int writedirectory(const invocation& how, const output& out, const std::vector<namedfile>& files) {
  for (const namedfile& file : files) {
    if (!addreportfile(file.name, file.text)) {
      discardreport();
      return fail(how, writefailed, "error writing %s\n", out.name);
    }
  }
  if (finishreportdirectory()) return success;
  if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
  return fail(how, writefailed, "error writing %s\n", out.name);
}

}  // namespace glyphstat::cli
