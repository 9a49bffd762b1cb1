/*
 * Gathers a text's first letters as symbols, byte by byte in the classic alphabet or through a
 * unicodereader. Blocks go to add until full() holds, then finish hands the letters over. One
 * letter past the limit is gathered: with a limit of 3, "abcde" leaves four symbols, finish
 * returns three and more() is true.
 */
#include "count/lettersample.hpp"

#include <algorithm>
#include <cerrno>

#include "read/alphabet.hpp"

namespace glyphstat {

// The room for every letter is asked for at once: pages that no letter reaches are
// never touched, and the vector is not copied as it grows.
samplecollector::samplecollector(std::uint64_t limit) : most(limit) { collected.reserve(static_cast<std::size_t>(most + 1)); }

// The reader is given a raw pointer to the decoder, so `decoder` must stay declared before
// `reader`: built first, destroyed last.
samplecollector::samplecollector(const symbolmap& map, std::unique_ptr<encodingdecoder> encoding, std::uint64_t limit)
    : most(limit),
      decoder(std::move(encoding)),
      reader(std::make_unique<unicodereader>(map, decoder.get())),
      spacesymbol(map.spacesymbol()) {
  collected.reserve(static_cast<std::size_t>(most + 1));
}

samplecollector::~samplecollector() = default;

void samplecollector::take(std::span<const std::uint32_t> read) {
  for (const std::uint32_t symbol : read) {
    if (full()) return;
    if (symbol != nonletter && symbol != spacesymbol && symbol != symbolmap::skipped) collected.push_back(symbol);
  }
}

void samplecollector::add(std::span<const unsigned char> block) {
  if (full()) return;
  if (reader != nullptr) {
    reader->read(block, symbols);
    take(symbols);
    // The reader appends, so symbols left here would be taken again with the next block.
    symbols.clear();
    return;
  }
  for (const unsigned char byte : block) {
    if (byte == endoftext) {
      ended = true;
      return;
    }
    const std::uint8_t symbol = alpha2sym(byte);
    if (!isletter(symbol)) continue;
    collected.push_back(symbol);
    if (full()) return;
  }
}

std::vector<std::uint32_t> samplecollector::finish() {
  if (reader != nullptr && !full()) {
    reader->finish(symbols);
    take(symbols);
    symbols.clear();
  }
  // Settled before the move empties `collected`; afterwards more() has only this flag to go by.
  beyond = collected.size() > most;
  std::vector<std::uint32_t> letters = std::move(collected);
  if (letters.size() > most) letters.resize(static_cast<std::size_t>(most));
  return letters;
}

readresult collectsample(int fd, off_t offset, std::uint64_t length, samplecollector& collector) {
  if (collector.full()) return {};
  readbuffer buffer(defaultbuffer);
  return readsequence(fd, buffer, offset, length, {}, [&](std::span<const unsigned char> block) {
    collector.add(block);
    return taken{block.size(), collector.full()};
  });
}

}  // namespace glyphstat
