#include "gramcount.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "alphabet.hpp"

namespace glyphstat {

namespace {

// Counts by key in open addressing with linear probing: one cache line a lookup where
// a node-based map takes two or three. Keys are never all ones, which marks a free
// slot; the table doubles when half full.
template <class Key>
class flatcounts {
 public:
  static constexpr Key empty = static_cast<Key>(~Key{0});

  flatcounts() { reshape(12); }

  void add(Key key) {
    std::size_t at = indexof(key);
    for (;;) {
      slot& s = slots[at];
      if (s.key == key) {
        ++s.value;
        return;
      }
      if (s.key == empty) {
        s.key = key;
        s.value = 1;
        if (++used > slots.size() / 2) grow();
        return;
      }
      at = (at + 1) & mask;
    }
  }

  // Hands every non-zero count to `take` and sets it to 0; keys stay where they are.
  template <class Take>
  void drain(Take&& take) {
    for (slot& s : slots) {
      if (s.key != empty && s.value != 0) take(s.key, std::exchange(s.value, 0u));
    }
  }

 private:
  struct slot {
    Key key;
    std::uint32_t value;
  };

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
};

// Dense tables up to this many symbols (the non-letter and the space included): the
// trigram table is then at most 4 MiB, and quadgram keys fit 32 bits.
constexpr std::uint32_t mostdense = 101;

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

}  // namespace

struct gramcounter::tables {
  explicit tables(std::uint32_t alphabet) : width(alphabet), dense(alphabet <= mostdense) {}

  std::uint32_t width;  // symbols 0..width - 1
  bool dense;
  // Dense: trigram (a, b, c) at (a x width + b) x width + c, skipgram (a, b) at
  // a x width + b, quadgram keys ((a x width + b) x width + c) x width + d.
  std::vector<std::uint32_t> tri;
  std::array<std::vector<std::uint32_t>, mostgap> skip;
  flatcounts<std::uint32_t> quad;
  // Otherwise, by keys of 21-bit lanes.
  flatcounts<std::uint64_t> trisparse;
  std::array<flatcounts<std::uint64_t>, mostgap> skipsparse;
  flatcounts<gramkey> quadsparse;
  // Everything folded out of the 32-bit counters.
  gramtally folded;

  template <bool Dense>
  void addtri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if constexpr (Dense) {
      ++tri[(std::size_t{a} * width + b) * width + c];
    } else {
      trisparse.add(key3(a, b, c));
    }
  }
  template <bool Dense>
  void addquad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    if constexpr (Dense) {
      quad.add(((a * width + b) * width + c) * width + d);
    } else {
      quadsparse.add(key4(a, b, c, d));
    }
  }
  template <bool Dense>
  void addskip(int gap, std::uint32_t a, std::uint32_t b) {
    const auto at = static_cast<std::size_t>(gap - 1);
    if constexpr (Dense) {
      ++skip[at][std::size_t{a} * width + b];
    } else {
      skipsparse[at].add(key2(a, b));
    }
  }
};

gramcounter::gramcounter(const gramtally& wanted, std::uint32_t spacesymbol)
    : spaced(spacesymbol), ngrams(wanted.ngrams), skipgrams(wanted.skipgrams),
      held(std::make_unique<tables>(spacesymbol + 1)) {
  held->folded = wantgrams(ngrams, skipgrams);
  if (held->dense) {
    const std::size_t width = held->width;
    if (ngrams >= 3) held->tri.assign(width * width * width, 0);
    for (int gap = 1; gap <= skipgrams; ++gap) held->skip[static_cast<std::size_t>(gap - 1)].assign(width * width, 0);
  }
  begin(true);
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

// Counts the grams that end at `symbol` after `w` and span at least `minspan`
// symbols, one symbol at a time: for heads and joins, where the hot loop is not worth it.
void gramcounter::one(std::uint32_t symbol, int minspan) {
  const auto countone = [&](auto dense) {
    constexpr bool Dense = decltype(dense)::value;
    if (symbol == 0) return;
    const auto& b = window.back;
    if (ngrams >= 3 && minspan <= 3 && window.known >= 2) held->addtri<Dense>(b[1], b[0], symbol);
    if (ngrams >= 4 && minspan <= 4 && window.known >= 3) held->addquad<Dense>(b[2], b[1], b[0], symbol);
    if (symbol == spaced) return;
    for (int gap = 1; gap <= skipgrams; ++gap) {
      const std::uint32_t first = b[static_cast<std::size_t>(gap)];
      if (gap + 2 >= minspan && window.known >= gap + 1 && first != spaced) held->addskip<Dense>(gap, first, symbol);
    }
  };
  if (held->dense) {
    countone(std::true_type{});
  } else {
    countone(std::false_type{});
  }
  window.push(symbol);
}

void gramcounter::join(gramwindow& before, const gramedge& edge) {
  const gramwindow own = std::exchange(window, before);
  for (int at = 0; at < edge.headsize; ++at) one(edge.head[static_cast<std::size_t>(at)], at + 2);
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

  // The loop that takes nearly every symbol, with the window in registers. The
  // branches on what was asked for go the same way every time.
  const auto loop = [&](auto dense) {
    constexpr bool Dense = decltype(dense)::value;
    tables& t = *held;
    std::uint32_t b0 = window.back[0], b1 = window.back[1], b2 = window.back[2], b3 = window.back[3];
    int known = window.known;
    const bool tri = ngrams >= 3, quad = ngrams >= 4;
    const std::uint32_t gaps = static_cast<std::uint32_t>(skipgrams);
    for (; p < end; ++p) {
      const std::uint32_t s = *p;
      if (s == 0) {
        known = 0;
      } else {
        if (known >= 2) {
          if (tri) t.template addtri<Dense>(b1, b0, s);
          if (quad && known >= 3) t.template addquad<Dense>(b2, b1, b0, s);
        }
        if (gaps != 0 && s != spaced) {
          if (known >= 2 && b1 != spaced) t.template addskip<Dense>(1, b1, s);
          if (gaps >= 2 && known >= 3 && b2 != spaced) t.template addskip<Dense>(2, b2, s);
          if (gaps >= 3 && known >= 4 && b3 != spaced) t.template addskip<Dense>(3, b3, s);
        }
        known = known < 4 ? known + 1 : 4;
      }
      b3 = b2;
      b2 = b1;
      b1 = b0;
      b0 = s;
    }
    window.back = {b0, b1, b2, b3};
    window.known = known;
  };
  if (held->dense) {
    loop(std::true_type{});
  } else {
    loop(std::false_type{});
  }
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

void gramcounter::fold() {
  tables& t = *held;
  gramtally& to = t.folded;
  const std::uint32_t w = t.width;
  if (t.dense) {
    if (ngrams >= 3) {
      for (std::size_t at = 0; at < t.tri.size(); ++at) {
        if (t.tri[at] == 0) continue;
        const auto c = static_cast<std::uint32_t>(at % w), b = static_cast<std::uint32_t>(at / w % w),
                   a = static_cast<std::uint32_t>(at / w / w);
        to.trigrams[packgram(std::array{a, b, c})] += std::exchange(t.tri[at], 0u);
      }
    }
    t.quad.drain([&](std::uint32_t key, std::uint32_t value) {
      const std::uint32_t d = key % w, c = key / w % w, b = key / w / w % w, a = key / w / w / w;
      to.quadgrams[packgram(std::array{a, b, c, d})] += value;
    });
    for (int gap = 1; gap <= skipgrams; ++gap) {
      auto& cells = t.skip[static_cast<std::size_t>(gap - 1)];
      for (std::size_t at = 0; at < cells.size(); ++at) {
        if (cells[at] == 0) continue;
        const std::array pair{static_cast<std::uint32_t>(at / w), static_cast<std::uint32_t>(at % w)};
        to.skipped[static_cast<std::size_t>(gap - 1)][packgram(pair)] += std::exchange(cells[at], 0u);
      }
    }
  } else {
    const auto symbol = [](auto key, int at) { return static_cast<std::uint32_t>(key >> (lane * at)) & lanebits; };
    t.trisparse.drain([&](std::uint64_t key, std::uint32_t value) {
      to.trigrams[packgram(std::array{symbol(key, 2), symbol(key, 1), symbol(key, 0)})] += value;
    });
    t.quadsparse.drain([&](gramkey key, std::uint32_t value) {
      to.quadgrams[packgram(std::array{symbol(key, 3), symbol(key, 2), symbol(key, 1), symbol(key, 0)})] += value;
    });
    for (int gap = 1; gap <= skipgrams; ++gap) {
      t.skipsparse[static_cast<std::size_t>(gap - 1)].drain([&](std::uint64_t key, std::uint32_t value) {
        to.skipped[static_cast<std::size_t>(gap - 1)][packgram(std::array{symbol(key, 1), symbol(key, 0)})] += value;
      });
    }
  }
  pending = 0;
}

void gramcounter::addinto(gramtally& tally) {
  fold();
  gramtally& from = held->folded;
  for (int length = 3; length <= std::min(ngrams, tally.ngrams); ++length) {
    for (const auto& [key, value] : from.table(length)) tally.table(length)[key] += value;
    from.table(length).clear();
  }
  for (int gap = 1; gap <= std::min(skipgrams, tally.skipgrams); ++gap) {
    const auto at = static_cast<std::size_t>(gap - 1);
    for (const auto& [key, value] : from.skipped[at]) tally.skipped[at][key] += value;
    from.skipped[at].clear();
  }
}

void classicsymbols(scanstate& state, std::span<const unsigned char> block, std::vector<std::uint8_t>& out) {
  if (state.ended || block.empty()) return;
  const std::size_t from = out.size();
  if (!state.crdropped && std::memchr(block.data(), 0x0D, block.size()) == nullptr &&
      std::memchr(block.data(), 0x1A, block.size()) == nullptr) {
    out.resize(from + block.size());
    std::uint8_t* to = out.data() + from;
    for (std::size_t at = 0; at < block.size(); ++at) to[at] = alpha2sym(block[at]);
    state.oldblivit = out.back();
    return;
  }
  for (const unsigned char byte : block) {
    if (byte == 0x1A) {
      state.ended = true;
      return;
    }
    if (state.crdropped) {
      state.crdropped = false;
    } else if (byte == 0x0D) {
      state.crdropped = true;
      continue;
    }
    state.oldblivit = alpha2sym(byte);
    out.push_back(state.oldblivit);
  }
}

}  // namespace glyphstat
