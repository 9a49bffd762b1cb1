// Writing a tally as a JSON document (tally/document.hpp has its layout).
#pragma once

#include <string>
#include <string_view>

#include "tally/alphatally.hpp"
#include "tally/document.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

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

}  // namespace glyphstat
