/*
 * Adds up many tallies in place, without rebuilding the letter and pair tables for each one. The
 * first tally becomes the sum, and start() notes its space and letters; whydiffer must allow each
 * later one before add() takes it. An "auto" letter new to the sum gets the next number above the
 * space, which leaves the existing keys valid, and finish() puts the letters in code point order
 * once. An add that returns false may leave part of its counts behind, so the sum must then be
 * given up.
 */
#include "tally/tallysum.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <utility>

namespace glyphstat {

namespace {

// Tests before adding, so `into` keeps its value when the sum would pass 2^64 - 1.
bool addcount(count& into, count more) {
  if (into > ~count{0} - more) return false;
  into += more;
  return true;
}

widecount widelettertotal(const Tally& tally) {
  widecount total = 0;
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) total += tally.lettercount[symbol];
  return total;
}

}  // namespace

std::string Tallysum::whydiffer(const Tally& more, const std::string& others) const {
  // For "auto" whydiffer looks at the alphabet's name and the reading, not at the
  // letters, which are all the sum holds in another order.
  return any ? glyphstat::whydiffer(sum, more, others) : std::string();
}

void Tallysum::start() {
  any = true;
  automatic = sum.alphabetname == "auto";
  spaced = sum.spacesymbol();
  letters = widelettertotal(sum);
  if (automatic) {
    // Indexed by symbol; slot 0 and the space's slot stand for no letter. The size is thus the
    // next free number: with a, c in the first tally the space is 3, and a new b becomes 4.
    pointof.assign(spaced + 1, 0);
    symbolof.reserve(sum.classcount());
    for (std::uint32_t symbol = 1; symbol < spaced; ++symbol) {
      pointof[symbol] = sum.letters.classes[symbol - 1].forms.front();
      symbolof.emplace(pointof[symbol], symbol);
    }
  }
}

bool Tallysum::add(Tally&& more) {
  // The cast calls the const overload: moving helps the first tally alone, which is taken over
  // whole.
  if (any) return add(static_cast<const Tally&>(more));
  sum = std::move(more);
  start();
  return true;
}

bool Tallysum::add(const Tally& more) {
  if (!any) {
    sum = more;
    start();
    return true;
  }
  // Where each of the symbols of `more` goes in the sum; `same` where that is the
  // symbol itself, as it is for every alphabet but "auto", and for "auto" where
  // `more` has the first tally's letters.
  into.assign(more.classcount() + 2, 0);
  bool same = true;
  for (std::uint32_t symbol = 1; symbol <= more.classcount(); ++symbol) {
    std::uint32_t to = symbol;
    if (automatic) {
      const char32_t point = more.letters.classes[symbol - 1].forms.front();
      // A known letter gives back its number. For a new one the table's size becomes its number,
      // so pointof must grow in step.
      const auto [found, fresh] = symbolof.try_emplace(point, static_cast<std::uint32_t>(pointof.size()));
      if (fresh) pointof.push_back(point);
      to = found->second;
    }
    into[symbol] = to;
    same = same && to == symbol;
  }
  into.back() = spaced;
  // The space has to match too: if the sum has a, c and `more` has just a, letter 1 stays 1 but
  // the space goes from 2 to 3.
  same = same && more.spacesymbol() == spaced;
  // Makes room for new letters; the space's count stays at `spaced`, between the old letters and
  // the new.
  if (sum.lettercount.size() < pointof.size()) sum.lettercount.resize(pointof.size(), 0);

  for (std::uint32_t symbol = 1; symbol < more.lettercount.size(); ++symbol) {
    if (!addcount(sum.lettercount[into[symbol]], more.lettercount[symbol])) return false;
  }
  // A running total is kept because sum.letters is not extended until finish(), so
  // widelettertotal(sum) would miss the new letters.
  letters += widelettertotal(more);
  if (letters > ~count{0}) return false;
  if (same) {
    for (const auto& [key, value] : more.digraphcount) {
      if (!addcount(sum.digraphcount[key], value)) return false;
    }
  } else {
    for (const auto& [key, value] : more.digraphcount) {
      if (!addcount(sum.digraphcount[pairkey(into[earlierof(key)], into[laterof(key)])], value)) return false;
    }
  }
  if (!addcount(sum.illformed, more.illformed) || !addcount(sum.outside, more.outside)) return false;
  if (!more.outsideletters.empty()) {
    std::map<char32_t, count> outside(sum.outsideletters.begin(), sum.outsideletters.end());
    for (const auto& [letter, value] : more.outsideletters) {
      if (!addcount(outside[letter], value)) return false;
    }
    sum.outsideletters.assign(outside.begin(), outside.end());
  }
  return addgramsof(more, same);
}

// Reads `into` as add() filled it for this same `more`, so it can't be called on its own.
bool Tallysum::addgramsof(const Tally& more, bool same) {
  gramtally& grams = sum.grams;
  // What every tally holds, as addgrams keeps it.
  keepgrams(grams, more.grams.ngrams, more.grams.skipgrams);
  const auto addtable = [&](gramcounts& table, const gramcounts& from, int length) {
    table.reserve(table.size() + from.size() / 4);
    for (const auto& [key, value] : from) {
      gramkey to = key;
      if (!same) {
        // The key's symbols are unpacked, renumbered and packed again in the same order.
        std::array<std::uint32_t, mostngrams> gram{};
        for (int at = 0; at < length; ++at) gram[static_cast<std::size_t>(at)] = into[symbolat(key, length, at)];
        to = packgram({gram.data(), static_cast<std::size_t>(length)});
      }
      if (!table.tryadd(to, value)) return false;
    }
    return true;
  };
  for (int length = 3; length <= grams.ngrams; ++length) {
    if (!addtable(grams.table(length), more.grams.table(length), length)) return false;
  }
  // A skipgram's key holds two symbols whatever its gap, hence the length 2.
  for (int gap = 1; gap <= grams.skipgrams; ++gap) {
    const auto at = static_cast<std::size_t>(gap - 1);
    if (!addtable(grams.skipped[at], more.grams.skipped[at], 2)) return false;
  }
  return true;
}

Tally Tallysum::finish() {
  Tally done = std::move(sum);
  sum = Tally();
  // Taken before `any` is reset. pointof outgrows the first tally's symbols only if add() met new
  // letters; otherwise the first tally's order still stands.
  const bool renumber = any && automatic && pointof.size() > spaced + 1;
  any = false;
  if (!renumber) return done;
  // The letters in code point order, and where each symbol goes in it: the letter
  // of rank r to r + 1, the space after the last.
  std::vector<std::uint32_t> byorder(pointof.size() - 2);
  // The letters' numbers have a hole at the space. With a, c, space, b as 1 to 4, the list starts
  // as 1, 2, 3, becomes 1, 2, 4 and sorts to 1, 4, 2.
  std::iota(byorder.begin(), byorder.end(), 1);
  for (std::uint32_t& symbol : byorder) symbol += symbol >= spaced ? 1 : 0;
  std::sort(byorder.begin(), byorder.end(), [&](std::uint32_t a, std::uint32_t b) { return pointof[a] < pointof[b]; });
  std::vector<std::uint32_t> final(pointof.size(), 0);
  done.letters.classes.clear();
  for (const std::uint32_t symbol : byorder) {
    done.letters.classes.push_back({{pointof[symbol]}});
    // The push has just raised classcount(), so it is the letter's new number: in that example a,
    // b, c get 1, 2, 3 and the space 4.
    final[symbol] = done.classcount();
  }
  final[spaced] = done.classcount() + 1;
  std::vector<count> lettercount(final.size(), 0);
  for (std::uint32_t symbol = 1; symbol < final.size(); ++symbol) lettercount[final[symbol]] = done.lettercount[symbol];
  done.lettercount = std::move(lettercount);
  paircounts pairs;
  pairs.reserve(done.digraphcount.size());
  // Plain assignment is enough, as `final` gives different symbols different numbers and no two
  // keys meet.
  for (const auto& [key, value] : done.digraphcount) pairs[pairkey(final[earlierof(key)], final[laterof(key)])] = value;
  done.digraphcount = std::move(pairs);
  renumbergrams(done.grams, [&](std::uint32_t symbol) { return final[symbol]; });
  pointof.clear();
  symbolof.clear();
  return done;
}

}  // namespace glyphstat
