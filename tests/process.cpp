#include "process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testing_process {

namespace fs = std::filesystem;

// A copy of the binary that any user can run: the directories above the build may be
// closed to the unprivileged user that some cases run as. Removed at exit.
const std::string& sharedcopy() {
  struct copy {
    fs::path dir;
    std::string binary;
    copy() {
      std::string pattern = (fs::temp_directory_path() / "glyphstat-bin-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
      dir = pattern;
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      binary = (dir / "glyphstat").string();
      fs::copy_file(GLYPHSTAT_BINARY, binary);
    }
    ~copy() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  };
  static const copy shared;
  return shared.binary;
}

// A new file for capturing output, created exclusively under a name of its own.
int capturefile(std::string& name) {
  name = (fs::temp_directory_path() / "glyphstat-capture-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  return fd;
}

outcome runtool(const fs::path& dir, const std::vector<std::string>& args, const options& how) {
  std::string outname, errname;
  const int outcapture = capturefile(outname);
  const int errcapture = capturefile(errname);
  // Everything the child needs is made before the fork: a child of a process with
  // other threads may only make async-signal-safe calls.
  std::string program = how.asnobody ? sharedcopy() : GLYPHSTAT_BINARY;
  std::vector<std::string> copies = args;
  std::vector<char*> argv{program.data()};
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* stdinpath = how.stdinpath.empty() ? "/dev/null" : how.stdinpath.c_str();
  int feedpipe[2] = {-1, -1};
  if (how.feed && pipe(feedpipe) != 0) throw std::runtime_error("pipe");

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int in = how.feed ? feedpipe[0] : open(stdinpath, O_RDONLY);
    const int out = how.stdoutfd >= 0 ? how.stdoutfd
                    : how.stdoutpath.empty() ? outcapture
                                             : open(how.stdoutpath.c_str(), O_WRONLY);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errcapture, 2);
    if (how.feed) close(feedpipe[1]);
    for (const int fd : how.closed) close(fd);
    // Signals start as they would from a shell, whatever the test runner inherited
    // (nohup, a background job); SIGPIPE is left to the cases that set it on purpose.
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal != SIGPIPE) std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A case that ends the program by a signal leaves no core file among its files.
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
    for (const auto& [resource, bytes] : {std::pair{RLIMIT_FSIZE, how.filesizelimit},
                                         std::pair{RLIMIT_AS, how.memorylimit},
                                         std::pair{RLIMIT_STACK, how.stacklimit}}) {
      const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
      if (bytes > 0) setrlimit(resource, &limit);
    }
    if (how.asnobody && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
    }
    execv(argv[0], argv.data());
    _exit(122);
  }
  std::thread feeder;
  if (how.feed) {
    close(feedpipe[0]);
    feeder = std::thread([&how, fd = feedpipe[1]] {
      // A child that ends before it has read all (a case that signals it, or a slow
      // one under valgrind) makes a write fail with EPIPE, not end the test runner:
      // the SIGPIPE stays pending on this thread and goes with it.
      sigset_t pipes;
      sigemptyset(&pipes);
      sigaddset(&pipes, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipes, nullptr);
      how.feed(fd);
      close(fd);
    });
  }
  if (how.whilerunning) how.whilerunning(child);
  int wait = 0;
  waitpid(child, &wait, 0);
  if (feeder.joinable()) feeder.join();
  close(outcapture);
  close(errcapture);
  outcome result;
  result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  if (how.stdoutpath.empty() && how.stdoutfd < 0) result.out = readfile(outname);
  result.err = readfile(errname);
  fs::remove(outname);
  fs::remove(errname);
  return result;
}

snapshot take(const fs::path& dir) {
  snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const auto status = entry.symlink_status();
    std::string what = std::to_string(static_cast<int>(status.type())) + ":" +
                       std::to_string(static_cast<int>(status.permissions())) + ":";
    if (fs::is_symlink(status)) {
      what += fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      // Large inputs (sparse files of many gigabytes) are told apart by their size.
      const auto size = fs::file_size(entry.path());
      what += size > (std::uintmax_t{16} << 20) ? "size " + std::to_string(size) : readfile(entry.path());
    }
    files[fs::relative(entry.path(), dir).string()] = what;
  }
  return files;
}

namespace {

// True if a case run as nobody really cannot read an unreadable file: the runner is
// root (and drops it), or an ordinary user without the right to override.
bool candropreading() {
  if (geteuid() == 0) return true;
  std::string name = (fs::temp_directory_path() / "glyphstat-unreadable-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  close(fd);
  fs::permissions(name, fs::perms::none);
  const bool readable = access(name.c_str(), R_OK) == 0;
  fs::remove(name);
  return !readable;
}

}  // namespace

void expectcases(const fs::path& dir, const std::vector<runcase>& cases) {
  static const bool unprivileged = candropreading();
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.how.asnobody && !unprivileged) continue;
    const snapshot before = take(dir);
    const outcome got = runtool(dir, c.args, c.how);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    snapshot after = take(dir);
    for (const auto& [name, what] : before) EXPECT_EQ(after[name], what) << name << " changed";
    if (c.created) {
      const fs::path made = dir / c.created->first;
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(made))) << c.created->first;
      EXPECT_EQ(readfile(made), c.created->second);
      after.erase(c.created->first);
      fs::remove(made);
    }
    for (const auto& [name, what] : after) EXPECT_TRUE(before.count(name)) << name << " was created";
  }
}

scratchdir::scratchdir() {
  std::string pattern = (fs::temp_directory_path() / "glyphstat-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  where = pattern;
  fs::permissions(where, fs::perms::all);
}

scratchdir::~scratchdir() {
  std::error_code ignored;
  fs::remove_all(where, ignored);
}

// Writes `text` into standard input's pipe.
std::function<void(int)> piped(const std::string& text) {
  return [text](int fd) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(fd, rest.data(), rest.size());
      if (wrote <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  };
}

}  // namespace testing_process
