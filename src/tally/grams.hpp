// The n-grams and skipgrams of a text: the part of a tally that -n and -k ask for, the
// same for the classic alphabet and every other one.
//
// They are counted on the stream of symbols the reading produces (0 the non-letter,
// the alphabet's letters, and its space symbol), which begins with one space symbol,
// as if after a space:
//   - an n-gram is n consecutive symbols, each a letter or the space; a non-letter
//     breaks every n-gram across it ("the cat": " th", "the", "he ", "e c", " ca",
//     "cat");
//   - a skipgram of gap g is a pair of letters with exactly g symbols between them,
//     each a letter or the space ("the": "t_e", gap 1).
// Pairs (2-grams) are the owner tally's digraph table; this part holds the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/counts.hpp"
#include "read/classic.hpp"
#include "tally/flattable.hpp"

namespace glyphstat {

class gramrun;
class runreader;

// The longest n-gram and the largest gap there are tables for.
inline constexpr int mostngrams = 4;
inline constexpr int mostgap = 3;

// A gram of up to four symbols, the first in the highest of four 32-bit lanes used:
// symbol i of an n-gram is bits 32 (n - 1 - i) up.
__extension__ typedef unsigned __int128 gramkey;

constexpr gramkey packgram(std::span<const std::uint32_t> gram) {
  gramkey key = 0;
  for (const std::uint32_t symbol : gram) key = (key << 32) | symbol;
  return key;
}
constexpr std::uint32_t symbolat(gramkey key, int length, int at) {
  return static_cast<std::uint32_t>(key >> (32 * (length - 1 - at)));
}

struct gramhash {
  std::size_t operator()(gramkey key) const {
    // splitmix64's finalizer over both halves: symbols differ in few low bits.
    return static_cast<std::size_t>(
        mixbits(static_cast<std::uint64_t>(key) ^ (static_cast<std::uint64_t>(key >> 64) * 0x9E3779B97F4A7C15ULL)));
  }
};

// The grams of one length whose symbols are all below `width`, in a table of a 32-bit
// counter for every such gram, gram (a, b, c, d) at ((a x width + b) x width + c) x
// width + d: its memory is set by the alphabet, never by the text. The 7.9 million
// distinct quadgrams of random letters take 34 MB so for the classic alphabet's 54
// symbols, where a flat table (16 bytes a slot, at most three quarters full) takes
// 256 MiB. A counter that reaches `carryat` (2^32 - 1; less only where a test asks)
// carries its count into a flat table of 64-bit counts by cell, so that no count
// wraps: a gram's count is its cell plus what it carried.
class densecounts {
 public:
  densecounts(std::uint32_t width, int length, std::uint32_t carryat = ~std::uint32_t{0});
  // The same with every counter left unset, for a caller that sets every one through
  // data() before anything else reads it (on several threads at once, so that the
  // pages of a large table are first touched, and zeroed by the kernel, in parallel).
  struct unset {};
  densecounts(std::uint32_t width, int length, std::uint32_t carryat, unset);

  std::uint32_t width() const { return across; }
  int length() const { return symbols; }
  std::uint32_t carryat() const { return limit; }
  std::size_t cells() const { return counter.size(); }
  // Whether `key` is a gram of this length whose symbols are all below the width.
  bool fits(gramkey key) const;
  std::size_t indexof(gramkey key) const;
  gramkey keyof(std::size_t index) const;

  count at(std::size_t index) const {
    const count held = counter[index];
    return carried.empty() ? held : held + carried.countof(index);
  }
  // Adds `value` to the count at `index`.
  void add(std::size_t index, count value);
  // The counters, for a counting pass to increment directly: where one reaches
  // carryat(), the pass sets it to 0 and carries carryat() by carry(). Call
  // recount() after.
  std::uint32_t* data() { return counter.data(); }
  void carry(std::size_t index, count value) { carried[index] += value; }
  // Sets size() after counting by data(): by a scan of the counters, or to `grams`
  // where the caller has counted them.
  void recount();
  void recount(std::size_t grams) { used = grams; }
  // The grams with a count.
  std::size_t size() const { return used; }
  // The first index from `index` on with a count, or cells().
  std::size_t next(std::size_t index) const;

 private:
  std::uint32_t across;
  int symbols;
  // Counters that a resize without a value leaves as they are (unset), and one
  // with a value sets.
  template <class Value>
  struct leftunset : std::allocator<Value> {
    template <class Other>
    struct rebind {
      using other = leftunset<Other>;
    };
    leftunset() = default;
    template <class Other>
    explicit leftunset(const leftunset<Other>&) {}
    template <class Other>
    void construct(Other*) {}
    template <class Other, class... Arguments>
    void construct(Other* at, Arguments&&... arguments) {
      ::new (static_cast<void*>(at)) Other(std::forward<Arguments>(arguments)...);
    }
  };
  void reservehuge(std::size_t cells);

  std::uint32_t limit;
  std::vector<std::uint32_t, leftunset<std::uint32_t>> counter;
  flattable<std::uint64_t, mixhash> carried;
  std::size_t used = 0;
};

// Non-zero counts by gram, in flat tables (flattable.hpp): a gram whose symbols are
// all below 65,535 (every gram of every alphabet but the largest "auto" ones) in 64
// bits, 16 a symbol; any other in the 128 bits of its gramkey. A gram's place is
// fixed by its key, so two tables of the same grams hold them alike. A counting pass
// of a small alphabet may give a table its grams in the dense form (densecounts)
// instead, which a caller sees as the same grams with the same counts: they are
// listed after the flat tables' ones, by index; a lookup by operator[] of a gram the
// dense form holds turns it back into the flat tables.
//
// A count of a large alphabet gives them in the packed form instead: a run of them
// (tally/gramruns.hpp), sorted by gram, in memory (a few bytes a gram), or in a file
// where they would not fit in the count's memory, listed last, as it is read. Only
// listing them (begin, end, size) reads them from there; a lookup reads the run
// through, and anything else (a change) first reads them into the flat tables.
class gramcounts {
  using narrowtable = flattable<std::uint64_t, mixhash>;
  using widetable = flattable<gramkey, gramhash>;

 public:
  struct entry {
    gramkey first = 0;
    count second = 0;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = entry;

    const_iterator() = default;
    const_iterator(const gramcounts* table, bool inwide) : of(table), phase(inwide ? 1 : 0) {
      narrowat = of->narrow.begin();
      wideat = of->wide.begin();
      if (inwide) narrowat = of->narrow.end();
      settle();
    }
    static const_iterator finish(const gramcounts* table) {
      const_iterator at;
      at.of = table;
      at.phase = 2;
      at.narrowat = table->narrow.end();
      at.wideat = table->wide.end();
      at.denseat = table->dense ? table->dense->cells() : 0;
      at.phase = 4;
      return at;
    }
    entry operator*() const {
      if (phase == 0) return {widened(narrowat->first), narrowat->second};
      if (phase == 1) return {wideat->first, wideat->second};
      if (phase == 3) return ondisk;
      return {of->dense->keyof(denseat), of->dense->at(denseat)};
    }
    const_iterator& operator++() {
      if (phase == 0) {
        ++narrowat;
      } else if (phase == 1) {
        ++wideat;
      } else if (phase == 2) {
        denseat = of->dense->next(denseat + 1);
      } else {
        readnext();
      }
      settle();
      return *this;
    }
    bool operator==(const const_iterator& other) const {
      return phase == other.phase && narrowat == other.narrowat && wideat == other.wideat && denseat == other.denseat &&
             (phase != 3 || reader == other.reader);
    }

   private:
    void settle() {
      if (phase == 0 && narrowat == of->narrow.end()) phase = 1;
      if (phase == 1 && wideat == of->wide.end()) {
        phase = 2;
        denseat = of->dense ? of->dense->next(0) : 0;
      }
      if (phase == 2 && denseat == (of->dense ? of->dense->cells() : 0)) {
        phase = 3;
        startdisk();
      }
    }
    // The disk form: a reader shared by copies of the iterator, which so move on
    // together (a single pass, as a range-for makes).
    void startdisk();
    void readnext();
    const gramcounts* of = nullptr;
    int phase = 0;  // 0 the narrow table, 1 the wide one, 2 the dense form, 3 the disk form, 4 the end
    std::shared_ptr<runreader> reader;
    entry ondisk;
    narrowtable::const_iterator narrowat;
    widetable::const_iterator wideat;
    std::size_t denseat = 0;
  };

  gramcounts() = default;
  gramcounts(std::initializer_list<entry> entries) {
    for (const entry& given : entries) (*this)[given.first] += given.second;
  }

  const_iterator begin() const { return {this, false}; }
  const_iterator end() const { return const_iterator::finish(this); }
  std::size_t size() const { return narrow.size() + wide.size() + (dense ? dense->size() : 0) + disksize(); }
  bool empty() const { return size() == 0; }
  void clear() {
    narrow.clear();
    wide.clear();
    dense.reset();
    disk.reset();
  }
  void reserve(std::size_t grams) { narrow.reserve(grams); }

  count& operator[](gramkey key) {
    if (disk) undisk();
    if (dense && dense->fits(key)) undensify();
    return flat(key);
  }
  // Adds `value` to the count of `key`, in whichever form holds it.
  void add(gramkey key, count value) {
    if (disk) undisk();
    if (dense && dense->fits(key)) {
      dense->add(dense->indexof(key), value);
    } else {
      flat(key) += value;
    }
  }
  // Adds `value` to the count of `key`, as add does; false, with nothing changed,
  // where the count would pass 2^64 - 1.
  bool tryadd(gramkey key, count value) {
    if (disk) undisk();
    if (dense && dense->fits(key)) {
      const std::size_t index = dense->indexof(key);
      if (dense->at(index) > ~count{0} - value) return false;
      dense->add(index, value);
      return true;
    }
    count& held = flat(key);
    if (held > ~count{0} - value) return false;
    held += value;
    return true;
  }
  // Adds every count of `more` (whose size() is set): taken as it is into a table
  // that holds nothing, added cell by cell to one of the same form, gram by gram to
  // any other.
  void add(densecounts&& more);
  count countof(gramkey key) const {
    if (disk) return diskcountof(key);
    if (dense && dense->fits(key)) return dense->at(dense->indexof(key));
    std::uint64_t packed = 0;
    return narrowed(key, packed) ? narrow.countof(packed) : wide.countof(key);
  }
  bool contains(gramkey key) const {
    if (disk) return diskcountof(key) != 0;
    if (dense && dense->fits(key)) return dense->at(dense->indexof(key)) != 0;
    std::uint64_t packed = 0;
    return narrowed(key, packed) ? narrow.contains(packed) : wide.contains(key);
  }
  // As flattable::prefetch, for the flat table that holds `key`.
  void prefetch(gramkey key) const {
    std::uint64_t packed = 0;
    if (narrowed(key, packed)) {
      narrow.prefetch(packed);
    } else {
      wide.prefetch(key);
    }
  }
  // The dense form, where the table has one.
  const densecounts* denseform() const { return dense ? &*dense : nullptr; }
  // Takes the grams of `run` (none of which the table holds) as its disk form.
  void attach(std::shared_ptr<const gramrun> run);
  // Whether the table has a packed form (in memory or in a file).
  bool ondisk() const { return disk != nullptr; }
  // Reads a packed form into the flat tables, for a caller about to look up many
  // grams in the table.
  void unpack() { undisk(); }

  // The same grams with the same counts, in whatever form each table holds them.
  bool operator==(const gramcounts& other) const;

  // Calls `change` with a reference to every count, in place: of the flat tables,
  // into which a dense form is moved first (its 32-bit counters could not take a
  // count that grows past them).
  template <class Change>
  void eachcount(Change change) {
    undisk();
    undensify();
    for (auto& held : narrow) change(held.second);
    for (auto& held : wide) change(held.second);
  }

  template <class Drop>
  friend std::size_t erase_if(gramcounts& table, Drop drop) {
    table.undisk();
    table.undensify();
    return erase_if(table.narrow, [&](const narrowtable::entry& held) { return drop(entry{widened(held.first), held.second}); }) +
           erase_if(table.wide, [&](const widetable::entry& held) { return drop(entry{held.first, held.second}); });
  }

 private:
  // The 64 bits of `key` where each of its four 32-bit symbols is below 65,535
  // (65,535 in all four would be the free key).
  static bool narrowed(gramkey key, std::uint64_t& packed) {
    packed = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const auto symbol = static_cast<std::uint32_t>(key >> (32 * lane));
      if (symbol >= 0xFFFF) return false;
      packed |= static_cast<std::uint64_t>(symbol) << (16 * lane);
    }
    return true;
  }
  static gramkey widened(std::uint64_t packed) {
    gramkey key = 0;
    for (int lane = 0; lane < 4; ++lane) key |= static_cast<gramkey>((packed >> (16 * lane)) & 0xFFFF) << (32 * lane);
    return key;
  }
  count& flat(gramkey key) {
    std::uint64_t packed = 0;
    return narrowed(key, packed) ? narrow[packed] : wide[key];
  }
  // Moves the grams of the dense form into the flat tables.
  void undensify();
  // Reads the grams of the disk form into the flat tables.
  void undisk();
  std::size_t disksize() const;
  // The count of `key` in the disk form, by reading it through.
  count diskcountof(gramkey key) const;

  narrowtable narrow;
  widetable wide;
  std::optional<densecounts> dense;
  std::shared_ptr<const gramrun> disk;
};

struct gramtally {
  // What was asked for, and so what the tables hold: n-grams up to `ngrams` (2: none
  // here) and skipgrams of gaps 1 to `skipgrams` (0: none).
  int ngrams = 2;
  int skipgrams = 0;
  gramcounts trigrams;   // 3 symbols
  gramcounts quadgrams;  // 4 symbols
  std::array<gramcounts, mostgap> skipped;  // [g - 1]: the two letters of gap g

  bool any() const { return ngrams > 2 || skipgrams > 0; }
  // The table of n-grams of `length` (3 or 4).
  gramcounts& table(int length) { return length == 3 ? trigrams : quadgrams; }
  const gramcounts& table(int length) const { return length == 3 ? trigrams : quadgrams; }

  bool operator==(const gramtally&) const = default;
};

// An empty gram tally that asks for n-grams up to `ngrams` and gaps up to `skipgrams`.
gramtally wantgrams(int ngrams, int skipgrams);

// The reference: counts the n-grams and skipgrams `tally` asks for in the whole
// stream `stream` (the text's symbols, without the space it begins as if after),
// whose space symbol is `spacesymbol` and whose non-letter is 0, as the definitions above
// say, one position at a time.
void countgramsplain(gramtally& tally, std::span<const std::uint32_t> stream, std::uint32_t spacesymbol);

// What a sum of tallies holds: the n-grams and gaps all of them were counted with.
// `sum` loses the tables `more` lacks, then `more`'s counts are added. Returns false,
// and leaves `sum` unchanged, if a count would pass 2^64 - 1.
bool addgrams(gramtally& sum, const gramtally& more);

// Keeps of `tally` only the n-grams up to `ngrams` symbols and the skipgrams up to
// gap `skipgrams` (no more than it holds), in place.
void keepgrams(gramtally& tally, int ngrams, int skipgrams);

// Renumbers every symbol of every gram by `renumber`; grams that become the same are
// added (as folding case makes "Th" and "th" one).
void renumbergrams(gramtally& tally, const std::function<std::uint32_t(std::uint32_t)>& renumber);

// Whether `tally` could have come from counting a text whose symbols are
// 1..`spacesymbol` (the last the space), whose pairs `pair` gives and each of whose
// symbols occurs `occurrences` times: every symbol is a letter or the space,
// skipgrams join two letters, no table is there that was not asked for, the grams
// that begin (or end) with a pair or a shorter gram number no more than it, and the
// skipgrams that begin (or end) with a letter no more than its occurrences. Returns
// an empty string if it holds, otherwise what is wrong. Every sum of a table is then
// at most the count of symbols, `symbolstotal`.
std::string checkgrams(const gramtally& tally, std::uint32_t spacesymbol,
                       const std::function<count(std::uint32_t, std::uint32_t)>& pair,
                       const std::function<count(std::uint32_t)>& occurrences, count symbolstotal);

// One gram and its count, for the renderers.
struct gramentry {
  std::array<std::uint32_t, mostngrams> symbol{};
  int length = 0;
  count value = 0;
};

// The sum of the counts of the grams of `counts` (each `length` symbols) that hold no
// `spacesymbol`: the letter-only grams.
count lettergramtotal(const gramcounts& counts, int length, std::uint32_t spacesymbol);

// The grams of `counts` (each `length` symbols), by falling count; ties by the last
// symbol, then the one before it, and so on, each by symbol number. With
// `lettersonly`, grams with the space symbol `spacesymbol` are left out; only the
// first `most` are kept.
std::vector<gramentry> rankgrams(const gramcounts& counts, int length, bool lettersonly, std::uint32_t spacesymbol,
                                 std::size_t most = SIZE_MAX);

}  // namespace glyphstat
