// Reading a tally from a JSON document (tally/document.hpp has its layout), of any
// version this program has written.
#pragma once

#include <string>
#include <string_view>

#include "tally/document.hpp"
#include "tally/parts.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

struct jsonresult {
  bool ok = false;
  int version = tallyversion;  // the document's
  Tally tally;                 // the tally read, when ok
  std::string error;  // otherwise what is wrong, with the line where it was found
};

// Reads one document as writejson writes it, of either version. Keys may come in any order and
// whitespace may be anything JSON allows; strings in the tally's own fields are
// plain letters (no escapes). Refused: anything that is not JSON, a document cut
// short, another format or version, an unknown or repeated key, a missing field, a
// count that is not a whole number below 2^64, a letter listed twice, and a tally
// that fails checktally. Any input, however hostile, gives a result, never a crash.
jsonresult readjson(std::string_view document);

struct partjsonresult {
  bool ok = false;
  parttally part;     // the part read, when ok
  std::string error;  // otherwise what is wrong
};

// Whether `document` says it is a part of a text (its "format" is "glyphstat-part"),
// from its first key; a document that is not JSON is none.
bool ispartjson(std::string_view document);

// Reads the document of a part as writepartjson writes it, keys in any order: its
// edge, and its counts as readjson reads a tally. Refused too: a part number of no
// part, a range that is not one, an edge of more than edgesymbols symbols, a letter
// listed twice in "outside" or whose counts are not the tally's "outside".
partjsonresult readpartjson(std::string_view document);

}  // namespace glyphstat
