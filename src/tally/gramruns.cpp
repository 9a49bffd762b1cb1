/*
 * Packs grams and their counts into compact byte runs, reads them back, and merges sorted runs
 * into one ordered stream. The writer's flush() sends its 64 KiB buffer to a file or keeps it as a
 * block of memory, and finish() hands the result over as a run. The reader takes bytes in through
 * refill() and decodes them in next(), each key from the one before, so a run can only be read
 * from its start. Write errors are kept in the writer, while read errors are thrown, also out of a
 * merge.
 */
#include "tally/gramruns.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <queue>
#include <system_error>
#include <utility>

namespace glyphstat {

// Takes over `fd`, which the destructor closes; holding `dir` keeps the directory object alive as
// long as the run.
gramrun::gramrun(std::shared_ptr<tempdirectory> dir, int fd, std::uint64_t records, std::uint64_t bytes)
    : directory(std::move(dir)), descriptor(fd), held(records), length(bytes) {}

gramrun::gramrun(std::vector<block> blocks, std::uint64_t records, std::uint64_t bytes)
    : descriptor(-1), held(records), length(bytes), memory(std::move(blocks)) {}

gramrun::~gramrun() {
  if (descriptor >= 0) ::close(descriptor);
}

runwriter::runwriter(std::shared_ptr<tempdirectory> dir) : directory(std::move(dir)), buffer(std::size_t{1} << 16) {
  failed.directory = directory->place();
  fd = directory->create();
  if (fd < 0) failed.error = errno;
}

runwriter::runwriter() : buffer(std::size_t{1} << 16) {}

runwriter::~runwriter() {
  if (fd >= 0) ::close(fd);
}

void runwriter::flush() {
  if (!directory) {
    if (fill == 0) return;
    // The buffer becomes the run's next block, as long as it is filled.
    buffer.resize(fill);
    // Shrinking the size leaves the capacity at 64 KiB, so a block under half full is cut down to
    // save memory. That is in effect the last block: add() flushes earlier ones with fewer than 29
    // bytes free.
    if (fill < buffer.capacity() / 2) buffer.shrink_to_fit();
    written += fill;
    blocks.push_back(std::exchange(buffer, std::vector<unsigned char>(std::size_t{1} << 16)));
    fill = 0;
    return;
  }
  const unsigned char* p = buffer.data();
  std::size_t left = fill;
  // Reset even after a failure, so that add() has room again and later records are dropped instead
  // of overrunning the buffer.
  fill = 0;
  if (failed.error != 0) return;
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      failed.error = put < 0 ? errno : ENOSPC;
      return;
    }
    p += put;
    left -= static_cast<std::size_t>(put);
    written += static_cast<std::uint64_t>(put);
  }
}

// The last call on a writer: the buffer or the descriptor is given away here, so no add() may
// follow.
std::shared_ptr<gramrun> runwriter::finish() {
  flush();
  if (!directory) {
    buffer = {};
    return std::make_shared<gramrun>(std::move(blocks), records, written);
  }
  if (failed.error != 0) return nullptr;
  // The descriptor passes to the run; the -1 left behind keeps the writer's destructor from
  // closing it.
  auto run = std::make_shared<gramrun>(directory, std::exchange(fd, -1), records, written);
  return run;
}

runreader::runreader(std::shared_ptr<const gramrun> given, std::size_t buffersize)
    : run(std::move(given)), left(run->records()) {
  if (!run->inmemory()) buffer.resize(buffersize);
}

// `given` is copied, not moved, into the delegated constructor, so get() still works; `run` then
// keeps the raw pointer valid.
runreader::runreader(std::shared_ptr<gramrun> given, consuming) : runreader(given) { consumed = given.get(); }

void runreader::refill() {
  if (run->inmemory()) {
    // Blocks are never empty; a run that ends early has a record count that its
    // blocks do not hold.
    if (consumed != nullptr && nextblock > 0) consumed->release(nextblock - 1);
    if (nextblock == run->blocks().size()) {
      throw std::system_error(EIO, std::generic_category(), "a run of grams ended early");
    }
    const gramrun::block& next = run->blocks()[nextblock++];
    data = next.data();
    filled = next.size();
    at = 0;
    return;
  }
  data = buffer.data();
  for (;;) {
    // pread with the reader's own offset leaves the shared file position alone, so several readers
    // can use one run's descriptor. A short read is fine, as byte() refills in the middle of a
    // record.
    const ssize_t got = ::pread(run->fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "reading a run of grams");
    if (got == 0) throw std::system_error(EIO, std::generic_category(), "a run of grams ended early");
    offset += static_cast<std::uint64_t>(got);
    filled = static_cast<std::size_t>(got);
    at = 0;
    return;
  }
}

namespace {

// A LEB128 number from `get`, in 64-bit steps while it fits them (grams of up to
// three symbols, and every count).
template <class Value, class Get>
[[gnu::always_inline]] inline Value leb128(Get&& get) {
  // Seven bits a byte, lowest first, with the high bit set on all but the last: 0xAC 0x02 gives 44
  // + (2 << 7) = 300.
  std::uint64_t low = 0;
  unsigned char b = 0;
  int shift = 0;
  for (;;) {
    b = get();
    low |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if (b < 0x80) return static_cast<Value>(low);
    // Nine bytes fill 63 bits; a tenth could overflow `low`, so the rest is added in the full
    // width of Value.
    if (shift == 63) break;
  }
  Value value = low;
  for (;; shift += 7) {
    b = get();
    value |= static_cast<Value>(b & 0x7F) << shift;
    if (b < 0x80) return value;
  }
}

}  // namespace

bool runreader::next(gramkey& key, count& value) {
  if (left == 0) return false;
  --left;
  gramkey delta = 0;
  // 29 is the writer's mostrecord: at most 19 bytes for a 128-bit key difference and 10 for a
  // 64-bit count.
  if (filled - at >= 29) {
    // The whole record is in the buffer: no test for its end at each byte.
    const unsigned char* p = data + at;
    delta = leb128<gramkey>([&] { return *p++; });
    value = leb128<count>([&] { return *p++; });
    at = static_cast<std::size_t>(p - data);
  } else {
    delta = leb128<gramkey>([&] { return byte(); });
    value = leb128<count>([&] { return byte(); });
  }
  // Undoes add()'s zigzag: after key 10, key 7 was stored as (3 << 1) | 1 = 7, which is odd, so 10
  // - 3 = 7.
  last = (delta & 1) != 0 ? last - (delta >> 1) : last + (delta >> 1);
  key = last;
  return true;
}

namespace {

template <class Take>
void mergewith(std::span<const std::shared_ptr<gramrun>> runs, Take&& take, bool consume) {
  struct head {
    gramkey key;
    count value;
    std::size_t run;
  };
  // priority_queue keeps the greatest element on top, so the reversed comparison brings up the
  // smallest key.
  const auto later = [](const head& a, const head& b) { return a.key > b.key; };
  std::vector<runreader> readers;
  readers.reserve(runs.size());
  const auto reader = [&](std::size_t at) {
    if (consume) {
      readers.emplace_back(runs[at], runreader::consuming{});
    } else {
      readers.emplace_back(runs[at]);
    }
  };
  if (runs.size() == 2) {
    // Two runs, most merges of a count's runs in memory: side by side, with no heap.
    reader(0);
    reader(1);
    runreader &one = readers[0], &two = readers[1];
    gramkey a = 0, b = 0;
    count x = 0, y = 0;
    bool more1 = one.next(a, x), more2 = two.next(b, y);
    while (more1 && more2) {
      if (a < b) {
        take(a, x);
        more1 = one.next(a, x);
      } else if (b < a) {
        take(b, y);
        more2 = two.next(b, y);
      } else {
        // Both sides advance past the shared gram. This relies on each run holding a gram at most
        // once; the heap below would also add up repeats within a run.
        take(a, x + y);
        more1 = one.next(a, x);
        more2 = two.next(b, y);
      }
    }
    for (; more1; more1 = one.next(a, x)) take(a, x);
    for (; more2; more2 = two.next(b, y)) take(b, y);
    return;
  }
  std::priority_queue<head, std::vector<head>, decltype(later)> heads(later);
  for (std::size_t at = 0; at < runs.size(); ++at) {
    reader(at);
    head first{0, 0, at};
    // An empty run never enters the heap. Its reader still takes a place, so that `head::run`
    // matches the index in `readers`.
    if (readers.back().next(first.key, first.value)) heads.push(first);
  }
  // Tells "no gram pending yet" from a pending gram whose key is 0.
  bool any = false;
  gramkey key = 0;
  count sum = 0;
  while (!heads.empty()) {
    head top = heads.top();
    heads.pop();
    // Equal keys leave the heap one after another, so a sum is complete only when a different key
    // comes up: (3,2), (3,5), (4,1) hands over (3,7) on reaching 4.
    if (any && top.key == key) {
      sum += top.value;
    } else {
      if (any) take(key, sum);
      any = true;
      key = top.key;
      sum = top.value;
    }
    if (readers[top.run].next(top.key, top.value)) heads.push(top);
  }
  if (any) take(key, sum);
}

}  // namespace

void mergeruns(std::span<const std::shared_ptr<gramrun>> runs, const std::function<void(gramkey, count)>& take,
               bool consume) {
  mergewith(runs, take, consume);
}

// A failed write does not stop the merge; the caller learns of it from finish() and failure() of
// `into`.
void mergeruns(std::span<const std::shared_ptr<gramrun>> runs, runwriter& into, bool consume) {
  mergewith(runs, [&into](gramkey key, count value) { into.add(key, value); }, consume);
}

}  // namespace glyphstat
