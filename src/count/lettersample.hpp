// The first letters of a text, in order: what the period search and the decoded
// shifts of the statistics read, and which no tally keeps (a tally holds counts of
// pairs, not positions). Collected in a pass of its own over the start of the input:
// a second reading of a file, from where the count began; for an input that can be
// read only once (a pipe), from the blocks the count reads, as it reads them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "count/readfile.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"

namespace glyphstat {

// The letters a sample holds at most: 10 Mi of them, 40 MiB. The period search
// takes one step a letter and a period; a ciphertext is far shorter, and the
// periods of a corpus this long are settled long before its end.
inline constexpr std::uint64_t mostsampleletters = std::uint64_t{10} << 20;

// Collects the letters of a text given in blocks cut anywhere, read as the count
// reads it, up to a number of letters.
class samplecollector {
 public:
  // The classic reading: the 52 ASCII letters up to the first 0x1A, as symbols
  // 1..52 (a carriage return drops out, and takes no letter with it).
  explicit samplecollector(std::uint64_t most = mostsampleletters);
  // A reading in an alphabet: its classes as symbols 1..C (for "auto", a code
  // point plus one). `encoding` is a decoder of its own for this pass (none: UTF-8).
  samplecollector(const symbolmap& map, std::unique_ptr<encodingdecoder> encoding,
                  std::uint64_t most = mostsampleletters);
  ~samplecollector();
  samplecollector(const samplecollector&) = delete;
  samplecollector& operator=(const samplecollector&) = delete;

  // Takes the letters of `block`, as far as there is room.
  void add(std::span<const unsigned char> block);
  // Whether no more letters are wanted: the limit and one more (which tells that
  // the text goes on) were taken, or the input ended at a 0x1A.
  bool full() const { return collected.size() > most || ended; }
  // The input has ended: takes the letters held back (the end of a UTF-8 sequence or
  // of a normalization), and returns the first letters, up to the limit.
  std::vector<std::uint32_t> finish();
  // Whether the text holds more letters than finish() returned.
  bool more() const { return beyond || collected.size() > most; }

 private:
  void take(std::span<const std::uint32_t> symbols);

  std::uint64_t most;
  std::unique_ptr<encodingdecoder> decoder;
  std::unique_ptr<unicodereader> reader;  // none: the classic reading
  std::uint32_t spacesymbol = 0;
  std::vector<std::uint32_t> collected;
  std::vector<std::uint32_t> symbols;
  bool ended = false;   // classic: a 0x1A was seen
  bool beyond = false;  // finish() left letters out
};

// Reads the `length` bytes of `fd` from `offset` on by pread(2) (those the count took:
// a file that grew since is not read further), handing each block to `collector`,
// until it is full or the input ends. Fails as readsome does.
readresult collectsample(int fd, off_t offset, std::uint64_t length, samplecollector& collector);

}  // namespace glyphstat
