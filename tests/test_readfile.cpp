// Reading a file descriptor, against the plain pass: every path countfd takes (in
// sequence, in chunks on threads, a pipe), every way of cutting a file into chunks
// and reads, a file that changes while it is read, and where the descriptor is left.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "count/readfile.hpp"
#include "passes.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

namespace fs = std::filesystem;
using namespace testing_passes;

counted throughfd(const tempfile& file, const countoptions& options, readresult* read = nullptr) {
  counted result;
  const readresult got = testing_passes::readthrough(file, [&](int fd) { return countfd(fd, result.tally, options); });
  if (read != nullptr) *read = got;
  return result;
}

// Chunks start at every position of small inputs: the state a chunk starts from
// (previous symbol, a dropped CR just before it, a CR run across it, a 0x1A in an
// earlier chunk, chunks past that 0x1A counted before it was found) must be
// settled exactly.
TEST(ReadFile, ChunksSplitAnywhere) {
  const std::vector<std::string> fixtures = {
      "Hello World",
      "the cat\r\nsat on\r\n\r\nthe  mat\r\n",
      "a\rb\r\rc\r\r\rd\r\r\r\re",
      "\r\r\r\r\r\r\r",
      "\r\rab\r",
      "ab\r\x1a" "cd ef gh ij",
      "abc de\x1a" "fg\x1a hi jk lm no",
      "\x1a" "abc",
      "eeee    eeee\r\r\r\r    ",
  };
  std::mt19937_64 random(5);
  std::vector<std::string> inputs = fixtures;
  for (const std::string& alphabet : alphabets()) inputs.push_back(randomtext(random, alphabet, 90));
  for (const kernel which : kernels()) {
    for (const std::string& text : inputs) {
      const tempfile file(text);
      const Tally expected = plain(text).tally;
      for (const unsigned threads : {2u, 3u, 8u}) {
        for (std::uint64_t chunk = 1; chunk <= text.size(); ++chunk) {
          countoptions options;
          options.which = which;
          options.threads = threads;
          options.splitfrom = 1;
          options.chunksize = chunk;
          options.buffersize = chunk % 5 + 1;  // reads shorter and longer than a chunk
          EXPECT_EQ(throughfd(file, options).tally, expected)
              << nameof(which) << ", " << threads << " threads, chunks of " << chunk << ": \""
              << shown(text) << '"';
        }
      }
    }
    // Reads of whole 64-byte pieces and more, where the AVX2 kernels take over from
    // the portable one, cut by chunks at and around the pieces' edges.
    for (const std::string& alphabet : alphabets()) {
      const std::string text = randomtext(random, alphabet, 700);
      const tempfile file(text);
      const Tally expected = plain(text).tally;
      for (const std::uint64_t chunk : {63u, 64u, 65u, 128u, 200u, 700u}) {
        for (const std::size_t buffer : {64u, 100u, 300u}) {
          countoptions options;
          options.which = which;
          options.threads = 3;
          options.splitfrom = 1;
          options.chunksize = chunk;
          options.buffersize = buffer;
          EXPECT_EQ(throughfd(file, options).tally, expected)
              << nameof(which) << ", chunks of " << chunk << ", reads of " << buffer << ": \"" << shown(text) << '"';
        }
      }
    }
  }
}

// Sizes around the read buffer and the split threshold, by the paths the program
// takes on its own: one thread for small files, all of them for large ones, and
// read(2) for a pipe.
TEST(ReadFile, WholeFilesByEveryPath) {
  std::mt19937_64 random(11);
  std::vector<std::string> inputs;
  // Around the read buffer, and around where the fast pass turns from pairs to
  // triples.
  for (const std::size_t size : {defaultbuffer - 1, defaultbuffer, defaultbuffer + 1, 2 * defaultbuffer + 63,
                                 paircounter::triplesfrom + 1, paircounter::triplesfrom + 200}) {
    inputs.push_back(randomtext(random, "ab \r\n", size));
  }
  std::string large = randomtext(random, "The quick brown fox \r\n", std::size_t{20} << 20);
  large[large.size() - 3] = '\r';
  inputs.push_back(large);

  for (const std::string& text : inputs) {
    const counted expected = plain(text);
    const tempfile file(text);
    EXPECT_EQ(throughfd(file, {}).tally, expected.tally) << text.size() << " bytes";
    countoptions onethread;
    onethread.threads = 1;
    EXPECT_EQ(throughfd(file, onethread).tally, expected.tally) << text.size() << " bytes, one thread";
    countoptions most;
    most.threads = 32;  // the most the program starts: the first count by triples, the rest by pairs
    EXPECT_EQ(throughfd(file, most).tally, expected.tally) << text.size() << " bytes, 32 threads";
    countoptions plainpass;
    plainpass.plain = true;
    EXPECT_EQ(throughfd(file, plainpass).tally, expected.tally) << text.size() << " bytes, plain";
  }

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string& text = inputs[3];
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t wrote = ::write(ends[1], text.data() + at, std::min<std::size_t>(text.size() - at, 10000));
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::close(ends[1]);
  });
  Tally fromPipe;
  EXPECT_TRUE(countfd(ends[0], fromPipe).ok);
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(fromPipe, plain(text).tally);
}

// Counting starts at the descriptor's offset, as read(2) would, also when split.
TEST(ReadFile, StartsAtTheFileOffset) {
  const std::string text = "skipped\r" "abc def\r\r ghi";
  const tempfile file(text);
  for (const unsigned threads : {1u, 4u}) {
    countoptions options;
    options.threads = threads;
    options.splitfrom = 1;
    options.chunksize = 3;
    const int fd = file.open();
    ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
    Tally tally;
    EXPECT_TRUE(countfd(fd, tally, options).ok);
    ::close(fd);
    EXPECT_EQ(tally, plain(text.substr(8)).tally) << threads << " threads";
  }
}

// A seekable descriptor is left just after the input, as a reader in sequence
// leaves it: at the end, or after the 0x1A that ended the text, whichever way the
// file was read, and from wherever it started.
TEST(ReadFile, LeavesTheOffsetAfterTheInput) {
  std::mt19937_64 random(13);
  std::string large = randomtext(random, "The quick brown fox \r\n", std::size_t{5} << 20);
  std::string largectrlz = large;
  largectrlz[std::size_t{3} << 20] = '\x1a';  // late: chunks past it are counted first
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"small", randomtext(random, "ab \r\n", 1000)},
      {"small, ends at a 0x1A", "abc\r\x1a" "def\x1a" "ghi"},
      {"large", large},
      {"large, ends at a 0x1A", largectrlz},
  };
  countoptions splitsmall;
  splitsmall.threads = 3;
  splitsmall.splitfrom = 1;
  splitsmall.chunksize = 100;
  countoptions onethread;
  onethread.threads = 1;
  countoptions plainpass;
  plainpass.plain = true;
  const std::vector<std::pair<const char*, countoptions>> paths = {
      {"the program's own", {}}, {"one thread", onethread}, {"the plain pass", plainpass}, {"small chunks", splitsmall}};
  for (const auto& [name, text] : texts) {
    const tempfile file(text);
    for (const off_t start : {off_t{0}, off_t{2}}) {
      const std::size_t ctrlz = text.find('\x1a', static_cast<std::size_t>(start));
      const auto end = static_cast<off_t>(ctrlz == std::string::npos ? text.size() : ctrlz + 1);
      for (const auto& [path, options] : paths) {
        SCOPED_TRACE(std::string(name) + ", from " + std::to_string(start) + ", " + path);
        const int fd = file.open();
        ASSERT_EQ(::lseek(fd, start, SEEK_SET), start);
        Tally tally;
        const readresult read = countfd(fd, tally, options);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.bytes, static_cast<std::uint64_t>(end - start));
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), end);
        ::close(fd);
        EXPECT_EQ(tally, plain(text.substr(static_cast<std::size_t>(start))).tally);
      }
    }
  }
}

// A file cut short while its chunks are read gives the tally of one reading from
// start to end: of the file up to where a chunk found it ending, never with chunks
// of the longer file that were read before the cut. The cut is made by the read
// hook, once the chunks after the cut one have been read, so that it always falls
// where it would do the most harm.
TEST(ReadFile, AFileCutShortGivesWhatOneReadingCouldSee) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const std::string text = std::string(2 * mib, 'a') + std::string(2 * mib, 'b');
  struct cutcase {
    const char* name;
    std::size_t chunk;   // the chunk that finds the file cut
    std::size_t length;  // to this many bytes
  };
  const std::vector<cutcase> cases = {
      {"a middle chunk, after the later ones were read", 1, mib + 10},
      {"the first chunk, at its start", 0, 0},
      {"the last chunk", 3, 3 * mib + 5},
  };
  // Each with the pairs alone and with every n-gram, whose chunks join again in the
  // count that follows the cut.
  std::vector<std::pair<bool, cutcase>> runs;
  for (const bool withgrams : {false, true}) {
    for (const cutcase& one : cases) runs.emplace_back(withgrams, one);
  }
  for (const auto& run : runs) {
    const bool grams = run.first;
    const cutcase& c = run.second;
    SCOPED_TRACE(std::string(c.name) + (grams ? ", with n-grams" : ""));
    const tempfile file(text);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t laterreads = 0;
    bool cut = false;
    countoptions options;
    options.threads = 4;
    options.splitfrom = 1;
    options.chunksize = mib;
    options.buffersize = mib;  // one read a chunk
    options.chunkread = [&](int fd, void* buffer, std::size_t size, off_t offset) {
      const auto chunk = static_cast<std::size_t>(offset) / mib;
      if (chunk == c.chunk) {
        std::unique_lock held(lock);
        if (!cut) {
          changed.wait_for(held, std::chrono::seconds(30), [&] { return laterreads == 3 - c.chunk; });
          EXPECT_EQ(::truncate(file.where().c_str(), static_cast<off_t>(c.length)), 0);
          cut = true;
        }
      }
      const ssize_t got = ::pread(fd, buffer, size, offset);
      if (chunk > c.chunk) {
        const std::lock_guard held(lock);
        ++laterreads;
        changed.notify_all();
      }
      return got;
    };
    const int fd = file.open();
    Tally tally;
    if (grams) tally.grams = wantgrams(4, 3);
    const readresult read = countfd(fd, tally, options);
    ::close(fd);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, c.length);
    if (!grams) {
      EXPECT_EQ(tally, plain(text.substr(0, c.length)).tally);
      continue;
    }
    const tempfile shorter(text.substr(0, c.length));
    countoptions plainpass;
    plainpass.plain = true;
    Tally expected;
    expected.grams = wantgrams(4, 3);
    const int shortfd = shorter.open();
    ASSERT_TRUE(countfd(shortfd, expected, plainpass).ok);
    ::close(shortfd);
    EXPECT_EQ(tally, expected);
  }
}

// A read that fails inside a chunk's thread is reported like one in sequence.
TEST(ReadFile, ReadErrorInAThreadIsReported) {
  const tempfile file(std::string(4096, 'a'));
  const int fd = file.open(O_WRONLY);  // a regular file that can't be read
  countoptions options;
  options.threads = 4;
  options.splitfrom = 1;
  options.chunksize = 100;
  Tally tally;
  const readresult read = countfd(fd, tally, options);
  ::close(fd);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, EBADF);
}

// What the work throws on any thread (no memory for a table) goes on from the call
// once every thread has stopped, where one thrown on a helper's thread would end
// the process.
TEST(ReadFile, WhatAThreadThrowsGoesOnFromTheCall) {
  struct worker {
    unsigned index;
  };
  for (const unsigned throwing : {0u, 2u}) {
    std::vector<std::unique_ptr<worker>> workers;
    std::atomic<int> error{0};
    std::atomic<unsigned> finished{0};
    const auto make = [](unsigned index) { return std::make_unique<worker>(worker{index}); };
    EXPECT_THROW(worktogether(4, workers, error, make,
                              [&](worker& each) {
                                if (each.index == throwing) throw std::bad_alloc();
                                ++finished;
                              }),
                 std::bad_alloc);
    EXPECT_EQ(finished.load(), 3u);
    EXPECT_EQ(error.load(), ENOMEM);
  }
}

// With no thread to be had the chunks are counted on the calling thread alone. A
// user's process limit stops new threads; root is exempt from it, so the child
// becomes nobody first.
TEST(ReadFile, CountsAloneWhenNoThreadStarts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user with a process limit";
  std::mt19937_64 random(9);
  const std::string text = randomtext(random, "ab \r\n", 200000);
  const tempfile file(text);
  const Tally expected = plain(text).tally;
  const pid_t child = fork();
  if (child == 0) {
    const int fd = file.open();
    const rlimit one{1, 1};
    if (fd < 0 || setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
    // The limit holds: a thread can't start.
    if (std::thread probe; true) {
      try {
        probe = std::thread([] {});
        probe.join();
        _exit(4);
      } catch (const std::system_error&) {
      }
    }
    countoptions options;
    options.threads = 4;
    options.splitfrom = 1;
    options.chunksize = 4096;
    try {
      Tally tally;
      const readresult read = countfd(fd, tally, options);
      _exit(read.ok && tally == expected ? 0 : 1);
    } catch (...) {
      _exit(5);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong counts; 3: setup failed; 4: a thread started; 5: countfd threw";
}

}  // namespace
}  // namespace glyphstat
