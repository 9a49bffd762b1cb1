/*
 * Checks how text is counted in the classic alphabet of 52 letters. One table of small inputs with
 * their expected counts drives two tests: one compares totals and letter pairs with the table, the
 * other feeds each input in two blocks and expects the tally of the whole. The remaining tests
 * check the byte-to-symbol mapping in both directions and the consistency of a longer text's
 * tally.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "count/classic.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

using testing_common::countall;

// The letter-to-letter pairs of a tally in reading order, listed as "ab" for a then b,
// in the order of the table (later letter outer, earlier letter inner).
std::string letterpairs(const Tally& tally) {
  std::string pairs;
  // Both loops stop at 52, the last letter, so pairs with the space are left out; the initial and
  // ending totals cover those.
  for (int later = 1; later <= 52; ++later) {
    for (int earlier = 1; earlier <= 52; ++earlier) {
      // A pair is listed once for each time it was counted: "eee" holds ee twice and gives "ee
      // ee".
      for (count n = 0; n < tally.pair(static_cast<std::uint32_t>(earlier), static_cast<std::uint32_t>(later)); ++n) {
        if (!pairs.empty()) pairs += ' ';
        pairs += sym2alpha[earlier];
        pairs += sym2alpha[later];
      }
    }
  }
  return pairs;
}

std::string hexdump(std::string_view bytes) {
  std::string out;
  // Two hex digits, a blank and the terminating NUL fill the four bytes exactly.
  char cell[4];
  // Taken as unsigned, since a negative char would be widened and print as ffffff.. instead of two
  // digits.
  for (const unsigned char byte : bytes) {
    std::snprintf(cell, sizeof cell, "%02x ", byte);
    out += cell;
  }
  return out;
}

TEST(Alphabet, MapsEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const unsigned symbol = alpha2sym(static_cast<unsigned char>(byte));
    if (byte >= 'A' && byte <= 'Z') {
      EXPECT_EQ(symbol, static_cast<unsigned>(byte - 'A' + 1));
    } else if (byte >= 'a' && byte <= 'z') {
      EXPECT_EQ(symbol, static_cast<unsigned>(byte - 'a' + 27));
    } else if (byte == ' ') {
      EXPECT_EQ(symbol, space);
    } else {
      EXPECT_EQ(symbol, nonletter) << "byte " << byte;
    }
    // Only letters and the space map back to their own byte; the other bytes share one symbol,
    // which prints as '#'.
    EXPECT_EQ(sym2alpha[symbol], byte == ' ' || isletter(symbol) ? static_cast<char>(byte) : '#');
  }
}

struct rulecase {
  const char* name;
  std::string input;
  // Spaces are not in totalcount: "Hello World" has 10. The start counts as after a space but the
  // end not as before one, so "aab aab" has 2 initials and 1 ending.
  count totalcount, doublecount, initcount, endcount;
  std::string pairs;  // letter pairs counted, as letterpairs() lists them
};

const std::vector<rulecase>& rulecases() {
  // Literals are split after some hex escapes because an escape takes in every hex digit that
  // follows: "\x1a" "cd" written as one would not be 0x1A, c, d.
  static const std::vector<rulecase> cases = {
      {"empty", "", 0, 0, 0, 0, ""},
      {"hello world: start counts as after a space, last word does not end", "Hello World", 10, 1,
       2, 1, "ld He el ll rl Wo lo or"},
      {"doubles and word edges", "aab aab", 6, 2, 2, 1, "aa aa ab ab"},
      {"three equal letters are two doubles", "eee", 3, 2, 1, 0, "ee ee"},
      {"case is distinct", "Tt tT", 4, 0, 2, 1, "tT Tt"},
      {"line break is no word edge", "the cat\r\nsat", 9, 0, 2, 1, "ca sa he th at at"},
      {"bare line feed is no word edge", "the cat\nsat", 9, 0, 2, 1, "ca sa he th at at"},
      {"lone CR between letters joins them", "a\rb", 2, 0, 1, 0, "ab"},
      {"two CRs: the second is delivered and breaks", "a\r\rb", 2, 0, 1, 0, ""},
      {"three CRs: first and third dropped, second breaks", "a\r\r\rb", 2, 0, 1, 0, ""},
      {"CR drops, the byte after is delivered as it is", "a\r b", 2, 0, 2, 1, ""},
      {"CR at the end is dropped", "ab\r", 2, 0, 1, 0, "ab"},
      {"0x1A ends the input", "ab\x1a" "cd", 2, 0, 1, 0, "ab"},
      {"0x1A right after a CR still ends the input", "ab\r\x1a" "cd", 2, 0, 1, 0, "ab"},
      {"0x1A at the start", "\x1a" "abc", 0, 0, 0, 0, ""},
      {"tab breaks without word edges", "ab\tcd", 4, 0, 1, 0, "ab cd"},
      {"backtick breaks a pair", "A`b", 2, 0, 1, 0, ""},
      {"bracket and brace break pairs", "a[b{c", 3, 0, 1, 0, ""},
      {"high bytes are non-letters", "a\x80" "b\xff" "c\xe9", 3, 0, 1, 0, ""},
      {"spaces only", "   ", 0, 0, 0, 0, ""},
      {"a word after a non-letter is not initial", ".ab cd", 4, 0, 1, 1, "ab cd"},
      {"letter before a non-letter does not end", "ab. cd", 4, 0, 2, 0, "ab cd"},
  };
  return cases;
}

TEST(Counting, FollowsTheRules) {
  for (const rulecase& c : rulecases()) {
    const Tally tally = countall(c.input);
    // In hex, so that CR, 0x1A and high bytes can be read in a failure message.
    SCOPED_TRACE(std::string(c.name) + " | input: " + hexdump(c.input));
    const tallytotals totals = totalsof(tally);
    EXPECT_EQ(totals.letters, c.totalcount);
    EXPECT_EQ(totals.doubled, c.doublecount);
    EXPECT_EQ(totals.initial, c.initcount);
    EXPECT_EQ(totals.ending, c.endcount);
    EXPECT_EQ(letterpairs(tally), c.pairs);
  }
}

// The classic alphabet's tally: spaces and their pairs are counted, the non-letter
// never is, and what the pass counts passes the check a tally read from outside must.
TEST(Counting, CountsOnlyLettersAndSpaces) {
  const Tally tally = countall("The  quick\r\n\r\rbrown fox  jumps oover\tthe lazzy dog \x1a tail");
  EXPECT_TRUE(tally.classic());
  EXPECT_EQ(tally.classcount(), 52u);
  EXPECT_EQ(tally.pair(space, space), 2u);
  // Two double spaces, four single ones and the one after "dog" make 9; the space behind 0x1A is
  // not reached.
  EXPECT_EQ(tally.lettercount[space], 9u);
  EXPECT_EQ(tally.lettercount[nonletter], 0u);
  for (const auto& [key, value] : tally.digraphcount) {
    EXPECT_NE(earlierof(key), nonletter);
    EXPECT_NE(laterof(key), nonletter);
    // A pair that never occurred must have no entry, rather than an entry of zero.
    EXPECT_NE(value, 0u);
  }
  EXPECT_EQ(checktally(tally), "");
}

// A pass cut into two blocks anywhere counts what the whole pass counts.
TEST(Counting, BlocksJoinAtEveryOffset) {
  for (const rulecase& c : rulecases()) {
    const Tally whole = countall(c.input);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.input.data());
    // Both ends are included, so an empty first or second block is tried too.
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      Tally tally;
      // One state serves both blocks and is new for each cut. It must carry what the first block
      // leaves open: with "a\rb" cut after the CR, b still has to pair with a, and after 0x1A the
      // second block must add nothing.
      scanstate state;
      countplain(tally, state, {bytes, cut});
      countplain(tally, state, {bytes + cut, c.input.size() - cut});
      EXPECT_EQ(tally, whole) << c.name << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace glyphstat
