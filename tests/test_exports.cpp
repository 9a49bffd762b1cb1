// N-grams as a process: each export of a small fixture byte for byte, the klo
// directory and its refusals, the options and their errors, a pipe, and merging
// tallies with n-grams (of parts of one text, and of tallies counted with different
// -n and -k).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common.hpp"
#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

const fs::path golden = fs::path(GLYPHSTAT_GOLDEN) / "exports";

std::string seehelp(const std::string& message) { return "glyphstat: " + message + " (see glyphstat --help)\n"; }

// Every file of a directory, by name, with its content.
std::vector<std::pair<std::string, std::string>> filesof(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files.emplace_back(entry.path().filename().string(), readfile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Exports, EachFormatOfTheFixture) {
  struct exportcase {
    std::vector<std::string> args;
    const char* expected;
  };
  const std::vector<exportcase> cases = {
      {{"-n", "4", "-k", "3", "-f", "tsv"}, "fixture.tsv"},
      {{"--format=oxeylyzer", "--name=English"}, "fixture.oxeylyzer.json"},
      {{"--format", "quadgrams"}, "fixture.quadgrams"},
  };
  for (const exportcase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("fixture.txt");
    const outcome run = runtool(golden, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, readfile(golden / c.expected)) << c.expected;
  }
}

TEST(Exports, KloIsANewDirectory) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  fs::copy_file(golden / "fixture.txt", dir / "fixture.txt");
  const outcome made = runtool(dir, {"--format=klo", "fixture.txt", "corpus"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(filesof(dir / "corpus"), filesof(golden / "fixture.klo"));
  // With the permissions of any new directory, not those of a hidden one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "corpus").permissions()), 0777 & ~mask);
  // With quadgrams, a fourth file.
  ASSERT_EQ(runtool(dir, {"-f", "klo", "-n", "4", "-o", "four", "fixture.txt"}).status, 0);
  EXPECT_TRUE(fs::exists(dir / "four" / "4-grams.txt"));

  fs::create_directory(dir / "empty");
  const snapshot withempty = take(dir);
  const std::vector<std::tuple<std::vector<std::string>, std::string, int>> refused = {
      {{"-f", "klo", "fixture.txt", "corpus"}, "corpus already exists\n", 254},
      {{"-f", "klo", "fixture.txt", "empty"}, "empty already exists\n", 254},
      {{"-f", "klo", "fixture.txt", "fixture.txt"}, "fixture.txt already exists\n", 254},
      {{"-f", "klo", "fixture.txt", "nowhere/corpus"}, "couldn't open nowhere/corpus for output\n", 253},
      {{"-f", "klo", "fixture.txt"},
       seehelp("--format=klo writes a directory: name it with --output or an outfile operand"), 2},
      {{"-f", "klo", "missing.txt", "new"}, "missing.txt not found\n", 255},
      {{"-f", "klo", "fixture.txt", "fixture.txt/corpus"}, "couldn't open fixture.txt/corpus for output\n", 253},
  };
  for (const auto& [args, err, status] : refused) {
    const outcome run = runtool(dir, args);
    EXPECT_EQ(run.status, status) << args.back();
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(take(dir), withempty) << "nothing is changed or left behind: " << args.back();
  }
}

// A run ended by SIGKILL, which no handler sees, while it counts leaves nothing: the
// directory is made only once its files are ready.
TEST(Exports, KloKilledWhileCountingLeavesNothing) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  const snapshot before = take(dir);
  int writer = -1;
  const outcome got = runtool(dir, {"-f", "klo", "fifo", "corpus"}, {.whilerunning = [&](pid_t child) {
    writer = ::open((dir / "fifo").c_str(), O_WRONLY);  // the child has opened its input
    EXPECT_EQ(::write(writer, "the cat ", 8), 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGKILL);
  }});
  if (writer >= 0) ::close(writer);
  EXPECT_EQ(got.status, 128 + SIGKILL);
  EXPECT_EQ(take(dir), before);
}

// A run killed while it writes the files leaves its hidden directory, which the
// next run into the same directory removes: only one that is surely abandoned
// (unlocked by a live run, unchanged for a minute, holding only files), and nothing
// that merely looks like one.
TEST(Exports, KloRemovesTheDirectoryAKilledRunLeft) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  fs::copy_file(golden / "fixture.txt", dir / "fixture.txt");
  const auto hidden = [&](const char* name, bool subdirectory, bool old) {
    fs::create_directory(dir / name);
    writefile(dir / name / "1-grams.txt", "a 1\n");
    if (subdirectory) fs::create_directory(dir / name / "inner");
    if (old) {
      const timespec anhourago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), anhourago, 0), 0);
    }
  };
  hidden(".glyphstat-Killed", false, true);
  hidden(".glyphstat-Recent", false, false);
  hidden(".glyphstat-Locked", false, true);
  hidden(".glyphstat-Nested", true, true);
  hidden(".glyphstat-notours", false, true);
  hidden("glyphstat-Killed", false, true);
  const int live = ::open((dir / ".glyphstat-Locked").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  const outcome made = runtool(dir, {"--format=klo", "fixture.txt", "corpus"});
  ::close(live);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_FALSE(fs::exists(dir / ".glyphstat-Killed"));
  for (const char* kept : {".glyphstat-Recent", ".glyphstat-Locked", ".glyphstat-Nested", ".glyphstat-notours",
                           "glyphstat-Killed"}) {
    EXPECT_TRUE(fs::exists(dir / kept / "1-grams.txt")) << kept;
  }
  EXPECT_EQ(filesof(dir / "corpus"), filesof(golden / "fixture.klo"));
}

// Upper case keeps Turkish i and dotless ı apart, as the alphabet does.
TEST(Exports, QuadgramsInTurkishUpperCase) {
  scratchdir scratch;
  writefile(scratch.path() / "tr.txt", "kırk kirk");
  const outcome run = runtool(scratch.path(), {"-a", "tr", "-f", "quadgrams", "tr.txt"});
  EXPECT_EQ(run.out, "KIRK 1\nK\u0130RK 1\n");
}

TEST(Exports, OptionsAndTheirErrors) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", "the cat\n");
  expectcases(dir, {
      {"-n is 2 to 4", {"-n", "5", "in.txt"}, {}, "", seehelp("-n takes 2, 3 or 4, not '5'"), 2, {}},
      {"-n is no less than 2", {"--ngrams=1", "in.txt"}, {}, "", seehelp("--ngrams takes 2, 3 or 4, not '1'"), 2, {}},
      {"-k is 0 to 3", {"-k", "4", "in.txt"}, {}, "", seehelp("-k takes a gap from 0 to 3, not '4'"), 2, {}},
      {"an unknown format", {"--format=xml", "in.txt"}, {}, "",
       seehelp("--format takes one of report, json, stats, tsv, klo, oxeylyzer, quadgrams, html, svg, bars, not 'xml'"), 2, {}},
      {"--json and another format", {"--json", "-f", "tsv", "in.txt"}, {}, "",
       seehelp("--json and --format=tsv ask for two outputs"), 2, {}},
      {"--name is for oxeylyzer", {"--name=x", "in.txt"}, {}, "",
       seehelp("--name names the language of --format=oxeylyzer"), 2, {}},
      {"--top reaches to every trigram", {"-n", "3", "-t", "140609", "in.txt"}, {}, "",
       seehelp("--top takes a whole number from 0 to 140608, not '140609'"), 2, {}},
      {"--format=json is --json", {"--format=json", "in.txt"}, {}, runtool(dir, {"--json", "in.txt"}).out, "", 0, {}},
  });
}

// Standard input is read in sequence, a file in chunks on every core: the same counts.
TEST(Exports, APipeCountsAsAFile) {
  const std::string text = readfile(golden / "fixture.txt");
  std::string many;
  for (int copy = 0; copy < 40000; ++copy) many += text;  // large enough to be split
  scratchdir scratch;
  writefile(scratch.path() / "many.txt", many);
  const outcome fromfile = runtool(scratch.path(), {"-n", "4", "-k", "3", "--json", "many.txt"});
  const outcome frompipe = runtool(scratch.path(), {"-n", "4", "-k", "3", "--json", "-"}, {.stdinpath = (scratch.path() / "many.txt").string()});
  ASSERT_EQ(fromfile.status, 0) << fromfile.err;
  EXPECT_EQ(frompipe.out, fromfile.out);
}

TEST(Exports, MergingTalliesWithNgrams) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "a.txt", "sat on ");
  writefile(dir / "b.txt", "the mat\n");
  writefile(dir / "ab.txt", "sat on the mat\n");
  const auto json = [&](std::vector<std::string> args, const std::string& into) {
    args.insert(args.begin(), "--json");
    args.push_back(into);
    const outcome made = runtool(dir, args);
    ASSERT_EQ(made.status, 0) << made.err;
  };
  json({"-n", "4", "-k", "3", "a.txt"}, "a.json");
  json({"-n", "4", "-k", "3", "b.txt"}, "b.json");
  json({"-n", "4", "-k", "3", "ab.txt"}, "ab.json");
  json({"-n", "3", "b.txt"}, "b3.json");

  // Parts cut after a space: every count of the whole, but for the n-grams that
  // reach across the cut, which no sum of the parts can hold: "n t", "on t", "n th",
  // and the skipgrams "n_t", "o__t", "n__h", "o___h", "n___e".
  const outcome merged = runtool(dir, {"-m", "--format=tsv", "a.json", "b.json"});
  const outcome whole = runtool(dir, {"-m", "--format=tsv", "ab.json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  std::string expected;
  std::istringstream lines(whole.out);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> across = {"3\tn t\t", "4\ton t\t", "4\tn th\t", "s1\tn_t\t", "s2\to__t\t",
                                             "s2\tn__h\t", "s3\to___h\t", "s3\tn___e\t"};
    if (std::none_of(across.begin(), across.end(), [&](const std::string& gram) { return line.starts_with(gram); })) {
      expected += line + "\n";
    }
  }
  EXPECT_EQ(merged.out, expected);
  EXPECT_EQ(runtool(dir, {"-m", "a.json", "b.json", "-n", "2"}).out, runtool(dir, {"ab.txt"}).out)
      << "pairs and letters of parts cut after a space add up exactly";

  // Tallies counted with different -n and -k add up to what they all hold, and say so.
  const std::string note = "glyphstat: note: the sum holds what every tally holds: n-grams up to 3 and no skipgrams\n";
  const outcome mixed = runtool(dir, {"-m", "a.json", "b3.json"});
  EXPECT_EQ(mixed.status, 0);
  EXPECT_EQ(mixed.err, note);
  EXPECT_NE(mixed.out.find("Top 250 trigrams:"), std::string::npos);
  EXPECT_EQ(mixed.out.find("quadgrams"), std::string::npos);
  json({"-k", "1", "b.txt"}, "b1.json");
  json({"-n", "4", "-k", "2", "b.txt"}, "b42.json");
  for (const auto& [other, holds] : {std::pair{"b1.json", "no n-grams longer than pairs and skipgrams of gap 1"},
                                     std::pair{"b42.json", "n-grams up to 4 and skipgrams of gaps up to 2"}}) {
    EXPECT_EQ(runtool(dir, {"-m", "a.json", other}).err,
              std::string("glyphstat: note: the sum holds what every tally holds: ") + holds + "\n");
  }
  expectcases(dir, {
      {"a format that needs more than the tallies hold", {"-m", "-f", "quadgrams", "a.json", "b3.json"}, {}, "",
       note + seehelp("--format=quadgrams needs tallies counted with -n 4"), 2, {}},
      {"-n and -k on a merge ask for no more than they show", {"-m", "-n", "2", "-k", "0", "--json", "a.json"}, {},
       runtool(dir, {"--json", "a.txt"}).out, "", 0, {}},
      {"-k alone on a merge keeps the n-grams", {"-m", "-k", "1", "--json", "a.json"}, {},
       runtool(dir, {"-n", "4", "-k", "1", "--json", "a.txt"}).out, "", 0, {}},
      {"klo from a merge is named by --output", {"-m", "-f", "klo", "a.json"}, {}, "",
       seehelp("--format=klo writes a directory: name it with --output"), 2, {}},
  });
}

}  // namespace
