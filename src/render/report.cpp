#include "render/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <utf8proc.h>

#include "read/unicode.hpp"

namespace glyphstat {

namespace {

// The value of numerator / denominator rounded once to a binary floating-point
// number with `digits` significant bits, by long division on 128-bit integers.
// Counts are 64-bit, so numerator <= 100 x (2^64 - 1) < 2^71 and nothing overflows.
template <class Float, int digits>
Float nearestquotient(widecount numerator, widecount denominator) {
  if (numerator == 0) return 0;
  constexpr widecount low = widecount{1} << digits;  // the quotient is brought into [low, 2 low)
  int scale = 0;                           // the value is quotient x 2^-scale
  while (numerator / denominator >= 2 * low) {
    denominator <<= 1;
    --scale;
  }
  widecount quotient = numerator / denominator;
  widecount remainder = numerator % denominator;
  while (quotient < low) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= denominator) {
      remainder -= denominator;
      quotient |= 1;
    }
    ++scale;
  }
  // quotient has digits + 1 bits: the significand and one rounding bit below it;
  // any remainder lies below that.
  widecount significand = quotient >> 1;
  const bool half = (quotient & 1) != 0;
  const bool above = remainder != 0;
  if (half && (above || (significand & 1) != 0)) ++significand;
  return std::ldexp(static_cast<Float>(significand), 1 - scale);
}

// Appends one line formatted by printf rules, checked against its arguments by the
// compiler.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
  char line[128];  // the longest line, with 20-digit counts, is about 70 bytes
  va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(line, sizeof line, format, values);
  va_end(values);
  if (length < 0) return;
  out.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

unsigned long long printable(count value) { return value; }

// How a row of a letter list shows its letter: "e:" or, for doubled letters, "ee:".
enum class rowlabel { letter, doubled };

// The n-gram sections after the digraphs, in their form: the letter-only n-grams of
// each length counted, by falling count, ties by the last letter, then the one before
// it, and so on; the shares are of all letter-only n-grams of that length. `label`
// gives a row's label from the gram.
template <class Label>
void gramsections(std::string& out, const gramtally& grams, std::uint32_t spacesymbol, int top, Label&& label) {
  for (int length = 3; length <= grams.ngrams; ++length) {
    const char* const name = length == 3 ? "trigrams" : "quadgrams";
    // The share is of every letter-only n-gram, though only `top` are listed.
    const count total = lettergramtotal(grams.table(length), length, spacesymbol);
    const std::vector<gramentry> ranked =
        rankgrams(grams.table(length), length, true, spacesymbol, static_cast<std::size_t>(top));
    appendf(out, "\nTotal %s = %7llu\n", name, printable(total));
    appendf(out, "\nTop %d %s:\n\n", top, name);
    for (std::size_t row = 0; row < ranked.size() && row < static_cast<std::size_t>(top); ++row) {
      const gramentry& entry = ranked[row];
      appendf(out, "%s  %7llu   %s%%\n", label(entry).c_str(), printable(entry.value),
              percent(share(entry.value, total)).c_str());
    }
  }
}

// How the letters of an alphabet tally are printed: each form, and the padding after
// its colon that brings it to the widest form shown.
class formprinter {
 public:
  explicit formprinter(const Tally& tally) {
    for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
      const char32_t form = tally.letters.classes[symbol - 1].forms.front();
      forms.push_back(utf8of(form));
      widths.push_back(std::max(0, utf8proc_charwidth(static_cast<utf8proc_int32_t>(form))));
      if (tally.lettercount[symbol] != 0) widest = std::max(widest, widths.back());
    }
  }

  // The label of a row: the forms of `symbols`, a colon, and the padding.
  std::string label(std::initializer_list<std::uint32_t> symbols) const {
    return label(std::span<const std::uint32_t>(symbols.begin(), symbols.size()));
  }
  std::string label(std::span<const std::uint32_t> symbols) const {
    std::string text;
    int padding = 0;
    for (const std::uint32_t symbol : symbols) {
      text += forms[symbol - 1];
      padding += widest - widths[symbol - 1];
    }
    text += ':';
    text.append(static_cast<std::size_t>(std::max(padding, 0)), ' ');
    return text;
  }

 private:
  std::vector<std::string> forms;
  std::vector<int> widths;
  int widest = 1;
};

// The entries with a count, by falling count, the first in `order` among equals.
struct ranked {
  std::uint64_t key;  // a symbol, or a pairkey
  count value;
};

std::vector<ranked> rankentries(std::vector<ranked> entries) {
  std::erase_if(entries, [](const ranked& entry) { return entry.value == 0; });
  std::stable_sort(entries.begin(), entries.end(), [](const ranked& a, const ranked& b) { return a.value > b.value; });
  return entries;
}

template <class Count>
void alphalist(std::string& out, const Tally& tally, const formprinter& printer, count total, rowlabel label,
               Count&& countof) {
  std::vector<ranked> entries;
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) entries.push_back({symbol, countof(symbol)});
  for (const ranked& row : rankentries(std::move(entries))) {
    const auto symbol = static_cast<std::uint32_t>(row.key);
    const std::string name = label == rowlabel::doubled ? printer.label({symbol, symbol}) : printer.label({symbol});
    appendf(out, "%s  %7llu   %s%%\n", name.c_str(), printable(row.value), percent(share(row.value, total)).c_str());
  }
}

}  // namespace

std::string renderreport(const Tally& tally, int top) {
  const formprinter printer(tally);
  const std::uint32_t spaced = tally.spacesymbol();
  const tallytotals totals = totalsof(tally);
  const count letters = totals.letters;
  std::string out;
  out.reserve(16384);

  appendf(out, "Total letter count = %7llu\n\n", printable(letters));
  out += "Letter use frequencies:\n";
  out += "                       Cum     Cum\n";
  out += "Let   Count    Freq    Down     Up\n\n";
  std::vector<ranked> entries;
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
    entries.push_back({symbol, tally.lettercount[symbol]});
  }
  float lfreqcumdown = 0;
  for (const ranked& row : rankentries(std::move(entries))) {
    const float lfreq = lettershare(row.value, letters);
    lfreqcumdown = lfreqcumdown + lfreq;
    const float lfreqcumup = 100.0f - lfreqcumdown;
    appendf(out, "%s  %7llu   %s   %s   %s%%\n", printer.label({static_cast<std::uint32_t>(row.key)}).c_str(),
            printable(row.value), percent(lfreq).c_str(), percent(lfreqcumdown).c_str(), percent(lfreqcumup).c_str());
  }

  const count doubles = totals.doubled, initials = totals.initial, endings = totals.ending;
  appendf(out, "\nTotal doubled letter count = %7llu\n\n", printable(doubles));
  out += "Doubled letter frequencies:\n";
  alphalist(out, tally, printer, doubles, rowlabel::doubled, [&](std::uint32_t s) { return tally.pair(s, s); });
  appendf(out, "\nTotal initial letters = %7llu\n", printable(initials));
  out += "Initial letter frequencies:\n";
  alphalist(out, tally, printer, initials, rowlabel::letter, [&](std::uint32_t s) { return tally.pair(spaced, s); });
  appendf(out, "\nTotal ending letters = %7llu\n", printable(endings));
  out += "Ending letter frequencies:\n";
  alphalist(out, tally, printer, endings, rowlabel::letter, [&](std::uint32_t s) { return tally.pair(s, spaced); });

  // The share of a pair is taken of the letter count minus one.
  const count pairs = totals.digraphs;
  appendf(out, "\nTotal digraphs = %7llu\n", printable(pairs));
  appendf(out, "\nTop %d digraphs:\n\n", top);
  std::vector<ranked> letterpairs;
  for (const auto& [key, value] : tally.digraphcount) {
    if (earlierof(key) != spaced && laterof(key) != spaced) letterpairs.push_back({key, value});
  }
  // By falling count; equal counts by the later letter, then the earlier one. Only
  // the first `top` are put in order: a text of thousands of letters has millions of
  // pairs, whose whole sort took longer than counting them on all cores.
  std::erase_if(letterpairs, [](const ranked& entry) { return entry.value == 0; });
  const std::size_t kept = top < 0 ? letterpairs.size() : std::min(letterpairs.size(), static_cast<std::size_t>(top));
  std::partial_sort(letterpairs.begin(), letterpairs.begin() + static_cast<std::ptrdiff_t>(kept), letterpairs.end(),
                    [](const ranked& a, const ranked& b) {
                      if (a.value != b.value) return a.value > b.value;
                      if (laterof(a.key) != laterof(b.key)) return laterof(a.key) < laterof(b.key);
                      return earlierof(a.key) < earlierof(b.key);
                    });
  letterpairs.resize(kept);
  for (const ranked& row : letterpairs) {
    appendf(out, "%s  %7llu   %s%%\n", printer.label({earlierof(row.key), laterof(row.key)}).c_str(),
            printable(row.value), percent(share(row.value, pairs)).c_str());
  }
  gramsections(out, tally.grams, spaced, top, [&](const gramentry& entry) {
    return printer.label(std::span<const std::uint32_t>(entry.symbol.data(), static_cast<std::size_t>(entry.length)));
  });
  return out;
}

float lettershare(count value, count total) {
  return nearestquotient<float, 24>(widecount{value} * 100, total);
}

double share(count value, count total) {
  return nearestquotient<double, 53>(widecount{value} * 100, total);
}

double fraction(count value, count total) { return nearestquotient<double, 53>(value, total); }

std::string percent(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.1f", value);
  if (std::strcmp(text, " -0.0") == 0) return "  0.0";
  return text;
}

std::size_t displaywidth(const std::string& form) {
  std::size_t columns = 0;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(form.data());
  for (std::size_t at = 0; at < form.size();) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(form.size() - at), &c);
    if (length <= 0) return columns + form.size() - at;
    columns += static_cast<std::size_t>(std::max(0, utf8proc_charwidth(c)));
    at += static_cast<std::size_t>(length);
  }
  return columns;
}

}  // namespace glyphstat
