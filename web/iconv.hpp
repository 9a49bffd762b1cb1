// The page's own tables of the single-byte encodings (web/iconv.cpp).
#pragma once

#include <string_view>

namespace glyphstat::web {

// True if `name` (without case) is an encoding that holds a letter back to compose it
// with a mark that may follow (WINDOWS-1255, WINDOWS-1258, TCVN5712-1), which the
// command line reads so through its iconv, and the page's iconv does otherwise.
bool composing(std::string_view name);

}  // namespace glyphstat::web
