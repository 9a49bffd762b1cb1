#include "tally/grams.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "tally/gramruns.hpp"

namespace glyphstat {

densecounts::densecounts(std::uint32_t width, int length, std::uint32_t carryat)
    : across(width), symbols(length), limit(carryat) {
  std::size_t cells = 1;
  for (int at = 0; at < length; ++at) cells *= width;
  reservehuge(cells);
  counter.resize(cells, 0);
}

densecounts::densecounts(std::uint32_t width, int length, std::uint32_t carryat, unset)
    : across(width), symbols(length), limit(carryat) {
  std::size_t cells = 1;
  for (int at = 0; at < length; ++at) cells *= width;
  reservehuge(cells);
  counter.resize(cells);
}

void densecounts::reservehuge(std::size_t cells) {
  counter.reserve(cells);
  // The table is touched all over by random text: in 2 MiB pages, its increments
  // miss the TLB far less (the kernel gives them where asked, and only then). The
  // pages are asked for before the counters are set, which first touches them.
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  const auto from = (reinterpret_cast<std::uintptr_t>(counter.data()) + huge - 1) & ~(huge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(counter.data() + cells)) & ~(huge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool densecounts::fits(gramkey key) const {
  if (symbols < mostngrams && (key >> (32 * symbols)) != 0) return false;
  for (int at = 0; at < symbols; ++at) {
    if (static_cast<std::uint32_t>(key >> (32 * at)) >= across) return false;
  }
  return true;
}

std::size_t densecounts::indexof(gramkey key) const {
  std::size_t index = 0;
  for (int at = symbols - 1; at >= 0; --at) index = index * across + static_cast<std::uint32_t>(key >> (32 * at));
  return index;
}

gramkey densecounts::keyof(std::size_t index) const {
  gramkey key = 0;
  for (int at = 0; at < symbols; ++at) {
    key |= static_cast<gramkey>(index % across) << (32 * at);
    index /= across;
  }
  return key;
}

void densecounts::add(std::size_t index, count value) {
  if (value == 0) return;
  std::uint32_t& held = counter[index];
  if (held == 0 && (carried.empty() || !carried.contains(index))) ++used;
  if (value < limit - held) {
    held += static_cast<std::uint32_t>(value);
  } else {
    carried[index] += held + value;
    held = 0;
  }
}

void densecounts::recount() {
  used = 0;
  for (std::size_t index = next(0); index < counter.size(); index = next(index + 1)) ++used;
}

std::size_t densecounts::next(std::size_t index) const {
  if (carried.empty()) {
    while (index < counter.size() && counter[index] == 0) ++index;
  } else {
    while (index < counter.size() && at(index) == 0) ++index;
  }
  return index;
}

void gramcounts::add(densecounts&& more) {
  if (empty()) {
    clear();
    dense = std::move(more);
  } else if (dense && dense->width() == more.width() && dense->length() == more.length()) {
    for (std::size_t index = more.next(0); index < more.cells(); index = more.next(index + 1)) {
      dense->add(index, more.at(index));
    }
  } else {
    for (std::size_t index = more.next(0); index < more.cells(); index = more.next(index + 1)) {
      add(more.keyof(index), more.at(index));
    }
  }
}

bool gramcounts::operator==(const gramcounts& other) const {
  if (size() != other.size()) return false;
  if (other.disk) {
    // Looked up in a copy read into memory, not by reading the file through for each.
    gramcounts inmemory = other;
    inmemory.undisk();
    return *this == inmemory;
  }
  for (const auto& [key, value] : *this) {
    if (other.countof(key) != value) return false;
  }
  return true;
}

void gramcounts::const_iterator::startdisk() {
  if (!of->disk) {
    phase = 4;
    return;
  }
  reader = std::make_shared<runreader>(of->disk);
  readnext();
}

void gramcounts::const_iterator::readnext() {
  if (!reader->next(ondisk.first, ondisk.second)) {
    reader.reset();
    phase = 4;
  }
}

void gramcounts::attach(std::shared_ptr<const gramrun> run) {
  if (disk) undisk();
  disk = std::move(run);
}

std::size_t gramcounts::disksize() const { return disk ? static_cast<std::size_t>(disk->records()) : 0; }

count gramcounts::diskcountof(gramkey key) const {
  runreader reader(disk);
  gramkey at = 0;
  count value = 0;
  while (reader.next(at, value)) {
    if (at == key) return value;
  }
  std::uint64_t packed = 0;
  return narrowed(key, packed) ? narrow.countof(packed) : dense && dense->fits(key) ? dense->at(dense->indexof(key)) : wide.countof(key);
}

void gramcounts::undisk() {
  if (!disk) return;
  const std::shared_ptr<const gramrun> held = std::move(disk);
  disk.reset();
  narrow.reserve(narrow.size() + static_cast<std::size_t>(held->records()));
  runreader reader(held);
  gramkey key = 0;
  count value = 0;
  while (reader.next(key, value)) add(key, value);
}

void gramcounts::undensify() {
  if (!dense) return;
  const densecounts held = std::move(*dense);
  dense.reset();
  narrow.reserve(narrow.size() + held.size());
  for (std::size_t index = held.next(0); index < held.cells(); index = held.next(index + 1)) {
    flat(held.keyof(index)) += held.at(index);
  }
}

gramtally wantgrams(int ngrams, int skipgrams) {
  gramtally tally;
  tally.ngrams = ngrams;
  tally.skipgrams = skipgrams;
  return tally;
}

void countgramsplain(gramtally& tally, std::span<const std::uint32_t> stream, std::uint32_t spacesymbol) {
  std::vector<std::uint32_t> text{spacesymbol};
  text.insert(text.end(), stream.begin(), stream.end());
  const auto letterorspace = [&](std::size_t from, std::size_t to) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint32_t s) { return s != 0; });
  };
  const auto letter = [&](std::size_t at) { return text[at] != 0 && text[at] != spacesymbol; };
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (int length = 3; length <= tally.ngrams; ++length) {
      const std::size_t end = at + static_cast<std::size_t>(length);
      if (end <= text.size() && letterorspace(at, end)) {
        ++tally.table(length)[packgram({text.data() + at, static_cast<std::size_t>(length)})];
      }
    }
    for (int gap = 1; gap <= tally.skipgrams; ++gap) {
      const std::size_t other = at + static_cast<std::size_t>(gap) + 1;
      if (other < text.size() && letter(at) && letter(other) && letterorspace(at + 1, other)) {
        const std::array<std::uint32_t, 2> ends{text[at], text[other]};
        ++tally.skipped[static_cast<std::size_t>(gap - 1)][packgram(ends)];
      }
    }
  }
}

bool addgrams(gramtally& sum, const gramtally& more) {
  const int ngrams = std::min(sum.ngrams, more.ngrams), skipgrams = std::min(sum.skipgrams, more.skipgrams);
  // The tables both hold, each with the one to add to it.
  std::vector<std::pair<gramcounts*, const gramcounts*>> tables;
  for (int length = 3; length <= ngrams; ++length) tables.emplace_back(&sum.table(length), &more.table(length));
  for (int gap = 1; gap <= skipgrams; ++gap) {
    const auto at = static_cast<std::size_t>(gap - 1);
    tables.emplace_back(&sum.skipped[at], &more.skipped[at]);
  }
  // First whether anything would overflow, so that a refused sum changes nothing; a
  // merge adds into one sum many times, so it is added in place, not copied. A packed
  // sum is read into memory first, where each lookup would read it through.
  for (const auto& [into, from] : tables) {
    if (into->ondisk() && !from->empty()) into->unpack();
  }
  for (const auto& [into, from] : tables) {
    for (const auto& [key, value] : *from) {
      if (into->countof(key) > std::numeric_limits<count>::max() - value) return false;
    }
  }
  sum.ngrams = ngrams;
  sum.skipgrams = skipgrams;
  if (ngrams < 4) sum.quadgrams.clear();
  if (ngrams < 3) sum.trigrams.clear();
  for (int gap = skipgrams + 1; gap <= mostgap; ++gap) sum.skipped[static_cast<std::size_t>(gap - 1)].clear();
  for (const auto& [into, from] : tables) {
    into->reserve(into->size() + from->size() / 4);
    for (const auto& [key, value] : *from) into->add(key, value);
  }
  return true;
}

void keepgrams(gramtally& tally, int ngrams, int skipgrams) {
  tally.ngrams = std::clamp(ngrams, 2, tally.ngrams);
  tally.skipgrams = std::clamp(skipgrams, 0, tally.skipgrams);
  if (tally.ngrams < 4) tally.quadgrams.clear();
  if (tally.ngrams < 3) tally.trigrams.clear();
  for (int gap = tally.skipgrams + 1; gap <= mostgap; ++gap) tally.skipped[static_cast<std::size_t>(gap - 1)].clear();
}

void renumbergrams(gramtally& tally, const std::function<std::uint32_t(std::uint32_t)>& renumber) {
  const auto redo = [&](gramcounts& counts, int length) {
    gramcounts result;
    // A dense table stays dense where its symbols are renumbered within its width.
    if (const densecounts* dense = counts.denseform(); dense != nullptr) {
      bool within = true;
      for (std::uint32_t symbol = 0; symbol < dense->width(); ++symbol) within = within && renumber(symbol) < dense->width();
      if (within) result.add(densecounts(dense->width(), dense->length(), dense->carryat()));
    } else {
      result.reserve(counts.size());
    }
    for (const auto& [key, value] : counts) {
      std::array<std::uint32_t, mostngrams> gram{};
      for (int at = 0; at < length; ++at) gram[static_cast<std::size_t>(at)] = renumber(symbolat(key, length, at));
      result.add(packgram({gram.data(), static_cast<std::size_t>(length)}), value);
    }
    counts = std::move(result);
  };
  redo(tally.trigrams, 3);
  redo(tally.quadgrams, 4);
  for (auto& counts : tally.skipped) redo(counts, 2);
}

std::string checkgrams(const gramtally& tally, std::uint32_t spacesymbol,
                       const std::function<count(std::uint32_t, std::uint32_t)>& pair,
                       const std::function<count(std::uint32_t)>& occurrences, count symbolstotal) {
  if (tally.ngrams < 2 || tally.ngrams > mostngrams) return "n-grams of length " + std::to_string(tally.ngrams);
  if (tally.skipgrams < 0 || tally.skipgrams > mostgap) return "skipgrams of gap " + std::to_string(tally.skipgrams);
  if (tally.ngrams < 3 && !tally.trigrams.empty()) return "trigrams in a tally counted without them";
  if (tally.ngrams < 4 && !tally.quadgrams.empty()) return "quadgrams in a tally counted without them";
  for (int gap = tally.skipgrams + 1; gap <= mostgap; ++gap) {
    if (!tally.skipped[static_cast<std::size_t>(gap - 1)].empty()) {
      return "skipgrams of gap " + std::to_string(gap) + " in a tally counted without them";
    }
  }
  const auto symbolok = [&](std::uint32_t s) { return s >= 1 && s <= spacesymbol; };

  // The grams of `counts` by their first (and by their last) length - 1 symbols
  // number no more than `shorter` gives for those.
  // The sums are kept in flat tables (a tally of "auto" holds millions of grams): a
  // sum that would pass 2^64 - 1 is more than any shorter gram's count already. Their
  // keys, up to three symbols, take 21 bits a symbol where every symbol fits (every
  // alphabet has fewer classes than Unicode has code points): in 64 bits the tables
  // take half the memory of 128-bit keys, which is most of the time of the check.
  const bool narrow = spacesymbol < (std::uint32_t{1} << 21);
  //
  // Each loop goes in batches, asking for the slots of a batch before it looks any
  // up (flattable::prefetch): the tables are far larger than the caches, and the
  // lookups, in no order of theirs, would each wait for memory in turn. `ahead`
  // asks so for what `shorter` will look up.
  constexpr std::size_t batch = 16;
  const auto bounded = [&](const gramcounts& counts, int length, const char* name, const auto& shorter,
                           const auto& ahead) -> std::string {
    const std::string toomany = std::string("more ") + name + " than the shorter grams they are made of";
    const gramkey lowmask = (gramkey{1} << (32 * (length - 1))) - 1;
    widecount all = 0;
    const auto sumup = [&](auto& heads, auto& tails, const auto& pack, const auto& unpack) -> std::string {
      heads.reserve(counts.size());
      tails.reserve(counts.size());
      std::array<gramcounts::entry, batch> held;
      std::size_t waiting = 0;
      const auto addup = [&]() -> std::string {
        for (std::size_t at = 0; at < waiting; ++at) {
          heads.prefetch(pack(held[at].first >> 32));
          tails.prefetch(pack(held[at].first & lowmask));
        }
        for (std::size_t at = 0; at < waiting; ++at) {
          const auto [key, value] = held[at];
          for (int symbol = 0; symbol < length; ++symbol) {
            if (!symbolok(symbolat(key, length, symbol))) return std::string("a symbol that is no letter in the ") + name;
          }
          for (count* sum : {&heads[pack(key >> 32)], &tails[pack(key & lowmask)]}) {
            if (*sum > ~count{0} - value) return toomany;
            *sum += value;
          }
          all += value;
        }
        waiting = 0;
        return {};
      };
      for (const auto& entry : counts) {
        held[waiting++] = entry;
        if (waiting == batch) {
          if (std::string wrong = addup(); !wrong.empty()) return wrong;
        }
      }
      if (std::string wrong = addup(); !wrong.empty()) return wrong;
      for (const auto* sums : {&heads, &tails}) {
        std::array<std::pair<gramkey, count>, batch> sumsheld;
        const auto compare = [&] {
          for (std::size_t at = 0; at < waiting; ++at) ahead(sumsheld[at].first);
          for (std::size_t at = 0; at < waiting; ++at) {
            if (sumsheld[at].second > shorter(sumsheld[at].first)) return false;
          }
          waiting = 0;
          return true;
        };
        for (const auto& [key, value] : *sums) {
          sumsheld[waiting++] = {unpack(key), value};
          if (waiting == batch && !compare()) return toomany;
        }
        if (!compare()) return toomany;
      }
      return {};
    };
    std::string wrong;
    if (narrow) {
      flattable<std::uint64_t, mixhash> heads, tails;
      const auto pack = [](gramkey key) {
        return static_cast<std::uint64_t>(key & 0x1FFFFF) | (static_cast<std::uint64_t>((key >> 32) & 0x1FFFFF) << 21) |
               (static_cast<std::uint64_t>((key >> 64) & 0x1FFFFF) << 42);
      };
      const auto unpack = [](std::uint64_t key) {
        return static_cast<gramkey>(key & 0x1FFFFF) | (static_cast<gramkey>((key >> 21) & 0x1FFFFF) << 32) |
               (static_cast<gramkey>((key >> 42) & 0x1FFFFF) << 64);
      };
      wrong = sumup(heads, tails, pack, unpack);
    } else {
      flattable<gramkey, gramhash> heads, tails;
      const auto same = [](gramkey key) { return key; };
      wrong = sumup(heads, tails, same, same);
    }
    if (!wrong.empty()) return wrong;
    if (all > symbolstotal) return std::string("more ") + name + " than letters and spaces";
    return {};
  };
  if (tally.ngrams >= 3) {
    const std::string wrong = bounded(
        tally.trigrams, 3, "trigrams",
        [&](gramkey key) { return pair(symbolat(key, 2, 0), symbolat(key, 2, 1)); }, [](gramkey) {});
    if (!wrong.empty()) return wrong;
  }
  if (tally.ngrams >= 4) {
    const std::string wrong = bounded(
        tally.quadgrams, 4, "quadgrams", [&](gramkey key) { return tally.trigrams.countof(key); },
        [&](gramkey key) { tally.trigrams.prefetch(key); });
    if (!wrong.empty()) return wrong;
  }
  for (int gap = 1; gap <= tally.skipgrams; ++gap) {
    std::unordered_map<std::uint32_t, widecount> asfirst, assecond;
    for (const auto& [key, value] : tally.skipped[static_cast<std::size_t>(gap - 1)]) {
      const std::uint32_t first = symbolat(key, 2, 0), second = symbolat(key, 2, 1);
      if (!symbolok(first) || !symbolok(second) || first == spacesymbol || second == spacesymbol) {
        return "a skipgram of gap " + std::to_string(gap) + " that does not join two letters";
      }
      asfirst[first] += value;
      assecond[second] += value;
    }
    for (const auto* sums : {&asfirst, &assecond}) {
      for (const auto& [letter, value] : *sums) {
        if (value > occurrences(letter)) {
          return "more skipgrams of gap " + std::to_string(gap) + " with a letter than it occurs";
        }
      }
    }
  }
  return {};
}

count lettergramtotal(const gramcounts& counts, int length, std::uint32_t spacesymbol) {
  count total = 0;
  const densecounts* const dense = counts.denseform();
  if (dense != nullptr && dense->size() == counts.size()) {
    // Cell by cell, the symbols counted up as the index is, with no division.
    std::array<std::uint32_t, mostngrams> symbol{};
    int spaced = 0;  // how many of them are the space
    const std::uint32_t width = dense->width();
    for (std::size_t index = 0; index < dense->cells(); ++index) {
      if (spaced == 0) total += dense->at(index);
      for (int at = 0; at < length; ++at) {
        std::uint32_t& digit = symbol[static_cast<std::size_t>(at)];
        spaced -= digit == spacesymbol ? 1 : 0;
        digit = digit + 1 == width ? 0 : digit + 1;
        spaced += digit == spacesymbol ? 1 : 0;
        if (digit != 0) break;
      }
    }
    return total;
  }
  for (const auto& [key, value] : counts) {
    bool spaced = false;
    for (int at = 0; at < length; ++at) spaced = spaced || symbolat(key, length, at) == spacesymbol;
    if (!spaced) total += value;
  }
  return total;
}

std::vector<gramentry> rankgrams(const gramcounts& counts, int length, bool lettersonly, std::uint32_t spacesymbol,
                                 std::size_t most) {
  const auto before = [](const gramentry& a, const gramentry& b) {
    if (a.value != b.value) return a.value > b.value;
    for (int at = a.length - 1; at >= 0; --at) {
      const auto i = static_cast<std::size_t>(at);
      if (a.symbol[i] != b.symbol[i]) return a.symbol[i] < b.symbol[i];
    }
    return false;
  };
  // The report lists a few hundred of what may be millions (the 7.9 million quadgrams
  // of random letters would take 250 MB as entries): where fewer than all are wanted,
  // only those are kept, in a heap whose top is the last of them. No two grams tie,
  // so these are the first of the sorted list.
  const bool bounded = most < counts.size();
  std::vector<gramentry> ranked;
  ranked.reserve(bounded ? most + 1 : counts.size());
  if (most == 0) return ranked;
  const auto take = [&](gramkey key, count value) {
    gramentry entry;
    entry.length = length;
    entry.value = value;
    bool spaced = false;
    for (int at = 0; at < length; ++at) {
      const std::uint32_t symbol = symbolat(key, length, at);
      entry.symbol[static_cast<std::size_t>(at)] = symbol;
      spaced = spaced || symbol == spacesymbol;
    }
    if (lettersonly && spaced) return;
    if (!bounded) {
      ranked.push_back(entry);
    } else if (ranked.size() < most) {
      ranked.push_back(entry);
      std::push_heap(ranked.begin(), ranked.end(), before);
    } else if (before(entry, ranked.front())) {
      std::pop_heap(ranked.begin(), ranked.end(), before);
      ranked.back() = entry;
      std::push_heap(ranked.begin(), ranked.end(), before);
    }
  };
  const densecounts* const dense = counts.denseform();
  if (bounded && dense != nullptr && dense->size() == counts.size()) {
    // A dense form alone (random letters: 7.9 million quadgrams, whose keys the
    // iterator would work out one by one): its cells are read in place, and only
    // a count that can still enter the list is turned into its gram.
    for (std::size_t index = 0; index < dense->cells(); ++index) {
      const count value = dense->at(index);
      if (value == 0 || (ranked.size() == most && value < ranked.front().value)) continue;
      take(dense->keyof(index), value);
    }
  } else {
    for (const auto& [key, value] : counts) {
      if (value != 0) take(key, value);
    }
  }
  if (bounded) {
    std::sort_heap(ranked.begin(), ranked.end(), before);
  } else {
    std::sort(ranked.begin(), ranked.end(), before);
  }
  return ranked;
}

}  // namespace glyphstat
