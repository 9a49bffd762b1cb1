#include "render/pictures.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/charconv.hpp"
#include "render/report.hpp"

namespace glyphstat {

namespace {

// ---- what is drawn ----

// One bar or cell: its label, count, and share as the report prints it.
struct mark {
  std::string gram;
  count value = 0;
  std::string share;      // "12.7", as the report's column has it
  double fraction = 0;    // value / total, for the bar's length
  std::uint32_t symbol = 0;  // the letter; in the heat map, the first letter
  std::uint32_t column = 0;  // in the heat map, the second letter
  bool tabled = false;       // a share from a table of shares (a reference), which has no count
};

std::string trimmed(const std::string& text) { return text.substr(std::min(text.find_first_not_of(' '), text.size())); }

// A space in a gram's label: an open box, so that it can be seen.
constexpr const char* shownspace = "\u2423";

std::string formof(const exportview& view, std::uint32_t symbol) {
  return symbol == view.space ? std::string(shownspace) : view.forms[symbol];
}

count pairof(const exportview& view, std::uint32_t earlier, std::uint32_t later) {
  return view.grams[2].countof(packgram(std::array{earlier, later}));
}

count letterof(const exportview& view, std::uint32_t symbol) {
  return view.grams[1].countof(symbol);
}

// The totals of the report's sections, from the view.
struct totals {
  count letters = 0, doubled = 0, initial = 0, ending = 0, pairs = 0;
};

totals totalsof(const exportview& view) {
  totals sum;
  for (std::uint32_t symbol = 1; symbol < view.space; ++symbol) {
    sum.letters += letterof(view, symbol);
    sum.doubled += pairof(view, symbol, symbol);
    sum.initial += pairof(view, view.space, symbol);
    sum.ending += pairof(view, symbol, view.space);
  }
  sum.pairs = sum.letters == 0 ? 0 : sum.letters - 1;
  return sum;
}

// The letters with a count of `valueof(symbol)`, by falling count, equal counts in
// the alphabet's order, at most `most`; `all` is how many there were.
template <class Value>
std::vector<mark> ranked(const exportview& view, Value&& valueof, count total, bool lettertable, std::size_t most,
                         std::size_t& all) {
  std::vector<mark> marks;
  for (std::uint32_t symbol = 1; symbol < view.space; ++symbol) {
    const count value = valueof(symbol);
    if (value == 0) continue;
    mark entry;
    entry.symbol = symbol;
    entry.value = value;
    entry.share = trimmed(percent(lettertable ? lettershare(value, total) : share(value, total)));
    entry.fraction = static_cast<double>(value) / static_cast<double>(total);
    marks.push_back(std::move(entry));
  }
  std::stable_sort(marks.begin(), marks.end(), [](const mark& a, const mark& b) { return a.value > b.value; });
  all = marks.size();
  if (marks.size() > most) marks.resize(most);
  return marks;
}

// ---- SVG ----

// The UTF-8 sequence at `at` of `text`, if it is a well-formed one of two to four
// bytes: its length and code point; 0 otherwise.
std::size_t sequenceat(std::string_view text, std::size_t at, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                              : 0;
  if (length == 0 || at + length > text.size()) return 0;
  point = lead & (0x7Fu >> length);
  for (std::size_t next = 1; next < length; ++next) {
    const auto byte = static_cast<unsigned char>(text[at + next]);
    if ((byte & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte & 0x3Fu);
  }
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

// The characters that no document should hold: the controls but tab, line feed and
// carriage return (C0, DEL and C1, which XML forbids or an HTML5 parser reports),
// and the noncharacters (U+FDD0..U+FDEF, and the last two of every plane).
bool forbidden(char32_t c) {
  if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
  return (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The explicit bidirectional formatting characters that open or close something:
// the embeddings and overrides (U+202A..U+202E) and the isolates (U+2066..U+2069).
bool bidicontrol(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// `text` as XML character data: the markup characters escaped, and the forbidden
// characters and each byte that is not UTF-8 (which a file name or an alphabet file
// may hold) as U+FFFD. A piece of
// text that holds bidirectional controls is isolated (U+2068 first, U+2069 last,
// and a U+2069 for each isolate it leaves open; a U+2069 that would close more than
// it opened becomes U+FFFD), so that no override it opens reaches the text around it.
void appendescaped(std::string& out, std::string_view text) {
  bool isolated = false;
  for (std::size_t at = 0; at < text.size() && !isolated; ++at) {
    char32_t point = 0;
    if (sequenceat(text, at, point) == 3 && bidicontrol(point)) isolated = true;
  }
  if (isolated) out += "\u2068";
  int open = 0;  // isolates the text has opened and not closed
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      char32_t point = 0;
      const std::size_t length = sequenceat(text, at, point);
      if (length == 0) {
        out += "\uFFFD";  // not UTF-8, as a file name may be
        continue;
      }
      if (point >= 0x2066 && point <= 0x2068) ++open;
      const bool unmatched = point == 0x2069 && open-- == 0;
      if (unmatched) open = 0;
      if (forbidden(point) || unmatched) {
        out += "\uFFFD";
      } else {
        out.append(text.substr(at, length));
      }
      at += length - 1;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += forbidden(byte) ? "\uFFFD" : std::string(1, c);
    }
  }
  if (isolated) {
    for (; open > 0; --open) out += "\u2069";
    out += "\u2069";
  }
}

// The code points of UTF-8 `text`.
std::size_t codepoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A round step for an axis of about `rough`: 1, 2 or 5 times a power of ten.
double roundstep(double rough) {
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double step : {1.0, 2.0, 5.0}) {
    if (rough <= step * power) return step * power;
  }
  return 10 * power;
}

std::string plural(count value, const char* one, const char* many) {
  return std::to_string(value) + " " + (value == 1 ? one : many);
}

std::string escaped(std::string_view text) {
  std::string out;
  appendescaped(out, text);
  return out;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string counttext(count value) { return std::to_string(value); }

// The pictures are written by appending their pieces to one string in place: a
// picture has thousands of figures, and a temporary string for each (and for each
// concatenation of them) cost more than drawing it.

// A figure as number() writes it, "%.1f": std::to_chars rounds as printf does, and
// the text is cut at 31 characters, as number()'s buffer cuts it.
struct fixed1 {
  double value;
};

inline void appendpart(std::string& out, std::string_view text) { out += text; }

inline void appendpart(std::string& out, fixed1 figure) {
  char text[400];  // room for any double in fixed notation
  const auto written = doublechars(text, text + sizeof text, figure.value, 1);
  out.append(text, std::min<std::size_t>(static_cast<std::size_t>(written.ptr - text), 31));
}

inline void appendpart(std::string& out, count value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

template <class... Parts>
void append(std::string& out, const Parts&... parts) {
  (appendpart(out, parts), ...);
}

// ---- the sizes of text ----

// The advance of each printable ASCII character (from the space to the tilde) in
// thousandths of an em, regular and bold: those of DejaVu Sans, the widest of the
// common sans-serif fonts (Liberation Sans, Arial and Helvetica are narrower), so
// that a label estimated to fit fits in any of them.
constexpr std::array<std::uint16_t, 95> regularwidths = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636, 636, 636, 636, 636, 636,
    636, 636, 337, 337, 838, 838, 838, 531, 1000, 711, 686, 698, 770, 632, 575, 775, 752, 295, 298, 657, 557, 863, 748, 787,
    603, 787, 695, 635, 595, 732, 684, 989, 685, 612, 685, 390, 337, 390, 838, 501, 500, 613, 635, 550, 635, 615, 346, 635,
    634, 278, 279, 579, 278, 974, 634, 612, 635, 635, 395, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
constexpr std::array<std::uint16_t, 95> boldwidths = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365, 696, 696, 696, 696, 696, 696, 696, 696,
    696, 696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830, 683, 683, 821, 837, 372, 375, 777, 637, 995, 837, 850,
    733, 850, 770, 678, 704, 812, 774, 1103, 771, 725, 725, 457, 365, 457, 838, 500, 500, 675, 716, 593, 716, 678, 406, 716,
    712, 343, 345, 666, 343, 1042, 712, 687, 716, 716, 494, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};

// The height of a line of text, ascent and descent, in em (DejaVu Sans: 0.93 and 0.24).
constexpr double lineheight = 1.17;

// The width of `text` in em, from above: ASCII as above; a wide (East Asian) character
// 1 em, a capital beyond ASCII as wide as the widest Cyrillic capitals, any other
// letter as wide as the widest small ones, a combining mark nothing.
double emwidth(std::string_view text, bool bold = false) {
  double sum = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      sum += byte >= 0x20 && byte < 0x7F ? (bold ? boldwidths : regularwidths)[byte - 0x20] / 1000.0 : 1.0;
      ++at;
      continue;
    }
    char32_t point = 0;
    const std::size_t length = sequenceat(text, at, point);
    if (length == 0) {
      sum += 1.0;  // drawn as U+FFFD
      ++at;
      continue;
    }
    at += length;
    const int columns = utf8proc_charwidth(static_cast<utf8proc_int32_t>(point));
    if (columns == 0) continue;
    if (columns == 2) {
      sum += 1.0;
    } else if (utf8proc_category(static_cast<utf8proc_int32_t>(point)) == UTF8PROC_CATEGORY_LU) {
      sum += bold ? 1.25 : 1.1;
    } else {
      sum += bold ? 1.1 : 0.95;
    }
  }
  return sum;
}

// `text` in lines no wider than `width` pixels at `size` pixels, broken after "; ",
// then after ", ", then at spaces; a word wider than `width` stands on a line of its
// own. One line where it fits.
std::vector<std::string> wrapped(const std::string& text, double width, double size, bool bold) {
  if (emwidth(text, bold) * size <= width) return {text};
  for (const std::string_view breaks : {"; ", ", ", " "}) {
    // The pieces, each ending in its break but the last.
    std::vector<std::string> pieces;
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t found = text.find(breaks, from);
      const std::size_t end = found == std::string::npos ? text.size() : found + breaks.size();
      pieces.push_back(text.substr(from, end - from));
      from = end;
    }
    std::vector<std::string> lines;
    bool fits = true;
    for (const std::string& piece : pieces) {
      std::string joined = lines.empty() ? piece : lines.back() + piece;
      while (!joined.empty() && joined.back() == ' ') joined.pop_back();
      std::string alone = piece;
      while (!alone.empty() && alone.back() == ' ') alone.pop_back();
      if (!lines.empty() && emwidth(joined, bold) * size <= width) {
        lines.back() += piece;
      } else {
        if (emwidth(alone, bold) * size > width) fits = false;
        lines.push_back(piece);
      }
    }
    if (fits || breaks == " ") {
      for (std::string& line : lines) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
      }
      return lines;
    }
  }
  return {text};
}

// The widest of `lines`, in pixels at `size`.
double widestline(const std::vector<std::string>& lines, double size, bool bold) {
  double most = 0;
  for (const std::string& line : lines) most = std::max(most, emwidth(line, bold) * size);
  return most;
}

// The letters under a chart's bars and along a heat map's axes: 11 px where they fit,
// else smaller, down to 7 px; below that the chart grows.
constexpr double labelsize = 11, smallestlabel = 7;

// How the letters under a chart's bars are set: upright, or turned to read upwards.
struct labelfit {
  double size = labelsize;
  bool turned = false;
};

// The least room between two labels side by side, in pixels.
constexpr double labelgap = 0.3;

// The largest size at which labels fit bars `step` pixels apart, each size upright
// before turned, where two neighbours upright take `pair` em (widestpair); none if
// none fits at the smallest size.
std::optional<labelfit> fitlabels(double pair, double step) {
  for (double size = labelsize; size >= smallestlabel; size -= 0.5) {
    if (pair * size + labelgap <= step) return labelfit{size, false};
    if (lineheight * size + labelgap <= step) return labelfit{size, true};
  }
  return std::nullopt;
}

// The step between bars at which their labels fit at the smallest size.
double neededstep(double pair) { return std::min(pair, lineheight) * smallestlabel + labelgap; }

// ", font-size" for a label of `size` pixels: nothing at the size the style sheet gives.
void appendsize(std::string& out, double size, double usual) {
  if (size != usual) append(out, " style=\"font-size:", fixed1{size}, "px\"");
}

// The colour of t in [0, 1] on the viridis scale (perceptually uniform, readable
// with every common colour-vision deficiency), from its published stops.
constexpr std::array<std::array<int, 3>, 11> viridis = {{
    {0x44, 0x01, 0x54}, {0x48, 0x24, 0x75}, {0x41, 0x44, 0x87}, {0x35, 0x5f, 0x8d}, {0x2a, 0x78, 0x8e}, {0x21, 0x91, 0x8c},
    {0x22, 0xa8, 0x84}, {0x44, 0xbf, 0x70}, {0x7a, 0xd1, 0x51}, {0xbd, 0xdf, 0x26}, {0xfd, 0xe7, 0x25},
}};

// Appends the colour of t in [0, 1] on a scale of 11 stops, as "#rrggbb".
void appendstops(std::string& out, double t, const std::array<std::array<int, 3>, 11>& stops) {
  t = std::clamp(t, 0.0, 1.0) * 10;
  const auto low = static_cast<std::size_t>(std::min(std::floor(t), 9.0));
  const double within = t - static_cast<double>(low);
  static constexpr char digits[] = "0123456789abcdef";
  char text[7] = {'#'};
  for (std::size_t c = 0; c < 3; ++c) {
    // Each channel is 0..255, the stops' range.
    const auto channel = static_cast<unsigned>(std::lround(stops[low][c] + (stops[low + 1][c] - stops[low][c]) * within));
    text[1 + 2 * c] = digits[channel >> 4 & 0xF];
    text[2 + 2 * c] = digits[channel & 0xF];
  }
  out.append(text, sizeof text);
}

// Appends the colour of t in [0, 1] on the viridis scale.
void appendcolour(std::string& out, double t) { appendstops(out, t, viridis); }

// Ends the element of a bar or cell begun in `out` with its count and its accessible
// text, "GRAM: COUNT (SHARE%)".
void appendtitled(std::string& out, const mark& entry) {
  if (entry.tabled) {
    // "GRAM: SHARE%": a table of shares has no counts.
    out += " data-share=\"";
    appendescaped(out, entry.share);
    out += "\"><title>";
    appendescaped(out, entry.gram);
    out += ": ";
    appendescaped(out, entry.share);
    out += "%</title></rect>\n";
    return;
  }
  append(out, " data-count=\"", entry.value, "\"><title>");
  // Escaped piece by piece: the count and the share are ASCII, which no escape
  // reaches across.
  appendescaped(out, entry.gram);
  append(out, ": ", entry.value, " (");
  appendescaped(out, entry.share);
  out += "%)</title></rect>\n";
}

constexpr double width = 1000;

// A bar chart at (x, y) of size w x h: `marks` in their order, the share as their
// height. With `cumulative`, the cumulative share as a line on a scale of its own;
// with `against`, the reference's share of each bar's letter as a mark.
struct chart {
  std::string id, heading;
  std::vector<mark> marks;
  double x = 0, y = 0, w = 0, h = 0;
  bool cumulative = false;
  bool labels = false;  // the count and share above (or in) each bar where they fit
  std::vector<double> expected;  // [bar]: the reference's share, or a negative value
  // Bars side by side in each place (two texts compared), and whether the place has
  // one letter under it (the first bar's) rather than one under each bar.
  std::size_t group = 1;
  bool onelabel = false;
  std::vector<std::string> barclass;  // [bar in its place]: its class besides "bar"
  // A line below the heading: (class, text) pairs, each a swatch of its class's
  // colour and its text, such as the names of the two texts compared.
  std::vector<std::pair<std::string, std::string>> legend;
};

constexpr double headingsize = 14, ticksize = 10, countsize = 9;
constexpr double headingstep = 17;  // from one line of a heading to the next

// The widest letter under a chart's bars, in em.
double widestgram(const std::vector<mark>& marks) {
  double most = 0;
  for (const mark& entry : marks) most = std::max(most, emwidth(entry.gram));
  return most;
}

// The widest two neighbours of `widths` take side by side, each centred on its place:
// the mean of their widths (for one alone, its width).
double widestpair(const std::vector<double>& widths) {
  double most = widths.size() == 1 ? widths[0] : 0;
  for (std::size_t at = 1; at < widths.size(); ++at) most = std::max(most, (widths[at - 1] + widths[at]) / 2);
  return most;
}

// The same of the letters under a chart's bars.
double widestpair(const std::vector<mark>& marks) {
  std::vector<double> widths;
  for (const mark& entry : marks) widths.push_back(emwidth(entry.gram));
  return widestpair(widths);
}

// The step between the bars of a plot `plot` wide: 28 pixels at most.
double stepof(std::size_t n, double plot) { return n == 0 ? 0 : std::min(28.0, plot / static_cast<double>(n)); }

// The marks that have a letter under them: every bar, or the first of each place.
std::vector<mark> labelled(const chart& drawn) {
  if (!drawn.onelabel) return drawn.marks;
  std::vector<mark> first;
  for (std::size_t at = 0; at < drawn.marks.size(); at += drawn.group) first.push_back(drawn.marks[at]);
  return first;
}

// The places of a chart's bars, and how many labels stand in each.
std::size_t placesof(const chart& drawn) { return (drawn.marks.size() + drawn.group - 1) / drawn.group; }
double labelsper(const chart& drawn) { return drawn.onelabel ? 1.0 : static_cast<double>(drawn.group); }

// The width of the legend line's texts and swatches.
double legendwidth(const chart& drawn) {
  double sum = 0;
  for (const auto& [kind, text] : drawn.legend) sum += 14 + emwidth(text) * 11 + 16;
  return sum;
}

// The width a chart needs: its own, or more where the letters under its bars or a word
// of its heading need more.
double chartwidth(const chart& drawn) {
  double w = drawn.w;
  const std::size_t n = placesof(drawn);
  const double pair = widestpair(labelled(drawn));
  if (n > 0 && !fitlabels(pair, stepof(n, w - 80) / labelsper(drawn))) {
    w = std::max(w, static_cast<double>(n) * labelsper(drawn) * neededstep(pair) + 80);
  }
  return std::max({w, widestline(wrapped(drawn.heading, w, headingsize, true), headingsize, true), legendwidth(drawn)});
}

// The heights of the heading's lines below the first.
double headingextra(const std::vector<std::string>& lines) { return headingstep * static_cast<double>(lines.size() - 1); }

// Appends the heading's lines at (x, y), the first line's baseline at y + 14.
void appendheading(std::string& out, const std::vector<std::string>& lines, double x, double y) {
  for (std::size_t line = 0; line < lines.size(); ++line) {
    append(out, "<text class=\"heading\" x=\"", fixed1{x}, "\" y=\"", fixed1{y + 14 + headingstep * static_cast<double>(line)},
           "\">");
    appendescaped(out, lines[line]);
    out += "</text>\n";
  }
}

// A tick on the share axis, in per cent with as many decimals as the step needs.
std::string sharetick(double at, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f%%", std::min(decimals, 4), at);
  return text;
}

// The text of a bar's count and share, "COUNT · SHARE%".
std::string countlabel(const mark& entry) { return counttext(entry.value) + " \u00b7 " + entry.share + "%"; }

// Draws the chart; `drawn.w` is at least chartwidth(drawn).
// What stands above and below a chart's plot: the heading's lines (and the legend's
// line), and the letters under the bars, as they are set.
struct chartframe {
  std::vector<std::string> heading;
  double above = 28;  // from the chart's top to the plot's
  labelfit fit;
  double below = 22;  // from the axis to the chart's bottom
};

chartframe frameof(const chart& drawn) {
  chartframe frame;
  frame.heading = wrapped(drawn.heading, drawn.w, headingsize, true);
  frame.above = 28 + headingextra(frame.heading) + (drawn.legend.empty() ? 0 : 18);
  const std::vector<mark> named = labelled(drawn);
  const std::optional<labelfit> fitted =
      fitlabels(widestpair(named), stepof(placesof(drawn), drawn.w - 80) / labelsper(drawn));
  // Where the share axis's labels took some of the width that chartwidth() counted
  // on, the letters take the least room there is.
  frame.fit = fitted.value_or(labelfit{smallestlabel, true});
  // Turned letters stand below the axis as long as the longest of them.
  if (frame.fit.turned) frame.below = std::max(22.0, widestgram(named) * frame.fit.size + 8);
  return frame;
}

// The height a chart needs, once its width is set: its own, or more where its heading
// and its letters would leave its plot less than 40 pixels.
double chartheight(const chart& drawn) {
  const chartframe frame = frameof(drawn);
  return std::max(drawn.h, frame.above + 40 + frame.below);
}

void appendchart(std::string& out, const chart& drawn) {
  const chartframe frame = frameof(drawn);
  const std::vector<std::string>& heading = frame.heading;
  const double legendline = drawn.legend.empty() ? 0 : 18;
  const double top = drawn.y + frame.above;
  const std::size_t n = placesof(drawn);
  const labelfit fit = frame.fit;
  const double bottom = drawn.y + drawn.h - frame.below;
  double left = drawn.x + 36;
  const double right = drawn.x + drawn.w - 44;
  const double plot = bottom - top;
  append(out, "<g id=\"", drawn.id, "\" class=\"chart\">\n");
  appendheading(out, heading, drawn.x, drawn.y);
  double along = drawn.x;
  for (const auto& [kind, text] : drawn.legend) {
    const double baseline = drawn.y + 14 + headingextra(heading) + legendline;
    append(out, "<rect class=\"", kind, "\" x=\"", fixed1{along}, "\" y=\"", fixed1{baseline - 9}, "\" width=\"10\" height=\"10\"/>\n");
    append(out, "<text x=\"", fixed1{along + 14}, "\" y=\"", fixed1{baseline}, "\">");
    appendescaped(out, text);
    out += "</text>\n";
    along += 14 + emwidth(text) * 11 + 16;
  }
  const double ceiling = drawn.y + 14 + 0.24 * headingsize + headingextra(heading) + legendline + 2;
  double highest = 0;
  for (const mark& entry : drawn.marks) highest = std::max(highest, entry.fraction);
  for (const double share : drawn.expected) highest = std::max(highest, share);
  // The tallest bar fills three quarters of the height, so that its label can stand
  // above it, and the scale goes no higher than 100 %.
  double topshare = highest > 0 ? std::min(highest / 0.75, 1.0) : 0;
  double scale = topshare > 0 ? plot / topshare : 0;
  // The count and share of a bar stand inside it where it is tall enough, else above
  // it; where one above would reach the heading, the bars are drawn shorter.
  const auto inside = [&](const mark& entry, double length) { return entry.fraction * scale > length + 8; };
  if (drawn.labels && scale > 0) {
    for (int round = 0; round < 4; ++round) {
      double fitting = scale;
      for (const mark& entry : drawn.marks) {
        const double length = static_cast<double>(codepoints(countlabel(entry))) * 5.2;
        if (inside(entry, length)) continue;
        const double room = bottom - ceiling - 4 - emwidth(countlabel(entry)) * countsize;
        if (entry.fraction * scale > room && room > 0) fitting = std::min(fitting, room / entry.fraction);
      }
      if (fitting >= scale) break;
      scale = fitting;
      topshare = plot / scale;
    }
  }
  // The share axis, in per cent, ticked at round values no closer than a line apart.
  double tick = 0;
  int decimals = 0;
  if (topshare > 0) {
    tick = roundstep(topshare * 100 / 3);
    while (tick / 100 * scale < lineheight * ticksize + 1 && tick < topshare * 100) tick = roundstep(tick * 1.5);
    decimals = tick >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(tick) - 1e-9));
    for (double at = 0; at <= topshare * 100 + 1e-9; at += tick) {
      left = std::max(left, drawn.x + emwidth(sharetick(at, decimals)) * ticksize + 4);
    }
  }
  append(out, "<line class=\"axis\" x1=\"", fixed1{left}, "\" y1=\"", fixed1{bottom}, "\" x2=\"", fixed1{right}, "\" y2=\"",
         fixed1{bottom}, "\"/>\n");
  if (topshare > 0) {
    for (double at = 0; at <= topshare * 100 + 1e-9; at += tick) {
      const double y = bottom - at / 100 * scale;
      append(out, "<text class=\"tick\" x=\"", fixed1{left - 4}, "\" y=\"", fixed1{y + 3}, "\" text-anchor=\"end\">",
             sharetick(at, decimals), "</text>\n");
    }
  }
  const double step = stepof(n, right - left);
  const double bar = step * 0.8 / static_cast<double>(drawn.group);
  double cumulated = 0;
  std::string line;
  if (drawn.cumulative) line.reserve(n * 12);
  for (std::size_t at = 0; at < drawn.marks.size(); ++at) {
    const mark& entry = drawn.marks[at];
    const std::size_t place = at / drawn.group, slot = at % drawn.group;
    const double x = left + step * static_cast<double>(place) + (step - bar * static_cast<double>(drawn.group)) / 2 +
                     bar * static_cast<double>(slot);
    const double height = entry.fraction * scale;
    append(out, "<rect class=\"bar");
    if (slot < drawn.barclass.size()) append(out, " ", drawn.barclass[slot]);
    append(out, "\" x=\"", fixed1{x}, "\" y=\"", fixed1{bottom - height}, "\" width=\"", fixed1{bar}, "\" height=\"",
           fixed1{height}, "\"");
    appendtitled(out, entry);
    if (drawn.onelabel && slot != 0) continue;
    // The letter's middle: its bar's; its place's, or for bars side by side, that of
    // its share of the place, so that the letters stand evenly apart.
    const double middle = drawn.group == 1 ? x + bar / 2
                          : drawn.onelabel ? left + step * (static_cast<double>(place) + 0.5)
                                           : left + step * (static_cast<double>(place) +
                                                            (static_cast<double>(slot) + 0.5) / static_cast<double>(drawn.group));
    if (fit.turned) {
      // Read upwards, ending just below the axis, centred on the bar.
      append(out, "<text class=\"letter\" transform=\"translate(", fixed1{middle + 0.35 * fit.size}, " ",
             fixed1{bottom + 4}, ") rotate(-90)\" text-anchor=\"end\"");
    } else {
      append(out, "<text class=\"letter\" x=\"", fixed1{middle}, "\" y=\"",
             fixed1{fit.size == labelsize ? bottom + 13 : bottom + 3 + 0.93 * fit.size}, "\" text-anchor=\"middle\"");
    }
    appendsize(out, fit.size, labelsize);
    out += '>';
    appendescaped(out, entry.gram);
    out += "</text>\n";
    if (drawn.labels && step >= 11) {
      // Upright along the bar: inside a bar tall enough, above it otherwise.
      // "COUNT · SHARE%": ASCII but the dot, which takes one code point.
      char value[24];
      const std::string_view digits(value, static_cast<std::size_t>(std::to_chars(value, value + sizeof value, entry.value).ptr - value));
      const double length = static_cast<double>(digits.size() + 3 + codepoints(entry.share) + 1) * 5.2;
      const bool within = height > length + 8;
      const double from = within ? bottom - 4 : bottom - height - 4;
      if (within || from - emwidth(countlabel(entry)) * countsize >= ceiling) {
        append(out, "<text class=\"", std::string_view(within ? "label inside" : "label"), "\" transform=\"translate(",
               fixed1{x + bar / 2 + 3}, " ", fixed1{from}, ") rotate(-90)\">", digits, " \u00b7 ");
        appendescaped(out, entry.share);
        out += "%</text>\n";
      }
    }
    if (at < drawn.expected.size() && drawn.expected[at] >= 0) {
      const double y = bottom - drawn.expected[at] * scale;
      append(out, "<line class=\"reference\" x1=\"", fixed1{x - 2}, "\" y1=\"", fixed1{y}, "\" x2=\"", fixed1{x + bar + 2},
             "\" y2=\"", fixed1{y}, "\"/>\n");
    }
    cumulated += entry.fraction;
    if (drawn.cumulative) {
      append(line, std::string_view(line.empty() ? "" : " "), fixed1{x + bar / 2}, ",",
             fixed1{bottom - plot * std::min(cumulated, 1.0)});
    }
  }
  if (drawn.cumulative && n > 0) {
    append(out, "<polyline class=\"cumulative\" points=\"", line, "\"/>\n");
    for (const double share : {0.0, 0.5, 1.0}) {
      append(out, "<text class=\"tick\" x=\"", fixed1{right + 4}, "\" y=\"", fixed1{bottom - plot * share + 3}, "\">",
             fixed1{share * 100}, "%</text>\n");
    }
  }
  out += "</g>\n";
}

// A count with its thousands apart, "31,484", for a legend.
std::string grouped(count value) {
  std::string digits = counttext(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The ticks of a colour scale from `lowest` to `highest`: on a logarithmic one the
// powers of ten between them (with 2 and 5 times them where there are fewer than
// three), on a linear one about five round steps from 0.
std::vector<count> scaleticks(count lowest, count highest, bool linear) {
  std::vector<count> ticks;
  if (linear) {
    const double step = std::max(1.0, roundstep(static_cast<double>(highest) / 5));
    for (double at = 0; at <= static_cast<double>(highest) + 1e-9; at += step) ticks.push_back(static_cast<count>(at));
    return ticks;
  }
  for (const bool fine : {false, true}) {
    ticks.clear();
    for (count power = 1;; power *= 10) {
      for (const count times : {count{1}, count{2}, count{5}}) {
        if (times != 1 && !fine) continue;
        if (times > UINT64_MAX / power) break;
        const count at = power * times;
        if (at >= lowest && at <= highest) ticks.push_back(at);
      }
      if (power > highest / 10) break;
    }
    if (ticks.size() >= 3) break;
  }
  if (ticks.empty()) ticks.push_back(lowest);
  return ticks;
}

// The length of a colour scale's legend under a plot that starts at `left` in a picture
// `used` wide: the room beside its caption, from 60 to 300 pixels. Widens `used` where
// the legend needs more.
double scalelength(double& used, double left, const std::string& caption) {
  const double room = used - left - 8 - emwidth(caption) * ticksize;
  const double length = std::max(60.0, std::min(300.0, room));
  used = std::max(used, left + length + 8 + emwidth(caption) * ticksize);
  return length;
}

// The colour legend at (x, y), `length` wide: the gradient, its ticks, and `caption`
// after it. `placeof` gives a tick's place from 0 to 1; ticks whose labels would
// touch the one before are not labelled.
template <class Place>
void appendlegend(std::string& out, double x, double y, double length, const std::string& gradient,
                  const std::vector<std::pair<double, std::string>>& ticks, const std::string& caption, Place&& placeof) {
  append(out, "<rect class=\"legend\" x=\"", fixed1{x}, "\" y=\"", fixed1{y}, "\" width=\"", fixed1{length},
         "\" height=\"10\" fill=\"url(#", gradient, ")\"/>\n");
  double free = x - 1e9;  // where the next label may begin
  for (const auto& [value, label] : ticks) {
    const double at = x + length * placeof(value);
    const double half = emwidth(label) * ticksize / 2;
    // The labels at the ends stay within the legend.
    const double from = std::clamp(at - half, x - 4, x + length + 4 - 2 * half);
    append(out, "<line class=\"axis\" x1=\"", fixed1{at}, "\" y1=\"", fixed1{y + 10}, "\" x2=\"", fixed1{at}, "\" y2=\"",
           fixed1{y + 13}, "\"/>\n");
    if (from < free) continue;
    append(out, "<text class=\"tick\" x=\"", fixed1{from + half}, "\" y=\"", fixed1{y + 22}, "\" text-anchor=\"middle\">");
    appendescaped(out, label);
    out += "</text>\n";
    free = from + 2 * half + 4;
  }
  append(out, "<text class=\"tick\" x=\"", fixed1{x + length + 8}, "\" y=\"", fixed1{y + 9}, "\">");
  appendescaped(out, caption);
  out += "</text>\n";
}

// Appends a gradient of `stops` colours, from colourof(0) to colourof(1).
template <class Colour>
void appendgradient(std::string& out, const char* id, std::size_t stops, Colour&& colourof) {
  append(out, "<defs><linearGradient id=\"", std::string_view(id), "\">");
  for (std::size_t stop = 0; stop < stops; ++stop) {
    const double t = static_cast<double>(stop) / static_cast<double>(stops - 1);
    append(out, "<stop offset=\"", fixed1{t * 100}, "%\" stop-color=\"");
    colourof(out, t);
    out += "\"/>";
  }
  out += "</linearGradient></defs>\n";
}

// How a heat map's letters are set, and the size of its cells.
struct heatfit {
  double cell = 16, size = labelsize, left = 40;
};

// The cells and letters of a heat map of `n` rows (the space's among them) whose
// widest letter is `widest` em (and two neighbours `pair`, widestpair), `side` wide and at most `tall` pixels of cells high:
// cells of 16 pixels at most, the letters at the largest size at which they fit
// (across, side by side; down, a line each), the cells larger where even the
// smallest does not fit.
heatfit fitheat(std::size_t n, double widest, double pair, double side, double tall) {
  heatfit fit;
  fit.cell = std::min(16.0, std::min(side - 40, tall) / (static_cast<double>(n) + 1));
  const auto fits = [&](double size) { return pair * size + labelgap <= fit.cell && lineheight * size <= fit.cell; };
  fit.size = labelsize;
  while (fit.size > smallestlabel && !fits(fit.size)) fit.size -= 0.5;
  if (!fits(fit.size)) fit.cell = std::max(pair * smallestlabel + labelgap, lineheight * smallestlabel);
  // The letters down the side end 4 pixels before the cells.
  fit.left = std::max(40.0, widest * fit.size + 8);
  return fit;
}

// The heat map of the pairs, at (x, y), `side` wide and, where `tall` is given, about
// that high; its height, and in `used` its width.
double appendheatmap(std::string& out, const exportview& view, const totals& sums, double x, double y, double side,
                     bool linear, double tall, double& used) {
  // The letters with a count, at most the most frequent ones, in the alphabet's order.
  std::size_t present = 0;
  std::vector<mark> letters = ranked(view, [&](std::uint32_t s) { return letterof(view, s); }, std::max<count>(sums.letters, 1),
                                     true, mostheatletters, present);
  std::vector<std::uint32_t> axis;
  for (const mark& entry : letters) axis.push_back(entry.symbol);
  std::sort(axis.begin(), axis.end());
  axis.push_back(view.space);
  const std::size_t n = axis.size();
  double widest = 0;
  std::vector<double> widths;
  for (const std::uint32_t symbol : axis) {
    widths.push_back(emwidth(formof(view, symbol)));
    widest = std::max(widest, widths.back());
  }
  const std::string heading = "Pairs: " + plural(sums.pairs, "letter pair", "letter pairs");
  const std::string detail = "first letter down, second across; " +
                             plural(sums.initial, "word beginning", "word beginnings") + " (row \u2423), " +
                             plural(sums.ending, "word ending", "word endings") + " (column \u2423)";
  std::string scaleline = std::string(linear ? "linear" : "logarithmic") + " colour scale";
  if (present > letters.size()) {
    scaleline += "; the " + std::to_string(letters.size()) + " most frequent of " + std::to_string(present) + " letters";
  }
  std::vector<std::string> headings = wrapped(heading, side, headingsize, true);
  std::vector<std::string> lines = wrapped(detail, side, ticksize, false);
  for (std::string& more : wrapped(scaleline, side, ticksize, false)) lines.push_back(std::move(more));
  // Lines 12 pixels apart, 13 where they wrap: a line with an open box in it is taller
  // where the box comes from a font of its own.
  const double linestep = lines.size() > 2 ? 13 : 12;
  const double extra = headingextra(headings) + linestep * static_cast<double>(lines.size()) - 24;
  const heatfit fit = fitheat(n, widest, widestpair(widths), side, tall > 0 ? tall - 68 - extra - 48 : 1e9);
  const double cell = fit.cell;
  const double gap = cell / 2;
  const double left = x + fit.left, top = y + 68 + extra;
  const auto at = [&](std::size_t index) {
    return static_cast<double>(index) * cell + (index + 1 == n ? gap : 0);
  };
  used = std::max({side, fit.left + at(n - 1) + cell, widestline(headings, headingsize, true),
                   widestline(lines, ticksize, false)});
  count highest = 0;
  std::vector<mark> cells;
  cells.reserve(n * n);
  for (const std::uint32_t earlier : axis) {
    for (const std::uint32_t later : axis) {
      if (earlier == view.space && later == view.space) continue;
      const count value = pairof(view, earlier, later);
      if (value == 0) continue;
      highest = std::max(highest, value);
      mark entry;
      entry.gram = formof(view, earlier) + formof(view, later);
      entry.value = value;
      // The share of the section the pair belongs to in the report.
      const count total = earlier == view.space ? sums.initial : later == view.space ? sums.ending : sums.pairs;
      entry.share = trimmed(percent(share(value, std::max<count>(total, 1))));
      entry.symbol = earlier;
      entry.column = later;
      cells.push_back(std::move(entry));
    }
  }
  append(out, "<g id=\"pairs\" class=\"heatmap\">\n");
  appendheading(out, headings, x, y);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    append(out, "<text class=\"tick\" x=\"", fixed1{x}, "\" y=\"",
           fixed1{y + 28 + headingextra(headings) + linestep * static_cast<double>(line)}, "\">");
    appendescaped(out, lines[line]);
    out += "</text>\n";
  }
  // Second letters across the top, first letters down the side.
  std::string form;
  for (std::size_t index = 0; index < n; ++index) {
    form.clear();
    appendescaped(form, formof(view, axis[index]));
    append(out, "<text class=\"letter\" x=\"", fixed1{left + at(index) + cell / 2}, "\" y=\"", fixed1{top - 4},
           "\" text-anchor=\"middle\"");
    appendsize(out, fit.size, labelsize);
    append(out, ">", form, "</text>\n");
    append(out, "<text class=\"letter\" x=\"", fixed1{left - 4}, "\" y=\"",
           fixed1{top + at(index) + (fit.size == labelsize ? cell * 0.75 : cell / 2 + 0.345 * fit.size)},
           "\" text-anchor=\"end\"");
    appendsize(out, fit.size, labelsize);
    append(out, ">", form, "</text>\n");
  }
  // The axis is in symbol order, the space (the highest symbol) last.
  const auto indexof = [&](std::uint32_t symbol) {
    return static_cast<std::size_t>(std::lower_bound(axis.begin(), axis.end(), symbol) - axis.begin());
  };
  // The logarithmic scale runs from the smallest count to the largest, so that a
  // merged tally of large counts is not all one colour.
  count lowest = highest;
  for (const mark& entry : cells) lowest = std::min(lowest, entry.value);
  const double logspan = std::log(static_cast<double>(highest)) - std::log(static_cast<double>(std::max<count>(lowest, 1)));
  const auto placeof = [&](double value) {
    return linear ? value / static_cast<double>(highest)
           : logspan > 0 ? (std::log(value) - std::log(static_cast<double>(lowest))) / logspan
                         : 1.0;
  };
  for (const mark& entry : cells) {
    const std::uint32_t column = entry.column;
    append(out, "<rect class=\"cell\" x=\"", fixed1{left + at(indexof(column))}, "\" y=\"",
           fixed1{top + at(indexof(entry.symbol))}, "\" width=\"", fixed1{cell - 1}, "\" height=\"", fixed1{cell - 1},
           "\" fill=\"");
    appendcolour(out, placeof(static_cast<double>(entry.value)));
    out += '"';
    appendtitled(out, entry);
  }
  // The legend: the scale from the lowest count (0 on a linear scale) to the highest,
  // with its round ticks.
  const double legendy = top + at(n - 1) + cell + 18;
  if (cells.empty()) {
    out += "</g>\n";
    return legendy - y;
  }
  appendgradient(out, "scale", viridis.size(), appendcolour);
  const std::string caption = "pairs (count)";
  const double legendwidth = scalelength(used, fit.left, caption);
  std::vector<std::pair<double, std::string>> ticks;
  for (const count value : scaleticks(lowest, highest, linear)) ticks.emplace_back(static_cast<double>(value), grouped(value));
  appendlegend(out, left, legendy, legendwidth, "scale", ticks, caption, placeof);
  out += "</g>\n";
  return legendy + 30 - y;
}

// The statistics' lines, split at their line ends.
std::vector<std::string> statslines(const statistics& stats) {
  const std::string text = renderstats(stats);
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Where the statistics table's values begin, from its left: 150 pixels, or after the
// widest name.
double statsvalues(const std::vector<std::string>& lines) {
  double most = 150;
  for (const std::string& line : lines) {
    if (const std::size_t equals = line.find(" = "); equals != std::string::npos) {
      most = std::max(most, emwidth(std::string_view(line).substr(0, equals)) * 11 + 10);
    }
  }
  return most;
}

// The width of the statistics table.
double statswidth(const std::vector<std::string>& lines) {
  const double values = statsvalues(lines);
  double most = 0;
  for (const std::string& line : lines) {
    const std::size_t equals = line.find(" = ");
    const bool heading = line.ends_with(":") && equals == std::string::npos;
    most = std::max(most, equals == std::string::npos ? emwidth(line, heading) * (heading ? headingsize : 11)
                                                      : values + emwidth(line.substr(equals + 3)) * 11);
  }
  return most;
}

// The statistics as a table of two columns, at (x, y); its height.
double appendstatstable(std::string& out, const std::vector<std::string>& lines, double x, double y) {
  const double values = statsvalues(lines);
  // The rows keep their runs of spaces: by the style sheet in a browser, and by
  // xml:space where a converter reads no white-space property.
  out += "<g id=\"statistics\" class=\"table\" xml:space=\"preserve\">\n";
  double at = y + 14;
  for (const std::string& line : lines) {
    if (line.empty()) {
      at += 6;
      continue;
    }
    const std::size_t equals = line.find(" = ");
    const bool heading = line.ends_with(":") && equals == std::string::npos;
    append(out, "<text class=\"", std::string_view(heading ? "heading" : "row"), "\" x=\"", fixed1{x}, "\" y=\"", fixed1{at},
           "\">");
    if (equals == std::string::npos) {
      appendescaped(out, line);
    } else {
      appendescaped(out, line.substr(0, equals));
      append(out, "<tspan x=\"", fixed1{x + values}, "\">");
      appendescaped(out, line.substr(equals + 3));
      out += "</tspan>";
    }
    out += "</text>\n";
    at += 16;
  }
  out += "</g>\n";
  return at - y;
}

constexpr const char* style =
    "text{font-family:sans-serif;font-size:11px;fill:#222}"
    ".heading{font-size:14px;font-weight:bold}"
    ".tick{font-size:10px;fill:#555}"
    ".label{font-size:9px}"
    ".label.inside{fill:#fff}"
    ".bar{fill:#31688e}"
    ".axis{stroke:#888;stroke-width:1}"
    ".cumulative{fill:none;stroke:#e07b00;stroke-width:1.5}"
    ".reference{stroke:#d62728;stroke-width:2}"
    ".cell:hover,.bar:hover{stroke:#000;stroke-width:1}"
    ".table .row{white-space:pre}";

// The margin around a chart drawn alone.
constexpr double margin = 16;

// The <svg> element around `body`, laid out `w` x `h`; shown `request.width` x
// `request.height` CSS pixels where they are given, the layout scaled to fit.
std::string svgaround(const std::string& body, double w, double h, const std::string& title, const std::string& lang,
                      const picturerequest& request, bool standalone, const char* extrastyle = "") {
  std::string out;
  if (standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The pictures' labels are the text's letters, in its language; the charts are laid
  // out left to right whatever its direction.
  const double shownw = request.width > 0 ? request.width : w;
  const double shownh = request.height > 0 ? request.height : h;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(shownw) + "\" height=\"" + number(shownh) +
         "\" viewBox=\"0 0 " + number(w) + " " + number(h) + "\" lang=\"" + escaped(lang) +
         "\" direction=\"ltr\" role=\"img\" aria-labelledby=\"picturetitle\">\n";
  out += "<title id=\"picturetitle\">";
  appendescaped(out, title);
  out += "</title>\n<style>";
  out += style;
  out += extrastyle;
  out += "</style>\n";
  out += body;
  out += "</svg>\n";
  return out;
}

// The letters' chart of the view.
chart letterchart(const exportview& view, const totals& sums, const picturerequest& request) {
  std::size_t all = 0;
  chart letters;
  letters.id = "letters";
  letters.marks = ranked(view, [&](std::uint32_t s) { return letterof(view, s); }, std::max<count>(sums.letters, 1), true,
                         mostbars, all);
  for (mark& entry : letters.marks) entry.gram = formof(view, entry.symbol);
  if (request.alphabetical) {
    std::stable_sort(letters.marks.begin(), letters.marks.end(),
                     [](const mark& a, const mark& b) { return a.symbol < b.symbol; });
    letters.heading = "Letters: " + plural(sums.letters, "letter", "letters") + ", in the alphabet's order; share of all letters";
  } else {
    letters.heading = "Letters: " + plural(sums.letters, "letter", "letters") +
                      ", by falling count; share of all letters, cumulative share as a line";
  }
  if (all > letters.marks.size()) {
    letters.heading += "; the " + std::to_string(letters.marks.size()) + " most frequent of " + std::to_string(all);
  }
  if (request.against != nullptr) {
    // The reference's share of each letter, by its form (for a reference without
    // case, by the form in lower case).
    std::unordered_map<std::string, count> shares;
    count referencetotal = 0;
    for (std::uint32_t letter = 0; letter < request.against->letters.size(); ++letter) {
      shares[request.against->letters.forms[letter]] += request.against->letters.counts[letter];
      referencetotal += request.against->letters.counts[letter];
    }
    for (const mark& entry : letters.marks) {
      // A reference without case holds lower-case letters: a capital, counted apart
      // from its small letter, has no share of its own there.
      const auto found = shares.find(view.forms[entry.symbol]);
      letters.expected.push_back(found == shares.end() || referencetotal == 0
                                     ? -1
                                     : static_cast<double>(found->second) / static_cast<double>(referencetotal));
    }
    letters.heading += "; red marks: " + request.against->name + "'s shares";
  }
  // The cumulative share says something of letters by falling count only.
  letters.cumulative = !request.alphabetical;
  letters.labels = true;
  letters.h = 320;
  return letters;
}

// The doubled, initial or ending letters' chart (`which` 0, 1 or 2).
chart smallchart(const exportview& view, const totals& sums, const picturerequest& request, std::size_t which) {
  struct small {
    const char* id;
    const char* name;
    count total;
    std::function<count(std::uint32_t)> valueof;
  };
  const small smalls[] = {
      {"doubled", "Doubled letters", sums.doubled, [&](std::uint32_t s) { return pairof(view, s, s); }},
      {"initial", "Initial letters", sums.initial, [&](std::uint32_t s) { return pairof(view, view.space, s); }},
      {"ending", "Ending letters", sums.ending, [&](std::uint32_t s) { return pairof(view, s, view.space); }},
  };
  std::size_t all = 0;
  chart drawn;
  drawn.id = smalls[which].id;
  drawn.marks = ranked(view, smalls[which].valueof, std::max<count>(smalls[which].total, 1), false, mostsmallbars, all);
  for (mark& entry : drawn.marks) entry.gram = formof(view, entry.symbol) + (which == 0 ? formof(view, entry.symbol) : "");
  if (request.alphabetical) {
    std::stable_sort(drawn.marks.begin(), drawn.marks.end(), [](const mark& a, const mark& b) { return a.symbol < b.symbol; });
  }
  drawn.heading = std::string(smalls[which].name) + ": " + counttext(smalls[which].total);
  if (all > drawn.marks.size()) drawn.heading += " (the " + std::to_string(drawn.marks.size()) + " most frequent)";
  if (request.alphabetical) drawn.heading += ", in the alphabet's order";
  drawn.h = 200;
  return drawn;
}

// One chart alone, with a margin around it.
std::string onechart(const exportview& view, const totals& sums, const picturerequest& request, bool standalone,
                     const std::string& title) {
  std::string body;
  const double w = (request.width > 0 ? request.width : width) - 2 * margin;
  double usedw = 0, usedh = 0;
  if (request.chart == chartchoice::pairs) {
    // As wide as asked, else as its cells of 16 pixels and its legend need.
    std::size_t present = 0;
    const std::size_t rows = ranked(view, [&](std::uint32_t s) { return letterof(view, s); }, 1, true, mostheatletters,
                                    present).size() + 1;
    const double side = request.width > 0 ? w : std::min(w, std::max(440.0, 40 + 16 * (static_cast<double>(rows) + 1) + 16));
    usedh = appendheatmap(body, view, sums, margin, margin, std::max(side, 120.0), request.linear,
                          request.height > 0 ? request.height - 2 * margin : 0, usedw);
  } else if (request.chart == chartchoice::stats) {
    const std::vector<std::string> lines = request.stats != nullptr ? statslines(*request.stats) : std::vector<std::string>{};
    usedw = statswidth(lines);
    usedh = appendstatstable(body, lines, margin, margin);
  } else {
    chart drawn = request.chart == chartchoice::letters
                      ? letterchart(view, sums, request)
                      : smallchart(view, sums, request, request.chart == chartchoice::doubled ? 0
                                                        : request.chart == chartchoice::initial ? 1
                                                                                                : 2);
    drawn.x = margin;
    drawn.y = margin;
    drawn.w = std::max(w, 160.0);
    if (request.height > 0) drawn.h = request.height - 2 * margin;
    drawn.h = std::max(drawn.h, 120.0);
    drawn.w = chartwidth(drawn);
    drawn.h = chartheight(drawn);
    appendchart(body, drawn);
    usedw = drawn.w;
    usedh = drawn.h;
  }
  return svgaround(body, usedw + 2 * margin, usedh + 2 * margin, title, request.lang, request, standalone);
}

// The pictures as one <svg> element; `standalone` adds what a document of its own has.
std::string svgof(const exportview& view, const picturerequest& request, bool standalone) {
  const totals sums = totalsof(view);
  const std::string title = "glyphstat: the letters of " + request.title;
  if (request.chart != chartchoice::all) return onechart(view, sums, request, standalone, title);
  std::string body;
  body.reserve(std::size_t{1} << 15);  // the pictures of a few KB of English take about 24 KB
  // The charts are laid out `across` wide, and the page is as wide as the widest.
  const double across = request.width > 0 ? request.width : width;
  double y = 0;
  chart letters = letterchart(view, sums, request);
  letters.w = across;
  letters.w = chartwidth(letters);
  letters.h = chartheight(letters);
  double used = letters.w;
  appendchart(body, letters);
  y += letters.h + 16;

  // The doubled, initial and ending letters, side by side where each fits a third of
  // the width, else each as wide as it needs, one below the other.
  const double third = (across - 40) / 3;
  std::array<chart, 3> smalls;
  bool inarow = true;
  for (std::size_t at = 0; at < 3; ++at) {
    smalls[at] = smallchart(view, sums, request, at);
    smalls[at].w = third;
    inarow = inarow && chartwidth(smalls[at]) <= third;
  }
  double tallest = 0;
  for (std::size_t at = 0; at < 3; ++at) {
    chart& drawn = smalls[at];
    if (!inarow) {
      chart wide = drawn;
      wide.w = across;
      drawn.w = chartwidth(wide);
      used = std::max(used, drawn.w);
    }
    drawn.h = chartheight(drawn);
    tallest = std::max(tallest, drawn.h);
  }
  for (std::size_t at = 0; at < 3; ++at) {
    chart& drawn = smalls[at];
    if (inarow) {
      drawn.x = static_cast<double>(at) * (third + 20);
      drawn.y = y;
    } else {
      drawn.y = y + static_cast<double>(at) * (tallest + 16);
    }
    appendchart(body, drawn);
  }
  y += inarow ? tallest + 16 : 3 * (tallest + 16);

  const std::vector<std::string> lines = request.stats != nullptr ? statslines(*request.stats) : std::vector<std::string>{};
  const double mapside = request.stats != nullptr ? across - 400 : across;
  double mapwidth = 0;
  const double mapheight = appendheatmap(body, view, sums, 0, y, mapside, request.linear, 0, mapwidth);
  double tableheight = 0;
  if (request.stats != nullptr) {
    const double tablex = std::max(mapside, mapwidth) + 20;
    tableheight = appendstatstable(body, lines, tablex, y);
    used = std::max(used, tablex + statswidth(lines));
  }
  used = std::max(used, mapwidth);
  y += std::max(mapheight, tableheight) + 10;
  return svgaround(body, std::max(used, across), y, title, request.lang, request, standalone);
}

// ---- two texts compared ----

// Two colours of the diverging PuOr scale (ColorBrewer's, readable with every
// common colour-vision deficiency): A's purple and B's orange, the ends of the heat
// map of their difference.
constexpr std::array<std::array<int, 3>, 11> puor = {{
    {0x2d, 0x00, 0x4b}, {0x54, 0x27, 0x88}, {0x80, 0x73, 0xac}, {0xb2, 0xab, 0xd2}, {0xd8, 0xda, 0xeb}, {0xf7, 0xf7, 0xf7},
    {0xfe, 0xe0, 0xb6}, {0xfd, 0xb8, 0x63}, {0xe0, 0x82, 0x14}, {0xb3, 0x58, 0x06}, {0x7f, 0x3b, 0x08},
}};

// Appends the colour of t in [0, 1] on that scale: 0 is A's end, 1 B's, 0.5 white.
void appenddiverging(std::string& out, double t) { appendstops(out, t, puor); }

constexpr const char* comparestyle = ".bar.a,.swatch.a{fill:#542788}.bar.b,.swatch.b{fill:#e08214}";

// The share of `value` in `total` as the report prints a letter's.
std::string lettershareof(count value, count total) {
  return trimmed(percent(lettershare(value, std::max<count>(total, 1))));
}

// A side's letter as a mark: its count and share; for a table of shares (a
// reference), its share alone.
mark sidemark(const comparedtext& text, std::uint32_t letter, count total) {
  mark entry;
  entry.gram = text.letters.forms[letter];
  entry.value = text.letters.counts[letter];
  entry.share = lettershareof(entry.value, total);
  entry.fraction = total == 0 ? 0 : static_cast<double>(entry.value) / static_cast<double>(total);
  entry.symbol = letter;
  entry.tabled = text.shares;
  return entry;
}

// The letters of both as pairs of bars: by letter (in A's order by falling count, then
// those only B has by B's, or in the alphabet's order), or by rank.
chart pairedchart(const comparedtext& a, const comparedtext& b, const comparepicture& how) {
  const count na = totalletters(a.letters), nb = totalletters(b.letters);
  chart drawn;
  drawn.id = "letters";
  drawn.group = 2;
  drawn.barclass = {"a", "b"};
  drawn.legend = {{"swatch a", "A: " + a.name}, {"swatch b", "B: " + b.name}};
  drawn.h = 320;
  const auto ranked = [](const comparedtext& text) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t letter = 0; letter < text.letters.size(); ++letter) {
      if (text.letters.counts[letter] != 0) order.push_back(letter);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return text.letters.counts[x] > text.letters.counts[y]; });
    return order;
  };
  const std::vector<std::uint32_t> ranka = ranked(a), rankb = ranked(b);
  std::size_t places = 0;
  if (how.byrank) {
    places = std::min(std::max(ranka.size(), rankb.size()), mostbars);
    for (std::size_t at = 0; at < places; ++at) {
      for (const auto* side : {&a, &b}) {
        const std::vector<std::uint32_t>& order = side == &a ? ranka : rankb;
        mark entry;
        if (at < order.size()) {
          entry = sidemark(*side, order[at], side == &a ? na : nb);
        } else {
          entry.gram = "\u2013";  // this side has no letter of this rank
          entry.share = "0.0";
        }
        drawn.marks.push_back(std::move(entry));
      }
    }
    drawn.heading = "Letters by rank: the most frequent letter of each beside each other, and so on; share of all letters";
  } else {
    // The letters of either by form: A's, then those only B has.
    std::vector<std::string> forms;
    std::unordered_map<std::string, std::array<std::int64_t, 2>> where;  // form: its letter in A and in B, or -1
    for (const auto* side : {&a, &b}) {
      for (std::uint32_t letter = 0; letter < side->letters.size(); ++letter) {
        const auto [found, added] = where.try_emplace(side->letters.forms[letter], std::array<std::int64_t, 2>{-1, -1});
        if (added) forms.push_back(side->letters.forms[letter]);
        found->second[side == &a ? 0 : 1] = letter;
      }
    }
    std::vector<std::string> shown;
    if (how.alphabetical) {
      for (const std::string& form : forms) {
        const auto& [ina, inb] = where[form];
        if ((ina >= 0 && a.letters.counts[static_cast<std::size_t>(ina)] != 0) ||
            (inb >= 0 && b.letters.counts[static_cast<std::size_t>(inb)] != 0)) {
          shown.push_back(form);
        }
      }
    } else {
      for (const std::uint32_t letter : ranka) shown.push_back(a.letters.forms[letter]);
      for (const std::uint32_t letter : rankb) {
        const std::int64_t ina = where[b.letters.forms[letter]][0];
        if (ina < 0 || a.letters.counts[static_cast<std::size_t>(ina)] == 0) shown.push_back(b.letters.forms[letter]);
      }
    }
    const std::size_t all = shown.size();
    if (shown.size() > mostbars) shown.resize(mostbars);
    places = shown.size();
    for (const std::string& form : shown) {
      const auto& [ina, inb] = where[form];
      for (const auto* side : {&a, &b}) {
        const std::int64_t letter = side == &a ? ina : inb;
        mark entry;
        if (letter >= 0) {
          entry = sidemark(*side, static_cast<std::uint32_t>(letter), side == &a ? na : nb);
        } else {
          entry.gram = form;
          entry.share = "0.0";
        }
        drawn.marks.push_back(std::move(entry));
      }
    }
    drawn.onelabel = true;
    drawn.heading = std::string("Letters of A and B, ") +
                    (how.alphabetical ? "in the alphabet's order" : "by A's falling count, then those only B has") +
                    "; share of all letters";
    if (all > places) drawn.heading += "; the first " + std::to_string(places) + " of " + std::to_string(all);
  }
  return drawn;
}

// The difference of the two texts' pairs, each as a share of its letters minus one,
// as a heat map at (x, y) `side` wide (about `tall` high where given): B's share less
// A's, orange where B's is larger, purple where A's is. Its height, and in `used`
// its width.
double appenddifference(std::string& out, const comparedtext& a, const comparedtext& b, double x, double y, double side,
                        double tall, double& used) {
  const count na = totalletters(a.letters), nb = totalletters(b.letters);
  const count pairsa = na == 0 ? 0 : na - 1, pairsb = nb == 0 ? 0 : nb - 1;
  // The letters of either by form, in A's alphabet's order and then B's; at most the
  // most frequent of both together.
  std::vector<std::string> forms;
  std::unordered_map<std::string, std::size_t> indexof;
  std::vector<double> weight;
  for (const auto* text : {&a, &b}) {
    const count total = std::max<count>(text == &a ? na : nb, 1);
    for (std::uint32_t letter = 0; letter < text->letters.size(); ++letter) {
      const auto [found, added] = indexof.try_emplace(text->letters.forms[letter], forms.size());
      if (added) {
        forms.push_back(text->letters.forms[letter]);
        weight.push_back(0);
      }
      weight[found->second] += static_cast<double>(text->letters.counts[letter]) / static_cast<double>(total);
    }
  }
  std::vector<std::size_t> kept;
  for (std::size_t at = 0; at < forms.size(); ++at) {
    if (weight[at] > 0) kept.push_back(at);
  }
  const std::size_t present = kept.size();
  if (kept.size() > mostheatletters) {
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t p, std::size_t q) { return weight[p] > weight[q]; });
    kept.resize(mostheatletters);
    std::sort(kept.begin(), kept.end());
  }
  std::vector<std::size_t> axisof(forms.size(), SIZE_MAX);
  for (std::size_t at = 0; at < kept.size(); ++at) axisof[kept[at]] = at;
  const std::size_t n = kept.size();
  // Each pair's counts in A and B.
  std::unordered_map<std::uint64_t, std::array<count, 2>> pairs;
  for (const auto* text : {&a, &b}) {
    for (const letterview::pair& pair : text->letters.pairs) {
      const std::size_t first = axisof[indexof[text->letters.forms[pair.first]]];
      const std::size_t second = axisof[indexof[text->letters.forms[pair.second]]];
      if (first == SIZE_MAX || second == SIZE_MAX || pair.value == 0) continue;
      pairs[static_cast<std::uint64_t>(first) * n + second][text == &a ? 0 : 1] += pair.value;
    }
  }
  const auto shareof = [](count value, count total) {
    return total == 0 ? 0.0 : static_cast<double>(value) * 100 / static_cast<double>(total);
  };
  double largest = 0;
  for (const auto& [key, both] : pairs) {
    largest = std::max(largest, std::fabs(shareof(both[1], pairsb) - shareof(both[0], pairsa)));
  }
  double widest = 0;
  std::vector<double> widths;
  for (const std::size_t at : kept) {
    widths.push_back(emwidth(forms[at]));
    widest = std::max(widest, widths.back());
  }
  const std::string heading = "Pairs: B's share less A's, in percentage points";
  std::string detail = "first letter down, second across; orange where B's share is larger, purple where A's is";
  if (present > n) detail += "; the " + std::to_string(n) + " most frequent of " + std::to_string(present) + " letters";
  const std::vector<std::string> headings = wrapped(heading, side, headingsize, true);
  const std::vector<std::string> lines = wrapped(detail, side, ticksize, false);
  const double extra = headingextra(headings) + 12 * static_cast<double>(lines.size());
  const heatfit fit = fitheat(n == 0 ? 1 : n - 1, widest, widestpair(widths), side, tall > 0 ? tall - 44 - extra - 48 : 1e9);
  const double cell = fit.cell;
  const double left = x + fit.left, top = y + 44 + extra;
  const auto at = [&](std::size_t index) { return static_cast<double>(index) * cell; };
  used = std::max({side, fit.left + at(n) + 4, widestline(headings, headingsize, true), widestline(lines, ticksize, false)});
  out += "<g id=\"pairs\" class=\"heatmap\">\n";
  appendheading(out, headings, x, y);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    append(out, "<text class=\"tick\" x=\"", fixed1{x}, "\" y=\"",
           fixed1{y + 28 + headingextra(headings) + 12 * static_cast<double>(line)}, "\">");
    appendescaped(out, lines[line]);
    out += "</text>\n";
  }
  std::string form;
  for (std::size_t index = 0; index < n; ++index) {
    form.clear();
    appendescaped(form, forms[kept[index]]);
    append(out, "<text class=\"letter\" x=\"", fixed1{left + at(index) + cell / 2}, "\" y=\"", fixed1{top - 4},
           "\" text-anchor=\"middle\"");
    appendsize(out, fit.size, labelsize);
    append(out, ">", form, "</text>\n");
    append(out, "<text class=\"letter\" x=\"", fixed1{left - 4}, "\" y=\"", fixed1{top + at(index) + cell / 2 + 0.345 * fit.size},
           "\" text-anchor=\"end\"");
    appendsize(out, fit.size, labelsize);
    append(out, ">", form, "</text>\n");
  }
  // The cells in the order of the axes, row by row.
  std::vector<std::pair<std::uint64_t, std::array<count, 2>>> cells(pairs.begin(), pairs.end());
  std::sort(cells.begin(), cells.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  for (const auto& [key, both] : cells) {
    const double difference = shareof(both[1], pairsb) - shareof(both[0], pairsa);
    const std::size_t first = static_cast<std::size_t>(key / n), second = static_cast<std::size_t>(key % n);
    append(out, "<rect class=\"cell\" x=\"", fixed1{left + at(second)}, "\" y=\"", fixed1{top + at(first)}, "\" width=\"",
           fixed1{cell - 1}, "\" height=\"", fixed1{cell - 1}, "\" fill=\"");
    appenddiverging(out, largest > 0 ? 0.5 + difference / largest / 2 : 0.5);
    append(out, "\" data-count-a=\"", both[0], "\" data-count-b=\"", both[1], "\"><title>");
    appendescaped(out, forms[kept[first]] + forms[kept[second]]);
    append(out, ": A ", both[0], " (", trimmed(percent(share(both[0], std::max<count>(pairsa, 1)))), "%), B ", both[1], " (",
           trimmed(percent(share(both[1], std::max<count>(pairsb, 1)))), "%), B \u2212 A ");
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", difference);
    append(out, std::string_view(text), "</title></rect>\n");
  }
  const double legendy = top + at(n) + 18;
  if (cells.empty()) {
    out += "</g>\n";
    return legendy - y;
  }
  appendgradient(out, "difference", puor.size(), appenddiverging);
  const std::string caption = "B \u2212 A (points)";
  const double legendwidth = scalelength(used, fit.left, caption);
  // Round ticks from -largest to +largest, 0 among them.
  const double step = roundstep(std::max(largest, 1e-9) / 3);
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::vector<std::pair<double, std::string>> ticks;
  for (double value = -std::floor(largest / step + 1e-9) * step; value <= largest + 1e-9; value += step) {
    char text[32];
    std::snprintf(text, sizeof text, value > 1e-12 ? "+%.*f" : "%.*f", std::min(decimals, 4), std::fabs(value) < 1e-12 ? 0.0 : value);
    std::string label = text;
    if (label.front() == '-') label.replace(0, 1, "\u2212");
    ticks.emplace_back(value, label);
  }
  appendlegend(out, left, legendy, legendwidth, "difference", ticks, caption,
               [&](double value) { return largest > 0 ? 0.5 + value / largest / 2 : 0.5; });
  out += "</g>\n";
  return legendy + 30 - y;
}

// The comparison's pictures as one <svg> element.
std::string comparesvgof(const comparedtext& a, const comparedtext& b, const comparepicture& how, bool standalone) {
  picturerequest shape;
  shape.width = how.width;
  shape.height = how.height;
  const std::string title = "glyphstat: " + b.name + " (B) compared with " + a.name + " (A)";
  // Pairs to compare: two texts' by letter.
  const bool pairs = !how.byrank && !a.shares && !b.shares;
  const double across = how.width > 0 ? how.width : width;
  const double edge = how.chart == chartchoice::all ? 0 : margin;
  std::string body;
  double y = edge, used = 0;
  if (how.chart != chartchoice::pairs) {
    chart drawn = pairedchart(a, b, how);
    drawn.x = edge;
    drawn.y = edge;
    drawn.w = std::max(across - 2 * edge, 160.0);
    if (how.chart == chartchoice::letters && how.height > 0) drawn.h = std::max(how.height - 2 * edge, 120.0);
    drawn.w = chartwidth(drawn);
    drawn.h = chartheight(drawn);
    appendchart(body, drawn);
    used = drawn.w;
    y += drawn.h + (how.chart == chartchoice::all ? 16 : 0);
  }
  if (how.chart != chartchoice::letters) {
    double mapwidth = 0;
    if (pairs) {
      const double tall = how.chart == chartchoice::pairs && how.height > 0 ? how.height - 2 * edge : 0;
      y += appenddifference(body, a, b, edge, y, std::max(across - 2 * edge, 120.0), tall, mapwidth) + 10;
    } else {
      const std::string note = how.byrank ? std::string("Pairs: by rank, two alphabets' pairs make no one table")
                                          : (a.shares ? a : b).name + " gives the shares of letters alone";
      append(body, "<text class=\"tick\" x=\"", fixed1{edge}, "\" y=\"", fixed1{y + 12}, "\">");
      appendescaped(body, note);
      body += "</text>\n";
      mapwidth = emwidth(note) * ticksize;
      y += 24;
    }
    used = std::max(used, mapwidth);
  }
  return svgaround(body, used + 2 * edge, y + edge, title, "und", shape, standalone, comparestyle);
}

// The writing direction of the text: that of its most frequent letter.
const char* directionof(const exportview& view) {
  std::uint32_t most = 0;
  count highest = 0;
  for (std::uint32_t symbol = 1; symbol < view.space; ++symbol) {
    if (const count value = letterof(view, symbol); value > highest) {
      highest = value;
      most = symbol;
    }
  }
  if (most == 0) return "ltr";
  const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(view.points[most]));
  return property->bidi_class == UTF8PROC_BIDI_CLASS_R || property->bidi_class == UTF8PROC_BIDI_CLASS_AL ? "rtl" : "ltr";
}

// The HTML page around `svg`: its title, its heading, and the figure in the text's
// language and direction; as wide as the picture where --size asks for more than
// 1000 pixels.
std::string pageof(const std::string& title, const std::string& heading, const std::string& lang, const char* direction,
                   const std::string& svg, double wide) {
  // The page's own words are English; the text's language and direction are those
  // of the figure of its letters.
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n";
  out += "<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>";
  appendescaped(out, title);
  out += "</title>\n<style>body{font-family:sans-serif;margin:1em auto;max-width:";
  out += wide > width ? number(wide) : std::string("1000");
  out += "px;color:#222;background:#fff}"
         "figure{margin:0}svg{max-width:100%;height:auto;display:block;direction:ltr}"
         "@media print{body{margin:0}svg{break-inside:avoid}}</style>\n</head>\n<body>\n";
  out += "<h1>";
  appendescaped(out, heading);
  out += "</h1>\n<p>Hover over a bar or a cell for its count and share. Drawn by glyphstat from the counts alone.</p>\n";
  out += "<figure lang=\"" + escaped(lang) + "\" dir=\"" + direction + "\">\n";
  out += svg;
  out += "</figure>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace

std::string writesvg(const exportview& view, const picturerequest& request) { return svgof(view, request, true); }

std::string writehtml(const exportview& view, const picturerequest& request) {
  return pageof("glyphstat: " + request.title, "The letters of " + request.title, request.lang, directionof(view),
                svgof(view, request, false), request.width);
}

std::string writecomparesvg(const comparedtext& a, const comparedtext& b, const comparepicture& how) {
  return comparesvgof(a, b, how, true);
}

std::string writecomparehtml(const comparedtext& a, const comparedtext& b, const comparepicture& how) {
  return pageof("glyphstat: " + b.name + " compared with " + a.name, b.name + " (B) compared with " + a.name + " (A)", "und",
                "ltr", comparesvgof(a, b, how, false), how.width);
}

std::string writebars(const exportview& view, int columns) {
  const totals sums = totalsof(view);
  std::size_t all = 0;
  // As many bars as the letter chart of the pictures draws, the most frequent, and
  // the first line says so: a text of thousands of letters would otherwise scroll
  // by as thousands of lines.
  std::vector<mark> letters = ranked(view, [&](std::uint32_t s) { return letterof(view, s); },
                                     std::max<count>(sums.letters, 1), true, mostbars, all);
  std::string out = "Letters: " + counttext(sums.letters);
  if (all > letters.size()) out += "; the " + std::to_string(letters.size()) + " most frequent of " + counttext(all);
  out += "\n";
  std::size_t formwidth = 1, countwidth = 1;
  for (mark& entry : letters) {
    entry.gram = formof(view, entry.symbol);
    formwidth = std::max(formwidth, displaywidth(entry.gram));
    countwidth = std::max(countwidth, counttext(entry.value).size());
  }
  double highest = 0;
  for (const mark& entry : letters) highest = std::max(highest, entry.fraction);
  // "e  1234  12.7% ████▌": what the bar has left of the line.
  const int fixedwidth = static_cast<int>(formwidth + 2 + countwidth + 2 + 6 + 1);
  const int barwidth = std::max(columns - fixedwidth, 1);
  static constexpr const char* eighths[] = {"", "\u258f", "\u258e", "\u258d", "\u258c", "\u258b", "\u258a", "\u2589"};
  for (const mark& entry : letters) {
    out += entry.gram;
    out.append(formwidth - displaywidth(entry.gram) + 2, ' ');
    const std::string value = counttext(entry.value);
    out.append(countwidth - value.size(), ' ');
    append(out, value, "  ");
    char share[16];
    std::snprintf(share, sizeof share, "%5s%% ", entry.share.c_str());
    out += share;
    const auto length = static_cast<long>(std::lround(entry.fraction / highest * barwidth * 8));
    for (long full = 0; full < length / 8; ++full) out += "\u2588";
    out += eighths[length % 8];
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
  }
  return out;
}

}  // namespace glyphstat
