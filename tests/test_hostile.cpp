// Inputs, names and events that try to break the program: it must never crash, hang,
// report a failure as success, or change a file it did not create.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

std::string golden(const char* name) { return readfile(fs::path(GLYPHSTAT_GOLDEN) / name); }

void writeall(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

class Hostile : public testing::Test {
 protected:
  void SetUp() override { writefile(dir / "in.txt", "Hello World"); }
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  const std::string hello = golden("hello.report");
  const std::string empty = golden("noletters.report");
};

// Names are taken as they are: spaces, bytes that are not UTF-8, long names; each
// message shows the name unchanged, but for what would steer a terminal or forge a
// line: control characters and bytes that are not UTF-8, shown escaped, in names and
// in every argument a message repeats.
TEST_F(Hostile, Names) {
  const std::string longname(4000, 'n');
  writefile(dir / "my file.txt", "Hello World");
  writefile(dir / "caf\xe9.txt", "Hello World");
  writefile(dir / "-dash.txt", "Hello World");
  fs::create_symlink("in.txt", dir / "link-to-in");
  expectcases(dir, {
      {"spaces in names", {"my file.txt", "my report.txt"}, {}, "", "", 0, {{"my report.txt", hello}}},
      {"non-UTF-8 names", {"caf\xe9.txt", "r\xe9sum\xe9.txt"}, {}, "", "", 0, {{"r\xe9sum\xe9.txt", hello}}},
      {"symbolic link as input", {"link-to-in"}, {}, hello, "", 0, {}},
      {"4000-character missing input", {longname}, {}, longname + " not found\n", "", 255, {}},
      {"4000-character report name", {"in.txt", longname}, {}, "couldn't open " + longname + " for output\n", "", 253, {}},
      {"a leading dash, after the end of options", {"--", "-dash.txt", "-new.txt"}, {}, "", "", 0, {{"-new.txt", hello}}},
      {"a missing name of escapes and a line break", {"a\x1b]0;x\x07\nline2"}, {}, "a\\e]0;x\\x07\\nline2 not found\n",
       "", 255, {}},
      {"a missing name not in UTF-8, and one in UTF-8", {"caf\xe9", "r\xc3\xa9sum\xc3\xa9.txt"}, {},
       "caf\\xe9 not found\n", "", 255, {}},
      {"a C1 control", {"-a", "en", "x\xc2\x9b" "2J"}, {}, "", "x\\xc2\\x9b2J not found\n", 255, {}},
      {"an unknown option", {"--x\x1b[2J"}, {}, "", "glyphstat: unknown option '--x\\e[2J' (see glyphstat --help)\n", 2, {}},
      {"an alphabet", {"-a", "\tde", "in.txt"}, {}, "",
       "glyphstat: no alphabet '\\tde': no built-in alphabet has that name (see --alphabet=help), and no file can be "
       "read by it\n",
       2, {}},
  });
}

TEST_F(Hostile, FifoWithAWriterIsReadToItsEnd) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
  std::jthread writer([this] {
    const int fd = open((dir / "fifo").c_str(), O_WRONLY);
    writeall(fd, "Hello ");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeall(fd, "World");
    close(fd);
  });
  const outcome got = runtool(dir, {"fifo"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, hello);
}

TEST_F(Hostile, EmptyAndZeroInputs) {
  const outcome null = runtool(dir, {"/dev/null"});
  EXPECT_EQ(null.status, 0);
  EXPECT_EQ(null.out, empty);

  // A sparse file of 3 GiB of zero bytes: all non-letters.
  {
    const int fd = open((dir / "zeros").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);
    close(fd);
  }
  const outcome zeros = runtool(dir, {"zeros"});
  EXPECT_EQ(zeros.status, 0);
  EXPECT_EQ(zeros.out, empty);
}

// The descriptor of the report a running child is writing: an open file in `dir`
// other than its input. Empty until it has one.
std::string reportof(pid_t child, const fs::path& dir, const fs::path& input) {
  const fs::path fds = "/proc/" + std::to_string(child) + "/fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fds, error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.starts_with(dir.string() + "/") && target != input.string()) return target;
  }
  return "";
}

std::size_t threadsof(pid_t child) {
  std::error_code error;
  const auto tasks = fs::directory_iterator("/proc/" + std::to_string(child) + "/task", error);
  return error ? 0 : static_cast<std::size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

// A run ended from outside while it counts, by any signal that ends a process,
// SIGKILL included, leaves no report, not even an empty one, and the process ends by
// the signal, as callers expect: while it waits on a FIFO, and while it counts a
// large file on its threads.
TEST_F(Hostile, ARunEndedBySignalLeavesNoReport) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
  {
    // A terabyte of holes: counting it takes minutes, so the signal comes mid-count.
    const int fd = open((dir / "holes").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 40), 0);
    close(fd);
  }
  const bool threaded = std::thread::hardware_concurrency() > 1;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM,
                           SIGPROF, SIGKILL}) {
    for (const std::string input : {"fifo", "holes"}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", reading " + input);
      const snapshot before = take(dir);
      int writer = -1;
      const outcome got = runtool(dir, {input, "new.txt"}, {.whilerunning = [&](pid_t child) {
        if (input == "fifo") {
          writer = open((dir / "fifo").c_str(), O_WRONLY);  // the child has opened its input
          writeall(writer, "Hello");
        }
        bool counting = false;
        for (int tries = 0; tries < 2000 && !counting; ++tries) {
          counting = !reportof(child, dir, dir / input).empty() &&
                     (input == "fifo" || !threaded || threadsof(child) > 1);
          if (!counting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(counting) << "the child never reached its count";
        kill(child, signal);
      }});
      if (writer >= 0) close(writer);
      EXPECT_EQ(got.status, 128 + signal);
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(take(dir), before);
    }
  }
}

// Memory that runs out at any point, on any thread, gives one message, a status of
// its own and no report. The limit rises step by step from where the program can't
// even start to where it has all it needs; on the way the large file is read in
// sequence (no thread can start) and then on threads.
TEST_F(Hostile, RunningOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under a small address-space limit";
#endif
  writefile(dir / "large.txt", std::string(std::size_t{5} << 20, 'e'));
  for (const char* input : {"large.txt"}) {
    const std::string expected = runtool(dir, {input}).out;
    int ranout = 0, succeeded = 0;
    for (long kib = 2048; kib <= 24576; kib += 128) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      const snapshot before = take(dir);
      const outcome got = runtool(dir, {input, "new.txt"}, {.memorylimit = kib << 10});
      if (got.status == 0) {
        ++succeeded;
        EXPECT_EQ(readfile(dir / "new.txt"), expected);
        fs::remove(dir / "new.txt");
      } else if (got.status == 249) {
        ++ranout;
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "glyphstat: out of memory\n");
      } else {
        // The program could not start: exec or the dynamic loader failed, or the
        // kernel could not map what the loader needs, which it ends with SIGSEGV
        // before any of the program runs (as it does any program of that size) -
        // so --version fails alike under the same limit.
        const auto unstarted = [](int status) { return status == 122 || status == 127 || status == 128 + SIGSEGV; };
        EXPECT_TRUE(unstarted(got.status)) << got.status << ": " << got.err;
        if (got.status == 128 + SIGSEGV) {
          EXPECT_TRUE(unstarted(runtool(dir, {"--version"}, {.memorylimit = kib << 10}).status));
        }
      }
      EXPECT_EQ(take(dir), before);
    }
    EXPECT_GT(ranout, 0);
    EXPECT_GT(succeeded, 0);
  }
}

// A very small stack is enough: no tally or buffer lives on it.
TEST_F(Hostile, ASmallStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own frames need a larger stack";
#endif
  writefile(dir / "hello.json", golden("hello.json"));
  writefile(dir / "large.txt", std::string(std::size_t{5} << 20, 'e'));
  const options small{.stacklimit = 64 << 10};
  expectcases(dir, {
      {"count", {"in.txt"}, small, hello, "", 0, {}},
      {"count on threads", {"-j", "large.txt"}, small, runtool(dir, {"-j", "large.txt"}).out, "", 0, {}},
      {"merge", {"--merge", "hello.json", "hello.json", "-o", "new.txt"}, small, "", "", 0,
       {{"new.txt", runtool(dir, {"--merge", "hello.json", "hello.json"}).out}}},
  });
}

// A reader that has gone away ends the run quietly, also when the caller left SIGPIPE
// ignored.
TEST_F(Hostile, ClosedPipeEndsQuietly) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored by the caller" : "SIGPIPE as default");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const auto previous = std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
    const outcome got = runtool(dir, {"in.txt"}, {.stdoutfd = ends[1]});
    std::signal(SIGPIPE, previous);
    close(ends[1]);
    EXPECT_EQ(got.status, 128 + SIGPIPE);
    EXPECT_EQ(got.err, "");
  }
}

// An input given as a tally that does not begin as one is refused from its first
// block, not read up to the limit of a tally first (256 MiB of /dev/zero).
TEST_F(Hostile, ATallyThatCannotBeOneIsRefusedAtOnce) {
  std::size_t fed = 0;
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const outcome got = runtool(dir, {"--merge", "-"}, {.feed = [&fed](int fd) {
    const std::string zeros(1 << 16, '\0');
    while (fed < std::size_t{64} << 20) {
      const ssize_t wrote = write(fd, zeros.data(), zeros.size());
      if (wrote <= 0) return;
      fed += static_cast<std::size_t>(wrote);
    }
  }});
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(got.status, 250);
  EXPECT_EQ(got.err, "glyphstat: standard input: invalid tally: line 1: expected '{'\n");
  EXPECT_LT(fed, std::size_t{1} << 20);
}

// A descriptor 0, 1 or 2 the program starts without keeps its number: no file the
// program opens takes it, so that a note meant for standard error never lands in the
// report, and standard input never reads another input; using it fails as before.
TEST_F(Hostile, ClosedStandardDescriptorsKeepTheirNumbers) {
  writefile(dir / "bad.txt", "ab\xff" "cd\n");
  const outcome counted = runtool(dir, {"-a", "en", "bad.txt"});
  ASSERT_EQ(counted.status, 0);
  const std::string report = counted.out;
  ASSERT_EQ(runtool(dir, {"--json", "in.txt", "in.json"}).status, 0);
  expectcases(dir, {
      {"standard error closed, a note to give", {"-a", "en", "-", "out.txt"},
       {.stdinpath = (dir / "bad.txt").string(), .closed = {2}}, "", "", 0, {{"out.txt", report}}},
      {"standard output closed, a report file", {"in.txt", "out.txt"}, {.closed = {1}}, "", "", 0,
       {{"out.txt", hello}}},
      {"standard output closed, the report for it", {"in.txt"}, {.closed = {1}}, "",
       "glyphstat: error writing standard output\n", 251, {}},
      {"standard input closed, a tally read before it", {"--merge", "in.json", "-"}, {.closed = {0}}, "",
       "error reading standard input\n", 252, {}},
  });
}

}  // namespace
