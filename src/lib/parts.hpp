// Counting one part of a file: the K-th of N byte ranges, cut where a chunk of a count
// on every core may begin, counted as a text of its own with what the join of the
// parts needs (tally/parts.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "count/driver.hpp"
#include "lib/reading.hpp"
#include "tally/parts.hpp"

namespace glyphstat {

// Where the ranges of a file begin, in every reading: at a byte whose reading does not
// depend on the bytes before it but for the symbol before it, as a chunk's start
// (count/driver.hpp). In the classic reading, a byte after any byte but a carriage
// return; in UTF-8 and the other encodings, a code point that is an NFC boundary
// and no byte order mark (which a text's own count would skip at its start).
//
// Counts part `index` (1 to `parts`) of the regular file `fd` in `choice` into `into`:
// its counts (into.counted, made as the caller would make a text's, with its
// n-grams, ready to fill) and its edge. Returns false with errno's `error` set where
// reading the file failed, and false with `error` 0 where `fd` is no regular file.
bool countpart(int fd, const readingchoice& choice, std::uint32_t index, std::uint32_t parts,
               const countoptions& options, parttally& into, int& error);

// The checksum the parts of one file carry: FNV-1a (64 bits) of its first 64 KiB and
// its last 64 KiB (of all of it, twice, where it is shorter), in 16 hex digits.
inline constexpr std::uint64_t checkedbytes = std::uint64_t{64} << 10;

}  // namespace glyphstat
