#include "render/json.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "read/unicode.hpp"
#include "render/report.hpp"

namespace glyphstat {

// A JSON string of `text`, whose invalid UTF-8 (a file name may hold any bytes) is
// written as U+FFFD.
void appendjsonstring(std::string& out, std::string_view text) {
  std::vector<char32_t> points;
  utf8decoder decoder;
  decoder.decode({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, points);
  decoder.finish(points);
  if (text.starts_with("\xEF\xBB\xBF")) points.insert(points.begin(), 0xFEFF);
  out += '"';
  for (const char32_t c : points) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += utf8of(c == illformed ? 0xFFFD : c);
    }
  }
  out += '"';
}

namespace {

// ---- writing ----

void appendcount(std::string& out, count value) { out += std::to_string(value); }

// The report's percentage without its padding: "  4.6" becomes "4.6".
std::string shownpercent(double value) {
  std::string text = percent(value);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// The opening of a document: format and version.
void appendheader(std::string& out, int version) {
  out += "{\n  \"format\": \"";
  out += tallyformat;
  out += "\",\n  \"version\": ";
  out += std::to_string(version);
}

// The "totals" line, in the order every version writes it.
void appendtotals(std::string& out, const std::array<count, 7>& totals) {
  const char* const names[] = {"letters", "doubled", "initial", "ending", "digraphs", "spaces", "spacepairs"};
  out += ",\n  \"totals\": {";
  for (std::size_t at = 0; at < totals.size(); ++at) {
    out += at == 0 ? "\"" : ", \"";
    out += names[at];
    out += "\": ";
    appendcount(out, totals[at]);
  }
  out += "},\n";
}

// One entry of a list, after the one before it (or the list's opening bracket):
// {"letter": "e", "count": N, "percent": P}, with `name` the key of the label and
// `label` the label as a JSON string.
void appendentry(std::string& out, bool first, const char* name, const std::string& label, count value,
                 double shown) {
  out += first ? "\n    {\"" : ",\n    {\"";
  out += name;
  out += "\": ";
  out += label;
  out += ", \"count\": ";
  appendcount(out, value);
  out += ", \"percent\": ";
  out += shownpercent(shown);
  out += "}";
}

// The indices of the non-zero entries by falling count, the first index first among
// equals: the order in which the report's ranked extraction lists them.
template <class Table>
std::vector<int> reportorder(const Table& table) {
  std::vector<int> order;
  for (std::size_t index = 0; index < table.size(); ++index) {
    if (table[index] != 0) order.push_back(static_cast<int>(index));
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return table[static_cast<std::size_t>(a)] > table[static_cast<std::size_t>(b)];
  });
  return order;
}

// The "stats" field, where there is one.
void appendstats(std::string& out, std::string_view stats) {
  if (stats.empty()) return;
  out += ",\n  \"stats\": ";
  out += stats;
}

// Writes the n-gram fields of `grams`, each gram's symbols printed by `formof`.
template <class Form>
void appendgrams(std::string& out, const gramtally& grams, std::uint32_t spacesymbol, Form&& formof) {
  out += ",\n  \"counted\": {\"ngrams\": " + std::to_string(grams.ngrams) +
         ", \"skipgrams\": " + std::to_string(grams.skipgrams) + "}";
  const auto list = [&](std::string_view name, const gramcounts& table, int length) {
    out += ",\n  \"";
    out += name;
    out += "\": [";
    const std::vector<gramentry> entries = rankgrams(table, length, false, spacesymbol);
    for (std::size_t row = 0; row < entries.size(); ++row) {
      out += row == 0 ? "\n    {\"gram\": " : ",\n    {\"gram\": ";
      std::string text;
      for (int at = 0; at < length; ++at) text += formof(entries[row].symbol[static_cast<std::size_t>(at)]);
      appendjsonstring(out, text);
      out += ", \"count\": ";
      appendcount(out, entries[row].value);
      out += '}';
    }
    out += entries.empty() ? "]" : "\n  ]";
  };
  for (int length = 3; length <= grams.ngrams; ++length) list(gramfieldnames[static_cast<std::size_t>(length - 2)], grams.table(length), length);
  for (int gap = 1; gap <= grams.skipgrams; ++gap) {
    list(gramfieldnames[static_cast<std::size_t>(gap + 2)], grams.skipped[static_cast<std::size_t>(gap - 1)], 2);
  }
}

std::string formof(const Tally& tally, std::uint32_t symbol) {
  return utf8of(tally.letters.classes[symbol - 1].forms.front());
}

template <class Count, class Share>
void alphalist(std::string& out, const Tally& tally, const char* name, count total, Count&& countof,
               Share&& shareof) {
  std::vector<count> table(tally.classcount() + 1);
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) table[symbol] = countof(symbol);
  const std::vector<int> order = reportorder(table);
  out += "  \"";
  out += name;
  out += "\": [";
  for (std::size_t row = 0; row < order.size(); ++row) {
    const auto symbol = static_cast<std::uint32_t>(order[row]);
    std::string label;
    appendjsonstring(label, formof(tally, symbol));
    appendentry(out, row == 0, "letter", label, table[symbol], shareof(table[symbol], total));
  }
  out += order.empty() ? "]" : "\n  ]";
}

// The fields of version 2: the alphabet, the reading and the ill-formed sequences.
void appendalphabet(std::string& out, const Tally& tally) {
  out += ",\n  \"alphabet\": {\"name\": ";
  appendjsonstring(out, tally.alphabetname);
  out += ", \"classes\": [";
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
    out += symbol == 1 ? "\n    [" : ",\n    [";
    const auto& forms = tally.letters.classes[symbol - 1].forms;
    for (std::size_t at = 0; at < forms.size(); ++at) {
      if (at > 0) out += ", ";
      appendjsonstring(out, utf8of(forms[at]));
    }
    out += "]";
  }
  out += tally.classcount() == 0 ? "]},\n" : "\n  ]},\n";
  out += "  \"reading\": {\"encoding\": ";
  appendjsonstring(out, tally.reading.encoding);
  out += ", \"ignore-case\": ";
  out += tally.reading.ignorecase ? "true" : "false";
  out += ", \"fold-accents\": ";
  out += tally.reading.foldaccents ? "true" : "false";
  // Written only where it was asked for, so that a tally read without it is written as
  // it always was.
  if (tally.reading.squeeze) out += ", \"squeeze\": true";
  out += "},\n  \"illformed\": ";
  appendcount(out, tally.illformed);
  // Only where there were such letters, for the same reason.
  if (tally.outside == 0) return;
  out += ",\n  \"outside\": {\"count\": ";
  appendcount(out, tally.outside);
  out += ", \"letters\": [";
  const std::vector<std::pair<char32_t, count>> listed = topoutside(tally, outsidelisted);
  for (std::size_t row = 0; row < listed.size(); ++row) {
    out += row == 0 ? "{\"letter\": " : ", {\"letter\": ";
    appendjsonstring(out, utf8of(listed[row].first));
    out += ", \"count\": ";
    appendcount(out, listed[row].second);
    out += '}';
  }
  out += "]}";
}

}  // namespace

std::string writejson(const Tally& tally, std::string_view stats) {
  const std::uint32_t spaced = tally.spacesymbol();
  const tallytotals totals = totalsof(tally);
  const count letters = totals.letters, doubles = totals.doubled, initials = totals.initial,
              endings = totals.ending, pairs = totals.digraphs;
  std::string out;
  out.reserve(4096);
  // A classic tally is of version 1, which names no alphabet and no reading; any
  // other of version 2. Either is of version 3 with n-grams.
  appendheader(out, tally.grams.any() ? gramtallyversion : tally.classic() ? tallyversion : alphatallyversion);
  if (!tally.classic()) appendalphabet(out, tally);
  appendtotals(out, {letters, doubles, initials, endings, pairs, tally.lettercount[spaced], tally.pair(spaced, spaced)});
  // The letter table's shares are single precision, as the report prints them.
  const auto lettershares = [](count value, count total) -> double { return lettershare(value, total); };
  alphalist(out, tally, "letters", letters, [&](std::uint32_t s) { return tally.lettercount[s]; }, lettershares);
  out += ",\n";
  alphalist(out, tally, "doubled", doubles, [&](std::uint32_t s) { return tally.pair(s, s); }, share);
  out += ",\n";
  alphalist(out, tally, "initial", initials, [&](std::uint32_t s) { return tally.pair(spaced, s); }, share);
  out += ",\n";
  alphalist(out, tally, "ending", endings, [&](std::uint32_t s) { return tally.pair(s, spaced); }, share);
  out += ",\n";

  // Letter pairs by falling count, then by the later letter, then the earlier one.
  std::vector<std::pair<std::uint64_t, count>> letterpairs;
  for (const auto& [key, value] : tally.digraphcount) {
    if (earlierof(key) != spaced && laterof(key) != spaced && value != 0) letterpairs.emplace_back(key, value);
  }
  std::sort(letterpairs.begin(), letterpairs.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    if (laterof(a.first) != laterof(b.first)) return laterof(a.first) < laterof(b.first);
    return earlierof(a.first) < earlierof(b.first);
  });
  out += "  \"digraphs\": [";
  for (std::size_t row = 0; row < letterpairs.size(); ++row) {
    const auto& [key, value] = letterpairs[row];
    std::string label;
    appendjsonstring(label, formof(tally, earlierof(key)) + formof(tally, laterof(key)));
    appendentry(out, row == 0, "pair", label, value, share(value, pairs));
  }
  out += letterpairs.empty() ? "]" : "\n  ]";
  if (tally.grams.any()) {
    appendgrams(out, tally.grams, spaced,
                [&](std::uint32_t symbol) { return symbol == spaced ? std::string(" ") : formof(tally, symbol); });
  }
  appendstats(out, stats);
  out += "\n}\n";
  return out;
}

}  // namespace glyphstat
namespace glyphstat {

std::string writepartjson(const parttally& part) {
  const partedge& edge = part.edge;
  std::string out = "{\n  \"format\": \"";
  out += partformat;
  out += "\",\n  \"version\": " + std::to_string(partversion);
  out += ",\n  \"part\": " + std::to_string(edge.index) + ",\n  \"parts\": " + std::to_string(edge.parts);
  out += ",\n  \"file\": {\"size\": " + std::to_string(edge.filesize) + ", \"checksum\": ";
  appendjsonstring(out, edge.checksum);
  out += "},\n  \"range\": {\"start\": " + std::to_string(edge.start) + ", \"end\": " + std::to_string(edge.end) + "}";
  for (const auto* list : {&edge.head, &edge.tail}) {
    out += list == &edge.head ? ",\n  \"head\": [" : ",\n  \"tail\": [";
    for (std::size_t at = 0; at < list->size(); ++at) {
      if (at > 0) out += ", ";
      appendjsonstring(out, (*list)[at]);
    }
    out += "]";
  }
  out += ",\n  \"whole\": ";
  out += edge.whole ? "true" : "false";
  out += ",\n  \"leadingspace\": ";
  out += edge.leadingspace ? "true" : "false";
  out += ",\n  \"ended\": ";
  out += edge.ended ? "true" : "false";
  out += ",\n  \"outside\": [";
  for (std::size_t at = 0; at < edge.outside.size(); ++at) {
    out += at == 0 ? "{\"letter\": " : ", {\"letter\": ";
    appendjsonstring(out, utf8of(edge.outside[at].first));
    out += ", \"count\": " + std::to_string(edge.outside[at].second) + "}";
  }
  out += "],\n  \"tally\": ";
  std::string counts = writejson(part.counted);
  counts.pop_back();  // its newline
  out += counts;
  out += "\n}\n";
  return out;
}

}  // namespace glyphstat
