/*
 * Turns counted grams into text for other programs, and keeps the one table that ties each
 * format's name to its value and to the counts it needs. A caller resolves a name with findformat
 * and asks needsof how far to count before building the view that a writer reads. The writers
 * share one path: rankgrams orders a table, textof joins an entry's printed forms, and a small
 * helper appends the number. They return strings and write no files themselves.
 */
#include "render/exports.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <utf8proc.h>

#include "core/charconv.hpp"
#include "read/unicode.hpp"
#include "render/json.hpp"
#include "render/report.hpp"

namespace glyphstat {

namespace {

struct formatentry {
  const char* name;
  exportformat format;
  formatneeds needs;
};

// The lookups below all scan this table, so a new format needs a row here to be found, named and
// listed. Empty braces take the defaults of formatneeds, pairs and no skipgrams; {3, 3} asks for
// trigrams and skipgrams up to gap 3.
constexpr formatentry formats[] = {
    {"report", exportformat::report, {}},          {"json", exportformat::json, {}},
    {"stats", exportformat::stats, {}},            {"tsv", exportformat::tsv, {}},                {"klo", exportformat::klo, {3, 0}},
    {"oxeylyzer", exportformat::oxeylyzer, {3, 3}}, {"quadgrams", exportformat::quadgrams, {4, 0}},
    {"html", exportformat::html, {}},              {"svg", exportformat::svg, {}},
    {"bars", exportformat::bars, {}},
};

// The grams of one table as the exports list them.
std::vector<gramentry> ranked(const exportview& view, int length, bool lettersonly) {
  return rankgrams(view.table(length), length, lettersonly, view.space);
}

// `between` goes before each symbol but the first: t and e with "_" give "t_e", with the default
// "te".
std::string textof(const exportview& view, const gramentry& entry, const char* between = "") {
  std::string text;
  for (int at = 0; at < entry.length; ++at) {
    if (at > 0) text += between;
    text += view.forms[entry.symbol[static_cast<std::size_t>(at)]];
  }
  return text;
}

void appendcount(std::string& out, count value) {
  char digits[24];
  // to_chars writes no terminating zero, so the end it returns bounds the append; 24 characters
  // have room for the 20 digits of the largest 64-bit value.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The shortest decimal that reads back as the double nearest value / total.
void appendfraction(std::string& out, count value, count total) {
  char digits[32];
  const auto end = doublechars(digits, digits + sizeof digits, fraction(value, total)).ptr;
  out.append(digits, end);
}

}  // namespace

// The match is exact, case included, and `format` keeps its old value when nothing matches.
bool findformat(std::string_view name, exportformat& format) {
  for (const formatentry& entry : formats) {
    if (name == entry.name) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

const char* formatname(exportformat format) {
  for (const formatentry& entry : formats) {
    if (entry.format == format) return entry.name;
  }
  return "";
}

std::string formatnames() {
  std::string names;
  for (const formatentry& entry : formats) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

formatneeds needsof(exportformat format) {
  for (const formatentry& entry : formats) {
    if (entry.format == format) return entry.needs;
  }
  // A format without a row gets the default needs, as if its braces were empty.
  return {};
}

std::string writetsv(const exportview& view) {
  std::string out = "n\tgram\tcount\n";
  const auto rows = [&](const std::string& n, const std::vector<gramentry>& entries, const char* between) {
    for (const gramentry& entry : entries) {
      out += n;
      out += '\t';
      out += textof(view, entry, between);
      out += '\t';
      appendcount(out, entry.value);
      out += '\n';
    }
  };
  for (int length = 1; length <= view.longest(); ++length) rows(std::to_string(length), ranked(view, length, false), "");
  for (int gap = 1; gap <= view.more->skipgrams; ++gap) {
    // One underscore for each skipped position: at gap 2 the symbols t and e make the row "s2",
    // "t__e". The table for a gap sits at index gap - 1, and its grams have length 2 whatever the
    // gap.
    const std::string shown(static_cast<std::size_t>(gap), '_');
    std::string n = "s";
    n += std::to_string(gap);
    rows(n, rankgrams(view.more->skipped[static_cast<std::size_t>(gap - 1)], 2, false, view.space),
         shown.c_str());
  }
  return out;
}

std::vector<exportfile> writeklo(const exportview& view) {
  std::vector<exportfile> files;
  // A length with no grams still yields its file, with empty text.
  for (int length = 1; length <= view.longest(); ++length) {
    exportfile file{std::to_string(length) + "-grams.txt", {}};
    for (const gramentry& entry : ranked(view, length, false)) {
      appendcount(file.text, entry.value);
      file.text += ' ';
      file.text += textof(view, entry);
      file.text += '\n';
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::string writeoxeylyzer(const exportview& view, std::string_view language) {
  std::string out = "{\n  \"language\": ";
  appendjsonstring(out, language);
  const auto table = [&](const char* name, const std::vector<gramentry>& entries) {
    // The total is summed over the listed entries, so grams with a space count for nothing and
    // each table's shares add up to about 1: counts 3 and 1 give 0.75 and 0.25. An empty table
    // never reaches the division.
    count total = 0;
    for (const gramentry& entry : entries) total += entry.value;
    out += ",\n  \"";
    out += name;
    out += "\": {";
    for (std::size_t row = 0; row < entries.size(); ++row) {
      out += row == 0 ? "\n    " : ",\n    ";
      appendjsonstring(out, textof(view, entries[row]));
      out += ": ";
      appendfraction(out, entries[row].value, total);
    }
    out += entries.empty() ? "}" : "\n  }";
  };
  table("characters", ranked(view, 1, true));
  table("bigrams", ranked(view, 2, true));
  const char* const skipnames[] = {"skipgrams", "skipgrams2", "skipgrams3"};
  // All the gaps are written, whatever was counted, so the tally must have been made with the
  // needs given in the table above. Each gap also needs a name in skipnames.
  for (int gap = 1; gap <= mostgap; ++gap) {
    table(skipnames[gap - 1], rankgrams(view.more->skipped[static_cast<std::size_t>(gap - 1)], 2, true, view.space));
  }
  table("trigrams", ranked(view, 3, true));
  out += "\n}\n";
  return out;
}

std::string writequadgrams(const exportview& view) {
  // Every case of a gram counts for its upper-case form (the simple mapping).
  std::map<std::string, count> upper;
  for (const gramentry& entry : ranked(view, 4, true)) {
    std::string gram;
    for (int at = 0; at < entry.length; ++at) {
      const char32_t point = view.points[entry.symbol[static_cast<std::size_t>(at)]];
      // Turkish and Azerbaijani keep i and dotless ı apart in upper case too: İ and I.
      const char32_t capital = view.turkish && point == U'i'
                                   ? U'\u0130'
                                   : static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(point)));
      gram += utf8of(capital);
    }
    // Adding merges the cases: "tion" 5 and "Tion" 2 become "TION" 7.
    upper[gram] += entry.value;
  }
  std::vector<std::pair<std::string, count>> lines(upper.begin(), upper.end());
  // Merging can change the ranking, so the sums are sorted again. The map hands over its grams in
  // byte order, and the stable sort keeps that order among equal counts.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [gram, value] : lines) {
    out += gram;
    out += ' ';
    appendcount(out, value);
    out += '\n';
  }
  return out;
}

}  // namespace glyphstat
