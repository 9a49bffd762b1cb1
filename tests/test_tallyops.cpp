#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

using testing_common::readfile;
using testing_common::countall;

// Texts that reach every kind of count: both cases next to each other, doubles
// across case, spaces in runs, breaks, CRs, and the golden inputs.
std::vector<std::string> texts() {
  std::vector<std::string> all = {
      "", "Aa", "aA AA aa", "  Hello  World  ", "The THE tHe\r\nthe. Ee eE", "x\ty Zz zZ\x1a" "AAAA",
  };
  for (const auto& entry : std::filesystem::directory_iterator(GLYPHSTAT_GOLDEN)) {
    if (entry.path().extension() == ".txt") all.push_back(readfile(entry.path()));
  }
  std::mt19937 random(5);
  const std::string alphabet = "aAbBeE  .\r\n";
  for (int text = 0; text < 50; ++text) {
    std::string bytes(random() % 300, ' ');
    for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
    all.push_back(bytes);
  }
  return all;
}

std::string lowercase(std::string text) {
  for (char& byte : text) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  return text;
}

// Folding a counted tally gives what counting the text in lower case gives, so the
// reports are the same to the byte.
TEST(Foldcase, EqualsCountingTheLowerCasedText) {
  for (const std::string& text : texts()) {
    Tally folded = countall(text);
    foldcase(folded);
    const Tally lowered = countall(lowercase(text));
    Tally loweredfolded = lowered;
    foldcase(loweredfolded);
    EXPECT_EQ(folded, loweredfolded) << "text: " << text;
    EXPECT_EQ(renderreport(folded), renderreport(lowered));
  }
}

TEST(Foldcase, MixedCasePairsBecomeDoubles) {
  Tally tally = countall("Aa aA AA aa");
  EXPECT_EQ(totalsof(tally).doubled, 2u);
  foldcase(tally);
  // One class a letter, in lower case, where "A" stood; the space after them.
  ASSERT_EQ(tally.classcount(), 26u);
  EXPECT_EQ(tally.letters.classes[0].forms.front(), U'a');
  const std::uint32_t a = 1, spaced = tally.spacesymbol();
  EXPECT_EQ(tally.lettercount[a], 8u);
  EXPECT_EQ(tally.pair(a, a), 4u);
  EXPECT_EQ(totalsof(tally).doubled, 4u);
  EXPECT_EQ(tally.pair(spaced, a), 4u);
  EXPECT_EQ(checktally(tally), "");
}

// A text cut just after a space counts, in two tallies added, what it counts whole:
// each part begins as if after a space, and the whole did have one there.
TEST(Addtally, PartsCutAfterASpaceAddUpToTheWhole) {
  for (const std::string& text : texts()) {
    if (text.find('\x1a') != std::string::npos) continue;  // counting stops there
    const Tally whole = countall(text);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      if (text[cut] != ' ') continue;
      Tally sum = countall(text.substr(0, cut + 1));
      ASSERT_TRUE(addtally(sum, countall(text.substr(cut + 1))));
      EXPECT_EQ(sum, whole) << "cut after byte " << cut << " of: " << text;
    }
  }
}

// The sum is all or nothing: here the one count that overflows is the last one added.
TEST(Addtally, RefusesOverflowAndLeavesTheSumAlone) {
  const std::uint64_t spaces = pairkey(space, space);
  Tally sum = countall("ab");
  sum.digraphcount[spaces] = 1;
  const Tally before = sum;
  Tally big = countall("ab");
  big.digraphcount[spaces] = ~count{0};
  EXPECT_FALSE(addtally(sum, big));
  EXPECT_EQ(sum, before);

  big.digraphcount[spaces] = ~count{0} - 1;  // up to 2^64 - 1 exactly
  EXPECT_TRUE(addtally(sum, big));
  EXPECT_EQ(sum.pair(space, space), ~count{0});
  EXPECT_EQ(lettertotal(sum), 4u);
}

// A weight is the tally added to itself that many times, and is all or nothing: a
// count, or the letter total, past 2^64 - 1 leaves the tally alone.
TEST(Scaletally, IsAddingToItselfAndRefusesOverflow) {
  const Tally empty = countall("");
  for (const std::string& text : texts()) {
    const Tally once = countall(text);
    Tally thrice = once;
    ASSERT_TRUE(addtally(thrice, once) && addtally(thrice, once));
    Tally weighted = once;
    ASSERT_TRUE(scaletally(weighted, 3));
    EXPECT_EQ(weighted, thrice) << "text: " << text;
    ASSERT_TRUE(scaletally(weighted, 0));
    EXPECT_EQ(weighted, empty) << "text: " << text;
  }
  Tally big = countall("ab");
  big.digraphcount[pairkey(space, space)] = (~count{0} / 2) + 1;
  const Tally before = big;
  EXPECT_FALSE(scaletally(big, 2));
  EXPECT_EQ(big, before);
  // Each letter fits when doubled, their sum does not.
  big = countall("ab");
  big.lettercount[1] = big.lettercount[2] = count{1} << 62;
  EXPECT_FALSE(scaletally(big, 2));
  EXPECT_TRUE(scaletally(big, 1));
}

// Every tally that counting, adding and folding make passes the check.
TEST(Checktally, AcceptsCountedAddedAndFoldedTallies) {
  Tally sum;
  for (const std::string& text : texts()) {
    Tally tally = countall(text);
    EXPECT_EQ(checktally(tally), "") << "text: " << text;
    ASSERT_TRUE(addtally(sum, tally));
    foldcase(tally);
    EXPECT_EQ(checktally(tally), "") << "folded text: " << text;
  }
  EXPECT_EQ(checktally(sum), "");
  foldcase(sum);
  EXPECT_EQ(checktally(sum), "");
}

// Each case breaks one condition of a counted tally ("Hello  World", with a space
// pair) and names what the check must say. (What a classic document states beside
// its lists, the totals and the doubled letters, the reader checks: test_json.cpp.)
TEST(Checktally, FindsEachInconsistency) {
  constexpr std::uint32_t H = 8, W = 23, d = 30, e = 31;
  struct breakcase {
    const char* name;
    std::function<void(Tally&)> spoil;
    const char* says;
  };
  const std::vector<breakcase> cases = {
      {"non-letter count", [](Tally& t) { t.lettercount[0] = 1; }, "counts for the non-letter"},
      {"pair with a symbol past the space", [](Tally& t) { t.digraphcount[pairkey(e, 54)] = 1; }, "no letters"},
      {"pair from the non-letter", [](Tally& t) { t.digraphcount[pairkey(0, e)] = 1; }, "no letters"},
      {"a word beginning more than the letter occurs", [](Tally& t) { ++t.digraphcount[pairkey(space, W)]; }, "W has more pairs"},
      {"more pairs after a letter than it occurs", [](Tally& t) { t.digraphcount[pairkey(H, d)] += 2; }, "H has more pairs"},
      {"more pairs before a letter than it occurs", [](Tally& t) { t.digraphcount[pairkey(e, H)] += 2; }, "H has more pairs"},
      {"more pairs before the space than it occurs",
       [](Tally& t) { t.digraphcount[pairkey(space, space)] += 2; }, "the space has more pairs"},
      {"more letter pairs than letters allow",
       [](Tally& t) {
         std::fill(t.lettercount.begin(), t.lettercount.end(), 0);
         t.digraphcount.clear();
         t.lettercount[e] = 1;
         t.digraphcount[pairkey(e, e)] = 1;
       },
       "letter total minus one"},
  };
  for (const breakcase& c : cases) {
    Tally tally = countall("Hello  World");
    ASSERT_EQ(checktally(tally), "");
    c.spoil(tally);
    EXPECT_NE(checktally(tally).find(c.says), std::string::npos)
        << c.name << ": the check says \"" << checktally(tally) << "\"";
  }
}

}  // namespace
}  // namespace glyphstat
