// Deterministic texts for the benchmarks. The English-like one: words drawn from a list of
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

// Texts of the same kind in UTF-8, lines ending in LF, from word lists written for
// the benchmark: German, Russian, and Chinese (words of one to three characters,
// with no space between them, and Chinese punctuation). Each ends on a whole code
// point, filled up with spaces to `size` bytes.
std::string germantext(std::size_t size, std::uint64_t seed = 1);
std::string russiantext(std::size_t size, std::uint64_t seed = 1);
std::string chinesetext(std::size_t size, std::uint64_t seed = 1);

}  // namespace glyphstat::bench
