// The tally as a JSON document: its format name, versions and fields, which its
// reader (input/readjson.hpp) and its writer (render/json.hpp) share. The document carries the complete tally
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

#include <array>
#include <cstddef>
#include <string_view>

namespace glyphstat {

inline constexpr std::string_view tallyformat = "glyphstat-tally";
// A part of a text (tally/parts.hpp): a format of its own, so that a reader of tallies
// alone (an older glyphstat too) refuses it rather than take its counts for a text's.
//
//   {
//     "format": "glyphstat-part",
//     "version": 1,
//     "part": K, "parts": N,
//     "file": {"size": N, "checksum": "16 hex digits"},
//     "range": {"start": N, "end": N},
//     "head": ["T", "h", "e", " ", ...], "tail": [...],
//     "whole": false, "leadingspace": false, "ended": false,
//     "outside": [{"letter": "q", "count": N}, ...],
//     "tally": { a tally document of the part's counts }
//   }
inline constexpr std::string_view partformat = "glyphstat-part";
inline constexpr int partversion = 1;
inline constexpr int tallyversion = 1;
// Version 2, for a tally in an alphabet other than the classic one: version 1's
// fields, the letters printed in their UTF-8 forms (with JSON's escapes where a form
// needs one), and before them
//
//     "alphabet": {"name": "de", "classes": [["A"], ["B"], ...]},
//     "reading": {"encoding": "UTF-8", "ignore-case": false, "fold-accents": false},
//     "illformed": N,
//
// "classes" lists every class with all its forms, the printed one first; a tally of
// the automatic alphabet ("name": "auto") lists the letters its text holds, in code
// point order. "illformed" counts the ill-formed sequences of the input. Two fields
// are there only where they say something, so that a document without them reads as
// it always has:
//
//     "reading": {..., "squeeze": true},
//     "outside": {"count": N, "letters": [{"letter": "q", "count": N}, ...]},
//
// "squeeze" where a run of whitespace was counted as one space; "outside" (after
// "illformed") where the text held letters (general category L) that are not in the
// alphabet: their number, and the `outsidelisted` most frequent of them with their
// counts, by falling count.
inline constexpr int alphatallyversion = 2;
inline constexpr std::size_t outsidelisted = 10;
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

// The n-gram fields of version 3, in the order they are written.
inline constexpr std::array<std::string_view, 6> gramfieldnames = {"counted",    "trigrams",   "quadgrams",
                                                                   "skipgrams1", "skipgrams2", "skipgrams3"};
// The statistics, which any version may carry and no reader takes back.
inline constexpr std::string_view statsfield = "stats";

}  // namespace glyphstat
