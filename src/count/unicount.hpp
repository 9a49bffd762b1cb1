// Counting a text read in an alphabet other than the classic one (see reading.hpp for
// the rules that turn its bytes into symbols): a histogram of (previous symbol,
// symbol) pairs, from which every count of an Tally follows, as the classic
// fast pass does. The text begins as if after a space.
//
// Two ways to the same counts: the plain reference (unicodereader, a code point at a
// time, then the counting rules symbol by symbol), and the fast pass for UTF-8,
// which decodes, normalizes and classifies in one loop over the bytes and takes the
// reference's steps only where a code point needs them. Tests hold the two equal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "count/readfile.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

using blocklist = std::span<const std::span<const unsigned char>>;

// The reference: reads `blocks` in turn with unicodereader (UTF-8, or the encoding of
// `encoding` where one is given) and counts the symbols by the counting rules.
// Fills in the letters, counts and ill-formed count of `tally` (whose name and
// reading the caller sets).
void countreference(Tally& tally, const symbolmap& map, blocklist blocks, encodingdecoder* encoding = nullptr);

// A symbol map prepared for the fast pass: what it needs to know of each code point
// of U+0000..U+07FF (ASCII and the two-byte sequences), looked up in the Unicode
// data once, about a millisecond, which is more than counting a short text costs.
// Made once for a reading, it serves every count in that reading, on any number of
// threads at once. `map` must outlive it.
class utf8tables {
 public:
  explicit utf8tables(const symbolmap& map);

  const symbolmap& map() const { return *of; }
  // The fast pass's entry for each of those code points (unicount.cpp says what an
  // entry holds).
  const std::array<std::uint32_t, 0x800>& low() const { return entries; }
  // The ASCII letters outside the alphabet, which the fast pass counts as symbols of
  // their own after the space (the first is the space symbol + 1), as
  // symbolmap::outsideletter gives them; and the symbols of the fast pass in all.
  const std::vector<char32_t>& asciioutside() const { return extras; }
  std::uint32_t width() const { return of->spacesymbol() + 1 + static_cast<std::uint32_t>(extras.size()); }

 private:
  const symbolmap* of;
  std::array<std::uint32_t, 0x800> entries{};
  std::vector<char32_t> extras;
};

// The fast pass over UTF-8 `blocks` in turn, cut anywhere: the same counts as
// countreference, with every kernel. Blocks dense in two-byte sequences go to the
// AVX2 loop with kernel::avx2 or kernel::triples (which the CPU must have), and
// with kernel::automatic where it has it; to the byte loop with kernel::portable.
// Given the map alone, it prepares the map's tables for this call.
void countutf8(Tally& tally, const utf8tables& tables, blocklist blocks, kernel which = kernel::automatic);
void countutf8(Tally& tally, const symbolmap& map, blocklist blocks, kernel which = kernel::automatic);

// The fast pass over `blocks` in turn in the encoding of `encoding` (cut anywhere):
// each block turned into UTF-8 (count/encoded.hpp) and counted as countutf8 counts,
// to the same counts as countreference with `encoding`. Only the encoding's name is
// taken from `encoding`, not its state.
void countencoded(Tally& tally, const utf8tables& tables, blocklist blocks, const encodingdecoder& encoding,
                  kernel which = kernel::automatic);
void countencoded(Tally& tally, const symbolmap& map, blocklist blocks, const encodingdecoder& encoding,
                  kernel which = kernel::automatic);

// Reads `fd` from its current offset to its end and counts it into `tally` (as
// countreference fills it): with the fast pass, UTF-8 or another encoding (as
// countencoded, taking only the name of `encoding`), a large regular file in chunks
// on every core. options.plain takes the reference, and options.which the kernel of
// the fast pass (as countutf8 takes it). Stops at the first read error and reports it.
// Given the map alone, it prepares the map's tables for this call where the fast
// pass reads.
//
// A regular file that becomes shorter while its chunks are read ends, for this
// reading, where a chunk found it ending, and chunks counted past that are counted
// again (count/driver.hpp): the tally is of what one reading could have seen.
// A descriptor that can seek is left just after the last byte read.
readresult countunicodefd(int fd, const utf8tables& tables, encodingdecoder* encoding, Tally& tally,
                          const countoptions& options = {});
readresult countunicodefd(int fd, const symbolmap& map, encodingdecoder* encoding, Tally& tally,
                          const countoptions& options = {});

// True if a chunk of a UTF-8 text may begin at `at` in `bytes`: the reference reading
// is then in the same state there whatever came before, but for the symbol before it.
// That holds where a well-formed sequence starts (a byte that is no continuation byte
// always starts one) whose code point is an NFC boundary (nothing before it can
// compose with it). `bytes` must hold at least the 4 bytes from `at` on, or all up to
// the end of the input.
bool chunkstart(std::span<const unsigned char> bytes, std::size_t at);

}  // namespace glyphstat
