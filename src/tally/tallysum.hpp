// A sum of many tallies, added one at a time in time linear in what each brings.
//
// addtally keeps its sum a finished tally after every add, and so copies it, and for
// "auto" renumbers all of it whenever a tally brings letters it lacks: the automatic
// alphabet numbers its letters in code point order, and its space symbol is the class
// count plus one. A merge of hundreds of parts of a large corpus, each with a few
// letters of its own, then takes time in the square of their number. This sum keeps
// the letters of "auto" numbered in the order they came, the first tally's as that
// tally numbers them and each new one after them, with the space symbol fixed where
// the first tally had it, so that a tally is added gram by gram into the tables as
// they are; finish() puts them in code point order once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tally/tally.hpp"

namespace glyphstat {

class Tallysum {
 public:
  // Whether nothing has been added.
  bool empty() const { return !any; }

  // Why `more` can't be added to the tallies added so far (whydiffer's words), or an
  // empty string if it can or nothing has been added.
  std::string whydiffer(const Tally& more, const std::string& others = "the tallies before it") const;

  // Adds `more`, which whydiffer must allow; the first tally added is taken as it is.
  // Returns false if a count or the letter total would pass 2^64 - 1. Unlike
  // addtally, that is not all or nothing: the sum then holds part of `more`, and is
  // good for nothing but to be dropped.
  bool add(const Tally& more);
  bool add(Tally&& more);

  // The sum, as addtally would have made it tally by tally from the first (an empty
  // classic tally if nothing was added). Leaves this sum empty.
  Tally finish();

 private:
  void start();
  bool addgramsof(const Tally& more, bool same);

  Tally sum;  // for "auto", its letters numbered as below, not yet in code point order
  bool any = false;
  bool automatic = false;
  std::uint32_t spaced = 0;  // the space symbol, fixed by the first tally
  widecount letters = 0;     // the letter total, to find one that passes 2^64 - 1
  // "auto": the code point of each symbol (0 for the non-letter and the space), and
  // the symbol of each code point.
  std::vector<char32_t> pointof;
  std::unordered_map<char32_t, std::uint32_t> symbolof;
  std::vector<std::uint32_t> into;  // where each symbol of the tally being added goes
};

}  // namespace glyphstat
