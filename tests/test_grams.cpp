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

// The dense form of a small alphabet's grams holds what the flat tables would, with
// the counts that reach its carry past their 32-bit cells: held against a std::map
// as counts are added in both forms, compared with a flat table, added to one and to
// another dense table, renumbered, and turned back into flat tables by a lookup.
TEST(Grams, TheDenseFormHoldsWhatTheFlatTablesDo) {
  std::mt19937_64 random(17);
  constexpr std::uint32_t width = 6;
  std::map<gramkey, count> expected;
  gramcounts flat;
  densecounts cells(width, 4, 5);  // carries at 5
  for (int at = 0; at < 3000; ++at) {
    std::array<std::uint32_t, 4> gram{};
    for (auto& symbol : gram) symbol = static_cast<std::uint32_t>(1 + random() % (width - 1));
    const gramkey key = packgram(gram);
    const count value = at % 97 == 0 ? 1000 + random() % 5000 : 1 + random() % 3;
    expected[key] += value;
    flat[key] += value;
    cells.add(cells.indexof(key), value);
  }
  ASSERT_EQ(cells.size(), expected.size());
  gramcounts dense;
  dense.add(densecounts(cells));
  ASSERT_NE(dense.denseform(), nullptr);
  std::map<gramkey, count> listed;
  for (const auto& [key, value] : dense) EXPECT_TRUE(listed.emplace(key, value).second);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(dense, flat);
  EXPECT_EQ(flat, dense);
  EXPECT_EQ(dense.countof(packgram(std::array<std::uint32_t, 4>{1, 1, 1, 0})), 0u);
  EXPECT_FALSE(dense.contains(packgram(std::array<std::uint32_t, 4>{1, 1, 1, 0})));
  // Ranked and summed as the flat tables are: the dense form's own scans (with counts
  // that carried among them, and ties at the end of a short list).
  const auto ranks = [](const gramcounts& table, bool lettersonly, std::size_t most) {
    std::vector<std::pair<gramkey, count>> inorder;
    for (const gramentry& entry : rankgrams(table, 4, lettersonly, width - 1, most)) {
      inorder.emplace_back(packgram(entry.symbol), entry.value);
    }
    return inorder;
  };
  for (const std::size_t most : {std::size_t{1}, std::size_t{10}, std::size_t{250}, SIZE_MAX}) {
    for (const bool lettersonly : {false, true}) {
      EXPECT_EQ(ranks(dense, lettersonly, most), ranks(flat, lettersonly, most)) << most << ' ' << lettersonly;
    }
  }
  EXPECT_EQ(lettergramtotal(dense, 4, width - 1), lettergramtotal(flat, 4, width - 1));
  EXPECT_NE(lettergramtotal(dense, 4, width - 1), 0u);

  // Added to itself cell by cell, and into a flat table gram by gram.
  gramcounts twice = dense, intoflat = flat;
  twice.add(densecounts(cells));
  intoflat.add(densecounts(cells));
  for (auto& [key, value] : expected) value *= 2;
  for (const gramcounts* table : {&twice, &intoflat}) {
    std::map<gramkey, count> got;
    for (const auto& [key, value] : *table) got[key] += value;
    EXPECT_EQ(got, expected);
  }
  EXPECT_NE(twice.denseform(), nullptr);
  EXPECT_EQ(intoflat.denseform(), nullptr);

  // Every count changed in place (as a weight multiplies them), past what the dense
  // form's 32-bit counters hold.
  gramcounts weighted = dense;
  weighted.eachcount([](count& value) { value *= count{1} << 33; });
  std::map<gramkey, count> scaled;
  for (const auto& [key, value] : weighted) scaled[key] += value;
  for (const auto& [key, value] : scaled) EXPECT_EQ(value, (expected.at(key) / 2) << 33);
  EXPECT_EQ(scaled.size(), expected.size());

  // Renumbered within the width it stays dense; a lookup for a count to change, and
  // a gram beyond the width, turn it flat, with the same grams.
  gramtally tally = wantgrams(4, 0);
  tally.quadgrams = twice;
  renumbergrams(tally, [](std::uint32_t symbol) { return symbol == 1 ? 2u : symbol; });
  EXPECT_NE(tally.quadgrams.denseform(), nullptr);
  std::map<gramkey, count> merged;
  for (const auto& [key, value] : expected) {
    std::array<std::uint32_t, 4> gram{};
    for (int at = 0; at < 4; ++at) gram[static_cast<std::size_t>(at)] = std::max(2u, symbolat(key, 4, at));
    merged[packgram(gram)] += value;
  }
  std::map<gramkey, count> got;
  for (const auto& [key, value] : tally.quadgrams) EXPECT_TRUE(got.emplace(key, value).second);
  EXPECT_EQ(got, merged);
  const gramkey beyond = packgram(std::array<std::uint32_t, 4>{2, 2, 2, width});
  tally.quadgrams.add(beyond, 7);
  EXPECT_NE(tally.quadgrams.denseform(), nullptr);
  EXPECT_EQ(tally.quadgrams.countof(beyond), 7u);
  ++tally.quadgrams[packgram(std::array<std::uint32_t, 4>{2, 2, 2, 2})];
  EXPECT_EQ(tally.quadgrams.denseform(), nullptr);
  merged[beyond] = 7;
  ++merged[packgram(std::array<std::uint32_t, 4>{2, 2, 2, 2})];
  got.clear();
  for (const auto& [key, value] : tally.quadgrams) EXPECT_TRUE(got.emplace(key, value).second);
  EXPECT_EQ(got, merged);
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
  int sharedtables = 0;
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
    const Tally lateexpected = plaingrams(late, wantgrams(4, 3));
    countoptions sequential;
    sequential.threads = 1;
    sequential.buffersize = 500;
    ASSERT_EQ(throughfd(late, wantgrams(4, 3), sequential), lateexpected) << shown(text);
    // With rows for a few trigrams only, the quadgrams go to the shared table, in
    // sequence and on threads whose counts join, as rows and as cells; with counts
    // that carry at 3, past its 32-bit cells too.
    sequential.gramrowbytes = options.gramrowbytes = 4 * 54 * 8;
    sequential.gramcarryat = options.gramcarryat = 3;
    options.threads = 2;
    for (const countoptions& shared : {sequential, options}) {
      const Tally counted = throughfd(late, wantgrams(4, 3), shared);
      ASSERT_EQ(counted, lateexpected) << shown(text) << " on " << shared.threads << " threads, shared";
      sharedtables += counted.grams.quadgrams.denseform() != nullptr ? 1 : 0;
    }
  }
  EXPECT_GT(sharedtables, 0);  // the larger alphabets' texts outgrow the rows
  // Random letters give every thread most of the trigrams that begin a quadgram: the
  // threads' rows are summed on several threads at once before they go into the tally.
  const std::string letters = randomtext(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ", 1 << 21);
  // They outgrow their rows, and their quadgrams go to the table they share, each
  // thread adding to a part of it at a time; with counts that carry at 2, every cell
  // counted twice carries.
  countoptions options;
  options.threads = 5;
  options.splitfrom = 1;
  options.chunksize = 1 << 16;
  const Tally expected = plaingrams(letters, wantgrams(4, 1));
  const Tally counted = throughfd(letters, wantgrams(4, 1), options);
  ASSERT_EQ(counted, expected);
  EXPECT_NE(counted.grams.quadgrams.denseform(), nullptr);
  options.gramcarryat = 2;
  ASSERT_EQ(throughfd(letters, wantgrams(4, 1), options), expected);
  // A few quadgrams counted thousands of times in the share, on every thread: their
  // 8-bit counters carry into its 32-bit table, which is then made while the threads
  // count.
  std::string hot = letters;
  for (std::size_t at = 0; at + 5000 < hot.size(); at += 1 << 16) {
    for (std::size_t i = 0; i < 1000; ++i) hot.replace(at + 5 * i, 5, "that ");
  }
  options.gramcarryat = 0;
  ASSERT_EQ(throughfd(hot, wantgrams(4, 1), options), plaingrams(hot, wantgrams(4, 1)));
}

// The n-gram counter reads the classic alphabet's bytes into symbols 64 bytes at a
// time (gramsymbols), where a dropped CR before a non-letter stays a non-letter and a
// dropped CR before a letter or the space sends its piece to the byte-by-byte loop:
// each kind of CR run at every place in a piece and across the pieces' and the
// reads' ends, on the portable kernel and on the AVX2 one, in sequence and in chunks.
TEST(Grams, ReadingBytesBySixtyFourCountsWhatTheBytesDo) {
  const std::vector<std::string> runs = {"\r\n", "\r\r\n", "\rx", "\r\rx", "\r\r\rx", "\r ", "\r\r\r\r", "\r."};
  const std::string words = "the cat sat on the mat, and then it ran off home to bed ";
  for (const std::string& run : runs) {
    for (std::size_t at = 0; at < 66; ++at) {
      // The run at `at` and at `at` + 64 in a text of a few pieces, and last of all.
      std::string text = words + words + words + words + words;
      text.insert(at + 64, run);
      text.insert(at, run);
      text += run;
      for (const gramtally& wanted : {wantgrams(4, 3), wantgrams(3, 0)}) {
        const Tally expected = plaingrams(text, wanted);
        for (const kernel which : {kernel::portable, kernel::automatic}) {
          for (const std::size_t buffer : {std::size_t{65}, std::size_t{129}, std::size_t{4096}}) {
            countoptions sequential;
            sequential.threads = 1;
            sequential.which = which;
            sequential.buffersize = buffer;
            ASSERT_EQ(throughfd(text, wanted, sequential), expected)
                << '"' << shown(text) << "\" in reads of " << buffer << (which == kernel::portable ? ", portable" : "");
          }
          countoptions chunks;
          chunks.threads = 3;
          chunks.which = which;
          chunks.splitfrom = 1;
          chunks.chunksize = 70 + at;
          ASSERT_EQ(throughfd(text, wanted, chunks), expected) << '"' << shown(text) << "\" in chunks";
        }
      }
    }
  }
}

// Past its first few thousand symbols the counter counts whole blocks of 16 symbols
// from indices computed 512 at a time (denseblocks), the quadgrams of four letters or
// spaces by their bits: each choice of tables, with the quadgrams in rows and in the
// table the threads share, on text whose non-letters, CR runs and blocks fall
// anywhere, against the plain pass.
TEST(Grams, BlocksOfSymbolsCountWhatTheLoopDoes) {
  std::mt19937_64 random(5);
  const std::vector<std::string> pieces = {"the ", "cat ", "sat, ", "on ", "\r\n", "mat. ", "\r\rx ", "  ", "Ab1", "\rq", "e"};
  std::string text;
  while (text.size() < 60000) text += pieces[random() % pieces.size()];
  const std::vector<std::pair<int, int>> asks = {{3, 0}, {4, 0}, {2, 1}, {2, 3}, {4, 3}, {3, 2}};
  for (const auto& [ngrams, gaps] : asks) {
    const gramtally wanted = wantgrams(ngrams, gaps);
    const Tally expected = plaingrams(text, wanted);
    SCOPED_TRACE("-n " + std::to_string(ngrams) + " -k " + std::to_string(gaps));
    for (const kernel which : {kernel::portable, kernel::automatic}) {
      for (const std::size_t rowbytes : {std::size_t{0}, std::size_t{4 * 54 * 8}}) {
        countoptions sequential;
        sequential.threads = 1;
        sequential.which = which;
        sequential.buffersize = 3000 + random() % 20000;
        sequential.gramrowbytes = rowbytes;
        ASSERT_EQ(throughfd(text, wanted, sequential), expected) << "reads of " << sequential.buffersize;
        countoptions chunks = sequential;
        chunks.threads = 3;
        chunks.splitfrom = 1;
        chunks.chunksize = 15000 + random() % 5000;
        ASSERT_EQ(throughfd(text, wanted, chunks), expected) << "chunks of " << chunks.chunksize;
      }
    }
  }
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
