#include "readfile.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace glyphstat {

ssize_t readsome(int fd, void* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Each thread holds its read buffer and tables, about 340 KiB of resident memory
// (measured: 7.7 MiB peak on 15 threads, 3.0 MiB on one), so 32 threads stay within
// 16 MiB. 15 threads already count faster than the page cache is copied out.
constexpr unsigned mostthreads = 32;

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

namespace {

// The bytes of `block`, in which the input ended at a 0x1A, up to and including it.
std::uint64_t uptoctrlz(std::span<const unsigned char> block) {
  const void* ctrlz = std::memchr(block.data(), 0x1A, block.size());
  return static_cast<std::uint64_t>(static_cast<const unsigned char*>(ctrlz) - block.data()) + 1;
}

// Reads what `fd` yields from here on, by read(2), or by pread(2) from `offset` if
// that is not negative, and hands each block to `count` until the input ends.
template <class Count>
readresult readblocks(int fd, readbuffer& buffer, const scanstate& state, off_t offset, Count&& count) {
  readresult result;
  while (!state.ended) {
    const ssize_t got = readsome(fd, buffer.data(), buffer.size(), offset);
    if (got == 0) break;
    if (got < 0) return {false, errno, result.bytes};
    if (offset >= 0) offset += got;
    const std::span<const unsigned char> block(buffer.data(), static_cast<std::size_t>(got));
    count(block);
    result.bytes += state.ended ? uptoctrlz(block) : block.size();
  }
  return result;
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
  bool took = false;             // bytes of the chunk were counted
  // If the input ends in the chunk (at a 0x1A, or where the file has become
  // shorter): the offset just past its last byte.
  std::uint64_t endat = 0;
};

struct splitjob {
  int fd;
  std::uint64_t start, end, chunksize;
  std::size_t buffersize;
  kernel which;
  const chunkreader& chunkread;
  std::vector<chunkedge> edges;

  std::atomic<std::size_t> next{0};
  // The first chunk in which the input ends; the chunks after it are not wanted.
  std::atomic<std::size_t> firstend{std::numeric_limits<std::size_t>::max()};
  std::atomic<int> error{0};
};

struct chunkworker {
  explicit chunkworker(const splitjob& job) : counter(job.which), buffer(job.buffersize) {}
  paircounter counter;
  readbuffer buffer;
};

// Records that the input ends in `chunk`, just before offset `at`.
void endinput(splitjob& job, std::size_t chunk, std::uint64_t at) {
  job.edges[chunk].endat = at;
  std::size_t seen = job.firstend.load();
  while (chunk < seen && !job.firstend.compare_exchange_weak(seen, chunk)) {
  }
}

void countchunk(splitjob& job, chunkworker& worker, std::size_t chunk) {
  chunkedge& edge = job.edges[chunk];
  std::uint64_t offset = job.start + chunk * job.chunksize;
  const std::uint64_t stop = std::min(offset + job.chunksize, job.end);
  scanstate state;
  while (offset < stop && !state.ended) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(worker.buffer.size(), stop - offset));
    const auto at = static_cast<off_t>(offset);
    const ssize_t got = job.chunkread ? job.chunkread(job.fd, worker.buffer.data(), want, at)
                                      : readsome(job.fd, worker.buffer.data(), want, at);
    if (got < 0) {
      int expected = 0;
      job.error.compare_exchange_strong(expected, errno);
      return;
    }
    if (got == 0) {  // the file has become shorter: for this reading, the input ends here
      endinput(job, chunk, offset);
      break;
    }
    edge.took = true;
    const std::span<const unsigned char> block(worker.buffer.data(), static_cast<std::size_t>(got));
    std::span<const unsigned char> bytes = block;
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
    if (state.ended) endinput(job, chunk, offset + uptoctrlz(block));
    offset += static_cast<std::uint64_t>(got);
  }
  edge.last = state;
}

void countchunks(splitjob& job, chunkworker& worker) {
  for (;;) {
    const std::size_t chunk = job.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= job.edges.size() || job.error.load(std::memory_order_relaxed) != 0) return;
    if (chunk > job.firstend.load(std::memory_order_relaxed)) return;  // past the end of input
    countchunk(job, worker, chunk);
  }
}

struct splitresult {
  readresult read;
  bool ended = false;       // the input ended inside the range, at `endat`
  std::uint64_t endat = 0;  // just past its 0x1A, or where the file was found to end
  bool recount = false;     // chunks past `endat` were counted: count [start, endat) again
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

  splitjob job{fd, start, end, chunksize, options.buffersize, options.which, options.chunkread, {}};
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
    }
    countchunks(job, *workers.front());
  }  // joins the helpers
  if (const int error = job.error.load(); error != 0) return {{false, error}};

  for (const auto& worker : workers) totals += worker->counter.totals();
  const std::size_t last = job.firstend.load();
  for (std::size_t chunk = 0; chunk < job.edges.size() && chunk <= last; ++chunk) {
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
  if (last >= job.edges.size()) return {};
  splitresult result{{}, true, job.edges[last].endat};
  for (std::size_t chunk = last + 1; chunk < job.edges.size(); ++chunk) {
    if (job.edges[chunk].took) result.recount = true;
  }
  return result;
}

// Counts from `here`, the descriptor's offset (-1 if it has none).
readresult countfrom(int fd, off_t here, Tally& tally, const countoptions& given) {
  countoptions options = given;
  if (options.buffersize == 0) options.buffersize = defaultbuffer;
  if (options.plain) return countplainfd(fd, tally, options.buffersize);
  if (options.splitfrom == 0) options.splitfrom = defaultsplitfrom;
  const unsigned threads = options.threads != 0 ? options.threads : hardwarethreads();

  readbuffer buffer(options.buffersize);
  auto counter = std::make_unique<paircounter>(options.which);
  scanstate state;

  struct stat info {};
  const bool split = threads > 1 && here >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_size - here >= 0 &&
                     static_cast<std::uint64_t>(info.st_size - here) >= options.splitfrom;
  if (!split) {
    const readresult read = countsequential(fd, *counter, state, buffer);
    if (read.ok) addpairs(tally, counter->totals());
    return read;
  }

  const auto start = static_cast<std::uint64_t>(here);
  std::uint64_t end = static_cast<std::uint64_t>(info.st_size);
  pairtotals totals;
  splitresult result = countsplit(fd, start, end, options, threads, totals, state);
  bool ended = result.ended;
  if (ended) end = result.endat;
  while (result.recount) {
    // The input ended (at a 0x1A, or where the file had become shorter) in a chunk
    // before others that were counted already. Where it ends is known now, so the
    // range up to there is counted again, and that is the whole input (again, if the
    // file changed meanwhile and it ends earlier still).
    totals = {};
    state = {};
    result = countsplit(fd, start, end, options, threads, totals, state);
    if (result.ended) end = result.endat;
  }
  if (!result.read.ok) return result.read;
  readresult read{true, 0, end - start};
  // Whatever the file holds beyond the size it had at the start is read in sequence.
  if (!ended) {
    const readresult tail = countsequential(fd, *counter, state, buffer, info.st_size);
    if (!tail.ok) return tail;
    read.bytes += tail.bytes;
  }
  totals += counter->totals();
  addpairs(tally, totals);
  return read;
}

}  // namespace

readresult countfd(int fd, Tally& tally, const countoptions& options) {
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  const readresult read = countfrom(fd, here, tally, options);
  // Where a reader in sequence would leave the offset; the chunks' pread(2) and a
  // read(2) that went past a 0x1A leave it elsewhere.
  if (read.ok && here >= 0) ::lseek(fd, here + static_cast<off_t>(read.bytes), SEEK_SET);
  return read;
}

readresult countfd(int fd, Tally& tally) { return countfd(fd, tally, countoptions{}); }

}  // namespace glyphstat
