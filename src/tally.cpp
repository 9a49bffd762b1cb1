#include "tally.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "fastpass.hpp"

namespace glyphstat {

void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block) {
  if (state.ended) return;
  for (const unsigned char byte : block) {
    if (byte == 0x1A) {  // ends the input wherever it stands, also right after a dropped CR
      state.ended = true;
      return;
    }
    if (state.crdropped) {
      state.crdropped = false;  // delivered unexamined, even if it is a CR
    } else if (byte == 0x0D) {
      state.crdropped = true;
      continue;
    }

    const std::uint8_t newblivit = alpha2sym(byte);
    const std::uint8_t oldblivit = state.oldblivit;
    state.oldblivit = newblivit;
    if (newblivit == nonletter) continue;

    if (newblivit != space) ++tally.totalcount;
    ++tally.lettercount[newblivit];
    if (newblivit == oldblivit && newblivit != space) {
      ++tally.doublecount;
      ++tally.doublelet[newblivit];
    }
    if (oldblivit == space && newblivit != space) ++tally.initcount;
    if (oldblivit != space && oldblivit != nonletter && newblivit == space) ++tally.endcount;
    if (oldblivit != nonletter) ++tally.digraphcount[newblivit][oldblivit];
  }
}

namespace {

// 256 KiB a read. Measured on 1 GiB of cached text, AVX2 Zen 3 (15 vCPUs): on one
// thread 64 KiB to 1 MiB were within 3 % of each other; on 15 threads 1 MiB reads
// took 74 ms against 65 ms for 256 KiB, as the buffer no longer sits in L2 beside
// the tables.
constexpr std::size_t defaultbuffer = std::size_t{256} << 10;

// Files from this size on are split. Measured as above, all cores against one
// thread: 2 MiB 3.8 against 4.3 ms (within the noise), 8 MiB 6.8 against 8.3 ms,
// 32 MiB 11.2 against 26.9 ms. Worth measuring again on other machines.
constexpr std::uint64_t defaultsplitfrom = std::uint64_t{4} << 20;

// Threads take chunks from a shared queue, so that a slow core delays the end by one
// chunk at most: on a 15-vCPU guest where some vCPUs run slow under load, a queue of
// 8 MiB chunks beat equal shares per thread by 25-30 %. Small files get smaller
// chunks so that every thread has several.
constexpr std::uint64_t defaultchunk = std::uint64_t{8} << 20;
constexpr std::uint64_t smallestchunk = std::uint64_t{1} << 20;
constexpr std::uint64_t mostchunks = 16384;  // bounds the memory for chunk edges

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

// Reads what `fd` yields from here on, by read(2), or by pread(2) from `offset` if
// that is not negative, and hands each block to `count` until the input ends.
template <class Count>
readresult readblocks(int fd, readbuffer& buffer, const scanstate& state, off_t offset, Count&& count) {
  while (!state.ended) {
    const ssize_t got = offset < 0 ? ::read(fd, buffer.data(), buffer.size())
                                   : ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return {false, errno};
    }
    if (offset >= 0) offset += got;
    count(std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(got)));
  }
  return {};
}

readresult countplainfd(int fd, Tally& tally, std::size_t buffersize) {
  readbuffer buffer(buffersize);
  scanstate state;
  return readblocks(fd, buffer, state, -1, [&](std::span<const unsigned char> block) {
    countplain(tally, state, block);
  });
}

// Counts what `fd` yields from here on with the fast pass (see readblocks).
readresult countsequential(int fd, paircounter& counter, scanstate& state,
                           readbuffer& buffer, off_t offset = -1) {
  return readblocks(fd, buffer, state, offset, [&](std::span<const unsigned char> block) {
    counter.add(state, block);
  });
}

// What a chunk needs from the chunks before it is settled at its start: its leading
// CRs and the first other byte are counted once the state before the chunk is known;
// the byte after that starts from a known state (a byte that is not a CR is always
// delivered as itself), so the rest of the chunk is counted on its own.
struct chunkedge {
  std::uint64_t leadingcrs = 0;  // CRs before the chunk's first other byte
  int first = -1;                // that byte; -1 if the chunk holds only CRs
  scanstate last;                // the state after the chunk, if `first` is a byte
  bool counted = false;
  std::uint64_t eofat = 0;  // offset of the chunk's first 0x1A, if last.ended
};

struct splitjob {
  int fd;
  std::uint64_t start, end, chunksize;
  std::size_t buffersize;
  kernel which;
  std::vector<chunkedge> edges;

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstended{std::numeric_limits<std::size_t>::max()};
  std::atomic<int> error{0};
};

struct chunkworker {
  explicit chunkworker(const splitjob& job) : counter(job.which), buffer(job.buffersize) {}
  paircounter counter;
  readbuffer buffer;
};

void countchunk(splitjob& job, chunkworker& worker, std::size_t chunk) {
  chunkedge& edge = job.edges[chunk];
  std::uint64_t offset = job.start + chunk * job.chunksize;
  const std::uint64_t stop = std::min(offset + job.chunksize, job.end);
  scanstate state;
  while (offset < stop && !state.ended) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(worker.buffer.size(), stop - offset));
    const ssize_t got = ::pread(job.fd, worker.buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      int expected = 0;
      job.error.compare_exchange_strong(expected, errno);
      return;
    }
    if (got == 0) break;  // the file shrank: later chunks find nothing either
    std::span<const unsigned char> bytes(worker.buffer.data(), static_cast<std::size_t>(got));
    if (edge.first < 0) {
      const auto other = std::find_if(bytes.begin(), bytes.end(), [](unsigned char b) { return b != 0x0D; });
      const auto crs = static_cast<std::size_t>(other - bytes.begin());
      edge.leadingcrs += crs;
      if (crs == bytes.size()) {
        offset += static_cast<std::uint64_t>(got);
        continue;
      }
      edge.first = *other;
      if (*other == 0x1A) {
        state.ended = true;
      } else {
        state = {alpha2sym(*other), false, false};
      }
      bytes = bytes.subspan(crs + 1);
    }
    worker.counter.add(state, bytes);
    if (state.ended) {
      const void* eof = std::memchr(worker.buffer.data(), 0x1A, static_cast<std::size_t>(got));
      edge.eofat = offset + static_cast<std::uint64_t>(static_cast<const unsigned char*>(eof) - worker.buffer.data());
      std::size_t seen = job.firstended.load();
      while (chunk < seen && !job.firstended.compare_exchange_weak(seen, chunk)) {
      }
    }
    offset += static_cast<std::uint64_t>(got);
  }
  edge.last = state;
  edge.counted = true;
}

void countchunks(splitjob& job, chunkworker& worker) {
  for (;;) {
    const std::size_t chunk = job.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= job.edges.size() || job.error.load(std::memory_order_relaxed) != 0) return;
    if (chunk > job.firstended.load(std::memory_order_relaxed)) return;  // past the end of input
    countchunk(job, worker, chunk);
  }
}

struct splitresult {
  readresult read;
  bool recount = false;     // chunks past the first 0x1A were counted: count [start, eofat) again
  std::uint64_t eofat = 0;
};

// Counts [start, end) of a regular file in chunks on up to `threads` threads, adds
// the pairs to `totals` and leaves `state` after the range.
splitresult countsplit(int fd, std::uint64_t start, std::uint64_t end, const countoptions& options,
                       unsigned threads, pairtotals& totals, scanstate& state) {
  const std::uint64_t size = end - start;
  std::uint64_t chunksize = options.chunksize;
  if (chunksize == 0) {
    chunksize = std::clamp(size / (std::uint64_t{4} * threads), smallestchunk, defaultchunk);
  }
  chunksize = std::max(chunksize, (size + mostchunks - 1) / mostchunks);

  splitjob job{fd, start, end, chunksize, options.buffersize, options.which, {}};
  job.edges.resize(static_cast<std::size_t>((size + chunksize - 1) / chunksize));
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, job.edges.size()));

  std::vector<std::unique_ptr<chunkworker>> workers;
  workers.push_back(std::make_unique<chunkworker>(job));
  {
    std::vector<std::jthread> helpers;
    try {
      for (unsigned helper = 1; helper < threads; ++helper) {
        workers.push_back(std::make_unique<chunkworker>(job));
        helpers.emplace_back(countchunks, std::ref(job), std::ref(*workers.back()));
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running and this one share the chunks.
      // A worker whose thread never started takes no chunk and counts nothing.
    } catch (const std::bad_alloc&) {
    }
    countchunks(job, *workers.front());
  }  // joins the helpers
  if (const int error = job.error.load(); error != 0) return {{false, error}};

  for (const auto& worker : workers) totals += worker->counter.totals();
  const std::size_t ended = job.firstended.load();
  for (std::size_t chunk = 0; chunk < job.edges.size() && chunk <= ended; ++chunk) {
    const chunkedge& edge = job.edges[chunk];
    skipcrs(state, edge.leadingcrs);
    if (edge.first < 0) continue;
    if (edge.first == 0x1A) {
      state.ended = true;
      break;
    }
    ++totals.cell[state.oldblivit][alpha2sym(static_cast<unsigned char>(edge.first))];
    state = edge.last;
  }
  if (ended < job.edges.size()) {
    for (std::size_t chunk = ended + 1; chunk < job.edges.size(); ++chunk) {
      if (job.edges[chunk].counted) return {{}, true, job.edges[ended].eofat};
    }
  }
  return {};
}

// Each thread holds its read buffer and tables, about 340 KiB of resident memory
// (measured: 7.7 MiB peak on 15 threads, 3.0 MiB on one), so 32 threads stay within
// 16 MiB. 15 threads already count faster than the page cache is copied out.
constexpr unsigned mostthreads = 32;

// One thread per hardware thread, or fewer if this process may run on fewer CPUs
// (taskset, a container's CPU set), and at most mostthreads.
unsigned hardwarethreads() {
  unsigned threads = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    const auto cpus = static_cast<unsigned>(CPU_COUNT(&allowed));
    threads = threads == 0 ? cpus : std::min(threads, cpus);
  }
  return std::clamp(threads, 1u, mostthreads);
}

}  // namespace

readresult countfd(int fd, Tally& tally, const countoptions& given) {
  countoptions options = given;
  if (options.buffersize == 0) options.buffersize = defaultbuffer;
  if (options.plain) return countplainfd(fd, tally, options.buffersize);
  if (options.splitfrom == 0) options.splitfrom = defaultsplitfrom;
  const unsigned threads = options.threads != 0 ? options.threads : hardwarethreads();

  readbuffer buffer(options.buffersize);
  auto counter = std::make_unique<paircounter>(options.which);
  scanstate state;

  struct stat info {};
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  const bool split = threads > 1 && here >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_size - here >= 0 &&
                     static_cast<std::uint64_t>(info.st_size - here) >= options.splitfrom;
  if (!split) {
    const readresult read = countsequential(fd, *counter, state, buffer);
    if (read.ok) counter->totals().addto(tally);
    return read;
  }

  const auto start = static_cast<std::uint64_t>(here);
  pairtotals totals;
  splitresult result = countsplit(fd, start, static_cast<std::uint64_t>(info.st_size), options,
                                  threads, totals, state);
  while (result.recount) {
    // The first 0x1A was found after later chunks had been counted. Its offset is
    // known now, so the range before it is counted again, and that ends the input
    // (again, if the file changed meanwhile and an earlier 0x1A appeared).
    totals = {};
    state = {};
    result = countsplit(fd, start, result.eofat, options, threads, totals, state);
    state.ended = true;
  }
  if (!result.read.ok) return result.read;
  // Whatever the file holds beyond the size it had at the start is read in sequence.
  if (!state.ended) {
    const readresult read = countsequential(fd, *counter, state, buffer, info.st_size);
    if (!read.ok) return read;
  }
  totals += counter->totals();
  totals.addto(tally);
  return {};
}

readresult countfd(int fd, Tally& tally) { return countfd(fd, tally, countoptions{}); }

}  // namespace glyphstat
