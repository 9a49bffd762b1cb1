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
// the benchmark: German, Russian, Greek, and Chinese (words of one to three
// characters, with no space between them, and Chinese punctuation). Each ends on a
// whole code point, filled up with spaces to `size` bytes.
std::string germantext(std::size_t size, std::uint64_t seed = 1);
std::string russiantext(std::size_t size, std::uint64_t seed = 1);
std::string greektext(std::size_t size, std::uint64_t seed = 1);
std::string chinesetext(std::size_t size, std::uint64_t seed = 1);

// German, Russian and Greek as real documents are, in UTF-8 with LF lines: the
// words of the lists above with about one ASCII token in five between them
// (English words, names, options such as --help, numbers, markup such as <b> and
// \fB, addresses), punctuation, short and long lines, headings, lists, indented
// lines and blank lines. Nothing outside ASCII but the words, so that each has an
// exact copy in the script's single-byte encodings (ISO-8859-1, KOI8-R and
// WINDOWS-1251, ISO-8859-7). Ends as above.
std::string mixedgermantext(std::size_t size, std::uint64_t seed = 1);
std::string mixedrussiantext(std::size_t size, std::uint64_t seed = 1);
std::string mixedgreektext(std::size_t size, std::uint64_t seed = 1);

// `size` bytes drawn uniformly from the 52 ASCII letters and the space, the text
// every n-gram table fills up on (ciphertext goes towards it).
std::string lettertext(std::size_t size, std::uint64_t seed = 1);

// About `size` bytes of CJK ideographs drawn uniformly from the 3,000 from U+4E00 on,
// in lines of 60 (a line end where one would pass `size`): a text of many letters,
// nearly all of whose pairs are distinct, as the pairs of a large real corpus in
// any script with thousands of letters become.
std::string cjk3000text(std::size_t size, std::uint64_t seed = 1);

// An alphabet file of 99 letters, each a class of its own: the 52 ASCII letters and
// 47 Greek ones (past 64 letters, and so past the quadgram tables that every
// alphabet of up to 64 shares); and about `size` bytes drawn uniformly from them and
// the space (a space where a letter would pass `size`).
std::string alphabet99();
std::string letters99text(std::size_t size, std::uint64_t seed = 1);

// The same with 500 letters, the CJK ideographs from U+4E00 on: an alphabet file past
// the dense tables of up to 99 letters, whose n-grams are counted by hash.
std::string alphabet500();
std::string letters500text(std::size_t size, std::uint64_t seed = 1);

}  // namespace glyphstat::bench
