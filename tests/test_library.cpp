// The library's calls (include/glyphstat/glyphstat.hpp) give what the program gives,
// and fail with the kind and the message the program's own failures have.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// A tally sum is the tallies added one by one with add, in every kind of alphabet,
// with n-grams and skipgrams, weights and -i; the parts of "auto" bring letters
// before, between and after those of the sum. Where only pairs are counted, it is
// also the count of the parts one after another (a part of weight w given w times),
// since each part ends in a space and so begins as if after one.
TEST(Library, ATallySumIsTheTalliesAddedOneByOne) {
  struct sumcase {
    const char* name;
    glyphstat::options how;
    std::vector<std::string> parts;
    std::vector<std::uint64_t> weights;  // empty: 1 each
    bool fold = false;                   // each part folded by foldcase, as --merge -i does
  };
  const std::vector<std::string> classic = {"Hello World ", "the cat sat ", "ABBA abba "};
  const std::vector<std::string> german = {"Gr\xC3\xBC\xC3\x9F""e aus K\xC3\xB6ln ", "Stra\xC3\x9F""e ",
                                           "\xC3\x84pfel \xC3\xA4pfel KLEIN "};
  // 天地 人, then letters after, before and between those before them.
  const std::vector<std::string> automatic = {"\xE5\xA4\xA9\xE5\x9C\xB0 \xE4\xBA\xBA ", "Mno ", "abc XYZ ",
                                              "\xCE\x91\xCE\xB2 nm ", "\xE4\xBA\xBA""a\xCE\xB1 ", "pq "};
  const std::vector<sumcase> cases = {
      {"classic", {}, classic, {}},
      {"classic, n-grams and skipgrams, weighted", {.ngrams = 4, .skipgrams = 3}, classic, {2, 0, 3}},
      {"German", {.alphabet = "de"}, german, {}},
      {"German, n-grams and skipgrams, folded and weighted", {.alphabet = "de", .ngrams = 3, .skipgrams = 2}, german,
       {2, 1, 4}, true},
      {"auto", {.alphabet = "auto"}, automatic, {}},
      {"auto, weighted and folded", {.alphabet = "auto"}, automatic, {1, 3, 0, 2, 1, 5}, true},
      {"auto, n-grams and skipgrams", {.alphabet = "auto", .ngrams = 4, .skipgrams = 3}, automatic, {}},
      {"auto, n-grams and skipgrams, weighted and folded", {.alphabet = "auto", .ngrams = 4, .skipgrams = 1},
       automatic, {2, 1, 1, 0, 3, 1}, true},
  };
  for (const sumcase& c : cases) {
    SCOPED_TRACE(c.name);
    glyphstat::tallysum sum;
    std::optional<glyphstat::tally> pairwise;
    std::string whole;
    for (std::size_t at = 0; at < c.parts.size(); ++at) {
      const std::uint64_t weight = c.weights.empty() ? 1 : c.weights[at];
      if (weight == 0) continue;
      glyphstat::tally part = glyphstat::countbytes(c.parts[at], c.how);
      if (c.fold) glyphstat::foldcase(part);
      glyphstat::weigh(part, weight);
      for (std::uint64_t time = 0; time < weight; ++time) whole += c.parts[at];
      if (pairwise) {
        glyphstat::add(*pairwise, part);
      } else {
        pairwise = part;
      }
      // Given as a copy and as a tally to take, after the first.
      if (at % 2 == 0) {
        sum.add(part);
      } else {
        sum.add(std::move(part));
      }
    }
    const glyphstat::tally got = sum.finish();
    EXPECT_EQ(got, *pairwise);
    EXPECT_EQ(glyphstat::writetally(got), glyphstat::writetally(*pairwise));
    if (c.how.ngrams == 2 && c.how.skipgrams == 0) {
      glyphstat::options recount = c.how;
      recount.ignorecase = c.fold;
      EXPECT_EQ(got, glyphstat::countbytes(whole, recount));
    }
    EXPECT_EQ(sum.finish(), glyphstat::tally());  // finish leaves it empty
  }
}

// A tally sum refuses what add refuses, with add's words.
TEST(Library, ATallySumRefusesWhatAddRefuses) {
  glyphstat::tally half = glyphstat::countbytes("a");
  glyphstat::weigh(half, std::uint64_t{1} << 63);
  const glyphstat::tally russian = glyphstat::countbytes("\xD0\xB0", {.alphabet = "ru"});
  const glyphstat::tally autos = glyphstat::countbytes("ab", {.alphabet = "auto"});
  const glyphstat::tally folded = glyphstat::countbytes("ab", {.alphabet = "auto", .ignorecase = true});
  struct refusal {
    const char* name;
    const glyphstat::tally& first;
    const glyphstat::tally& more;
    std::string says;
  };
  const std::vector<refusal> cases = {
      {"a count past 2^64 - 1", half, half, "counts pass 2^64 - 1 when added to the tallies before it"},
      {"another alphabet", half, russian,
       "can't be added to the tallies before it: it was counted in the alphabet \"ru\", the tallies before it in "
       "\"classic\""},
      {"another reading", autos, folded,
       "can't be added to the tallies before it: it was read as UTF-8, ignoring case, the tallies before it as UTF-8"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    glyphstat::tallysum sum;
    sum.add(c.first);
    EXPECT_EQ(sum.whydiffer(c.more), glyphstat::whydiffer(c.first, c.more));
    try {
      sum.add(c.more);
      ADD_FAILURE() << "no error";
    } catch (const glyphstat::error& failed) {
      EXPECT_EQ(failed.code(), glyphstat::errc::cannotadd);
      EXPECT_EQ(failed.what(), c.says);
    }
  }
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
      {"klo as one file", [&] { glyphstat::render(classic, glyphstat::format::klo); }, glyphstat::errc::badoptions,
       "klo is a directory of files"},
      {"a comparison of two alphabets", [&] { glyphstat::compare(classic, "a.txt", russian, "b.txt"); },
       glyphstat::errc::cannotadd, "can't be compared with a.txt: it was counted in the alphabet \"ru\""},
      {"--top past the rows", [] { glyphstat::topof("2705", 2704); }, glyphstat::errc::badoptions,
       "--top takes a whole number from 0 to 2704, not '2705'"},
      {"--top of no number", [] { glyphstat::topof("", 2704); }, glyphstat::errc::badoptions,
       "--top takes a whole number from 0 to 2704, not ''"},
      {"--top with a sign", [] { glyphstat::topof("+5", 2704); }, glyphstat::errc::badoptions, "not '+5'"},
      {"--top past what an int holds", [] { glyphstat::topof("99999999999", LLONG_MAX); }, glyphstat::errc::badoptions,
       "--top takes a whole number from 0 to 2147483647, not '99999999999'"},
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

// The checks the program makes of a merge and a comparison, in its words: what a
// merge keeps of the tallies' n-grams, and what a side of a comparison can't give.
TEST(Library, AMergeAndAComparisonAreCheckedAsTheProgramChecksThem) {
  const glyphstat::tally pairs = glyphstat::countbytes("the cat sat"), trigrams =
                                     glyphstat::countbytes("the cat sat", {.ngrams = 3});
  const glyphstat::tally skips = glyphstat::countbytes("the cat sat", {.skipgrams = 3});
  const std::string fewer = "note: the sum holds what every tally holds: no n-grams longer than pairs and no skipgrams";
  struct mergecase {
    const char* name;
    const glyphstat::tally& sum;
    glyphstat::gramshape heldmost;
    std::optional<int> ngrams, skipgrams;
    glyphstat::format what;
    std::string note, refused;
    int keptngrams, keptskipgrams;
  };
  const std::vector<mergecase> merges = {
      {"trigrams, as held", trigrams, {3, 0}, {}, {}, glyphstat::format::report, "", "", 3, 0},
      {"-n 2 of trigrams", trigrams, {3, 0}, 2, {}, glyphstat::format::report, "", "", 2, 0},
      {"one tally held trigrams", pairs, {3, 0}, {}, {}, glyphstat::format::report, fewer, "", 2, 0},
      {"-n 4 of pairs", pairs, {2, 0}, 4, {}, glyphstat::format::report, fewer, "", 2, 0},
      {"-k 1 of skipgrams", skips, {2, 3}, {}, 1, glyphstat::format::report, "", "", 2, 1},
      {"-n 3 keeps the skipgrams", skips, {2, 3}, 3, {}, glyphstat::format::report,
       "note: the sum holds what every tally holds: no n-grams longer than pairs and skipgrams of gaps up to 3", "", 2,
       3},
      {"quadgrams of trigrams", trigrams, {3, 0}, {}, {}, glyphstat::format::quadgrams,
       "note: the sum holds what every tally holds: n-grams up to 3 and no skipgrams",
       "--format=quadgrams needs tallies counted with -n 4", 3, 0},
  };
  for (const mergecase& c : merges) {
    glyphstat::tally sum = c.sum;
    const glyphstat::mergedgrams said = glyphstat::keepmerged(sum, c.heldmost, c.ngrams, c.skipgrams, c.what);
    EXPECT_EQ(said.note, c.note) << c.name;
    EXPECT_EQ(said.refused, c.refused) << c.name;
    EXPECT_EQ(sum.ngrams(), c.keptngrams) << c.name;
    EXPECT_EQ(sum.skipgrams(), c.keptskipgrams) << c.name;
  }

  struct comparecase {
    const char* name;
    glyphstat::compared side;
    int ngrams, skipgrams;
    glyphstat::picturechart chart;
    std::string says;
  };
  const glyphstat::compared en{"en", nullptr, "en"}, text{"a.txt", &pairs, ""}, skipping{"b.txt", &skips, ""};
  const std::vector<comparecase> compares = {
      {"a reference, letters", en, 2, 0, glyphstat::picturechart::all, ""},
      {"a reference, -n 3", en, 3, 0, glyphstat::picturechart::all,
       "en gives the shares of letters alone: compare it without -n or -k"},
      {"a reference, -k 1", en, 2, 1, glyphstat::picturechart::all,
       "en gives the shares of letters alone: compare it without -n or -k"},
      {"a reference, its pairs", en, 2, 0, glyphstat::picturechart::pairs,
       "en gives the shares of letters alone: --chart=pairs draws the pairs of two texts"},
      {"a tally of pairs, its pairs", text, 2, 0, glyphstat::picturechart::pairs, ""},
      {"a tally of pairs, -n 3", text, 3, 0, glyphstat::picturechart::all,
       "-n 3 compares n-grams up to 3 letters, and a.txt holds them up to 2"},
      {"a tally of pairs, -k 2", text, 2, 2, glyphstat::picturechart::all,
       "-k 2 compares skipgrams of gaps up to 2, and a.txt holds none"},
      {"a tally of skipgrams, -k 3", skipping, 2, 3, glyphstat::picturechart::all, ""},
  };
  const glyphstat::tally gapone = glyphstat::countbytes("the cat", {.skipgrams = 1});
  for (const comparecase& c : compares) {
    glyphstat::compareoptions how;
    how.ngrams = c.ngrams;
    how.skipgrams = c.skipgrams;
    how.chart = c.chart;
    EXPECT_EQ(glyphstat::whycantcompare(c.side, how), c.says) << c.name;
  }
  glyphstat::compareoptions gaps;
  gaps.skipgrams = 2;
  EXPECT_EQ(glyphstat::whycantcompare({"c.txt", &gapone, ""}, gaps),
            "-k 2 compares skipgrams of gaps up to 2, and c.txt holds them up to gap 1");

  EXPECT_EQ(glyphstat::mostrows(pairs, 2), 2704);
  EXPECT_EQ(glyphstat::mostrows(pairs, 4), 52LL * 52 * 52 * 52);
  EXPECT_EQ(glyphstat::mostrows(glyphstat::countbytes("ab", {.alphabet = "auto"}), 2), LLONG_MAX);
  EXPECT_EQ(glyphstat::mostrows(3000000, 4), LLONG_MAX);
  EXPECT_EQ(glyphstat::topof("2704", 2704), 2704);
  EXPECT_EQ(glyphstat::topof("0", 2704), 0);
}

// A reading prepared once counts text after text as the calls that prepare their
// own do, with every kernel of the passes, the plain reference among them.
TEST(Library, EveryKernelOfAPreparedReadingGivesOneTally) {
  std::vector<glyphstat::passkernel> kernels = {glyphstat::passkernel::portable, glyphstat::passkernel::plain};
  if (__builtin_cpu_supports("avx2")) {
    kernels.push_back(glyphstat::passkernel::avx2);
    kernels.push_back(glyphstat::passkernel::triples);
  }
  const std::string english = readfile(source / "sample" / "sample.txt");
  const std::string german = readfile(fs::path(GLYPHSTAT_GOLDEN) / "alphabets" / "german.txt");
  const std::vector<std::pair<glyphstat::options, std::vector<std::string>>> cases = {
      {{}, {english, "Hello\r\nWorld\x1A ignored"}},
      {{.ignorecase = true, .ngrams = 3, .skipgrams = 1}, {english, ""}},
      {{.alphabet = "de", .ngrams = 4, .skipgrams = 2}, {german, "\xC3 ill-formed"}},
      {{.alphabet = "auto", .ignorecase = true}, {german, english}},
  };
  for (const auto& [how, texts] : cases) {
    SCOPED_TRACE(how.alphabet + (how.ignorecase ? " -i" : ""));
    const glyphstat::reading prepared(how);
    EXPECT_EQ(prepared.automatic(), how.alphabet == "auto");
    EXPECT_EQ(prepared.empty(), glyphstat::countbytes("", how));
    for (const std::string& text : texts) {
      const glyphstat::tally expected = glyphstat::countbytes(text, how);
      EXPECT_EQ(prepared.countbytes(text), expected);
      if (!prepared.automatic()) {
        EXPECT_EQ(expected.classes(), prepared.classes());
      }
      for (const glyphstat::passkernel kernel : kernels) {
        glyphstat::options with = how;
        with.kernel = kernel;
        EXPECT_EQ(glyphstat::countbytes(text, with), expected) << static_cast<int>(kernel);
      }
    }
  }
}

// A classic tally says where a 0x1A ended its text and whether the text looks like
// UTF-8 letters, with every kernel and with n-grams; a sum, a tally read back and a
// tally in an alphabet say nothing.
TEST(Library, ClassicTalliesNoteWhatTheReadingLeftOut) {
  const std::string text = "Grüße aus München, schöne Grüße\x1a more";
  glyphstat::readingnotes expected;
  expected.endedat = 38;
  expected.inputbytes = 43;
  expected.asciiletters = 20;
  expected.utf8letters = 6;  // ü ß ü ö ü ß
  expected.alphabet = "de";
  std::vector<glyphstat::options> ways = {{}, {.ngrams = 3, .skipgrams = 1}, {.kernel = glyphstat::passkernel::plain},
                                          {.kernel = glyphstat::passkernel::portable}};
  if (__builtin_cpu_supports("avx2")) {
    ways.push_back({.kernel = glyphstat::passkernel::avx2});
    ways.push_back({.kernel = glyphstat::passkernel::triples});
  }
  for (const glyphstat::options& how : ways) {
    EXPECT_EQ(glyphstat::countbytes(text, how).notes(), expected) << static_cast<int>(how.kernel) << " " << how.ngrams;
  }
  const glyphstat::tally counted = glyphstat::countbytes(text);
  glyphstat::tally sum = counted;
  glyphstat::add(sum, glyphstat::countbytes("plain"));
  EXPECT_EQ(sum.notes(), glyphstat::readingnotes{});
  EXPECT_EQ(glyphstat::readtally(glyphstat::writetally(counted)).notes(), glyphstat::readingnotes{});
  EXPECT_EQ(glyphstat::countbytes(text, {.alphabet = "de"}).notes(), glyphstat::readingnotes{});
  EXPECT_EQ(glyphstat::countbytes("plain ASCII\x1a").notes(), glyphstat::readingnotes{});
}

// The outputs the program writes beside the report: klo's directory, the
// comparison, a sum's n-grams cut back, and the formats by name.
TEST(Library, GivesTheProgramsOtherOutputs) {
  const fs::path text = source / "sample" / "sample.txt";
  const fs::path other = source / "sample" / "caesar.txt";
  const scratchdir scratch;
  const fs::path dir = scratch.path();
  const outcome klo = runtool(dir, {"-f", "klo", text.string(), "out"});
  ASSERT_EQ(klo.status, 0) << klo.err;
  const glyphstat::tally counted = glyphstat::countfile(text.string(), {.ngrams = 3});
  std::size_t files = 0;
  for (const glyphstat::namedfile& file : glyphstat::renderfiles(counted, glyphstat::format::klo)) {
    EXPECT_EQ(file.text, readfile(dir / "out" / file.name)) << file.name;
    ++files;
  }
  EXPECT_EQ(files, static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator())));

  const outcome compared = runtool(source / "sample", {"--compare", "sample.txt", "caesar.txt"});
  ASSERT_EQ(compared.status, 0) << compared.err;
  EXPECT_EQ(glyphstat::compare(glyphstat::countfile(text.string()), "sample.txt", glyphstat::countfile(other.string()),
                               "caesar.txt"),
            compared.out);

  // Cut back to the pairs, a tally of n-grams is the tally that counted none.
  glyphstat::tally cut = glyphstat::countfile(text.string(), {.ngrams = 4, .skipgrams = 3});
  glyphstat::keepgrams(cut, 3, 1);
  EXPECT_EQ(cut, glyphstat::countfile(text.string(), {.ngrams = 3, .skipgrams = 1}));
  glyphstat::keepgrams(cut, 4, 3);  // no more than it holds
  EXPECT_EQ(cut.ngrams(), 3);
  EXPECT_EQ(cut.skipgrams(), 1);

  for (const glyphstat::format what :
       {glyphstat::format::report, glyphstat::format::json, glyphstat::format::stats, glyphstat::format::tsv,
        glyphstat::format::oxeylyzer, glyphstat::format::quadgrams, glyphstat::format::html, glyphstat::format::svg,
        glyphstat::format::bars, glyphstat::format::klo}) {
    EXPECT_EQ(glyphstat::formatnamed(glyphstat::formatname(what)), what) << glyphstat::formatname(what);
    EXPECT_NE(glyphstat::formatnames().find(glyphstat::formatname(what)), std::string::npos);
  }
  EXPECT_EQ(glyphstat::formatnamed("nope"), std::nullopt);
  EXPECT_EQ(glyphstat::needs(glyphstat::format::quadgrams).ngrams, 4);
  EXPECT_EQ(glyphstat::references(), std::vector<std::string>{"en"});
  const std::vector<glyphstat::alphabetinfo> known = glyphstat::alphabets();
  EXPECT_TRUE(std::any_of(known.begin(), known.end(), [](const glyphstat::alphabetinfo& builtin) {
    return builtin.name == "de" && builtin.classes == 60;
  }));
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

// A count whose stop flag is set throws error (stopped) however it reads: a large
// file in chunks on every thread, a buffer and a pipe in sequence (the pipe with a
// sample, whose collector also sees its blocks), in either reading; with the flag
// left clear it gives the same tally as without one.
TEST(Library, AStopFlagEndsTheCount) {
  const fs::path large = fs::temp_directory_path() / "glyphstat-stop-test.txt";
  std::string text;
  while (text.size() < (std::size_t{6} << 20)) text += "the lighthouse keeper's ledger ";
  {
    std::FILE* out = std::fopen(large.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
    ASSERT_EQ(std::fclose(out), 0);
  }
  const auto throughpipe = [&](const glyphstat::options& how) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::FILE* in = ::fdopen(ends[1], "wb");
    std::fputs("the lighthouse keeper's ledger", in);
    std::fclose(in);
    try {
      glyphstat::tally counted = glyphstat::countdescriptor(ends[0], how);
      ::close(ends[0]);
      return counted;
    } catch (...) {
      ::close(ends[0]);
      throw;
    }
  };
  const std::vector<std::pair<const char*, std::function<glyphstat::tally(const glyphstat::options&)>>> ways = {
      {"a large file", [&](const glyphstat::options& how) { return glyphstat::countfile(large.string(), how); }},
      {"a buffer", [&](const glyphstat::options& how) { return glyphstat::countbytes(text.substr(0, 1000), how); }},
      {"a pipe with a sample", [&](const glyphstat::options& how) {
         glyphstat::options sampled = how;
         sampled.sample = 100;
         return throughpipe(sampled);
       }},
  };
  for (const char* alphabet : {"classic", "de"}) {
    for (const auto& [name, count] : ways) {
      SCOPED_TRACE(std::string(name) + ", " + alphabet);
      std::atomic<bool> stop{true};
      try {
        count({.alphabet = alphabet, .ngrams = 3, .stop = &stop});
        ADD_FAILURE() << "no error";
      } catch (const glyphstat::error& failed) {
        EXPECT_EQ(failed.code(), glyphstat::errc::stopped);
        EXPECT_STREQ(failed.what(), "the count was stopped");
      }
      stop = false;
      EXPECT_TRUE(count({.alphabet = alphabet, .ngrams = 3, .stop = &stop}) == count({.alphabet = alphabet, .ngrams = 3}));
    }
  }
  fs::remove(large);
}

// A buffer is counted in place as the same bytes in a file are: large ones in chunks
// on every thread and on one, with the letters kept in order for the statistics,
// in the classic reading, an alphabet and another encoding, and with a 0x1A that
// ends the input part-way; and buffers counted on several threads at once each
// read their own bytes.
TEST(Library, ABufferCountsAsAFile) {
  std::string english, german;
  while (english.size() < (std::size_t{9} << 20)) english += "The lighthouse keeper's ledger, every evening at dusk. ";
  while (german.size() < (std::size_t{9} << 20)) german += "Grüße aus Köln, die Straße entlang. ";
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("Tee mit Milch und Zucker ")) utf16 += {c, '\0'};
  while (utf16.size() < (std::size_t{6} << 20)) utf16 += utf16.substr(2);
  std::string ended = english;
  ended[ended.size() / 2 + 7] = '\x1A';
  struct buffercase {
    const char* name;
    const std::string& text;
    glyphstat::options how;
  };
  const std::vector<buffercase> cases = {
      {"English", english, {.ngrams = 3}},
      {"English on one thread", english, {.threads = 1}},
      {"English with its letters kept", english, {.sample = glyphstat::periodsample}},
      {"a 0x1A half way", ended, {.ngrams = 4}},
      {"German", german, {.alphabet = "de", .ngrams = 3, .sample = glyphstat::periodsample}},
      {"German on one thread", german, {.alphabet = "de", .threads = 1}},
      {"UTF-16", utf16, {.alphabet = "de", .encoding = "UTF-16", .skipgrams = 2}},
  };
  const fs::path file = fs::temp_directory_path() / "glyphstat-buffer-test.txt";
  for (const buffercase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::FILE* out = std::fopen(file.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(c.text.data(), 1, c.text.size(), out), c.text.size());
      ASSERT_EQ(std::fclose(out), 0);
    }
    const glyphstat::tally fromfile = glyphstat::countfile(file.string(), c.how);
    const glyphstat::tally frombuffer = glyphstat::countbytes(c.text, c.how);
    EXPECT_TRUE(frombuffer == fromfile);
    EXPECT_EQ(glyphstat::render(frombuffer, glyphstat::format::stats), glyphstat::render(fromfile, glyphstat::format::stats));
  }
  fs::remove(file);
  std::vector<glyphstat::tally> counted(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t at = 0; at < counted.size(); ++at) {
      threads.emplace_back([&, at] { counted[at] = glyphstat::countbytes(at % 2 == 0 ? english : german, {.alphabet = "de"}); });
    }
  }
  const glyphstat::tally englishtally = glyphstat::countbytes(english, {.alphabet = "de"});
  const glyphstat::tally germantally = glyphstat::countbytes(german, {.alphabet = "de"});
  for (std::size_t at = 0; at < counted.size(); ++at) EXPECT_TRUE(counted[at] == (at % 2 == 0 ? englishtally : germantally));
}

// A message's text as the program writes it: a name with control characters, C1
// controls or bytes that are not UTF-8 can neither steer a terminal nor forge a line.
TEST(Library, PrintableEscapesWhatCouldSteerATerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"glyphstat: plain.txt not found\n", "glyphstat: plain.txt not found\n"},
      {"a\nb\n", "a\\nb\n"},
      {"tab\there\r\x1b[31m\x01\x7f", "tab\\there\\r\\e[31m\\x01\\x7f"},
      {"K\xC3\xB6ln \xE2\x80\x94 \xF0\x9F\x98\x80", "K\xC3\xB6ln \xE2\x80\x94 \xF0\x9F\x98\x80"},  // UTF-8 stands
      {"\xC2\x9B" "31m", "\\xc2\\x9b31m"},                                                           // a C1 control
      {"\xFF\xC3(\xED\xA0\x80\xC0\xAF", "\\xff\\xc3(\\xed\\xa0\\x80\\xc0\\xaf"},                  // not UTF-8
      {"cut \xE2\x82", "cut \\xe2\\x82"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(glyphstat::printable(text), shown) << text;
}

// What the program says beside a count, as lines: the library's calls give them, in
// the program's words, to the command line and the page alike.
TEST(Library, TheNotesOfATextAndOfAFoldedTally) {
  const glyphstat::tally plain = glyphstat::countbytes("just ascii\n", {.alphabet = "de"});
  EXPECT_TRUE(glyphstat::textnotes(plain, "plain.txt").empty());
  // An ill-formed byte and two letters outside German.
  const glyphstat::tally mixed = glyphstat::countbytes("caf\xC3\xA9 \xFF \xC3\xA9t\xC3\xA9\n", {.alphabet = "de"});
  EXPECT_EQ(glyphstat::textnotes(mixed, "mixed.txt"),
            (std::vector<std::string>{
                "mixed.txt: 1 ill-formed sequence (not UTF-8), each counted as a non-letter",
                "mixed.txt: 3 letters outside the alphabet de (\xC3\xA9 3), each counted as a non-letter: -a la "
                "(Latin), -a auto, --fold-accents (a letter with a mark) or an alphabet file would count them"}));
  // The classic reading's notes: a 0x1A that ended the text, of a buffer of known size.
  const glyphstat::tally ended = glyphstat::countbytes("abc\x1A" "def");
  const std::vector<std::string> lines = glyphstat::textnotes(ended, "ended.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ended.txt: the text ends at the 0x1A at byte 4", 0), 0u) << lines[0];
  // A tally of German counted without -i holds İ outside its alphabet; -i would count it.
  const glyphstat::tally istanbul = glyphstat::readtally(glyphstat::writetally(
      glyphstat::countbytes("\xC4\xB0stanbul \xC4\xB0zmir\n", {.alphabet = "de"})));
  EXPECT_EQ(glyphstat::foldnotes(istanbul, "de.json"),
            (std::vector<std::string>{"de.json: -i counts 2 letters outside the alphabet de (\xC4\xB0 2) as letters when "
                                      "it counts a text, but this tally holds them as non-letters: count the text with "
                                      "-i for the same counts"}));
  EXPECT_TRUE(glyphstat::foldnotes(plain, "plain.json").empty());
}

}  // namespace
