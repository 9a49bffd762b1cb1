// Counting a file descriptor in the classic alphabet: in sequence, or for a large
// regular file in chunks on every core (count/driver.hpp).
#pragma once

#include "count/classic.hpp"
#include "count/driver.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// Reads `fd` from its current offset to its end (or to the first 0x1A) and counts it
// into `tally`, with the fast pass: a large regular file is split into chunks
// counted by one thread per hardware thread, anything else is read in sequence.
// Stops at the first read error and reports it; the tally is then incomplete.
//
// A file that changes while it is read gives the tally of what one reading from
// start to end could have seen: where a chunk finds the file shorter than it was,
// the input ends there, and chunks counted beyond that point are counted again.
// A descriptor that can seek is left just after the last byte taken (see
// readresult::bytes), whichever way it was read, as a reader in sequence leaves it.
readresult countfd(int fd, Tally& tally);

readresult countfd(int fd, Tally& tally, const countoptions& options);

}  // namespace glyphstat
