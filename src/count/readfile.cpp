#include "count/readfile.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "count/gramcount.hpp"

namespace glyphstat {

ssize_t readsome(int fd, void* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// At most 32 threads; each holds its read buffer (128 KiB), its pair sub-tables and
// totals (82 KiB) and, if it counts by triples, their table (see triplethreads).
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

// How many of `threads` threads count by triples, so that peak memory stays within
// 16 MiB for any input, on any number of threads: the rest count by pairs. The
// triples table is 0.62 MiB, of which English text touches 0.41 MiB and random bytes
// all. Measured with random bytes on 2, 15 and 32 threads: the process takes 3.0 MiB,
// each thread 0.18 MiB for its buffer and pair tables, and each triples table 0.64
// MiB. So 12 of 15 threads count by triples (13.5 MiB), and 5 of 32 (12.3 MiB).
unsigned triplethreads(unsigned threads) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  constexpr std::uint64_t limit = 15 * mib;  // a MiB short of 16, for what varies
  constexpr std::uint64_t first = 4 * mib;  // the process and its first thread, but the table
  constexpr std::uint64_t perthread = mib / 4;
  constexpr std::uint64_t table = triplecounter::cells * sizeof(std::uint32_t);
  const std::uint64_t others = first + perthread * (std::max(threads, 1u) - 1);
  if (others >= limit) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(threads, (limit - others) / table));
}

// The bytes of `block`, in which the input ended at a 0x1A, up to and including it.
std::uint64_t uptoctrlz(std::span<const unsigned char> block) {
  const void* ctrlz = std::memchr(block.data(), endoftext, block.size());
  return static_cast<std::uint64_t>(static_cast<const unsigned char*>(ctrlz) - block.data()) + 1;
}

// Reads what `fd` yields from here on, by read(2), or by pread(2) from `offset` if
// that is not negative, and hands each block to `count` until the input ends.
template <class Count>
readresult readblocks(int fd, readbuffer& buffer, const scanstate& state, off_t offset, const blockobserver& observe,
                      Count&& count) {
  readresult result;
  while (!state.ended) {
    const ssize_t got = readsome(fd, buffer.data(), buffer.size(), offset);
    if (got == 0) break;
    if (got < 0) return {false, errno, result.bytes};
    if (offset >= 0) offset += got;
    const std::span<const unsigned char> block(buffer.data(), static_cast<std::size_t>(got));
    if (observe) observe(block);
    count(block);
    result.bytes += state.ended ? uptoctrlz(block) : block.size();
  }
  return result;
}

readresult countplainfd(int fd, Tally& tally, std::size_t buffersize, const blockobserver& observe) {
  readbuffer buffer(buffersize);
  scanstate state, gramstate;
  std::vector<std::uint8_t> symbols;
  const readresult read = readblocks(fd, buffer, state, -1, observe, [&](std::span<const unsigned char> block) {
    countplain(tally, state, block);
    if (tally.grams.any()) classicsymbols(gramstate, block, symbols);
  });
  if (read.ok && tally.grams.any()) {
    const std::vector<std::uint32_t> wide(symbols.begin(), symbols.end());
    countgramsplain(tally.grams, wide, space);
  }
  return read;
}

// The n-grams of the classic reading, which count its pairs too: where n-grams are
// asked for, the pair counter does not run (the pairs are sums of the trigram
// table's cells, and one pass over the bytes costs less than two).
class classicgrams {
 public:
  explicit classicgrams(const gramtally& wanted) : counter(wanted, space) {}

  // Counts `block` from `state`, and leaves `state` after it.
  void add(scanstate& state, std::span<const unsigned char> block) { counter.addbytes(state, block); }
  // A chunk's first byte, taken apart from the rest.
  void addfirst(unsigned char byte) {
    const std::uint8_t symbol = alpha2sym(byte);
    counter.add(std::span(&symbol, 1));
  }

  gramcounter counter;
};

// Counts what `fd` yields from here on with the fast pass (see readblocks), and the
// n-grams with `grams` where it is given.
readresult countsequential(int fd, paircounter& counter, scanstate& state, readbuffer& buffer,
                           classicgrams* grams, const blockobserver& observe, off_t offset = -1) {
  return readblocks(fd, buffer, state, offset, observe, [&](std::span<const unsigned char> block) {
    if (grams != nullptr) {
      grams->add(state, block);
    } else {
      counter.add(state, block);
    }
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
  gramedge grams;  // the chunk's n-gram edge, when they are counted
};

struct splitjob {
  int fd;
  std::uint64_t start, end;
  std::vector<std::uint64_t> starts;  // of each chunk, and `end`
  std::size_t buffersize;
  kernel which;
  const chunkreader& chunkread;
  const gramtally& wanted;  // the n-grams asked for
  std::vector<chunkedge> edges;

  std::atomic<std::size_t> next{0};
  // The first chunk in which the input ends; the chunks after it are not wanted.
  std::atomic<std::size_t> firstend{std::numeric_limits<std::size_t>::max()};
  std::atomic<int> error{0};
};

struct chunkworker {
  explicit chunkworker(const splitjob& job, kernel which) : counter(which), buffer(job.buffersize) {
    if (job.wanted.any()) grams = std::make_unique<classicgrams>(job.wanted);
  }
  paircounter counter;
  readbuffer buffer;
  std::unique_ptr<classicgrams> grams;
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
  std::uint64_t offset = job.starts[chunk];
  const std::uint64_t stop = job.starts[chunk + 1];
  scanstate state;
  if (worker.grams) worker.grams->counter.begin(false);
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
      const auto other = std::find_if(bytes.begin(), bytes.end(), [](unsigned char b) { return b != carriagereturn; });
      const auto crs = static_cast<std::size_t>(other - bytes.begin());
      edge.leadingcrs += crs;
      if (crs == bytes.size()) {
        offset += static_cast<std::uint64_t>(got);
        continue;
      }
      edge.first = *other;
      if (*other == endoftext) {
        state.ended = true;
      } else {
        state = {alpha2sym(*other), false, false};
        if (worker.grams) worker.grams->addfirst(*other);
      }
      bytes = bytes.subspan(crs + 1);
    }
    if (worker.grams) {
      worker.grams->add(state, bytes);
    } else {
      worker.counter.add(state, bytes);
    }
    if (state.ended) endinput(job, chunk, offset + uptoctrlz(block));
    offset += static_cast<std::uint64_t>(got);
  }
  edge.last = state;
  if (worker.grams) edge.grams = worker.grams->counter.edge();
}

void countchunks(splitjob& job, chunkworker& worker) {
  for (;;) {
    const std::size_t chunk = job.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= job.edges.size() || job.error.load(std::memory_order_relaxed) != 0) break;
    if (chunk > job.firstend.load(std::memory_order_relaxed)) break;  // past the end of input
    countchunk(job, worker, chunk);
  }
  // Folds the sub-tables into the worker's totals here, on every thread at once,
  // rather than on one thread after all have finished.
  worker.counter.totals();
}

}  // namespace

std::vector<std::uint64_t> chunkstarts(std::uint64_t start, std::uint64_t end, unsigned threads,
                                       std::uint64_t chunksize) {
  const std::uint64_t size = end - start;
  const std::uint64_t least = std::max((size + mostchunks - 1) / mostchunks, std::uint64_t{1});
  std::vector<std::uint64_t> starts;
  for (std::uint64_t at = start; at < end;) {
    starts.push_back(at);
    const std::uint64_t left = end - at;
    std::uint64_t take = chunksize != 0 ? std::max(chunksize, least)
                                        : std::clamp(left / (std::uint64_t{2} * std::max(threads, 1u)),
                                                     std::max(smallestchunk, least), std::max(defaultchunk, least));
    at += std::min(take, left);
  }
  starts.push_back(end);
  return starts;
}

namespace {

struct splitresult {
  readresult read;
  bool ended = false;       // the input ended inside the range, at `endat`
  std::uint64_t endat = 0;  // just past its 0x1A, or where the file was found to end
  bool recount = false;     // chunks past `endat` were counted: count [start, endat) again
};

// Where the n-grams stand after a range: the window that the next one joins, and
// the counter that takes its chunks' edges.
struct gramjoin {
  gramwindow window = gramwindow::inputstart(space);
  gramtally grams;  // the chunks' n-grams, added up
};

// Counts [start, end) of a regular file in chunks on up to `threads` threads, adds
// the pairs to `totals` and the n-grams that `joined` asks for to it, and leaves
// `state` after the range.
splitresult countsplit(int fd, std::uint64_t start, std::uint64_t end, const countoptions& options,
                       unsigned threads, pairtotals& totals, scanstate& state, gramjoin& joined) {
  splitjob job{fd,           start,         end, chunkstarts(start, end, threads, options.chunksize),
               options.buffersize, options.which, options.chunkread, joined.grams, {}};
  job.edges.resize(job.starts.size() - 1);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, job.edges.size()));

  std::vector<std::unique_ptr<chunkworker>> workers;
  // A thread with megabytes to count takes the triples kernel from its first byte
  // (the kernel's own choice counts the first 256 KiB by pairs, whose tables random
  // bytes would fill as well).
  const bool large = threads > 0 && (end - start) / threads >= (std::uint64_t{8} << 20);
  const kernel which = options.which == kernel::automatic && large ? kernel::triples : options.which;
  // The threads past those whose triples tables fit count by pairs.
  const unsigned bytriples = triplethreads(threads);
  const auto kernelof = [&](unsigned worker) {
    return worker < bytriples || options.which != kernel::automatic ? which : kernel::avx2;
  };
  worktogether(
      threads, workers, job.error,
      [&](unsigned worker) { return std::make_unique<chunkworker>(job, kernelof(worker)); },
      [&](chunkworker& worker) { countchunks(job, worker); });
  if (const int error = job.error.load(); error != 0) return {{false, error}};

  gramcounter* const edges = workers.front()->grams ? &workers.front()->grams->counter : nullptr;
  if (edges == nullptr) {
    for (const auto& worker : workers) totals += worker->counter.totals();
  }
  const std::size_t last = job.firstend.load();
  for (std::size_t chunk = 0; chunk < job.edges.size() && chunk <= last; ++chunk) {
    const chunkedge& edge = job.edges[chunk];
    // A CR that is delivered is a non-letter, which no n-gram reaches across.
    const bool crdelivered = edge.leadingcrs >= 2 || (edge.leadingcrs == 1 && state.crdropped);
    if (edges != nullptr && crdelivered) joined.window.push(nonletter);
    skipcrs(state, edge.leadingcrs);
    if (edge.first < 0) continue;
    if (edge.first == endoftext) {
      state.ended = true;
      break;
    }
    // The pair of the chunk's first byte: counted here, or by the join as the sum
    // of its trigram cell.
    if (edges == nullptr) ++totals.cell[state.oldblivit][alpha2sym(static_cast<unsigned char>(edge.first))];
    state = edge.last;
    if (edges != nullptr) edges->join(joined.window, edge.grams);
  }
  for (const auto& worker : workers) {
    if (!worker->grams) continue;
    worker->grams->counter.addpairsinto(totals);
    worker->grams->counter.addinto(joined.grams);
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
  if (options.plain) return countplainfd(fd, tally, options.buffersize, options.observe);
  if (options.splitfrom == 0) options.splitfrom = defaultsplitfrom;
  const unsigned threads = options.threads != 0 ? options.threads : hardwarethreads();

  readbuffer buffer(options.buffersize);
  auto counter = std::make_unique<paircounter>(options.which);
  scanstate state;
  std::unique_ptr<classicgrams> grams;
  if (tally.grams.any()) grams = std::make_unique<classicgrams>(tally.grams);

  struct stat info {};
  const bool split = threads > 1 && here >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_size - here >= 0 &&
                     static_cast<std::uint64_t>(info.st_size - here) >= options.splitfrom;
  if (!split) {
    const readresult read = countsequential(fd, *counter, state, buffer, grams.get(), options.observe);
    if (read.ok && grams) {
      pairtotals pairs;
      grams->counter.addpairsinto(pairs);
      addpairs(tally, pairs);
      grams->counter.addinto(tally.grams);
    } else if (read.ok) {
      addpairs(tally, counter->totals());
    }
    return read;
  }

  const auto start = static_cast<std::uint64_t>(here);
  std::uint64_t end = static_cast<std::uint64_t>(info.st_size);
  pairtotals totals;
  gramjoin joined{gramwindow::inputstart(space), wantgrams(tally.grams.ngrams, tally.grams.skipgrams)};
  splitresult result = countsplit(fd, start, end, options, threads, totals, state, joined);
  bool ended = result.ended;
  if (ended) end = result.endat;
  while (result.recount) {
    // The input ended (at a 0x1A, or where the file had become shorter) in a chunk
    // before others that were counted already. Where it ends is known now, so the
    // range up to there is counted again, and that is the whole input (again, if the
    // file changed meanwhile and it ends earlier still).
    totals = {};
    state = {};
    joined = {gramwindow::inputstart(space), wantgrams(tally.grams.ngrams, tally.grams.skipgrams)};
    result = countsplit(fd, start, end, options, threads, totals, state, joined);
    if (result.ended) end = result.endat;
  }
  if (!result.read.ok) return result.read;
  readresult read{true, 0, end - start};
  // Whatever the file holds beyond the size it had at the start is read in sequence.
  if (!ended) {
    if (grams) grams->counter.begin(false);
    const readresult tail = countsequential(fd, *counter, state, buffer, grams.get(), {}, info.st_size);
    if (!tail.ok) return tail;
    read.bytes += tail.bytes;
    if (grams) grams->counter.join(joined.window, grams->counter.edge());
  }
  if (grams) {
    grams->counter.addpairsinto(totals);
    grams->counter.addinto(joined.grams);
    addgrams(tally.grams, joined.grams);
  } else {
    totals += counter->totals();
  }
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
