#include "count/unicount.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <utf8proc.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "count/encoded.hpp"
#include "count/fastpass.hpp"
#include "count/gramcount.hpp"
#include "core/threads.hpp"

namespace glyphstat {

namespace {

// No symbol: what a chunk that counted nothing has as its first and last symbol.
constexpr std::uint32_t nothing = 0xFFFFFFFF;

// ---- where pairs are counted ----

// An array of zeros from calloc, which leaves the pages of a large block untouched
// until they are written: a table by code point takes memory only for the code
// points a text reaches.
struct freer {
  void operator()(void* block) const { std::free(block); }
};
template <class T>
using zeroedarray = std::unique_ptr<T[], freer>;
template <class T>
zeroedarray<T> zeroed(std::size_t size) {
  zeroedarray<T> block(static_cast<T*>(std::calloc(size, sizeof(T))));
  if (!block) throw std::bad_alloc();
  return block;
}

// A table of zeros by symbol, up to `size` symbols, of which only the pages of the
// symbols written take memory: a page not made yet is the one page of zeros, `unmet`,
// which is never written. For the automatic alphabet (symbols by code point, up to
// its space) that is 1,089 pages of 1,024 symbols, of which a text reaches a few
// (ASCII, the space, a script or two): a count takes a few KiB for them where one
// array by code point took 2 to 4 MiB from calloc, which under AddressSanitizer is
// filled, on every count, and page by page costs more than a short text does to count.
template <class T>
class pagedtable {
 public:
  explicit pagedtable(std::size_t size) : pages((size >> pagebits) + 1, unmet.data()) {}

  [[gnu::always_inline]] T operator[](std::uint32_t symbol) const {
    return pages[symbol >> pagebits][symbol & (pagesize - 1)];
  }
  // The cell of `symbol`, for writing: its page is made if it is not yet.
  T& cell(std::uint32_t symbol) {
    T*& page = pages[symbol >> pagebits];
    if (page == unmet.data()) {
      made.push_back(zeroed<T>(pagesize));
      page = made.back().get();
    }
    return page[symbol & (pagesize - 1)];
  }

 private:
  static constexpr int pagebits = 10;
  static constexpr std::uint32_t pagesize = std::uint32_t{1} << pagebits;
  static inline std::array<T, pagesize> unmet{};

  std::vector<T*> pages;  // by symbol >> pagebits
  std::vector<zeroedarray<T>> made;
};


// Pairs of an alphabet of `width` symbols (its classes plus the non-letter and the
// space) in a dense table, row = earlier symbol. The extra row `width` is for the
// symbol before a chunk, not yet known: a chunk's first pair goes there and is moved
// to its place once the chunks before it are counted.
//
// The fast pass counts into a table of 32-bit counters, folded into the 64-bit one
// before any can wrap: for German (62 symbols, rows of 64) it is 16 KiB and sits in
// the L1 cache beside the tables of the reading, where the 64-bit table would fill
// it. Four such tables, byte i of a run of ASCII into table i % 4 as the classic fast
// pass does against repeated pairs, were no faster on German or Russian here (200 MB
// on one Zen 3 core, within the noise of a shared machine), and take four times the
// cache.
class densepairs {
 public:
  explicit densepairs(std::uint32_t symbols)
      : width(symbols),
        shift(std::bit_width(symbols - 1u)),
        cell((std::size_t{symbols} + 1) << shift),
        narrow(cell.size()) {}

  std::uint32_t unknown() const { return width; }
  void add(std::uint32_t earlier, std::uint32_t later) { ++cell[(std::size_t{earlier} << shift) + later]; }

  std::uint32_t* narrowcells() { return narrow.data(); }
  // Cells a row: the symbols rounded up to a power of two, so that a pair's index is
  // a shift and an add (measured on 200 MB of German: 0.18 against 0.19 s with a
  // multiplication by 62).
  int rowshift() const { return shift; }
  // Counts the increments made in the 32-bit table since the last fold; folds them
  // well before a counter could wrap.
  void counted(std::uint64_t increments) {
    pending += increments;
    if (pending >= (std::uint64_t{1} << 31)) fold();
  }

  // The symbol of the one pair in the unknown row, taken out, or `nothing`.
  std::uint32_t takefirst() {
    fold();
    count* const row = &cell[std::size_t{width} << shift];
    for (std::uint32_t later = 0; later < width; ++later) {
      if (row[later] != 0) {
        row[later] = 0;
        return later;
      }
    }
    return nothing;
  }

  void addinto(paircounts& pairs) {
    fold();
    for (std::uint32_t earlier = 0; earlier < width; ++earlier) {
      for (std::uint32_t later = 0; later < width; ++later) {
        if (const count value = cell[(std::size_t{earlier} << shift) + later]; value != 0) {
          pairs[pairkey(earlier, later)] += value;
        }
      }
    }
  }

 private:
  void fold() {
    for (std::size_t at = 0; at < cell.size(); ++at) cell[at] += std::exchange(narrow[at], 0);
    pending = 0;
  }

  std::uint32_t width;
  int shift;
  std::vector<count> cell;
  std::vector<std::uint32_t> narrow;
  std::uint64_t pending = 0;
};

// Pairs in a hash table, for the reference of the automatic alphabet, whose letters
// are numbered by code point: memory grows with the distinct pairs of the text, not
// with its length.
class sparsepairs {
 public:
  static constexpr std::uint32_t unknownsymbol = 0xFFFFFFFE;

  std::uint32_t unknown() const { return unknownsymbol; }
  void add(std::uint32_t earlier, std::uint32_t later) {
    if (earlier == unknownsymbol) {
      first = later;
      return;
    }
    ++cell[pairkey(earlier, later)];
  }
  std::uint32_t takefirst() { return std::exchange(first, nothing); }

  void addinto(paircounts& pairs) {
    for (const auto& [key, value] : cell) pairs[key] += value;
  }

 private:
  paircounts cell;
  std::uint32_t first = nothing;
};

// The pairs of the automatic alphabet for the fast pass: the pairs of the first
// `densesymbols` symbols a thread meets in a dense table of 32-bit counters, by the
// small number each got when first met, and every other pair in a hash table, as
// sparsepairs keeps them all.
//
// Why: with every pair in the hash table, 256 MiB of the benchmark's Chinese (about
// 230 symbols, 47,000 distinct pairs) took 1.5 s on one Zen 3 core, 0.17 GB/s, and
// nearly all of it went into hashing the pair and probing a table of 1 MiB, which the
// L2 cache does not hold. Text meets its frequent symbols first: their pairs are most
// of the text's, and in the dense table a pair is two loads of its symbols' numbers
// (from pages by code point that stay in the L1 cache) and one increment, and the
// cells that text uses stay in L2. 512 symbols (a table of 1 MiB once a text has met
// them all) cover about three quarters of a Chinese text; a text of more symbols
// counts their pairs in the hash table as before.
class autopairs {
 public:
  static constexpr std::uint32_t unknownsymbol = 0xFFFFFFFE;
  static constexpr std::uint32_t densesymbols = 512;  // a power of two, below 65,535

  // Only the pages of code points and the rows a text reaches take memory. With `spilling`,
  // the hash table is written out to it as a run of pairs sorted by key, and
  // emptied, once it holds more than `most` bytes of pairs.
  explicit autopairs(std::shared_ptr<gramspill> spilling = nullptr, std::uint64_t most = 0)
      : number(std::size_t{autospace} + 1),
        cell(zeroed<std::uint32_t>(std::size_t{firstrows} * firstrows)),
        spill(std::move(spilling)),
        // A table of 16-byte slots is at least three eighths full.
        mostpairs(std::max<std::uint64_t>(most * 3 / 8 / 16, 1)) {}

  std::uint32_t unknown() const { return unknownsymbol; }
  [[gnu::always_inline]] void add(std::uint32_t earlier, std::uint32_t later) {
    if (earlier == unknownsymbol) [[unlikely]] {
      first = later;
      return;
    }
    // 0 - 1 for a symbol not met yet, past every row.
    const std::uint32_t row = number[earlier] - 1u, column = number[later] - 1u;
    // A number given is below the rows the table has, which are a power of two.
    if ((row | column) < densesymbols) [[likely]] {
      ++cell[(std::size_t{row} << shift) + column];
      if (++pending == foldat) [[unlikely]] fold();
    } else {
      addslowly(earlier, later);
    }
  }
  std::uint32_t takefirst() { return std::exchange(first, nothing); }

  void addinto(paircounts& pairs) {
    fold();
    if (pairs.empty()) {
      std::swap(pairs, rest);
    } else {
      for (const auto& [key, value] : rest) pairs[key] += value;
    }
  }
  // Every pair counted, in the hash table (the dense counts moved there), for
  // mergepairs: nothing more is counted.
  const paircounts& folded() {
    fold();
    return rest;
  }
  // Where the pairs go past the memory, if anywhere.
  gramspill* spilling() const { return spill.get(); }
  // Writes what the hash table holds out as a run.
  void spillrest() {
    if (!rest.empty()) spillout();
  }

 private:
  // Well before a 32-bit counter could wrap.
  static constexpr std::uint64_t foldat = std::uint64_t{1} << 31;
  // The dense table starts with rows (and cells a row) for this many symbols, and
  // doubles as they are given numbers, up to densesymbols: a short text costs a few
  // KiB, not the 1 MiB of the whole table.
  static constexpr std::uint32_t firstrows = 32;

  // A symbol's row and column in the dense table (densesymbols or more: none), given
  // to it when first met. number[symbol] is that plus one, 0 for a symbol not met.
  std::uint32_t numberof(std::uint32_t symbol) {
    const std::uint32_t held = number[symbol];
    if (held != 0) return held - 1;
    std::uint16_t& given = number.cell(symbol);
    const auto next = static_cast<std::uint32_t>(symbolof.size());
    if (next == densesymbols) {
      given = 0xFFFF;
      return 0xFFFE;
    }
    if (next == rows) grow();
    symbolof.push_back(symbol);
    given = static_cast<std::uint16_t>(next + 1);
    return next;
  }
  // Doubles the rows of the dense table and the cells of each, its counts kept.
  void grow() {
    zeroedarray<std::uint32_t> larger = zeroed<std::uint32_t>(std::size_t{4} * rows * rows);
    for (std::size_t row = 0; row < rows; ++row) {
      std::copy_n(cell.get() + (row << shift), rows, larger.get() + (row << (shift + 1)));
    }
    cell = std::move(larger);
    rows *= 2;
    ++shift;
  }
  // A pair with a symbol not met yet or past the dense table's, out of the loop.
  [[gnu::noinline]] void addslowly(std::uint32_t earlier, std::uint32_t later) {
    const std::uint32_t row = numberof(earlier), column = numberof(later);
    if ((row | column) < densesymbols) {
      ++cell[(std::size_t{row} << shift) + column];
      if (++pending == foldat) fold();
    } else {
      queued[waiting++] = pairkey(earlier, later);
      if (waiting == queued.size()) drain();
    }
  }
  // Counts the queued pairs into the hash table. A text of thousands of letters has
  // millions of distinct pairs, in a table far larger than the caches, where a pair
  // counted at once waits for its slot's cache miss before the next can start: the
  // slots of a batch are asked for first, so that their misses overlap (on random
  // text of 3,000 CJK letters, 18 MiB, one Zen 3 core: 2.1 s where it took 2.7 s).
  void drain() {
    rest.reserve(rest.size() + waiting);
    for (std::size_t at = 0; at < waiting; ++at) rest.prefetch(queued[at]);
    for (std::size_t at = 0; at < waiting; ++at) ++rest[queued[at]];
    waiting = 0;
    if (spill && rest.size() > mostpairs) spillout();
  }
  // Writes the hash table out as a run, sorted by key, and empties it.
  void spillout() {
    std::vector<paircounts::entry> sorted(rest.begin(), rest.end());
    rest.clear();
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    spill->addrun(gramspill::pairkind, [&](runwriter* into) {
      if (into == nullptr) return;
      for (const auto& [key, value] : sorted) into->add(key, value);
    });
  }
  // Moves the dense counts and the queued pairs into the hash table.
  void fold() {
    drain();
    const std::size_t met = symbolof.size();
    for (std::size_t row = 0; row < met; ++row) {
      std::uint32_t* const at = cell.get() + (row << shift);
      for (std::size_t column = 0; column < met; ++column) {
        if (at[column] != 0) rest[pairkey(symbolof[row], symbolof[column])] += std::exchange(at[column], 0);
      }
      if (spill && rest.size() > mostpairs) spillout();
    }
    pending = 0;
  }

  pagedtable<std::uint16_t> number;         // by symbol, up to the automatic space
  zeroedarray<std::uint32_t> cell;          // rows x rows
  std::uint32_t rows = firstrows;           // a power of two, up to densesymbols
  int shift = std::countr_zero(firstrows);  // cells a row, as a shift
  std::vector<std::uint32_t> symbolof;              // by row
  std::uint64_t pending = 0;                        // increments since the last fold
  paircounts rest;
  std::array<std::uint64_t, 32> queued{};  // pairs for the hash table, not yet counted there
  std::size_t waiting = 0;
  std::shared_ptr<gramspill> spill;  // where the pairs go past the memory, if anywhere
  std::uint64_t mostpairs;           // the pairs the table may hold, with a spill
  std::uint32_t first = nothing;
};

// The pairs of every one of `sinks` (none of which counts any more), added, on up to
// `threads` threads: parts of disjoint ranges of pair keys, each sorted by key.
//
// Why: added into one table one sink after the other, the pairs of a text of many
// letters took longer on all cores than the count itself on one: 18 MB of random
// text of 3,000 CJK letters, 4.5 million distinct pairs, took 13 s on 8 threads
// against 5 s on one. Each thread's table meets the merged one in the order of its
// slots, which for tables of the same size are the merged table's too, and linear
// probing then piles each key behind all those before it. Here each thread takes one
// range of keys from every sink's table into an array, sorts it and adds the counts
// of equal keys: no table is filled from another, and the ranges, cut at the
// quantiles of a sample of keys from every table, hold about as many pairs each.
std::vector<std::vector<paircounts::entry>> mergepairs(std::span<autopairs* const> sinks, unsigned threads) {
  std::vector<const paircounts*> tables(sinks.size());
  std::size_t total = 0;
  {
    std::vector<joinedthread> helpers;
    const auto foldfrom = [&](std::size_t first) {
      for (std::size_t at = first; at < sinks.size(); at += std::max(threads, 1u)) tables[at] = &sinks[at]->folded();
    };
    for (unsigned helper = 1; helper < threads && helper < sinks.size(); ++helper) helpers.emplace_back(foldfrom, helper);
    foldfrom(0);
  }
  gramspill* const spill = sinks.empty() ? nullptr : sinks.front()->spilling();
  // A run that could not be written took its pairs with it, whether or not any run
  // was written before it.
  if (spill != nullptr) {
    if (const runfailure failed = spill->failure(); failed.error != 0) throw spillfailed(failed);
  }
  if (spill != nullptr && spill->spilled(gramspill::pairkind)) {
    // Some pairs are in runs: the rest join them, and the runs are merged in order
    // into one part.
    for (autopairs* sink : sinks) sink->spillrest();
    if (const runfailure failed = spill->failure(); failed.error != 0) throw spillfailed(failed);
    std::vector<std::vector<paircounts::entry>> merged(1);
    merged.front().reserve(static_cast<std::size_t>(std::min<std::uint64_t>(spill->records(gramspill::pairkind), 1u << 20)));
    spill->merge(gramspill::pairkind, [&](gramkey key, count value) {
      merged.front().push_back({static_cast<std::uint64_t>(key), value});
    });
    return merged;
  }
  for (const paircounts* table : tables) total += table->size();
  // A range for each thread, and none smaller than a few thousand pairs, where the
  // threads would cost more than they save.
  constexpr std::size_t leastpart = 16384;
  const std::size_t partcount = std::clamp<std::size_t>(total / leastpart, 1, std::max(threads, 1u));
  std::vector<std::uint64_t> bounds;  // part i takes keys below bounds[i], and at or above bounds[i - 1]
  if (partcount > 1) {
    // A table's slots are in the order of the keys' hashes, so its first keys are a
    // sample of all of its keys.
    std::vector<std::uint64_t> sample;
    const std::size_t pertable = 64 * partcount;
    for (const paircounts* table : tables) {
      std::size_t taken = 0;
      for (auto at = table->begin(); at != table->end() && taken < pertable; ++at, ++taken) sample.push_back(at->first);
    }
    std::sort(sample.begin(), sample.end());
    for (std::size_t part = 1; part < partcount; ++part) bounds.push_back(sample[sample.size() * part / partcount]);
  }
  bounds.push_back(~std::uint64_t{0});
  std::vector<std::vector<paircounts::entry>> parts(bounds.size());
  const auto mergepart = [&](std::size_t part) {
    const std::uint64_t from = part == 0 ? 0 : bounds[part - 1], below = bounds[part];
    std::vector<paircounts::entry>& out = parts[part];
    for (const paircounts* table : tables) {
      for (const auto& held : *table) {
        // The free key (all ones) is never a pair, so that below bounds them all.
        if (held.first >= from && held.first < below) out.push_back(held);
      }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t at = 0; at < out.size(); ++at) {
      if (kept > 0 && out[kept - 1].first == out[at].first) {
        out[kept - 1].second += out[at].second;
      } else {
        out[kept++] = out[at];
      }
    }
    out.resize(kept);
    out.shrink_to_fit();
  };
  {
    std::vector<joinedthread> helpers;
    for (std::size_t part = 1; part < parts.size(); ++part) helpers.emplace_back(mergepart, part);
    mergepart(0);
  }
  return parts;
}

// Pairs as `Pairs` counts them, and the n-grams of the same symbols: every symbol
// that is the later one of a pair is the stream's next symbol. The pairs then take
// the kernel's general loop, not its loops for dense pairs alone.
//
// The n-grams take the symbols as the reading gives them: an ASCII letter outside the
// alphabet (a symbol after the space, see utf8tables) is the non-letter, and with
// squeeze a space right after a space is dropped. Both are done on each buffer as it
// is handed on, so that a count that needs neither does nothing more.
template <class Pairs>
class gramsink {
 public:
  gramsink(Pairs given, const gramtally& wanted, std::uint32_t space, bool outsidesymbols, bool squeezes,
           std::shared_ptr<gramshare> share, std::shared_ptr<gramspill> spill)
      : pairs(std::move(given)), grams(wanted, space, std::move(share), std::move(spill)), spaced(space),
        filtered(outsidesymbols || squeezes), squeeze(squeezes) {
    pending.reserve(buffered);
  }

  std::uint32_t unknown() const { return pairs.unknown(); }
  void add(std::uint32_t earlier, std::uint32_t later) {
    pairs.add(earlier, later);
    pending.push_back(later);
    if (pending.size() == buffered) flush();
  }
  std::uint32_t takefirst() { return pairs.takefirst(); }
  void addinto(paircounts& all) { pairs.addinto(all); }

  // A stretch of input starts (see gramcounter::begin).
  void begin(bool inputstart) {
    flush();
    grams.begin(inputstart);
    last = inputstart ? spaced : 0;
  }
  gramcounter& counter() {
    flush();
    return grams;
  }
  // The pairs alone, for the pairs at chunk starts, which are no new symbols.
  Pairs& pairsonly() { return pairs; }

 private:
  static constexpr std::size_t buffered = 4096;
  void flush() {
    if (filtered) {
      std::size_t kept = 0;
      for (std::uint32_t symbol : pending) {
        if (symbol > spaced) symbol = 0;
        if (squeeze && symbol == spaced && last == spaced) continue;
        pending[kept++] = symbol;
        last = symbol;
      }
      pending.resize(kept);
    }
    grams.add(std::span<const std::uint32_t>(pending));
    pending.clear();
  }

  Pairs pairs;
  gramcounter grams;
  std::vector<std::uint32_t> pending;
  std::uint32_t spaced;
  bool filtered, squeeze;
  std::uint32_t last = spaced;  // the last symbol handed on, for squeeze: the input begins as if after a space
};

template <class Sink>
constexpr bool countsgrams = false;
template <class Pairs>
constexpr bool countsgrams<gramsink<Pairs>> = true;

template <class Sink>
auto& pairsof(Sink& sink) {
  if constexpr (countsgrams<Sink>) {
    return sink.pairsonly();
  } else {
    return sink;
  }
}

// Turns the pairs of every symbol (the non-letter included) into the counts of
// `tally`: each occurrence of a symbol is the later of exactly one pair, the first
// one after the space the text begins as if after, so a symbol's count is the sum
// of its column. Pairs with the non-letter are dropped after that.
// Adds n-grams numbered as the reading numbers symbols to `into`, renumbered by
// `renumber` where one is given (the automatic alphabet's).
using gramdrain = std::function<void(gramtally& into, const std::function<std::uint32_t(std::uint32_t)>* renumber)>;

// The n-grams, where the tally asks for them, come from `drain`, renumbered on
// their way: a copy of tens of millions of them to renumber afterwards would double
// their memory.
//
// The letters outside the alphabet are `outside`, and the ASCII ones among them that
// the fast pass counted as symbols after the space (`extras`, the letter of each):
// those symbols are the non-letter to every count. With squeeze, the pairs of a space
// after a space are the spaces dropped.
using outsidecounts = std::unordered_map<char32_t, std::uint64_t>;

// `parts` is a range of ranges of (pairkey, count) entries, each pair in one of them
// once: the pairs of one table, or of the parts a merge on several threads made.
template <class Parts>
void filltally(Tally& tally, const symbolmap& map, const Parts& parts, std::uint64_t illformed,
               const outsidecounts& outside, std::span<const char32_t> extras, const gramdrain& drain = {},
               bool everyoutside = false) {
  // The symbol of the tally for each symbol of the reading, by symbol: for the
  // automatic alphabet by code point, in pages made for the code points a text holds.
  const std::size_t symbols = std::size_t{map.spacesymbol()} + 1;
  pagedtable<std::uint32_t> renumber(symbols);
  if (map.automatic()) {
    // The letters met, a bit each, in code point order.
    const std::size_t words = (symbols + 63) / 64;
    pagedtable<std::uint64_t> met(words);
    std::size_t letterpairs = 0;  // room for the digraphs: a table that grows would move them all
    for (const auto& part : parts) {
      for (const auto& [key, value] : part) {
        for (const std::uint32_t symbol : {earlierof(key), laterof(key)}) {
          if (symbol != 0 && symbol != autospace) met.cell(symbol / 64) |= std::uint64_t{1} << (symbol % 64);
        }
        letterpairs += earlierof(key) != 0 && laterof(key) != 0 ? 1 : 0;
      }
    }
    tally.letters.classes.clear();
    tally.digraphcount.clear();
    tally.digraphcount.reserve(letterpairs);
    for (std::size_t word = 0; word < words; ++word) {
      for (std::uint64_t bits = met[static_cast<std::uint32_t>(word)]; bits != 0; bits &= bits - 1) {
        const auto symbol = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        tally.letters.classes.push_back({{static_cast<char32_t>(symbol - 1)}});
        renumber.cell(symbol) = tally.classcount();
      }
    }
    renumber.cell(autospace) = tally.classcount() + 1;
  } else {
    tally.letters = map.classes();
    for (std::uint32_t symbol = 1; symbol <= tally.classcount() + 1; ++symbol) renumber.cell(symbol) = symbol;
  }
  tally.lettercount.assign(tally.classcount() + 2, 0);
  if (!map.automatic()) tally.digraphcount.clear();
  const std::uint32_t spaced = map.spacesymbol();
  std::map<char32_t, count> letters(outside.begin(), outside.end());
  // The digraph table of a text of many letters is far larger than the caches: each
  // pair asks for its slot a few pairs ahead, so that the misses overlap (the table
  // has all the room it needs, and does not move in between).
  constexpr int lookahead = 16;
  const auto prefetch = [&](std::uint64_t key) {
    const std::uint32_t earlier = earlierof(key), later = laterof(key);
    if (earlier <= spaced && later <= spaced) tally.digraphcount.prefetch(pairkey(renumber[earlier], renumber[later]));
  };
  for (const auto& part : parts) {
    auto ahead = std::begin(part);
    for (int step = 0; step < lookahead && ahead != std::end(part); ++step, ++ahead) prefetch(ahead->first);
    for (const auto& [key, value] : part) {
      if (ahead != std::end(part)) prefetch((ahead++)->first);
      const std::uint32_t later = laterof(key);
      if (later == 0) continue;
      if (later > spaced) {
        letters[extras[later - spaced - 1]] += value;
        continue;
      }
      const std::uint32_t earlier = earlierof(key) > spaced ? 0 : earlierof(key);
      if (map.squeezes() && earlier == spaced && later == spaced) continue;
      tally.lettercount[renumber[later]] += value;
      if (earlier == 0) continue;
      tally.digraphcount[pairkey(renumber[earlier], renumber[later])] += value;
    }
  }
  tally.illformed = illformed;
  tally.outside = 0;
  for (const auto& [letter, value] : letters) tally.outside += value;
  tally.outsideletters.assign(letters.begin(), letters.end());
  if (!everyoutside) listoutside(tally);
  if (tally.grams.any() && drain) {
    const std::function<std::uint32_t(std::uint32_t)> tallysymbol = [&](std::uint32_t symbol) {
      return renumber[symbol];
    };
    drain(tally.grams, map.automatic() ? &tallysymbol : nullptr);
  }
}

// ---- the fast pass ----

// The Unicode facts about one code point that the fast pass needs, in one number: its
// symbol if the code point is `simple`, or `slow`. A simple code point is one whose
// symbol needs nothing but itself and the knowledge that the next code point is an
// NFC boundary: it is an NFC boundary itself (nothing before it composes with it), it
// is its own NFC, and it is counted (not a combining mark to skip).
constexpr std::uint32_t slow = 0xFFFFFFFF;
// The entry of a simple code point that is a letter outside the alphabet: the
// non-letter, counted apart. Every loop's test for `slow` is `>= outsidemark`, as
// cheap, and the branch it takes (rare in a text of the alphabet's language) counts
// the letter.
constexpr std::uint32_t outsidemark = 0xFFFFFFFE;

bool isownnfc(char32_t c) {
  const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  if (property->decomp_seqindex == UINT16_MAX) return true;  // no decomposition at all
  std::vector<char32_t> normal;
  nfcstream nfc;
  nfc.add(c, normal);
  nfc.finish(normal);
  return normal.size() == 1 && normal.front() == c;
}

// The entry of `c` where it is an NFC boundary and its own NFC.
std::uint32_t boundaryentry(const symbolmap& map, char32_t c) {
  const std::uint32_t symbol = map.symbolof(c);
  if (symbol == 0 && map.outsideletter(c) != 0) return outsidemark;
  return symbol == symbolmap::skipped ? slow : symbol;
}

std::uint32_t entryof(const symbolmap& map, char32_t c) {
  if (!nfcboundary(c) || !isownnfc(c)) return slow;
  return boundaryentry(map, c);
}

// Which of the code points of the fast pass's first table are NFC boundaries and
// their own NFC, which no alphabet changes: found once, since finding them took
// about half of making the tables, and a short text costs less than that to count.
const std::bitset<0x800>& lowboundaries() {
  static const std::bitset<0x800> boundaries = [] {
    std::bitset<0x800> found;
    for (char32_t c = 0; c < found.size(); ++c) found[c] = nfcboundary(c) && isownnfc(c);
    return found;
  }();
  return boundaries;
}

}  // namespace

utf8tables::utf8tables(const symbolmap& map) : of(&map) {
  // Every ASCII code point is simple: an NFC boundary, its own NFC, no mark.
  const std::bitset<0x800>& boundaries = lowboundaries();
  for (char32_t c = 0; c < entries.size(); ++c) entries[c] = boundaries[c] ? boundaryentry(map, c) : slow;
  // The loop over eight ASCII bytes at a time takes every entry as a symbol, with no
  // test: an ASCII letter outside the alphabet (Latin in Russian text) is a symbol of
  // its own after the space there, folded into the non-letter when the pairs become a
  // tally. A table row costs only the cells a text reaches.
  for (char32_t c = 0; c < 0x80; ++c) {
    if (entries[c] != outsidemark) continue;
    const char32_t letter = map.outsideletter(c);
    auto known = std::find(extras.begin(), extras.end(), letter);
    if (known == extras.end()) known = extras.insert(known, letter);
    entries[c] = map.spacesymbol() + 1 + static_cast<std::uint32_t>(known - extras.begin());
  }
}

namespace {

// Where a well-formed sequence starts (see unicode.hpp): its length and the range
// its second byte must lie in, by lead byte; length 0 for a byte that starts none.
struct leadbyte {
  int length;
  unsigned char lower, upper;
};

constexpr leadbyte leadof(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes the sequence at `p`: its length, with the code point in `c`, or for an
// ill-formed one the length of its maximal subpart (at least 1) with `c` =
// `illformed`; 0 if the bytes up to `end` are a well-formed start that needs more.
int decodeone(const unsigned char* p, const unsigned char* end, char32_t& c) {
  const leadbyte lead = leadof(*p);
  if (lead.length == 0) {
    c = illformed;
    return 1;
  }
  if (lead.length == 1) {
    c = *p;
    return 1;
  }
  char32_t value = *p & (0x7F >> lead.length);
  for (int at = 1; at < lead.length; ++at) {
    if (p + at >= end) return 0;
    const unsigned char b = p[at];
    const unsigned char lower = at == 1 ? lead.lower : 0x80;
    const unsigned char upper = at == 1 ? lead.upper : 0xBF;
    if (b < lower || b > upper) {
      c = illformed;
      return at;
    }
    value = (value << 6) | (b & 0x3F);
  }
  c = value;
  return lead.length;
}

// The dense 32-bit table and its row length, for the loop that takes nearly every byte.
inline std::uint32_t* narrowof(densepairs& sink) { return sink.narrowcells(); }
inline int shiftof(const densepairs& sink) { return sink.rowshift(); }
inline std::uint32_t* narrowof(autopairs&) { return nullptr; }
inline int shiftof(const autopairs&) { return 0; }
template <class Pairs>
std::uint32_t* narrowof(gramsink<Pairs>&) { return nullptr; }
template <class Pairs>
int shiftof(const gramsink<Pairs>&) { return 0; }

// Where the fast pass stands in its loop: the pair it is about to count.
struct heldpair {
  std::uint32_t before, symbol;
  char32_t point;
};

// Counts ASCII eight bytes at once from `p` on, and where a word of eight holds a
// sequence, the ASCII before it and a simple two-byte sequence itself, while a word
// starts before `stop` and ends before `end`; returns where it stopped, before
// `stop` if at a code point that it does not take (a sequence of three bytes or
// more, an ill-formed byte, a two-byte one that is not simple or is a letter outside
// the alphabet). German has a sequence about every 60 bytes, and leaving the loop for
// each cost about 40 cycles (measured: 0.22 against 0.20 s for 200 MB).
[[gnu::always_inline]] inline const unsigned char* countwords(const unsigned char* p, const unsigned char* stop,
                                                             const unsigned char* end, const std::uint32_t* low,
                                                             std::uint32_t* sub, int shift, std::uint32_t& before,
                                                             std::uint32_t& symbol, char32_t& point,
                                                             std::uint64_t& bumps) {
  while (end - p >= 8 && p < stop) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t highbits = word & 0x8080808080808080ULL;
    if (highbits == 0) {
      for (int k = 0; k < 8; ++k) {
        const std::uint32_t next = low[p[k]];
        ++sub[(std::size_t{before} << shift) + symbol];
        before = symbol;
        symbol = next;
      }
      bumps += 8;
      point = p[7];
      p += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      const int ascii = __builtin_ctzll(highbits) >> 3;
      for (int k = 0; k < ascii; ++k) {
        const std::uint32_t next = low[p[k]];
        ++sub[(std::size_t{before} << shift) + symbol];
        before = symbol;
        symbol = next;
      }
      if (ascii > 0) point = p[ascii - 1];
      bumps += static_cast<std::uint64_t>(ascii);
      p += ascii;
    }
    const unsigned first = p[0];
    if (end - p < 2 || first - 0xC2u >= 0x1Eu || (p[1] & 0xC0u) != 0x80u) break;
    const char32_t c = (char32_t{first & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    const std::uint32_t next = low[c];
    if (next >= outsidemark) break;
    ++sub[(std::size_t{before} << shift) + symbol];
    before = symbol;
    symbol = next;
    point = c;
    ++bumps;
    p += 2;
  }
  return p;
}

#if defined(__x86_64__)
// What countsimpleblocks took: the bytes, and whether any block among them was dense
// in sequences (more than four).
struct blockstaken {
  std::size_t bytes;
  bool dense;
};

// Counts whole 32-byte blocks of ASCII and two-byte sequences (Latin with marks,
// Greek, Cyrillic, Hebrew, Arabic) from `p`, as the scalar loop would, and says what
// it took: it stops before a block with anything else in it (a sequence of three
// bytes or more, an ill-formed byte), before a block with only a few sequences
// among ASCII, and before a code point that is not simple. A byte loop spends most
// of its time waiting: each code point's length decides where the next one starts,
// and in Cyrillic text one byte and two alternate at every space, too often for the
// branch predictor (on a Zen 3 core, 12 cycles a code point for Russian, against 2
// for German). Here the vector unit finds the sequence starts and decodes all 32
// positions at once, and the scalar loop takes the starts from a bit mask, with no
// step that depends on a byte just loaded.
//
// A block of ASCII alone needs no decoding: its bytes are its code points, counted
// in a straight run, so that the ASCII tokens of real documents (names, options,
// numbers, addresses, markup between the script's words) do not send the text to
// the byte loop for good, as they did when this loop left all ASCII to it: on 64 MiB
// of the benchmark's mixed documents in memory, one Zen 3 core, Russian went from
// 0.36 to 0.93 GB/s and Greek from 0.38 to 0.96, the pure scripts and German as
// before. A block with at most eight bytes of sequences (German, French, Polish
// text, or an ASCII token beside a word of the script) is left to the byte loop,
// whose eight-byte steps take the ASCII between the sequences: the loop over the
// starts below made German 1.40 GB/s 1.11 there, and the byte loop's own code inlined
// here slowed the dense blocks of Russian by a fifth.
__attribute__((target("avx2,bmi"))) blockstaken countsimpleblocks(const unsigned char* p, const unsigned char* end,
                                                                 const std::uint32_t* low, std::uint32_t* sub,
                                                                 int shift, heldpair& at, std::uint64_t& counted) {
  const unsigned char* const from = p;
  alignas(32) std::uint16_t points[32];
  std::uint32_t before = at.before, symbol = at.symbol;
  char32_t point = at.point;
  std::uint64_t bumps = 0;
  bool dense = false;
  const unsigned char* stop = nullptr;  // a code point the scalar loop goes on from
  while (stop == nullptr && end - p >= 33) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    if (high == 0) {
#pragma GCC unroll 32
      for (int k = 0; k < 32; ++k) {
        const std::uint32_t next = low[p[k]];
        ++sub[(std::size_t{before} << shift) + symbol];
        before = symbol;
        symbol = next;
      }
      bumps += 32;
      point = p[31];
      p += 32;
      continue;
    }
    if (__builtin_popcount(high) <= 8) break;
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const auto cont = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xC0))),
                          _mm256_set1_epi8(static_cast<char>(0x80)))));
    const __m256i fromc2 = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(0xC2)));
    const auto lead = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(fromc2, _mm256_set1_epi8(0x1D)), fromc2)));
    // Every byte at or above 0x80 a lead C2..DF or a continuation, each lead followed
    // by a continuation (the byte after the block, for the last) and each
    // continuation after a lead.
    if (high != (lead | cont) || (lead << 1) != cont) break;
    dense = true;
    // A lead in the last byte starts a sequence that the next block finishes.
    const int length = (lead >> 31) != 0 ? 31 : 32;
    // Each position decoded as if a sequence started there: ASCII as itself, a lead
    // with the byte after it.
    for (int half = 0; half < 2; ++half) {
      const __m128i b = half == 0 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
      const __m128i n = half == 0 ? _mm256_castsi256_si128(after) : _mm256_extracti128_si256(after, 1);
      const __m256i b16 = _mm256_cvtepu8_epi16(b);
      const __m256i n16 = _mm256_cvtepu8_epi16(n);
      const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b16, _mm256_set1_epi16(0x1F)), 6),
                                          _mm256_and_si256(n16, _mm256_set1_epi16(0x3F)));
      const __m256i isascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b16);
      _mm256_store_si256(reinterpret_cast<__m256i*>(points + 16 * half), _mm256_blendv_epi8(two, b16, isascii));
    }
    for (std::uint32_t starts = ~cont & (length == 32 ? ~0u : 0x7FFFFFFFu); starts != 0; starts &= starts - 1) {
      const int start = __builtin_ctz(starts);
      const char32_t c = points[start];
      const std::uint32_t next = low[c];
      if (next >= outsidemark) {
        stop = p + start;
        break;
      }
      ++sub[(std::size_t{before} << shift) + symbol];
      ++bumps;
      before = symbol;
      symbol = next;
      point = c;
    }
    p += length;
  }
  at = {before, symbol, point};
  counted += bumps;
  return {static_cast<std::size_t>((stop != nullptr ? stop : p) - from), dense};
}
#endif

// The fast pass over UTF-8, for one stretch of input (the whole of it, or a chunk
// that starts where chunkstart says one may).
//
// Why it has this shape: nearly every code point of real text is simple (see
// `slow`), and a simple code point's symbol is settled as soon as the next code
// point turns out to be an NFC boundary. So the loop holds one code point back
// (`held`) and counts it when the next one is a boundary, which for ASCII and the
// simple two- and three-byte code points is a table lookup and one increment. The
// loop that takes nearly every byte keeps all it changes in registers (with the
// state in members, 200 MB of German took 0.49 s against 0.26 s), steps through
// ASCII eight bytes at a time with the two-byte sequences between, and hands blocks
// of ASCII and two-byte sequences to the vector unit (countsimpleblocks). Everything
// else (combining marks, characters that NFC changes, ill-formed bytes, code points
// past U+FFFF) goes through the reference's own nfcstream and symbolmap, fed exactly
// the code points the reference would feed them from the last boundary on, so the
// two passes agree by construction.
template <class Sink>
class utf8kernel {
 public:
  // `which` chooses the loop for blocks dense in two-byte sequences: AVX2 (avx2 and
  // triples; automatic where the CPU has it) or the byte loop (portable).
  utf8kernel(const utf8tables& shared, Sink& into, kernel which)
      : map(shared.map()), tables(shared), sink(into), useavx2(which == kernel::automatic ? haveavx2() : which != kernel::portable) {}

  // Starts a stretch: the input's start (a byte order mark may follow, and the text
  // begins as if after a space), or a chunk's (the symbol before it is not known).
  void begin(bool inputstart) {
    prev = inputstart ? map.spacesymbol() : sink.unknown();
    started = !inputstart;
    mode = holds::none;
    carried = 0;
  }

  void add(std::span<const unsigned char> block);

  // The stretch has ended, at the end of the input or before a chunk start.
  void finish() {
    if (carried > 0) {  // a sequence cut short by the end
      carried = 0;
      general(illformed);
    }
    release();
  }

  // The last symbol counted, or the unknown one if none was.
  std::uint32_t last() const { return prev; }
  std::uint64_t illformedcount() const { return illformedseen; }
  // The letters outside the alphabet it counted, but for the ASCII ones (see utf8tables).
  const outsidecounts& outsidecount() const { return outside; }

 private:
  enum class holds { none, simple, segment };

  void commit(std::uint32_t symbol) {
    sink.add(prev, symbol);
    prev = symbol;
  }
  void classify() {
    for (const char32_t c : normal) {
      const std::uint32_t symbol = map.symbolof(c);
      if (symbol == 0) noteoutside(map.outsideletter(c));
      if (symbol != symbolmap::skipped) commit(symbol);
    }
    normal.clear();
  }
  void noteoutside(char32_t letter) {
    if (letter != 0) ++outside[letter];
  }
  // Counts what is held back: the next code point is a boundary.
  void release() {
    if (mode == holds::simple) {
      commit(held);
    } else if (mode == holds::segment) {
      nfc.finish(normal);
      classify();
    }
    mode = holds::none;
  }
  void hold(std::uint32_t symbol, char32_t c) {
    release();
    held = symbol;
    heldpoint = c;
    mode = holds::simple;
  }
  // A code point that is not simple: the reference's steps.
  void general(char32_t c) {
    if (c == illformed) {
      release();
      ++illformedseen;
      commit(0);
      return;
    }
    if (nfcboundary(c)) {
      release();
    } else if (mode == holds::simple) {
      // The code point held back is read again with what follows it, and counted as
      // what they make: a letter outside the alphabet that it was is taken back.
      if (held == 0) {
        if (const char32_t letter = map.outsideletter(heldpoint); letter != 0 && --outside[letter] == 0) {
          outside.erase(letter);
        }
      }
      nfc.add(heldpoint, normal);
    }
    nfc.add(c, normal);
    mode = holds::segment;
    classify();
  }
  std::uint32_t entry(char32_t c) {
    if (c < 0x800) return tables.low()[c];
    if (c >= 0x10000) return slow;
    auto& page = pages[c >> 6];
    if (!page) {
      page = std::make_unique<std::array<std::uint32_t, 64>>();
      const char32_t base = c & ~char32_t{63};
      for (char32_t at = 0; at < 64; ++at) (*page)[at] = entryof(map, base + at);
    }
    return (*page)[c & 63];
  }
  void codepoint(char32_t c) {
    const std::uint32_t symbol = c == illformed ? slow : entry(c);
    if (symbol == outsidemark) {
      noteoutside(map.outsideletter(c));
      hold(0, c);
    } else if (symbol != slow) {
      hold(symbol, c);
    } else {
      general(c);
    }
  }
  // The first code point of the input: a byte order mark is skipped.
  void firstpoint(char32_t c) {
    started = true;
    if (c != 0xFEFF) codepoint(c);
  }
  const unsigned char* completecarry(const unsigned char* p, const unsigned char* end);
  // Decodes the code point at `p` into `c` and steps past it; false, with the bytes
  // kept for the next block, if they are the start of a sequence the block cuts off.
  bool decodeorcarry(const unsigned char*& p, const unsigned char* end, char32_t& c) {
    const int length = decodeone(p, end, c);
    if (length == 0) {
      carried = static_cast<int>(end - p);
      std::copy(p, end, carry.begin());
      return false;
    }
    p += length;
    return true;
  }

  const symbolmap& map;
  const utf8tables& tables;
  Sink& sink;
  const bool useavx2;
  std::uint32_t prev = 0;
  holds mode = holds::none;
  std::uint32_t held = 0;     // the symbol of the simple code point held back
  char32_t heldpoint = 0;     // and that code point
  nfcstream nfc;              // the segment held back, when not simple
  std::vector<char32_t> normal;
  bool started = false;
  std::array<unsigned char, 4> carry{};  // a well-formed start cut off by the block's end
  int carried = 0;
  std::uint64_t illformedseen = 0;
  outsidecounts outside;
  // Entries of U+0800..U+FFFF, 64 code points a page, made when first met.
  std::array<std::unique_ptr<std::array<std::uint32_t, 64>>, 1024> pages;
};

template <class Sink>
const unsigned char* utf8kernel<Sink>::completecarry(const unsigned char* p, const unsigned char* end) {
  std::array<unsigned char, 8> bytes{};
  std::copy_n(carry.begin(), carried, bytes.begin());
  const auto more = static_cast<int>(std::min<std::ptrdiff_t>(4 - carried, end - p));
  std::copy_n(p, more, bytes.begin() + carried);
  char32_t c = 0;
  const int length = decodeone(bytes.data(), bytes.data() + carried + more, c);
  if (length == 0) {  // still a start: all of the block joins it
    std::copy_n(p, more, carry.begin() + carried);
    carried += more;
    return end;
  }
  const unsigned char* after = p + (length - carried);
  carried = 0;
  if (!started) {
    firstpoint(c);
  } else {
    codepoint(c);
  }
  return after;
}

template <class Sink>
void utf8kernel<Sink>::add(std::span<const unsigned char> block) {
  const unsigned char* p = block.data();
  const unsigned char* const end = p + block.size();
  if (carried > 0) p = completecarry(p, end);
  while (!started && p < end) {
    char32_t c = 0;
    if (!decodeorcarry(p, end, c)) return;
    firstpoint(c);
  }
  const std::uint32_t* const low = tables.low().data();
  while (p < end) {
    if (mode == holds::simple) {
      // The loop that takes nearly every byte: simple code points of one, two or
      // three bytes, with everything it changes in registers.
      std::uint32_t before = prev, symbol = held;
      char32_t point = heldpoint;
      [[maybe_unused]] std::uint32_t* const sub = narrowof(sink);
      [[maybe_unused]] const int shift = shiftof(sink);
      const auto bump = [&](std::uint32_t earlier, std::uint32_t later) {
        if constexpr (std::is_same_v<Sink, densepairs>) {
          ++sub[(std::size_t{earlier} << shift) + later];
        } else {
          sink.add(earlier, later);
        }
      };
      std::uint64_t bumps = 0;
      // With AVX2, blocks go to the vector loop (countsimpleblocks) until it meets a
      // block it does not take; the byte loop then takes the bytes up to `vectorpause`
      // and hands back. A try that takes no block dense in sequences waits twice as
      // long each time before the next, up to 4 KiB, so that text the vector loop
      // does not speed up (CJK, or German, which the byte loop takes as fast) pays
      // almost nothing for the tries; a block is about as far as the byte loop has to
      // go past a character of three bytes, a mark or an ASCII token with a few
      // sequences among the script's words.
      [[maybe_unused]] const unsigned char* vectorpause = useavx2 ? p : end;
      [[maybe_unused]] std::ptrdiff_t backoff = 32;
      while (p < end) {
        if constexpr (std::is_same_v<Sink, densepairs>) {
#if defined(__x86_64__)
          if (useavx2 && p >= vectorpause) {
            heldpair at{before, symbol, point};
            const blockstaken taken = countsimpleblocks(p, end, low, sub, shift, at, bumps);
            backoff = taken.dense ? 32 : std::min<std::ptrdiff_t>(2 * backoff, 4096);
            p += taken.bytes;
            vectorpause = p + std::min(backoff, end - p);
            before = at.before;
            symbol = at.symbol;
            point = at.point;
          }
#endif
          p = countwords(p, vectorpause, end, low, sub, shift, before, symbol, point, bumps);
          if (p == end) break;
        }
        std::uint32_t next = 0;
        const unsigned char b = *p;
        char32_t c = b;
        if (b < 0x80) {
          next = low[b];
          ++p;
        } else if (b >= 0xC2 && b < 0xE0 && p + 1 < end && (p[1] & 0xC0) == 0x80) {
          c = (char32_t{b & 0x1Fu} << 6) | (p[1] & 0x3Fu);
          next = low[c];
          if (next >= outsidemark) {
            if (next == slow) break;
            noteoutside(map.outsideletter(c));
            next = 0;
          }
          p += 2;
        } else if (b > 0xE0 && b < 0xF0 && b != 0xED && p + 2 < end && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
          c = (char32_t{b & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
          const auto& page = pages[c >> 6];
          if (!page) break;
          next = (*page)[c & 63];
          if (next >= outsidemark) {
            if (next == slow) break;
            noteoutside(map.outsideletter(c));
            next = 0;
          }
          p += 3;
        } else {
          break;
        }
        bump(before, symbol);
        ++bumps;
        before = symbol;
        symbol = next;
        point = c;
      }
      if constexpr (std::is_same_v<Sink, densepairs>) sink.counted(bumps);
      prev = before;
      held = symbol;
      heldpoint = point;
      if (p == end) break;
    }
    // Anything else, one code point at a time.
    char32_t c = 0;
    if (!decodeorcarry(p, end, c)) return;
    codepoint(c);
  }
}

// ---- the reference ----

void referencecount(sparsepairs& pairs, std::uint32_t& prev, const std::vector<std::uint32_t>& stream) {
  for (const std::uint32_t symbol : stream) {
    pairs.add(prev, symbol);
    prev = symbol;
  }
}

// ---- reading a descriptor ----

// Reads `fd` in sequence from here on, handing each block to `count`.
template <class Count>
readresult readsequence(int fd, std::size_t buffersize, const blockobserver& observe, Count&& count) {
  readbuffer buffer(buffersize);
  return readsequence(fd, buffer, -1, std::numeric_limits<std::uint64_t>::max(), observe,
                      [&](std::span<const unsigned char> block) {
                        count(block);
                        return taken{block.size()};
                      });
}

readresult referencefd(int fd, const symbolmap& map, encodingdecoder* encoding, Tally& tally,
                       std::size_t buffersize, const blockobserver& observe, bool everyoutside,
                       std::shared_ptr<gramshare> share, std::shared_ptr<gramspill> spill) {
  unicodereader reader(map, encoding);
  sparsepairs pairs;
  std::uint32_t prev = map.spacesymbol();
  std::vector<std::uint32_t> stream;
  // The n-grams of a file can't wait for all of its symbols: they are counted as
  // the symbols come, with the counter the fast pass uses.
  gramcounter grams(tally.grams, map.spacesymbol(), std::move(share), std::move(spill));
  const readresult read = readsequence(fd, buffersize, observe, [&](std::span<const unsigned char> block) {
    reader.read(block, stream);
    referencecount(pairs, prev, stream);
    if (tally.grams.any()) grams.add(std::span<const std::uint32_t>(stream));
    stream.clear();
  });
  if (!read.ok) return read;
  reader.finish(stream);
  referencecount(pairs, prev, stream);
  if (tally.grams.any()) grams.add(std::span<const std::uint32_t>(stream));
  paircounts all;
  pairs.addinto(all);
  filltally(tally, map, std::span<const paircounts>(&all, 1), reader.illformedcount(), reader.outsidecounts(), {},
            [&](gramtally& into, const auto* renumber) { grams.addinto(into, renumber); }, everyoutside);
  return read;
}

// The spill of a count by `counters` sinks of `Sink`: the n-grams' (spillof), and for
// the automatic alphabet's pairs one where the count has a memory, grams or none.
template <class Sink>
std::shared_ptr<gramspill> spillfor(const symbolmap& map, const gramtally& wanted, const countoptions& options,
                                    unsigned counters) {
  std::shared_ptr<gramspill> spill;
  if constexpr (countsgrams<Sink>) spill = spillof(map.spacesymbol() + 1, wanted, options, counters);
  if constexpr (std::is_same_v<Sink, autopairs> || std::is_same_v<Sink, gramsink<autopairs>>) {
    if (!spill && options.memory != 0) spill = std::make_shared<gramspill>(options.memory, counters);
  }
  return spill;
}

template <class Sink>
Sink makesink(const utf8tables& tables, const gramtally& wanted, std::shared_ptr<gramshare> share = nullptr,
              std::shared_ptr<gramspill> spill = nullptr) {
  const symbolmap& map = tables.map();
  const bool outsidesymbols = !tables.asciioutside().empty();
  if constexpr (std::is_same_v<Sink, densepairs>) {
    return densepairs(tables.width());
  } else if constexpr (std::is_same_v<Sink, autopairs>) {
    // The pairs spill only past a memory; with none, the spill is the grams' alone.
    if (spill && spill->memory() == 0) spill.reset();
    return autopairs(spill, spill ? spill->counterlimit() / 2 : 0);
  } else if constexpr (std::is_same_v<Sink, gramsink<densepairs>>) {
    return Sink(densepairs(tables.width()), wanted, map.spacesymbol(), outsidesymbols, map.squeezes(), std::move(share),
                std::move(spill));
  } else {
    autopairs pairs(spill && spill->memory() != 0 ? spill : nullptr, spill ? spill->counterlimit() / 2 : 0);
    return Sink(std::move(pairs), wanted, map.spacesymbol(), outsidesymbols, map.squeezes(), nullptr, std::move(spill));
  }
}

// A transcoder for text in `encoded`, begun; none for UTF-8.
std::unique_ptr<transcoder> transcoderof(const encodedform* encoded, bool inputstart, kernel which) {
  if (encoded == nullptr) return nullptr;
  auto decode = std::make_unique<transcoder>(*encoded, which);
  decode->begin(inputstart);
  return decode;
}

// What gives the n-grams `sink` counted, if it counts any.
template <class Sink>
gramdrain gramsof(Sink& sink) {
  if constexpr (countsgrams<Sink>) {
    return [&sink](gramtally& into, const std::function<std::uint32_t(std::uint32_t)>* renumber) {
      sink.counter().addinto(into, renumber);
    };
  } else {
    return {};
  }
}

template <class Sink>
readresult sequentialfd(int fd, const utf8tables& tables, Tally& tally, std::size_t buffersize,
                        const blockobserver& observe, kernel which, const encodedform* encoded, bool everyoutside,
                        std::shared_ptr<gramshare> share, std::shared_ptr<gramspill> spill) {
  const symbolmap& map = tables.map();
  Sink sink = makesink<Sink>(tables, tally.grams, std::move(share), std::move(spill));
  auto kernel = std::make_unique<utf8kernel<Sink>>(tables, sink, which);
  const auto decode = transcoderof(encoded, true, which);
  kernel->begin(true);
  const readresult read = readsequence(fd, buffersize, observe, [&](std::span<const unsigned char> block) {
    feed(*kernel, decode.get(), block);
  });
  if (!read.ok) return read;
  finishfeed(*kernel, decode.get());
  if constexpr (std::is_same_v<std::remove_reference_t<decltype(pairsof(sink))>, autopairs>) {
    autopairs& pairs = pairsof(sink);
    const paircounts& held = pairs.folded();
    if (gramspill* const runs = pairs.spilling(); runs != nullptr) {
      if (const runfailure failed = runs->failure(); failed.error != 0) throw spillfailed(failed);
    }
    if (pairs.spilling() != nullptr && pairs.spilling()->spilled(gramspill::pairkind)) {
      autopairs* const sinks[] = {&pairs};
      filltally(tally, map, mergepairs(sinks, 1), kernel->illformedcount(), kernel->outsidecount(),
                tables.asciioutside(), gramsof(sink), everyoutside);
    } else {
      filltally(tally, map, std::span<const paircounts>(&held, 1), kernel->illformedcount(), kernel->outsidecount(),
                tables.asciioutside(), gramsof(sink), everyoutside);
    }
  } else {
    paircounts all;
    sink.addinto(all);
    filltally(tally, map, std::span<const paircounts>(&all, 1), kernel->illformedcount(), kernel->outsidecount(),
              tables.asciioutside(), gramsof(sink), everyoutside);
  }
  return read;
}

// A chunk of a split file: it begins at the first chunk start at or after its
// nominal offset and ends at the next chunk's beginning, which it finds itself by the
// same rule, so that every byte is counted by exactly one chunk.
struct unichunk {
  std::uint32_t first = nothing;  // its first symbol, counted once the one before it is known
  std::uint32_t last = nothing;   // its last symbol
  std::uint64_t end = 0;          // just past its last byte
  gramedge grams;                 // where its n-grams meet the chunks beside it
};

template <class Sink>
struct unijob {
  splitfile& split;
  const symbolmap& map;
  const utf8tables& tables;
  const gramtally& wanted;  // the n-grams asked for
  kernel which;
  std::vector<unichunk> chunks;
  const encodedform* encoded;  // the text's encoding, if not UTF-8
  std::shared_ptr<gramshare> share;  // where the threads' quadgrams go, if anywhere
  std::shared_ptr<gramspill> spill;  // where their grams go past the count's memory, if anywhere
};

template <class Sink>
struct uniworker {
  uniworker(unijob<Sink>& job)
      : sink(makesink<Sink>(job.tables, job.wanted, job.share, job.spill)), kernel(job.tables, sink, job.which),
        buffer(job.split.buffersize()), decode(transcoderof(job.encoded, false, job.which)) {}
  Sink sink;
  utf8kernel<Sink> kernel;
  readbuffer buffer;
  std::unique_ptr<transcoder> decode;
};

// The first chunk start at or after `from` and before `until` (and before the
// file's size), or `until` if there is none. The answer depends on the file's bytes
// alone, never on how reads happen to cut them: the chunk before and the chunk
// itself must find the same start.
//
// A search that finds the file shorter than it was says that the input ends in
// chunk `index`, where the search is made.
template <class Sink>
std::uint64_t findstart(unijob<Sink>& job, std::size_t index, std::uint64_t from, std::uint64_t until) {
  splitfile& split = job.split;
  until = std::min(until, split.end());
  std::vector<unsigned char> window(std::max<std::size_t>(split.buffersize(), 64));
  std::uint64_t base = from;  // the window holds the bytes [base, base + have)
  std::size_t have = 0;
  while (base < until) {
    while (have < window.size() && base + have < split.end()) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(window.size() - have, split.end() - base - have));
      const ssize_t got = split.read(window.data() + have, want, base + have);
      if (got < 0) return until;
      if (got == 0) {
        split.endsin(index, base + have);
        return until;
      }
      have += static_cast<std::size_t>(got);
    }
    // Positions whose 4 bytes of lookahead the window holds, or all up to the end.
    const bool toend = base + have >= split.end();
    const std::size_t judged = toend ? have : have - 3;
    const std::span<const unsigned char> bytes(window.data(), have);
    for (std::size_t at = 0; at < judged && base + at < until; ++at) {
      if (job.encoded != nullptr ? job.encoded->chunkstart(bytes, at, base + at - split.start()) : chunkstart(bytes, at)) {
        return base + at;
      }
    }
    if (toend) break;
    std::copy(window.begin() + static_cast<std::ptrdiff_t>(judged), window.begin() + static_cast<std::ptrdiff_t>(have),
              window.begin());
    base += judged;
    have -= judged;
  }
  return until;
}

template <class Sink>
void countunichunk(unijob<Sink>& job, uniworker<Sink>& worker, std::size_t index) {
  splitfile& split = job.split;
  unichunk& chunk = job.chunks[index];
  const bool lastchunk = index + 1 == job.chunks.size();
  const std::uint64_t nominal = split.chunkbegin(index);
  const std::uint64_t nextnominal = split.chunkend(index);
  std::uint64_t offset = index == 0 ? split.start() : findstart(job, index, nominal, nextnominal);
  if (lastchunk ? index > 0 && offset >= split.end() : offset >= nextnominal) {
    return;  // no chunk starts here: the one before reaches past
  }
  // Where this chunk ends: the next chunk's start, once found; until then, the file's end.
  std::uint64_t stop = lastchunk ? std::numeric_limits<std::uint64_t>::max() : 0;
  bool stopknown = lastchunk;
  worker.kernel.begin(index == 0);
  if (worker.decode) worker.decode->begin(index == 0);
  if constexpr (countsgrams<Sink>) worker.sink.begin(index == 0);
  for (;;) {
    if (!stopknown && offset >= nextnominal) {
      stop = findstart(job, index, offset, std::numeric_limits<std::uint64_t>::max());
      stopknown = true;
      // No start at all up to the file's end: this chunk reads to the end, as the last does.
      if (stop >= split.end()) stop = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t limit = stopknown ? stop : nextnominal;
    if (offset >= limit) break;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(worker.buffer.size(), limit - offset));
    const ssize_t got = split.read(worker.buffer.data(), want, offset);
    if (got < 0) return;
    if (got == 0) {
      // The end of the file. Before the end the chunk expected, the file has become
      // shorter: for this reading the input ends here.
      if (offset < split.end()) split.endsin(index, offset);
      break;
    }
    split.took(index);
    feed(worker.kernel, worker.decode.get(), {worker.buffer.data(), static_cast<std::size_t>(got)});
    offset += static_cast<std::uint64_t>(got);
  }
  finishfeed(worker.kernel, worker.decode.get());
  chunk.end = offset;
  chunk.first = index == 0 ? nothing : worker.sink.takefirst();
  chunk.last = worker.kernel.last() == worker.sink.unknown() ? nothing : worker.kernel.last();
  if constexpr (countsgrams<Sink>) chunk.grams = worker.sink.counter().edge();
}

// Counts [start, size) of a regular file in chunks into `tally` (the last chunk
// reads on to the file's end, where it has grown), unless the input was found to
// end inside the range while chunks past that were counted: then the range up to
// there is to be counted again, and `tally` is left as it was.
template <class Sink>
splitoutcome splitfd(int fd, const utf8tables& tables, Tally& tally, std::uint64_t start, std::uint64_t size,
                     const countoptions& options, unsigned threads, std::uint64_t& bytes,
                     const encodedform* encoded) {
  const symbolmap& map = tables.map();
  splitfile split(fd, start, size, threads, options);
  const gramtally wanted = wantgrams(tally.grams.ngrams, tally.grams.skipgrams);
  unijob<Sink> job{split,   map,     tables, wanted, options.which, std::vector<unichunk>(split.chunks()),
                   encoded, nullptr, nullptr};
  if constexpr (countsgrams<Sink>) {
    if (!map.automatic()) job.share = shareof(map.spacesymbol() + 1, wanted, options);
  }
  job.spill = spillfor<Sink>(map, wanted, options, threads);
  std::vector<std::unique_ptr<uniworker<Sink>>> workers;
  split.run(
      threads, workers, [&](unsigned) { return std::make_unique<uniworker<Sink>>(job); },
      [&](uniworker<Sink>& worker, std::size_t index) { countunichunk(job, worker, index); },
      [](uniworker<Sink>& worker) {
        if constexpr (countsgrams<Sink>) worker.sink.counter().handover();
      });
  const splitoutcome outcome = outcomeof(split);
  if (!outcome.read.ok || outcome.recount) return outcome;
  // The chunks the input reached: those up to the one it ended in.
  if (split.lastchunk() < job.chunks.size()) job.chunks.resize(split.lastchunk() + 1);

  Sink& first = workers.front()->sink;
  std::uint32_t carry = map.spacesymbol();
  for (const unichunk& chunk : job.chunks) {
    if (chunk.first != nothing) pairsof(first).add(carry, chunk.first);
    if (chunk.last != nothing) carry = chunk.last;
  }
  if constexpr (countsgrams<Sink>) {
    gramcounter& edges = first.counter();
    gramwindow window = gramwindow::inputstart(map.spacesymbol());
    for (const unichunk& chunk : job.chunks) edges.join(window, chunk.grams, map.squeezes());
  }
  std::uint64_t illformed = 0;
  outsidecounts outside;
  for (const auto& worker : workers) {
    illformed += worker->kernel.illformedcount();
    for (const auto& [letter, value] : worker->kernel.outsidecount()) outside[letter] += value;
  }
  tally.grams = wantgrams(tally.grams.ngrams, tally.grams.skipgrams);
  const gramdrain drain = [&](gramtally& into, const auto* renumber) {
    if constexpr (countsgrams<Sink>) {
      std::vector<gramcounter*> counters;
      for (const auto& worker : workers) counters.push_back(&worker->sink.counter());
      gramcounter::addall(counters, into, threads, renumber);
    }
  };
  if constexpr (std::is_same_v<std::remove_reference_t<decltype(pairsof(first))>, autopairs>) {
    std::vector<autopairs*> sinks;
    for (const auto& worker : workers) sinks.push_back(&pairsof(worker->sink));
    const auto parts = mergepairs(sinks, threads);
    filltally(tally, map, parts, illformed, outside, tables.asciioutside(), drain, options.everyoutside);
  } else {
    paircounts all;
    for (const auto& worker : workers) worker->sink.addinto(all);
    filltally(tally, map, std::span<const paircounts>(&all, 1), illformed, outside, tables.asciioutside(), drain,
              options.everyoutside);
  }
  std::uint64_t end = start;
  for (const unichunk& chunk : job.chunks) end = std::max(end, chunk.end);
  bytes = end - start;
  return outcome;
}

template <class Sink>
readresult fastfd(int fd, off_t here, const utf8tables& tables, Tally& tally, const countoptions& options,
                  const encodedform* encoded) {
  unsigned threads = options.threads != 0 ? options.threads : hardwarethreads();
  if constexpr (std::is_same_v<Sink, densepairs> || std::is_same_v<Sink, gramsink<densepairs>>) {
    // Each thread of a dense alphabet holds its pair tables, 12 bytes a pair of
    // symbols, and the n-grams' tables, as gramcosts says (with their share), of
    // the symbols up to the space, which are all the n-grams know; the first
    // thread counts whatever they cost.
    const std::uint64_t width = tables.width();
    const auto symbols = static_cast<std::uint32_t>(tables.map().spacesymbol() + 1);
    threadcosts costs = tally.grams.any() ? gramcosts(symbols, tally.grams, options.memory) : threadcosts{};
    costs.tables += 12 * std::bit_ceil(width) * (width + 1);
    threads = std::max(threadswithin(threads, costs), 1u);
  }
  std::uint64_t size = 0;
  if (splits(fd, here, threads, options, size)) {
    // UTF-16 by its byte order mark: the mark settles the order of every chunk, and
    // the text the chunks split starts after it.
    std::size_t mark = 0;
    const std::optional<encodedform> chunked =
        encoded != nullptr ? std::optional(encoded->chunkform(fd, here, options, mark)) : std::nullopt;
    const auto start = static_cast<std::uint64_t>(here) + mark;
    if (start < size) {
      std::uint64_t bytes = 0;
      const splitoutcome outcome = countchanging(start, size, [&](std::uint64_t from, std::uint64_t to) {
        return splitfd<Sink>(fd, tables, tally, from, to, options, threads, bytes, chunked ? &*chunked : nullptr);
      });
      if (!outcome.read.ok) return outcome.read;
      return {true, 0, mark + bytes};
    }
  }
  std::shared_ptr<gramshare> share;
  if constexpr (countsgrams<Sink>) {
    if (!tables.map().automatic()) share = shareof(tables.map().spacesymbol() + 1, tally.grams, options);
  }
  std::shared_ptr<gramspill> spill = spillfor<Sink>(tables.map(), tally.grams, options, 1);
  return sequentialfd<Sink>(fd, tables, tally, options.buffersize, options.observe, options.which, encoded,
                            options.everyoutside, std::move(share), std::move(spill));
}

template <class Sink>
void countblocks(Tally& tally, const utf8tables& tables, blocklist blocks, kernel which, const encodedform* encoded) {
  const symbolmap& map = tables.map();
  Sink sink = makesink<Sink>(tables, tally.grams);
  auto kernel = std::make_unique<utf8kernel<Sink>>(tables, sink, which);
  const auto decode = transcoderof(encoded, true, which);
  kernel->begin(true);
  for (const auto block : blocks) feed(*kernel, decode.get(), block);
  finishfeed(*kernel, decode.get());
  paircounts all;
  sink.addinto(all);
  filltally(tally, map, std::span<const paircounts>(&all, 1), kernel->illformedcount(), kernel->outsidecount(), tables.asciioutside(), gramsof(sink));
}

// The fast pass with the sink for the alphabet and for what is counted.
template <template <class> class Pass, class... Args>
auto withsink(const symbolmap& map, const Tally& tally, Args&&... args) {
  if (map.automatic()) {
    return tally.grams.any() ? Pass<gramsink<autopairs>>::run(std::forward<Args>(args)...)
                             : Pass<autopairs>::run(std::forward<Args>(args)...);
  }
  return tally.grams.any() ? Pass<gramsink<densepairs>>::run(std::forward<Args>(args)...)
                           : Pass<densepairs>::run(std::forward<Args>(args)...);
}

template <class Sink>
struct blockpass {
  static void run(Tally& tally, const utf8tables& tables, blocklist blocks, kernel which, const encodedform* encoded) {
    countblocks<Sink>(tally, tables, blocks, which, encoded);
  }
};
template <class Sink>
struct fdpass {
  static readresult run(int fd, off_t here, const utf8tables& tables, Tally& tally, const countoptions& options,
                        const encodedform* encoded) {
    return fastfd<Sink>(fd, here, tables, tally, options, encoded);
  }
};

// Counts `fd` as countunicodefd does: with `tables` (prepared for `map`) unless the
// reference is asked for, where it may be null.
readresult countdescriptor(int fd, const symbolmap& map, const utf8tables* tables, encodingdecoder* encoding,
                           Tally& tally, const countoptions& given) {
  countoptions options = given;
  if (options.buffersize == 0) options.buffersize = defaultbuffer;
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  readresult read;
  if (options.plain) {
    read = referencefd(fd, map, encoding, tally, options.buffersize, options.observe, options.everyoutside,
                       map.automatic() ? nullptr : shareof(map.spacesymbol() + 1, tally.grams, options),
                       spillof(map.spacesymbol() + 1, tally.grams, options, 1));
  } else if (encoding != nullptr) {
    const encodedform form(*encoding);
    read = withsink<fdpass>(map, tally, fd, here, *tables, tally, options, &form);
  } else {
    read = withsink<fdpass>(map, tally, fd, here, *tables, tally, options, static_cast<const encodedform*>(nullptr));
  }
  if (read.ok && here >= 0) ::lseek(fd, here + static_cast<off_t>(read.bytes), SEEK_SET);
  return read;
}

}  // namespace

bool chunkstart(std::span<const unsigned char> bytes, std::size_t at) {
  char32_t c = 0;
  const int length = decodeone(bytes.data() + at, bytes.data() + bytes.size(), c);
  return length > 0 && c != illformed && nfcboundary(c);
}

void countreference(Tally& tally, const symbolmap& map, blocklist blocks, encodingdecoder* encoding) {
  unicodereader reader(map, encoding);
  sparsepairs pairs;
  std::uint32_t prev = map.spacesymbol();
  std::vector<std::uint32_t> stream;
  for (const auto block : blocks) reader.read(block, stream);
  reader.finish(stream);
  referencecount(pairs, prev, stream);
  paircounts all;
  pairs.addinto(all);
  gramtally grams = wantgrams(tally.grams.ngrams, tally.grams.skipgrams);
  if (tally.grams.any()) countgramsplain(grams, stream, map.spacesymbol());
  filltally(tally, map, std::span<const paircounts>(&all, 1), reader.illformedcount(), reader.outsidecounts(), {},
            [&](gramtally& into, const auto* renumber) {
    if (renumber != nullptr) renumbergrams(grams, *renumber);
    addgrams(into, grams);
  });
}

void countutf8(Tally& tally, const utf8tables& tables, blocklist blocks, kernel which) {
  withsink<blockpass>(tables.map(), tally, tally, tables, blocks, which, static_cast<const encodedform*>(nullptr));
}

void countutf8(Tally& tally, const symbolmap& map, blocklist blocks, kernel which) {
  countutf8(tally, utf8tables(map), blocks, which);
}

void countencoded(Tally& tally, const utf8tables& tables, blocklist blocks, const encodingdecoder& encoding,
                  kernel which) {
  const encodedform form(encoding);
  withsink<blockpass>(tables.map(), tally, tally, tables, blocks, which, &form);
}

void countencoded(Tally& tally, const symbolmap& map, blocklist blocks, const encodingdecoder& encoding, kernel which) {
  countencoded(tally, utf8tables(map), blocks, encoding, which);
}

readresult countunicodefd(int fd, const utf8tables& tables, encodingdecoder* encoding, Tally& tally,
                          const countoptions& options) {
  return countdescriptor(fd, tables.map(), &tables, encoding, tally, options);
}

readresult countunicodefd(int fd, const symbolmap& map, encodingdecoder* encoding, Tally& tally,
                          const countoptions& options) {
  // The reference is read without the fast pass's tables.
  if (options.plain) return countdescriptor(fd, map, nullptr, encoding, tally, options);
  const utf8tables tables(map);
  return countdescriptor(fd, map, &tables, encoding, tally, options);
}

}  // namespace glyphstat
