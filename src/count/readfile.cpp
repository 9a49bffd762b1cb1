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
#include "read/survey.hpp"

namespace glyphstat {

namespace {

// How many of `threads` threads count by triples, so that peak memory stays within
// classicbudget (count/driver.hpp) for any input, on any number of threads: the rest
// count by pairs. The triples table is 0.62 MiB, of which English text touches 0.41
// MiB and random bytes all. Measured with random bytes on 2, 15 and 32 threads: the
// process takes 3.0 MiB, each thread 0.18 MiB for its buffer and pair tables, and
// each triples table 0.64 MiB. So 12 of 15 threads count by triples (13.5 MiB), and
// 5 of 32 (12.3 MiB).
unsigned triplethreads(unsigned threads) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  return threadswithin(threads, {.budget = classicbudget,
                                 .fixed = 4 * mib,  // the process and its first thread, but the table
                                 .each = mib / 4,
                                 .tables = triplecounter::cells * sizeof(std::uint32_t)});
}

// The bytes of `block` up to and including its first 0x1A.
std::uint64_t uptoctrlz(std::span<const unsigned char> block) {
  const void* ctrlz = std::memchr(block.data(), endoftext, block.size());
  return static_cast<std::uint64_t>(static_cast<const unsigned char*>(ctrlz) - block.data()) + 1;
}

// Reads what `fd` yields from here on (or from `offset`), in sequence, handing each
// block to `count` until the input ends: at its end, or at a 0x1A. Says whether a
// 0x1A ended it, whether bytes followed it, and whether a byte 0x80 or above stands
// in the first surveybytes taken.
template <class Count>
readresult readblocks(int fd, readbuffer& buffer, const scanstate& state, off_t offset, const blockobserver& observe,
                      Count&& count) {
  std::uint64_t before = 0;  // bytes taken before the block
  bool highbyte = false, pastctrlz = false;
  readresult read = readsequence(fd, buffer, offset, std::numeric_limits<std::uint64_t>::max(), observe,
                                 [&](std::span<const unsigned char> block) {
                                   count(block);
                                   const std::size_t took = state.ended ? static_cast<std::size_t>(uptoctrlz(block)) : block.size();
                                   if (before < surveybytes && !highbyte) {
                                     const auto within = std::min<std::uint64_t>(took, surveybytes - before);
                                     highbyte = anyhighbyte(block.first(static_cast<std::size_t>(within)));
                                   }
                                   before += took;
                                   pastctrlz = took < block.size();
                                   return taken{took, state.ended};
                                 });
  read.ctrlz = state.ended;
  read.pastctrlz = pastctrlz;
  read.highbyte = highbyte;
  return read;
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
  classicgrams(const gramtally& wanted, std::shared_ptr<gramshare> share, kernel which)
      : counter(wanted, space, std::move(share)) {
    counter.usekernel(which);
  }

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
  bool highbyte = false;         // a byte 0x80 or above in what it holds of the text's first surveybytes
  gramedge grams;  // the chunk's n-gram edge, when they are counted
};

struct chunkworker {
  chunkworker(const splitfile& split, kernel which, const gramtally& wanted, const std::shared_ptr<gramshare>& share)
      : counter(which), buffer(split.buffersize()) {
    if (wanted.any()) grams = std::make_unique<classicgrams>(wanted, share, which);
  }
  paircounter counter;
  readbuffer buffer;
  std::unique_ptr<classicgrams> grams;
};

void countchunk(splitfile& split, std::vector<chunkedge>& chunkedges, chunkworker& worker, std::size_t chunk) {
  chunkedge& edge = chunkedges[chunk];
  std::uint64_t offset = split.chunkbegin(chunk);
  const std::uint64_t stop = split.chunkend(chunk);
  scanstate state;
  if (worker.grams) worker.grams->counter.begin(false);
  while (offset < stop && !state.ended) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(worker.buffer.size(), stop - offset));
    const ssize_t got = split.read(worker.buffer.data(), want, offset);
    if (got < 0) return;
    if (got == 0) {  // the file has become shorter: for this reading, the input ends here
      split.endsin(chunk, offset);
      break;
    }
    split.took(chunk);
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
    if (state.ended) split.endsin(chunk, offset + uptoctrlz(block));
    if (const std::uint64_t surveyend = split.start() + surveybytes; offset < surveyend && !edge.highbyte) {
      const std::uint64_t took = state.ended ? uptoctrlz(block) : block.size();
      edge.highbyte = anyhighbyte(block.first(static_cast<std::size_t>(std::min(took, surveyend - offset))));
    }
    offset += static_cast<std::uint64_t>(got);
  }
  edge.last = state;
  if (worker.grams) edge.grams = worker.grams->counter.edge();
}

}  // namespace

namespace {

// Where the n-grams stand after a range: the window that the next one joins, and
// the counter that takes its chunks' edges.
struct gramjoin {
  gramwindow window = gramwindow::inputstart(space);
  gramtally grams;  // the chunks' n-grams, added up
};

// Counts [start, end) of a regular file in chunks on up to `threads` threads, adds
// the pairs to `totals` and the n-grams that `joined` asks for to it, and leaves
// `state` after the range, and in `highbyte` whether a byte 0x80 or above stands in
// its first surveybytes.
splitoutcome countsplit(int fd, std::uint64_t start, std::uint64_t end, const countoptions& options,
                        unsigned threads, pairtotals& totals, scanstate& state, gramjoin& joined, bool& highbyte) {
  // The n-grams' tables and their share take what gramcosts says: the threads that
  // count them are as many as fit in grambudget.
  if (joined.grams.any()) threads = std::max(threadswithin(threads, gramcosts(space + 1, joined.grams)), 1u);
  splitfile split(fd, start, end, threads, options);
  std::vector<chunkedge> chunkedges(split.chunks());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, split.chunks()));
  const std::shared_ptr<gramshare> share = shareof(space + 1, joined.grams, options);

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
  split.run(
      threads, workers, [&](unsigned worker) { return std::make_unique<chunkworker>(split, kernelof(worker), joined.grams, share); },
      [&](chunkworker& worker, std::size_t chunk) { countchunk(split, chunkedges, worker, chunk); },
      // Folds the sub-tables into the worker's totals here, on every thread at once,
      // rather than on one thread after all have finished.
      [](chunkworker& worker) {
        worker.counter.totals();
        if (worker.grams) worker.grams->counter.handover();
      });
  const splitoutcome outcome = outcomeof(split);
  if (!outcome.read.ok) return outcome;

  gramcounter* const edges = workers.front()->grams ? &workers.front()->grams->counter : nullptr;
  if (edges == nullptr) {
    for (const auto& worker : workers) totals += worker->counter.totals();
  }
  const std::size_t last = split.lastchunk();
  for (std::size_t chunk = 0; chunk < chunkedges.size() && chunk <= last; ++chunk) {
    const chunkedge& edge = chunkedges[chunk];
    highbyte = highbyte || edge.highbyte;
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
  // The grams first: they leave the pairs for addpairsinto, which would otherwise
  // fold every gram into each counter's own tables on the way.
  std::vector<gramcounter*> counters;
  for (const auto& worker : workers) {
    if (worker->grams) counters.push_back(&worker->grams->counter);
  }
  gramcounter::addall(counters, joined.grams, threads);
  for (gramcounter* counter : counters) counter->addpairsinto(totals);
  return outcome;
}

// Counts from `here`, the descriptor's offset (-1 if it has none).
readresult countfrom(int fd, off_t here, Tally& tally, const countoptions& given) {
  countoptions options = given;
  if (options.buffersize == 0) options.buffersize = defaultbuffer;
  if (options.plain) return countplainfd(fd, tally, options.buffersize, options.observe);
  const unsigned threads = options.threads != 0 ? options.threads : hardwarethreads();

  readbuffer buffer(options.buffersize);
  auto counter = std::make_unique<paircounter>(options.which);
  scanstate state;
  std::unique_ptr<classicgrams> grams;
  if (tally.grams.any()) {
    grams = std::make_unique<classicgrams>(tally.grams, shareof(space + 1, tally.grams, options), options.which);
  }

  std::uint64_t size = 0;
  if (!splits(fd, here, threads, options, size)) {
    const readresult read = countsequential(fd, *counter, state, buffer, grams.get(), options.observe);
    if (read.ok && grams) {
      pairtotals pairs;
      grams->counter.addinto(tally.grams);
      grams->counter.addpairsinto(pairs);
      addpairs(tally, pairs);
    } else if (read.ok) {
      addpairs(tally, counter->totals());
    }
    return read;
  }

  const auto start = static_cast<std::uint64_t>(here);
  std::uint64_t end = size;
  pairtotals totals;
  gramjoin joined;
  bool highbyte = false;
  const splitoutcome result = countchanging(start, end, [&](std::uint64_t from, std::uint64_t to) {
    totals = {};
    state = {};
    joined = {gramwindow::inputstart(space), wantgrams(tally.grams.ngrams, tally.grams.skipgrams)};
    highbyte = false;
    return countsplit(fd, from, to, options, threads, totals, state, joined, highbyte);
  });
  const bool ended = result.ended;
  if (!result.read.ok) return result.read;
  readresult read{true, 0, end - start};
  read.highbyte = highbyte;
  // Whatever the file holds beyond the size it had at the start is read in sequence.
  if (!ended) {
    if (grams) grams->counter.begin(false);
    const readresult tail = countsequential(fd, *counter, state, buffer, grams.get(), {}, static_cast<off_t>(size));
    if (!tail.ok) return tail;
    read.bytes += tail.bytes;
    read.pastctrlz = tail.pastctrlz;
    // The tail lies past the first surveybytes but where the split began close to its
    // end: a byte 0x80 or above in it asks for no more than a second look.
    read.highbyte = read.highbyte || tail.highbyte;
    if (grams) grams->counter.join(joined.window, grams->counter.edge());
  }
  if (grams) {
    grams->counter.addinto(joined.grams);
    grams->counter.addpairsinto(totals);
    // Into a tally that has no grams yet the joined ones move, rather than go into its
    // tables one by one.
    const gramtally& had = tally.grams;
    const bool none = had.trigrams.empty() && had.quadgrams.empty() &&
                      std::all_of(had.skipped.begin(), had.skipped.end(), [](const gramcounts& t) { return t.empty(); });
    if (none && had.ngrams == joined.grams.ngrams && had.skipgrams == joined.grams.skipgrams) {
      tally.grams = std::move(joined.grams);
    } else {
      addgrams(tally.grams, joined.grams);
    }
  } else {
    totals += counter->totals();
  }
  addpairs(tally, totals);
  read.ctrlz = state.ended;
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
