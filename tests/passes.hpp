// What the tests that hold the fast paths to the plain pass share: the kernels to
// try, inputs that make the hard cases frequent, a way to show a failing input, and
// a text as a file to count through a descriptor.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common.hpp"
#include "count/classic.hpp"
#include "count/fastpass.hpp"
#include "count/readfile.hpp"
#include "tally/tally.hpp"

namespace glyphstat::testing_passes {

// A file of `content` in the temporary directory, removed with it.
class tempfile {
 public:
  explicit tempfile(const std::string& content)
      : path(std::filesystem::temp_directory_path() /
             ("glyphstat-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++))) {
    std::ofstream(path, std::ios::binary) << content;
  }
  ~tempfile() { std::filesystem::remove(path); }
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;

  int open(int flags = O_RDONLY) const { return ::open(path.c_str(), flags); }
  const std::filesystem::path& where() const { return path; }

 private:
  static inline int serial = 0;
  std::filesystem::path path;
};

// A read hook (countoptions.chunkread) that cuts the file to `length` bytes on its
// first call, whichever thread makes it, so that every read sees the file cut.
class cutonfirstread {
 public:
  explicit cutonfirstread(std::size_t bytes) : length(bytes) {}

  chunkreader reader() {
    return [this](int fd, void* buffer, std::size_t size, off_t offset) {
      {
        const std::lock_guard held(lock);
        if (!done) {
          EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
        }
        done = true;
      }
      return ::pread(fd, buffer, size, offset);
    };
  }
  bool cut() const { return done; }

 private:
  std::mutex lock;
  bool done = false;
  std::size_t length;
};

// Counts `file` through a descriptor by `count(fd)` (a countfd or countunicodefd
// call), which must read it without an error and leave the descriptor just after
// the bytes it took, as every counting pass does.
template <class Count>
readresult readthrough(const tempfile& file, Count&& count) {
  const int fd = file.open();
  const readresult got = count(fd);
  EXPECT_TRUE(got.ok) << "errno " << got.error;
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(got.bytes));
  ::close(fd);
  return got;
}

inline std::span<const unsigned char> bytesof(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct counted {
  Tally tally;
  scanstate state;
};

inline counted plain(const std::string& text) {
  counted result;
  countplain(result.tally, result.state, bytesof(text));
  return result;
}

// `text` cut into blocks at `cuts` (offsets in increasing order).
inline std::vector<std::span<const unsigned char>> cutat(const std::string& text, const std::vector<std::size_t>& cuts) {
  std::vector<std::span<const unsigned char>> blocks;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    blocks.push_back(bytesof(text).subspan(from, cut - from));
    from = cut;
  }
  blocks.push_back(bytesof(text).subspan(from));
  return blocks;
}

// Shows a failing input as C escapes, short enough to read.
inline std::string shown(const std::string& text) {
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

inline std::vector<kernel> kernels() {
  std::vector<kernel> all{kernel::portable};
  if (haveavx2()) {
    all.push_back(kernel::avx2);
    all.push_back(kernel::triples);
  }
  return all;
}

// A kernel for each round of a test, in turn, so that every kernel meets every path.
inline kernel kernelfor(std::size_t round) {
  const std::vector<kernel> all = kernels();
  return all[round % all.size()];
}

inline const char* nameof(kernel which) {
  switch (which) {
    case kernel::avx2: return "avx2";
    case kernel::triples: return "triples";
    case kernel::portable: return "portable";
    case kernel::automatic: break;
  }
  return "automatic";
}

// Small alphabets make the cases that matter frequent: CR runs of every length, CR
// before and after letters, 0x1A after a CR, repeated pairs, spaces between letters.
inline const std::vector<std::string>& alphabets() {
  static const std::vector<std::string> all = {
      "ab \r", "a\r", "\r", "aA \r\n.", "e \r\r\r", "ab\r\x1a", "ab \r\n\x1a", "zZ",
  };
  return all;
}

inline std::string randomtext(std::mt19937_64& random, const std::string& alphabet, std::size_t size) {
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
inline std::vector<std::string> randominputs() {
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

}  // namespace glyphstat::testing_passes
