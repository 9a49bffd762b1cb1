// Grams on disk: a run is a file of (gram, count) records, written once and read in
// order, in the directory of temporary files (core/tempfiles.hpp). A count whose
// tables would pass its memory writes them out as runs sorted by gram, and merges the
// runs at the end, as sort(1) does; a tally may keep the merged grams in such a file
// (gramcounts' disk form) where they would not fit in memory.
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

// A run, written: its file and how many records it holds. The file is closed when
// the last holder lets it go.
class gramrun {
 public:
  gramrun(std::shared_ptr<tempdirectory> directory, int fd, std::uint64_t records, std::uint64_t bytes);
  ~gramrun();
  gramrun(const gramrun&) = delete;
  gramrun& operator=(const gramrun&) = delete;

  int fd() const { return descriptor; }
  std::uint64_t records() const { return held; }
  std::uint64_t bytes() const { return length; }

 private:
  std::shared_ptr<tempdirectory> directory;
  int descriptor;
  std::uint64_t held, length;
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
  ~runwriter();
  runwriter(const runwriter&) = delete;
  runwriter& operator=(const runwriter&) = delete;

  void add(gramkey key, count value) {
    if (fill + mostrecord > buffer.size()) flush();
    const gramkey delta = key >= last ? (key - last) << 1 : ((last - key) << 1) | 1;
    last = key;
    fill = put(put(fill, delta), value);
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

  std::shared_ptr<tempdirectory> directory;
  int fd = -1;
  std::vector<unsigned char> buffer;
  std::size_t fill = 0;
  gramkey last = 0;
  std::uint64_t records = 0, written = 0;
  runfailure failed;
};

// Reads the records of a run in order, a buffer at a time. A read that fails throws
// std::system_error.
class runreader {
 public:
  explicit runreader(std::shared_ptr<const gramrun> run, std::size_t buffersize = std::size_t{64} << 10);

  // The next record into `key` and `value`; false at the end.
  bool next(gramkey& key, count& value);

 private:
  unsigned char byte();
  void refill();

  std::shared_ptr<const gramrun> run;
  std::vector<unsigned char> buffer;
  std::size_t at = 0, filled = 0;
  std::uint64_t offset = 0, left;
  gramkey last = 0;
};

// Hands the grams of `runs` (each sorted by gram) to `take` in order, each once, its
// counts added: a k-way merge by a heap of the runs' next grams.
void mergeruns(std::span<const std::shared_ptr<gramrun>> runs, const std::function<void(gramkey, count)>& take);

}  // namespace glyphstat
