// The count types every layer shares.
#pragma once

#include <cstdint>

namespace glyphstat {

// Counts are 64-bit, so that no realistic input wraps them.
using count = std::uint64_t;

// Wide enough for a sum of any number of counts that fits in memory, and for a count
// times 100: the checks and the percentage arithmetic use it.
__extension__ typedef unsigned __int128 widecount;

}  // namespace glyphstat
