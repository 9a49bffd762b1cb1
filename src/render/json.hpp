// Writing a tally as a JSON document (tally/document.hpp has its layout).
#pragma once

#include <string>
#include <string_view>

#include "tally/document.hpp"
#include "tally/parts.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// Appends `text` as a JSON string: quotes, backslashes and control characters
// escaped, and invalid UTF-8 (a file name may hold any bytes) as U+FFFD.
void appendjsonstring(std::string& out, std::string_view text);

// The document for `tally`, ending in a newline: version 1 for a classic tally,
// version 2 for one in another alphabet, version 3 for either with n-grams.
// `stats`, where given, is a JSON
// object that becomes the last field, "stats": the statistics of the tally, derived
// from its counts as the shares are, and like them not read back (any version may
// have it).
std::string writejson(const Tally& tally, std::string_view stats = {});

// The document of a part of a text (tally/parts.hpp), ending in a newline: a document
// of the format "glyphstat-part" (which no reader of tallies alone takes for one),
// its edge, and last, as "tally", the document writejson writes of its counts.
std::string writepartjson(const parttally& part);

}  // namespace glyphstat
