// The fast pass for n-grams and skipgrams (grams.hpp says what they are): a counter
// that takes the symbols of a stretch of input in turn, beside the pair counting of
// the classic and the Unicode passes, and the steps that join stretches counted
// apart (the chunks of a split file) exactly.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/counts.hpp"
#include "count/driver.hpp"
#include "count/fastpass.hpp"
#include "core/tempfiles.hpp"
#include "read/classic.hpp"
#include "tally/gramruns.hpp"
#include "tally/grams.hpp"

namespace glyphstat {

// The last four symbols of a stream, as far as the grams that end at the next symbol
// can see them: back[0] is the latest, back[i] the one i + 1 back, and 0 where a
// non-letter stood or nothing is known (before the start of a chunk).
struct gramwindow {
  std::array<std::uint32_t, 4> back{};

  // The window at the start of the input, which begins as if after a space.
  static gramwindow inputstart(std::uint32_t spacesymbol) { return {{spacesymbol, 0, 0, 0}}; }
  // How many of the latest symbols are letters or spaces: those up to the first 0.
  int known() const { return back[0] == 0 ? 0 : back[1] == 0 ? 1 : back[2] == 0 ? 2 : back[3] == 0 ? 3 : 4; }
  void push(std::uint32_t symbol) { back = {symbol, back[0], back[1], back[2]}; }
  bool operator==(const gramwindow&) const = default;
};

// What the grams of a stretch counted from an unknown start need from before it: its
// first symbols (up to four, or up to and including its first non-letter), whose grams
// may begin before the stretch, and the window at its end.
struct gramedge {
  std::array<std::uint32_t, 4> head{};
  int headsize = 0;
  bool more = false;  // the stretch went on after its head
  gramwindow tail;
};

// Alphabets of up to this many symbols (the non-letter and the space included) count
// in dense tables, each of 4 x symbols^3 bytes: at most 4 MiB, and quadgram keys fit
// 32 bits. Larger ones count in hash tables.
inline constexpr std::uint32_t mostdensesymbols = 101;

// Alphabets of up to this many symbols (64 letters, the space and the non-letter)
// count their quadgrams, once a counter's rows outgrow it, in a table of every
// quadgram that the threads of a count share (gramshare): 66^4 32-bit counters are
// 72 MiB. Larger dense alphabets do so where their table fits in half the count's
// memory (countoptions::memory; 101^4 32-bit counters are 416 MB), and otherwise
// count them in a flat table on each thread that spills (spillof): in rows, which
// random text fills on every thread, 99 letters on 48 MiB of random text took
// 2.0 GB on one thread and 6.0 GB on 15, 0.5 GB on either in the share.
inline constexpr std::uint32_t mostsharedsymbols = 66;

// Whether the quadgrams of a count of `wanted` in an alphabet of `width` symbols go
// to a share, within `memory` (0: no limit).
bool sharesquads(std::uint32_t width, const gramtally& wanted, std::uint64_t memory);

// The quadgram rows a counter may hold, in bytes, before its quadgrams go to the
// share: 4,854 rows of the classic alphabet. English text has a few thousand
// trigrams that begin a quadgram, random letters all 148,877 of theirs (32 MB of
// rows on each thread).
inline constexpr std::size_t defaultrowbytes = std::size_t{1} << 20;

// The same for alphabets of more than mostsharedsymbols symbols, which kept all their
// rows before they could share: Russian text (68 symbols) takes about 5 MB of them on
// a thread, and counted -n 4 at 0.88 s a GiB on 15 threads in its rows, 1.18 s with
// its rows moved to the share at 1 MiB. Random text still goes to the share, from
// 8 MiB of rows a thread.
inline constexpr std::size_t largerowbytes = std::size_t{8} << 20;

// The quadgram rows a counter of an alphabet of `width` symbols may hold by default.
constexpr std::size_t rowbytesof(std::uint32_t width) {
  return width <= mostsharedsymbols ? defaultrowbytes : largerowbytes;
}

// The quadgrams of every counter of one count, for alphabets of up to
// mostsharedsymbols symbols, in one table of every quadgram that becomes the tally's
// (densecounts): memory set by the alphabet, whatever the text and however many
// threads count it.
//
// Why shared, and so: a table on each thread would be 34 MB a thread for the classic
// alphabet, 1.1 GB on 32; one table incremented by every thread at once would need an
// atomic add for each quadgram, which waits on its cache miss (random text misses on
// nearly every one), and English's few hot counters would move between the cores on
// nearly every one. So a counter first counts in rows of its own (English never
// leaves them), and once they outgrow rowbytes it adds them here and from then on
// gathers each quadgram in a buffer for the region of the table its cell is in,
// which it adds, under the region's lock, once full.
//
// Why regions and 8-bit counters: random letters put nearly every quadgram in
// another cache line of a table far larger than the caches, so that each increment
// of a 32-bit table (34 MB) waited on memory, and more threads only queued at it
// (all cores were 1.7-2.6 times one). The share counts in 8-bit counters (8.5 MB for
// the classic alphabet) until one would reach 256 (random letters: past a GiB), when
// the table becomes the 32-bit one, for good; at the end it does so in any case. It
// never holds both whole, so that it takes no more memory than the 32-bit table
// alone did. A counter adds its quadgrams a region of 32 KiB of counters at a time
// (the L1 cache), thousands of them into its 512 cache lines at once: each line is
// fetched once for several increments rather than once for each, and the threads
// rarely want the same region at once. Measured on 128 MiB of random letters, -n 4
// -k 3, on a shared Zen 3 machine: see addcells.
class gramshare {
 public:
  static constexpr int regionbits = 15;  // cells a region: 2^15 8-bit counters, 32 KiB
  // The cells a counter gathers for all the regions together before they are added
  // (2 MiB of 16-bit offsets): for the classic alphabet's 260 regions, 4,032 each.
  static constexpr std::size_t gathered = std::size_t{1} << 20;

  // For an alphabet of `width` symbols; `rowbytes` and `carryat` for the tests (0:
  // the program's; see densecounts for carryat; below 256 the 8-bit counters stop at
  // half of it, so that small counts reach the 32-bit table and its carries).
  explicit gramshare(std::uint32_t width, std::size_t rowbytes = 0, std::uint32_t carrying = 0);

  std::uint32_t width() const { return across; }
  // The rows a counter may hold.
  std::uint32_t rowlimit() const { return rows; }
  // The regions of the table, and how many cells a counter gathers for each.
  std::size_t regions() const { return regioncount; }
  std::size_t perregion() const { return gathering; }
  static std::size_t regionof(std::size_t cell) { return cell >> regionbits; }
  static std::uint16_t offsetin(std::size_t cell) { return static_cast<std::uint16_t>(cell & ((1u << regionbits) - 1)); }

  // Adds one to the cell at each of `offsets` in region `region`.
  void addcells(std::size_t region, std::span<const std::uint16_t> offsets);
  // Adds the `width` counts of the quadgrams of trigram `triple`, under the locks of
  // the regions it is in.
  void addrow(std::uint32_t triple, const std::uint32_t* row);
  // Whether anything has been added.
  bool used() const { return touched.load(std::memory_order_relaxed); }
  // The table, with everything added, made on up to `threads` threads: the share is
  // spent after it.
  densecounts take(unsigned threads = 1);

 private:
  // Adds `value` to the 32-bit counter of `cell`, in region `region`, whose lock the
  // caller holds, or carries the two into the region's list.
  void addwide(std::size_t region, std::size_t cell, count value);
  // Sets the 32-bit counters of regions [first, last) to the 8-bit ones, giving back
  // the 8-bit table's pages as it goes; returns how many are not 0.
  std::size_t settle(std::size_t first, std::size_t last);
  // Turns the table into the 32-bit one while the threads count, once an 8-bit
  // counter would pass its limit, under every region's lock; the caller holds none.
  void widen();
  // The 8-bit table, made on first use: English text never needs it.
  void make();

  std::uint32_t across;
  std::uint32_t rows;
  std::uint32_t carryat;   // of the 32-bit table
  std::uint32_t lowlimit;  // of the 8-bit table: 256, or less where a test asks
  std::size_t cellcount, regioncount, gathering;
  std::once_flag made, widened;
  std::vector<std::uint8_t> low;
  std::uint8_t* cells = nullptr;
  bool narrow = true;  // counting in the 8-bit table: read and changed under the locks
  std::optional<densecounts> table;  // the 32-bit table
  std::uint32_t* wide = nullptr;
  std::unique_ptr<std::mutex[]> locks;  // one a region
  // What the 32-bit counters of each region carried, added into the table by take().
  std::vector<std::vector<std::pair<std::size_t, count>>> carried;
  std::atomic<bool> touched{false};  // read once the threads have finished
};

// The share of one count of the grams `wanted` in an alphabet of `width` symbols,
// with the test settings of `options`; none where the quadgrams go to no share.
std::shared_ptr<gramshare> shareof(std::uint32_t width, const gramtally& wanted, const countoptions& options);

// What the threads counting the grams of `wanted` in an alphabet of `width` symbols
// take, for threadswithin: the share's table, and each thread's tables, rows, buffers
// and folded counts, as gramcount.cpp measured them.
threadcosts gramcosts(std::uint32_t width, const gramtally& wanted, std::uint64_t memory = 0);

// The grams of one count of a large alphabet, whose counters keep them in hash
// tables, memory growing with the distinct grams of the text: each counter's table
// that would grow past a few MiB (runtablebytes), or past its share of the count's
// memory, is written out as a run sorted by gram (tally/gramruns.hpp), and the
// counter counts on in the emptied table. Runs are kept in memory, a few bytes a gram,
// while those held in memory take at most half the count's memory, and in files past
// that; at the end the runs of each table are merged, as sort(1) merges what it wrote
// out, into the tally's packed form: in memory where every run was, in a file
// otherwise. The tally is the same as without a limit. Shared by the counters of the
// count, on any threads.
//
// Why runs even where everything fits: the -a auto -n 3 of 16 MiB of the benchmark's
// Chinese has 1.1 million distinct trigrams, which took 128 bytes of peak memory each
// with the counter's hash table (16-byte slots, a quarter to half of them used, and
// twice that as it doubles) alive beside the tally's (16-byte slots, at most three
// quarters used). A run takes about 3 bytes a gram (the difference from the gram
// before and the count), and runs of the same table are merged as they pile up, each
// with those after it that are together at least as large, so that the runs of a
// table take at most about twice what their merge will: 15.5 bytes of peak memory a
// trigram there, the program and its pairs included.
class gramspill {
 public:
  // The tables: the trigrams, the quadgrams, the skipgrams of gaps 1 to 3.
  static constexpr int kinds = 2 + mostgap;
  // The pairs of the automatic alphabet (count/unicount.cpp), spilled by the same runs.
  static constexpr int pairkind = kinds;
  static int kindof(int length) { return length - 3; }
  static int skipkind(int gap) { return 1 + gap; }

  // For a count in `memory` bytes (0: no limit, and no files) by up to `counters`
  // counters at once, whose tables take at most `tablebytes` each (0: runtablebytes).
  gramspill(std::uint64_t memory, unsigned counters, std::size_t tablebytes = 0);

  std::uint64_t memory() const { return budget; }
  std::size_t tablelimit() const { return tablebytes; }
  // The bytes the tables of one counter may take: half the memory, shared by the
  // counters (the other half is for the pairs, the merge and the tally); none with
  // no limit.
  std::uint64_t counterlimit() const { return budget / 2 / counters; }

  // Writes a run of `kind` by `write(writer)`, which adds its grams in order. Where
  // a run has failed already, `write` is given nothing to write into and drops them.
  void addrun(int kind, const std::function<void(runwriter*)>& write);
  bool spilled(int kind) const { return written[static_cast<std::size_t>(kind)].load(std::memory_order_relaxed); }
  // Hands the merged grams of `kind` to `take`, in order, and lets the runs go.
  void merge(int kind, const std::function<void(gramkey, count)>& take);
  // The records the runs of `kind` hold: at least as many as their distinct grams.
  std::uint64_t records(int kind);
  // Whether every run of `kind` is in memory.
  bool inmemory(int kind);
  // The directory the runs are in, made where none is yet; none where it can't be.
  std::shared_ptr<tempdirectory> directory();
  // The first failure, if any (error 0: none).
  runfailure failure();

 private:
  // Runs of a kind in files are merged into one once there are this many, so that
  // the files open and the buffers of the last merge stay few.
  static constexpr std::size_t fanin = 64;
  void fail(const runfailure& why);
  // Adds `run` to the runs of `kind`, and merges what is to be merged.
  void keep(int kind, std::shared_ptr<gramrun> run);

  std::uint64_t budget;
  unsigned counters;
  std::size_t tablebytes;
  std::mutex guard;
  std::shared_ptr<tempdirectory> dir;
  std::array<std::vector<std::shared_ptr<gramrun>>, kinds + 1> runs;
  std::uint64_t held = 0;  // bytes of the runs in memory, merges in progress included
  std::array<std::atomic<bool>, kinds + 1> written{};
  std::atomic<bool> failing{false};
  runfailure failed;
};

// The most a counter's hash table of one kind takes before it is written out as a
// run, in bytes of its slots and of those it would grow into (see gramspill).
inline constexpr std::size_t runtablebytes = std::size_t{3} << 20;

// Writing or reading the runs of a count failed: the count is lost. Thrown by the
// step that adds the counters into the tally, on the calling thread.
class spillfailed : public std::runtime_error {
 public:
  explicit spillfailed(runfailure why) : std::runtime_error("the temporary files of a count failed"), what(std::move(why)) {}
  const runfailure& failure() const { return what; }

 private:
  runfailure what;
};

// The spill of a count of the grams `wanted` in an alphabet of `width` symbols by up
// to `counters` counters, within options.memory (0: no limit); none where the
// alphabet's tables are dense (set by the alphabet alone), but for the quadgrams of a
// dense alphabet too large to share them within a limit, which it spills alone.
std::shared_ptr<gramspill> spillof(std::uint32_t width, const gramtally& wanted, const countoptions& options,
                                   unsigned counters);

// Counts the grams of symbols 0..`spacesymbol` (0 the non-letter, then the letters, the
// last the space) that
// `wanted` asks for, stretch by stretch, into tables of 32-bit counters that are
// added into 64-bit counts before any can wrap.
//
// Why these tables: for alphabets of up to 100 symbols (the classic one has 54) the
// trigrams and skipgrams have dense tables (54^3 32-bit counters are 630 KB: text uses
// few of them, and those stay in the L2 cache), which give the pairs too, and
// quadgrams a row of counters for each trigram that begins one (gramcount.cpp says
// why). Larger alphabets, the automatic one above all, whose symbols are code points,
// have open-addressing hash tables for all of them: memory grows with the distinct
// grams of the text, about 32 bytes each on each thread.
class gramcounter {
 public:
  // The quadgrams of an alphabet of up to mostsharedsymbols symbols that outgrow the
  // counter's rows go to `share` (of the same width): one for all the counters of a
  // count, or, where none is given, one of the counter's own, made when needed.
  // A large alphabet's tables that pass their share of `spill`'s memory are written
  // out there (none: they grow as they must); so are the quadgrams of a dense
  // alphabet that is given a spill, which then go to no share nor rows.
  gramcounter(const gramtally& wanted, std::uint32_t spacesymbol, std::shared_ptr<gramshare> share = nullptr,
              std::shared_ptr<gramspill> spill = nullptr);
  ~gramcounter();
  gramcounter(const gramcounter&) = delete;
  gramcounter& operator=(const gramcounter&) = delete;

  // Starts a stretch: at the input's start (after the space the text begins as if
  // after), or anywhere else, where nothing before it is known yet.
  void begin(bool inputstart);
  void add(std::span<const std::uint8_t> stream);
  void add(std::span<const std::uint32_t> stream);
  // The bytes of the classic reading: the symbols they deliver (see classicsymbols),
  // added, continuing from `state` and leaving it as the counting passes do. For a
  // counter of the classic alphabet. The bytes are read into symbols a slice at a
  // time (gramsymbols), by the AVX2 kernel where the CPU has it unless `which` (see
  // usekernel) is kernel::portable.
  void addbytes(scanstate& state, std::span<const unsigned char> block);
  void usekernel(kernel which);
  // The stretch as begin() started it and add() went on: its head and its window.
  gramedge edge() const;

  // Counts the grams that end in `edge`'s head and begin before it, after `before`,
  // the window of everything before the stretch, and moves `before` past the stretch.
  // With `squeeze` (a space right after a space was dropped from each stretch), a head
  // that begins with a space after a space begins with the space before it.
  void join(gramwindow& before, const gramedge& edge, bool squeeze = false);

  // Adds everything counted to `tally` (which asks for what this counter counts), and
  // gives back the memory of the tables: the counter counts nothing more after it,
  // though the pairs stay for addpairsinto.
  // With `renumber`, each symbol is renumbered on its way (hash tables only).
  void addinto(gramtally& tally, const std::function<std::uint32_t(std::uint32_t)>* renumber = nullptr);
  // Whether the counter's quadgrams have gone to a share (for the tests).
  bool sharing() const;
  // Adds the quadgrams gathered for the share to it, on the calling thread: for each
  // counting thread once it has counted its last chunk, so that addall does not add
  // every counter's one after another (40 ms of a count of random letters that took
  // 0.6 s on 8 threads). The counter counts on as before.
  void handover();
  // addinto of every one of `counters` (of one alphabet), on up to `threads` threads:
  // the quadgrams of dense counters are first summed row by row across them, and
  // each distinct one then goes into the tally once, where one counter after the
  // other would take each distinct quadgram into the tally's table once a counter.
  static void addall(std::span<gramcounter* const> counters, gramtally& tally, unsigned threads,
                     const std::function<std::uint32_t(std::uint32_t)>* renumber = nullptr);
  // Adds the pairs (symbol before, symbol) of every symbol counted, joins included,
  // to `totals`, and clears them, for a counter of the classic alphabet: what the
  // pair counter would have counted, so that it need not run beside this one. The
  // first symbol of a stretch that no join followed is counted after a non-letter.
  void addpairsinto(pairtotals& totals);

 private:
  struct tables;
  template <class Symbol>
  void run(const Symbol* p, const Symbol* end);
  template <class Element, class Map>
  void dense(const Element* p, const Element* end, Map map);
  template <bool Tri, bool Far, bool Quad, bool Shared, bool Small, class Element, class Map>
  void denseloop(const Element* p, const Element* end, Map map);
  template <class Symbol>
  void sparseloop(const Symbol* p, const Symbol* end);
  // The symbols addbytes read into its slice (with room for four before `p`), counted
  // by the dense loop or, once the dense tables are made, mostly by denseblocks.
  void densesymbols(std::uint8_t* p, std::size_t size);
  template <bool Far, bool Quad, bool Shared>
  std::size_t denseblocks(std::uint8_t* p, std::size_t size);
  // Whether the next `length` symbols count in the small tables of a dense alphabet
  // (gramcount.cpp); if not, the dense tables are made now, where they were not yet.
  bool countsmall(std::uint64_t length);
  void one(std::uint32_t symbol, int minspan);
  void fold();
  void fold(gramtally& to, const std::function<std::uint32_t(std::uint32_t)>* renumber = nullptr);
  // Writes every table of a large alphabet's grams that `spill` has runs of (all
  // with `everything`) out as a run.
  void spillout(bool everything);
  // Merges the runs of every table that has any into `tally`, once every counter of
  // the count has written its grams of those tables out.
  static void mergespilled(gramspill& spill, gramtally& tally,
                           const std::function<std::uint32_t(std::uint32_t)>* renumber);
  // addinto, once addall has taken the quadgrams that go to a share.
  void addrest(gramtally& tally, const std::function<std::uint32_t(std::uint32_t)>* renumber);

  std::uint32_t spaced;  // the space symbol
  int ngrams, skipgrams;
  std::unique_ptr<tables> held;
  gramwindow window;
  gramedge started;  // the stretch's head, as it grows
  bool headopen = false;
  std::uint64_t pending = 0;  // symbols counted into 32-bit counters since the last fold
  bool vectors = haveavx2();  // addbytes reads its bytes with the AVX2 kernel
  std::vector<std::uint8_t> slice;  // addbytes' symbols of a slice of its bytes
};

// The symbols that the classic reading delivers for `block` (bytes after a 0x1A and
// dropped CRs left out), continuing from `state` and leaving it as the counting
// passes do: appended to `out`.
void classicsymbols(scanstate& state, std::span<const unsigned char> block, std::vector<std::uint8_t>& out);

}  // namespace glyphstat
