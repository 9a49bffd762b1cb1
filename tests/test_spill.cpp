// Counts whose n-gram tables pass --memory: the runs they write out and merge, the
// tally they give (the same as without a limit, on every input, thread count and
// pass), and the temporary directory, which is gone after every way the program ends.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corpus.hpp"
#include "count/gramcount.hpp"
#include "count/unicount.hpp"
#include "passes.hpp"
#include "process.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "render/json.hpp"
#include "tally/gramruns.hpp"

namespace glyphstat {
namespace {

namespace fs = std::filesystem;
using bench::chinesetext;
using bench::englishtext;
using bench::lettertext;

// TMPDIR set to a directory of the test's own while it lives, so that what the count
// leaves there can be seen.
class owntmpdir {
 public:
  owntmpdir() : dir(scratch.path() / "tmp") {
    fs::create_directory(dir);
    const char* const old = std::getenv("TMPDIR");
    if (old != nullptr) before = old;
    hadbefore = old != nullptr;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~owntmpdir() {
    if (hadbefore) {
      ::setenv("TMPDIR", before.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const fs::path& path() const { return dir; }
  bool empty() const { return fs::is_empty(dir); }

 private:
  testing_process::scratchdir scratch;
  fs::path dir;
  std::string before;
  bool hadbefore = false;
};

TEST(Spill, RunsReadBackAndMergeInOrder) {
  owntmpdir tmp;
  const std::shared_ptr<tempdirectory> dir = tempdirectory::acquire();
  // Keys that need every byte of LEB128, in any order, and counts up to 2^64 - 1.
  const std::vector<std::pair<gramkey, count>> records = {
      {5, 1}, {3, ~count{0}}, {~gramkey{0} >> 1, 2}, {0, 7}, {gramkey{1} << 100, 1 << 20}};
  runwriter writer(dir);
  for (const auto& [key, value] : records) writer.add(key, value);
  const std::shared_ptr<gramrun> run = writer.finish();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->records(), records.size());
  runreader reader(run, 3);  // a buffer smaller than a record
  for (const auto& [key, value] : records) {
    gramkey gotkey = 0;
    count gotvalue = 0;
    ASSERT_TRUE(reader.next(gotkey, gotvalue));
    EXPECT_TRUE(gotkey == key);
    EXPECT_EQ(gotvalue, value);
  }
  gramkey key = 0;
  count value = 0;
  EXPECT_FALSE(reader.next(key, value));

  // Three sorted runs, one empty, sharing grams: each gram once, its counts added.
  std::vector<std::shared_ptr<gramrun>> runs;
  for (const std::vector<std::pair<gramkey, count>>& sorted :
       std::vector<std::vector<std::pair<gramkey, count>>>{{{1, 1}, {4, 2}, {9, 1}}, {}, {{4, 3}, {5, 1}, {9, 9}}}) {
    runwriter each(dir);
    for (const auto& [k, v] : sorted) each.add(k, v);
    runs.push_back(each.finish());
  }
  std::vector<std::pair<gramkey, count>> merged;
  mergeruns(runs, [&](gramkey k, count v) { merged.emplace_back(k, v); });
  EXPECT_EQ(merged, (std::vector<std::pair<gramkey, count>>{{1, 1}, {4, 5}, {5, 1}, {9, 10}}));
  // The files have no names: the directory is empty while they are in use.
  EXPECT_TRUE(fs::is_empty(dir->path()));

  // Runs in memory, of many blocks, read back alike; merged by the one reader of each,
  // which gives their blocks back as it goes, into the same grams.
  std::mt19937_64 random(5);
  std::vector<std::vector<std::pair<gramkey, count>>> sorted(3);
  for (auto& each : sorted) {
    gramkey step = 0;
    for (int at = 0; at < 40000; ++at) {
      step += 1 + random() % (at % 100 == 0 ? std::uint64_t{1} << 40 : 3);
      each.emplace_back(step << (random() % 2 == 0 ? 0 : 60) >> (random() % 2 == 0 ? 0 : 60), 1 + random() % 3);
    }
    std::sort(each.begin(), each.end());
    each.erase(std::unique(each.begin(), each.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               each.end());
  }
  for (const std::size_t runcount : {std::size_t{2}, std::size_t{3}}) {  // two side by side, and by the heap
    std::vector<std::shared_ptr<gramrun>> inmemory;
    for (std::size_t at = 0; at < runcount; ++at) {
      runwriter each;
      for (const auto& [k, v] : sorted[at]) each.add(k, v);
      inmemory.push_back(each.finish());
      ASSERT_TRUE(inmemory.back()->inmemory());
      ASSERT_GT(inmemory.back()->blocks().size(), 1u);
    }
    runreader again(inmemory.front());
    for (const auto& [k, v] : sorted.front()) {
      gramkey gotkey = 0;
      count gotvalue = 0;
      ASSERT_TRUE(again.next(gotkey, gotvalue));
      ASSERT_TRUE(gotkey == k && gotvalue == v);
    }
    EXPECT_FALSE(again.next(key, value));
    std::map<gramkey, count> want;
    for (std::size_t at = 0; at < runcount; ++at) {
      for (const auto& [k, v] : sorted[at]) want[k] += v;
    }
    std::vector<std::pair<gramkey, count>> got;
    mergeruns(inmemory, [&](gramkey k, count v) { got.emplace_back(k, v); }, true);
    EXPECT_TRUE((got == std::vector<std::pair<gramkey, count>>(want.begin(), want.end())));
    EXPECT_TRUE(inmemory.front()->blocks().front().empty());
  }
}

// An alphabet file of `classes` letters from U+4E00 on, and a random text of them.
std::string largealphabet(std::size_t classes) {
  std::string text;
  for (std::size_t at = 0; at < classes; ++at) text += utf8of(static_cast<char32_t>(0x4E00 + at)) + "\n";
  return text;
}
std::string largetext(std::size_t classes, std::size_t letters, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string text;
  for (std::size_t at = 0; at < letters; ++at) {
    const auto pick = random() % (classes + classes / 8 + 2);
    text += pick < classes ? utf8of(static_cast<char32_t>(0x4E00 + pick)) : pick % 2 == 0 ? " " : ".";
  }
  return text;
}

Tally countthrough(const symbolmap& map, const std::string& text, const gramtally& wanted, const countoptions& options) {
  Tally tally;
  tally.grams = wanted;
  const testing_passes::tempfile file(text);
  const int fd = file.open();
  const readresult read = countunicodefd(fd, map, nullptr, tally, options);
  ::close(fd);
  EXPECT_TRUE(read.ok);
  return tally;
}

// Every input that a large alphabet meets, counted with a memory so small that every
// table is written out hundreds of times and its runs merged in several rounds (and
// the merged grams stay on disk), with one that spills now and then, and without a
// limit: the same tally, and the same JSON tally, on one thread and on several, by
// the fast pass and by the plain reference. The automatic alphabet's pairs spill
// too, where a text has more letters than the table of the first ones met holds.
TEST(Spill, ATinyMemoryGivesTheTallyOfNoLimit) {
  owntmpdir tmp;
  struct input {
    const char* name;
    symbolmap map;
    std::string text;
  };
  const std::vector<input> inputs = {
      {"random letters, auto", symbolmap(readingrules{}), lettertext(100000, 3)},
      {"English-like, auto", symbolmap(readingrules{}), englishtext(100000, 4)},
      {"Chinese, auto", symbolmap(readingrules{}), chinesetext(100000, 5)},
      {"Chinese, auto, squeeze", symbolmap(readingrules{.squeeze = true}), chinesetext(50000, 6)},
      {"an alphabet file of 300 classes",
       symbolmap(readalphabet(largealphabet(300)).letters, readingrules{}), largetext(300, 40000, 7)},
      {"3,000 CJK letters, auto", symbolmap(readingrules{}), largetext(3000, 40000, 8)},
  };
  // The pairs alone, too: those of auto are written out as the grams are.
  const std::vector<gramtally> asked = {wantgrams(4, 3), wantgrams(3, 0), wantgrams(2, 2), wantgrams(2, 0)};
  for (const input& in : inputs) {
    for (const gramtally& wanted : asked) {
      countoptions unlimited;
      unlimited.threads = 1;
      const Tally expected = countthrough(in.map, in.text, wanted, unlimited);
      const std::string expectedjson = writejson(expected);
      for (const std::uint64_t memory : {std::uint64_t{4} << 10, std::uint64_t{1} << 20}) {
        // The plain reference counts in sequence, on one thread.
        for (const unsigned threads : {1u, 4u, 0u}) {
          {
            const bool plain = threads == 0;
            SCOPED_TRACE(std::string(in.name) + ", -n " + std::to_string(wanted.ngrams) + " -k " +
                         std::to_string(wanted.skipgrams) + ", memory " + std::to_string(memory) + ", threads " +
                         std::to_string(threads) + (plain ? ", plain" : ""));
            countoptions options;
            options.memory = memory;
            options.threads = threads;
            options.plain = plain;
            options.splitfrom = 1;
            options.chunksize = 20000;
            const Tally got = countthrough(in.map, in.text, wanted, options);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(writejson(got), expectedjson);
            if (memory < (std::uint64_t{64} << 10) && wanted.ngrams >= 3) {
              EXPECT_TRUE(got.grams.trigrams.ondisk());
            }
          }
        }
      }
    }
  }
  EXPECT_TRUE(tmp.empty());
}

// The grams of a large alphabet are counted in tables written out as runs, here of a
// few hundred grams each, merged as they pile up and kept by the tally as one run in
// memory (or in a file, where the runs pass a memory): the grams of the reference,
// which counts them one position at a time, on one thread and on several.
TEST(Spill, RunsOfGramsGiveTheGramsOfTheReference) {
  owntmpdir tmp;
  const std::vector<std::pair<symbolmap, std::string>> inputs = {
      {symbolmap(readingrules{}), largetext(3000, 60000, 12)},
      {symbolmap(readalphabet(largealphabet(300)).letters, readingrules{}), largetext(300, 60000, 13)}};
  for (const auto& [map, text] : inputs) {
    for (const gramtally& wanted : {wantgrams(4, 3), wantgrams(3, 0)}) {
      Tally expected;
      expected.grams = wanted;
      const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      countreference(expected, map, blocklist(&bytes, 1));
      for (const std::uint64_t memory : {std::uint64_t{0}, std::uint64_t{256} << 10}) {
        for (const unsigned threads : {1u, 4u}) {
          SCOPED_TRACE(std::to_string(map.classes().classes.size()) + " classes, -n " + std::to_string(wanted.ngrams) +
                       ", memory " + std::to_string(memory) + ", threads " + std::to_string(threads));
          countoptions options;
          options.memory = memory;
          options.threads = threads;
          options.splitfrom = 1;
          options.chunksize = 7000;
          options.gramrunbytes = 8192;
          const Tally got = countthrough(map, text, wanted, options);
          EXPECT_EQ(got, expected);
          EXPECT_TRUE(got.grams.trigrams.ondisk());
        }
      }
    }
  }
  EXPECT_TRUE(tmp.empty());
}

// An alphabet of 67 to 99 letters counts its quadgrams in the one table the threads
// share where that fits in half the memory, in rows of each counter's own where it
// does not: the same tally either way.
TEST(Spill, AnAlphabetOfNinetyNineLettersSharesItsQuadgramsWhereTheyFit) {
  const symbolmap map(readalphabet(largealphabet(99)).letters, readingrules{});
  const std::string text = largetext(99, 400000, 8);  // past the small tables of the first symbols
  const gramtally wanted = wantgrams(4, 3);
  EXPECT_FALSE(sharesquads(101, wanted, std::uint64_t{512} << 20));
  EXPECT_TRUE(sharesquads(101, wanted, std::uint64_t{1} << 30));
  countoptions rows;
  rows.threads = 1;
  const Tally expected = countthrough(map, text, wanted, rows);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    countoptions shared;
    shared.memory = std::uint64_t{1} << 30;
    shared.threads = threads;
    shared.splitfrom = 1;
    shared.chunksize = 400000;
    shared.gramrowbytes = 4096;  // past 10 rows the quadgrams go to the share
    const Tally got = countthrough(map, text, wanted, shared);
    EXPECT_NE(got.grams.quadgrams.denseform(), nullptr);
    EXPECT_EQ(got, expected);
  }
}

// The same tally through a pipe, which is counted in sequence on one thread.
Tally countpiped(const symbolmap& map, const std::string& text, const gramtally& wanted, const countoptions& options) {
  Tally tally;
  tally.grams = wanted;
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t put = ::write(ends[1], text.data() + at, text.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(ends[1]);
  });
  const readresult read = countunicodefd(ends[0], map, nullptr, tally, options);
  writer.join();
  ::close(ends[0]);
  EXPECT_TRUE(read.ok);
  return tally;
}

// Alphabets of 65 to 99 letters whose table of every quadgram does not fit in half
// the memory count their quadgrams on each thread in a table of their own, which is
// written out as sorted runs: with a memory far below one thread's tables (one
// thread, the merged quadgrams on disk), with one that holds just four threads (each
// with the least room for its quadgrams, so that all four write runs), and with one
// where they all fit: the tally of no limit, byte for byte, from a file and a pipe.
TEST(Spill, WideAlphabetsSpillTheirQuadgramsWithinTheMemory) {
  owntmpdir tmp;
  for (const std::size_t classes : {std::size_t{65}, std::size_t{99}}) {
    const symbolmap map(readalphabet(largealphabet(classes)).letters, readingrules{});
    const auto width = static_cast<std::uint32_t>(classes + 2);
    const std::string text = largetext(classes, 120000, classes);
    for (const gramtally& wanted : {wantgrams(4, 0), wantgrams(4, 3)}) {
      countoptions unlimited;
      unlimited.threads = 1;
      const Tally expected = countthrough(map, text, wanted, unlimited);
      const std::string expectedjson = writejson(expected);
      // What fastfd counts a thread: its gram tables and its pair tables.
      const std::uint64_t thread =
          gramcosts(width, wanted, 1).tables + 12 * std::uint64_t{std::bit_ceil(width)} * (width + 1);
      const std::uint64_t four = 2 * 4 * thread + 1024;
      ASSERT_FALSE(sharesquads(width, wanted, four));
      for (const std::uint64_t memory : {std::uint64_t{4} << 10, four, std::uint64_t{400} << 20}) {
        for (const unsigned threads : {1u, 4u}) {
          SCOPED_TRACE(std::to_string(classes) + " classes, -n 4 -k " + std::to_string(wanted.skipgrams) + ", memory " +
                       std::to_string(memory) + ", threads " + std::to_string(threads));
          countoptions options;
          options.memory = memory;
          options.threads = threads;
          options.splitfrom = 1;
          options.chunksize = 20000;
          if (memory == four) {
            EXPECT_EQ(threadswithin(threads, gramcosts(width, wanted, memory)), threads);
          }
          const Tally got = countthrough(map, text, wanted, options);
          EXPECT_EQ(got, expected);
          EXPECT_EQ(writejson(got), expectedjson);
          // Far below the tables, the merged quadgrams are on disk; where all fit,
          // in memory (between the two, where the runs went).
          if (memory != four) {
            EXPECT_EQ(got.grams.quadgrams.ondisk(), memory < four);
          }
          if (threads == 1) {
            const Tally piped = countpiped(map, text, wanted, options);
            EXPECT_EQ(piped, expected);
            EXPECT_EQ(writejson(piped), expectedjson);
          }
        }
      }
    }
  }
  EXPECT_TRUE(tmp.empty());
}

// A disk form reads into memory for anything but a listing, and stays the same grams.
TEST(Spill, ADiskFormTurnsIntoTheFlatTablesOnAChange) {
  owntmpdir tmp;
  const symbolmap map{readingrules{}};
  const std::string text = chinesetext(50000, 9);
  countoptions options;
  options.threads = 1;
  const Tally expected = countthrough(map, text, wantgrams(4, 0), options);
  options.memory = 4 << 10;
  Tally got = countthrough(map, text, wantgrams(4, 0), options);
  ASSERT_TRUE(got.grams.quadgrams.ondisk());
  const auto [key, value] = *expected.grams.quadgrams.begin();
  EXPECT_EQ(got.grams.quadgrams.countof(key), value);
  EXPECT_TRUE(got.grams.quadgrams.contains(key));
  got.grams.quadgrams[key] += 1;
  EXPECT_FALSE(got.grams.quadgrams.ondisk());
  got.grams.quadgrams[key] -= 1;
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace glyphstat

namespace {

using namespace testing_process;
namespace fs = std::filesystem;

// What the program leaves in its TMPDIR: nothing, after a success, after a failure
// and after a signal; and a temporary file that can't be written is status 248, one
// message and no report.
class SpillCli : public testing::Test {
 protected:
  // What `command` writes on both its outputs, run by the shell in the test's directory.
  std::string shell(const std::string& command) {
    std::FILE* const pipe = ::popen(("cd '" + dir.string() + "' && { " + command + "; } 2>&1").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return {};
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    ::pclose(pipe);
    return said;
  }
  void SetUp() override {
    fs::create_directory(tmp);
    writefile(dir / "zh.txt", glyphstat::bench::chinesetext(200000, 11));
    const char* const old = std::getenv("TMPDIR");
    if (old != nullptr) before = old;
    hadbefore = old != nullptr;
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    if (hadbefore) {
      ::setenv("TMPDIR", before.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  const fs::path tmp = dir / "tmp";
  std::string before;
  bool hadbefore = false;
};

TEST_F(SpillCli, TheTemporaryDirectoryIsGoneAfterEveryEnd) {
  const outcome unlimited = runtool(dir, {"-a", "auto", "-n", "4", "-k", "3", "--json", "zh.txt"});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  for (const char* threads : {"1", "4"}) {
    const outcome spilled = runtool(dir, {"-a", "auto", "-n", "4", "-k", "3", "-T", threads, "--memory=16K", "--json", "zh.txt"});
    EXPECT_EQ(spilled.status, 0) << spilled.err;
    EXPECT_EQ(spilled.out, unlimited.out);
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  // The report too, into a file.
  const outcome report = runtool(dir, {"-a", "auto", "-n", "4", "--memory=1K", "zh.txt", "report.txt"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(readfile(dir / "report.txt"), runtool(dir, {"-a", "auto", "-n", "4", "zh.txt"}).out);
  EXPECT_TRUE(fs::is_empty(tmp));

  // A run file that can't grow past the file size limit: the count fails, no report.
  options limited;
  limited.filesizelimit = 4096;
  const outcome failed = runtool(dir, {"-a", "auto", "-n", "4", "--memory=4K", "zh.txt", "failed.txt"}, limited);
  EXPECT_EQ(failed.status, 248);
  EXPECT_EQ(failed.err, "glyphstat: couldn't write the temporary files of the count in " + tmp.string() +
                            ": File too large\n");
  EXPECT_FALSE(fs::exists(dir / "failed.txt"));
  EXPECT_TRUE(fs::is_empty(tmp));

  // SIGTERM while the count has runs on disk: the input is a pipe still open.
  const std::string text = readfile(dir / "zh.txt");
  std::atomic<bool> done{false};
  options signalled;
  signalled.feed = [&](int fd) {
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fd);
  };
  bool sawdirectory = false;
  signalled.whilerunning = [&](pid_t child) {
    for (int wait = 0; wait < 12000 && !sawdirectory; ++wait) {  // a minute, for valgrind
      sawdirectory = !fs::is_empty(tmp);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Time for the whole pipe to be counted and written out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGTERM);
    done = true;
  };
  const outcome killed = runtool(dir, {"-a", "auto", "-n", "4", "--memory=4K", "-", "killed.txt"}, signalled);
  EXPECT_TRUE(sawdirectory);
  EXPECT_EQ(killed.status, 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(dir / "killed.txt"));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(SpillCli, MemoryTakesASizeInBytesOrWithASuffix) {
  const outcome unlimited = runtool(dir, {"-a", "auto", "-n", "3", "zh.txt"});
  for (const char* size : {"--memory=4096", "--memory=4k", "--memory=4K", "--memory=1m", "--memory=1G", "--memory=8589934592G"}) {
    const outcome given = runtool(dir, {"-a", "auto", "-n", "3", size, "zh.txt"});
    EXPECT_EQ(given.status, 0) << size << given.err;
    EXPECT_EQ(given.out, unlimited.out) << size;
  }
  for (const char* size : {"0", "", "K", "4KB", "-1", "1.5G", "8589934593G", "4T"}) {
    const outcome refused = runtool(dir, {"-a", "auto", "--memory", size, "zh.txt"});
    EXPECT_EQ(refused.status, 2) << size;
    EXPECT_EQ(refused.err, std::string("glyphstat: --memory takes a size: a number of bytes, or of KiB, MiB or GiB with K, "
                                       "M or G after it (1 to 2^63 bytes), not '") +
                               size + "' (see glyphstat --help)\n");
  }
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(SpillCli, TemporaryFilesThatCantBeMadeOrWrittenAreStatus248) {
  // No TMPDIR to make the directory in (set for the program alone: the tests' own
  // files are made in it too).
  const std::string binary = GLYPHSTAT_BINARY;
  const std::string missing = shell("TMPDIR=missing '" + binary + "' -a auto -n 3 --memory=4K zh.txt; echo \"status $?\"");
  EXPECT_EQ(missing, "glyphstat: couldn't write the temporary files of the count in missing: No such file or directory\n"
                     "status 248\n");
  // The pairs of -a auto alone, which spill by the same runs, from a file on one thread
  // and on four, and through a pipe: no report from what was left in memory.
  for (const std::string& counted : {std::string("-T 1 zh.txt"), std::string("-T 4 zh.txt"), std::string("- < zh.txt")}) {
    EXPECT_EQ(shell("TMPDIR=missing '" + binary + "' -a auto --memory=4K " + counted + "; echo \"status $?\""),
              "glyphstat: couldn't write the temporary files of the count in missing: No such file or directory\n"
              "status 248\n")
        << counted;
  }

  // A disk with no room: a small file system of its own, where one can be mounted.
  if (::geteuid() != 0) GTEST_SKIP() << "no file system of its own to fill: not root";
  const std::string said = shell("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + tmp.string() + " && \"" +
                                 binary + "\" -a auto -n 4 --memory=4K zh.txt full.txt; echo \"status $?\"; ls -A " +
                                 tmp.string() + "'");
  if (said.find("status") == std::string::npos) GTEST_SKIP() << "no tmpfs here: " << said;
  EXPECT_EQ(said, "glyphstat: no room left on the disk for the temporary files of the count in " + tmp.string() +
                      "\nstatus 248\n");
  EXPECT_FALSE(fs::exists(dir / "full.txt"));
}

}  // namespace
