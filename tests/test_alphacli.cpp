// Counting in an alphabet as a process (test_golden.cpp has its golden reports): the
// options and their errors, the warning for ill-formed input, legacy encodings, and
// merging tallies of alphabets.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common.hpp"
#include "process.hpp"
#include "cli/help.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

const fs::path golden = fs::path(GLYPHSTAT_GOLDEN) / "alphabets";

std::string seehelp(const std::string& message) { return "glyphstat: " + message + " (see glyphstat --help)\n"; }

TEST(AlphabetCli, OptionsAndTheirErrors) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", "Straße\n");
  writefile(dir / "twice.alphabet", "a A\nb\n\nA\n");
  writefile(dir / "en", "x\n");  // a file that has a built-in's name
  expectcases(dir, {
      {"the list of alphabets", {"--alphabet=help"}, {}, glyphstat::alphabetlist(), "", 0, {}},
      {"the list into a full standard output", {"-a", "help"}, {.stdoutpath = "/dev/full"}, "",
       "glyphstat: error writing standard output\n", 251, {}},
      {"an unknown alphabet", {"-a", "xx", "in.txt"}, {}, "",
       "glyphstat: no alphabet 'xx': no built-in alphabet has that name (see --alphabet=help), and no file can "
       "be read by it\n",
       2, {}},
      {"an alphabet file refused, with its line; nothing is created", {"-a", "twice.alphabet", "in.txt", "new.txt"},
       {}, "", "glyphstat: twice.alphabet: line 4: \"A\" (U+0041) is listed twice (first on line 1)\n", 2, {}},
      {"an unknown encoding", {"-a", "ru", "--encoding=NO-SUCH", "in.txt"}, {}, "",
       "glyphstat: unknown encoding 'NO-SUCH': iconv knows no single-byte or UTF-16 encoding by that name\n", 2, {}},
      {"a multi-byte encoding is not read", {"-a", "ru", "--encoding=SHIFT_JIS", "in.txt"}, {}, "",
       "glyphstat: unknown encoding 'SHIFT_JIS': iconv knows no single-byte or UTF-16 encoding by that name\n", 2,
       {}},
      {"--encoding needs an alphabet", {"--encoding=KOI8-R", "in.txt"}, {}, "",
       seehelp("--encoding reads text in an alphabet: give --alphabet too, one of those --alphabet=help lists"), 2, {}},
      {"--fold-accents needs an alphabet", {"--fold-accents", "-a", "classic", "in.txt"}, {}, "",
       seehelp("--fold-accents reads text in an alphabet: give --alphabet too, one of those --alphabet=help lists"), 2, {}},
      {"--merge takes no alphabet", {"-m", "-a", "de", "x.json"}, {}, "",
       seehelp("--alphabet is for counting a text; a tally to merge carries its own alphabet"), 2, {}},
      {"--top is bounded by the alphabet's pairs", {"-a", "de", "-t", "3601", "in.txt"}, {}, "",
       seehelp("--top takes a whole number from 0 to 3600, not '3601'"), 2, {}},
  });
  // The file named like a built-in is read as a file: "x" is its only letter.
  const outcome forced = runtool(dir, {"-a", "./en", "in.txt"});
  EXPECT_NE(forced.out.find("Total letter count =       0"), std::string::npos) << forced.out;

  // The names the program knows are so in any case, and a tally keeps the lower-case
  // one; a file named like one in another case is still read by ./ alone.
  writefile(dir / "DE", "x\n");
  const std::string german = runtool(dir, {"-a", "de", "--json", "in.txt"}).out;
  ASSERT_NE(german.find("\"alphabet\": {\"name\": \"de\""), std::string::npos) << german;
  for (const char* name : {"DE", "De"}) EXPECT_EQ(runtool(dir, {"-a", name, "--json", "in.txt"}).out, german) << name;
  EXPECT_EQ(runtool(dir, {"--alphabet=AUTO", "in.txt"}).out, runtool(dir, {"-a", "auto", "in.txt"}).out);
  EXPECT_EQ(runtool(dir, {"-a", "Classic", "--encoding=KOI8-R", "in.txt"}).err,
            seehelp("--encoding reads text in an alphabet: give --alphabet too, one of those --alphabet=help lists"));
  EXPECT_EQ(runtool(dir, {"-a", "HELP"}).out, glyphstat::alphabetlist());
  const outcome file = runtool(dir, {"-a", "./DE", "in.txt"});
  EXPECT_NE(file.out.find("Total letter count =       0"), std::string::npos) << file.out;
}

TEST(AlphabetCli, IllFormedInputIsCountedAndNamedOnce) {
  scratchdir scratch;
  writefile(scratch.path() / "bad.txt", "ab\xFF\xC3 c\xE2\x82");
  const outcome run = runtool(scratch.path(), {"-a", "en", "bad.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "glyphstat: bad.txt: 3 ill-formed sequences (not UTF-8), each counted as a non-letter\n");
  EXPECT_NE(run.out.find("Total letter count =       3"), std::string::npos);
  EXPECT_NE(run.out.find("ab:        1"), std::string::npos);
}

TEST(AlphabetCli, LegacyEncodingsGiveTheReportOfTheSameText) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  const std::string expected = readfile(golden / "russian.report");
  // KOI8-R and Windows-1251 of the same text, and UTF-16 with a byte order mark.
  for (const auto& [encoding, file] : {std::pair<std::string, std::string>{"KOI8-R", "koi8.txt"},
                                       {"WINDOWS-1251", "cp1251.txt"}, {"UTF-16", "utf16.txt"}}) {
    const std::string command = "iconv -f UTF-8 -t " + encoding + " '" + (golden / "russian.txt").string() +
                                "' > '" + (dir / file).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const outcome run = runtool(dir, {"--alphabet=ru", "--encoding=" + encoding, file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected) << encoding;
    // And the n-grams, which the reading in another encoding counts as they come.
    const outcome grams = runtool(dir, {"--alphabet=ru", "--encoding=" + encoding, "-n", "4", "-k", "3", "-f", "tsv", file});
    EXPECT_EQ(grams.out, runtool(golden, {"--alphabet=ru", "-n", "4", "-k", "3", "-f", "tsv", "russian.txt"}).out)
        << encoding;
  }
}

TEST(AlphabetCli, MergingTalliesOfAlphabets) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "a.txt", "Größe über alles\n");
  writefile(dir / "b.txt", "Äpfel und Birnen, groß.\n");
  writefile(dir / "ab.txt", "Größe über alles\nÄpfel und Birnen, groß.\n");
  writefile(dir / "zh1.txt", "中文 日本\n");
  writefile(dir / "zh2.txt", "文字 a\n");
  writefile(dir / "zh.txt", "中文 日本\n文字 a\n");
  const auto json = [&](std::vector<std::string> args, const std::string& into) {
    args.insert(args.begin(), "--json");
    args.push_back(into);
    const outcome made = runtool(dir, args);
    ASSERT_EQ(made.status, 0) << made.err;
  };
  json({"-a", "de", "a.txt"}, "a.json");
  json({"-a", "de", "b.txt"}, "b.json");
  json({"-a", "de", "-i", "b.txt"}, "bi.json");
  json({"-a", "ru", "b.txt"}, "ru.json");
  json({"b.txt"}, "classic.json");
  json({"-a", "auto", "zh1.txt"}, "zh1.json");
  json({"-a", "auto", "zh2.txt"}, "zh2.json");
  const std::string together = runtool(dir, {"-a", "de", "ab.txt"}).out;
  const std::string togetherfolded = runtool(dir, {"-a", "de", "-i", "ab.txt"}).out;
  const std::string chinese = runtool(dir, {"-a", "auto", "zh.txt"}).out;
  expectcases(dir, {
      {"within one alphabet the sum is exact", {"-m", "a.json", "b.json"}, {}, together, "", 0, {}},
      {"-i folds the sum as -i folds the text", {"-m", "-i", "a.json", "b.json"}, {}, togetherfolded, "", 0, {}},
      {"auto tallies join their letters", {"-m", "zh1.json", "zh2.json"}, {}, chinese, "", 0, {}},
      {"another alphabet is refused", {"-m", "a.json", "ru.json"}, {}, "",
       "glyphstat: ru.json: can't be added to the tallies before it: it was counted in the alphabet \"ru\", the "
       "tallies before it in \"de\"\n",
       250, {}},
      {"the classic alphabet is another alphabet", {"-m", "classic.json", "a.json"}, {}, "",
       "glyphstat: a.json: can't be added to the tallies before it: it was counted in the alphabet \"de\", the "
       "tallies before it in \"classic\"\n",
       250, {}},
      {"-i on the merge folds each tally first, and they add up", {"-m", "-i", "a.json", "bi.json"}, {},
       togetherfolded, "", 0, {}},
      {"another reading is refused", {"-m", "a.json", "bi.json"}, {}, "",
       "glyphstat: bi.json: can't be added to the tallies before it: it was read as UTF-8, ignoring case, the "
       "tallies before it as UTF-8\n",
       250, {}},
  });
}

}  // namespace
