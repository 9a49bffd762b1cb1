// The program as a process: arguments and files in, messages, report and exit status
// out, and the state of every file afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

const std::string hello = "Hello World";
const std::string usage = "glyphstat infile [outfile]\n\n   if no oufile given, output to screen\n";

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    // The files every case starts from.
    writefile(dir / "in.txt", hello);
    writefile(dir / "old.txt", "keep me\n");
    writefile(dir / "secret.txt", "secret\n");
    fs::permissions(dir / "secret.txt", fs::perms::none);
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_symlink("old.txt", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    expectedreport = readfile(fs::path(GLYPHSTAT_GOLDEN) / "hello.report");
  }
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  std::string expectedreport;
};

struct clicase {
  const char* name;
  std::vector<std::string> args;
  options how;
  std::string out;  // "REPORT" stands for the report of in.txt
  std::string err;
  int status;
  std::optional<std::string> created;  // the one new file and its content ("REPORT" as above)
};

TEST_F(Cli, ArgumentsAndFiles) {
  const std::string report = "REPORT";
  const std::vector<clicase> cases = {
      {"no arguments: usage", {}, {}, usage, "", 0, {}},
      {"report to standard output", {"in.txt"}, {}, report, "", 0, {}},
      {"report into a new file, nothing on standard output", {"in.txt", "new.txt"}, {}, "", "", 0, report},
      {"third and later arguments are ignored", {"in.txt", "new.txt", "third", "fourth"}, {}, "", "", 0, report},
      {"missing input", {"nope.txt"}, {}, "nope.txt not found\n", "", 255, {}},
      {"missing input, existing report name", {"nope.txt", "old.txt"}, {}, "nope.txt not found\n", "", 255, {}},
      {"directory as input", {"sub"}, {}, "sub not found\n", "", 255, {}},
      {"unreadable input", {"secret.txt"}, {.asnobody = true}, "secret.txt not found\n", "", 255, {}},
      {"input named again as report", {"in.txt", "in.txt"}, {}, "in.txt already exists\n", "", 254, {}},
      {"existing readable report", {"in.txt", "old.txt"}, {}, "old.txt already exists\n", "", 254, {}},
      {"existing unreadable report", {"in.txt", "secret.txt"}, {.asnobody = true}, "secret.txt already exists\n", "", 254, {}},
      {"dangling symlink as report", {"in.txt", "dangling"}, {}, "dangling already exists\n", "", 254, {}},
      {"symlink to a file as report", {"in.txt", "link"}, {}, "link already exists\n", "", 254, {}},
      {"FIFO as report", {"in.txt", "fifo"}, {}, "fifo already exists\n", "", 254, {}},
      {"directory as report", {"in.txt", "sub"}, {}, "sub already exists\n", "", 254, {}},
      {"report in a missing directory", {"in.txt", "missing/new.txt"}, {}, "couldn't open missing/new.txt for output\n", "", 253, {}},
      {"report in a directory without write permission", {"in.txt", "ro/new.txt"}, {.asnobody = true}, "couldn't open ro/new.txt for output\n", "", 253, {}},
      {"read error while counting removes the new report", {"/proc/self/mem", "new.txt"}, {}, "error reading /proc/self/mem\n", "", 252, {}},
      {"read error while counting, report to standard output", {"/proc/self/mem"}, {}, "error reading /proc/self/mem\n", "", 252, {}},
      {"full standard output", {"in.txt"}, {.stdoutpath = "/dev/full"}, "", "glyphstat: error writing standard output\n", 251, {}},
      {"report file cut short removes it", {"in.txt", "new.txt"}, {.filesizelimit = 100}, "error writing new.txt\n", "", 251, {}},
  };
  for (const clicase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.how.asnobody && geteuid() != 0 && access((dir / "secret.txt").c_str(), R_OK) == 0) {
      GTEST_SKIP() << "cannot drop the right to read every file";
    }
    const snapshot before = take(dir);
    const outcome got = runtool(dir, c.args, c.how);
    EXPECT_EQ(got.out, c.out == report ? expectedreport : c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    snapshot after = take(dir);
    for (const auto& [name, what] : before) {
      EXPECT_EQ(after[name], what) << name << " changed";
    }
    if (c.created) {
      ASSERT_TRUE(fs::is_regular_file(dir / "new.txt"));
      EXPECT_EQ(readfile(dir / "new.txt"), *c.created == report ? expectedreport : *c.created);
      after.erase("new.txt");
      fs::remove(dir / "new.txt");
    }
    for (const auto& [name, what] : after) {
      EXPECT_TRUE(before.count(name)) << name << " was created";
    }
  }
}

// The golden inputs give the same bytes through the process as through the library,
// on standard output and in a new file.
TEST_F(Cli, GoldenReportsEndToEnd) {
  for (const auto& entry : fs::directory_iterator(GLYPHSTAT_GOLDEN)) {
    if (entry.path().extension() != ".txt") continue;
    auto golden = entry.path();
    const std::string expected = readfile(golden.replace_extension(".report"));
    const outcome toscreen = runtool(dir, {entry.path().string()});
    EXPECT_EQ(toscreen.status, 0);
    EXPECT_EQ(toscreen.out, expected) << entry.path().filename();
    const outcome tofile = runtool(dir, {entry.path().string(), "report.txt"});
    EXPECT_EQ(tofile.status, 0);
    EXPECT_EQ(tofile.out, "");
    EXPECT_EQ(readfile(dir / "report.txt"), expected) << entry.path().filename();
    fs::remove(dir / "report.txt");
  }
}

}  // namespace
