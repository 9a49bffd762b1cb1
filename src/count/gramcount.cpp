#include "count/gramcount.hpp"

#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#define GLYPHSTAT_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "read/alphabet.hpp"

namespace glyphstat {

namespace {

// Counts by key in open addressing with linear probing: one cache line a lookup where
// a node-based map takes two or three. Keys are never all ones, which marks a free
// slot; the table doubles when half full.
template <class Key>
class flatcounts {
 public:
  static constexpr Key empty = static_cast<Key>(~Key{0});

  // No slots until the first key: most counters have some of these tables and never
  // use them.
  void add(Key key, std::uint32_t value = 1) {
    if (slots.empty()) [[unlikely]] reshape(10);
    std::size_t at = indexof(key);
    for (;;) {
      slot& s = slots[at];
      if (s.key == key) {
        s.value += value;
        return;
      }
      if (s.key == empty) {
        s.key = key;
        s.value = value;
        // A table with a limit is drained at half full, not past it, so that the
        // other half holds what drainsorted sorts.
        if (++used > slots.size() / 2 - (onfull ? 1 : 0)) grow();
        return;
      }
      at = (at + 1) & mask;
    }
  }
  // Counts `key` as add does, a batch of keys later, having asked for its slot now:
  // a table of a large alphabet's grams is larger than the L2 cache, and a key added
  // at once waits for its slot's miss before the next can start (on 16 MiB of the
  // benchmark's Chinese, -a auto -n 3, one Zen 3 core: 60 ns a trigram). Everything
  // that reads the table counts what is queued first.
  void addsoon(Key key) {
    if (!slots.empty()) __builtin_prefetch(&slots[indexof(key)]);
    queued[waiting++] = key;
    if (waiting == queued.size()) [[unlikely]] addqueued();
  }

  // Where given: once the table would grow to more than `bytes` (the old slots and
  // the new ones together), `full` is called instead, which is to take every count
  // out by drainsorted, and the table counts on in the slots it has.
  void limit(std::size_t bytes, std::function<void()> full) {
    cap = bytes;
    onfull = std::move(full);
  }
  bool vacant() const { return used == 0 && waiting == 0; }
  std::size_t size() const { return used + waiting; }
  // Gives back the slots of a vacant table; it counts on as a new one would.
  void release() {
    std::vector<slot>().swap(slots);
    mask = 0;
    shift = 0;
  }

  // Hands every non-zero count to `take` in the order of their keys, and empties the
  // table: sorted in place, so that it takes no memory besides the table's.
  template <class Take>
  void drainsorted(Take&& take) {
    addqueued();
    std::size_t kept = 0;
    for (const slot& s : slots) {
      if (s.key != empty && s.value != 0) slots[kept++] = s;
    }
    const slot* sorted = slots.data();
    if constexpr (sizeof(Key) == sizeof(std::uint64_t)) {
      // The table is at most half full: the other half takes the passes of a radix
      // sort, 11 bits of the keys a pass. On 16 MiB of the benchmark's Chinese, -a
      // auto -n 3, one thread, std::sort of the tables took 22 % of the samples under
      // perf, this sort about 5 %.
      if (2 * kept <= slots.size()) sorted = radixsort(kept);
    }
    if (sorted == slots.data()) {
      std::sort(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(kept),
                [](const slot& a, const slot& b) { return a.key < b.key; });
    }
    for (std::size_t at = 0; at < kept; ++at) take(sorted[at].key, sorted[at].value);
    std::fill(slots.begin(), slots.end(), slot{empty, 0});
    used = 0;
  }

  // Hands every non-zero count to `take` and sets it to 0; keys stay where they are.
  template <class Take>
  void drain(Take&& take) {
    addqueued();
    for (slot& s : slots) {
      if (s.key != empty && s.value != 0) take(s.key, std::exchange(s.value, 0u));
    }
  }

 private:
  struct slot {
    Key key;
    std::uint32_t value;
  };

  // Sorts the first `kept` slots by key, with the `kept` after them as room: where
  // they end up, in one or the other.
  const slot* radixsort(std::size_t kept) {
    constexpr int bits = 11;
    constexpr std::size_t buckets = std::size_t{1} << bits;
    slot* from = slots.data();
    slot* to = from + kept;
    Key differ = 0;  // the bits in which any key differs from the first
    for (std::size_t at = 0; at < kept; ++at) differ |= from[at].key ^ from[0].key;
    std::vector<std::size_t> start(buckets);
    for (int low = 0; low < 64; low += bits) {
      if (((differ >> low) & (buckets - 1)) == 0) continue;
      std::fill(start.begin(), start.end(), 0);
      for (std::size_t at = 0; at < kept; ++at) ++start[(from[at].key >> low) & (buckets - 1)];
      std::size_t sum = 0;
      for (std::size_t& each : start) sum += std::exchange(each, sum);
      for (std::size_t at = 0; at < kept; ++at) to[start[(from[at].key >> low) & (buckets - 1)]++] = from[at];
      std::swap(from, to);
    }
    return from;
  }

  // Adds the queued keys. A table that becomes full on the way is drained
  // (drainsorted), which finds nothing queued: the keys are taken off the queue first.
  void addqueued() {
    const std::size_t count = std::exchange(waiting, 0);
    for (std::size_t at = 0; at < count; ++at) add(queued[at]);
  }

  std::size_t indexof(Key key) const {
    std::uint64_t x = static_cast<std::uint64_t>(key);
    if constexpr (sizeof(Key) > sizeof(std::uint64_t)) {
      x ^= static_cast<std::uint64_t>(key >> 64) * 0xC2B2AE3D27D4EB4FULL;
    }
    return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ULL) >> shift);
  }
  void reshape(int bits) {
    slots.assign(std::size_t{1} << bits, slot{empty, 0});
    mask = slots.size() - 1;
    shift = 64 - bits;
    used = 0;
  }
  void grow() {
    if (onfull && 3 * slots.size() * sizeof(slot) > cap) {
      onfull();
      return;
    }
    std::vector<slot> old = std::move(slots);
    reshape(64 - shift + 1);
    for (const slot& s : old) {
      if (s.key == empty) continue;
      std::size_t at = indexof(s.key);
      while (slots[at].key != empty) at = (at + 1) & mask;
      slots[at] = s;
      ++used;
    }
  }

  std::vector<slot> slots;
  std::size_t mask = 0, used = 0;
  int shift = 0;
  std::size_t cap = 0;
  std::function<void()> onfull;
  std::array<Key, 16> queued{};
  std::size_t waiting = 0;
};


// Keys of the hash tables of large alphabets: 21 bits a symbol, enough for every
// code point plus one and the automatic alphabet's space.
constexpr int lane = 21;
constexpr std::uint64_t key2(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << lane) | b; }
constexpr std::uint64_t key3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return (std::uint64_t{a} << (2 * lane)) | (std::uint64_t{b} << lane) | c;
}
constexpr gramkey key4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (gramkey{key3(a, b, c)} << lane) | d;
}
constexpr std::uint32_t lanebits = (1u << lane) - 1;

// The gram of `length` symbols of a key of 21-bit lanes, in the tally's form: in the
// same order, as each symbol stays in its place.
template <class Key>
gramkey widenlanes(Key key, int length) {
  gramkey wide = 0;
  for (int at = length - 1; at >= 0; --at) wide = (wide << 32) | (static_cast<std::uint32_t>(key >> (lane * at)) & lanebits);
  return wide;
}

// Memory in pages of its own, from mmap, that go back to the system when freed. A
// counting thread's buffer of quadgrams for a share is freed as the thread finishes,
// and glibc, once it has freed a block of that size, serves such blocks from the
// thread's arena, which keeps them: 2 MiB a thread to the end of the count.
template <class Value>
struct ownpages {
  using value_type = Value;
  ownpages() = default;
  template <class Other>
  explicit ownpages(const ownpages<Other>&) {}
  Value* allocate(std::size_t n) {
    void* const at = ::mmap(nullptr, n * sizeof(Value), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    return static_cast<Value*>(at);
  }
  void deallocate(Value* at, std::size_t n) { ::munmap(at, n * sizeof(Value)); }
  template <class Other>
  bool operator==(const ownpages<Other>&) const { return true; }
};

// The regions of a table of every quadgram of `width` symbols (gramshare's), and the
// cells a counter gathers for each where its quadgrams spill: a flat table gains
// nothing from cells that come a region at a time, so that each thread gathers few,
// 0.4 MB for 99 letters where a share's take 2 MiB.
std::size_t quadregions(std::uint32_t width) {
  return (std::size_t{width} * width * width * width >> gramshare::regionbits) + 1;
}
constexpr std::size_t spillgathered = 64;

// What a counter of a dense alphabet whose quadgrams spill holds whatever the text,
// in bytes: its trigram and far tables (4 x width^3 each) and the quadgrams it
// gathers by region.
std::uint64_t densebytes(std::uint32_t width, int ngrams, int skipgrams) {
  const int used = (ngrams >= 3 || skipgrams >= 1 ? 1 : 0) + (skipgrams >= 2 ? 1 : 0);
  const std::uint64_t regions = quadregions(width);
  return std::uint64_t{4} * width * width * width * static_cast<std::uint64_t>(used) +
         2 * regions * spillgathered + 4 * regions;
}

// The least room a counter of a dense alphabet whose quadgrams spill keeps for their
// table, however small the memory: 8,192 slots.
constexpr std::uint64_t leastspillbytes = std::uint64_t{64} << 10;

}  // namespace

struct gramcounter::tables {
  tables(std::uint32_t alphabet, int ngrams, int skipgrams, std::shared_ptr<gramshare> given,
         std::shared_ptr<gramspill> spilling = nullptr)
      : width(alphabet),
        dense(alphabet <= mostdensesymbols),
        hastri(ngrams >= 3 || skipgrams >= 1),
        hasfar(skipgrams >= 2),
        hasquad(ngrams >= 4),
        shares(dense && hasquad && (alphabet <= mostsharedsymbols || given != nullptr)),
        smallleft(std::uint64_t{alphabet} * alphabet * alphabet / 16),
        share(std::move(given)),
        rowlimit(!shares ? ~std::uint32_t{0}
                 : share ? share->rowlimit()
                         : static_cast<std::uint32_t>(rowbytesof(alphabet) / (sizeof(std::uint32_t) * alphabet))),
        spill(std::move(spilling)) {
    if (!spill) return;
    if (dense) {
      // An alphabet too large to share its quadgrams within the memory (spillof
      // gives a dense alphabet a spill for nothing else): they are gathered by region
      // from the first, as for a share, and counted by cell in a flat table of the
      // counter's own, which takes what its share of the memory leaves beside its
      // dense tables and is written out as a run once it would take more. Rows would
      // take 4 x width bytes a trigram where random text puts a few quadgrams in each
      // before they go out (99 letters: 8 times as slow on one thread).
      sharing = true;
      const std::uint64_t room = std::max(
          spill->counterlimit() - std::min(spill->counterlimit(), densebytes(alphabet, ngrams, skipgrams)), leastspillbytes);
      quadspill.limit(static_cast<std::size_t>(std::min<std::uint64_t>(room, std::numeric_limits<std::size_t>::max())),
                      [this] { spillquads(); });
      return;
    }
    // The counter's share of the memory, in equal parts for the tables it uses, and
    // no more than the spill's limit a table.
    const int used = (ngrams >= 3 ? 1 : 0) + (ngrams >= 4 ? 1 : 0) + skipgrams;
    const std::uint64_t part = spill->counterlimit() / static_cast<std::uint64_t>(std::max(used, 1));
    const std::size_t most = spill->tablelimit();
    const auto each = static_cast<std::size_t>(spill->memory() == 0 ? most : std::min<std::uint64_t>(part, most));
    trisparse.limit(each, [this] { spilltable(trisparse, gramspill::kindof(3)); });
    quadsparse.limit(each, [this] { spilltable(quadsparse, gramspill::kindof(4)); });
    for (int gap = 1; gap <= mostgap; ++gap) {
      auto& table = skipsparse[static_cast<std::size_t>(gap - 1)];
      table.limit(each, [this, &table, gap] { spilltable(table, gramspill::skipkind(gap)); });
    }
  }

  std::uint32_t width;  // symbols 0..width - 1
  bool dense;
  bool hastri, hasfar, hasquad;  // which of the dense tables are asked for
  bool shares;                   // quadgrams that outgrow the rows go to a gramshare
  // Dense: `tri` counts every (symbol 2 back, symbol 1 back, symbol) at
  // (a x width + b) x width + c: the trigrams where none is 0, and the skipgrams of
  // gap 1 as its sums over the middle symbol. `far` counts (symbol 4 back, symbol 3
  // back, symbol), each of the two taken as 0 where a non-letter is between it and
  // the symbol: the skipgrams of gap 2 and 3 are its sums over the first and the
  // second. A quadgram (a, b, c, d) is counted in the row of its first three symbols,
  // made when they first begin one: `quadrow` holds each trigram's row, plus one (0:
  // none yet), `quadof` each row's trigram, and `quadcells` the rows of `width`
  // counters. English has a few thousand such trigrams, so this is a few MB where a
  // table of every quadgram would be 34 MB, and it takes no hashing and no probes.
  std::vector<std::uint32_t> tri, far;
  std::vector<std::uint32_t> quadrow, quadof, quadcells;

  // Those tables are made only once a counter has counted more symbols than a
  // sixteenth of their cells: until then each counts in a hash table by the same
  // index (`smallquad` by the quadgram's trigram index times the width plus its last
  // symbol), so that a short count costs what it holds rather than clearing and
  // scanning tables of symbols^3 cells (0.63 MB each for the classic alphabet, 4 MiB
  // for the largest dense one). Past that a scan of the tables costs less than the
  // hashing, and counts take the tables from their first symbol.
  bool sized = false;
  std::uint64_t smallleft;  // symbols that may still be counted small
  flatcounts<std::uint32_t> smalltri, smallfar, smallquad;

  // Counts the quadgram of the trigram `triple` (its dense index) and `symbol`. Inline
  // in the hot loop, with the rare new row out of it (a call there costs more than
  // the count: measured 7.4 against 3.0 ns a symbol for -n 4).
  [[gnu::always_inline]] void addquad(std::uint32_t triple, std::uint32_t symbol, std::uint32_t value = 1) {
    std::uint32_t row = quadrow[triple];
    if (row == 0) [[unlikely]] row = newquadrow(triple);
    quadcells[std::size_t{row - 1} * width + symbol] += value;
  }
  [[gnu::noinline]] std::uint32_t newquadrow(std::uint32_t triple) {
    if (quadof.size() >= rowlimit) {
      // The rows go to the share, and the quadgrams after this stretch go there as
      // they come.
      sharerows();
      sharing = true;
    }
    quadof.push_back(triple);
    quadcells.resize(quadcells.size() + width, 0);
    return quadrow[triple] = static_cast<std::uint32_t>(quadof.size());
  }

  // Where the rows outgrow `rowlimit` (alphabets of up to mostsharedsymbols): the
  // share, made on first use where the counter was given none.
  std::shared_ptr<gramshare> share;
  std::uint32_t rowlimit;
  bool sharing = false;  // the quadgrams go to the share's parts as they come
  gramshare& sharenow() {
    if (!share) share = std::make_shared<gramshare>(width);
    return *share;
  }
  // The cells gathered for each region of the share, perregion() a region.
  std::vector<std::uint16_t, ownpages<std::uint16_t>> staging;
  std::vector<std::uint32_t> staged;  // [region]: how many
  std::size_t perregion = 0;
  [[gnu::always_inline]] void stagequad(std::uint32_t triple, std::uint32_t symbol) {
    const std::size_t cell = std::size_t{triple} * width + symbol;
    const std::size_t region = gramshare::regionof(cell);
    std::uint32_t& filled = staged[region];
    staging[region * perregion + filled] = gramshare::offsetin(cell);
    if (++filled == perregion) [[unlikely]] sharepart(region);
  }
  [[gnu::noinline]] void sharepart(std::size_t region) {
    if (spill) {
      const auto first = static_cast<std::uint32_t>(region << gramshare::regionbits);
      const std::uint16_t* const offsets = staging.data() + region * perregion;
      for (std::uint32_t at = 0; at < staged[region]; ++at) quadspill.add(first + offsets[at]);
    } else {
      share->addcells(region, {staging.data() + region * perregion, staged[region]});
    }
    staged[region] = 0;
  }
  // Adds the rows to the share and empties them.
  void sharerows() {
    if (quadof.empty()) return;
    gramshare& into = sharenow();
    for (std::size_t row = 0; row < quadof.size(); ++row) {
      into.addrow(quadof[row], quadcells.data() + row * width);
      quadrow[quadof[row]] = 0;
    }
    quadof.clear();
    quadcells.clear();
  }
  // Counts from here on in the share's parts: the rows go to it, and their tables'
  // memory back.
  void startsharing() {
    sharerows();
    std::vector<std::uint32_t>().swap(quadcells);
    std::vector<std::uint32_t>().swap(quadof);
    std::vector<std::uint32_t>().swap(quadrow);
    if (staging.empty()) {
      const std::size_t regions = spill ? quadregions(width) : sharenow().regions();
      perregion = spill ? spillgathered : sharenow().perregion();
      staging.assign(regions * perregion, 0);
      staged.assign(regions, 0);
    }
  }
  // Adds everything gathered for the share's regions to it, and lets the buffers go
  // (startsharing makes them again where counting goes on).
  void sharestaged() {
    for (std::size_t region = 0; region < staged.size(); ++region) {
      if (staged[region] != 0) sharepart(region);
    }
    decltype(staging)().swap(staging);
    std::vector<std::uint32_t>().swap(staged);
  }
  // Otherwise, by keys of 21-bit lanes.
  flatcounts<std::uint64_t> trisparse;
  std::array<flatcounts<std::uint64_t>, mostgap> skipsparse;
  flatcounts<gramkey> quadsparse;
  // Everything folded out of the 32-bit counters.
  gramtally folded;
  // Dense: the pairs (symbol 1 back, symbol) of every symbol counted, as the sums of
  // `tri` over its first symbol, folded, less the pairs that joins counted twice.
  std::vector<count> pairs;

  // Where a large alphabet's tables may take only so much memory: where they go
  // once they would take more.
  std::shared_ptr<gramspill> spill;
  // Writes the grams of `table` (`kind` of the spill's tables) out as a run, and
  // empties it. The run holds their keys of 21-bit lanes, which sort as the grams
  // do and differ by less than their tally's keys, and so take fewer bytes.
  template <class Key>
  void spilltable(flatcounts<Key>& table, int kind) {
    spill->addrun(kind, [&](runwriter* into) {
      table.drainsorted([&](Key key, std::uint32_t value) {
        if (into != nullptr) into->add(static_cast<gramkey>(key), value);
      });
    });
  }

  // A dense alphabet's quadgrams where they spill, by cell (as the share's table
  // numbers them).
  flatcounts<std::uint32_t> quadspill;
  // The quadgram of cell `at`, in the tally's form, and in the 21-bit lanes of the
  // runs (as the tables of large alphabets write them).
  gramkey quadkeyof(std::uint32_t at) const {
    const std::uint32_t triple = at / width, c = triple % width, b = triple / width % width, a = triple / width / width;
    return packgram(std::array{a, b, c, at % width});
  }
  gramkey quadlanesof(std::uint32_t at) const {
    const std::uint32_t triple = at / width, c = triple % width, b = triple / width % width, a = triple / width / width;
    return key4(a, b, c, at % width);
  }
  // Writes them out as a run, and empties their table: sorted by cell, they are in
  // the order of their symbols, as their keys are.
  void spillquads() {
    spill->addrun(gramspill::kindof(4), [&](runwriter* into) {
      quadspill.drainsorted([&](std::uint32_t at, std::uint32_t value) {
        if (into != nullptr) into->add(quadlanesof(at), value);
      });
    });
  }

  void addtri(std::uint32_t a, std::uint32_t b, std::uint32_t c) { trisparse.addsoon(key3(a, b, c)); }
  void addquad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) { quadsparse.addsoon(key4(a, b, c, d)); }
  void addskip(int gap, std::uint32_t a, std::uint32_t b) { skipsparse[static_cast<std::size_t>(gap - 1)].addsoon(key2(a, b)); }
};

gramcounter::gramcounter(const gramtally& wanted, std::uint32_t spacesymbol, std::shared_ptr<gramshare> share,
                         std::shared_ptr<gramspill> spill)
    : spaced(spacesymbol), ngrams(wanted.ngrams), skipgrams(wanted.skipgrams),
      held(std::make_unique<tables>(spacesymbol + 1, ngrams, skipgrams, std::move(share), std::move(spill))) {
  held->folded = wantgrams(ngrams, skipgrams);
  if (held->dense) held->pairs.assign(std::size_t{held->width} * held->width, 0);
  begin(true);
}

bool gramcounter::countsmall(std::uint64_t length) {
  tables& t = *held;
  if (t.sized) return false;
  if (length <= t.smallleft) {
    t.smallleft -= length;
    return true;
  }
  // The dense tables take over, and the small tables' counts go into them by the
  // same index. Folded into the counter's own flat tables instead, they stayed there
  // to the end: up to symbols^3 / 16 grams of each kind on every thread, 34 MB on 8
  // threads for 99 letters, which made all cores take more memory than one.
  const std::size_t cells = std::size_t{t.width} * t.width * t.width;
  if (t.hastri) t.tri.assign(cells, 0);
  if (t.hasfar) t.far.assign(cells, 0);
  if (t.hasquad && !t.spill) t.quadrow.assign(cells, 0);
  if (t.hasquad && t.rowlimit != ~std::uint32_t{0}) {
    // Room for every row the counter may hold, so that no row moves as they grow
    // (and the old and the new rows are never held at once); the pages of what is not
    // used are never touched.
    t.quadof.reserve(t.rowlimit);
    t.quadcells.reserve(std::size_t{t.rowlimit} * t.width);
  }
  t.smalltri.drain([&](std::uint32_t at, std::uint32_t value) { t.tri[at] += value; });
  t.smallfar.drain([&](std::uint32_t at, std::uint32_t value) { t.far[at] += value; });
  t.smallquad.drain([&](std::uint32_t at, std::uint32_t value) {
    if (t.spill) {
      t.quadspill.add(at, value);
    } else {
      t.addquad(at / t.width, at % t.width, value);
    }
  });
  // The small tables are empty: their memory goes back.
  t.smalltri = {};
  t.smallfar = {};
  t.smallquad = {};
  t.sized = true;
  return false;
}

gramcounter::~gramcounter() = default;

void gramcounter::begin(bool inputstart) {
  window = inputstart ? gramwindow::inputstart(spaced) : gramwindow{};
  started = {};
  // At the input's start nothing is before the stretch: it has no head to join.
  started.more = inputstart;
  headopen = !inputstart;
}

gramedge gramcounter::edge() const {
  gramedge result = started;
  result.tail = window;
  return result;
}

// Counts the grams that end at `symbol` after the window and span at least
// `minspan` symbols, one symbol at a time: for heads and joins, where the hot loop is
// not worth it.
void gramcounter::one(std::uint32_t symbol, int minspan) {
  const auto& b = window.back;
  const int known = window.known();
  tables& t = *held;
  if (t.dense) {
    // As the hot loop counts, with the parts of a cell that span less than
    // `minspan` taken as 0 (cells with a 0 there count nothing of them).
    const bool small = countsmall(1);
    const std::uint32_t w = t.width;
    const std::uint32_t c2 = known >= 2 ? b[2] : 0, c3 = known >= 3 ? b[3] : 0;
    const std::uint32_t triat = (b[1] * w + b[0]) * w + symbol, farat = (c3 * w + (minspan <= 4 ? c2 : 0)) * w + symbol;
    const std::uint32_t quadat = (b[2] * w + b[1]) * w + b[0];
    if (t.hastri && minspan <= 3) small ? t.smalltri.add(triat) : void(++t.tri[triat]);
    if (t.hasfar && minspan <= 5) small ? t.smallfar.add(farat) : void(++t.far[farat]);
    if (t.hasquad && minspan <= 4 && c2 != 0 && symbol != 0) {
      if (small) {
        t.smallquad.add(quadat * w + symbol);
      } else if (t.sharing) {
        if (t.staging.empty()) t.startsharing();
        t.stagequad(quadat, symbol);
      } else {
        t.addquad(quadat, symbol);
      }
    }
  } else if (symbol != 0) {
    if (ngrams >= 3 && minspan <= 3 && known >= 2) t.addtri(b[1], b[0], symbol);
    if (ngrams >= 4 && minspan <= 4 && known >= 3) t.addquad(b[2], b[1], b[0], symbol);
    if (symbol != spaced) {
      for (int gap = 1; gap <= skipgrams; ++gap) {
        const std::uint32_t first = b[static_cast<std::size_t>(gap)];
        if (gap + 2 >= minspan && known >= gap + 1 && first != spaced) t.addskip(gap, first, symbol);
      }
    }
  }
  window.push(symbol);
}

void gramcounter::join(gramwindow& before, const gramedge& edge, bool squeeze) {
  const gramwindow own = std::exchange(window, before);
  tables& t = *held;
  // The space the stretch begins with is the one before it, which the window ends in:
  // the grams the stretch counted from that space on are the whole text's, and none
  // ends at it. The grams that end after it and begin before it are counted from the
  // window as it is.
  const bool dropped = squeeze && edge.headsize > 0 && edge.head[0] == spaced && before.back[0] == spaced;
  for (int at = 0; at < edge.headsize; ++at) {
    const std::uint32_t symbol = edge.head[static_cast<std::size_t>(at)];
    // The stretch counted its first two symbols' trigram cells after an unknown
    // window, (0, 0, h0) and (0, h0, h1); counted again here after the real one,
    // their pairs (0, h0) and (h0, h1) are taken back.
    if (t.dense && t.hastri && at < 2) {
      --t.pairs[std::size_t{at == 0 ? 0u : edge.head[0]} * t.width + symbol];
    }
    if (dropped && at == 0) continue;
    one(symbol, at + 2);
  }
  before = edge.more ? edge.tail : window;
  window = own;
}

template <class Symbol>
void gramcounter::run(const Symbol* p, const Symbol* end) {
  while (headopen && p < end) {
    const std::uint32_t symbol = *p++;
    one(symbol, 1);
    started.head[static_cast<std::size_t>(started.headsize++)] = symbol;
    headopen = symbol != 0 && started.headsize < 4;
  }
  if (p == end) return;
  started.more = true;

  if (held->dense) {
    dense(p, end, [](Symbol symbol) { return static_cast<std::uint32_t>(symbol); });
  } else {
    sparseloop(p, end);
  }
}

// The loop that takes nearly every symbol of an alphabet with dense tables, one for
// each choice of tables, so that none does work it was not asked for, with the window
// and the tables' addresses in registers (a store to a 32-bit counter could otherwise
// be taken to change the table's width, and reload it every time). `map` turns an
// element of the input into its symbol.
//
// Each increment costs about as much as the pair histogram's whole pass (0.75 ns a
// symbol on one Zen 3 core of this machine, whatever the table), so there are as few
// as can be: trigrams and the skipgrams of gap 1 come from one table, those of gaps
// 2 and 3 from another, the pairs are the trigram table's sums, and nothing is tested
// but the quadgram's symbols. A gram with a non-letter in it, or reaching back past
// the start of the stretch (whose window holds non-letters), lands in a cell with a 0
// where nothing is read. Measured on 20 MB of the benchmark's English in memory, one
// core of a shared Zen 3 machine: a table for each gap, with a test for each gram and
// the window's length carried from symbol to symbol, took 3.8 ns a symbol for -k 3;
// this loop takes 2.5 (trigrams alone 1.25, quadgrams 3.0). The classic reading's
// symbols, once its dense tables are made, go to denseblocks instead, whose indices
// are computed ahead in vector registers, as the pair counter's AVX2 kernel does.
template <bool Tri, bool Far, bool Quad, bool Shared, bool Small, class Element, class Map>
void gramcounter::denseloop(const Element* p, const Element* end, Map map) {
  tables& t = *held;
  const std::uint32_t width = t.width;
  std::uint32_t* const tri = Tri ? t.tri.data() : nullptr;
  std::uint32_t* const far = Far ? t.far.data() : nullptr;
  std::uint32_t b0 = window.back[0], b1 = window.back[1], b2 = window.back[2], b3 = window.back[3];
  // The symbols 2, 3 and 4 back, each 0 where a non-letter is between it and here.
  const int known = window.known();
  std::uint32_t c1 = known >= 1 ? b1 : 0, c2 = known >= 2 ? b2 : 0, c3 = known >= 3 ? b3 : 0;
  // The pair (b1, b0) and the trigram (b2, b1, b0) as indices, each the one before it
  // times the width plus a symbol.
  std::uint32_t pair = b1 * width + b0;
  std::uint32_t triple = pair + b2 * width * width;
  for (; p < end; ++p) {
    const std::uint32_t s = map(*p);
    const std::uint32_t nexttriple = pair * width + s;
    if constexpr (Small) {
      if constexpr (Tri) t.smalltri.add(nexttriple);
      if constexpr (Far) t.smallfar.add((c3 * width + c2) * width + s);
      if constexpr (Quad) {
        if (c2 != 0 && s != 0) t.smallquad.add(triple * width + s);
      }
    } else {
      if constexpr (Tri) ++tri[nexttriple];
      if constexpr (Far) ++far[(c3 * width + c2) * width + s];
      if constexpr (Quad) {
        if (c2 != 0 && s != 0) {
          if constexpr (Shared) {
            t.stagequad(triple, s);
          } else {
            t.addquad(triple, s);
          }
        }
      }
    }
    if constexpr (Far || Quad) {
      const std::uint32_t keep = s == 0 ? 0 : ~0u;
      c3 = c2 & keep;
      c2 = c1 & keep;
      c1 = b0 & keep;
      triple = nexttriple;
    }
    pair = b0 * width + s;
    b3 = b2;
    b2 = b1;
    b1 = b0;
    b0 = s;
  }
  window.back = {b0, b1, b2, b3};
  (void)c1, (void)c2, (void)c3, (void)triple;
}

// The dense loop with the tables that what was asked for needs, small or made, and
// the quadgrams in rows or in the share's parts.
template <class Element, class Map>
void gramcounter::dense(const Element* p, const Element* end, Map map) {
  tables& t = *held;
  if (!t.hastri) return;  // nothing asked: pairs alone
  const bool small = countsmall(static_cast<std::uint64_t>(end - p));
  if (!small && t.sharing && t.staging.empty()) t.startsharing();
  const bool shared = !small && t.sharing;
  switch ((small ? 8 : 0) | (shared ? 4 : 0) | (t.hasfar ? 2 : 0) | (t.hasquad ? 1 : 0)) {
    case 0: return denseloop<true, false, false, false, false>(p, end, map);
    case 1: return denseloop<true, false, true, false, false>(p, end, map);
    case 2: return denseloop<true, true, false, false, false>(p, end, map);
    case 3: return denseloop<true, true, true, false, false>(p, end, map);
    case 5: return denseloop<true, false, true, true, false>(p, end, map);
    case 7: return denseloop<true, true, true, true, false>(p, end, map);
    case 8: return denseloop<true, false, false, false, true>(p, end, map);
    case 9: return denseloop<true, false, true, false, true>(p, end, map);
    case 10: return denseloop<true, true, false, false, true>(p, end, map);
    default: return denseloop<true, true, true, false, true>(p, end, map);
  }
}

// The same for large alphabets, in hash tables: every gram behind its test.
template <class Symbol>
void gramcounter::sparseloop(const Symbol* p, const Symbol* end) {
  tables& t = *held;
  std::uint32_t b0 = window.back[0], b1 = window.back[1], b2 = window.back[2], b3 = window.back[3];
  int known = window.known();
  const bool tri = ngrams >= 3, quad = ngrams >= 4;
  const int gaps = skipgrams;
  for (; p < end; ++p) {
    const std::uint32_t s = *p;
    if (s == 0) {
      known = 0;
    } else {
      if (known >= 2) {
        if (tri) t.addtri(b1, b0, s);
        if (quad && known >= 3) t.addquad(b2, b1, b0, s);
      }
      if (gaps != 0 && s != spaced) {
        if (known >= 2 && b1 != spaced) t.addskip(1, b1, s);
        if (gaps >= 2 && known >= 3 && b2 != spaced) t.addskip(2, b2, s);
        if (gaps >= 3 && known >= 4 && b3 != spaced) t.addskip(3, b3, s);
      }
      known = known < 4 ? known + 1 : 4;
    }
    b3 = b2;
    b2 = b1;
    b1 = b0;
    b0 = s;
  }
  window.back = {b0, b1, b2, b3};
}

void gramcounter::add(std::span<const std::uint8_t> stream) {
  // Each symbol adds at most one to any counter; folding every 2^31 symbols keeps
  // the 32-bit counters far from wrapping.
  if (pending + stream.size() >= (std::uint64_t{1} << 31)) fold();
  pending += stream.size();
  run(stream.data(), stream.data() + stream.size());
}

void gramcounter::add(std::span<const std::uint32_t> stream) {
  if (pending + stream.size() >= (std::uint64_t{1} << 31)) fold();
  pending += stream.size();
  run(stream.data(), stream.data() + stream.size());
}

void gramcounter::addbytes(scanstate& state, std::span<const unsigned char> block) {
  if (state.ended || block.empty()) return;
  if (const void* ctrlz = std::memchr(block.data(), endoftext, block.size()); ctrlz != nullptr) {
    block = block.first(static_cast<std::size_t>(static_cast<const unsigned char*>(ctrlz) - block.data()));
    state.ended = true;
  }
  if (pending + block.size() >= (std::uint64_t{1} << 31)) fold();
  pending += block.size();
  // Every byte but a dropped CR delivers a symbol, so that all but a lone CR that is
  // dropped leave the last symbol in the window.
  const bool delivers = !block.empty() && !(block.size() == 1 && block[0] == carriagereturn && !state.crdropped);
  const unsigned char* p = block.data();
  const unsigned char* const end = p + block.size();
  // A stretch's head, a symbol at a time; the rest in the hot loop.
  for (; headopen && p < end; ++p) {
    if (state.crdropped || *p != carriagereturn) {
      state.crdropped = false;
      const std::uint8_t symbol = alpha2sym(*p);
      run(&symbol, &symbol + 1);
    } else {
      state.crdropped = true;
    }
  }
  if (p < end && held->hastri) {
    started.more = true;
    // Read into symbols a slice at a time, which stay in the L1 cache for the dense
    // loop: the loop then takes no byte to symbol lookup and no test for a CR. On the
    // benchmark's English text in memory, one Zen 5 core of a shared machine, the
    // loop over bytes took 1.23 ns a byte for -n 3, the loop over symbols 0.80 and the
    // reading into them by AVX2 well under 0.1.
    constexpr std::size_t slicebytes = std::size_t{8} << 10;
    constexpr std::size_t before = 16;  // room for the window's symbols before the slice
    if (slice.size() < before + slicebytes) slice.resize(before + slicebytes);
    // The small tables or the dense ones, as the whole block asks: slice by slice, a
    // block the dense tables take at once would fill the small ones first, whose grams
    // then stay folded on every thread (6 MiB on 32 threads of English text, 45 MiB
    // of random letters).
    if (!held->sized && static_cast<std::uint64_t>(end - p) > held->smallleft) countsmall(static_cast<std::uint64_t>(end - p));
    while (p < end) {
      const auto size = std::min(slicebytes, static_cast<std::size_t>(end - p));
      const std::size_t made = gramsymbols({p, size}, slice.data() + before, state.crdropped, vectors);
      densesymbols(slice.data() + before, made);
      p += size;
    }
  }
  if (delivers) state.oldblivit = static_cast<std::uint8_t>(window.back[0]);
}

void gramcounter::densesymbols(std::uint8_t* p, std::size_t size) {
#ifdef GLYPHSTAT_X86
  tables& t = *held;
  if (vectors && t.sized && t.width <= mostsharedsymbols) {
    if (t.sharing && t.staging.empty()) t.startsharing();
    std::size_t taken = 0;
    switch ((t.sharing ? 4 : 0) | (t.hasfar ? 2 : 0) | (t.hasquad ? 1 : 0)) {
      case 0: taken = denseblocks<false, false, false>(p, size); break;
      case 1: taken = denseblocks<false, true, false>(p, size); break;
      case 2: taken = denseblocks<true, false, false>(p, size); break;
      case 3: taken = denseblocks<true, true, false>(p, size); break;
      case 5: taken = denseblocks<false, true, true>(p, size); break;
      default: taken = denseblocks<true, true, true>(p, size); break;
    }
    p += taken;
    size -= taken;
  }
#endif
  dense(p, p + size, [](std::uint8_t symbol) -> std::uint32_t { return symbol; });
}

#ifdef GLYPHSTAT_X86
namespace {

// The 16 symbols from `back` before `at`, in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i symbolsback(const std::uint8_t* at, std::ptrdiff_t back) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - back)));
}

// first x width + last of 16 lanes as 32-bit indices at `out`, `last` already in the
// order (permuted by 0xD8) that the unpacking within 128-bit halves undoes; `weights`
// is width | 1 << 16 in each 32-bit lane.
__attribute__((target("avx2"))) inline void storeindices(std::uint32_t* out, __m256i first, __m256i last,
                                                         __m256i weights) {
  const __m256i ordered = _mm256_permute4x64_epi64(first, 0xD8);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_madd_epi16(_mm256_unpacklo_epi16(ordered, last), weights));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_madd_epi16(_mm256_unpackhi_epi16(ordered, last), weights));
}

// The indices of `n` symbols at `s` (a multiple of 16; symbols from s[-4] on are
// read) for denseblocks, 16 at a time: the trigram index of each, the skipgram index
// (symbol 4 back, symbol 3 back, symbol) as the dense loop has it with `Far`, and with
// `Quad` a bit in `whole` for each symbol that ends four letters or spaces.
template <bool Far, bool Quad>
__attribute__((target("avx2"))) void blockindices(const std::uint8_t* s, std::size_t n, std::uint32_t width,
                                                  std::uint32_t* triples, std::uint32_t* farindex, std::uint64_t* whole) {
  const __m256i widths = _mm256_set1_epi16(static_cast<short>(width));
  const __m256i weights = _mm256_set1_epi32(static_cast<int>((1u << 16) | width));
  const __m256i zero = _mm256_setzero_si256();
  for (std::size_t k = 0; k < n; k += 16) {
    const std::uint8_t* const at = s + k;
    const __m256i s0 = symbolsback(at, 0), s1 = symbolsback(at, 1), s2 = symbolsback(at, 2);
    const __m256i last = _mm256_permute4x64_epi64(s0, 0xD8);
    storeindices(triples + k, _mm256_add_epi16(_mm256_mullo_epi16(s2, widths), s1), last, weights);
    if constexpr (Far || Quad) {
      const __m256i s3 = symbolsback(at, 3);
      const __m256i broken2 = _mm256_or_si256(_mm256_cmpeq_epi16(s1, zero), _mm256_cmpeq_epi16(s2, zero));
      const __m256i broken3 = _mm256_or_si256(broken2, _mm256_cmpeq_epi16(s3, zero));
      if constexpr (Far) {
        const __m256i c2 = _mm256_andnot_si256(broken2, s3);
        const __m256i c3 = _mm256_andnot_si256(broken3, symbolsback(at, 4));
        storeindices(farindex + k, _mm256_add_epi16(_mm256_mullo_epi16(c3, widths), c2), last, weights);
      }
      if constexpr (Quad) {
        const __m256i broken = _mm256_or_si256(broken3, _mm256_cmpeq_epi16(s0, zero));
        // Packed to bytes: those of lanes 0-7 in bits 0-7, of lanes 8-15 in bits 16-23.
        const auto bits = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(broken, broken)));
        whole[k / 64] |= std::uint64_t{(bits & 0xFFu) | ((bits >> 8) & 0xFF00u)} << (k % 64);
      }
    }
  }
}

}  // namespace

// The dense loop's counts of whole blocks of 16 symbols, the indices of each block
// of up to 512 computed by AVX2 before any is counted, and the quadgrams counted only
// where all four symbols are letters or spaces, found by their bits rather than a
// test of each symbol. On the benchmark's English text in memory, one Zen 5 core of a
// shared machine, -k 3 counted in 0.93-1.22 ns a symbol against 1.46-2.4 in the
// loop a symbol at a time; in that loop the test of each quadgram's symbols went
// wrong often enough to cost more than the quadgram's count. Takes symbols from
// p[-4], where the window's are written; returns how many it counted.
template <bool Far, bool Quad, bool Shared>
std::size_t gramcounter::denseblocks(std::uint8_t* p, std::size_t size) {
  tables& t = *held;
  const std::uint32_t width = t.width;
  std::uint32_t* const tri = t.tri.data();
  std::uint32_t* const far = Far ? t.far.data() : nullptr;
  for (std::size_t back = 0; back < 4; ++back) {
    p[-1 - static_cast<std::ptrdiff_t>(back)] = static_cast<std::uint8_t>(window.back[back]);
  }
  constexpr std::size_t most = 512;
  // The trigram index of each symbol, that of the one before the block first.
  alignas(32) std::uint32_t triindex[8 + most];
  alignas(32) std::uint32_t farindex[most];
  std::array<std::uint64_t, most / 64> whole{};
  std::uint32_t* const triples = triindex + 8;
  triples[-1] = (window.back[2] * width + window.back[1]) * width + window.back[0];
  std::size_t done = 0;
  while (size - done >= 16) {
    const std::size_t n = std::min(most, (size - done) & ~std::size_t{15});
    const std::uint8_t* const s = p + done;
    whole.fill(0);
    blockindices<Far, Quad>(s, n, width, triples, farindex, whole.data());
    for (std::size_t k = 0; k < n; k += 2) {
      ++tri[triples[k]];
      ++tri[triples[k + 1]];
    }
    if constexpr (Far) {
      for (std::size_t k = 0; k < n; k += 2) {
        ++far[farindex[k]];
        ++far[farindex[k + 1]];
      }
    }
    if constexpr (Quad) {
      for (std::size_t word = 0; word * 64 < n; ++word) {
        for (std::uint64_t bits = whole[word]; bits != 0; bits &= bits - 1) {
          const std::size_t k = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if constexpr (Shared) {
            t.stagequad(triples[k - 1], s[k]);
          } else {
            t.addquad(triples[k - 1], s[k]);
          }
        }
      }
    }
    triples[-1] = triples[n - 1];
    done += n;
  }
  if (done > 0) window.back = {p[done - 1], p[done - 2], p[done - 3], p[done - 4]};
  return done;
}
#endif

void gramcounter::usekernel(kernel which) { vectors = which != kernel::portable && haveavx2(); }

void gramcounter::fold() {
  if (held->spill && held->dense) {
    // The quadgrams go out, where they would otherwise be folded into a 64-bit table
    // that grows without a limit; the dense tables fold as always.
    spillout(true);
    fold(held->folded);
    return;
  }
  if (held->spill) {
    // The 32-bit counters go out with the rest, where they would otherwise be folded
    // into 64-bit tables that grow without a limit.
    spillout(true);
    pending = 0;
    return;
  }
  fold(held->folded);
}

void gramcounter::spillout(bool everything) {
  tables& t = *held;
  if (!t.spill) return;
  if (t.dense) {
    if (t.sharing) t.sharestaged();
    // A counter still in its small tables pours their quadgrams (numbered by cell as
    // the spill's are) into the spill's table: added to a tally whose quadgrams are
    // runs, they would read every merged quadgram back into memory.
    t.smallquad.drain([&](std::uint32_t at, std::uint32_t value) { t.quadspill.add(at, value); });
    if (!t.quadspill.vacant() && (everything || t.spill->spilled(gramspill::kindof(4)))) t.spillquads();
    return;
  }
  const auto out = [&](auto& table, int kind) {
    if (!table.vacant() && (everything || t.spill->spilled(kind))) t.spilltable(table, kind);
  };
  out(t.trisparse, gramspill::kindof(3));
  out(t.quadsparse, gramspill::kindof(4));
  for (int gap = 1; gap <= mostgap; ++gap) out(t.skipsparse[static_cast<std::size_t>(gap - 1)], gramspill::skipkind(gap));
}

void gramcounter::mergespilled(gramspill& spill, gramtally& tally,
                               const std::function<std::uint32_t(std::uint32_t)>* renumber) {
  if (const runfailure failed = spill.failure(); failed.error != 0) throw spillfailed(failed);
  std::vector<int> merging;
  for (int kind = 0; kind < gramspill::kinds; ++kind) {
    const bool ngram = kind < 2;
    if (spill.spilled(kind) && (ngram ? tally.ngrams >= kind + 3 : tally.skipgrams >= kind - 1)) merging.push_back(kind);
  }
  const auto mergeone = [&](int kind) {
    const bool ngram = kind < 2;
    const int length = ngram ? kind + 3 : 2;
    gramcounts& into = ngram ? tally.table(length) : tally.skipped[static_cast<std::size_t>(kind - 2)];
    // Each symbol's number in the tally, looked up once: the automatic alphabet's is
    // found in a hash map, four times a quadgram otherwise.
    std::vector<std::uint32_t> numbered;
    const auto renumbered = [&](gramkey key) {
      if (renumber == nullptr) return key;
      gramkey wide = 0;
      for (int at = 0; at < length; ++at) {
        const std::uint32_t symbol = symbolat(key, length, at);
        if (symbol >= numbered.size()) numbered.resize(std::size_t{symbol} + 1, 0);
        std::uint32_t& number = numbered[symbol];
        if (number == 0) number = (*renumber)(symbol);
        wide = (wide << 32) | number;
      }
      return wide;
    };
    // Merged into a run of their own, in memory where every run was (no larger than
    // they are), in a file otherwise. The renumbering keeps the order of the grams:
    // the automatic alphabet's letters are numbered in code point order, the space
    // after them, as the reading numbers them.
    std::optional<runwriter> merged;
    if (spill.inmemory(kind)) {
      merged.emplace();
    } else {
      const std::shared_ptr<tempdirectory> directory = spill.directory();
      if (!directory) throw spillfailed(spill.failure());
      merged.emplace(directory);
    }
    spill.merge(kind, [&](gramkey key, count value) { merged->add(renumbered(widenlanes(key, length)), value); });
    std::shared_ptr<gramrun> run = merged->finish();
    if (!run) throw spillfailed(merged->failure());
    if (into.empty()) {
      into.attach(std::move(run));
    } else {
      runreader reader(run);
      gramkey key = 0;
      count value = 0;
      while (reader.next(key, value)) into.add(key, value);
    }
  };
  // The tables merge at once, each on a thread of its own.
  std::vector<std::exception_ptr> failures(merging.size());
  const auto guarded = [&](std::size_t at) {
    try {
      mergeone(merging[at]);
    } catch (...) {
      failures[at] = std::current_exception();
    }
  };
  {
    std::vector<joinedthread> helpers;
    std::size_t here = 1;  // the first that no thread was started for
    try {
      for (; here < merging.size(); ++here) helpers.emplace_back(guarded, here);
    } catch (const std::system_error&) {
      // No more threads to be had: the rest merge on this one.
    }
    if (!merging.empty()) guarded(0);
    for (std::size_t at = here; at < merging.size(); ++at) guarded(at);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void gramcounter::fold(gramtally& to, const std::function<std::uint32_t(std::uint32_t)>* renumber) {
  tables& t = *held;
  const std::uint32_t w = t.width;
  if (t.dense) {
    const auto letter = [&](std::uint32_t symbol) { return symbol != 0 && symbol != spaced; };
    const auto foldtri = [&](std::size_t at, std::uint32_t value) {
      const auto c = static_cast<std::uint32_t>(at % w), b = static_cast<std::uint32_t>(at / w % w),
                 a = static_cast<std::uint32_t>(at / w / w);
      t.pairs[std::size_t{b} * w + c] += value;
      if (ngrams >= 3 && a != 0 && b != 0 && c != 0) to.trigrams[packgram(std::array{a, b, c})] += value;
      if (skipgrams >= 1 && b != 0 && letter(a) && letter(c)) to.skipped[0][packgram(std::array{a, c})] += value;
    };
    const auto foldfar = [&](std::size_t at, std::uint32_t value) {
      const auto c = static_cast<std::uint32_t>(at % w), b = static_cast<std::uint32_t>(at / w % w),
                 a = static_cast<std::uint32_t>(at / w / w);
      if (!letter(c)) return;
      if (letter(b)) to.skipped[1][packgram(std::array{b, c})] += value;
      if (skipgrams >= 3 && letter(a)) to.skipped[2][packgram(std::array{a, c})] += value;
    };
    t.smalltri.drain(foldtri);
    t.smallfar.drain(foldfar);
    t.smallquad.drain([&](std::uint32_t at, std::uint32_t value) {
      const std::uint32_t triple = at / w, c = triple % w, b = triple / w % w, a = triple / w / w;
      to.quadgrams.add(packgram(std::array{a, b, c, at % w}), value);
    });
    if (ngrams >= 3 && !t.tri.empty() && to.trigrams.empty()) {
      // Room for every trigram first: grown by doubling as they came, the table
      // held its old slots beside the new ones (48 MiB for 99 letters' million).
      std::size_t cells = 0;
      for (const std::uint32_t value : t.tri) cells += value != 0 ? 1 : 0;
      to.trigrams.reserve(to.trigrams.size() + cells);
    }
    for (std::size_t at = 0; at < t.tri.size(); ++at) {
      if (t.tri[at] != 0) foldtri(at, std::exchange(t.tri[at], 0u));
    }
    for (std::size_t at = 0; at < t.far.size(); ++at) {
      if (t.far[at] != 0) foldfar(at, std::exchange(t.far[at], 0u));
    }
    if (t.sharing) {
      // Past the rows' budget everything goes to the share (or, where the quadgrams
      // spill, to their table, which holds what has not gone out).
      t.sharerows();
      t.sharestaged();
      t.quadspill.drain([&](std::uint32_t at, std::uint32_t value) { to.quadgrams.add(t.quadkeyof(at), value); });
    }
    for (std::size_t row = 0; row < t.quadof.size(); ++row) {
      const std::uint32_t triple = t.quadof[row], c = triple % w, b = triple / w % w, a = triple / w / w;
      for (std::uint32_t d = 0; d < w; ++d) {
        if (const std::uint32_t value = std::exchange(t.quadcells[row * w + d], 0u); value != 0) {
          to.quadgrams.add(packgram(std::array{a, b, c, d}), value);
        }
      }
    }
  } else {
    const auto symbol = [renumber](auto key, int at) {
      const std::uint32_t raw = static_cast<std::uint32_t>(key >> (lane * at)) & lanebits;
      return renumber == nullptr ? raw : (*renumber)(raw);
    };
    t.trisparse.drain([&](std::uint64_t key, std::uint32_t value) {
      to.trigrams[packgram(std::array{symbol(key, 2), symbol(key, 1), symbol(key, 0)})] += value;
    });
    t.quadsparse.drain([&](gramkey key, std::uint32_t value) {
      to.quadgrams.add(packgram(std::array{symbol(key, 3), symbol(key, 2), symbol(key, 1), symbol(key, 0)}), value);
    });
    for (int gap = 1; gap <= skipgrams; ++gap) {
      t.skipsparse[static_cast<std::size_t>(gap - 1)].drain([&](std::uint64_t key, std::uint32_t value) {
        to.skipped[static_cast<std::size_t>(gap - 1)][packgram(std::array{symbol(key, 1), symbol(key, 0)})] += value;
      });
    }
  }
  pending = 0;
}

void gramcounter::addpairsinto(pairtotals& totals) {
  fold();
  const std::uint32_t w = held->width;
  for (std::uint32_t earlier = 0; earlier < w && earlier < pairrows; ++earlier) {
    for (std::uint32_t later = 0; later < w && later < paircolumns; ++later) {
      totals.cell[earlier][later] += std::exchange(held->pairs[std::size_t{earlier} * w + later], 0);
    }
  }
}

void gramcounter::addinto(gramtally& tally, const std::function<std::uint32_t(std::uint32_t)>* renumber) {
  gramcounter* const self = this;
  addall(std::span(&self, 1), tally, 1, renumber);
}

bool gramcounter::sharing() const { return held->sharing; }

void gramcounter::handover() {
  tables& t = *held;
  if (t.dense && t.sharing) t.sharestaged();
}

void gramcounter::addrest(gramtally& tally, const std::function<std::uint32_t(std::uint32_t)>* renumber) {
  // Straight from the counters into the tally, and the tables given back: a text of
  // the automatic alphabet may hold tens of millions of distinct quadgrams, and a
  // copy of them on the way would double the memory they take.
  fold(tally, renumber);
  const std::uint32_t width = held->width;
  gramtally& from = held->folded;
  if (renumber != nullptr) renumbergrams(from, *renumber);
  for (int length = 3; length <= std::min(ngrams, tally.ngrams); ++length) {
    for (const auto& [key, value] : from.table(length)) tally.table(length).add(key, value);
    from.table(length).clear();
  }
  for (int gap = 1; gap <= std::min(skipgrams, tally.skipgrams); ++gap) {
    const auto at = static_cast<std::size_t>(gap - 1);
    for (const auto& [key, value] : from.skipped[at]) tally.skipped[at][key] += value;
    from.skipped[at].clear();
  }
  std::vector<count> pairs = std::move(held->pairs);
  held = std::make_unique<tables>(width, ngrams, skipgrams, nullptr);
  held->folded = wantgrams(ngrams, skipgrams);
  held->pairs = std::move(pairs);
}

void gramcounter::addall(std::span<gramcounter* const> counters, gramtally& tally, unsigned threads,
                         const std::function<std::uint32_t(std::uint32_t)>* renumber) {
  gramspill* const spill = counters.empty() ? nullptr : counters.front()->held->spill.get();
  bool spilling = false;
  if (spill != nullptr && !counters.front()->held->dense) {
    // A large alphabet's counters write the rest of their tables out too, and the
    // runs are merged into the tally's packed form.
    for (gramcounter* counter : counters) {
      counter->spillout(true);
      // Their slots go back before the runs are merged.
      tables& t = *counter->held;
      t.trisparse.release();
      t.quadsparse.release();
      for (auto& table : t.skipsparse) table.release();
    }
    mergespilled(*spill, tally, renumber);
  } else if (spill != nullptr) {
    // A dense alphabet's quadgrams: where any counter wrote them out, every counter
    // writes the rest out too, and the runs are merged into the tally (below, once
    // the dense tables of all counters but the first have gone back).
    bool any = false;
    for (int kind = 0; kind < gramspill::kinds; ++kind) any = any || spill->spilled(kind);
    if (!any) {
      // The quadgrams that all stayed in memory join the tally there where they fit
      // in half the memory at 48 bytes each (what a flat table takes at most), and
      // otherwise go out as runs too.
      std::uint64_t cells = 0;
      for (gramcounter* counter : counters) {
        tables& t = *counter->held;
        if (t.sharing) t.sharestaged();
        cells += t.quadspill.size();
      }
      any = cells * 48 > spill->memory() / 2;
      if (any) {
        for (gramcounter* counter : counters) counter->spillout(true);
      }
    }
    spilling = any || spill->failure().error != 0;
    if (spilling) {
      for (gramcounter* counter : counters) counter->spillout(false);
    }
  }
  // First, the dense trigram and skipgram tables of the counters, summed cell by cell
  // into the first one's on up to `threads` threads, so that only its tables are folded
  // into the tally: folded one counter after the other, each counter's cells went
  // into the tally's table in turn, and an alphabet of 99 letters took 2.2 s for -n 3
  // of 48 MiB of random text on 15 threads against 0.8 s on one. Each cell holds at
  // most the symbols its counter counted since its last fold, so that the sum can't
  // wrap where they add up to less than 2^32.
  std::vector<gramcounter*> sized;
  std::uint64_t pendingsum = 0;
  for (gramcounter* counter : counters) {
    if (counter->held->dense && counter->held->sized && counter->held->hastri) {
      sized.push_back(counter);
      pendingsum += counter->pending;
    }
  }
  if (sized.size() > 1 && pendingsum < (std::uint64_t{1} << 32) - 1) {
    tables& into = *sized.front()->held;
    const auto addcells = [&](std::size_t from, std::size_t to) {
      for (std::size_t other = 1; other < sized.size(); ++other) {
        tables& t = *sized[other]->held;
        for (std::size_t cell = from; cell < to; ++cell) into.tri[cell] += std::exchange(t.tri[cell], 0u);
        if (into.hasfar) {
          for (std::size_t cell = from; cell < to; ++cell) into.far[cell] += std::exchange(t.far[cell], 0u);
        }
      }
    };
    const std::size_t cells = into.tri.size();
    const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(cells / 65536, 1));
    {
      std::vector<joinedthread> helpers;
      for (std::size_t part = 1; part < parts; ++part) {
        helpers.emplace_back(addcells, cells * part / parts, cells * (part + 1) / parts);
      }
      addcells(0, cells / parts);
    }
    sized.front()->pending = pendingsum;
    // The other counters' tables, all 0 now, go back before the quadgrams' table is
    // made, so that all cores then hold no more than one.
    for (std::size_t other = 1; other < sized.size(); ++other) {
      sized[other]->pending = 0;
      std::vector<std::uint32_t>().swap(sized[other]->held->tri);
      std::vector<std::uint32_t>().swap(sized[other]->held->far);
    }
  }
  if (spilling) mergespilled(*spill, tally, renumber);
  // Where the quadgrams spilled, the runs hold all of them.
  if (!spilling && !counters.empty() && counters.front()->held->dense && counters.front()->held->hasquad &&
      tally.ngrams >= 4) {
    const std::uint32_t w = counters.front()->held->width;
    // The trigrams that have a row in any counter, in the order the counters first
    // hold them. Where two or more counters hold rows, a table of every trigram
    // (symbols^3 cells, 0.63 MB for the classic alphabet) tells which are in the sum
    // already; where one does, its rows are the sum's, and where none does (a count
    // too short for the dense tables) there is nothing to sum and no table to clear.
    std::vector<std::uint32_t> sumof;  // row -> trigram
    std::uint64_t nonzero = 0;         // cells with a count, in all the counters' rows
    bool shared = false;
    std::size_t holding = 0;  // counters that hold rows
    const gramcounter* holder = nullptr;
    for (const gramcounter* counter : counters) {
      const tables& t = *counter->held;
      shared = shared || t.sharing || (t.share && t.share->used());
      if (!t.quadof.empty()) {
        ++holding;
        holder = counter;
      }
      for (const std::uint32_t value : t.quadcells) nonzero += value != 0 ? 1 : 0;
    }
    if (holding == 1) {
      sumof = holder->held->quadof;
    } else if (holding > 1) {
      std::vector<std::uint32_t> sumrow(std::size_t{w} * w * w, 0);  // trigram -> row + 1
      for (const gramcounter* counter : counters) {
        for (const std::uint32_t triple : counter->held->quadof) {
          if (sumrow[triple] == 0) {
            sumof.push_back(triple);
            sumrow[triple] = static_cast<std::uint32_t>(sumof.size());
          }
        }
      }
    }
    // Summed in 64-bit rows and put into the tally's flat table, the grams take 8
    // bytes a cell of the sum and about 32 a distinct quadgram: where that would pass a
    // quarter of the share's table (English text), that is how they go, as they always
    // do for alphabets too large to share; otherwise they go to the share's table,
    // which the tally takes.
    // An alphabet larger than mostsharedsymbols, whose share is large, takes it only
    // where a counter has gone to it: rows that fit are summed as they always were.
    const bool todense = counters.front()->held->shares &&
                         (shared || (w <= mostsharedsymbols &&
                                     nonzero * 32 + sumof.size() * std::uint64_t{w} * 8 > std::uint64_t{w} * w * w * w));
    if (todense) {
      gramcounter* const first = counters.front();
      gramshare& share = first->held->sharenow();
      std::vector<std::shared_ptr<gramshare>> others;
      for (gramcounter* counter : counters) {
        tables& t = *counter->held;
        if (t.sharing) t.sharestaged();
        if (t.share && t.share.get() != &share && std::find(others.begin(), others.end(), t.share) == others.end()) {
          others.push_back(t.share);
        }
      }
      // Each thread adds rows of its own trigrams: none adds to another's cells.
      const auto addrows = [&](std::size_t from, std::size_t to) {
        for (std::size_t row = from; row < to; ++row) {
          for (gramcounter* counter : counters) {
            tables& t = *counter->held;
            if (t.quadrow.empty() || t.quadrow[sumof[row]] == 0) continue;
            share.addrow(sumof[row], t.quadcells.data() + std::size_t{t.quadrow[sumof[row]] - 1} * w);
          }
        }
      };
      const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(sumof.size() / 1024, 1));
      {
        std::vector<joinedthread> helpers;
        for (std::size_t part = 1; part < parts; ++part) {
          helpers.emplace_back(addrows, sumof.size() * part / parts, sumof.size() * (part + 1) / parts);
        }
        addrows(0, sumof.size() / parts);
      }
      std::shared_ptr<gramshare> taken = first->held->share;
      // The counters' rows go back before the share's 32-bit table is made.
      for (gramcounter* counter : counters) {
        tables& t = *counter->held;
        std::vector<std::uint32_t>().swap(t.quadcells);
        std::vector<std::uint32_t>().swap(t.quadof);
        std::vector<std::uint32_t>().swap(t.quadrow);
        t.share.reset();
        t.sharing = false;
      }
      std::vector<std::uint32_t>().swap(sumof);
      tally.quadgrams.add(taken->take(threads));
      taken.reset();
      for (const std::shared_ptr<gramshare>& other : others) tally.quadgrams.add(other->take());
    } else if (counters.size() > 1) {
      // The rows of quadgrams, by their trigram, summed into 64-bit rows: random text
      // gives every counter nearly every row, and millions of distinct quadgrams, each
      // of which would otherwise be looked up in the tally's table by every counter.
      std::vector<count> sums(sumof.size() * w, 0);
      const auto addrows = [&](std::size_t from, std::size_t to) {
        for (std::size_t row = from; row < to; ++row) {
          count* const into = sums.data() + row * w;
          for (gramcounter* counter : counters) {
            tables& t = *counter->held;
            if (t.quadrow.empty() || t.quadrow[sumof[row]] == 0) continue;
            std::uint32_t* const cells = t.quadcells.data() + std::size_t{t.quadrow[sumof[row]] - 1} * w;
            for (std::uint32_t d = 0; d < w; ++d) into[d] += std::exchange(cells[d], 0u);
          }
        }
      };
      // Each thread sums rows of its own; the counters' rows of one trigram are only
      // read and cleared by the thread of that trigram.
      const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(sumof.size() / 1024, 1));
      {
        std::vector<joinedthread> helpers;
        for (std::size_t part = 1; part < parts; ++part) {
          helpers.emplace_back(addrows, sumof.size() * part / parts, sumof.size() * (part + 1) / parts);
        }
        addrows(0, sumof.size() / parts);
      }
      // The counters' rows are all summed: their memory goes back before the tally's
      // table grows by every distinct quadgram.
      for (gramcounter* counter : counters) {
        tables& t = *counter->held;
        // Only the trigrams of its rows have a row number to clear.
        for (const std::uint32_t triple : t.quadof) t.quadrow[triple] = 0;
        std::vector<std::uint32_t>().swap(t.quadcells);
        std::vector<std::uint32_t>().swap(t.quadof);
      }
      std::size_t distinct = 0;
      for (const count value : sums) distinct += value != 0 ? 1 : 0;
      tally.quadgrams.reserve(tally.quadgrams.size() + distinct);
      for (std::size_t row = 0; row < sumof.size(); ++row) {
        const std::uint32_t triple = sumof[row], c = triple % w, b = triple / w % w, a = triple / w / w;
        for (std::uint32_t d = 0; d < w; ++d) {
          if (const count value = sums[row * w + d]; value != 0) tally.quadgrams.add(packgram(std::array{a, b, c, d}), value);
        }
      }
    }
  }
  // What is left: the quadgram rows cleared, everything else as each counter has it.
  for (gramcounter* counter : counters) counter->addrest(tally, renumber);
}

gramshare::gramshare(std::uint32_t width, std::size_t rowbytes, std::uint32_t carrying)
    : across(width),
      rows(static_cast<std::uint32_t>((rowbytes != 0 ? rowbytes : rowbytesof(width)) / (sizeof(std::uint32_t) * width))),
      carryat(carrying != 0 ? carrying : ~std::uint32_t{0}),
      lowlimit(carryat < 256 ? std::max(carryat / 2, 1u) : 256),
      cellcount(std::size_t{width} * width * width * width),
      regioncount((cellcount >> regionbits) + 1),
      gathering(std::max<std::size_t>(gathered / regioncount, 64)),
      locks(std::make_unique<std::mutex[]>(regioncount)),
      carried(regioncount) {}

bool sharesquads(std::uint32_t width, const gramtally& wanted, std::uint64_t memory) {
  if (wanted.ngrams < 4 || width > mostdensesymbols) return false;
  if (width <= mostsharedsymbols) return true;
  const std::uint64_t square = std::uint64_t{width} * width;
  return memory != 0 && 4 * square * square <= memory / 2;
}

std::shared_ptr<gramshare> shareof(std::uint32_t width, const gramtally& wanted, const countoptions& options) {
  if (!sharesquads(width, wanted, options.memory)) return nullptr;
  return std::make_shared<gramshare>(width, options.gramrowbytes, options.gramcarryat);
}

gramspill::gramspill(std::uint64_t memory, unsigned most, std::size_t tables)
    : budget(memory), counters(std::max(most, 1u)), tablebytes(tables != 0 ? tables : runtablebytes) {}

std::shared_ptr<gramspill> spillof(std::uint32_t width, const gramtally& wanted, const countoptions& options,
                                   unsigned counters) {
  if (!wanted.any()) return nullptr;
  // A dense alphabet's tables are set by the alphabet but for the quadgram rows of
  // one too large to share them within the memory.
  if (width <= mostdensesymbols &&
      (options.memory == 0 || width <= mostsharedsymbols || wanted.ngrams < 4 || sharesquads(width, wanted, options.memory))) {
    return nullptr;
  }
  return std::make_shared<gramspill>(options.memory, counters, options.gramrunbytes);
}

std::shared_ptr<tempdirectory> gramspill::directory() {
  const std::lock_guard hold(guard);
  if (dir || failing.load()) return dir;
  try {
    dir = tempdirectory::acquire();
  } catch (const std::system_error& refused) {
    failing = true;
    failed = {refused.code().value(), tempdirectory::base()};
  }
  return dir;
}

runfailure gramspill::failure() {
  const std::lock_guard hold(guard);
  return failed;
}

void gramspill::fail(const runfailure& why) {
  const std::lock_guard hold(guard);
  if (!failing.exchange(true)) failed = why;
}

void gramspill::addrun(int kind, const std::function<void(runwriter*)>& write) {
  bool inmemory = false;
  {
    const std::lock_guard hold(guard);
    inmemory = budget == 0 || held < budget / 2;
  }
  std::shared_ptr<gramrun> run;
  if (inmemory) {
    runwriter writer;
    write(&writer);
    run = writer.finish();
  } else {
    const std::shared_ptr<tempdirectory> at = failing.load() ? nullptr : directory();
    if (!at) {
      write(nullptr);
      return;
    }
    runwriter writer(at);
    write(&writer);
    run = writer.finish();
    if (!run) return fail(writer.failure());
  }
  keep(kind, std::move(run));
}

void gramspill::keep(int kind, std::shared_ptr<gramrun> run) {
  const auto index = static_cast<std::size_t>(kind);
  for (;;) {
    std::vector<std::shared_ptr<gramrun>> merging;
    std::uint64_t inputs = 0;  // bytes of the runs in memory merged
    bool tomemory = true;
    {
      const std::lock_guard hold(guard);
      std::vector<std::shared_ptr<gramrun>>& list = runs[index];
      if (run->inmemory()) held += run->bytes();
      list.push_back(std::move(run));
      written[index].store(true, std::memory_order_relaxed);
      // The last runs in memory, each no larger than those after it together, are
      // merged; all of them once there are fanin. Measured on 16 MiB of the
      // benchmark's Chinese, -a auto -n 3, one thread: runs merged when twice as large
      // as those after them took 1.27 s against 1.15 (and 1.13 for the hash tables
      // before runs), and 15.9 MB of peak memory against 16.9.
      std::size_t first = list.size() - 1;
      std::uint64_t after = list.back()->bytes();
      if (list.back()->inmemory()) {
        while (first > 0 && list[first - 1]->inmemory() && list[first - 1]->bytes() <= after) {
          after += list[--first]->bytes();
        }
      }
      if (list.size() >= fanin) first = 0;
      if (list.size() - first < 2) return;
      merging.assign(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(list.end()));
      list.resize(first);
      for (const std::shared_ptr<gramrun>& each : merging) {
        if (each->inmemory()) {
          inputs += each->bytes();
        } else {
          tomemory = false;
        }
      }
    }
    // Merged on this thread while the others count on: into memory where every run
    // was there (the merge is no larger than they are, and gives them back as it
    // reads them), into a file otherwise.
    std::shared_ptr<tempdirectory> at;
    if (!tomemory) {
      at = failing.load() ? nullptr : directory();
      if (!at) return;
    }
    std::optional<runwriter> merged;
    if (tomemory) {
      merged.emplace();
    } else {
      merged.emplace(at);
    }
    try {
      mergeruns(merging, *merged, true);
    } catch (const std::system_error& broken) {
      return fail({broken.code().value(), at ? at->place() : tempdirectory::base()});
    }
    merging.clear();
    run = merged->finish();
    {
      const std::lock_guard hold(guard);
      held -= inputs;
    }
    if (!run) return fail(merged->failure());
  }
}

std::uint64_t gramspill::records(int kind) {
  const std::lock_guard hold(guard);
  std::uint64_t total = 0;
  for (const auto& run : runs[static_cast<std::size_t>(kind)]) total += run->records();
  return total;
}

bool gramspill::inmemory(int kind) {
  const std::lock_guard hold(guard);
  const auto& list = runs[static_cast<std::size_t>(kind)];
  return std::all_of(list.begin(), list.end(), [](const std::shared_ptr<gramrun>& run) { return run->inmemory(); });
}

void gramspill::merge(int kind, const std::function<void(gramkey, count)>& take) {
  std::vector<std::shared_ptr<gramrun>> merging;
  {
    const std::lock_guard hold(guard);
    merging.swap(runs[static_cast<std::size_t>(kind)]);
    for (const std::shared_ptr<gramrun>& run : merging) held -= run->inmemory() ? run->bytes() : 0;
  }
  try {
    mergeruns(merging, take, true);
  } catch (const std::system_error& broken) {
    throw spillfailed({broken.code().value(), dir ? dir->place() : tempdirectory::base()});
  }
}

threadcosts gramcosts(std::uint32_t width, const gramtally& wanted, std::uint64_t memory) {
  threadcosts costs;
  if (width > mostdensesymbols) return costs;
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  const std::uint64_t cube = std::uint64_t{width} * width * width;
  const std::uint64_t tables = (wanted.ngrams >= 3 || wanted.skipgrams >= 1 ? 1 : 0) + (wanted.skipgrams >= 2 ? 1 : 0);
  costs.tables = 4 * cube * tables;
  if (wanted.ngrams >= 4 && sharesquads(width, wanted, memory)) {
    // Measured with -n 4 -k 3 on 128 MiB of random letters, classic alphabet, on 1 to
    // 32 threads: the process, the first thread's buffer and the tally's trigram and
    // skipgram tables take 12 MiB besides the share; a thread its tables, its rows
    // or, once they have gone to the share, the cells it gathers for it, and its
    // folded counts. The share is at most its 32-bit table and 2 MiB of its 8-bit one
    // (gramshare::widen and take give the 8-bit one back as they read it).
    // An alphabet larger than that shares only where the share fits the memory,
    // which is then the budget.
    costs.budget = width <= mostsharedsymbols ? grambudget : memory;
    costs.fixed = 4 * cube * width + 14 * mib;
    const std::uint64_t regions = (cube * width >> gramshare::regionbits) + 1;
    const std::uint64_t gathering = 2 * std::max<std::uint64_t>(gramshare::gathered, 64 * regions) + 4 * regions;
    costs.tables += std::max<std::uint64_t>(4 * cube + rowbytesof(width), gathering) + mib / 2;
  } else if (wanted.ngrams >= 4 && memory != 0) {
    // Too large to share within the memory: the quadgrams spill (spillof). The
    // threads hold their dense tables and their quadgrams' tables within half the
    // memory, as many as it holds with some room for those; where it holds not even
    // one, the first thread's dense tables are what the count takes beyond it.
    costs.budget = memory / 2;
    costs.tables = densebytes(width, wanted.ngrams, wanted.skipgrams) + leastspillbytes;
  } else if (wanted.ngrams >= 4) {
    costs.tables += 4 * cube;
  }
  return costs;
}

void gramshare::make() {
  std::call_once(made, [this] {
    // In 2 MiB pages, as densecounts asks for its own: random text touches the
    // table all over.
    low.reserve(cellcount);
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const auto from = (reinterpret_cast<std::uintptr_t>(low.data()) + huge - 1) & ~(huge - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(low.data() + cellcount) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    low.resize(cellcount, 0);
    cells = low.data();
  });
}

void gramshare::addwide(std::size_t region, std::size_t cell, count value) {
  std::uint32_t& held = wide[cell];
  if (value < carryat - held) {
    held += static_cast<std::uint32_t>(value);
  } else {
    carried[region].emplace_back(cell, count{held} + value);
    held = 0;
  }
}

std::size_t gramshare::settle(std::size_t first, std::size_t last) {
  // The 8-bit table's pages go back as they are read, so that the two tables are
  // never held whole at once (99 letters: 416 MB, not 520).
  const auto release = [this](std::size_t from, std::size_t to) {
    constexpr std::uintptr_t page = 4096;
    const auto start = (reinterpret_cast<std::uintptr_t>(cells + from) + page - 1) & ~(page - 1);
    const auto stop = reinterpret_cast<std::uintptr_t>(cells + to) & ~(page - 1);
    if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
  };
  constexpr std::size_t released = 64;  // regions: 2 MiB of 8-bit counters
  std::size_t used = 0;
  for (std::size_t region = first; region < last; ++region) {
    const std::size_t from = region << regionbits, to = std::min(cellcount, (region + 1) << regionbits);
    for (std::size_t cell = from; cell < to; ++cell) {
      wide[cell] = cells[cell];
      used += cells[cell] != 0 ? 1 : 0;
    }
    if ((region + 1 - first) % released == 0 || region + 1 == last) {
      release((region + 1 - std::min(released, region + 1 - first)) << regionbits, to);
    }
  }
  return used;
}

void gramshare::widen() {
  std::call_once(widened, [this] {
    // Every region's lock, in order: no thread counts in the 8-bit table meanwhile.
    std::vector<std::unique_lock<std::mutex>> held;
    held.reserve(regioncount);
    for (std::size_t region = 0; region < regioncount; ++region) held.emplace_back(locks[region]);
    table.emplace(across, 4, carryat, densecounts::unset{});
    wide = table->data();
    settle(0, regioncount);
    std::vector<std::uint8_t>().swap(low);
    cells = nullptr;
    narrow = false;
  });
}

// Measured on 128 MiB of random letters, -n 4 -k 3, classic alphabet, on a Zen 3
// machine shared with other work (load 9 to 15 on 15 cores, so a range of runs): one
// thread took 2.5-4.8 s with 32-bit counters gathered by 256 parts of trigrams spread
// over the whole table, 2.0-2.6 s with 8-bit counters in regions of 32 KiB; 8
// threads 1.2-1.6 s against 0.7-0.9 s. In a loop of increments alone (134 million
// at random in the classic alphabet's cells, 2^20 gathered a thread): regions of 16
// to 128 KiB took 0.97-1.18 s on one thread and 0.14-0.34 s on 8, 32 KiB among the
// best on one; 2^21 cells gathered a thread, twice the memory, 0.80 and 0.18 s. 8-bit
// counters hit at random, without regions, took 0.6-1.7 s on one thread, 32-bit
// ones 1.8-3.1 s.
void gramshare::addcells(std::size_t region, std::span<const std::uint16_t> offsets) {
  make();
  std::unique_lock hold(locks[region]);
  touched.store(true, std::memory_order_relaxed);
  const std::size_t first = region << regionbits;
  std::size_t at = 0;
  if (narrow) {
    std::uint8_t* const base = cells + first;
    for (; at < offsets.size(); ++at) {
      const std::uint32_t value = base[offsets[at]] + 1u;
      if (value == lowlimit) [[unlikely]] break;
      base[offsets[at]] = static_cast<std::uint8_t>(value);
    }
    if (at == offsets.size()) return;
    // A counter would pass what 8 bits hold: the table becomes the 32-bit one, for
    // good, and the rest are counted there.
    hold.unlock();
    widen();
    hold.lock();
  }
  for (; at < offsets.size(); ++at) addwide(region, first + offsets[at], 1);
}

void gramshare::addrow(std::uint32_t triple, const std::uint32_t* row) {
  make();
  touched.store(true, std::memory_order_relaxed);
  const std::size_t start = std::size_t{triple} * across;
  // A row may reach into the next region: each piece under its region's lock.
  for (std::uint32_t d = 0; d < across;) {
    const std::size_t region = regionof(start + d);
    const std::uint32_t stop =
        static_cast<std::uint32_t>(std::min<std::size_t>(across, ((region + 1) << regionbits) - start));
    std::unique_lock hold(locks[region]);
    for (; d < stop; ++d) {
      if (row[d] == 0) continue;
      const std::size_t cell = start + d;
      if (narrow) {
        const count value = count{cells[cell]} + row[d];
        if (value < lowlimit) {
          cells[cell] = static_cast<std::uint8_t>(value);
          continue;
        }
        hold.unlock();
        widen();
        hold.lock();
      }
      addwide(region, cell, row[d]);
    }
  }
}

densecounts gramshare::take(unsigned threads) {
  make();
  // The 32-bit table: made here where the counters stayed within 8 bits, with its
  // counters unset, and each set to its 8-bit one; a region at a time, on up to
  // `threads` threads, so that the table's pages are touched and the cells read on
  // all of them (on one, this took 90 ms of a count of random letters that took
  // 0.6 s on 8). The cells with a count are counted on the way.
  const bool fromnarrow = narrow;
  if (fromnarrow) {
    table.emplace(across, 4, carryat, densecounts::unset{});
    wide = table->data();
  }
  std::atomic<std::size_t> nonzero{0};
  const auto convert = [&](std::size_t first, std::size_t last) {
    if (fromnarrow) {
      nonzero += settle(first, last);
      return;
    }
    std::size_t used = 0;
    const std::size_t to = std::min(cellcount, last << regionbits);
    for (std::size_t cell = first << regionbits; cell < to; ++cell) used += wide[cell] != 0 ? 1 : 0;
    nonzero += used;
  };
  const std::size_t parts = std::clamp<std::size_t>(threads, 1, regioncount);
  {
    std::vector<joinedthread> helpers;
    for (std::size_t part = 1; part < parts; ++part) {
      helpers.emplace_back(convert, regioncount * part / parts, regioncount * (part + 1) / parts);
    }
    convert(0, regioncount / parts);
  }
  std::vector<std::uint8_t>().swap(low);
  cells = nullptr;
  // What passed the 32-bit counters: a cell whose counter is 0 counts once more.
  std::size_t used = nonzero.load();
  for (auto& region : carried) {
    for (const auto& [cell, value] : region) {
      if (table->at(cell) == 0) ++used;
      table->carry(cell, value);
    }
    std::vector<std::pair<std::size_t, count>>().swap(region);
  }
  table->recount(used);
  densecounts result = std::move(*table);
  table.reset();
  wide = nullptr;
  return result;
}

void classicsymbols(scanstate& state, std::span<const unsigned char> block, std::vector<std::uint8_t>& out) {
  if (state.ended || block.empty()) return;
  // Nothing after the first 0x1A is read.
  if (const void* ctrlz = std::memchr(block.data(), endoftext, block.size()); ctrlz != nullptr) {
    block = block.first(static_cast<std::size_t>(static_cast<const unsigned char*>(ctrlz) - block.data()));
    state.ended = true;
  }
  const std::size_t from = out.size();
  out.resize(from + block.size());
  std::uint8_t* to = out.data() + from;
  const unsigned char* p = block.data();
  const unsigned char* const end = p + block.size();
  // Runs of bytes without a CR are taken by the table alone; a CR is dropped and the
  // byte after it delivered as it is, a CR too.
  while (p < end) {
    if (state.crdropped) {
      state.crdropped = false;
      *to++ = alpha2sym(*p++);
      continue;
    }
    const auto* cr = static_cast<const unsigned char*>(std::memchr(p, carriagereturn, static_cast<std::size_t>(end - p)));
    const unsigned char* const stop = cr == nullptr ? end : cr;
    for (; p < stop; ++p) *to++ = alpha2sym(*p);
    if (cr != nullptr) {
      state.crdropped = true;
      ++p;
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  if (out.size() > from) state.oldblivit = out.back();
}

}  // namespace glyphstat
