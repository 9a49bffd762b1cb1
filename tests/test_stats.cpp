// The statistics: each figure against exact arithmetic, the section of small texts,
// the period search and the Caesar break end to end on every reading path, the
// comparison of two texts, and what is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "count/lettersample.hpp"
#include "process.hpp"
#include "render/compare.hpp"
#include "render/stats.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;
using namespace testing_process;
namespace fs = std::filesystem;

std::string shown(const std::optional<long double>& value, int decimals) {
  return value ? fixed(*value, decimals) : std::string("none");
}

// A view of letters "a", "b", ... with these counts and pairs.
letterview viewof(const std::vector<count>& counts, const std::vector<letterview::pair>& pairs = {}) {
  letterview view;
  for (std::size_t at = 0; at < counts.size(); ++at) view.forms.emplace_back(1, static_cast<char>('a' + at));
  view.counts = counts;
  view.pairs = pairs;
  return view;
}

struct exactcase {
  const char* name;
  std::vector<count> counts;
  std::vector<letterview::pair> pairs;
  std::vector<count> expected;  // a reference's counts, for chi-squared and the divergence
  // index of coincidence, normalised, entropy, next-letter entropy, chi-squared,
  // Jensen-Shannon divergence: "none" where undefined
  std::array<const char*, 6> figures;
};

// Made by tests/stats_reference.py with fractions and 80-digit decimals.
const std::vector<exactcase> exactcases = {
    {"one letter once", {1ull, 0ull}, {}, {1ull, 1ull}, {"none", "none", "0.0000", "none", "1.00", "0.3113"}},
    {"one letter five times", {5ull, 0ull}, {{0, 0, 4ull}}, {1ull, 1ull}, {"1.000000", "2.0000", "0.0000", "0.0000", "5.00", "0.3113"}},
    {"two letters equally", {3ull, 3ull}, {{0, 1, 3ull}, {1, 0, 2ull}}, {1ull, 1ull}, {"0.400000", "0.8000", "1.0000", "0.0000", "0.00", "0.0000"}},
    {"near 2^63", {9223372036854775803ull, 4611686018427387907ull, 12345ull}, {{0, 1, 4611686018427387905ull}, {1, 0, 4611686018427387904ull}, {2, 2, 12344ull}, {0, 0, 4611686018427387904ull}}, {4611891909559482553ull, 2305637118081599303ull, 6172ull}, {"0.555556", "1.6667", "0.9183", "0.6667", "55155165726.47", "0.0000"}},
    {"one large, many small", {4611686018427387911ull, 1ull, 1ull, 1ull, 2ull}, {{0, 0, 4611686018427387901ull}, {0, 4, 1ull}, {0, 1, 1ull}, {0, 2, 1ull}}, {2305843009213693952ull, 1ull, 1ull, 0ull, 1ull}, {"1.000000", "5.0000", "0.0000", "0.0000", "1.00", "0.0000"}},
    {"sample-like", {81ull, 15ull, 28ull, 43ull, 127ull, 22ull, 20ull, 61ull}, {{0, 1, 9ull}, {0, 2, 5ull}, {1, 2, 4ull}, {2, 0, 17ull}, {2, 7, 3ull}, {7, 4, 30ull}, {4, 7, 11ull}, {4, 4, 2ull}, {4, 0, 7ull}}, {8200ull, 1500ull, 2800ull, 4300ull, 12700ull, 2200ull, 2000ull, 6100ull}, {"0.189273", "1.5142", "2.6533", "0.5920", "0.01", "0.0000"}},
};

TEST(Stats, FiguresAgreeWithExactArithmetic) {
  for (const exactcase& test : exactcases) {
    statsrequest request;
    request.letters = viewof(test.counts, test.pairs);
    request.classes = static_cast<std::uint32_t>(test.counts.size());
    const statistics stats = computestats(request);
    std::optional<long double> normalised;
    if (stats.coincidence) normalised = *stats.coincidence * request.classes;
    const letterview expected = viewof(test.expected);
    const std::array<std::string, 6> got = {
        shown(stats.coincidence, 6),
        shown(normalised, 4),
        shown(stats.entropy, 4),
        shown(stats.nextentropy, 4),
        shown(chisquaredof(request.letters, expected).value, 2),
        shown(jensenshannon(request.letters, expected), 4),
    };
    for (std::size_t at = 0; at < got.size(); ++at) EXPECT_EQ(got[at], test.figures[at]) << test.name << ", figure " << at;
  }
  // A small negative sum never shows a sign.
  EXPECT_EQ(fixed(-1e-12L, 4), "0.0000");
  EXPECT_EQ(fixed(-0.0L, 2), "0.00");
}

// The statistics section of a text, by the classic reading.
std::string sectionof(std::string_view text, bool folded = false) {
  Tally tally = testing_common::countall(text);
  if (folded) foldcase(tally);
  statsrequest request;
  request.letters = lettersof(tally);
  request.classes = folded ? 26 : 52;
  return renderstats(computestats(request));
}

TEST(Stats, SectionOfSmallTexts) {
  const std::string unreliable = "Fewer than 100 letters: these figures are unreliable on so few letters.\n";
  struct sectioncase {
    const char* text;
    std::string section;
  };
  const std::vector<sectioncase> cases = {
      // One letter repeated: every pair is the same, nothing is uncertain.
      {"aaaa",
       "Statistics:\n\nLetters = 4\nDistinct letters = 1 of 52\nIndex of coincidence = 1.000000 (normalised: "
       "52.0000)\nEntropy = 0.0000 bits a letter\nNext-letter entropy = 0.0000 bits a letter\n" + unreliable},
      // Two letters equally often, each always followed by the other.
      {"abab ab",
       "Statistics:\n\nLetters = 6\nDistinct letters = 2 of 52\nIndex of coincidence = 0.400000 (normalised: "
       "20.8000)\nEntropy = 1.0000 bits a letter\nNext-letter entropy = 0.0000 bits a letter\n" + unreliable},
      // One letter: no pair, so no next letter.
      {"a", "Statistics:\n\nLetters = 1\nDistinct letters = 1 of 52\nIndex of coincidence = undefined (fewer than 2 "
            "letters)\nEntropy = 0.0000 bits a letter\nNext-letter entropy = undefined (no letter pairs)\n" + unreliable},
      {" 1 2 ", "Statistics:\n\nLetters = 0\nDistinct letters = 0 of 52\nIndex of coincidence = undefined (fewer than "
                "2 letters)\nEntropy = undefined (no letters)\nNext-letter entropy = undefined (no letter pairs)\n" +
                    unreliable},
  };
  for (const sectioncase& test : cases) EXPECT_EQ(sectionof(test.text), test.section) << "text: \"" << test.text << "\"";
  // a is followed by b twice and by c twice (one bit, in 4 of the 6 pairs); b and c
  // always by a.
  const std::string branching = sectionof("abacab ac");
  EXPECT_NE(branching.find("Next-letter entropy = 0.6667 bits a letter\n"), std::string::npos) << branching;
  // Folded by -i, the alphabet has 26 letters and A is a.
  Tally folded = testing_common::countall("Aa");
  foldcase(folded);
  EXPECT_NE(renderstats(computestats({.letters = lettersof(folded), .classes = 26})).find("Index of coincidence = 1.000000 (normalised: 26.0000)"),
            std::string::npos);
}

// The English sample shipped with the program, enciphered letter by letter: letter
// number i moves key[i mod key length] places on (Caesar: a key of one letter).
std::string encipher(const std::string& text, const std::string& key) {
  std::string out;
  std::size_t letter = 0;
  for (const char c : text) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    if (!upper && !lower) {
      out += c;
      continue;
    }
    const char base = upper ? 'A' : 'a';
    out += static_cast<char>(base + (c - base + key[letter++ % key.size()] - 'a') % 26);
  }
  return out;
}

std::string sample() { return readfile(fs::path(GLYPHSTAT_SOURCE) / "sample" / "sample.txt"); }

// The line that holds `marker`, or with `after` the line after the one that ends in it.
std::string linefollowing(const std::string& out, const std::string& marker, bool after = true) {
  const std::size_t at = out.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t start = after ? at + marker.size() : out.rfind('\n', at) + 1;
  return out.substr(start, out.find('\n', start) - start);
}

// Every way the text can reach the program: a file read twice, a pipe read once,
// in the classic letters and in an alphabet.
struct readingpath {
  const char* name;
  std::vector<std::string> options;
  bool piped;
};
const std::vector<readingpath> paths = {
    {"classic, a file", {}, false},
    {"classic, a pipe", {}, true},
    {"an alphabet, a file", {"-a", "en"}, false},
    {"an alphabet, a pipe", {"-a", "en"}, true},
};

outcome runon(const fs::path& dir, const readingpath& path, std::vector<std::string> options, const std::string& text) {
  writefile(dir / "in.txt", text);
  std::vector<std::string> args = path.options;
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path.piped ? "-" : "in.txt");
  testing_process::options how;
  if (path.piped) {
    how.feed = [text](int fd) {
      std::string_view rest = text;
      while (!rest.empty()) {
        const ssize_t wrote = ::write(fd, rest.data(), rest.size());
        if (wrote <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(wrote));
      }
    };
  }
  return runtool(dir, args, how);
}

TEST(Stats, PeriodSearchFindsTheKeyLengthOfAVigenereText) {
  scratchdir scratch;
  for (const std::string key : {"lemon", "cab", "glyphs"}) {
    const std::string text = encipher(sample(), key);
    for (const readingpath& path : paths) {
      const outcome run = runon(scratch.path(), path, {"-i", "--format=stats"}, text);
      ASSERT_EQ(run.status, 0) << run.err;
      char best[32];
      std::snprintf(best, sizeof best, "Period %2zu:", key.size());
      const std::string line = linefollowing(run.out, "<- best", false);
      EXPECT_TRUE(line.starts_with(best)) << "key " << key << ", " << path.name << ":\n" << run.out;
    }
  }
  // The letters are the text's, in order, all of them.
  const outcome all = runon(scratch.path(), paths[1], {"-s"}, "ab, cd\r\nef\x1Ag");
  EXPECT_NE(all.out.find("Period search over all 6 letters:\n"), std::string::npos) << all.out;
}

TEST(Stats, ShiftsBreakACaesarText) {
  scratchdir scratch;
  std::string plain;
  for (const char c : sample()) {
    if (std::isalpha(static_cast<unsigned char>(c)) && plain.size() < 40) plain += static_cast<char>(std::tolower(c));
  }
  for (const int shift : {1, 7, 13, 25}) {
    const std::string text = encipher(sample().substr(0, 700), std::string(1, static_cast<char>('a' + shift)));
    for (const readingpath& path : paths) {
      const outcome run = runon(scratch.path(), path, {"--shifts"}, text);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string first = linefollowing(run.out, "Shifts by log-likelihood (bits a letter), and chi-squared:\n");
      char start[8];
      std::snprintf(start, sizeof start, "%2d  ", shift);
      EXPECT_TRUE(first.starts_with(start)) << "shift " << shift << ", " << path.name << ":\n" << run.out;
      EXPECT_TRUE(first.ends_with("  " + plain)) << first;
      EXPECT_NE(run.out.find("Chi-squared against en = "), std::string::npos);
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n') -
                    std::count(run.out.begin(), run.out.find("Shifts by") + run.out.begin(), '\n'),
                27);  // the heading and one line for each of the 26 shifts
    }
  }
}

// Passages of the benchmark's English-like text (a fixed seed), as letters 0 to 25
// of a view of a to z, one after another, each enciphered with a key of shifts.
class passages {
 public:
  passages() {
    for (const char c : bench::englishtext(std::size_t{2} << 20, 7)) {
      if (std::isalpha(static_cast<unsigned char>(c))) english.push_back(static_cast<std::uint32_t>(std::tolower(c) - 'a'));
    }
  }
  std::vector<std::uint32_t> next(std::size_t length, const std::vector<std::uint32_t>& key) {
    if (at + length > english.size()) at = 0;
    std::vector<std::uint32_t> letters;
    for (std::size_t letter = 0; letter < length; ++letter) {
      letters.push_back((english[at + letter] + key[letter % key.size()]) % 26);
    }
    at += length;
    return letters;
  }
  std::uint32_t below(std::uint32_t most) { return static_cast<std::uint32_t>(random() % most); }
  std::vector<std::uint32_t> key(std::size_t length) {
    std::vector<std::uint32_t> shifts;
    while (shifts.size() < length) shifts.push_back(below(26));
    return shifts;
  }

 private:
  std::vector<std::uint32_t> english;
  std::size_t at = 0;
  std::mt19937_64 random{20240601};
};

// The view of a to z with the counts of `letters`.
letterview alphabetof(const std::vector<std::uint32_t>& letters) {
  letterview view = viewof(std::vector<count>(26));
  for (const std::uint32_t letter : letters) ++view.counts[letter];
  return view;
}

TEST(Stats, PeriodSearchMarksOnlyWhatStandsOut) {
  passages text;
  // Plain English and Caesar texts have no period: every period's mean is that of
  // period 1, give or take what the columns' lengths scatter.
  for (const std::size_t length : {300, 700, 2000, 5000}) {
    int marked = 0;
    for (int passage = 0; passage < 20; ++passage) {
      marked += searchperiods(text.next(length, {passage % 2 == 0 ? 0 : text.below(26)}), 26, 20).best != 0;
    }
    EXPECT_LE(marked, 1) << length << " letters of plain text";
  }
  // Vigenere texts: the key's length, not a multiple or a divisor of it.
  struct band {
    std::size_t shortest, longest;
    int texts, right;
  };
  for (const band& test : {band{200, 300, 200, 190}, band{300, 1000, 50, 49}, band{1000, 5000, 50, 49}}) {
    int right = 0;
    std::string wrong;
    for (int passage = 0; passage < test.texts; ++passage) {
      const std::size_t keylength = 3 + text.below(10);
      const std::size_t length = test.shortest + text.below(static_cast<std::uint32_t>(test.longest - test.shortest + 1));
      const int best = searchperiods(text.next(length, text.key(keylength)), 26, 20).best;
      if (best == static_cast<int>(keylength)) {
        ++right;
      } else {
        wrong += " key " + std::to_string(keylength) + " of " + std::to_string(length) + " letters: " + std::to_string(best) + ";";
      }
    }
    EXPECT_GE(right, test.right) << test.shortest << " to " << test.longest << " letters:" << wrong;
  }
  // Nothing stands out where every letter is the same, or where there are too few.
  EXPECT_EQ(searchperiods(std::vector<std::uint32_t>(400, 3), 26, 20).best, 0);
  EXPECT_EQ(searchperiods({0, 1, 0, 1, 0, 1}, 26, 3).best, 0);
  // A period as plain as can be stands out at once.
  std::vector<std::uint32_t> cycle;
  for (int letter = 0; letter < 60; ++letter) cycle.push_back(static_cast<std::uint32_t>(letter % 4));
  EXPECT_EQ(searchperiods(cycle, 26, 20).best, 4);
}

TEST(Stats, ShiftsRankTheRightShiftFirstAtLeastAsOftenAsChiSquared) {
  passages text;
  const letterview english = builtinreference("en")->letters;
  for (const std::size_t length : {10, 15, 20, 25, 30, 40}) {
    int likeliest = 0, lowestchi = 0;
    for (int passage = 0; passage < 100; ++passage) {
      const std::uint32_t shift = text.below(26);
      statsrequest request;
      request.letters = alphabetof(text.next(length, {shift}));
      request.classes = 26;
      request.shifts = true;
      request.shiftreference = english;
      const statistics stats = computestats(request);
      ASSERT_EQ(stats.shiftlines.size(), 26u);
      likeliest += stats.shiftlines.front().shift == shift;
      const auto chi = std::min_element(stats.shiftlines.begin(), stats.shiftlines.end(),
                                        [](const shiftline& a, const shiftline& b) { return *a.value < *b.value; });
      lowestchi += chi->shift == shift;
    }
    EXPECT_GE(likeliest, lowestchi) << length << " letters";
    if (length >= 20) {
      EXPECT_GE(likeliest, 95) << length << " letters";
    }
  }
}

TEST(Stats, KeyOfAVigenereText) {
  passages text;
  const letterview english = builtinreference("en")->letters;
  const letterview cycle = viewof(std::vector<count>(26));
  const shiftscorer scorer(cycle, english);
  // At 40 letters a column every key is found, near enough.
  for (std::size_t keylength = 1; keylength <= 12; ++keylength) {
    int right = 0;
    for (int passage = 0; passage < 20; ++passage) {
      const std::vector<std::uint32_t> key = text.key(keylength);
      right += findkey(text.next(40 * keylength, key), cycle, scorer, static_cast<int>(keylength)).shifts == key;
    }
    EXPECT_GE(right, 19) << "keys of " << keylength;
  }
  // End to end: the key of the best period, or of the one asked for, decodes the
  // text; a Caesar text has a shift.
  scratchdir scratch;
  std::string plain;
  for (const char c : sample()) {
    if (std::isalpha(static_cast<unsigned char>(c)) && plain.size() < 200) plain += static_cast<char>(std::tolower(c));
  }
  struct keycase {
    std::string key;
    std::vector<std::string> options;
    std::string line;
  };
  const std::vector<keycase> cases = {
      {"glyphs", {"--key"}, "Key of period 6, the best: glyphs"},
      {"glyphs", {"--period=6"}, "Key of period 6: glyphs"},
      {"glyphs", {"--period=3"}, ""},
      {"h", {"--key"}, "Key of period 1 (no period stands out): shift 7 (h)"},
      {"h", {"--period=1", "--periods=0"}, "Key of period 1: shift 7 (h)"},
  };
  for (const keycase& test : cases) {
    std::vector<std::string> options = test.options;
    options.push_back("--format=stats");
    const outcome run = runon(scratch.path(), paths[0], options, encipher(sample(), test.key));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = linefollowing(run.out, "Key of period", false);
    if (test.line.empty()) {
      EXPECT_TRUE(line.starts_with("Key of period 3: ")) << run.out;
      EXPECT_EQ(run.out.find("Decoded: " + plain), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(line, test.line) << run.out;
    EXPECT_EQ(linefollowing(run.out, "Decoded: "), plain) << run.out;
  }
}

TEST(Stats, FiguresAreOfTheLettersFoldedByCase) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  std::string capitals = readfile(fs::path(GLYPHSTAT_SOURCE) / "sample" / "vigenere.txt");
  const std::string small = capitals;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  writefile(dir / "capitals.txt", capitals);
  writefile(dir / "small.txt", small);
  const std::vector<std::string> stats = {"--format=stats", "--shifts", "--key"};
  const auto statsof = [&](const std::string& name, bool ignorecase) {
    std::vector<std::string> args = stats;
    if (ignorecase) args.push_back("-i");
    args.push_back(name);
    return runtool(dir, args).out;
  };
  const std::string folded = statsof("small.txt", true);
  EXPECT_NE(folded.find("Letters (case folded) = 847\nDistinct letters = 26 of 26\n"), std::string::npos) << folded;
  EXPECT_NE(folded.find("(normalised: 1.1573)"), std::string::npos) << folded;
  EXPECT_EQ(statsof("capitals.txt", false), folded);
  EXPECT_EQ(statsof("capitals.txt", true), folded);
  EXPECT_EQ(statsof("small.txt", false), folded);
  // The report above them keeps its case.
  const outcome report = runtool(dir, {"-s", "capitals.txt"});
  EXPECT_NE(report.out.find("\nA: "), std::string::npos) << report.out;
  EXPECT_EQ(report.out.find("\na: "), std::string::npos) << report.out;
  // A text with no letters of case says nothing of folding.
  writefile(dir / "cjk.txt", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x80");
  EXPECT_NE(runtool(dir, {"-a", "auto", "--format=stats", "cjk.txt"}).out.find("\nLetters = 3\nDistinct letters = 2 of 2\n"),
            std::string::npos);
}

TEST(Stats, SampleIsTheFirstLettersWhereverTheBlocksAreCut) {
  const std::string text = "Ab c\r\rd\xC3\xA9 e\xCC\x81\x1A" "f";
  const symbolmap map(readalphabet("a\nb\nc\nd\ne\n\xC3\xA9\n").letters, {});
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    samplecollector classic(4), unicode(map, nullptr);
    for (samplecollector* collector : {&classic, &unicode}) {
      collector->add({bytes, cut});
      collector->add({bytes + cut, text.size() - cut});
    }
    // The classic letters stop at the 0x1A and at the limit of 4; in the alphabet, é
    // (written whole or as e and a combining accent) is a letter of its own, and
    // A, f and the 0x1A are no letters of it.
    EXPECT_EQ(classic.finish(), (std::vector<std::uint32_t>{1, 28, 29, 30})) << "cut at " << cut;
    EXPECT_TRUE(classic.more());
    EXPECT_EQ(unicode.finish(), (std::vector<std::uint32_t>{2, 3, 4, 6, 6})) << "cut at " << cut;
    EXPECT_FALSE(unicode.more());
  }
  // The second reading of a file takes the bytes the count took, not what was
  // written after them.
  scratchdir scratch;
  writefile(scratch.path() / "grown.txt", "ab cd" "ef");
  const int fd = ::open((scratch.path() / "grown.txt").c_str(), O_RDONLY);
  samplecollector collector;
  ASSERT_TRUE(collectsample(fd, 0, 5, collector).ok);
  ::close(fd);
  EXPECT_EQ(collector.finish(), (std::vector<std::uint32_t>{27, 28, 29, 30}));
}

TEST(Stats, CompareTwoTexts) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "a.txt", "aaab");
  writefile(dir / "b.txt", "abb cc");
  // A: a 3, b 1; pairs aa 2, ab 1 of 3. B: a 1, b 2, c 2; pairs ab, bb, cc of 4.
  // B ranks b, c, a. Chi-squared: A's counts 3, 1 and half a count for c, of 4.5;
  // E = 5 x (3, 1, 0.5) / 4.5; (1 - 10/3)^2 / (10/3) + (2 - 10/9)^2 / (10/9) +
  // (2 - 5/9)^2 / (5/9) = 1.6333 + 0.7111 + 3.7556 = 6.10.
  const std::string expected =
      "Comparison of b.txt (B) with a.txt (A):\n\n"
      "Letters in A = 4\nLetters in B = 5\n\n"
      "Letter         A         B       B - A   Rank\n"
      "a:        75.00%    20.00%     -55.00%     -2\n"
      "b:        25.00%    40.00%     +15.00%     +1\n"
      "c:         0.00%    40.00%     +40.00%    new\n\n"
      "Pairs whose shares differ most:\n\n"
      "Pair           A         B       B - A\n"
      "aa:       66.67%     0.00%     -66.67%\n"
      "bb:        0.00%    25.00%     +25.00%\n"
      "cc:        0.00%    25.00%     +25.00%\n"
      "ab:       33.33%    25.00%      -8.33%\n\n"
      "Chi-squared of B against A = 6.10 (2 degrees of freedom)\n"
      "Letters A lacks, each given half a count of it: c\n"
      "Jensen-Shannon divergence = 0.3349 bits\n";
  const outcome texts = runtool(dir, {"--compare", "a.txt", "b.txt"});
  EXPECT_EQ(texts.out, expected) << texts.err;
  // Into a new file, whose name, if it exists, is refused before anything is read.
  const outcome intofile = runtool(dir, {"--compare", "a.txt", "b.txt", "-o", "c.txt"});
  EXPECT_EQ(intofile.status, 0) << intofile.err;
  EXPECT_EQ(readfile(dir / "c.txt"), expected);
  const outcome taken = runtool(dir, {"--compare", "missing.txt", "b.txt", "-o", "c.txt"});
  EXPECT_EQ(taken.err, "c.txt already exists\n");
  EXPECT_EQ(taken.status, 254);
  // A tally stands for its text.
  ASSERT_EQ(runtool(dir, {"--json", "a.txt", "a.json"}).status, 0);
  std::string named = expected;
  named.replace(named.find("a.txt"), 5, "a.json");
  EXPECT_EQ(runtool(dir, {"--compare", "a.json", "b.txt"}).out, named);
  // Two identical texts do not diverge.
  const outcome same = runtool(dir, {"--compare", "b.txt", "b.txt"});
  EXPECT_NE(same.out.find("Chi-squared of B against A = 0.00 (2 degrees of freedom)\nJensen-Shannon divergence = 0.0000 bits\n"),
            std::string::npos)
      << same.out;
  // Standard input is read once: not as both sides, the second an empty text.
  const outcome twice = runtool(dir, {"--compare", "-", "-"}, {.stdinpath = (dir / "a.txt").string()});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "glyphstat: --compare reads standard input once: give - for one of A and B (see glyphstat --help)\n");
}

std::string seehelp(const std::string& message) { return "glyphstat: " + message + " (see glyphstat --help)\n"; }

TEST(Stats, CompareByRank) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "a.txt", "aaab");
  writefile(dir / "b.txt", "abb cc");
  // A ranks a 3, b 1; B ranks b 2, c 2 (equal counts in the alphabet's order), a 1.
  // Pairs by rank: A's aa 2, ab 1 of 3; B's ab, bb, cc 1 each of 4, equal counts by
  // their second letter, and -t 1 lists the first. Index of coincidence: A 6 / 12,
  // B 4 / 20. The rank distributions (.75, .25, 0) and (.4, .4, .2) diverge by 0.1516.
  const std::string expected =
      "Comparison by rank of b.txt (B) with a.txt (A):\n\n"
      "Letters in A = 4\nLetters in B = 5\n\n"
      "Rank  A             B                  B - A\n"
      "   1  a:    75.00%  b:    40.00%     -35.00%\n"
      "   2  b:    25.00%  c:    40.00%     +15.00%\n"
      "   3                a:    20.00%     +20.00%\n\n"
      "Pairs by rank:\n\n"
      "Rank  A              B                   B - A\n"
      "   1  aa:    66.67%  ab:    25.00%     -41.67%\n\n"
      "Index of coincidence of A = 0.500000\n"
      "Index of coincidence of B = 0.200000\n"
      "Jensen-Shannon divergence by rank = 0.1516 bits\n";
  const outcome ranked = runtool(dir, {"--compare", "--by-rank", "-t", "1", "a.txt", "b.txt"});
  EXPECT_EQ(ranked.out, expected) << ranked.err;
  // -t limits the pairs of the comparison by letter too, which lists 20 without it.
  const outcome top = runtool(dir, {"--compare", "-t", "1", "a.txt", "b.txt"});
  EXPECT_NE(top.out.find("Pair           A         B       B - A\naa:       66.67%     0.00%     -66.67%\n\nChi"),
            std::string::npos)
      << top.out;

  // Tallies of two alphabets compare by rank, and only so; a letter is padded by the
  // columns it takes, not its bytes (the CJK letters take two).
  writefile(dir / "zh.txt", "\xE4\xBD\xA0\xE4\xBD\xA0\xE5\xA5\xBD");
  ASSERT_EQ(runtool(dir, {"-a", "auto", "--json", "zh.txt", "zh.json"}).status, 0);
  EXPECT_EQ(runtool(dir, {"--compare", "zh.json", "a.txt"}).status, 250);
  const outcome languages = runtool(dir, {"--compare", "--by-rank", "zh.json", "a.txt"});
  EXPECT_EQ(languages.status, 0) << languages.err;
  EXPECT_NE(languages.out.find("Rank  A              B                   B - A\n"
                               "   1  \xE4\xBD\xA0:    66.67%  a:     75.00%      +8.33%\n"
                               "   2  \xE5\xA5\xBD:    33.33%  b:     25.00%      -8.33%\n"),
            std::string::npos)
      << languages.out;
  // The comparison by letter pads so too: a row of ä lines up with a row of a.
  writefile(dir / "de.txt", "a\xC3\xA4 \xC3\xA4");
  const outcome german = runtool(dir, {"-a", "de", "--compare", "de.txt", "de.txt"});
  EXPECT_NE(german.out.find("\xC3\xA4:        66.67%    66.67%       0.00%      =\n"
                            "a:        33.33%    33.33%       0.00%      =\n"),
            std::string::npos)
      << german.out;

  // With -n 3 and -k 1 the trigrams and skipgrams whose shares differ most follow the
  // pairs: abc is all of A's trigrams and none of B's; A's skipgrams are ac twice and
  // c a (across the space) once, B's ad alone.
  writefile(dir / "c.txt", "abc abc");
  writefile(dir / "d.txt", "abd");
  const outcome grams = runtool(dir, {"--compare", "-n", "3", "-k", "1", "-t", "1", "c.txt", "d.txt"});
  EXPECT_NE(grams.out.find("\nTrigrams whose shares differ most:\n\n"
                           "Trigram         A         B       B - A\n"
                           "abc:      100.00%     0.00%    -100.00%\n\n"
                           "Skipgrams of gap 1 whose shares differ most:\n\n"
                           "Skipgram         A         B       B - A\n"
                           "ad:          0.00%   100.00%    +100.00%\n\nChi"),
            std::string::npos)
      << grams.out;
  const outcome rankedgrams = runtool(dir, {"--compare", "--by-rank", "-n", "3", "c.txt", "d.txt"});
  EXPECT_NE(rankedgrams.out.find("\nTrigrams by rank:\n\n"
                                 "Rank  A               B                    B - A\n"
                                 "   1  abc:   100.00%  abd:   100.00%       0.00%\n\nIndex"),
            std::string::npos)
      << rankedgrams.out;
}

TEST(Stats, CompareWithAReference) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", sample());
  // The text in lower case against en's shares, whichever side it stands on: the
  // chi-squared of the statistics against en.
  const std::string chi = linefollowing(runtool(dir, {"--format=stats", "-r", "en", "in.txt"}).out,
                                        "Chi-squared against en = ");
  ASSERT_FALSE(chi.empty());
  for (const std::vector<std::string>& operands : {std::vector<std::string>{"in.txt", "en"}, {"en", "in.txt"}}) {
    const outcome run = runtool(dir, {"--compare", operands[0], operands[1]});
    ASSERT_EQ(run.status, 0) << run.err;
    const bool textfirst = operands[0] == "in.txt";
    EXPECT_EQ(linefollowing(run.out, textfirst ? "Chi-squared of A against B = " : "Chi-squared of B against A = "), chi)
        << run.out;
    EXPECT_NE(run.out.find(std::string("Letters in ") + (textfirst ? "B" : "A") + ": none, en is a table of shares\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\nPairs: en gives the shares of letters alone\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\nE:"), std::string::npos) << run.out;
  }
  const outcome ranked = runtool(dir, {"--compare", "--by-rank", "in.txt", "en"});
  EXPECT_NE(ranked.out.find("   1  e:    17.36%  e:    12.68%      -4.67%\n"), std::string::npos) << ranked.out;
  EXPECT_NE(ranked.out.find("\n  26" + std::string(16, ' ') + "z:     0.07%      +0.07%\n"), std::string::npos)
      << ranked.out;
  EXPECT_NE(ranked.out.find("Index of coincidence of B = 0.065482\n"), std::string::npos) << ranked.out;
  // ./en is a file called en, as for --reference.
  writefile(dir / "en", "aaab");
  const outcome file = runtool(dir, {"--compare", "./en", "en"});
  EXPECT_NE(file.out.find("Letters in A = 4\n"), std::string::npos) << file.out;

  ASSERT_EQ(runtool(dir, {"--json", "in.txt", "pairs.json"}).status, 0);
  ASSERT_EQ(runtool(dir, {"-k", "1", "--json", "in.txt", "gap.json"}).status, 0);
  expectcases(dir, {
      {"by rank alone", {"--by-rank", "in.txt"}, {}, "",
       seehelp("--by-rank sets the two sides of --compare beside each other by rank"), 2, {}},
      {"a reference has no n-grams", {"--compare", "-n", "3", "in.txt", "en"}, {}, "",
       seehelp("en gives the shares of letters alone: compare it without -n or -k"), 2, {}},
      {"a tally without trigrams", {"--compare", "-n", "3", "in.txt", "pairs.json"}, {}, "",
       seehelp("-n 3 compares n-grams up to 3 letters, and pairs.json holds them up to 2"), 2, {}},
      {"a tally without skipgrams", {"--compare", "--by-rank", "-k", "1", "pairs.json", "in.txt"}, {}, "",
       seehelp("-k 1 compares skipgrams of gaps up to 1, and pairs.json holds none"), 2, {}},
      {"a tally with shorter skipgrams", {"--compare", "-k", "2", "gap.json", "in.txt"}, {}, "",
       seehelp("-k 2 compares skipgrams of gaps up to 2, and gap.json holds them up to gap 1"), 2, {}},
      {"more pairs than there are", {"--compare", "-t", "2705", "in.txt", "in.txt"}, {}, "",
       seehelp("--top takes a whole number from 0 to 2704, not '2705'"), 2, {}},
  });
}

TEST(Stats, RefusedReferencesAndOptions) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", "Hello World\n");
  writefile(dir / "cut.json", "{\"format\": \"glyphstat-tally\", \"version\": 1");
  ASSERT_EQ(runtool(dir, {"-a", "de", "--json", "in.txt", "de.json"}).status, 0);
  ASSERT_EQ(runtool(dir, {"--json", "in.txt", "classic.json"}).status, 0);
  writefile(dir / "russian.txt", "\xD0\xB4\xD0\xB0 \xD0\xBD\xD0\xB5\xD1\x82");
  writefile(dir / "short.txt", "Ooh");
  ASSERT_EQ(runtool(dir, {"--json", "short.txt", "short.json"}).status, 0);
  expectcases(dir, {
      {"an unknown reference", {"-r", "xx", "in.txt"}, {}, "",
       "glyphstat: no reference 'xx': no built-in reference has that name (en), and no file can be read by it\n", 2, {}},
      {"a tally cut short", {"-r", "cut.json", "in.txt", "out.txt"}, {}, "",
       "glyphstat: cut.json: invalid tally: line 1: the document ends early (cut short?)\n", 250, {}},
      {"a reference of another alphabet", {"-r", "de.json", "in.txt"}, {}, "",
       "glyphstat: de.json: can't be a reference for this text: it was counted in the alphabet \"de\", the text in "
       "\"classic\"\n",
       250, {}},
      {"a reference of another reading", {"-a", "de", "-r", "de.json", "--fold-accents", "in.txt"}, {}, "",
       "glyphstat: de.json: can't be a reference for this text: it was read as UTF-8, the text as UTF-8, "
       "folding accents\n",
       250, {}},
      {"texts of two alphabets compared", {"--compare", "de.json", "in.txt"}, {}, "",
       "glyphstat: in.txt: can't be compared with de.json: it was counted in the alphabet \"classic\", de.json in "
       "\"de\"\n",
       250, {}},
      {"shifts in another alphabet need a reference", {"-a", "de", "--shifts", "in.txt"}, {}, "",
       seehelp("--shifts ranks the shifts against a reference: give --reference (a tally of the language)"), 2, {}},
      {"auto has no order to shift letters along", {"-a", "auto", "--shifts", "-r", "en", "in.txt"}, {}, "",
       seehelp("--shifts moves letters along an alphabet, and auto is only the letters the text holds: give "
               "--alphabet"),
       2, {}},
      {"a merge has no letter order", {"-m", "--periods=5", "classic.json"}, {}, "",
       seehelp("--periods searches the letters of a text in order, which a tally does not keep"), 2, {}},
      {"periods beyond the bound", {"--periods=101", "in.txt"}, {}, "",
       seehelp("--periods takes a whole number from 0 to 100, not '101'"), 2, {}},
      {"statistics in an export", {"-s", "--format=tsv", "in.txt"}, {}, "",
       seehelp("--stats adds to the report, the JSON tally or the pictures; --format=tsv has no statistics"), 2, {}},
      {"compare takes two operands", {"--compare", "in.txt"}, {}, "",
       seehelp("--compare takes two texts or tallies (a .json operand is a tally); name the output with --output"), 2, {}},
      {"a reference that lacks the text's letters", {"-a", "ru", "-r", "en", "russian.txt", "out.txt"}, {}, "",
       "glyphstat: the reference en holds only 0 of the 5 letters of the text, and a reference must hold at least "
       "half of them (give --reference a tally of the text's language)\n",
       2, {}},
      {"a tally that lacks the text's letters", {"-r", "short.json", "in.txt", "out.txt"}, {}, "",
       "glyphstat: short.json: can't be a reference for this text: it holds only 2 of the 7 letters of the text, and "
       "a reference must hold at least half of them\n",
       250, {}},
      {"a merge has no letter order for the key", {"-m", "--key", "classic.json"}, {}, "",
       seehelp("--key reads the letters of a text in order, which a tally does not keep"), 2, {}},
      {"a key needs a period", {"--key", "--periods=0", "in.txt"}, {}, "",
       seehelp("--key takes the best period of the period search: give --period=P, or --periods above 0"), 2, {}},
      {"a period beyond the bound", {"--period=0", "in.txt"}, {}, "",
       seehelp("--period takes a whole number from 1 to 100, not '0'"), 2, {}},
      {"a key in another alphabet needs a reference", {"-a", "de", "--period=2", "in.txt"}, {}, "",
       seehelp("--period ranks the shifts against a reference: give --reference (a tally of the language)"), 2, {}},
      {"compare has no statistics", {"--compare", "-r", "en", "in.txt", "in.txt"}, {}, "",
       seehelp("--compare writes a comparison of its own: it takes no --stats, --periods, --reference, --shifts, "
               "--format or --json"),
       2, {}},
  });
  // A classic tally does not say whether it was counted with -i; one with no upper
  // case is named, since it compares case with no case.
  ASSERT_EQ(runtool(dir, {"-i", "--json", "in.txt", "lower.json"}).status, 0);
  const outcome lower = runtool(dir, {"--format=stats", "-r", "lower.json", "in.txt"});
  EXPECT_EQ(lower.status, 0);
  EXPECT_EQ(lower.err, "glyphstat: note: lower.json holds no upper-case letter: if it was counted with -i, give -i too\n");
  EXPECT_EQ(runtool(dir, {"--format=stats", "-i", "-r", "lower.json", "in.txt"}).err, "");
}

TEST(Stats, TheTallyCarriesThemAndStillMerges) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", sample());
  struct kind {
    std::vector<std::string> alphabet, stats;
    const char* field;  // a field the statistics hold
  };
  for (const kind& test : {kind{{}, {"-s", "--shifts"}, "\"shifts\": [\n      {\"shift\": 0, \"loglikelihood\": "},
                           kind{{}, {"--key"}, "\"key\": {\"period\": 1, \"given\": false, \"letters\": 847, \"key\": \"a\", "},
                           kind{{"-a", "auto"}, {"-s", "-r", "en"}, "\"reference\": {\"name\": \"en\", "}}) {
    const std::vector<std::string>& alphabet = test.alphabet;
    std::vector<std::string> withstats = alphabet, without = alphabet;
    withstats.insert(withstats.end(), test.stats.begin(), test.stats.end());
    for (const std::string option : {"--json", "in.txt", "with.json"}) withstats.push_back(option);
    for (const std::string option : {"--json", "in.txt", "without.json"}) without.push_back(option);
    ASSERT_EQ(runtool(dir, withstats).status, 0);
    ASSERT_EQ(runtool(dir, without).status, 0);
    const std::string document = readfile(dir / "with.json");
    EXPECT_NE(document.find("\n  \"stats\": {\"letters\": 847, \"distinct\": "), std::string::npos) << document;
    EXPECT_NE(document.find(test.field), std::string::npos) << document;
    // The statistics are derived: the tally merges as the one without them.
    const outcome merged = runtool(dir, {"-m", "-s", "with.json"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(runtool(dir, {"-m", "with.json"}).out, runtool(dir, {"-m", "without.json"}).out);
    // And the figures a merge gives are those of the text.
    const std::string text = runtool(dir, {"--format=stats", "--periods=0", "in.txt"}).out;
    if (alphabet.empty()) {
      EXPECT_EQ(runtool(dir, {"-m", "--format=stats", "--periods=0", "with.json"}).out, text);
    }
    fs::remove(dir / "with.json");
    fs::remove(dir / "without.json");
  }
}

}  // namespace
