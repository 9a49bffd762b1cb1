// Counts by key in one flat open-addressing table: a key and its count a slot, found
// by linear probing from the key's hash. A tally of a large alphabet holds millions
// of pairs and grams; a node-based map spends about 64 bytes and a cache miss on
// each, this table 16 bytes (the count and a 64-bit key) at three quarters full and
// one miss at most. Keys are never removed one by one (erase_if rebuilds), so a
// probe ends at the first free slot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "core/counts.hpp"

namespace glyphstat {

// splitmix64's finalizer: keys differ in few low bits, and the table takes its slot
// from the low bits of the hash.
constexpr std::uint64_t mixbits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

struct mixhash {
  std::size_t operator()(std::uint64_t key) const { return static_cast<std::size_t>(mixbits(key)); }
};

// Key is an unsigned integer type whose all-ones value no caller ever counts: it
// marks a free slot.
template <class Key, class Hash>
class flattable {
 public:
  static constexpr Key freekey = static_cast<Key>(~Key{0});

  struct entry {
    Key first = freekey;
    count second = 0;
    bool operator==(const entry&) const = default;
  };
  using value_type = entry;

  template <class Entry>
  class basiciterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = entry;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;

    basiciterator() = default;
    basiciterator(Entry* at, Entry* end) : here(at), last(end) { skip(); }
    reference operator*() const { return *here; }
    pointer operator->() const { return here; }
    basiciterator& operator++() {
      ++here;
      skip();
      return *this;
    }
    basiciterator operator++(int) {
      basiciterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const basiciterator& other) const { return here == other.here; }

   private:
    void skip() {
      while (here != last && here->first == freekey) ++here;
    }
    Entry* here = nullptr;
    Entry* last = nullptr;
  };
  using iterator = basiciterator<entry>;
  using const_iterator = basiciterator<const entry>;

  flattable() = default;
  flattable(std::initializer_list<entry> entries) {
    for (const entry& given : entries) (*this)[given.first] += given.second;
  }

  iterator begin() { return {slots.data(), slots.data() + slots.size()}; }
  iterator end() { return {slots.data() + slots.size(), slots.data() + slots.size()}; }
  const_iterator begin() const { return {slots.data(), slots.data() + slots.size()}; }
  const_iterator end() const { return {slots.data() + slots.size(), slots.data() + slots.size()}; }

  std::size_t size() const { return used; }
  bool empty() const { return used == 0; }
  void clear() {
    slots.clear();
    slots.shrink_to_fit();
    used = 0;
  }
  // Room for `wanted` keys without growing.
  void reserve(std::size_t wanted) {
    if (fits(wanted, slots.size())) return;
    std::size_t capacity = slots.empty() ? 16 : slots.size();
    while (!fits(wanted, capacity)) capacity *= 2;
    rehash(capacity);
  }

  // The count of `key`, a new one at 0 where it had none.
  count& operator[](Key key) {
    if (!fits(used + 1, slots.size())) reserve(used + 1);
    entry* slot = probe(key);
    if (slot->first == freekey) {
      slot->first = key;
      ++used;
    }
    return slot->second;
  }
  iterator find(Key key) {
    if (used == 0) return end();
    entry* slot = probe(key);
    return slot->first == freekey ? end() : iterator(slot, slots.data() + slots.size());
  }
  const_iterator find(Key key) const {
    if (used == 0) return end();
    const entry* slot = const_cast<flattable*>(this)->probe(key);
    return slot->first == freekey ? end() : const_iterator(slot, slots.data() + slots.size());
  }
  bool contains(Key key) const { return find(key) != end(); }
  // The count of `key`, 0 where it has none.
  count countof(Key key) const {
    const const_iterator found = find(key);
    return found == end() ? 0 : found->second;
  }

  // Asks for the slot where a search for `key` begins to be brought into the cache.
  // A loop over keys it knows ahead (a batch of them) may ask for each before it
  // looks any up, and so wait for memory once a batch rather than once a key; the
  // table must not grow in between.
  void prefetch(Key key) const {
    if (!slots.empty()) __builtin_prefetch(&slots[firstslot(key)]);
  }

  // The same keys with the same counts, wherever they lie.
  bool operator==(const flattable& other) const {
    if (used != other.used) return false;
    for (const entry& held : *this) {
      const const_iterator found = other.find(held.first);
      if (found == other.end() || found->second != held.second) return false;
    }
    return true;
  }

  // Removes the entries `drop` says to, and gives back what the rest do not need.
  template <class Drop>
  friend std::size_t erase_if(flattable& table, Drop drop) {
    // Most often nothing is dropped (a tally read drops the grams listed with a count
    // of 0): that is found without building the table again.
    if (std::none_of(table.begin(), table.end(), [&](const entry& held) { return drop(held); })) return 0;
    flattable kept;
    std::size_t dropped = 0;
    for (const entry& held : table) {
      if (drop(held)) {
        ++dropped;
      } else {
        kept[held.first] = held.second;
      }
    }
    table = std::move(kept);
    return dropped;
  }

 private:
  // At most three quarters full: linear probing then takes about 2.5 probes to find a
  // key and 8.5 to find that one is not there.
  static bool fits(std::size_t keys, std::size_t capacity) { return keys * 4 <= capacity * 3; }

  // A key's first slot depends on the table's size as well as on the key's hash: a
  // table filled in the order of another of a different size (a copy, a sum) then
  // meets its keys in no order of its own. With the same slots for the same hash,
  // a smaller table would meet them twice around, each key of the second round behind
  // a run of the first; with the top bits of the hash, in order, each behind all of
  // those before it.
  std::size_t firstslot(Key key) const {
    const std::uint64_t mixed = mixbits(static_cast<std::uint64_t>(Hash{}(key)) ^ (slots.size() * 0x9E3779B97F4A7C15ULL));
    return static_cast<std::size_t>(mixed) & (slots.size() - 1);
  }

  entry* probe(Key key) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = firstslot(key);; at = (at + 1) & mask) {
      entry& slot = slots[at];
      if (slot.first == key || slot.first == freekey) return &slot;
    }
  }

  void rehash(std::size_t capacity) {
    std::vector<entry> old(capacity);
    old.swap(slots);
    for (const entry& held : old) {
      if (held.first != freekey) *probe(held.first) = held;
    }
  }

  std::vector<entry> slots;  // a power of two of them, or none
  std::size_t used = 0;
};

}  // namespace glyphstat
