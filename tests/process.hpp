// Runs the glyphstat executable as a child process for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"

namespace testing_process {

struct outcome {
  std::string out, err;
  int status = -1;  // exit status, or 128 + the signal that ended the process
};

struct options {
  std::string stdoutpath;                 // empty: capture standard output
  int stdoutfd = -1;                      // standard output is this descriptor instead
  bool asnobody = false;                  // drop root, so that unreadable files are unreadable
  long filesizelimit = 0;                 // RLIMIT_FSIZE in bytes; 0 leaves it alone
  long memorylimit = 0;                   // RLIMIT_AS in bytes; 0 leaves it alone
  long stacklimit = 0;                    // RLIMIT_STACK in bytes; 0 leaves it alone
  std::string stdinpath;                  // standard input from this file; empty: /dev/null
  std::function<void(int)> feed;          // writes standard input into this pipe instead
  std::function<void(pid_t)> whilerunning;  // called once the child has started
  std::vector<int> closed;                // these of descriptors 0, 1 and 2 start closed
};

// Runs the program with `args` in `dir` and waits for it.
outcome runtool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                const options& how = {});
// An options::feed that writes `text` into standard input's pipe.
std::function<void(int)> piped(const std::string& text);

using testing_common::readfile;
using testing_common::writefile;

// Everything in a directory tree: type, permissions and content (or link target), by name.
using snapshot = std::map<std::string, std::string>;
snapshot take(const std::filesystem::path& dir);

// One run of the program and all it must leave behind.
struct runcase {
  std::string name;
  std::vector<std::string> args;
  options how;
  std::string out;
  std::string err;
  int status;
  std::optional<std::pair<std::string, std::string>> created;  // the one new file: name, content
};

// Runs each case in `dir` and checks its standard output, standard error and status,
// that no file changed, and that no file but the expected one was made (which is
// removed again). A case that must run unprivileged is passed over where the user
// cannot give up reading every file.
void expectcases(const std::filesystem::path& dir, const std::vector<runcase>& cases);

// A new directory that anybody may work in, removed with everything in it at the end.
class scratchdir {
 public:
  scratchdir();
  ~scratchdir();
  scratchdir(const scratchdir&) = delete;
  scratchdir& operator=(const scratchdir&) = delete;
  const std::filesystem::path& path() const { return where; }

 private:
  std::filesystem::path where;
};

}  // namespace testing_process
