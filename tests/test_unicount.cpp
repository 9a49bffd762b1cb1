// Counting text in an alphabet: the fast pass for UTF-8 against the plain reference,
// on random and adversarial texts cut into blocks anywhere and split into chunks on
// several threads; and the counting rules on texts small enough to check by hand.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "count/unicount.hpp"
#include "passes.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"

namespace glyphstat {
namespace {

using testing_passes::bytesof;
using testing_passes::kernelfor;
using testing_passes::kernels;
using testing_passes::nameof;

alphabet builtin(const char* name) {
  const builtinalphabet* found = findbuiltin(name);
  EXPECT_NE(found, nullptr) << name;
  return readalphabet(found->text).letters;
}


Tally reference(const symbolmap& map, const std::string& text, const gramtally& wanted = {}) {
  Tally tally;
  tally.grams = wanted;
  const std::vector<std::span<const unsigned char>> blocks = {bytesof(text)};
  countreference(tally, map, blocks);
  return tally;
}

// The fast pass with the text cut at `cuts` (offsets in increasing order), by `which`,
// with the map alone or with its tables prepared beforehand.
template <class Map>
Tally fast(const Map& map, const std::string& text, const std::vector<std::size_t>& cuts,
                const gramtally& wanted = {}, kernel which = kernel::automatic) {
  Tally tally;
  tally.grams = wanted;
  countutf8(tally, map, testing_passes::cutat(text, cuts), which);
  return tally;
}

// The text as a file, counted by countunicodefd with `options`, which must read it all
// (with the map, or its tables, as fast takes them).
template <class Map>
Tally throughfd(const Map& map, const std::string& text, const countoptions& options,
                     std::uint64_t* bytes = nullptr, const gramtally& wanted = {}) {
  Tally tally;
  tally.grams = wanted;
  const readresult read = testing_passes::readthrough(
      testing_passes::tempfile(text), [&](int fd) { return countunicodefd(fd, map, nullptr, tally, options); });
  EXPECT_EQ(read.bytes, text.size());
  if (bytes != nullptr) *bytes = read.bytes;
  return tally;
}

std::string hexof(const std::string& text) {
  std::string out;
  char byte[4];
  for (const char c : text) {
    std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(c));
    out += byte;
  }
  return out;
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int at = 0; at < times; ++at) text += piece;
  return text;
}

// Pieces that random texts are made of: letters of several scripts, spaces of every
// kind, letters that NFC composes, reorders or replaces, combining marks alone and
// in long runs, and ill-formed UTF-8 of every kind.
const std::vector<std::string> pieces = {
    "e", "a", "t", "s", " ", " ", "  ", "\n", "\r\n", "\t", ".", ",", "Z", "ß", "ä", "Ä", "é", "ö",
    "a\xCC\x88",          // a + combining diaeresis: ä
    "A\xCC\x8A",          // A + combining ring: Å
    "\xCC\x81",           // a lone combining acute
    "\xCC\xA3\xCC\x81",   // two marks that NFC reorders after a letter
    "\xE2\x84\xAB",       // U+212B ANGSTROM SIGN, NFC U+00C5
    "\xEF\xAC\x81",       // U+FB01 the ligature fi (NFC keeps it)
    "\xD0\xB0", "\xD0\x9E", "\xD1\x8F", "\xD1\x91", "\xD0\xB5\xCC\x88",  // а О я ё е+diaeresis
    "\xCE\xB1", "\xCF\x82", "\xCE\xAC", "\xCE\xB1\xCC\x81",              // α ς ά α+acute
    "\xC4\xB0", "\xC4\xB1", "I", "i",                                    // İ ı I i
    "\xE4\xB8\xAD", "\xE6\x96\x87", "\xE3\x81\x8B\xE3\x82\x99",          // 中 文 か+voiced mark
    "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",                              // Hangul L V T
    "\xEA\xB0\x80\xE1\x86\xA8",                                          // Hangul LV + T
    "\xC2\xA0", "\xE2\x80\xA8", "\xE3\x80\x80",                          // NBSP, LS, ideographic space
    "\xD7\x90\xD6\xB8",                                                  // Hebrew alef + qamats
    "\xF0\x9F\x98\x80", "\xF0\x9D\x90\x80",                              // emoji, math bold A
    "\xEF\xBB\xBF",                                                      // U+FEFF inside the text
    "x" + repeated("\xCC\x81", 33),                                    // more marks than NFC takes at once
    "\x80", "\xBF", "\xC0\xAF", "\xC1", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5", "\xFF",
    "\xE2\x82", "\xF0\x9F\x98", "\xC3",                                  // sequences cut short
};

std::string randomtext(std::mt19937& random, std::size_t count) {
  std::string text;
  if (random() % 4 == 0) text += "\xEF\xBB\xBF";  // a byte order mark
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (std::size_t at = 0; at < count; ++at) text += pieces[pick(random)];
  if (random() % 5 == 0) text += pieces[pieces.size() - 1 - random() % 3];  // cut short at the end
  return text;
}

struct readingcase {
  const char* alphabetname;  // a built-in name, "auto", or "keys"
  readingrules rules;
};

// A keyboard's keys with Enter and Tab among them, which then count as keys, not spaces.
constexpr const char* keysalphabet = "\xC2\xB6 U+000A\n\xE2\x87\xA5 U+0009\na A\ne E\ns S\nt\n; :\n";

symbolmap mapof(const readingcase& reading) {
  if (std::string(reading.alphabetname) == "auto") return symbolmap(reading.rules);
  if (std::string(reading.alphabetname) == "keys") return symbolmap(readalphabet(keysalphabet).letters, reading.rules);
  return symbolmap(builtin(reading.alphabetname), reading.rules);
}

// Russian and the keys (no ASCII letters) have letters outside them in every text.
const std::vector<readingcase> readings = {
    {"de", {}}, {"de", {true, false, false}}, {"en", {false, false, true}}, {"ru", {}},
    {"el", {true, false, false}}, {"tr", {true, true, false}}, {"auto", {}}, {"auto", {true, false, false}},
    {"de", {.squeeze = true}}, {"ru", {.ignorecase = true, .squeeze = true}}, {"keys", {}},
    {"keys", {.squeeze = true}}, {"auto", {.squeeze = true}},
};

// Each reading's tables prepared once serve all of its texts, as they serve every
// count of a run.
TEST(Unicount, FastPassEqualsReferenceInEveryCutting) {
  std::mt19937 random(20261223);
  for (const readingcase& reading : readings) {
    const symbolmap map = mapof(reading);
    const utf8tables tables(map);
    for (int round = 0; round < 60; ++round) {
      const kernel which = kernelfor(round);
      const std::string text = randomtext(random, 1 + random() % 40);
      const Tally expected = reference(map, text);
      SCOPED_TRACE(std::string(reading.alphabetname) + " " + nameof(which) + " " + hexof(text));
      ASSERT_EQ(fast(map, text, {}, {}, which), expected);
      std::vector<std::size_t> cuts;
      for (std::size_t at = 1 + random() % 5; at < text.size(); at += 1 + random() % 5) cuts.push_back(at);
      ASSERT_EQ(fast(tables, text, cuts, {}, which), expected);
      if (round % 10 == 0) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) ASSERT_EQ(fast(tables, text, {cut}, {}, which), expected) << cut;
      }
    }
  }
}

// Long runs of two-byte letters with ASCII between them, as Cyrillic and Greek text
// has, and long runs of ASCII, where the fast pass takes 32 bytes at a time: ASCII
// tokens as documents have them (addresses, options, numbers, markup) make blocks of
// ASCII alone, of the script alone and of both follow one another. Now and then
// something it must leave to the byte loop: a combining mark, a letter NFC changes,
// an ill-formed byte, a three-byte character, a letter outside the alphabet, a lead
// byte at a block's end.
TEST(Unicount, TwoByteScriptsInBlocksEqualTheReference) {
  const std::vector<std::string> ascii = {"https://www.example.com/docs/index.html ", "--config=/etc/app.conf",
                                          " 2024-01-15, ", "<b>", "PostgreSQL ", "\\fB-n\\fR"};
  std::vector<std::string> cyrillic = {"\xD0\xB0", "\xD0\xBE", "\xD1\x8F", "\xD0\x9E", "\xD1\x91",
                                       "\xCE\xB1", "\xCF\x82", "\xC3\xA4", " ",  "e", ".", "\n"};
  std::vector<std::string> latin = {"e", "t", "h", " ", "\n", "Z", ".", "a", "a", "e", " ", "\xC3\xA4"};
  for (const std::string& token : ascii) {
    cyrillic.push_back(token);
    latin.push_back(token);
  }
  const std::vector<std::string> rare = {"\xCC\x88", "\xE2\x84\xAB", "\xFF", "\xE2\x80\x94", "\xD0",
                                         "\xC2\xA0", "\xC4\x87"};
  std::mt19937 random(32);
  for (const char* name : {"ru", "el", "cyrl", "de", "la"}) {
    const symbolmap map(builtin(name), {});
    const std::vector<std::string>& letters = name[0] == 'd' || name[0] == 'l' ? latin : cyrillic;
    for (int round = 0; round < 40; ++round) {
      std::string text;
      const int length = 50 + static_cast<int>(random() % 400);
      for (int at = 0; at < length; ++at) {
        text += random() % 30 == 0 ? rare[random() % rare.size()] : letters[random() % letters.size()];
      }
      const Tally expected = reference(map, text);
      std::vector<std::size_t> cuts;
      for (std::size_t at = 1 + random() % 70; at < text.size(); at += 1 + random() % 70) cuts.push_back(at);
      for (const kernel which : kernels()) {
        SCOPED_TRACE(std::string(name) + " " + nameof(which) + " " + hexof(text));
        ASSERT_EQ(fast(map, text, {}, {}, which), expected);
        ASSERT_EQ(fast(map, text, cuts, {}, which), expected);
      }
    }
  }
}

// The benchmark's mixed documents (the script's words with ASCII tokens, markup and
// lines of every kind), with a character the vector loop leaves to the byte loop
// spliced in here and there: by every kernel, cut into blocks of every size from a
// byte up, and split into chunks on threads, against the reference.
TEST(Unicount, MixedDocumentsEqualTheReference) {
  using maker = std::string (*)(std::size_t, std::uint64_t);
  const std::vector<std::pair<const char*, maker>> documents = {
      {"ru", bench::mixedrussiantext}, {"el", bench::mixedgreektext}, {"de", bench::mixedgermantext}};
  const std::vector<std::string> rare = {"\xE2\x80\x94", "\xCC\x81", "\xC3\xA9", "\xD0\xB5\xCC\x88", "\xFF",
                                         "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80"};
  std::mt19937 random(53);
  for (const auto& [name, make] : documents) {
    const symbolmap map(builtin(name), {});
    const utf8tables tables(map);
    std::string text = make(std::size_t{48} << 10, 5);
    for (std::size_t at = random() % 4096; at < text.size(); at += 1 + random() % 4096) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      text.insert(at, rare[random() % rare.size()]);
    }
    const Tally expected = reference(map, text);
    for (const kernel which : kernels()) {
      SCOPED_TRACE(std::string(name) + " " + nameof(which));
      ASSERT_EQ(fast(tables, text, {}, {}, which), expected);
      for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{32}, std::size_t{33}, std::size_t{4099}}) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = block; at < text.size(); at += block) cuts.push_back(at);
        ASSERT_EQ(fast(tables, text, cuts, {}, which), expected) << "blocks of " << block;
      }
      countoptions options;
      options.which = which;
      options.threads = 3;
      options.splitfrom = 1;
      options.chunksize = 1000 + random() % 5000;
      options.buffersize = 100 + random() % 3000;
      ASSERT_EQ(throughfd(tables, text, options), expected);
    }
  }
}

TEST(Unicount, ChunksOnThreadsEqualTheReference) {
  std::mt19937 random(7);
  for (const readingcase& reading : readings) {
    const symbolmap map = mapof(reading);
    const utf8tables tables(map);
    for (int round = 0; round < 12; ++round) {
      const std::string text = randomtext(random, 200 + random() % 400);
      const Tally expected = reference(map, text);
      SCOPED_TRACE(std::string(reading.alphabetname) + " " + hexof(text));
      countoptions options;
      options.which = kernelfor(round);
      options.threads = 1 + round % 4;
      options.splitfrom = 1;
      options.chunksize = 1 + random() % 64;
      options.buffersize = 1 + random() % 40;
      std::uint64_t bytes = 0;
      ASSERT_EQ(throughfd(map, text, options, &bytes), expected);
      EXPECT_EQ(bytes, text.size());
      ASSERT_EQ(throughfd(tables, text, options), expected);
      options.plain = true;
      ASSERT_EQ(throughfd(map, text, options), expected);
    }
  }
}

// N-grams and skipgrams in every reading, by the fast pass cut into blocks anywhere
// and split into chunks on threads, against the reference: chunk starts fall after
// letters, spaces, marks that are skipped and ill-formed bytes.
TEST(Unicount, GramsEqualTheReferenceOnEveryPath) {
  std::mt19937 random(31);
  for (const readingcase& reading : readings) {
    const symbolmap map = mapof(reading);
    for (int round = 0; round < 16; ++round) {
      const gramtally wanted = wantgrams(2 + round % 3, round % 4);
      const std::string text = randomtext(random, 20 + random() % 300);
      const Tally expected = reference(map, text, wanted);
      SCOPED_TRACE(std::string(reading.alphabetname) + (reading.rules.squeeze ? " --squeeze" : "") + " -n " +
                   std::to_string(wanted.ngrams) + " -k " +
                   std::to_string(wanted.skipgrams) + ": " + hexof(text));
      std::vector<std::size_t> cuts;
      for (std::size_t at = 1 + random() % 9; at < text.size(); at += 1 + random() % 9) cuts.push_back(at);
      ASSERT_EQ(fast(map, text, cuts, wanted, kernelfor(round)), expected);
      countoptions options;
      options.which = kernelfor(round + 1);
      options.threads = 1 + round % 4;
      options.splitfrom = 1;
      options.chunksize = 1 + random() % 48;
      options.buffersize = 1 + random() % 40;
      ASSERT_EQ(throughfd(map, text, options, nullptr, wanted), expected);
      options.plain = true;
      ASSERT_EQ(throughfd(map, text, options, nullptr, wanted), expected);
    }
  }
}

// Quadgrams past a few rows of each thread go to the table the threads share, in
// sequence and in chunks, where counts carry at 2: long enough texts that the
// counters leave their small tables.
TEST(Unicount, SharedQuadgramsEqualTheReference) {
  std::mt19937 random(37);
  int sharedtables = 0;
  for (const readingcase& reading : readings) {
    const symbolmap map = mapof(reading);
    const gramtally wanted = wantgrams(4, 1);
    const std::string text = randomtext(random, 60000);
    const Tally expected = reference(map, text, wanted);
    SCOPED_TRACE(reading.alphabetname);
    for (const unsigned threads : {1u, 2u}) {
      countoptions options;
      options.threads = threads;
      options.splitfrom = 1;
      options.gramrowbytes = 800;
      options.gramcarryat = 2;
      const Tally counted = throughfd(map, text, options, nullptr, wanted);
      ASSERT_EQ(counted, expected) << threads << " threads";
      sharedtables += counted.grams.quadgrams.denseform() != nullptr ? 1 : 0;
    }
  }
  EXPECT_GT(sharedtables, 0);
}

// A file that becomes shorter while its chunks are read is counted again from its
// start, as it is then: the tally of what one reading could have seen, never a mix
// of the two. In UTF-16 by its byte order mark, the read of the mark, which settles
// the order of every chunk, comes first: the file is cut before, inside and after it.
TEST(Unicount, AFileThatShrinksWhileReadIsCountedAsItIsThen) {
  std::mt19937 random(41);
  const std::string text = randomtext(random, 1500);
  // а, я, an emoji, ё, e and a combining acute, big-endian after its mark.
  const std::string utf16("\xFE\xFF\x04\x30\x00\x20\x04\x4F\xD8\x3D\xDE\x00\x04\x51\x00\x65\x03\x01", 18);
  struct shrinkcase {
    const char* encoding;  // empty: UTF-8
    std::string text;
    readingcase reading;
    std::vector<std::size_t> lengths;
    std::uint64_t chunksize;
    std::size_t buffersize;
  };
  const std::vector<shrinkcase> cases = {
      {"", text, readings[0], {0, 1, text.size() / 3, text.size() - 1}, 64, 64},
      {"", text, readings[6], {0, 1, text.size() / 3, text.size() - 1}, 64, 64},
      {"UTF-16", utf16, readings[3], {0, 1, 2, 5, utf16.size() - 1}, 2, 3},
  };
  for (const shrinkcase& c : cases) {
    const symbolmap map = mapof(c.reading);
    for (const std::size_t length : c.lengths) {
      SCOPED_TRACE(std::string(c.encoding) + " " + c.reading.alphabetname + ", cut to " + std::to_string(length));
      const testing_passes::tempfile file(c.text);
      const int fd = file.open(O_RDWR);
      ASSERT_GE(fd, 0);
      testing_passes::cutonfirstread cut(length);
      countoptions options;
      options.threads = 3;
      options.splitfrom = 1;
      options.chunksize = c.chunksize;
      options.buffersize = c.buffersize;
      options.chunkread = cut.reader();  // the first read of any chunk cuts the file
      Tally tally;
      const std::unique_ptr<encodingdecoder> decoder = *c.encoding != 0 ? encodingdecoder::open(c.encoding) : nullptr;
      const readresult read = countunicodefd(fd, map, decoder.get(), tally, options);
      EXPECT_TRUE(cut.cut());
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.bytes, length);
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(length));
      Tally expected;
      const std::string cuttext = c.text.substr(0, length);
      const std::vector<std::span<const unsigned char>> blocks = {bytesof(cuttext)};
      countreference(expected, map, blocks,
                     *c.encoding != 0 ? encodingdecoder::open(c.encoding).get() : nullptr);
      EXPECT_EQ(tally, expected);
      ::close(fd);
    }
  }
}

// A chunk that finds the file cut short after the chunks past it were counted: the
// range up to the cut is counted again, and the tally is of the text as it is then.
TEST(Unicount, AFileCutBehindItsCountedChunksIsCountedAgainUpToTheCut) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  std::mt19937 random(43);
  std::string text;
  while (text.size() < 4 * mib) text += randomtext(random, 4096);
  const symbolmap map = mapof(readings[0]);
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    const std::size_t length = chunk * mib + mib / 2;
    SCOPED_TRACE("cut in chunk " + std::to_string(chunk));
    const testing_passes::tempfile file(text);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> laterread(4);
    bool cut = false;
    countoptions options;
    options.threads = 4;
    options.splitfrom = 1;
    options.chunksize = mib;
    options.buffersize = mib;
    // The reads of the chunk to be cut wait until every chunk after it has read,
    // then cut the file inside it.
    options.chunkread = [&](int fd, void* buffer, std::size_t size, off_t offset) {
      const auto at = static_cast<std::size_t>(offset) / mib;
      if (at == chunk) {
        std::unique_lock held(lock);
        if (!cut) {
          changed.wait_for(held, std::chrono::seconds(30), [&] {
            for (std::size_t later = chunk + 1; later < 4; ++later) {
              if (!laterread[later]) return false;
            }
            return true;
          });
          EXPECT_EQ(::truncate(file.where().c_str(), static_cast<off_t>(length)), 0);
          cut = true;
        }
      }
      const ssize_t got = ::pread(fd, buffer, size, offset);
      if (at > chunk && at < 4) {
        const std::lock_guard held(lock);
        laterread[at] = true;
        changed.notify_all();
      }
      return got;
    };
    const int fd = file.open();
    Tally tally;
    const readresult read = countunicodefd(fd, map, nullptr, tally, options);
    ::close(fd);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, length);
    EXPECT_EQ(tally, reference(map, text.substr(0, length)));
  }
}

// Where chunks start: across long stretches where none can (combining marks only,
// ill-formed bytes only), the chunk before reaches across the chunks that find no
// start; and reads shorter than a sequence (a buffer of one byte) find the same
// starts as long ones.
TEST(Unicount, ChunksFindTheirStartsWhateverTheReads) {
  const symbolmap map(builtin("de"), {});
  const std::string marks = repeated("\xCC\x88", 300);
  struct chunkcase {
    std::string text;
    std::uint64_t chunksize;
    std::size_t buffersize;
  };
  const std::vector<chunkcase> cases = {
      {"a" + marks + " b", 16, 7},
      {std::string(500, '\x80') + "ab", 16, 7},
      {std::string("x").append(300, '\xC3'), 16, 7},
      {"a\rb\r\rc\r\r\rd\r\r\r\re\r", 1, 1},
      {"\xC3\xA4\xE4\xB8\xAD" + marks + "\xF0\x9F\x98\x80 z", 1, 2},
  };
  for (const chunkcase& c : cases) {
    countoptions options;
    options.threads = 3;
    options.splitfrom = 1;
    options.chunksize = c.chunksize;
    options.buffersize = c.buffersize;
    EXPECT_EQ(throughfd(map, c.text, options), reference(map, c.text)) << hexof(c.text.substr(0, 16));
  }
}

// The rules on texts checked by hand: symbol by symbol, what each counts.
TEST(Unicount, CountsFollowTheRules) {
  struct rulecase {
    const char* what;
    const char* alphabetname;
    readingrules rules;
    std::string text;
    std::vector<std::pair<std::string, count>> letters;  // printed form, count
    std::vector<std::pair<std::string, count>> pairs;    // "ab", "_a" (initial), "a_" (ending)
    count illformed = 0;
    std::vector<std::pair<char32_t, count>> outside = {};  // letters outside the alphabet
    long long spaces = -1;  // the space count, where it is checked
  };
  const std::vector<rulecase> cases = {
      {"ß and ü are letters of German", "de", {}, "straße über",
       {{"s", 1}, {"t", 1}, {"r", 2}, {"a", 1}, {"ß", 1}, {"e", 2}, {"ü", 1}, {"b", 1}},
       {{"_s", 1}, {"_ü", 1}, {"e_", 1}, {"r_", 0}, {"aß", 1}, {"ße", 1}, {"üb", 1}}},
      {"a and a combining diaeresis are ä, in NFC", "de", {}, "a\xCC\x88",
       {{"ä", 1}}, {{"_ä", 1}, {"ä_", 0}}},
      {"every White_Space code point separates words", "en", {}, "a\xC2\xA0" "b\xE2\x80\xA8" "c\td",
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}, {{"_a", 1}, {"_b", 1}, {"_c", 1}, {"_d", 1}, {"a_", 1}, {"ab", 0}}},
      {"a mark that composes with nothing is skipped, and the word goes on", "en", {}, "a\xD6\xB8" "b",
       {{"a", 1}, {"b", 1}}, {{"ab", 1}}},
      {"an ill-formed sequence is one non-letter", "en", {}, "a\xE2\x82" "b\xC0\xAF" "c",
       {{"a", 1}, {"b", 1}, {"c", 1}}, {{"ab", 0}, {"bc", 0}, {"_a", 1}}, 3},
      {"a byte order mark at the start is skipped, and the first word is initial", "en", {}, "\xEF\xBB\xBF" "ab",
       {{"a", 1}, {"b", 1}}, {{"_a", 1}, {"ab", 1}}},
      {"fold-accents counts é as e with en, and keeps ä with de", "en", {false, false, true}, "caf\xC3\xA9",
       {{"c", 1}, {"a", 1}, {"f", 1}, {"e", 1}}, {{"fe", 1}}},
      {"fold-accents keeps the letters of the alphabet", "de", {false, false, true}, "\xC3\xA4\xC3\xA9",
       {{"ä", 1}, {"e", 1}}, {{"äe", 1}}},
      {"-i with tr: I is ı and İ is i", "tr", {true, true, false}, "I\xC4\xB0",
       {{"ı", 1}, {"i", 1}}, {{"ıi", 1}}},
      {"CR and 0x1A are no longer special", "en", {}, "a\rb\x1A" "c",
       {{"a", 1}, {"b", 1}, {"c", 1}}, {{"ab", 0}, {"_a", 1}}},
      {"a letter outside the alphabet breaks the pair and is counted apart", "de", {}, "a\xC4\x87" "b \xC4\x87",
       {{"a", 1}, {"b", 1}}, {{"ab", 0}, {"_a", 1}, {"b_", 1}}, 0, {{0x107, 2}}, 1},
      {"an ASCII letter outside Russian, and a mark that composes one outside", "ru", {}, "\xD0\xB0q e\xCC\x81q",
       {{"а", 1}}, {{"_а", 1}}, 0, {{'q', 2}, {0xE9, 1}}, 1},
      {"with -i, letters outside are taken in lower case", "ru", {true, false, false}, "Qq",
       {}, {}, 0, {{'q', 2}}},
      {"with fold-accents, a letter with a mark is its base letter, not outside", "pl", {false, false, true},
       "\xC3\xBC", {{"u", 1}}, {{"_u", 1}}},
      {"squeeze: a run of whitespace is one space, the one at the start none", "de", {.squeeze = true},
       "  a \n\t\xC2\xA0" "b  ", {{"a", 1}, {"b", 1}}, {{"_a", 1}, {"a_", 1}, {"_b", 1}, {"b_", 1}, {"__", 0}}, 0, {}, 2},
      {"squeeze: a mark skipped inside a run keeps it one run, a comma breaks it", "de", {.squeeze = true},
       "a \xCC\x81 , b", {{"a", 1}, {"b", 1}}, {{"a_", 1}, {"_b", 1}, {"__", 0}}, 0, {}, 2},
      {"Enter and Tab named as keys count as keys, not as spaces", "keys", {.squeeze = true}, "a\te\n\n  s",
       {{"a", 1}, {"\xE2\x87\xA5", 1}, {"e", 1}, {"\xC2\xB6", 2}, {"s", 1}},
       {{"a\xE2\x87\xA5", 1}, {"\xE2\x87\xA5" "e", 1}, {"e\xC2\xB6", 1}, {"\xC2\xB6\xC2\xB6", 1}, {"\xC2\xB6_", 1},
        {"_s", 1}},
       0, {}, 1},
  };
  for (const rulecase& test : cases) {
    SCOPED_TRACE(test.what);
    const symbolmap map(std::string(test.alphabetname) == "keys" ? readalphabet(keysalphabet).letters
                                                               : builtin(test.alphabetname),
                        test.rules);
    const Tally tally = reference(map, test.text);
    EXPECT_EQ(fast(map, test.text, {}), tally);
    const auto symbolof = [&](const std::string& form) -> std::uint32_t {
      if (form == "_") return tally.spacesymbol();
      for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
        if (utf8of(tally.letters.classes[symbol - 1].forms.front()) == form) return symbol;
      }
      ADD_FAILURE() << "no class " << form;
      return 0;
    };
    count letters = 0;
    for (const auto& [form, expected] : test.letters) {
      EXPECT_EQ(tally.lettercount[symbolof(form)], expected) << form;
      letters += expected;
    }
    EXPECT_EQ(lettertotal(tally), letters);
    for (const auto& [pair, expected] : test.pairs) {
      // Each side of a pair is one form: "_" or the UTF-8 of one code point.
      const std::size_t split = pair[0] == '_' ? 1 : pair.size() - (pair.back() == '_' ? 1 : 0);
      std::string first = pair.substr(0, split), second = pair.substr(split);
      if (pair[0] != '_' && pair.back() != '_') {  // two letters: cut after the first code point
        std::size_t length = 1;
        while (length < pair.size() && (static_cast<unsigned char>(pair[length]) & 0xC0) == 0x80) ++length;
        first = pair.substr(0, length);
        second = pair.substr(length);
      }
      EXPECT_EQ(tally.pair(symbolof(first), symbolof(second)), expected) << pair;
    }
    EXPECT_EQ(tally.illformed, test.illformed);
    std::vector<std::pair<char32_t, count>> outside = test.outside;
    std::sort(outside.begin(), outside.end());
    count outsidetotal = 0;
    for (const auto& [letter, value] : outside) outsidetotal += value;
    EXPECT_EQ(tally.outsideletters, outside);
    EXPECT_EQ(tally.outside, outsidetotal);
    if (test.spaces >= 0) {
      EXPECT_EQ(tally.lettercount[tally.spacesymbol()], static_cast<count>(test.spaces));
    }
  }
}

// The automatic alphabet counts the pairs of the first symbols a thread meets in a
// table of their own and the rest apart, and adds the threads' pairs in ranges of
// keys on several threads: a text of far more letters than that table takes (CJK of
// a wide range, letters past U+FFFF, the pieces of the random texts), in blocks, in
// chunks on threads and with n-grams, against the reference; the last rounds have
// pairs enough for four ranges.
TEST(Unicount, AutoPairsOfManyLettersEqualTheReference) {
  std::mt19937 random(59);
  const symbolmap map(readingrules{});
  const auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
  };
  for (int round = 0; round < 6; ++round) {
    std::string text;
    // The first letters met are few and frequent, as in text; later ones many.
    const int length = round < 4 ? 6000 : 90000;
    for (int at = 0; at < length; ++at) {
      const auto pick = random() % 10;
      if (pick == 0) {
        text += pieces[random() % pieces.size()];
      } else if (pick == 1) {
        text += utf8(static_cast<char32_t>(0x20000 + random() % 300));
      } else {
        const unsigned range = at < 500 ? 40 : 2000;
        text += utf8(static_cast<char32_t>(0x4E00 + random() % range));
      }
    }
    const gramtally wanted = round % 2 == 0 ? gramtally{} : wantgrams(3, 1);
    const Tally expected = reference(map, text, wanted);
    ASSERT_GT(expected.classcount(), 1000u);
    SCOPED_TRACE(round);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + random() % 4000; at < text.size(); at += 1 + random() % 4000) cuts.push_back(at);
    ASSERT_EQ(fast(map, text, cuts, wanted, kernelfor(round)), expected);
    countoptions options;
    options.which = kernelfor(round + 1);
    options.threads = round < 4 ? 1 + round : 4;
    options.splitfrom = 1;
    options.chunksize = 100 + random() % 3000;
    options.buffersize = 1 + random() % 500;
    ASSERT_EQ(throughfd(map, text, options, nullptr, wanted), expected);
  }
}

TEST(Unicount, AutoCountsEveryLetterInCodePointOrder) {
  const symbolmap map(readingrules{});
  const Tally tally = reference(map, "\xE6\x96\x87\xE4\xB8\xAD b1a \xE4\xB8\xAD");  // 文中 b1a 中
  ASSERT_EQ(tally.classcount(), 4u);
  EXPECT_EQ(tally.letters.classes[0].forms.front(), U'a');
  EXPECT_EQ(tally.letters.classes[1].forms.front(), U'b');
  EXPECT_EQ(tally.letters.classes[2].forms.front(), U'\u4E2D');
  EXPECT_EQ(tally.letters.classes[3].forms.front(), U'\u6587');
  EXPECT_EQ(tally.lettercount[3], 2u);
  EXPECT_EQ(tally.pair(4, 3), 1u);  // 文中
  EXPECT_EQ(tally.pair(2, 1), 0u);  // b1a: the digit breaks the pair
}

}  // namespace
}  // namespace glyphstat
