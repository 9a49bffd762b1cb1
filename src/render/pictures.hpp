// The report as pictures: one self-contained SVG document, or one HTML page holding
// it, and a bar chart for the terminal. Each is a function of a tally (as the
// exports see it, exports.hpp), never of the text.
//
// What is drawn, each chart with a title that says what it shows and its total:
//   - the letters by falling count, a bar each whose length is its share, the count
//     and share above it where they fit, the cumulative share as a line, and with a
//     reference the reference's share of each letter as a mark on its bar;
//   - the doubled, initial and ending letters, three smaller charts of the same kind;
//   - the pairs as a heat map of (first letter, second letter) in the alphabet's order,
//     the space as a row (word beginnings) and a column (word endings) set apart,
//     coloured by the viridis scale, logarithmic unless asked otherwise, with a
//     legend; letters with no count drop out of both axes;
//   - with the statistics, their lines as a table.
// Every bar and cell carries <title>GRAM: COUNT (SHARE%)</title>, with the count and
// the share as the report prints them, and data-count="COUNT": what a browser shows
// on hover, what a screen reader reads, and what a test can check. Text is text.
//
// Labels: every bar has its letter, and no label overlaps another. Sizes are judged
// from DejaVu Sans's advances (the widest common sans-serif font): letters that do
// not fit are set smaller, down to 7 px, or turned, and a chart too narrow even so
// is drawn wider (the document with it); headings wrap. The colour legend is ticked
// at round counts.
//
// Size: the letter chart shows at most `mostbars` letters and the heat map the
// `mostheatletters` most frequent letters, so that a page of the automatic alphabet on
// a text of thousands of letters stays small; a chart that leaves letters out says so
// in its title. The classic alphabet is never cut.
#pragma once

#include <string>

#include "render/compare.hpp"
#include "render/exports.hpp"
#include "render/stats.hpp"

namespace glyphstat {

inline constexpr std::size_t mostbars = 120;
inline constexpr std::size_t mostsmallbars = 60;
inline constexpr std::size_t mostheatletters = 60;

// What a picture draws: every chart, or one alone.
enum class chartchoice { all, letters, doubled, initial, ending, pairs, stats };

struct picturerequest {
  std::string title;  // what the pictures are of: the input's name
  std::string lang = "und";  // the text's language tag, "und" if unknown
  bool linear = false;       // a linear colour scale for the heat map instead of a logarithmic one
  const statistics* stats = nullptr;  // the statistics table, where asked for
  // The reference's letters: its share of each letter is marked on the letter's bar
  // (a letter is matched by its form; for a reference without case, by its lower case).
  const reference* against = nullptr;
  chartchoice chart = chartchoice::all;  // one chart alone, with a margin around it and the document its size
  bool alphabetical = false;  // the letter charts in the alphabet's order, not by falling count
  // The document's size in CSS pixels, where given (0: as the charts need): the charts
  // are laid out that wide (one alone, that high too), and the layout is scaled to fit.
  double width = 0, height = 0;
};

// The SVG document, ending in a newline.
std::string writesvg(const exportview& view, const picturerequest& request);

// The HTML page, ending in a newline: the same pictures inline, no script, no
// resource from anywhere else.
std::string writehtml(const exportview& view, const picturerequest& request);

// What the pictures of two texts compared draw.
struct comparepicture {
  bool byrank = false;  // the letters paired by rank, not by letter (and no heat map)
  chartchoice chart = chartchoice::all;  // all, letters or pairs
  bool alphabetical = false;  // by letter: in the alphabet's order, not A's by falling count
  double width = 0, height = 0;  // as picturerequest's
};

// Two texts compared as pictures, an SVG document or an HTML page: the letters of
// both as pairs of bars (A and B in two colours, named in a legend), and the
// difference of their pairs' shares as a heat map on a diverging scale. Every bar
// carries <title>LETTER: COUNT (SHARE%)</title> and data-count (of a table of
// shares, a reference: <title>LETTER: SHARE%</title> and data-share); every cell
// <title>PAIR: A COUNT (SHARE%), B COUNT (SHARE%), B − A DIFFERENCE</title>,
// data-count-a and data-count-b.
std::string writecomparesvg(const comparedtext& a, const comparedtext& b, const comparepicture& how);
std::string writecomparehtml(const comparedtext& a, const comparedtext& b, const comparepicture& how);

// The letter frequencies as a bar chart of Unicode block characters, at most
// `columns` columns wide.
std::string writebars(const exportview& view, int columns);

}  // namespace glyphstat
