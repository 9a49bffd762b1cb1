// The fast pass against the reference pass: every kernel, every way of cutting the
// input into blocks, reads and chunks, and every kind of file, must give the counts
// countplain gives.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fastpass.hpp"
#include "tally.hpp"

namespace glyphstat {
namespace {

namespace fs = std::filesystem;

std::span<const unsigned char> bytesof(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct counted {
  Tally tally;
  scanstate state;
};

counted plain(const std::string& text) {
  counted result;
  countplain(result.tally, result.state, bytesof(text));
  return result;
}

// Shows a failing input as C escapes, short enough to read.
std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size() && at < 300; ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    }
  }
  if (text.size() > 300) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::vector<kernel> kernels() {
  std::vector<kernel> all{kernel::portable};
  if (haveavx2()) all.push_back(kernel::avx2);
  return all;
}

const char* nameof(kernel which) { return which == kernel::avx2 ? "avx2" : "portable"; }

// Small alphabets make the cases that matter frequent: CR runs of every length, CR
// before and after letters, 0x1A after a CR, repeated pairs, spaces between letters.
const std::vector<std::string>& alphabets() {
  static const std::vector<std::string> all = {
      "ab \r", "a\r", "\r", "aA \r\n.", "e \r\r\r", "ab\r\x1a", "ab \r\n\x1a", "zZ",
  };
  return all;
}

std::string randomtext(std::mt19937_64& random, const std::string& alphabet, std::size_t size) {
  std::string text(size, '\0');
  if (alphabet.empty()) {  // every byte value
    for (char& byte : text) byte = static_cast<char>(random() & 0xFF);
  } else {
    for (char& byte : text) byte = alphabet[random() % alphabet.size()];
  }
  return text;
}

// A stream of inputs for the differential tests: every length up to a few 64-byte
// pieces over each alphabet, then longer ones, and random bytes.
std::vector<std::string> randominputs() {
  std::mt19937_64 random(20240611);
  std::vector<std::string> inputs;
  std::vector<std::string> sources = alphabets();
  sources.push_back("");
  for (const std::string& alphabet : sources) {
    for (std::size_t size = 0; size <= 200; ++size) inputs.push_back(randomtext(random, alphabet, size));
    for (int round = 0; round < 20; ++round) {
      inputs.push_back(randomtext(random, alphabet, 200 + random() % 5000));
    }
  }
  return inputs;
}

TEST(FastPass, EveryKernelMatchesThePlainPass) {
  const std::vector<std::string> inputs = randominputs();
  for (const kernel which : kernels()) {
    for (const std::string& text : inputs) {
      const counted expected = plain(text);
      counted actual;
      countfast(actual.tally, actual.state, bytesof(text), which);
      ASSERT_EQ(actual.tally, expected.tally) << nameof(which) << " on \"" << shown(text) << '"';
      ASSERT_EQ(actual.state, expected.state) << nameof(which) << " on \"" << shown(text) << '"';
    }
  }
}

// The state carried between blocks (a trailing dropped CR, the last symbol, the end)
// joins blocks cut anywhere, also where one kernel hands over to the other.
TEST(FastPass, BlocksJoinAnywhere) {
  std::mt19937_64 random(77);
  const std::vector<std::string> inputs = randominputs();
  for (const kernel which : kernels()) {
    for (std::size_t n = 0; n < inputs.size(); n += 3) {
      const std::string& text = inputs[n];
      const counted expected = plain(text);
      paircounter counter(which);
      scanstate state;
      std::size_t at = 0;
      std::vector<std::size_t> cuts;
      while (at < text.size()) {
        const std::size_t size = std::min<std::size_t>(text.size() - at, random() % 150);
        counter.add(state, bytesof(text).subspan(at, size));
        cuts.push_back(size);
        at += size;
      }
      Tally tally;
      counter.totals().addto(tally);
      std::string cutlist;
      for (const std::size_t size : cuts) cutlist += std::to_string(size) + ' ';
      ASSERT_EQ(tally, expected.tally) << nameof(which) << " on \"" << shown(text) << "\" cut " << cutlist;
      ASSERT_EQ(state, expected.state) << nameof(which) << " on \"" << shown(text) << "\" cut " << cutlist;
    }
  }
}

// The worst inputs for the kernels, long enough to cross many pieces and any
// flush of the sub-tables.
TEST(FastPass, UniformInputs) {
  for (const kernel which : kernels()) {
    for (const char byte : {' ', 'e', '\r', '\n', '\x80'}) {
      for (const std::size_t size : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1} << 20,
                                     (std::size_t{1} << 20) + 1}) {
        const std::string text(size, byte);
        counted actual;
        countfast(actual.tally, actual.state, bytesof(text), which);
        const counted expected = plain(text);
        EXPECT_EQ(actual.tally, expected.tally) << nameof(which) << " byte " << int{byte} << " x " << size;
        EXPECT_EQ(actual.state, expected.state) << nameof(which) << " byte " << int{byte} << " x " << size;
      }
    }
  }
}

class tempfile {
 public:
  explicit tempfile(const std::string& content)
      : path(fs::temp_directory_path() /
             ("glyphstat-fast-" + std::to_string(getpid()) + "-" + std::to_string(serial++))) {
    std::ofstream(path, std::ios::binary) << content;
  }
  ~tempfile() { fs::remove(path); }
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;

  int open(int flags = O_RDONLY) const { return ::open(path.c_str(), flags); }

 private:
  static inline int serial = 0;
  fs::path path;
};

counted throughfd(const tempfile& file, const countoptions& options, readresult* read = nullptr) {
  counted result;
  const int fd = file.open();
  const readresult got = countfd(fd, result.tally, options);
  ::close(fd);
  if (read != nullptr) *read = got;
  EXPECT_TRUE(got.ok) << "errno " << got.error;
  return result;
}

// Chunks start at every position of small inputs: the state a chunk starts from
// (previous symbol, a dropped CR just before it, a CR run across it, a 0x1A in an
// earlier chunk, chunks past that 0x1A counted before it was found) must be
// settled exactly.
TEST(FastPass, ChunksSplitAnywhere) {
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
  }
}

// Sizes around the read buffer and the split threshold, by the paths the program
// takes on its own: one thread for small files, all of them for large ones, and
// read(2) for a pipe.
TEST(FastPass, WholeFilesByEveryPath) {
  std::mt19937_64 random(11);
  constexpr std::size_t buffer = std::size_t{256} << 10;
  std::vector<std::string> inputs;
  for (const std::size_t size : {buffer - 1, buffer, buffer + 1, 2 * buffer + 63}) {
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
TEST(FastPass, StartsAtTheFileOffset) {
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

// A read that fails inside a chunk's thread is reported like one in sequence.
TEST(FastPass, ReadErrorInAThreadIsReported) {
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

// With no thread to be had the chunks are counted on the calling thread alone. A
// user's process limit stops new threads; root is exempt from it, so the child
// becomes nobody first.
TEST(FastPass, CountsAloneWhenNoThreadStarts) {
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
