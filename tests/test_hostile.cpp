// Inputs, names and events that try to break the program: it must never crash, hang,
// report a failure as success, or change a file it did not create.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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
// message shows the name unchanged.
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

// A file cut short by another process while it is read: either a report of what was
// read, or the read error; never a crash or a hang.
TEST_F(Hostile, FileShrinkingWhileRead) {
  std::string text;
  while (text.size() < (std::size_t{256} << 20)) text += "the quick brown fox jumps over the lazy dog\n";
  writefile(dir / "big.txt", text);
  const outcome got = runtool(dir, {"big.txt"}, {.whilerunning = [this](pid_t) {
                                                   std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                                   truncate((dir / "big.txt").c_str(), 1000);
                                                 }});
  ASSERT_TRUE(got.status == 0 || got.status == 252) << got.status;
  if (got.status == 252) {
    EXPECT_EQ(got.out, "error reading big.txt\n");
  } else {
    EXPECT_EQ(got.out.rfind("Total letter count = ", 0), 0u);
    EXPECT_NE(got.out.find("\nTop 250 digraphs:\n\n"), std::string::npos);
  }
}

// An interrupt while a report file is being made removes the file, and the process
// ends by the signal, as callers expect.
TEST_F(Hostile, InterruptRemovesTheNewReport) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    const snapshot before = take(dir);
    int writer = -1;
    const outcome got = runtool(dir, {"fifo", "new.txt"}, {.whilerunning = [&](pid_t child) {
      writer = open((dir / "fifo").c_str(), O_WRONLY);  // the child has opened its input
      writeall(writer, "Hello");
      for (int tries = 0; tries < 1000 && !fs::exists(dir / "new.txt"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_TRUE(fs::exists(dir / "new.txt"));
      kill(child, signal);
    }});
    close(writer);
    EXPECT_EQ(got.status, 128 + signal);
    EXPECT_EQ(got.out, "");
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(take(dir), before);
    fs::remove(dir / "fifo");
  }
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

}  // namespace
