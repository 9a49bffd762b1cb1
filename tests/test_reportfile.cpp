// The report file appears under its name complete or not at all: unnamed until it is
// finished, never over a name that appeared meanwhile, and where it has to be made
// under its name at once, removed again on every signal that ends the process.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common.hpp"
#include "io/reportfile.hpp"

namespace glyphstat {
namespace {

namespace fs = std::filesystem;
using testing_common::readfile;
using testing_common::writefile;

class ReportFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glyphstat-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    name = (dir / "report.txt").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // The names in the directory.
  std::string listing() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(dir)) names += entry.path().filename().string() + " ";
    return names;
  }

  fs::path dir;
  std::string name;
};

void writetext(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST_F(ReportFile, HasNoNameUntilItIsComplete) {
  const int fd = createreport(name.c_str());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  writetext(fd, "the report\n");
  EXPECT_EQ(listing(), "");
  ASSERT_TRUE(finishreport()) << std::strerror(errno);
  EXPECT_EQ(listing(), "report.txt ");
  EXPECT_EQ(readfile(name), "the report\n");
}

TEST_F(ReportFile, ANameTakenMeanwhileIsLeftAlone) {
  const int fd = createreport(name.c_str());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  writetext(fd, "the report\n");
  writefile(name, "theirs\n");
  EXPECT_FALSE(finishreport());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(listing(), "report.txt ");
  EXPECT_EQ(readfile(name), "theirs\n");
}

TEST_F(ReportFile, DiscardingLeavesNothing) {
  for (const creation how : {creation::unnamed, creation::named}) {
    const int fd = createreport(name.c_str(), how);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    writetext(fd, "half a rep");
    discardreport();
    EXPECT_EQ(listing(), "") << (how == creation::named ? "named" : "unnamed");
  }
}

// A file made under its name is removed by whichever thread a signal reaches, and the
// process still ends by that signal.
TEST_F(ReportFile, ANamedFileIsRemovedOnEverySignalThatEndsTheProcess) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM,
                           SIGPROF, SIGABRT, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit nocore{0, 0};
      setrlimit(RLIMIT_CORE, &nocore);
      std::signal(signal, SIG_DFL);
      if (createreport(name.c_str(), creation::named) < 0) _exit(3);
      std::thread other([] { pause(); });
      other.detach();
      kill(getpid(), signal);
      sleep(30);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(listing(), "");
  }
}

}  // namespace
}  // namespace glyphstat
