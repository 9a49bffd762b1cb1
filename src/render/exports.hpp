// The outputs besides the report and the JSON tally: files that spreadsheets, layout
// analysers and cipher solvers load, each a function of a tally.
//
//   tsv        a header line "n<TAB>gram<TAB>count", then every counted gram: n = 1
//              to 4, then the skipgrams as s1, s2, s3 with the gap shown as "_", by
//              n, then by falling count; spaces as they are
//   klo        a directory of 1-grams.txt, 2-grams.txt, 3-grams.txt (and 4-grams.txt
//              with quadgrams): "count gram" lines by falling count, spaces kept
//   oxeylyzer  one JSON object: "language", then "characters", "bigrams",
//              "skipgrams", "skipgrams2", "skipgrams3" and "trigrams", each mapping
//              a gram of letters alone to its share of its table's total
//   quadgrams  letter-only quadgrams in upper case (Turkish upper case for the tr and
//              az alphabets), "TION 13168375", by falling count
//
// Equal counts are listed as the report lists them: by the last symbol, then the one
// before it, in the alphabet's order (the space last); the upper-case quadgrams, whose
// counts add the forms of every case, by the bytes of the gram.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alphatally.hpp"
#include "grams.hpp"
#include "tally.hpp"

namespace glyphstat {

// stats: the statistics section alone (stats.hpp); html, svg and bars: the pictures
// (pictures.hpp).
enum class exportformat { report, json, tsv, klo, oxeylyzer, quadgrams, stats, html, svg, bars };

// The format called `name`; false if there is none.
bool findformat(std::string_view name, exportformat& format);
const char* formatname(exportformat format);
// Every format's name, for messages: "report, json, ...".
std::string formatnames();

// What a format shows, and so what must be counted for it.
struct formatneeds {
  int ngrams = 2;
  int skipgrams = 0;
};
formatneeds needsof(exportformat format);

// A tally as the exports see it, the same for the classic alphabet and the others:
// symbols 1..space (the last the space), each with its printed form, and the counts
// of every gram of letters and spaces by length.
struct exportview {
  std::uint32_t space = 0;
  std::vector<std::string> forms;  // [symbol]: UTF-8; the space is " "
  std::vector<char32_t> points;    // [symbol]: the code point of that form
  std::array<gramcounts, 3> grams;  // [1] single symbols, [2] pairs (gramkey of two symbols)
  const gramtally* more = nullptr;  // trigrams, quadgrams and skipgrams
  bool turkish = false;             // upper case as Turkish has it: i is İ
  const gramcounts& table(int length) const { return length <= 2 ? grams[static_cast<std::size_t>(length)] : more->table(length); }
  int longest() const { return more->ngrams; }
};

// The view of `tally`, which must outlive it.
exportview viewof(const Tally& tally);
exportview viewof(const alphatally& tally);

std::string writetsv(const exportview& view);

struct exportfile {
  std::string name;  // within the directory
  std::string text;
};
std::vector<exportfile> writeklo(const exportview& view);

// `language` names the corpus in the document.
std::string writeoxeylyzer(const exportview& view, std::string_view language);

std::string writequadgrams(const exportview& view);

}  // namespace glyphstat
