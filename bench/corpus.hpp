// A deterministic English-like text for the benchmarks: words drawn from a list of
// common English words with Zipf-like frequencies, sentences with capitals and
// punctuation, lines of at most 72 columns ending in CR LF, and blank lines between
// paragraphs. The same seed gives the same bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace glyphstat::bench {

// `size` bytes of the text that `seed` starts.
std::string englishtext(std::size_t size, std::uint64_t seed = 1);

}  // namespace glyphstat::bench
