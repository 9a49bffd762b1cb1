// What is made of a tally: the report, the JSON tally, an export or a picture, with
// the statistics where they are asked for; the same for the library and the
// command line.
#pragma once

#include <optional>
#include <string>

#include "analyse/stats.hpp"
#include "lib/reading.hpp"
#include "render/exports.hpp"
#include "render/pictures.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"
#include "tally/view.hpp"

namespace glyphstat {

// What the statistics read besides the tally.
struct statsinputs {
  std::optional<reference> against;  // the reference
  letterview shiftreference;         // its letters folded by case, as the statistics compare them
  lettersample sample;               // the text's first letters, where they were read
};

// What is asked of a result.
struct resultrequest {
  exportformat format = exportformat::report;
  int top = topdigraphs;  // the pairs and n-grams the report lists at most
  bool stats = false;
  int periods = 20;       // the period search's longest period; 0: none
  bool shifts = false;
  bool key = false;
  int keyperiod = 0;      // the key's period; 0: the best the period search finds
  std::string title;      // what the pictures are of
  std::string language;   // the language the oxeylyzer document names
  bool linear = false;    // a linear colour scale for the heat map
  int columns = 80;       // the width of the bars
  chartchoice chart = chartchoice::all;  // the pictures' charts: all, or one alone
  bool alphabetical = false;  // the letter charts in the alphabet's order
  double width = 0, height = 0;  // the pictures' size in CSS pixels; 0: their own
};

// The letters of `tally` in lower case.
letterview lowerletters(const Tally& tally);

// Folds `tally` and the first letters of its text as -i asks, where its reading has
// not folded it already (a classic text is counted as it stands, and folded after).
void foldtext(Tally& tally, lettersample& sample);

// The letters of `tally` (folded by case) that occur, and how many of them the
// reference of `inputs` holds.
sharedletters referenceshare(const Tally& tally, const statsinputs& inputs);

// The statistics of `tally` (folded by -i already) as `how` asks for them; takes the
// letters of `inputs.sample`.
statistics statsof(const Tally& tally, const resultrequest& how, statsinputs& inputs);

// The output of `tally` (folded by -i already) in any format but klo, which is a
// directory (writeklo); takes the letters of `inputs.sample`.
std::string renderresult(const Tally& tally, const resultrequest& how, statsinputs& inputs);

}  // namespace glyphstat
