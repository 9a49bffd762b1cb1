// A tally as a JSON document, and back. The document carries the complete tally
// (every count the report is made of, the space count and the space pairs too), so
// that tallies of several texts can be added exactly. Its layout:
//
//   {
//     "format": "glyphstat-tally",
//     "version": 1,
//     "totals": {"letters": N, "doubled": N, "initial": N, "ending": N,
//                "digraphs": N, "spaces": N, "spacepairs": N},
//     "letters":  [{"letter": "e", "count": N, "percent": P}, ...],
//     "doubled":  [ same ],
//     "initial":  [ same ],
//     "ending":   [ same ],
//     "digraphs": [{"pair": "th", "count": N, "percent": P}, ...]
//   }
//
// "digraphs" in totals is the denominator of the pair shares (letters - 1, or 0);
// the lists hold the non-zero counts in the report's order; "percent" is the share
// as the report prints it, there for readers, and ignored when a document is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "alphatally.hpp"
#include "tally.hpp"

namespace glyphstat {

inline constexpr std::string_view tallyformat = "glyphstat-tally";
inline constexpr int tallyversion = 1;
// The version of a tally in an alphabet other than the classic one.
inline constexpr int alphatallyversion = 2;
// The version of either kind that carries n-grams or skipgrams: version 1's or 2's
// fields, and after them
//
//     "counted": {"ngrams": 4, "skipgrams": 3},
//     "trigrams": [{"gram": " th", "count": N}, ...],
//     "quadgrams": [ same ],
//     "skipgrams1": [{"gram": "te", "count": N}, ...], "skipgrams2": ..., "skipgrams3": ...
//
// with a list for each length up to "ngrams" and each gap up to "skipgrams": every
// non-zero count, spaces included (as " "), by falling count; a skipgram is its two
// letters. A document of this version is in an alphabet if it has "alphabet".
inline constexpr int gramtallyversion = 3;

// A document is never longer than this; anything longer is refused unread. A tally
// of the automatic alphabet on a large Chinese or Japanese corpus holds a few
// million distinct pairs.
inline constexpr std::size_t maxtallybytes = std::size_t{256} << 20;

// Appends `text` as a JSON string: quotes, backslashes and control characters
// escaped, and invalid UTF-8 (a file name may hold any bytes) as U+FFFD.
void appendjsonstring(std::string& out, std::string_view text);

// The document for `tally`, ending in a newline. `stats`, where given, is a JSON
// object that becomes the last field, "stats": the statistics of the tally, derived
// from its counts as the shares are, and like them not read back (any version may
// have it).
std::string writejson(const Tally& tally, std::string_view stats = {});

// Version 2, for a tally in an alphabet: version 1's fields, the letters printed in
// their UTF-8 forms (with JSON's escapes where a form needs one), and before them
//
//     "alphabet": {"name": "de", "classes": [["A"], ["B"], ...]},
//     "reading": {"encoding": "UTF-8", "ignore-case": false, "fold-accents": false},
//     "illformed": N,
//
// "classes" lists every class with all its forms, the printed one first; a tally of
// the automatic alphabet ("name": "auto") lists the letters its text holds, in code
// point order. "illformed" counts the ill-formed sequences of the input.
std::string writejson(const alphatally& tally, std::string_view stats = {});

struct jsonresult {
  bool ok = false;
  int version = tallyversion;  // the document's
  bool inalphabet = false;     // `alpha` was read, not `tally`
  Tally tally;        // the tally read, when ok
  alphatally alpha;
  std::string error;  // otherwise what is wrong, with the line where it was found
};

// Reads one document as writejson writes it, of either version. Keys may come in any order and
// whitespace may be anything JSON allows; strings in the tally's own fields are
// plain letters (no escapes). Refused: anything that is not JSON, a document cut
// short, another format or version, an unknown or repeated key, a missing field, a
// count that is not a whole number below 2^64, a letter listed twice, and a tally
// that fails checktally. Any input, however hostile, gives a result, never a crash.
jsonresult readjson(std::string_view document);

}  // namespace glyphstat
