// The program as a process: arguments and files in, messages, report and exit status
// out, and the state of every file afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "process.hpp"
#include "cli/help.hpp"
#include "render/json.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace {

using testing_common::countall;

namespace fs = std::filesystem;
using namespace testing_process;

// The text most cases count, directly or through expected output built from its tally;
// hello.report is the stored report of it.
const std::string hello = "Hello World";
const std::string usage = "glyphstat infile [outfile]\n\n   if no oufile given, output to screen\n";

// Gives each test a directory of its own with one of the kinds of file the program has to tell
// apart: readable, unreadable, linked, a FIFO, and directories with and without write permission.
// GoogleTest builds a new fixture object for each test, so what one test creates or changes does
// not reach the next.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    // The files every case starts from.
    writefile(dir / "in.txt", hello);
    // The cases that name this file as their output expect a refusal. Its text also serves as a
    // file that is no tally: it starts with k where a tally starts with an opening brace.
    writefile(dir / "old.txt", "keep me\n");
    writefile(dir / "secret.txt", "secret\n");
    // Root reads a file whatever its permission bits say, so the cases that rely on this one run
    // the program with .asnobody.
    fs::permissions(dir / "secret.txt", fs::perms::none);
    // A link to nothing is still a name in use. A check that follows links would see no file
    // there, and opening the name for writing could create the target.
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_symlink("old.txt", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "ro");
    // Read and execute let the program look into the directory but not add a file to it; as with
    // secret.txt, that binds an ordinary user and not root.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    expectedreport = readfile(fs::path(GLYPHSTAT_GOLDEN) / "hello.report");
  }
  // scratch has to be declared before dir: members are initialised in order of declaration, and
  // dir takes its path from scratch.
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  std::string expectedreport;
};

// Runs the command line without options, where the answers on missing, existing or failing files
// go to standard output; with an option the same sentences go to standard error. The status tells
// them apart: 255 for input not found, 254 for a report name in use, 253 for one that cannot be
// opened, 252 for a failed read and 251 for a failed write.
TEST_F(Cli, ArgumentsAndFiles) {
  const std::string& report = expectedreport;
  const std::pair<std::string, std::string> newreport{"new.txt", expectedreport};
  // /proc/self/mem opens like a file but fails on its first read, since nothing is mapped at
  // address 0, which gives a read error after a successful open. /dev/full refuses writes, and the
  // limit of 100 bytes breaks off a report partway. Where such a run was writing new.txt, the
  // half-made file must be gone afterwards.
  expectcases(dir, {
      {"no arguments: usage", {}, {}, usage, "", 0, {}},
      {"report to standard output", {"in.txt"}, {}, report, "", 0, {}},
      {"report into a new file, nothing on standard output", {"in.txt", "new.txt"}, {}, "", "", 0, newreport},
      {"report into a new file as an ordinary user", {"in.txt", "new.txt"}, {.asnobody = true}, "", "", 0, newreport},
      {"third and later arguments are ignored", {"in.txt", "new.txt", "third", "fourth"}, {}, "", "", 0, newreport},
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
  });
}

// Takes the tally by value, so the caller keeps its unfolded counts and can render both forms.
glyphstat::Tally folded(glyphstat::Tally tally) {
  glyphstat::foldcase(tally);
  return tally;
}

// Adds into its own copy of sum. The check on addtally makes a refused addition show up as a
// failure here, and not as a wrong expected report in the cases.
glyphstat::Tally added(glyphstat::Tally sum, const glyphstat::Tally& more) {
  EXPECT_TRUE(glyphstat::addtally(sum, more));
  return sum;
}

// The form of an error found in the arguments themselves, which ends with status 2. Errors about
// the files named there have no such ending and a status from 250 up.
std::string seehelp(const std::string& message) { return "glyphstat: " + message + " (see glyphstat --help)\n"; }

// The command line: help, version, usage, and every way it can be wrong.
TEST_F(Cli, OptionsAndTheirErrors) {
  const std::string help = glyphstat::helptext();
  // 2704 is 52 times 52, the pairs of the classic letters, so 2705 is the first number refused.
  // The message says --top even when -t was typed, whereas the errors of -o and -T keep the short
  // name.
  const auto badtop = [&](const std::string& value) {
    return "glyphstat: --top takes a whole number from 0 to 2704, not '" + value + "' (see glyphstat --help)\n";
  };
  // Arguments are handled from left to right: --help in front of an unknown option still prints
  // the help. Output is not opened until the whole line is accepted, so a bad option after -o
  // new.txt leaves no file. The long row of nines fits no 64-bit integer and has to be refused
  // like other bad values, not wrapped into range.
  expectcases(dir, {
      {"help", {"--help"}, {}, help, "", 0, {}},
      {"help acts where it stands", {"--help", "--no-such"}, {}, help, "", 0, {}},
      {"help into a full standard output", {"--help"}, {.stdoutpath = "/dev/full"}, "",
       "glyphstat: error writing standard output\n", 251, {}},
      {"version", {"--version"}, {}, "glyphstat " GLYPHSTAT_VERSION "\n", "", 0, {}},
      {"options without a file name: usage", {"-i", "--top", "5"}, {}, usage, "", 0, {}},
      {"merge without tallies: usage", {"--merge"}, {}, usage, "", 0, {}},
      {"only the end of options: usage", {"--"}, {}, usage, "", 0, {}},
      {"unknown long option", {"--no-such", "in.txt"}, {}, "", seehelp("unknown option '--no-such'"), 2, {}},
      {"unknown short option", {"-x", "in.txt"}, {}, "", seehelp("unknown option '-x'"), 2, {}},
      {"unknown short option among known ones", {"-ixj", "in.txt"}, {}, "", seehelp("unknown option '-x'"), 2, {}},
      {"unknown short option after a long one", {"--json", "-xi", "in.txt"}, {}, "", seehelp("unknown option '-x'"),
       2, {}},
      {"unknown option after a known one, nothing is created", {"-o", "new.txt", "--no-such", "in.txt"}, {}, "",
       seehelp("unknown option '--no-such'"), 2, {}},
      {"an argument to a flag", {"--json=yes", "in.txt"}, {}, "", seehelp("option '--json' takes no argument"), 2, {}},
      {"an unknown option after the file names", {"in.txt", "new.txt", "--no-such"}, {}, "",
       seehelp("unknown option '--no-such'"), 2, {}},
      {"a long option without a name", {"--=x", "in.txt"}, {}, "", seehelp("unknown option '--=x'"), 2, {}},
      {"an empty --output", {"--output=", "in.txt"}, {}, "", seehelp("--output takes a file name, not ''"), 2, {}},
      {"an empty -o", {"in.txt", "-o", ""}, {}, "", seehelp("-o takes a file name, not ''"), 2, {}},
      {"--top without its number", {"--top"}, {}, "", seehelp("option '--top' needs an argument"), 2, {}},
      {"-o without its name", {"-o"}, {}, "", seehelp("option '-o' needs an argument"), 2, {}},
      {"--top above the pairs", {"--top", "2705", "in.txt"}, {}, "", badtop("2705"), 2, {}},
      {"--top negative", {"--top=-1", "in.txt"}, {}, "", badtop("-1"), 2, {}},
      {"--top empty", {"--top=", "in.txt"}, {}, "", badtop(""), 2, {}},
      {"--top not a number", {"-t", "1e3", "in.txt"}, {}, "", badtop("1e3"), 2, {}},
      {"--top with a space", {"-t", " 5", "in.txt"}, {}, "", badtop(" 5"), 2, {}},
      {"no threads", {"-T", "0", "in.txt"}, {}, "", seehelp("-T takes a number of threads from 1 to 256, not '0'"), 2, {}},
      {"threads past the most", {"--threads=257", "in.txt"}, {}, "",
       seehelp("--threads takes a number of threads from 1 to 256, not '257'"), 2, {}},
      {"threads not a number", {"--thr", "two", "in.txt"}, {}, "",
       seehelp("--threads takes a number of threads from 1 to 256, not 'two'"), 2, {}},
      {"--top too large for any integer", {"-t", "99999999999999999999999", "in.txt"}, {}, "",
       badtop("99999999999999999999999"), 2, {}},
      {"--output and an outfile", {"-o", "new.txt", "in.txt", "other.txt"}, {}, "",
       seehelp("the report is named twice, by --output and by an outfile operand"), 2, {}},
  });
}

// Reading, folding, JSON and --top on one text, and the files each makes or refuses.
TEST_F(Cli, CountingWithOptions) {
  writefile(dir / "--odd-name", hello);
  // Without folding, Aa, bB and Ab are pairs of their own; with it they become aa, bb and ab. The
  // doubled space adds a pair of spaces.
  const std::string twospaces = "Aa  bB Ab";
  writefile(dir / "mixed.txt", twospaces);
  const glyphstat::Tally tally = countall(hello);
  const std::string json = glyphstat::writejson(tally);
  const std::string stdinfile = (dir / "in.txt").string();
  // After -- an argument is a file name even if it starts with a dash, except that - alone stays
  // standard input. Options may stand before, between or behind the file names, and --ign is
  // enough for --ignore-case. Errors about files move to standard error when an option is given; a
  // bare - is an operand, so its read error still goes to standard output. A directory as standard
  // input opens but cannot be read.
  expectcases(dir, {
      {"-- then a name like an option", {"--", "--odd-name"}, {}, expectedreport, "", 0, {}},
      {"options after the file names", {"in.txt", "new.txt", "-i"}, {}, "", "", 0,
       {{"new.txt", glyphstat::renderreport(folded(tally))}}},
      {"an option between the file names", {"in.txt", "--json", "new.txt"}, {}, "", "", 0, {{"new.txt", json}}},
      {"after --, names like options are file names", {"in.txt", "--", "-i"}, {}, "", "", 0,
       {{"-i", expectedreport}}},
      {"-- before the input", {"--", "in.txt", "-odd"}, {}, "", "", 0, {{"-odd", expectedreport}}},
      {"- among options is standard input", {"-i", "-", "-t", "3"}, {.stdinpath = stdinfile},
       glyphstat::renderreport(folded(tally), 3), "", 0, {}},
      {"standard input", {"-"}, {.stdinpath = stdinfile}, expectedreport, "", 0, {}},
      {"standard input into a new file", {"-", "new.txt"}, {.stdinpath = stdinfile}, "", "", 0,
       {{"new.txt", expectedreport}}},
      {"standard input that can't be read", {"-"}, {.stdinpath = dir.string()}, "error reading standard input\n", "",
       252, {}},
      {"-- keeps - as standard input", {"--", "-"}, {.stdinpath = stdinfile}, expectedreport, "", 0, {}},
      {"ignore case", {"--ignore-case", "mixed.txt"}, {}, glyphstat::renderreport(folded(countall(twospaces))), "", 0, {}},
      {"ignore case, shortened and short", {"--ign", "-i", "in.txt"}, {}, glyphstat::renderreport(folded(tally)), "",
       0, {}},
      {"top 3", {"--top", "3", "in.txt"}, {}, glyphstat::renderreport(tally, 3), "", 0, {}},
      {"top 0", {"--top=0", "in.txt"}, {}, glyphstat::renderreport(tally, 0), "", 0, {}},
      {"top of every pair", {"-t2704", "in.txt"}, {}, glyphstat::renderreport(tally, 2704), "", 0, {}},
      {"json", {"--json", "in.txt"}, {}, json, "", 0, {}},
      {"json ignores --top", {"-j", "-t", "1", "in.txt"}, {}, json, "", 0, {}},
      {"json of the folded tally", {"-ij", "mixed.txt"}, {}, glyphstat::writejson(folded(countall(twospaces))), "",
       0, {}},
      {"json into a new file", {"--json", "in.txt", "new.txt"}, {}, "", "", 0, {{"new.txt", json}}},
      {"--output", {"--output", "new.txt", "in.txt"}, {}, "", "", 0, {{"new.txt", expectedreport}}},
      {"json to an existing name", {"--json", "in.txt", "old.txt"}, {}, "", "old.txt already exists\n", 254, {}},
      {"json to a dangling link", {"-j", "-o", "dangling", "in.txt"}, {}, "", "dangling already exists\n", 254, {}},
      {"json into a missing directory", {"-j", "in.txt", "missing/new.json"}, {}, "",
       "couldn't open missing/new.json for output\n", 253, {}},
      {"missing input, with an option", {"-i", "nope.txt"}, {}, "", "nope.txt not found\n", 255, {}},
      {"read error removes the new json", {"-j", "/proc/self/mem", "new.txt"}, {}, "",
       "error reading /proc/self/mem\n", 252, {}},
      {"json into a full standard output", {"-j", "in.txt"}, {.stdoutpath = "/dev/full"}, "",
       "glyphstat: error writing standard output\n", 251, {}},
      {"json file cut short removes it", {"-j", "in.txt", "new.txt"}, {.filesizelimit = 100}, "",
       "error writing new.txt\n", 251, {}},
  });
}

// Merging: what is read, what is refused, and where the output goes.
TEST_F(Cli, MergingTallies) {
  const glyphstat::Tally tally = countall(hello);
  const std::string json = glyphstat::writejson(tally);
  writefile(dir / "a.json", json);
  writefile(dir / "cut.json", json.substr(0, json.size() / 2));
  // One count of 2^63 fits in 64 bits, but two of them make 2^64, one more than the largest value,
  // so the same tally serves both as a large valid input and for the overflow.
  glyphstat::Tally huge;
  huge.lettercount[27] = glyphstat::count{1} << 63;
  writefile(dir / "huge.json", glyphstat::writejson(huge));
  // The 12 characters replaced are the quoted key, the colon, the space and the digit. This
  // depends on the exact spacing writejson uses: if the text were not found, replace would throw
  // std::out_of_range.
  writefile(dir / "v4.json", std::string(json).replace(json.find("\"version\": 1"), 12, "\"version\": 4"));
  const std::string astdin = (dir / "a.json").string();
  const glyphstat::Tally twice = added(tally, tally);
  // With --merge the operands are inputs, so the output file has to be named by -o, and old.txt in
  // last place is read as a tally. The tallies are read and added before the output is created: a
  // bad one leaves no new.txt. Without tallies --merge prints the usage, but with --expect=2 the
  // empty list is an error of status 250. A case that sets no standard input gets an empty one.
  expectcases(dir, {
      {"one tally", {"--merge", "a.json"}, {}, expectedreport, "", 0, {}},
      {"a tally twice: two texts", {"-m", "a.json", "a.json"}, {}, glyphstat::renderreport(twice), "", 0, {}},
      {"merged json is the sum", {"-mj", "a.json", "a.json"}, {}, glyphstat::writejson(twice), "", 0, {}},
      {"merging one tally gives it back", {"-m", "-j", "a.json"}, {}, json, "", 0, {}},
      {"folded and cut to two pairs", {"-m", "-i", "-t", "2", "a.json", "a.json"}, {},
       glyphstat::renderreport(folded(twice), 2), "", 0, {}},
      {"a tally on standard input", {"-m", "-"}, {.stdinpath = astdin}, expectedreport, "", 0, {}},
      {"64-bit counts", {"-m", "huge.json"}, {}, glyphstat::renderreport(huge), "", 0, {}},
      {"into a new file", {"-m", "-o", "new.txt", "a.json"}, {}, "", "", 0, {{"new.txt", expectedreport}}},
      {"the last operand is a tally, not the output", {"-m", "a.json", "old.txt"}, {}, "",
       "glyphstat: old.txt: invalid tally: line 1: expected '{'\n", 250, {}},
      {"into an existing name", {"-m", "-o", "old.txt", "a.json"}, {}, "", "old.txt already exists\n", 254, {}},
      {"a cut tally: nothing is created", {"-m", "-o", "new.txt", "a.json", "cut.json"}, {}, "",
       "glyphstat: cut.json: invalid tally: line 16: the document ends early (cut short?)\n", 250, {}},
      {"a later version", {"-m", "v4.json"}, {}, "",
       "glyphstat: v4.json: invalid tally: unknown version 4 (this glyphstat reads versions 1, 2 and 3)\n", 250, {}},
      {"an empty standard input", {"-m", "a.json", "-"}, {}, "",
       "glyphstat: standard input: invalid tally: line 1: the document ends early (cut short?)\n", 250, {}},
      {"sums past 2^64 - 1", {"-m", "huge.json", "huge.json"}, {}, "",
       "glyphstat: huge.json: counts pass 2^64 - 1 when added to the tallies before it\n", 250, {}},
      {"a missing tally", {"-m", "a.json", "nope.json"}, {}, "", "nope.json not found\n", 255, {}},
      {"a directory as tally", {"-m", "sub"}, {}, "", "sub not found\n", 255, {}},
      {"an unreadable tally", {"-m", "/proc/self/mem"}, {}, "", "error reading /proc/self/mem\n", 252, {}},
      {"into a full standard output", {"-m", "a.json"}, {.stdoutpath = "/dev/full"}, "",
       "glyphstat: error writing standard output\n", 251, {}},
      // --expect: a map that lost a part gives fewer tallies than it had inputs.
      {"as many tallies as expected", {"-m", "--expect=2", "a.json", "a.json"}, {}, glyphstat::renderreport(twice),
       "", 0, {}},
      {"fewer tallies than expected: nothing is created", {"-m", "--expect=3", "-o", "new.txt", "a.json", "a.json"},
       {}, "", "glyphstat: --expect=3, but 2 tallies were given\n", 250, {}},
      {"none of the tallies expected", {"-m", "--expect=2"}, {}, "", "glyphstat: --expect=2, but 0 tallies were given\n",
       250, {}},
      {"more tallies than expected", {"-m", "--expect=0", "a.json"}, {}, "",
       "glyphstat: --expect=0, but 1 tally was given\n", 250, {}},
      {"--expect is for --merge", {"--expect=1", "in.txt"}, {}, "",
       "glyphstat: --expect counts the tallies of --merge (see glyphstat --help)\n", 2, {}},
      {"--expect takes a number", {"-m", "--expect=two", "a.json"}, {}, "",
       "glyphstat: --expect takes the number of tallies, a whole number, not 'two' (see glyphstat --help)\n", 2, {}},
  });
}

// A weight is the tally given that many times, n-grams and skipgrams included, in the
// classic letters and in alphabets; a weight of 0 is the tally left out.
TEST_F(Cli, WeightedMerges) {
  writefile(dir / "a.txt", "The cat sat on the mat. Gr\xC3\xBC\xC3\x9F Gott");
  writefile(dir / "b.txt", "\xC3\x84pfel und Birnen, the end");
  writefile(dir / "c.txt", "zzz \xC3\xB6 quiz \xC4\x87");  // ć: in de, a letter outside the alphabet
  for (const std::vector<std::string>& reading : {std::vector<std::string>{"-n", "4", "-k", "3"},
                                                  {"-a", "de", "-n", "3", "-k", "2"},
                                                  {"-a", "auto", "-i", "-n", "4", "-k", "1"}}) {
    for (const char* name : {"a", "b", "c"}) {
      std::vector<std::string> args = reading;
      args.insert(args.end(), {"--json", std::string(name) + ".txt", std::string(name) + ".json"});
      ASSERT_EQ(runtool(dir, args).status, 0);
    }
    // Weights go by position, so 3,0,2 stands for a three times, b left out and c twice, and the
    // output has to equal the merge with the files repeated that often.
    const outcome weighted = runtool(dir, {"-m", "--json", "--weights=3,0,2", "a.json", "b.json", "c.json"});
    ASSERT_EQ(weighted.status, 0) << weighted.err;
    EXPECT_EQ(weighted.out, runtool(dir, {"-m", "--json", "a.json", "a.json", "a.json", "c.json", "c.json"}).out)
        << reading[0];
    // The tally of weight 0 brings none of its letters, even to auto.
    EXPECT_EQ(runtool(dir, {"-m", "--json", "--weights=0,1", "b.json", "c.json"}).out,
              runtool(dir, {"-m", "--json", "c.json"}).out)
        << reading[0];
    // The next round writes tallies of the same names under another reading, and the program
    // refuses an output file that exists.
    for (const char* name : {"a.json", "b.json", "c.json"}) fs::remove(dir / name);
  }

  const glyphstat::Tally tally = countall(hello);
  writefile(dir / "a.json", glyphstat::writejson(tally));
  // 2^63 is the largest power of two a 64-bit count holds: a weight of 1 leaves it as it is, a
  // weight of 2 makes 2^64 and must be refused.
  glyphstat::Tally half;
  half.lettercount[27] = glyphstat::count{1} << 63;
  writefile(dir / "half.json", glyphstat::writejson(half));
  ASSERT_EQ(runtool(dir, {"-a", "de", "--json", "in.txt", "de.json"}).status, 0);
  glyphstat::Tally twice = tally;
  ASSERT_TRUE(glyphstat::addtally(twice, tally));
  // Mistakes in the list itself end with status 2, while a list whose length differs from the
  // number of tallies ends with 250. The lengths are compared first, which is why the missing
  // nope.json goes unmentioned next to --weights=1. A weight of 0 drops the counts but not the
  // checks: the tally must exist, and de.json still sets the alphabet that a.json fails to match.
  // The weight refused for its size, 18446744073709551616, is 2^64.
  expectcases(dir, {
      {"a weight of 1 each is the plain merge", {"-m", "--weights=1,1", "a.json", "a.json"}, {},
       glyphstat::renderreport(twice), "", 0, {}},
      {"a weight of 2 is the tally twice", {"-m", "--weights=2", "a.json"}, {}, glyphstat::renderreport(twice), "", 0,
       {}},
      {"the largest weight that fits", {"-m", "--weights=1", "half.json"}, {}, glyphstat::renderreport(half), "", 0,
       {}},
      {"counts past 2^64 - 1 when weighted: nothing is created", {"-m", "--weights=2", "-o", "new.txt", "half.json"},
       {}, "", "glyphstat: half.json: counts pass 2^64 - 1 when weighted by 2\n", 250, {}},
      {"a weight past 2^64 - 1", {"-m", "--weights=18446744073709551616", "a.json"}, {}, "",
       "glyphstat: --weights takes whole numbers from 0 to 18446744073709551615 separated by commas, not "
       "'18446744073709551616' (see glyphstat --help)\n",
       2, {}},
      {"a weight that is not whole", {"-m", "--weights=1,1.5", "a.json", "a.json"}, {}, "",
       "glyphstat: --weights takes whole numbers from 0 to 18446744073709551615 separated by commas, not '1.5' (see "
       "glyphstat --help)\n",
       2, {}},
      {"a weight left out", {"-m", "--weights=1,,1", "a.json", "a.json", "a.json"}, {}, "",
       "glyphstat: --weights takes whole numbers from 0 to 18446744073709551615 separated by commas, not '' (see "
       "glyphstat --help)\n",
       2, {}},
      {"a negative weight", {"-m", "--weights=-1", "a.json"}, {}, "",
       "glyphstat: --weights takes whole numbers from 0 to 18446744073709551615 separated by commas, not '-1' (see "
       "glyphstat --help)\n",
       2, {}},
      {"fewer weights than tallies: nothing is read", {"-m", "--weights=1", "a.json", "nope.json"}, {}, "",
       "glyphstat: --weights gives 1 weight, but 2 tallies were given\n", 250, {}},
      {"more weights than tallies", {"-m", "--weights=1,2", "a.json"}, {}, "",
       "glyphstat: --weights gives 2 weights, but 1 tally was given\n", 250, {}},
      {"nothing left to merge", {"-m", "--weights=0,0", "a.json", "a.json"}, {}, "",
       "glyphstat: --weights gives every tally the weight 0, which leaves nothing to merge (see glyphstat --help)\n",
       2, {}},
      {"a tally of weight 0 is still checked", {"-m", "--weights=0,1", "de.json", "a.json"}, {}, "",
       "glyphstat: a.json: can't be added to the tallies before it: it was counted in the alphabet \"classic\", the "
       "tallies before it in \"de\"\n",
       250, {}},
      {"and read", {"-m", "--weights=1,0", "a.json", "nope.json"}, {}, "", "nope.json not found\n", 255, {}},
      {"--weights is for --merge", {"--weights=1", "in.txt"}, {}, "",
       "glyphstat: --weights weighs the tallies of --merge (see glyphstat --help)\n", 2, {}},
  });
}

// A file large enough to be cut into chunks gives the same output on any number of
// threads, in the classic reading and in an alphabet with n-grams.

std::string endsnote(const std::string& name, const std::string& where) {
  // The position counts from 1. where reads "6 of 11" when the input has a known size and just "6"
  // when it comes from a pipe.
  return "glyphstat: " + name + ": the text ends at the 0x1A at byte " + where + "; the rest is not counted\n";
}

// alphabet is the name the note recommends: the tests expect ru and de for whole sentences and
// cyrl for a single Russian word.
std::string utf8note(const std::string& name, const std::string& alphabet) {
  return "glyphstat: " + name + ": the text holds letters in UTF-8 beyond ASCII, which the classic reading does " +
         "not count; -a " + alphabet + " counts them\n";
}

// The classic reading says on standard error where a 0x1A ended the text before its
// end, and where its bytes 0x80 to 0xFF look like letters in UTF-8; the report, the
// tally and the exit status are as they were.
TEST_F(Cli, NotesWhatTheClassicReadingLeavesOut) {
  // In early the 0x1A is byte 6 of 11, so World goes uncounted and a note is due. In dos it is the
  // last byte, which cuts nothing off, and no note is given.
  const std::string early = "Hello\x1aWorld", dos = "Hello World\r\n\x1a";
  const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
  const std::string german = "Grüße aus München: schöne Äpfel über alles.\n";
  // The German text again in ISO-8859-1, where its letters beyond ASCII are single bytes that do
  // not form UTF-8, so no note is due. The literal is split after one \xdf and one \xfc because a
  // hex escape takes in every hex digit that follows, and e and b are hex digits.
  const std::string latin1 = "Gr\xfc\xdf" "e aus M\xfcnchen: sch\xf6ne \xc4pfel \xfc" "ber alles.\n";
  // Привет takes 12 bytes, so the 0x1A is byte 13; a space and the 6 bytes of мир follow, which
  // makes 20. Both notes are due, the one on the end of the text first.
  const std::string both = "Привет\x1a мир";
  for (const auto& [name, text] : {std::pair{"early.txt", early}, {"dos.txt", dos}, {"ru.txt", russian},
                                   {"de.txt", german}, {"latin1.txt", latin1}, {"both.txt", both}}) {
    writefile(dir / name, text);
  }
  const auto report = [](const std::string& text) { return glyphstat::renderreport(countall(text)); };
  const std::string ends = endsnote("early.txt", "6 of 11");
  // Whatever the notes say, the status stays 0 and the report is the one countall gives for the
  // same bytes. A pipe has no size to name, but the program still finds out whether anything
  // follows the 0x1A: piped(dos), which ends with it, gets no note.
  expectcases(dir, {
      {"a 0x1A before the end", {"early.txt"}, {}, report(early), ends, 0, {}},
      {"a 0x1A as the first byte of a pipe", {"-"}, {.feed = piped("\x1a" + hello)}, report(""),
       endsnote("standard input", "1"), 0, {}},
      {"a DOS text's last 0x1A", {"dos.txt"}, {}, report(dos), "", 0, {}},
      {"standard input from the file", {"-"}, {.stdinpath = (dir / "early.txt").string()}, report(early),
       endsnote("standard input", "6 of 11"), 0, {}},
      {"a pipe: no size", {"-"}, {.feed = piped(early)}, report(early), endsnote("standard input", "6"), 0, {}},
      {"a pipe that ends with its 0x1A", {"-"}, {.feed = piped(dos)}, report(dos), "", 0, {}},
      {"into a new file", {"early.txt", "new.txt"}, {}, "", ends, 0, {{"new.txt", report(early)}}},
      {"the tally", {"-j", "early.txt"}, {}, glyphstat::writejson(countall(early)), ends, 0, {}},
      {"Russian in UTF-8", {"ru.txt"}, {}, report(russian), utf8note("ru.txt", "ru"), 0, {}},
      {"German in UTF-8", {"de.txt"}, {}, report(german), utf8note("de.txt", "de"), 0, {}},
      {"German through a pipe", {"-"}, {.feed = piped(german)}, report(german), utf8note("standard input", "de"), 0,
       {}},
      {"German in ISO-8859-1", {"latin1.txt"}, {}, report(latin1), "", 0, {}},
      {"ASCII", {"in.txt"}, {}, expectedreport, "", 0, {}},
      {"letters after the 0x1A are not the text's", {"both.txt"}, {}, report(both),
       endsnote("both.txt", "13 of 20") + utf8note("both.txt", "cyrl"), 0, {}},
  });
  for (const char* name : {"ru.txt", "early.txt"}) {
    const outcome alphabet = runtool(dir, {"-a", "auto", name});
    EXPECT_EQ(alphabet.status, 0);
    EXPECT_EQ(alphabet.err, "") << "no note of the classic reading in an alphabet: " << name;
  }
  // A tally keeps no note: merging it says nothing.
  ASSERT_EQ(runtool(dir, {"-j", "early.txt", "early.json"}).err, ends);
  const outcome merged = runtool(dir, {"--merge", "early.json"});
  EXPECT_EQ(merged.out, report(early));
  EXPECT_EQ(merged.err, "");
  // A comparison without an alphabet counts both texts in the classic reading, so the notes of
  // both appear, in the order of the operands.
  const outcome compared = runtool(dir, {"--compare", "early.txt", "de.txt"});
  EXPECT_EQ(compared.status, 0);
  EXPECT_EQ(compared.err, ends + utf8note("de.txt", "de"));
}

// A large file counted in chunks on several threads, and in sequence, notes what one
// counted in one piece does.
TEST_F(Cli, NotesOfALargeFileOnAnyNumberOfThreads) {
  std::string text;
  // Five pieces make 32 bytes, 8 for Grüße and its space and 4 times 6 for über and its space, so
  // the text comes out at exactly 6 MiB, 6291456 bytes.
  for (std::uint32_t at = 0; text.size() < (std::size_t{6} << 20); ++at) text += at % 5 == 0 ? "Grüße " : "über ";
  // At 1000 bytes from the end stands the r of an über, so the 0x1A splits no letter. The note
  // counts from 1 and names byte 6290457, one more than this index.
  const std::size_t ctrlz = text.size() - 1000;
  text[ctrlz] = '\x1a';
  writefile(dir / "large.txt", text);
  const std::string notes =
      endsnote("large.txt", std::to_string(ctrlz + 1) + " of " + std::to_string(text.size())) +
      utf8note("large.txt", "de");
  for (const char* threads : {"1", "3"}) {
    const outcome run = runtool(dir, {"-T", threads, "large.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, notes) << threads << " threads";
  }
  // Cutting the text just before the 0x1A leaves nothing to say about its end, so the note on
  // UTF-8 has to stand alone.
  text.resize(ctrlz);
  const outcome run = runtool(dir, {"-"}, {.feed = piped(text)});
  EXPECT_EQ(run.err, utf8note("standard input", "de"));
}

TEST_F(Cli, AnyNumberOfThreadsGivesOneOutput) {
  std::string text;
  // The pieces differ in length and mix CR LF, letters of two bytes, spaces and digits, so a cut
  // between chunks can fall inside a word, a line end or an n-gram.
  for (std::uint32_t at = 0; text.size() < (std::size_t{5} << 20); ++at) {
    text += (at % 7 == 0 ? "Grüße \r\n" : at % 3 == 0 ? "Über die " : "thee ") + std::to_string(at % 10);
  }
  writefile(dir / "large.txt", text);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-a", "de", "-n", "4", "-k", "2", "--json"}, {"-i", "-n", "3", "-s"}}) {
    std::vector<std::string> args = options;
    args.push_back("large.txt");
    // The run without -T leaves the number of threads to the program and sets the output that the
    // others must match.
    const outcome all = runtool(dir, args);
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char* threads : {"1", "3", "256"}) {
      std::vector<std::string> with = args;
      with.insert(with.begin(), {"-T", threads});
      EXPECT_EQ(runtool(dir, with).out, all.out) << threads << " threads";
    }
  }
}

// A text cut into shards just after spaces, each counted to a tally by the program
// and the tallies merged, gives the report of the whole text to the byte: each
// shard begins as if after a space, and the whole text had one there.
TEST_F(Cli, MergedShardsReportAsTheWholeText) {
  // The iterator does not descend into subdirectories, so the texts under alphabets stay out.
  for (const auto& entry : fs::directory_iterator(GLYPHSTAT_GOLDEN)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename());
    const std::string text = readfile(entry.path());
    // Cuts after the first space at or past each quarter; shards may be empty.
    std::vector<std::size_t> cuts = {0};
    // For a text of 100 bytes the searches start at 25, 50 and 75. If the first space from 25 on
    // is at 30, the cut is 31 and the first shard keeps that space. Starting no earlier than the
    // last cut keeps the cuts in order when a long word reaches past the next quarter, and a
    // quarter with no space after it adds no cut.
    for (std::size_t quarter = 1; quarter <= 3; ++quarter) {
      const std::size_t space = text.find(' ', std::max(cuts.back(), text.size() * quarter / 4));
      if (space != std::string::npos) cuts.push_back(space + 1);
    }
    // When the text ends with the space of the last cut, this repeats that cut and makes an empty
    // shard, whose tally must merge without changing the sum.
    cuts.push_back(text.size());
    std::vector<std::string> shards;
    for (std::size_t part = 0; part + 1 < cuts.size(); ++part) {
      const std::string name = "shard" + std::to_string(part);
      writefile(dir / (name + ".txt"), text.substr(cuts[part], cuts[part + 1] - cuts[part]));
      ASSERT_EQ(runtool(dir, {"--json", name + ".txt", name + ".json"}).status, 0);
      shards.push_back(name + ".json");
    }
    std::vector<std::string> merge = {"--merge"};
    merge.insert(merge.end(), shards.begin(), shards.end());
    const outcome merged = runtool(dir, merge);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, readfile(fs::path(entry.path()).replace_extension(".report"))) << shards.size() << " shards";

    // The same tallies are merged once more with folding, which must equal folding the whole text
    // when it is counted.
    merge.insert(merge.begin(), "--ignore-case");
    EXPECT_EQ(runtool(dir, merge).out, runtool(dir, {"--ignore-case", entry.path().string()}).out);
    // The next text uses the same shard names, and a tally left behind would be refused as an
    // existing output.
    for (std::size_t part = 0; part < shards.size(); ++part) {
      fs::remove(dir / ("shard" + std::to_string(part) + ".txt"));
      fs::remove(dir / shards[part]);
    }
  }
}

}  // namespace
