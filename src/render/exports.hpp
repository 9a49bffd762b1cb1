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

#include "tally/view.hpp"

namespace glyphstat {

// stats: the statistics section alone (render/stats.hpp); html, svg and bars: the pictures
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
