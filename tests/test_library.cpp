// The library's calls (include/glyphstat/glyphstat.hpp) give what the program gives,
// and fail with the kind and the message the program's own failures have.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glyphstat/glyphstat.hpp>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

const fs::path source = GLYPHSTAT_SOURCE;

// Each text, counted by the library from a file and from a buffer, and rendered,
// gives what the program prints for the same options.
TEST(Library, GivesWhatTheProgramGives) {
  struct libcase {
    const char* name;
    fs::path file;
    glyphstat::options how;
    glyphstat::format what;
    glyphstat::renderoptions shaping;
    std::vector<std::string> args;  // the program's options for the same output
  };
  const fs::path golden = fs::path(GLYPHSTAT_GOLDEN) / "alphabets";
  const std::vector<libcase> cases = {
      {"the classic report", source / "sample" / "sample.txt", {}, glyphstat::format::report, {}, {}},
      {"German with trigrams, top 20", golden / "german.txt", {.alphabet = "de", .ngrams = 3}, glyphstat::format::report,
       {.top = 20}, {"-a", "de", "-n", "3", "-t", "20"}},
      {"the automatic alphabet as JSON", golden / "cjk.txt", {.alphabet = "auto"}, glyphstat::format::json, {},
       {"-a", "auto", "--json"}},
      {"folded by -i, as a tsv export with skipgrams", source / "sample" / "sample.txt",
       {.ignorecase = true, .ngrams = 4, .skipgrams = 2}, glyphstat::format::tsv, {}, {"-i", "-n", "4", "-k", "2", "-f", "tsv"}},
      {"the statistics with the period search and the shifts", source / "sample" / "vigenere.txt",
       {.sample = std::uint64_t{10} << 20}, glyphstat::format::stats, {.shifts = true}, {"-f", "stats", "--shifts"}},
      {"the statistics against English", source / "sample" / "caesar.txt", {.sample = 1000}, glyphstat::format::report,
       {.stats = true, .reference = "en"}, {"-s", "-r", "en"}},
  };
  for (const libcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(c.file.string());
    const outcome program = runtool(c.file.parent_path(), args);
    ASSERT_EQ(program.status, 0) << program.err;
    const glyphstat::tally fromfile = glyphstat::countfile(c.file.string(), c.how);
    EXPECT_EQ(glyphstat::render(fromfile, c.what, c.shaping), program.out);
    const glyphstat::tally frombuffer = glyphstat::countbytes(readfile(c.file), c.how);
    EXPECT_EQ(frombuffer, fromfile);
    EXPECT_EQ(glyphstat::render(frombuffer, c.what, c.shaping), program.out);
  }
}

TEST(Library, TalliesAddFoldAndReadBack) {
  const glyphstat::tally hello = glyphstat::countbytes("Hello World");
  EXPECT_EQ(hello.alphabet(), "classic");
  EXPECT_EQ(hello.lettertotal(), 10u);
  EXPECT_EQ(hello.letters().size(), 52u);
  const std::vector<glyphstat::gramcount> letters = hello.grams(1);
  ASSERT_FALSE(letters.empty());
  EXPECT_EQ(letters.front().gram, "l");
  EXPECT_EQ(letters.front().count, 3u);
  EXPECT_EQ(hello.grams(3), std::vector<glyphstat::gramcount>{});  // none counted

  // Two halves cut after a space add up to the whole.
  glyphstat::tally sum = glyphstat::countbytes("Hello ");
  glyphstat::add(sum, glyphstat::countbytes("World"));
  EXPECT_EQ(sum, hello);

  // Folding is counting with ignorecase.
  glyphstat::tally folded = hello;
  glyphstat::foldcase(folded);
  EXPECT_EQ(glyphstat::render(folded, glyphstat::format::report),
            glyphstat::render(glyphstat::countbytes("Hello World", {.ignorecase = true}), glyphstat::format::report));

  EXPECT_EQ(glyphstat::readtally(glyphstat::writetally(hello)), hello);
  const glyphstat::tally german = glyphstat::countbytes("Grüße aus Köln", {.alphabet = "de", .ngrams = 4, .skipgrams = 3});
  EXPECT_EQ(glyphstat::readtally(glyphstat::writetally(german)), german);
  // The letters three symbols apart, none of them a space: G e, ü a, ß u, e s, a K, u ö, s l.
  EXPECT_EQ(german.skipped(3).size(), 7u);
}

// Each failure has its kind and the program's words for it.
TEST(Library, FailsWithTheKindAndTheProgramsWords) {
  struct failcase {
    const char* name;
    std::function<void()> call;
    glyphstat::errc code;
    std::string says;
  };
  const glyphstat::tally classic = glyphstat::countbytes("ab");
  const glyphstat::tally russian = glyphstat::countbytes("\xD0\xB0\xD0\xB1", {.alphabet = "ru"});
  const std::vector<failcase> cases = {
      {"no such alphabet", [] { glyphstat::countbytes("ab", {.alphabet = "nowhere/none"}); },
       glyphstat::errc::badoptions, "no alphabet 'nowhere/none': no built-in alphabet has that name"},
      {"no such encoding", [] { glyphstat::countbytes("ab", {.alphabet = "de", .encoding = "EBCDIC-XX"}); },
       glyphstat::errc::badoptions, "unknown encoding 'EBCDIC-XX'"},
      {"no such file", [] { glyphstat::countfile("/nonexistent/text.txt"); }, glyphstat::errc::notfound,
       "/nonexistent/text.txt not found"},
      {"a directory", [] { glyphstat::countfile("/"); }, glyphstat::errc::notfound, "/ not found"},
      {"a document that is no tally", [] { glyphstat::readtally("[1, 2]"); }, glyphstat::errc::badtally,
       "invalid tally: line 1: expected '{'"},
      {"tallies of two alphabets",
       [&] {
         glyphstat::tally sum = classic;
         glyphstat::add(sum, russian);
       },
       glyphstat::errc::cannotadd, "it was counted in the alphabet \"ru\", the tallies before it in \"classic\""},
      {"a reference of another alphabet",
       [&] {
         glyphstat::renderoptions how;
         how.against = &classic;
         glyphstat::render(russian, glyphstat::format::stats, how);
       },
       glyphstat::errc::cannotadd, "can't be a reference for this text"},
      {"n-grams past four", [] { glyphstat::countbytes("ab", {.ngrams = 5}); }, glyphstat::errc::badoptions,
       "n-grams are counted up to"},
  };
  for (const failcase& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const glyphstat::error& failed) {
      EXPECT_EQ(failed.code(), c.code) << c.name;
      EXPECT_NE(std::string(failed.what()).find(c.says), std::string::npos) << c.name << ": " << failed.what();
    }
  }
}

// The figures are those the statistics print.
TEST(Library, FiguresAreTheStatistics) {
  const glyphstat::tally text = glyphstat::countfile((source / "sample" / "vigenere.txt").string(), {.sample = 100000});
  const glyphstat::figures figures = glyphstat::figuresof(text);
  const std::string printed = glyphstat::render(text, glyphstat::format::stats);
  ASSERT_TRUE(figures.coincidence.has_value());
  char line[64];
  std::snprintf(line, sizeof line, "Index of coincidence = %.6f", *figures.coincidence);
  EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  EXPECT_EQ(figures.periodmeans.size(), 20u);
  EXPECT_GT(figures.bestperiod, 0);
  EXPECT_EQ(figures.letters, text.lettertotal());
}

}  // namespace
