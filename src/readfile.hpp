// Reading a file descriptor and counting it: in sequence, or for a large regular file
// in chunks on every core.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fastpass.hpp"
#include "tally.hpp"

namespace glyphstat {

// Outcome of counting a whole file descriptor.
struct readresult {
  bool ok = true;  // false: read(2) or pread(2) failed; `error` holds its errno
  int error = 0;
  // Bytes taken from the input: up to its end, or up to and including the 0x1A that
  // ended it.
  std::uint64_t bytes = 0;
};

// One read(2), or pread(2) at `offset` if that is not negative, retried when a signal
// interrupts it. Returns what the call returns: the bytes read, 0 at the end, or -1
// with errno set.
ssize_t readsome(int fd, void* buffer, std::size_t size, off_t offset = -1);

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

// Reads like pread(2): the bytes read, 0 at the end, or -1 with errno set.
using chunkreader = std::function<ssize_t(int fd, void* buffer, std::size_t size, off_t offset)>;

// How countfd counts. The defaults are what the program uses; tests and benchmarks
// set the others to reach each path. Users have no way to set these.
struct countoptions {
  bool plain = false;              // read(2) in sequence and count with countplain
  kernel which = kernel::automatic;
  unsigned threads = 0;            // at most this many threads; 0: one per hardware thread
  std::uint64_t splitfrom = 0;     // regular files with at least this many bytes left are
                                   // split into chunks; 0: the program's threshold
  std::uint64_t chunksize = 0;     // bytes a chunk; 0: chosen from the file size
  std::size_t buffersize = 0;      // bytes a read; 0: the program's buffer size
  // Reads the chunks instead of pread(2), on the chunks' threads, so that a test can
  // change the file between two reads. Empty: pread(2).
  chunkreader chunkread;
};

readresult countfd(int fd, Tally& tally, const countoptions& options);

}  // namespace glyphstat
