// Grams in runs: a run is a sequence of (gram, count) records, written once and read
// in order, in a file in the directory of temporary files (core/tempfiles.hpp) or in
// blocks of memory. A count of a large alphabet writes its tables out as runs sorted
// by gram, and merges the runs at the end, as sort(1) does; a tally keeps the merged
// grams in such a run (gramcounts' packed form): in memory, a few bytes a gram where
// a hash table takes 16 to 64, or in a file where they would not fit in memory.
//
// A record is the difference from the gram before (zigzag: the sign in the lowest bit,
// so that a run in any order can be written) and the count, each in LEB128: sorted
// grams of a text differ in their last symbols, and most counts are small, so that a
// record takes a few bytes where the gram and its count take 24.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/counts.hpp"
#include "core/tempfiles.hpp"
#include "tally/grams.hpp"

namespace glyphstat {

// A run, written: its file or its blocks of memory, and how many records it holds.
// The file is closed, or the memory given back, when the last holder lets it go.
class gramrun {
 public:
  using block = std::vector<unsigned char>;
  gramrun(std::shared_ptr<tempdirectory> directory, int fd, std::uint64_t records, std::uint64_t bytes);
  gramrun(std::vector<block> blocks, std::uint64_t records, std::uint64_t bytes);
  ~gramrun();
  gramrun(const gramrun&) = delete;
  gramrun& operator=(const gramrun&) = delete;

  // The file, or -1 for a run in memory.
  int fd() const { return descriptor; }
  bool inmemory() const { return descriptor < 0; }
  std::uint64_t records() const { return held; }
  std::uint64_t bytes() const { return length; }
  // The blocks of a run in memory, in order.
  const std::vector<block>& blocks() const { return memory; }
  // Gives back the memory of block `at`, which no reader reads any more: for the one
  // reader of a run that is merged and then dropped.
  void release(std::size_t at) { block().swap(memory[at]); }

 private:
  std::shared_ptr<tempdirectory> directory;
  int descriptor;
  std::uint64_t held, length;
  std::vector<block> memory;
};

// Why writing a run failed: the errno of the call that failed (ENOSPC: no room left
// on the disk), and the directory it wrote in.
struct runfailure {
  int error = 0;
  std::string directory;
};

// Writes the records of one run, a buffer at a time. A failure is kept, and what
// follows it is dropped: finish() then gives no run, and failure() says why.
class runwriter {
 public:
  // A new file in `directory`.
  explicit runwriter(std::shared_ptr<tempdirectory> directory);
  // A run in memory, which can't fail.
  runwriter();
  ~runwriter();
  runwriter(const runwriter&) = delete;
  runwriter& operator=(const runwriter&) = delete;

  void add(gramkey key, count value) {
    if (fill + mostrecord > buffer.size()) flush();
    const gramkey delta = key >= last ? (key - last) << 1 : ((last - key) << 1) | 1;
    last = key;
    fill = (delta >> 64) == 0 ? put(fill, static_cast<std::uint64_t>(delta)) : put(fill, delta);
    fill = put(fill, value);
    ++records;
  }
  // The run, or none where writing failed.
  std::shared_ptr<gramrun> finish();
  const runfailure& failure() const { return failed; }

 private:
  static constexpr std::size_t mostrecord = 19 + 10;
  template <class Value>
  std::size_t put(std::size_t at, Value value) {
    while (value >= 0x80) {
      buffer[at++] = static_cast<unsigned char>(value | 0x80);
      value >>= 7;
    }
    buffer[at++] = static_cast<unsigned char>(value);
    return at;
  }
  void flush();

  std::shared_ptr<tempdirectory> directory;  // none: in memory
  int fd = -1;
  std::vector<unsigned char> buffer;
  std::vector<gramrun::block> blocks;  // of a run in memory
  std::size_t fill = 0;
  gramkey last = 0;
  std::uint64_t records = 0, written = 0;
  runfailure failed;
};

// Reads the records of a run in order, a buffer (or a block of memory) at a time. A
// read that fails throws std::system_error.
class runreader {
 public:
  explicit runreader(std::shared_ptr<const gramrun> run, std::size_t buffersize = std::size_t{64} << 10);
  // The one reader of `run`, which gives back each block of a run in memory once it
  // has read it: the run is read once, and dropped.
  struct consuming {};
  runreader(std::shared_ptr<gramrun> run, consuming);

  // The next record into `key` and `value`; false at the end.
  bool next(gramkey& key, count& value);

 private:
  unsigned char byte() {
    if (at == filled) refill();
    return data[at++];
  }
  void refill();

  std::shared_ptr<const gramrun> run;
  gramrun* consumed = nullptr;  // the run whose blocks go back as they are read
  std::vector<unsigned char> buffer;
  const unsigned char* data = nullptr;
  std::size_t at = 0, filled = 0, nextblock = 0;
  std::uint64_t offset = 0, left;
  gramkey last = 0;
};

// Hands the grams of `runs` (each sorted by gram) to `take` in order, each once, its
// counts added: a k-way merge by a heap of the runs' next grams. With `consume`, the
// caller holds the only holders of the runs, whose memory goes back as they are read.
void mergeruns(std::span<const std::shared_ptr<gramrun>> runs, const std::function<void(gramkey, count)>& take,
               bool consume = false);
// The same into `into`, with no call through a std::function for each gram.
void mergeruns(std::span<const std::shared_ptr<gramrun>> runs, runwriter& into, bool consume = false);

}  // namespace glyphstat
