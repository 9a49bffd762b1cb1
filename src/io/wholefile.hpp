// Reading a whole input that is small by nature (a tally, an alphabet file) into memory.
#pragma once

#include <cstddef>
#include <string>

namespace glyphstat {

// Appends all that `fd` yields from its offset on to `text`, up to `limit` bytes and a
// little more, so that the caller can tell an input longer than that. False on a
// read error.
bool readall(int fd, std::string& text, std::size_t limit);

}  // namespace glyphstat
