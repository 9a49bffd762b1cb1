// Reading a whole input into memory: an alphabet file, a tally.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace glyphstat {

// Appends all that `fd` yields from its offset on to `text`, up to `limit` bytes and a
// little more, so that the caller can tell an input longer than that. False on a
// read error.
bool readall(int fd, std::string& text, std::size_t limit);
// The same, but stops early, leaving what it has read, once `promising` says of the
// text read so far that no more of it can make it acceptable (a tally that does not
// begin as one: /dev/zero is refused at once, not after the limit).
bool readall(int fd, std::string& text, std::size_t limit, const std::function<bool(std::string_view)>& promising);

// All of `fd` from its offset on, however long, stopping early where `promising`
// says so (as readall): a regular file in one allocation of its size. False on a
// read error.
bool readwhole(int fd, std::string& text, const std::function<bool(std::string_view)>& promising);

// The JSON document (a tally or a part) on `fd`, as readwhole reads it: a document
// begins with "{", after a byte order mark and whitespace, and anything else is
// refused from what has been read, however long the input. False on a read error.
bool readdocument(int fd, std::string& text);

}  // namespace glyphstat
