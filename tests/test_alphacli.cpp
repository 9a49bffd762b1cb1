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

// Holds texts next to the reports they must give, so a test can convert a text to another encoding
// and compare the run on the copy with the report stored for the UTF-8 original.
const fs::path golden = fs::path(GLYPHSTAT_GOLDEN) / "alphabets";

// Builds the whole standard-error text of a command-line mistake. Refusals of an alphabet name, an
// alphabet file or an encoding also end with status 2 but carry no pointer to the help, so those
// cases spell out their text.
std::string seehelp(const std::string& message) { return "glyphstat: " + message + " (see glyphstat --help)\n"; }

// Runs a table of commands against one text and two alphabet files, then checks how names are
// resolved: a name the program knows beats a file of that name, and a path with ./ in front
// reaches the file.
TEST(AlphabetCli, OptionsAndTheirErrors) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", "Straße\n");
  writefile(dir / "twice.alphabet", "a A\nb\n\nA\n");
  writefile(dir / "en", "x\n");  // a file that has a built-in's name
  // A case gives its title, the arguments, how the process is run, then the expected standard
  // output, standard error, exit status and new file. The --top limit follows the alphabet: 3600
  // is 60 times 60, so 3601 is the smallest number refused for de, while the classic letters stop
  // at 52 times 52, or 2704.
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
  // Straße has no x, so an alphabet of that one letter finds nothing, where the built-in en would
  // have counted the ASCII letters.
  EXPECT_NE(forced.out.find("Total letter count =       0"), std::string::npos) << forced.out;

  // The names the program knows are so in any case, and a tally keeps the lower-case
  // one; a file named like one in another case is still read by ./ alone.
  writefile(dir / "DE", "x\n");
  const std::string german = runtool(dir, {"-a", "de", "--json", "in.txt"}).out;
  ASSERT_NE(german.find("\"alphabet\": {\"name\": \"de\""), std::string::npos) << german;
  // DE is also the name of the file just written, which knows no letter but x, so an equal tally
  // shows that the built-in was taken and not the file.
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
  // The three sequences are 0xFF, which starts nothing in UTF-8, 0xC3, whose second byte is
  // missing because a space follows, and 0xE2 0x82 at the end, a three-byte character cut after
  // two bytes and counted once. The letters left are a, b and c, and ab is a pair because nothing
  // stands between its letters.
  writefile(scratch.path() / "bad.txt", "ab\xFF\xC3 c\xE2\x82");
  const outcome run = runtool(scratch.path(), {"-a", "en", "bad.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "glyphstat: bad.txt: 3 ill-formed sequences (not UTF-8), each counted as a non-letter\n");
  EXPECT_NE(run.out.find("Total letter count =       3"), std::string::npos);
  EXPECT_NE(run.out.find("ab:        1"), std::string::npos);
}

// Converts one golden text with the iconv command, counts the copy with the matching --encoding,
// and compares with what the UTF-8 original gives. The file names differ between the runs, so
// equality also needs a report that does not name its input.
TEST(AlphabetCli, LegacyEncodingsGiveTheReportOfTheSameText) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  const std::string expected = readfile(golden / "russian.report");
  // KOI8-R and Windows-1251 of the same text, and UTF-16 with a byte order mark.
  for (const auto& [encoding, file] : {std::pair<std::string, std::string>{"KOI8-R", "koi8.txt"},
                                       {"WINDOWS-1251", "cp1251.txt"}, {"UTF-16", "utf16.txt"}}) {
    // The paths go to a shell inside single quotes, which lets them hold spaces but not a single
    // quote. The iconv program has to be installed where the tests run.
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

// UTF-16 without a byte order mark is big-endian, with a note; UTF-16LE and UTF-16BE
// are what they say, and a mark says nothing.
TEST(AlphabetCli, Utf16WithoutAMarkIsBigEndian) {
  // Makes two copies without a mark, each named after its byte order, so that one string serves
  // below as both the file name and the value of --encoding.
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  const std::string expected = readfile(golden / "russian.report");
  for (const char* order : {"UTF-16BE", "UTF-16LE"}) {
    const std::string command = std::string("iconv -f UTF-8 -t ") + order + " '" + (golden / "russian.txt").string() +
                                "' > '" + (dir / order).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::string note =
      "the UTF-16 text starts with no byte order mark, so it is read big-endian; --encoding=UTF-16LE reads it "
      "little-endian\n";
  // Here UTF-16BE is the name of the input file, while the encoding asked for leaves the byte
  // order open. The count is right because big-endian is what the program assumes, and the note is
  // still due.
  const outcome file = runtool(dir, {"-a", "ru", "--encoding=UTF-16", "UTF-16BE"});
  EXPECT_EQ(file.out, expected);
  EXPECT_EQ(file.err, "glyphstat: UTF-16BE: " + note);
  const outcome pipe =
      runtool(dir, {"-a", "ru", "--encoding=utf16", "-n", "3", "-"}, {.feed = piped(readfile(dir / "UTF-16BE"))});
  EXPECT_EQ(pipe.out, runtool(golden, {"-a", "ru", "-n", "3", "russian.txt"}).out);
  EXPECT_EQ(pipe.err, "glyphstat: standard input: " + note);
  for (const char* order : {"UTF-16BE", "UTF-16LE"}) {
    const outcome named = runtool(dir, {"-a", "ru", std::string("--encoding=") + order, order});
    EXPECT_EQ(named.out, expected) << order;
    EXPECT_EQ(named.err, "") << order;
  }
  // Little-endian read as UTF-16 without a mark is no Russian: the note says what to give.
  EXPECT_NE(runtool(dir, {"-a", "ru", "--encoding=UTF-16", "UTF-16LE"}).err.find(note), std::string::npos);
  // One byte is half a UTF-16 unit, too short to show or lack a mark, so the note about byte order
  // is not given.
  writefile(dir / "short", "a");
  EXPECT_EQ(runtool(dir, {"-a", "ru", "--encoding=UTF-16", "short"}).err.find("byte order"), std::string::npos);
}

// Counts small texts to tallies under different alphabets and readings, then merges them. Where a
// merge is allowed, the expected report comes from counting the joined text; where the alphabet or
// the reading differs, the second tally is refused with status 250.
TEST(AlphabetCli, MergingTalliesOfAlphabets) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "a.txt", "Größe über alles\n");
  writefile(dir / "b.txt", "Äpfel und Birnen, groß.\n");
  // This is a.txt followed by b.txt to the byte, and zh.txt joins its two parts the same way. The
  // parts end in a line feed, so no pair of letters spans the joint and the sum of the parts can
  // equal the whole.
  writefile(dir / "ab.txt", "Größe über alles\nÄpfel und Birnen, groß.\n");
  writefile(dir / "zh1.txt", "中文 日本\n");
  writefile(dir / "zh2.txt", "文字 a\n");
  writefile(dir / "zh.txt", "中文 日本\n文字 a\n");
  // Counts a text into the tally named by into. The program refuses an output file that exists, so
  // a tally name can be used once per test. ASSERT_EQ leaves just this lambda on failure, and the
  // test goes on to the next tally.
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
  // One alphabet file, edited between two counts.
  writefile(dir / "letters.txt", "a\nb\n");
  // A tally carries the letters it was counted in, so this one keeps its two classes however the
  // file is edited afterwards.
  json({"-a", "letters.txt", "a.txt"}, "two.json");
  writefile(dir / "letters.txt", "a\nb\nc\n");
  json({"-a", "letters.txt", "a.txt"}, "three.json");
  // Again three classes under the same name, so the number of classes cannot tell this alphabet
  // from the last one and the letters themselves have to be compared.
  writefile(dir / "letters.txt", "a\nb\nd\n");
  json({"-a", "letters.txt", "a.txt"}, "otherthree.json");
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
      {"an alphabet file of the same name with more letters is refused", {"-m", "two.json", "three.json"}, {}, "",
       "glyphstat: three.json: can't be added to the tallies before it: it was counted in an alphabet "
       "\"letters.txt\" of 3 classes, the tallies before it in another alphabet of that name, of 2\n",
       250, {}},
      {"and with other letters", {"-m", "three.json", "otherthree.json"}, {}, "",
       "glyphstat: otherthree.json: can't be added to the tallies before it: it was counted in an alphabet "
       "\"letters.txt\" of 3 classes, the tallies before it in another alphabet of that name, of other letters\n",
       250, {}},
      {"-i on the merge folds each tally first, and they add up", {"-m", "-i", "a.json", "bi.json"}, {},
       togetherfolded, "", 0, {}},
      {"another reading is refused", {"-m", "a.json", "bi.json"}, {}, "",
       "glyphstat: bi.json: can't be added to the tallies before it: it was read as UTF-8, ignoring case, the "
       "tallies before it as UTF-8\n",
       250, {}},
  });
}

// Letters outside the alphabet are named on standard error, once, with what would count
// them; a tally keeps them and a merge adds them.
TEST(AlphabetCli, LettersOutsideTheAlphabetAreNamed) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  // Inside de are Quiz, ma, wier and x, which makes 4 + 2 + 4 + 1 = 11 letters; outside are Ć
  // once, ć twice and ó once, which makes the 4 of the note.
  writefile(dir / "in.txt", "Quiz: \xC4\x86ma \xC4\x87wier\xC4\x87 x\xC3\xB3\n");  // Ćma ćwierć xó
  // The letters are listed by falling count; in the tie here ó, U+00F3, comes before Ć, U+0106.
  const std::string note =
      "glyphstat: in.txt: 4 letters outside the alphabet de (\xC4\x87 2, \xC3\xB3 1, \xC4\x86 1), each counted as a "
      "non-letter: -a la (Latin), -a auto, --fold-accents (a letter with a mark) or an alphabet file would count them\n";
  const outcome counted = runtool(dir, {"-a", "de", "in.txt"});
  EXPECT_EQ(counted.status, 0);
  EXPECT_EQ(counted.err, note);
  EXPECT_NE(counted.out.find("Total letter count =      11"), std::string::npos) << counted.out;
  // Folding turns Ć into ć, so the list has ć 3 in place of two entries while the total stays 4.
  const outcome folded = runtool(dir, {"-a", "de", "-i", "in.txt"});
  EXPECT_NE(folded.err.find("4 letters outside the alphabet de (\xC4\x87 3, \xC3\xB3 1), each"), std::string::npos)
      << folded.err;
  // Polish has q, v and x as every Latin alphabet has the ASCII letters; la and auto have every letter here.
  for (const char* name : {"pl", "la", "auto"}) EXPECT_EQ(runtool(dir, {"-a", name, "in.txt"}).err, "") << name;
  EXPECT_EQ(runtool(dir, {"-a", "de", "--fold-accents", "in.txt"}).err, "");
  // What the note offers leaves out what this count already is.
  writefile(dir / "greek.txt", "\xCE\xB2" "eta\n");  // βeta
  // -a la and --fold-accents are in force already and did not help with β, so neither is offered.
  // With a single letter the sentence also turns to the singular.
  EXPECT_EQ(runtool(dir, {"-a", "la", "--fold-accents", "greek.txt"}).err,
            "glyphstat: greek.txt: 1 letter outside the alphabet la (\xCE\xB2 1), counted as a non-letter: -a auto or "
            "an alphabet file would count it\n");
  // Two tallies of the same text make the sums easy to check: 4 letters outside become 8, ć goes
  // from 2 to 4, ó and Ć from 1 to 2.
  ASSERT_EQ(runtool(dir, {"-a", "de", "--json", "in.txt", "a.json"}).status, 0);
  ASSERT_EQ(runtool(dir, {"-a", "de", "--json", "in.txt", "b.json"}).status, 0);
  const outcome merged = runtool(dir, {"-m", "--json", "a.json", "b.json"});
  EXPECT_EQ(merged.err, "");
  EXPECT_NE(merged.out.find("\"outside\": {\"count\": 8, \"letters\": [{\"letter\": \"\xC4\x87\", \"count\": 4}, "
                            "{\"letter\": \"\xC3\xB3\", \"count\": 2}, {\"letter\": \"\xC4\x86\", \"count\": 2}]}"),
            std::string::npos)
      << merged.out;
}

// A letter outside the alphabet whose lower case is in it (İ in de, whose lower case is
// i; a capital of an alphabet file of small letters) is a letter to -i counting a text
// and a non-letter in a tally counted without it: folding the tally says so.
TEST(AlphabetCli, FoldingATallySaysWhatItCannotFold) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  // İ stands before stanbul and zmir, which have 7 + 4 = 11 letters of de. Counting with -i reads
  // both İ as i and gives 13, but a tally made without -i has them among the non-letters, and
  // folding it later stays at 11.
  writefile(dir / "in.txt", "\xC4\xB0stanbul \xC4\xB0zmir\n");  // İstanbul İzmir
  writefile(dir / "small.txt", "a\nb\nl\nn\nr\ns\nt\nu\n");
  writefile(dir / "caps.txt", "BANTU tuba\n");
  ASSERT_EQ(runtool(dir, {"-a", "de", "--json", "in.txt", "de.json"}).status, 0);
  ASSERT_EQ(runtool(dir, {"-a", "small.txt", "--json", "caps.txt", "caps.json"}).status, 0);
  const outcome counted = runtool(dir, {"-a", "de", "-i", "in.txt"});
  EXPECT_NE(counted.out.find("Total letter count =      13"), std::string::npos) << counted.out;
  const outcome merged = runtool(dir, {"-m", "-i", "de.json"});
  EXPECT_EQ(merged.status, 0);
  EXPECT_NE(merged.out.find("Total letter count =      11"), std::string::npos) << merged.out;
  EXPECT_EQ(merged.err,
            "glyphstat: de.json: -i counts 2 letters outside the alphabet de (\xC4\xB0 2) as letters when it counts a "
            "text, but this tally holds them as non-letters: count the text with -i for the same counts\n");
  EXPECT_NE(runtool(dir, {"--compare", "-i", "caps.json", "caps.json"}).err.find(
                "caps.json: -i counts 5 letters outside the alphabet small.txt (A 1, B 1, N 1, T 1, U 1) as letters"),
            std::string::npos);
  // Without -i, and for a tally counted with -i, nothing is said.
  EXPECT_EQ(runtool(dir, {"-m", "de.json"}).err, "");
  ASSERT_EQ(runtool(dir, {"-a", "de", "-i", "--json", "in.txt", "folded.json"}).status, 0);
  EXPECT_EQ(runtool(dir, {"-m", "-i", "folded.json"}).err, "");
}

TEST(AlphabetCli, SqueezeCountsARunOfWhitespaceAsOneSpace) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  // The text has five runs of whitespace, of 1, 5, 1, 7 and 1 characters with line feeds included.
  // That is 15 spaces in full, and a run of n gives n - 1 pairs of spaces, so 4 + 6 = 10;
  // squeezed, the runs count as 5 spaces with no pair.
  writefile(dir / "in.txt", "def main():\n    return 1\n\n\n    pass\n");
  const outcome squeezed = runtool(dir, {"-a", "en", "--squeeze", "--json", "in.txt"});
  ASSERT_EQ(squeezed.status, 0) << squeezed.err;
  EXPECT_NE(squeezed.out.find("\"spaces\": 5, \"spacepairs\": 0"), std::string::npos) << squeezed.out;
  EXPECT_NE(squeezed.out.find("\"squeeze\": true"), std::string::npos);
  const outcome plain = runtool(dir, {"-a", "en", "--json", "in.txt"});
  EXPECT_NE(plain.out.find("\"spaces\": 15, \"spacepairs\": 10"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("squeeze"), std::string::npos);
  writefile(dir / "s.json", squeezed.out);
  writefile(dir / "p.json", plain.out);
  expectcases(dir, {
      {"the classic reading counts only the space byte", {"--squeeze", "in.txt"}, {}, "",
       seehelp("--squeeze counts a run of whitespace as one space, and the classic reading counts only the space "
               "byte: give --alphabet too, one of those --alphabet=help lists"),
       2, {}},
      {"a merge takes the reading of its tallies", {"-m", "--squeeze", "s.json"}, {}, "",
       seehelp("--squeeze is for counting a text; a tally to merge says how it was read"), 2, {}},
      {"tallies read with and without it do not add", {"-m", "s.json", "p.json"}, {}, "",
       "glyphstat: p.json: can't be added to the tallies before it: it was read as UTF-8, the tallies before it as "
       "UTF-8, squeezing whitespace\n",
       250, {}},
  });
}

}  // namespace
