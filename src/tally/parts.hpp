// Parts of one text: a file cut into byte ranges, each counted as a text of its own
// on whatever machine, and joined into exactly the tally of the whole text.
//
// A part's tally counts its range as if the range were the whole text (it begins as
// if after a space). What the whole text counts differently lies only at each cut:
// the grams that reach across it (at most 5 symbols long, a skipgram of gap 3), and
// the grams that the part counted with the space it began as if after. So a part
// also carries its first and last few symbols as the reading gave them, and the join
// counts, at each cut, the symbols on both sides of it, and takes away what each
// side counted of them on its own: for a stream of symbols P Q, with p the last 8 of
// P and q the first 8 of Q (or all, where one is shorter),
//   grams(P Q) = grams(P) + grams(Q) + grams(p q) - grams(p) - grams(q),
// where grams(x) counts x as a text of its own. Every count of a tally is such a sum
// of what windows of at most 5 symbols hold, so the join gives the whole text's
// tally exactly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tally/tally.hpp"

namespace glyphstat {

// The symbols a part keeps of each of its ends: more than the 4 beside a symbol that
// the longest window (a skipgram of gap 3) reaches.
inline constexpr std::size_t edgesymbols = 8;

// What joining a part to the parts beside it needs, besides its counts.
struct partedge {
  std::uint32_t index = 1;  // this is part `index` of `parts`, from 1
  std::uint32_t parts = 1;
  std::uint64_t filesize = 0;  // the file's size, and the checksum of its first and last bytes
  std::string checksum;
  std::uint64_t start = 0, end = 0;  // the part's bytes, [start, end) of the file
  // Its first and last (at most) edgesymbols symbols, as the reading gave them when the
  // range was counted on its own: each a class's printed form, " " the space, "" the
  // non-letter. With `whole`, the part holds no more symbols than these, and `tail`
  // is `head`.
  std::vector<std::string> head, tail;
  bool whole = true;
  // With --squeeze: the range begins with whitespace, which its own count dropped (as
  // after the space a text begins as if after) and the whole text counts as a space
  // where the symbol before it is none.
  bool leadingspace = false;
  // A 0x1A ended the text in this part: the parts after it add nothing.
  bool ended = false;
  // Every letter outside the alphabet in the part, in code point order (the part's
  // counts list only the most frequent few, as every tally does).
  std::vector<std::pair<char32_t, count>> outside;

  bool operator==(const partedge&) const = default;
};

struct parttally {
  Tally counted;
  partedge edge;

  bool operator==(const parttally&) const = default;
};

// Joins `parts`, in any order, into the tally of the whole text, into `whole`. Returns
// an empty string, or why the parts can't be joined: a part missing or given twice,
// parts of another file, of another cut, of another reading or of other n-grams,
// ranges that do not meet, or counts that no text could give.
std::string joinparts(std::vector<parttally> parts, Tally& whole);

}  // namespace glyphstat
