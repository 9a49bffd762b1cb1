// N-grams and skipgrams: the definitions on texts small enough to check by hand, and
// the fast pass of the classic reading against the plain reference on every path
// (in sequence, in chunks cut anywhere, on several threads).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "count/gramcount.hpp"
#include "count/readfile.hpp"
#include "passes.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

using namespace testing_passes;

// The grams of `counts` as "gram:count" in the classic letters, sorted.
std::vector<std::string> listed(const gramcounts& counts, int length) {
  std::vector<std::string> out;
  for (const auto& [key, value] : counts) {
    std::string gram;
    for (int at = 0; at < length; ++at) gram += sym2alpha[symbolat(key, length, at)];
    out.push_back(gram + ":" + std::to_string(value));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The text as a file counted by countfd with `options`, asking for `wanted`.
Tally throughfd(const std::string& text, const gramtally& wanted, const countoptions& options) {
  Tally tally;
  tally.grams = wanted;
  testing_passes::readthrough(tempfile(text), [&](int fd) { return countfd(fd, tally, options); });
  return tally;
}

Tally plaingrams(const std::string& text, const gramtally& wanted) {
  countoptions options;
  options.plain = true;
  return throughfd(text, wanted, options);
}

struct gramcase {
  const char* text;
  std::vector<std::string> trigrams, quadgrams, gap1, gap2, gap3;
};

// The text begins as if after a space; a non-letter breaks every gram across it; a
// dropped CR is no symbol at all, and 0x1A ends the text.
// The gram table holds any gram's count: those of symbols below 65,535 in 64 bits,
// the rest in 128, the two alike to a caller. Held against a std::map through growth,
// with grams of both kinds in any order, and read back, compared and pruned.
TEST(Grams, TheTableHoldsEveryGramAsAMapWould) {
  std::mt19937_64 random(7);
  std::map<gramkey, count> expected;
  gramcounts table, reversed;
  std::vector<gramkey> keys;
  for (int at = 0; at < 20000; ++at) {
    // Symbols from 1 up, a few at the edge of the narrow keys and past it.
    const auto symbol = [&]() -> std::uint32_t {
      const std::uint32_t edges[] = {1, 2, 0xFFFE, 0xFFFF, 0x10000, 0x10FFFF};
      return random() % 4 == 0 ? edges[random() % 6] : static_cast<std::uint32_t>(1 + random() % 60);
    };
    const int length = 2 + static_cast<int>(random() % 3);
    std::array<std::uint32_t, 4> gram{};
    for (int i = 0; i < length; ++i) gram[static_cast<std::size_t>(i)] = symbol();
    keys.push_back(packgram({gram.data(), static_cast<std::size_t>(length)}));
  }
  for (const gramkey key : keys) {
    ++expected[key];
    ++table[key];
  }
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) ++reversed[*key];
  const auto asmap = [](const gramcounts& counts) {
    std::map<gramkey, count> out;
    for (const auto& [key, value] : counts) EXPECT_TRUE(out.emplace(key, value).second);
    return out;
  };
  EXPECT_EQ(asmap(table), expected);
  EXPECT_EQ(table.size(), expected.size());
  EXPECT_EQ(table, reversed);
  for (const auto& [key, value] : expected) {
    EXPECT_TRUE(table.contains(key));
    EXPECT_EQ(table.countof(key), value);
  }
  EXPECT_EQ(table.countof(packgram(std::array<std::uint32_t, 2>{61, 61})), 0u);
  ++reversed[keys.front()];
  EXPECT_NE(table, reversed);

  // Pruned of the grams seen once, it holds the rest.
  std::erase_if(expected, [](const auto& entry) { return entry.second == 1; });
  erase_if(table, [](const auto& entry) { return entry.second == 1; });
  EXPECT_EQ(asmap(table), expected);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.begin(), table.end());
}

TEST(Grams, FollowTheDefinitions) {
  const std::vector<gramcase> cases = {
      {"the cat", {" ca:1", " th:1", "cat:1", "e c:1", "he :1", "the:1"},
       {" cat:1", " the:1", "e ca:1", "he c:1", "the :1"}, {"ct:1", "ec:1", "te:1"}, {"ea:1", "hc:1"}, {"et:1", "ha:1", "tc:1"}},
      {"", {}, {}, {}, {}, {}},
      {"a", {}, {}, {}, {}, {}},
      {"ab", {" ab:1"}, {}, {}, {}, {}},
      {"a.bc", {}, {}, {}, {}, {}},
      {"ab.cd", {" ab:1"}, {}, {}, {}, {}},
      {"aaaaa", {" aa:1", "aaa:3"}, {" aaa:1", "aaaa:2"}, {"aa:3"}, {"aa:2"}, {"aa:1"}},
      {"a  b", {"  b:1", " a :1", "a  :1"}, {" a  :1", "a  b:1"}, {}, {"ab:1"}, {}},
      {"ab\rcd\r\rx", {" ab:1", "abc:1", "bcd:1"}, {" abc:1", "abcd:1"}, {"ac:1", "bd:1"}, {"ad:1"}, {}},
      {"abc\x1a" "def", {" ab:1", "abc:1"}, {" abc:1"}, {"ac:1"}, {}, {}},
      {"Th th", {" Th:1", " th:1", "Th :1", "h t:1"}, {" Th :1", "Th t:1", "h th:1"}, {"ht:1"}, {"Tt:1", "hh:1"}, {"Th:1"}},
  };
  for (const gramcase& c : cases) {
    SCOPED_TRACE(shown(c.text));
    const Tally tally = plaingrams(c.text, wantgrams(4, 3));
    EXPECT_EQ(listed(tally.grams.trigrams, 3), c.trigrams);
    EXPECT_EQ(listed(tally.grams.quadgrams, 4), c.quadgrams);
    EXPECT_EQ(listed(tally.grams.skipped[0], 2), c.gap1);
    EXPECT_EQ(listed(tally.grams.skipped[1], 2), c.gap2);
    EXPECT_EQ(listed(tally.grams.skipped[2], 2), c.gap3);
  }
}

// Every combination of what may be asked for, against the plain pass: in sequence,
// and split into chunks of every size for small inputs, so that a chunk starts at
// every position of each (after a letter, a space, a dropped CR, inside a CR run,
// after a 0x1A).
TEST(Grams, FastPassEqualsThePlainOneOnEveryPath) {
  std::mt19937_64 random(11);
  std::vector<std::string> inputs = {"the cat sat on the mat", "a\rb\r\rc\r\r\rd\r\r\r\re  f", "ab\r\x1a" "cd ef",
                                     "eeee    eeee\r\r\r\r    ee"};
  for (const std::string& alphabet : alphabets()) inputs.push_back(randomtext(random, alphabet, 60));
  const std::vector<std::pair<int, int>> asks = {{3, 0}, {4, 0}, {2, 1}, {2, 3}, {4, 3}, {3, 2}};
  for (const auto& [ngrams, gaps] : asks) {
    const gramtally wanted = wantgrams(ngrams, gaps);
    for (const std::string& text : inputs) {
      const Tally expected = plaingrams(text, wanted);
      SCOPED_TRACE("-n " + std::to_string(ngrams) + " -k " + std::to_string(gaps) + ": \"" + shown(text) + '"');
      countoptions sequential;
      sequential.threads = 1;
      sequential.buffersize = 7;
      ASSERT_EQ(throughfd(text, wanted, sequential), expected);
      for (std::uint64_t chunk = 1; chunk <= text.size(); ++chunk) {
        countoptions options;
        options.threads = 1 + chunk % 4;
        options.splitfrom = 1;
        options.chunksize = chunk;
        options.buffersize = chunk % 5 + 1;
        ASSERT_EQ(throughfd(text, wanted, options), expected) << "chunks of " << chunk;
      }
    }
  }
  // Longer texts, in larger chunks and reads, where the hot loop does the work.
  for (const std::string& alphabet : alphabets()) {
    const std::string text = randomtext(random, alphabet, 20000);
    const Tally expected = plaingrams(text, wantgrams(4, 3));
    countoptions options;
    options.threads = 4;
    options.splitfrom = 1;
    options.chunksize = 1000 + random() % 3000;
    options.buffersize = 100 + random() % 900;
    ASSERT_EQ(throughfd(text, wantgrams(4, 3), options), expected) << shown(text);
    // In sequence, in reads small enough that the counter counts its first reads in
    // its small tables and the rest in the dense ones, after a run of one letter:
    // most grams are first counted after the change.
    const std::string late = std::string(12000, 'e') + text;
    countoptions sequential;
    sequential.threads = 1;
    sequential.buffersize = 500;
    ASSERT_EQ(throughfd(late, wantgrams(4, 3), sequential), plaingrams(late, wantgrams(4, 3))) << shown(text);
  }
  // Random letters give every thread most of the trigrams that begin a quadgram: the
  // threads' rows are summed on several threads at once before they go into the tally.
  const std::string letters = randomtext(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ", 1 << 21);
  countoptions options;
  options.threads = 5;
  options.splitfrom = 1;
  options.chunksize = 1 << 16;
  ASSERT_EQ(throughfd(letters, wantgrams(4, 1), options), plaingrams(letters, wantgrams(4, 1)));
}

// The counter's own edge steps: a stream cut into stretches anywhere and joined gives
// the grams of the whole, for symbols of a large alphabet too (hash tables).
TEST(Grams, StretchesJoinedEqualTheWhole) {
  std::mt19937 random(3);
  for (const std::uint32_t space : {3u, 53u, 200u, 0x110001u}) {
    const std::vector<std::uint32_t> symbols = {0, 1, 2, space, space, 2, 1, 1, space == 3 ? 2u : space - 1};
    for (int round = 0; round < 40; ++round) {
      std::vector<std::uint32_t> stream(1 + random() % 40);
      for (auto& s : stream) s = symbols[random() % symbols.size()];
      gramtally expected = wantgrams(4, 3);
      countgramsplain(expected, stream, space);

      gramcounter counter(expected, space);
      gramwindow window = gramwindow::inputstart(space);
      std::size_t from = 0;
      bool first = true;
      while (from < stream.size() || first) {
        const std::size_t to = std::min(stream.size(), from + random() % 7);
        counter.begin(first);
        counter.add(std::span<const std::uint32_t>(stream).subspan(from, to - from));
        counter.join(window, counter.edge());
        from = to;
        first = false;
      }
      gramtally got = wantgrams(4, 3);
      counter.addinto(got);
      ASSERT_EQ(got, expected) << "space " << space << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace glyphstat
