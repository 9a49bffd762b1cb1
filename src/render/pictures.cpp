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

// The colour of t in [0, 1] on the viridis scale (perceptually uniform, readable
// with every common colour-vision deficiency), from its published stops.
constexpr std::array<std::array<int, 3>, 11> viridis = {{
    {0x44, 0x01, 0x54}, {0x48, 0x24, 0x75}, {0x41, 0x44, 0x87}, {0x35, 0x5f, 0x8d}, {0x2a, 0x78, 0x8e}, {0x21, 0x91, 0x8c},
    {0x22, 0xa8, 0x84}, {0x44, 0xbf, 0x70}, {0x7a, 0xd1, 0x51}, {0xbd, 0xdf, 0x26}, {0xfd, 0xe7, 0x25},
}};

// Appends the colour of t in [0, 1], as "#rrggbb".
void appendcolour(std::string& out, double t) {
  t = std::clamp(t, 0.0, 1.0) * 10;
  const auto low = static_cast<std::size_t>(std::min(std::floor(t), 9.0));
  const double within = t - static_cast<double>(low);
  static constexpr char digits[] = "0123456789abcdef";
  char text[7] = {'#'};
  for (std::size_t c = 0; c < 3; ++c) {
    // Each channel is 0..255, the stops' range.
    const auto channel =
        static_cast<unsigned>(std::lround(viridis[low][c] + (viridis[low + 1][c] - viridis[low][c]) * within));
    text[1 + 2 * c] = digits[channel >> 4 & 0xF];
    text[2 + 2 * c] = digits[channel & 0xF];
  }
  out.append(text, sizeof text);
}

// Ends the element of a bar or cell begun in `out` with its count and its accessible
// text, "GRAM: COUNT (SHARE%)".
void appendtitled(std::string& out, const mark& entry) {
  append(out, " data-count=\"", entry.value, "\"><title>");
  // Escaped piece by piece: the count and the share are ASCII, which no escape
  // reaches across.
  appendescaped(out, entry.gram);
  append(out, ": ", entry.value, " (");
  appendescaped(out, entry.share);
  out += "%)</title></rect>\n";
}

constexpr double width = 1000;

// A bar chart at (x, y) of size w x h: `marks` by falling count, the share as their
// height. With `cumulative`, the cumulative share as a line on a scale of its own;
// with `against`, the reference's share of each bar's letter as a mark.
struct chart {
  std::string id, heading;
  std::vector<mark> marks;
  double x = 0, y = 0, w = 0, h = 0;
  bool cumulative = false;
  bool labels = false;  // the count and share above (or in) each bar where they fit
  std::vector<double> expected;  // [bar]: the reference's share, or a negative value
};

void appendchart(std::string& out, const chart& drawn) {
  const double top = drawn.y + 28, bottom = drawn.y + drawn.h - 22, left = drawn.x + 36, right = drawn.x + drawn.w - 44;
  const double plot = bottom - top;
  append(out, "<g id=\"", drawn.id, "\" class=\"chart\">\n<text class=\"heading\" x=\"", fixed1{drawn.x}, "\" y=\"",
         fixed1{drawn.y + 14}, "\">");
  appendescaped(out, drawn.heading);
  out += "</text>\n";
  double highest = 0;
  for (const mark& entry : drawn.marks) highest = std::max(highest, entry.fraction);
  for (const double share : drawn.expected) highest = std::max(highest, share);
  // The tallest bar fills three quarters of the height, so that its label can stand
  // above it, and the scale goes no higher than 100 %.
  const double topshare = highest > 0 ? std::min(highest / 0.75, 1.0) : 0;
  const double scale = topshare > 0 ? plot / topshare : 0;
  // The share axis, in per cent, ticked at round values.
  append(out, "<line class=\"axis\" x1=\"", fixed1{left}, "\" y1=\"", fixed1{bottom}, "\" x2=\"", fixed1{right}, "\" y2=\"",
         fixed1{bottom}, "\"/>\n");
  if (topshare > 0) {
    const double tick = roundstep(topshare * 100 / 3);
    const int decimals = tick >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(tick) - 1e-9));
    for (double at = 0; at <= topshare * 100 + 1e-9; at += tick) {
      const double y = bottom - at / 100 * scale;
      char text[32];
      std::snprintf(text, sizeof text, "%.*f%%", std::min(decimals, 4), at);
      append(out, "<text class=\"tick\" x=\"", fixed1{left - 4}, "\" y=\"", fixed1{y + 3}, "\" text-anchor=\"end\">",
             std::string_view(text), "</text>\n");
    }
  }
  const std::size_t n = drawn.marks.size();
  const double step = n == 0 ? 0 : std::min(28.0, (right - left) / static_cast<double>(n));
  const double bar = step * 0.8;
  // A letter under every bar where they fit, else under every few.
  const std::size_t labelevery = step >= 9 ? 1 : static_cast<std::size_t>(std::ceil(9 / std::max(step, 0.1)));
  double cumulated = 0;
  std::string line;
  if (drawn.cumulative) line.reserve(n * 12);
  for (std::size_t at = 0; at < n; ++at) {
    const mark& entry = drawn.marks[at];
    const double x = left + step * static_cast<double>(at) + (step - bar) / 2;
    const double height = entry.fraction * scale;
    append(out, "<rect class=\"bar\" x=\"", fixed1{x}, "\" y=\"", fixed1{bottom - height}, "\" width=\"", fixed1{bar},
           "\" height=\"", fixed1{height}, "\"");
    appendtitled(out, entry);
    if (at % labelevery == 0) {
      append(out, "<text class=\"letter\" x=\"", fixed1{x + bar / 2}, "\" y=\"", fixed1{bottom + 13},
             "\" text-anchor=\"middle\">");
      appendescaped(out, entry.gram);
      out += "</text>\n";
    }
    if (drawn.labels && step >= 11) {
      // Upright along the bar: inside a bar tall enough, above it otherwise.
      // "COUNT · SHARE%": ASCII but the dot, which takes one code point.
      char value[24];
      const std::string_view digits(value, static_cast<std::size_t>(std::to_chars(value, value + sizeof value, entry.value).ptr - value));
      const double length = static_cast<double>(digits.size() + 3 + codepoints(entry.share) + 1) * 5.2;
      const bool inside = height > length + 8;
      const double from = inside ? bottom - 4 : bottom - height - 4;
      append(out, "<text class=\"", std::string_view(inside ? "label inside" : "label"), "\" transform=\"translate(",
             fixed1{x + bar / 2 + 3}, " ", fixed1{from}, ") rotate(-90)\">", digits, " \u00b7 ");
      appendescaped(out, entry.share);
      out += "%</text>\n";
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
    for (const double tick : {0.0, 0.5, 1.0}) {
      append(out, "<text class=\"tick\" x=\"", fixed1{right + 4}, "\" y=\"", fixed1{bottom - plot * tick + 3}, "\">",
             fixed1{tick * 100}, "%</text>\n");
    }
  }
  out += "</g>\n";
}

// The heat map of the pairs, at (x, y), `side` wide.
double appendheatmap(std::string& out, const exportview& view, const totals& sums, double x, double y, double side,
                     bool linear) {
  // The letters with a count, at most the most frequent ones, in the alphabet's order.
  std::size_t present = 0;
  std::vector<mark> letters = ranked(view, [&](std::uint32_t s) { return letterof(view, s); }, std::max<count>(sums.letters, 1),
                                     true, mostheatletters, present);
  std::vector<std::uint32_t> axis;
  for (const mark& entry : letters) axis.push_back(entry.symbol);
  std::sort(axis.begin(), axis.end());
  axis.push_back(view.space);
  const std::size_t n = axis.size();
  const double cell = std::min(16.0, (side - 40) / (static_cast<double>(n) + 1));
  const double gap = cell / 2;
  const double left = x + 40, top = y + 68;
  const auto at = [&](std::size_t index) {
    return static_cast<double>(index) * cell + (index + 1 == n ? gap : 0);
  };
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
  const std::string heading = "Pairs: " + plural(sums.pairs, "letter pair", "letter pairs");
  const std::string detail = "first letter down, second across; " +
                             plural(sums.initial, "word beginning", "word beginnings") + " (row \u2423), " +
                             plural(sums.ending, "word ending", "word endings") + " (column \u2423)";
  std::string scaleline = std::string(linear ? "linear" : "logarithmic") + " colour scale";
  if (present > letters.size()) {
    scaleline += "; the " + std::to_string(letters.size()) + " most frequent of " + std::to_string(present) + " letters";
  }
  append(out, "<g id=\"pairs\" class=\"heatmap\">\n<text class=\"heading\" x=\"", fixed1{x}, "\" y=\"", fixed1{y + 14}, "\">");
  appendescaped(out, heading);
  for (const auto& [line, below] : {std::pair<const std::string*, double>{&detail, 28.0}, {&scaleline, 40.0}}) {
    append(out, "</text>\n<text class=\"tick\" x=\"", fixed1{x}, "\" y=\"", fixed1{y + below}, "\">");
    appendescaped(out, *line);
  }
  out += "</text>\n";
  // Second letters across the top, first letters down the side.
  std::string form;
  for (std::size_t index = 0; index < n; ++index) {
    form.clear();
    appendescaped(form, formof(view, axis[index]));
    append(out, "<text class=\"letter\" x=\"", fixed1{left + at(index) + cell / 2}, "\" y=\"", fixed1{top - 4},
           "\" text-anchor=\"middle\">", form, "</text>\n");
    append(out, "<text class=\"letter\" x=\"", fixed1{left - 4}, "\" y=\"", fixed1{top + at(index) + cell * 0.75},
           "\" text-anchor=\"end\">", form, "</text>\n");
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
  for (const mark& entry : cells) {
    const std::uint32_t column = entry.column;
    const double t = linear ? static_cast<double>(entry.value) / static_cast<double>(highest)
                     : logspan > 0 ? (std::log(static_cast<double>(entry.value)) - std::log(static_cast<double>(lowest))) / logspan
                                   : 1.0;
    append(out, "<rect class=\"cell\" x=\"", fixed1{left + at(indexof(column))}, "\" y=\"",
           fixed1{top + at(indexof(entry.symbol))}, "\" width=\"", fixed1{cell - 1}, "\" height=\"", fixed1{cell - 1},
           "\" fill=\"");
    appendcolour(out, t);
    out += '"';
    appendtitled(out, entry);
  }
  // The legend: the scale from the lowest count (0 on a linear scale) to the highest.
  const double legendy = top + at(n - 1) + cell + 18;
  if (cells.empty()) {
    out += "</g>\n";
    return legendy - y;
  }
  out += "<defs><linearGradient id=\"scale\">";
  for (std::size_t stop = 0; stop < viridis.size(); ++stop) {
    append(out, "<stop offset=\"", fixed1{static_cast<double>(stop) * 10}, "%\" stop-color=\"");
    appendcolour(out, static_cast<double>(stop) / 10);
    out += "\"/>";
  }
  out += "</linearGradient></defs>\n";
  const double legendwidth = std::min(300.0, side - 80);
  append(out, "<rect class=\"legend\" x=\"", fixed1{left}, "\" y=\"", fixed1{legendy}, "\" width=\"", fixed1{legendwidth},
         "\" height=\"10\" fill=\"url(#scale)\"/>\n");
  append(out, "<text class=\"tick\" x=\"", fixed1{left}, "\" y=\"", fixed1{legendy + 22}, "\">", linear ? count{0} : lowest,
         "</text>\n");
  append(out, "<text class=\"tick\" x=\"", fixed1{left + legendwidth}, "\" y=\"", fixed1{legendy + 22},
         "\" text-anchor=\"end\">", highest, "</text>\n");
  append(out, "<text class=\"tick\" x=\"", fixed1{left + legendwidth + 8}, "\" y=\"", fixed1{legendy + 9},
         "\">pairs (count)</text>\n");
  out += "</g>\n";
  return legendy + 30 - y;
}

// The statistics as a table of two columns, at (x, y); its height.
double appendstatstable(std::string& out, const statistics& stats, double x, double y) {
  const std::string text = renderstats(stats);
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  out += "<g id=\"statistics\" class=\"table\">\n";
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
      append(out, "<tspan x=\"", fixed1{x + 150}, "\">");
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

// The pictures as one <svg> element; `standalone` adds what a document of its own has.
std::string svgof(const exportview& view, const picturerequest& request, bool standalone) {
  const totals sums = totalsof(view);
  std::string body;
  body.reserve(std::size_t{1} << 15);  // the pictures of a few KB of English take about 24 KB
  double y = 0;
  // The letters.
  std::size_t all = 0;
  chart letters;
  letters.id = "letters";
  letters.marks = ranked(view, [&](std::uint32_t s) { return letterof(view, s); }, std::max<count>(sums.letters, 1), true,
                         mostbars, all);
  for (mark& entry : letters.marks) entry.gram = formof(view, entry.symbol);
  letters.heading = "Letters: " + plural(sums.letters, "letter", "letters") +
                    ", by falling count; share of all letters, cumulative share as a line";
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
  letters.cumulative = true;
  letters.labels = true;
  letters.w = width;
  letters.h = 320;
  appendchart(body, letters);
  y += letters.h + 16;

  // The doubled, initial and ending letters, side by side.
  const double third = (width - 40) / 3;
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
  for (std::size_t at = 0; at < 3; ++at) {
    chart drawn;
    drawn.id = smalls[at].id;
    drawn.marks = ranked(view, smalls[at].valueof, std::max<count>(smalls[at].total, 1), false, mostsmallbars, all);
    for (mark& entry : drawn.marks) entry.gram = formof(view, entry.symbol) + (at == 0 ? formof(view, entry.symbol) : "");
    drawn.heading = std::string(smalls[at].name) + ": " + counttext(smalls[at].total);
    if (all > drawn.marks.size()) drawn.heading += " (the " + std::to_string(drawn.marks.size()) + " most frequent)";
    drawn.x = static_cast<double>(at) * (third + 20);
    drawn.y = y;
    drawn.w = third;
    drawn.h = 200;
    appendchart(body, drawn);
  }
  y += 216;

  const double mapside = request.stats != nullptr ? 600 : width;
  const double mapheight = appendheatmap(body, view, sums, 0, y, mapside, request.linear);
  double tableheight = 0;
  if (request.stats != nullptr) tableheight = appendstatstable(body, *request.stats, mapside + 20, y);
  y += std::max(mapheight, tableheight) + 10;

  std::string out;
  if (standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The pictures' labels are the text's letters, in its language; the charts are laid
  // out left to right whatever its direction.
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(y) +
         "\" viewBox=\"0 0 " + number(width) + " " + number(y) + "\" lang=\"" + escaped(request.lang) +
         "\" direction=\"ltr\" role=\"img\" aria-labelledby=\"picturetitle\">\n";
  out += "<title id=\"picturetitle\">";
  appendescaped(out, "glyphstat: the letters of " + request.title);
  out += "</title>\n<style>";
  out += style;
  out += "</style>\n";
  out += body;
  out += "</svg>\n";
  return out;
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

}  // namespace

std::string writesvg(const exportview& view, const picturerequest& request) { return svgof(view, request, true); }

std::string writehtml(const exportview& view, const picturerequest& request) {
  // The page's own words are English; the text's language and direction are those
  // of the figure of its letters.
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n";
  out += "<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>";
  appendescaped(out, "glyphstat: " + request.title);
  out += "</title>\n<style>body{font-family:sans-serif;margin:1em auto;max-width:1000px;color:#222;background:#fff}"
         "figure{margin:0}svg{max-width:100%;height:auto;display:block;direction:ltr}"
         "@media print{body{margin:0}svg{break-inside:avoid}}</style>\n</head>\n<body>\n";
  out += "<h1>";
  appendescaped(out, "The letters of " + request.title);
  out += "</h1>\n<p>Hover over a bar or a cell for its count and share. Drawn by glyphstat from the counts alone.</p>\n";
  out += "<figure lang=\"" + escaped(request.lang) + "\" dir=\"" + directionof(view) + "\">\n";
  out += svgof(view, request, false);
  out += "</figure>\n";
  out += "</body>\n</html>\n";
  return out;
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
