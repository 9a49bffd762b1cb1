// The driver under every counting pass: reading a file descriptor in sequence, or a
// large regular file in chunks on every core. It owns the reads (retried when a
// signal interrupts them, through the tests' hook), the buffers, where the chunks
// begin, the queue the threads take them from, how many threads there are, and what
// happens when a file changes while it is read. A pass supplies how it counts a
// block, how it counts a chunk (where its edges are, what its first bytes need from
// the chunk before) and how the chunks join.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "core/threads.hpp"
#include "count/fastpass.hpp"

namespace glyphstat {

// 128 KiB a read. Measured on 1 GiB of cached text, AVX2 Zen 3 (15 vCPUs): on one
// thread 64 KiB to 1 MiB were within 3 % of each other; on 15 threads 1 MiB reads
// took 74 ms against 65 ms for 256 KiB, as the buffer no longer sits in L2 beside
// the tables. With the triples kernel's table 128 and 256 KiB gave the same times
// (41.2 ms on 15 threads, 0.43 s on one), and 128 KiB keeps 15 threads on random
// bytes, which touch all of each thread's table, under 16 MiB.
constexpr std::size_t defaultbuffer = std::size_t{128} << 10;

// Files from this size on are split. Measured as above, all cores against one
// thread: 2 MiB 3.8 against 4.3 ms (within the noise), 8 MiB 6.8 against 8.3 ms,
// 32 MiB 11.2 against 26.9 ms. Worth measuring again on other machines.
constexpr std::uint64_t defaultsplitfrom = std::uint64_t{4} << 20;

// Threads take chunks from a shared queue, so that a slow core delays the end by one
// chunk at most: on a 15-vCPU guest where some vCPUs run slow under load, a queue of
// 8 MiB chunks beat equal shares per thread by 25-30 %. The chunks shrink towards the
// end of the range (each a share of what is left, as OpenMP's guided schedule), so
// that the threads finish together: with 8 MiB chunks to the end, a GiB on 15
// threads is 128 chunks, and the last of nine rounds kept half the threads idle.
constexpr std::uint64_t defaultchunk = std::uint64_t{8} << 20;
constexpr std::uint64_t smallestchunk = std::uint64_t{1} << 20;
constexpr std::uint64_t mostchunks = 16384;  // bounds the memory for chunk edges

// Where the chunks of [start, end) on `threads` threads begin, with `end` last: of
// `chunksize` bytes each (the last one shorter) if it is not 0, else each a part of
// what is left, between smallestchunk and defaultchunk, and never so small that
// there are more than about mostchunks.
std::vector<std::uint64_t> chunkstarts(std::uint64_t start, std::uint64_t end, unsigned threads,
                                       std::uint64_t chunksize);

// A read buffer that starts on a page. The kernel copies from the page cache into a
// buffer 16 bytes off a 64-byte boundary (where malloc puts a large block) at a
// seventh of the speed: 0.56 s instead of 0.08 s for 1 GiB on Linux 6.18, Zen 3.
class readbuffer {
 public:
  explicit readbuffer(std::size_t size)
      : bytes(static_cast<unsigned char*>(::operator new(size, alignment))), length(size) {}
  ~readbuffer() { ::operator delete(bytes, alignment); }
  readbuffer(const readbuffer&) = delete;
  readbuffer& operator=(const readbuffer&) = delete;

  unsigned char* data() { return bytes; }
  std::size_t size() const { return length; }

 private:
  static constexpr std::align_val_t alignment{4096};
  unsigned char* bytes;
  std::size_t length;
};

// One thread per hardware thread, or fewer if this process may run on fewer CPUs
// (taskset, a container's CPU set), and at most 32.
unsigned hardwarethreads();

// Runs `work(worker)` on up to `threads` threads at once, the calling thread's first:
// each with a worker of its own, made by `make(i)` for thread i and kept in
// `workers`. Returns when every thread has finished.
//
// The helpers wait until all have been started: Linux places a new thread on a CPU
// of its choosing, and one placed beside a thread that is already working waited
// for the next scheduler tick (4 ms) to move. Woken together, they are placed on
// the idle CPUs at once. Where no more threads can be had, the ones started share
// the work (a worker whose thread never started does nothing). Where a worker cannot
// be made (no memory), `error` becomes ENOMEM, so that the started helpers, which
// are to check it, stop at once, and the exception goes on once they have. An
// exception thrown by the work on any thread (no memory for a table, a spill that
// failed) does the same: the first one goes on from here once every thread has
// stopped, where one escaping a helper's thread would end the process.
template <class Worker, class Make, class Work>
void worktogether(unsigned threads, std::vector<std::unique_ptr<Worker>>& workers, std::atomic<int>& error,
                  const Make& make, const Work& work) {
  workers.push_back(make(0u));
  std::mutex failing;
  std::exception_ptr failure;  // the first exception the work threw
  const auto guarded = [&](Worker& worker) {
    try {
      work(worker);
    } catch (...) {
      int none = 0;
      error.compare_exchange_strong(none, ENOMEM);
      const std::lock_guard<std::mutex> lock(failing);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::latch started(1);
    std::vector<joinedthread> helpers;  // joined when this block ends, or throws
    try {
      for (unsigned helper = 1; helper < threads; ++helper) {
        workers.push_back(make(helper));
        helpers.emplace_back([&started, &guarded, &worker = *workers.back()] {
          started.wait();
          guarded(worker);
        });
      }
    } catch (const std::system_error&) {
      // No more threads to be had.
    } catch (...) {
      error = ENOMEM;
      started.count_down();
      throw;
    }
    started.count_down();
    guarded(*workers.front());
  }
  if (failure) std::rethrow_exception(failure);
}

// Outcome of counting a whole file descriptor.
struct readresult {
  bool ok = true;  // false: read(2) or pread(2) failed; `error` holds its errno
  int error = 0;
  // Bytes taken from the input: up to its end, or up to and including the 0x1A that
  // ended it.
  std::uint64_t bytes = 0;
  // The classic reading: a 0x1A ended the input (the last of `bytes`); bytes came
  // after it in the read that took it; a byte 0x80 or above stands among the first
  // surveybytes (read/survey.hpp) of the text.
  bool ctrlz = false;
  bool pastctrlz = false;
  bool highbyte = false;
};

// One read(2), or pread(2) at `offset` if that is not negative, retried when a signal
// interrupts it. Returns what the call returns: the bytes read, 0 at the end, or -1
// with errno set.
ssize_t readsome(int fd, void* buffer, std::size_t size, off_t offset = -1);

// A buffer read as a file, so that a text in memory is counted in place: split into
// chunks on every core as a large file is, with no copy of it into a file first.
// While one lives, readsome() on its descriptor (a memfd of the buffer's size that
// holds none of its bytes) copies from the buffer, as read(2) and pread(2) would from
// a file of those bytes; anything else that reads the descriptor sees zeros, so the
// passes read only through readsome(). The buffer must outlive it, unchanged.
class memoryfile {
 public:
  // Throws std::system_error where no memfd can be had.
  explicit memoryfile(std::span<const unsigned char> bytes);
  // The bytes [offset, offset + length) of the file `file` read as a file of their
  // own, through pread(2) on `file`, which must outlive it: so that a range of a file
  // is counted as a text of its own, in chunks on every core where it is large.
  memoryfile(int file, std::uint64_t offset, std::uint64_t length);
  ~memoryfile();
  memoryfile(const memoryfile&) = delete;
  memoryfile& operator=(const memoryfile&) = delete;

  int fd() const { return descriptor; }

 private:
  int descriptor;
};

// Reads like pread(2): the bytes read, 0 at the end, or -1 with errno set.
using chunkreader = std::function<ssize_t(int fd, void* buffer, std::size_t size, off_t offset)>;

// Sees the blocks of an input as they are read.
using blockobserver = std::function<void(std::span<const unsigned char>)>;

// How countfd counts. The defaults are what the program uses; tests and benchmarks
// set the others to reach each path. Users have no way to set these.
struct countoptions {
  bool plain = false;              // read(2) in sequence and count with countplain
  kernel which = kernel::automatic;
  unsigned threads = 0;            // at most this many threads; 0: one per hardware thread
  // The bytes the n-grams' tables of a large alphabet may take before they are
  // written out to temporary files (count/gramcount.hpp); 0: no limit.
  std::uint64_t memory = 0;
  std::uint64_t splitfrom = 0;     // regular files with at least this many bytes left are
                                   // split into chunks; 0: the program's threshold
  std::uint64_t chunksize = 0;     // bytes a chunk; 0: chosen from the file size
  std::size_t buffersize = 0;      // bytes a read; 0: the program's buffer size
  // The bytes of quadgram rows a counter may hold before they go to the share, and
  // the count at which a shared quadgram counter carries (count/gramcount.hpp), so
  // that small inputs reach both; 0: the program's.
  std::size_t gramrowbytes = 0;
  std::uint32_t gramcarryat = 0;
  // The bytes a large alphabet's table of grams may take before it is written out as
  // a run (gramspill), so that small inputs make many runs; 0: the program's.
  std::size_t gramrunbytes = 0;
  // Reads the chunks instead of pread(2), on the chunks' threads, so that a test can
  // change the file between two reads. Empty: pread(2).
  chunkreader chunkread;
  // Where given, sees every block of an input read in sequence from its start, in
  // order, as it is counted: for what else must be taken from an input that can be
  // read only once (a pipe). An input counted in chunks (a large regular file) shows
  // it nothing.
  blockobserver observe;
  // Keeps every letter outside the alphabet in the tally, not only the most frequent
  // few a tally lists: for a part of a text, whose letters are added up exactly.
  bool everyoutside = false;
};

// What a pass took of a block: `bytes` of it, and whether the input ended there
// (at a 0x1A of the classic reading, or where the pass wants no more).
struct taken {
  std::size_t bytes = 0;
  bool ended = false;
};

// Reads `fd` by read(2) from its offset, or by pread(2) from `offset` if that is not
// negative, at most `length` bytes, a buffer at a time: each block goes to `observe`
// (where given) and then to `add`, which says what it took, until the input ends or
// `add` says it ended. Stops at the first read error and reports it.
template <class Add>
readresult readsequence(int fd, readbuffer& buffer, off_t offset, std::uint64_t length, const blockobserver& observe,
                        Add&& add) {
  readresult result;
  while (result.bytes < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - result.bytes));
    const ssize_t got = readsome(fd, buffer.data(), want, offset);
    if (got == 0) break;
    if (got < 0) return {false, errno, result.bytes};
    if (offset >= 0) offset += got;
    const std::span<const unsigned char> block(buffer.data(), static_cast<std::size_t>(got));
    if (observe) observe(block);
    const taken took = add(block);
    result.bytes += took.bytes;
    if (took.ended) break;
  }
  return result;
}

// Whether to count `fd`, at offset `here` (-1: it has none), in chunks on `threads`
// threads: a regular file with at least options.splitfrom bytes left. Its size goes
// into `size`.
bool splits(int fd, off_t here, unsigned threads, const countoptions& options, std::uint64_t& size);

// The memory a pass's threads may take, and what they take of it. Every pass that
// holds tables on each thread asks threadswithin how many threads may hold them,
// with its own costs, against one of these budgets:
//   - tablebudget, the tables of all threads together: the Unicode pass's dense
//     pair and n-gram tables, 12 bytes a pair of symbols and 4 a cell of symbols^3
//     each, 0.4 MiB a thread for the largest built-in alphabet but 12 MiB for one of
//     1,000 classes.
//   - classicbudget, the whole of a classic count by the triples kernel, whose table
//     (0.62 MiB) a thread holds beside its buffer and pair tables: a MiB short of
//     16, for what varies, so that peak memory stays within 16 MiB for any input, on
//     any number of threads (readfile.cpp has the costs, as measured).
//   - grambudget, the whole of a count of quadgrams in an alphabet of up to 64
//     letters: the one table of every quadgram that the threads share (34 MB for
//     the classic alphabet, 72 MiB for 64 letters, with 2 MiB of the 8-bit table it
//     is made from), each thread's n-gram tables, rows or gathered quadgrams and
//     buffers (3.7 MiB for the classic alphabet; gramcount.cpp has the costs, as
//     measured), and the tally's other grams: 32 MiB short of 160, so that peak
//     memory stays within 160 MiB for any input, on any number of threads, and
//     English text, which never needs the shared table, within 64 MiB (22 threads of
//     the classic alphabet, 2.2 MiB each).
inline constexpr std::uint64_t tablebudget = std::uint64_t{192} << 20;
inline constexpr std::uint64_t classicbudget = std::uint64_t{15} << 20;
inline constexpr std::uint64_t grambudget = std::uint64_t{128} << 20;

struct threadcosts {
  std::uint64_t budget = tablebudget;
  std::uint64_t fixed = 0;   // whatever the threads: the process, the first thread's buffer
  std::uint64_t each = 0;    // each thread after the first, besides its tables
  std::uint64_t tables = 0;  // each thread's tables
};

// How many of `threads` threads may hold their tables with all of `costs` within its
// budget: from 0 (not even the first thread's) to `threads`.
unsigned threadswithin(unsigned threads, const threadcosts& costs);

// One split of [start, end) of a regular file into chunks: what its threads share.
// A pass counts each chunk through read(), which reads by the tests' hook or
// pread(2) and records the first error, and says by endsin() where the input was
// found to end (at a 0x1A, or where the file had become shorter).
class splitfile {
 public:
  splitfile(int file, std::uint64_t start, std::uint64_t end, unsigned threads, const countoptions& options);

  std::uint64_t start() const { return from; }
  std::uint64_t end() const { return to; }
  std::size_t chunks() const { return starts.size() - 1; }
  // Where chunk `chunk` nominally begins, and where it ends (the next one's start).
  std::uint64_t chunkbegin(std::size_t chunk) const { return starts[chunk]; }
  std::uint64_t chunkend(std::size_t chunk) const { return starts[chunk + 1]; }
  std::size_t buffersize() const { return buffer; }

  // Reads like pread(2); a failure is recorded, and the threads stop.
  ssize_t read(void* into, std::size_t size, std::uint64_t offset);
  int error() const { return failure.load(); }
  bool failed() const { return failure.load(std::memory_order_relaxed) != 0; }

  // The input ends in `chunk`, just before `at`: the chunks after it are not wanted.
  void endsin(std::size_t chunk, std::uint64_t at);
  // The first chunk in which the input ended (chunks() if it did not), and where.
  std::size_t lastchunk() const { return firstend.load(); }
  std::uint64_t endat() const;
  // Bytes of chunk `chunk` were counted.
  void took(std::size_t chunk) { counted[chunk] = 1; }
  // Chunks past the one where the input ended were counted: the range up to there
  // is to be counted again.
  bool countedpast() const;

  // Counts the chunks on up to `threads` threads (the calling one first), each with
  // a worker made by `make(i)`, kept in `workers`: each thread takes the next chunk
  // from the queue and runs `countchunk(worker, chunk)`, until the queue is empty, a read
  // has failed, or the input has ended before the chunk; then `done(worker)`.
  template <class Worker, class Make, class Countchunk, class Done>
  void run(unsigned threads, std::vector<std::unique_ptr<Worker>>& workers, const Make& make,
           const Countchunk& countchunk, const Done& done) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, chunks()));
    worktogether(threads, workers, failure, make, [&](Worker& worker) {
      for (;;) {
        const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks() || failed() || chunk > firstend.load(std::memory_order_relaxed)) break;
        countchunk(worker, chunk);
      }
      done(worker);
    });
  }

 private:
  int fd;
  std::uint64_t from, to;
  std::vector<std::uint64_t> starts;
  std::size_t buffer;
  const chunkreader& hook;
  std::vector<std::uint64_t> ends;       // [chunk]: where the input ended in it, if it did
  std::vector<unsigned char> counted;    // [chunk]: bytes of it were counted
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstend{std::numeric_limits<std::size_t>::max()};
  std::atomic<int> failure{0};
};

// What one split gave.
struct splitoutcome {
  readresult read;
  bool ended = false;       // the input ended inside the range, at `endat`
  std::uint64_t endat = 0;
  bool recount = false;     // chunks past `endat` were counted
};

// The outcome of `split`, after its threads have finished.
splitoutcome outcomeof(const splitfile& split);

// Counts [start, end) by `countrange(start, end)`, a split of that range whose outcome
// it returns, and where the input ended inside it while chunks past that were
// counted, counts the range up to there again: that is the whole input (again, if
// the file changed meanwhile and it ends earlier still). A file that changes while it
// is read so gives the tally of what one reading from start to end could have seen.
// Leaves in `end` where the input ended, if it did in the range, and returns the
// last outcome, ended if any count found the input ending.
template <class Countrange>
splitoutcome countchanging(std::uint64_t start, std::uint64_t& end, Countrange&& countrange) {
  splitoutcome outcome = countrange(start, end);
  const bool ended = outcome.ended;
  if (ended) end = outcome.endat;
  while (outcome.read.ok && outcome.recount) {
    outcome = countrange(start, end);
    if (outcome.ended) end = outcome.endat;
  }
  // The input ended where the first count found it ending, or before.
  outcome.ended = ended;
  outcome.endat = end;
  return outcome;
}

}  // namespace glyphstat
