#include "render/compare.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>

#include "render/report.hpp"

namespace glyphstat {

namespace {

void appendf(std::string& out, const char* format, auto... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return;
  std::string line(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(line.data(), line.size(), format, values...);
  line.pop_back();
  out += line;
}

// A share in per cent, or 0 with no total.
long double percentof(count value, count total) {
  return total == 0 ? 0 : static_cast<long double>(value) * 100 / static_cast<long double>(total);
}

// One row of the comparison: a letter or a pair, with its counts in both.
struct row {
  std::string form;
  count a = 0, b = 0;
  std::size_t order = 0;  // in the alphabet's order: A's letters, then B's it lacks
};

// Ranks by falling count, equal counts in the alphabet's order; 0 for a count of 0.
std::vector<std::size_t> ranksof(const std::vector<row>& rows, bool second) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t at = 0; at < rows.size(); ++at) order[at] = at;
  const auto value = [&](std::size_t at) { return second ? rows[at].b : rows[at].a; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return value(x) != value(y) ? value(x) > value(y) : rows[x].order < rows[y].order;
  });
  std::vector<std::size_t> rank(rows.size());
  for (std::size_t at = 0; at < order.size(); ++at) rank[order[at]] = value(order[at]) == 0 ? 0 : at + 1;
  return rank;
}

// The widest form, in terminal columns, for the column after it.
std::size_t widest(const std::vector<row>& rows) {
  std::size_t most = 1;
  for (const row& line : rows) most = std::max(most, displaywidth(line.form));
  return most;
}

// `text` and the spaces that bring it to `width` terminal columns.
std::string padded(std::string text, std::size_t width) {
  const std::size_t columns = displaywidth(text);
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

std::string signedpercent(long double value) {
  std::string text = fixed(value, 2);
  if (text.find_first_not_of("0.") == std::string::npos) return "0.00";
  return text.front() == '-' ? text : "+" + text;
}

// The rows of grams of both texts that differ most in share, `top` at most, the
// largest difference first; equal differences in A's order, then B's.
void differing(std::string& out, const std::vector<row>& grams, count totala, count totalb, const std::string& title,
               const std::string& column, std::size_t top) {
  std::vector<long double> difference(grams.size());
  for (std::size_t at = 0; at < grams.size(); ++at) {
    difference[at] = percentof(grams[at].b, totalb) - percentof(grams[at].a, totala);
  }
  std::vector<std::size_t> order(grams.size());
  for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return std::fabs(difference[x]) > std::fabs(difference[y]);
  });
  if (order.size() > top) order.resize(top);
  out += "\n" + title + " whose shares differ most:\n\n";
  const std::size_t width = std::max({widest(grams) + 1, std::size_t{6}, column.size()});
  appendf(out, "%s  %8s  %8s  %10s\n", padded(column, width).c_str(), "A", "B", "B - A");
  for (const std::size_t at : order) {
    appendf(out, "%s  %7s%%  %7s%%  %9s%%\n", padded(grams[at].form + ":", width).c_str(),
            fixed(percentof(grams[at].a, totala), 2).c_str(), fixed(percentof(grams[at].b, totalb), 2).c_str(),
            signedpercent(difference[at]).c_str());
  }
}

// The grams of both texts matched by form: A's in their order, then those only B has.
std::vector<row> matched(const std::vector<comparedgrams::gram>& a, const std::vector<comparedgrams::gram>& b) {
  std::vector<row> rows;
  std::unordered_map<std::string, std::size_t> rowof;
  for (const auto* grams : {&a, &b}) {
    for (const comparedgrams::gram& gram : *grams) {
      const auto [at, added] = rowof.emplace(gram.form, rows.size());
      if (added) rows.push_back({gram.form, 0, 0, rows.size()});
      (grams == &a ? rows[at->second].a : rows[at->second].b) += gram.value;
    }
  }
  return rows;
}

// The letters of a text, by falling count, equal counts in the alphabet's order;
// none of count 0.
std::vector<comparedgrams::gram> rankedletters(const letterview& letters) {
  std::vector<comparedgrams::gram> ranked;
  for (std::uint32_t letter = 0; letter < letters.size(); ++letter) {
    if (letters.counts[letter] != 0) ranked.push_back({letters.forms[letter], letters.counts[letter]});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.value > y.value; });
  return ranked;
}

// The pairs of a text, by falling count, equal counts by their second letter, then
// their first, as the report lists them.
std::vector<comparedgrams::gram> rankedpairs(const letterview& letters) {
  std::vector<letterview::pair> pairs = letters.pairs;
  std::sort(pairs.begin(), pairs.end(), [](const letterview::pair& x, const letterview::pair& y) {
    if (x.value != y.value) return x.value > y.value;
    return x.second != y.second ? x.second < y.second : x.first < y.first;
  });
  std::vector<comparedgrams::gram> ranked;
  for (const letterview::pair& pair : pairs) {
    if (pair.value != 0) ranked.push_back({letters.forms[pair.first] + letters.forms[pair.second], pair.value});
  }
  return ranked;
}

// One list by rank: A's first beside B's first, and so on, `top` rows at most.
void byrank(std::string& out, const std::vector<comparedgrams::gram>& a, count totala,
            const std::vector<comparedgrams::gram>& b, count totalb, std::size_t top) {
  const std::size_t rows = std::min(std::max(a.size(), b.size()), top);
  std::size_t formwidth = 1;
  for (const auto* grams : {&a, &b}) {
    for (std::size_t at = 0; at < rows && at < grams->size(); ++at) {
      formwidth = std::max(formwidth, displaywidth((*grams)[at].form));
    }
  }
  const std::size_t cellwidth = formwidth + 1 + 2 + 8;  // "e:", two spaces, " 12.70%"
  const std::size_t rankwidth = std::max<std::size_t>(4, std::to_string(rows).size());
  const auto cell = [&](const std::vector<comparedgrams::gram>& grams, std::size_t at, count total) {
    if (at >= grams.size()) return std::string(cellwidth, ' ');
    std::string text = padded(grams[at].form + ":", formwidth + 1);
    appendf(text, "  %7s%%", fixed(percentof(grams[at].value, total), 2).c_str());
    return text;
  };
  appendf(out, "%s  %s  %s  %10s\n", padded("Rank", rankwidth).c_str(), padded("A", cellwidth).c_str(),
          padded("B", cellwidth).c_str(), "B - A");
  for (std::size_t at = 0; at < rows; ++at) {
    const long double sharea = at < a.size() ? percentof(a[at].value, totala) : 0;
    const long double shareb = at < b.size() ? percentof(b[at].value, totalb) : 0;
    appendf(out, "%*zu  %s  %s  %9s%%\n", static_cast<int>(rankwidth), at + 1, cell(a, at, totala).c_str(),
            cell(b, at, totalb).c_str(), signedpercent(shareb - sharea).c_str());
  }
}

// "Letters in A = 4", or what a table of shares stands for.
std::string lettersline(const comparedtext& text, const char* side) {
  if (text.shares) return std::string("Letters in ") + side + ": none, " + text.name + " is a table of shares\n";
  return std::string("Letters in ") + side + " = " + std::to_string(totalletters(text.letters)) + "\n";
}

// The index of coincidence of a text's letters, or of a table's shares.
std::string coincidenceline(const comparedtext& text, const char* side) {
  const std::optional<long double> value =
      text.shares ? sharecoincidence(text.letters.counts) : coincidence(text.letters.counts);
  return std::string("Index of coincidence of ") + side + " = " +
         (value ? fixed(*value, 6) : std::string("undefined (fewer than 2 letters)")) + "\n";
}

// The comparison by rank.
std::string rankcompare(const comparedtext& a, const comparedtext& b, std::size_t top) {
  const count na = totalletters(a.letters), nb = totalletters(b.letters);
  std::string out = "Comparison by rank of " + b.name + " (B) with " + a.name + " (A):\n\n";
  out += lettersline(a, "A") + lettersline(b, "B") + "\n";
  const std::vector<comparedgrams::gram> lettersa = rankedletters(a.letters), lettersb = rankedletters(b.letters);
  byrank(out, lettersa, na, lettersb, nb, SIZE_MAX);
  if (a.shares || b.shares) {
    out += "\nPairs: " + (a.shares ? a : b).name + " gives the shares of letters alone\n";
  } else {
    out += "\nPairs by rank:\n\n";
    byrank(out, rankedpairs(a.letters), na == 0 ? 0 : na - 1, rankedpairs(b.letters), nb == 0 ? 0 : nb - 1, top);
    for (std::size_t kind = 0; kind < a.more.size() && kind < b.more.size(); ++kind) {
      std::string title = a.more[kind].title;
      title.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(title.front())));
      out += "\n" + title + " by rank:\n\n";
      byrank(out, a.more[kind].grams, a.more[kind].total, b.more[kind].grams, b.more[kind].total, top);
    }
  }
  out += "\n" + coincidenceline(a, "A") + coincidenceline(b, "B");
  // The two distributions in rank order: the letters named by their ranks.
  const auto ranks = [](const std::vector<comparedgrams::gram>& ranked) {
    letterview view;
    for (std::size_t at = 0; at < ranked.size(); ++at) {
      view.forms.push_back(std::to_string(at + 1));
      view.counts.push_back(ranked[at].value);
    }
    return view;
  };
  const std::optional<long double> divergence = jensenshannon(ranks(lettersa), ranks(lettersb));
  out += "Jensen-Shannon divergence by rank = " +
         (divergence ? fixed(*divergence, 4) + " bits" : std::string("undefined (no letters)")) + "\n";
  return out;
}

}  // namespace

std::string rendercompare(const comparedtext& a, const comparedtext& b, const compareshape& how) {
  if (how.byrank) return rankcompare(a, b, how.top);
  const count na = totalletters(a.letters), nb = totalletters(b.letters);
  std::string out = "Comparison of " + b.name + " (B) with " + a.name + " (A):\n\n";
  out += lettersline(a, "A") + lettersline(b, "B") + "\n";

  // The letters of either, in A's order and then B's.
  std::vector<row> letters;
  std::unordered_map<std::string, std::size_t> rowof;
  for (const comparedtext* text : {&a, &b}) {
    for (std::uint32_t letter = 0; letter < text->letters.size(); ++letter) {
      const auto [at, added] = rowof.emplace(text->letters.forms[letter], letters.size());
      if (added) letters.push_back({text->letters.forms[letter], 0, 0, letters.size()});
      (text == &a ? letters[at->second].a : letters[at->second].b) += text->letters.counts[letter];
    }
  }
  const std::vector<std::size_t> ranka = ranksof(letters, false), rankb = ranksof(letters, true);
  std::vector<std::size_t> shown;
  for (std::size_t at = 0; at < letters.size(); ++at) {
    if (letters[at].a != 0 || letters[at].b != 0) shown.push_back(at);
  }
  // A's letters by A's ranks, then those only B has by B's.
  std::stable_sort(shown.begin(), shown.end(), [&](std::size_t x, std::size_t y) {
    const bool inx = ranka[x] != 0, iny = ranka[y] != 0;
    if (inx != iny) return inx;
    return inx ? ranka[x] < ranka[y] : rankb[x] < rankb[y];
  });
  const std::size_t width = std::max(widest(letters) + 1, std::size_t{6});
  appendf(out, "%s  %8s  %8s  %10s  %5s\n", padded("Letter", width).c_str(), "A", "B", "B - A", "Rank");
  for (const std::size_t at : shown) {
    const row& line = letters[at];
    const long double pa = percentof(line.a, na), pb = percentof(line.b, nb);
    std::string rank;
    if (ranka[at] == 0) {
      rank = "new";
    } else if (rankb[at] == 0) {
      rank = "gone";
    } else if (ranka[at] == rankb[at]) {
      rank = "=";
    } else {
      const long long moved = static_cast<long long>(ranka[at]) - static_cast<long long>(rankb[at]);
      rank = (moved > 0 ? "+" : "") + std::to_string(moved);
    }
    appendf(out, "%s  %7s%%  %7s%%  %9s%%  %5s\n", padded(line.form + ":", width).c_str(), fixed(pa, 2).c_str(),
            fixed(pb, 2).c_str(), signedpercent(pb - pa).c_str(), rank.c_str());
  }

  if (a.shares || b.shares) {
    out += "\nPairs: " + (a.shares ? a : b).name + " gives the shares of letters alone\n";
  } else {
    // Pairs, as shares of the letters minus one, as the report's digraphs are.
    std::vector<row> pairs;
    rowof.clear();
    for (const comparedtext* text : {&a, &b}) {
      for (const letterview::pair& pair : text->letters.pairs) {
        const std::string form = text->letters.forms[pair.first] + text->letters.forms[pair.second];
        const auto [at, added] = rowof.emplace(form, pairs.size());
        if (added) pairs.push_back({form, 0, 0, pairs.size()});
        (text == &a ? pairs[at->second].a : pairs[at->second].b) += pair.value;
      }
    }
    differing(out, pairs, na == 0 ? 0 : na - 1, nb == 0 ? 0 : nb - 1, "Pairs", "Pair", how.top);
    for (std::size_t kind = 0; kind < a.more.size() && kind < b.more.size(); ++kind) {
      std::string title = a.more[kind].title, column = a.more[kind].title;
      title.front() = column.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(title.front())));
      column = column.substr(0, column.find(' '));
      if (column.ends_with('s')) column.pop_back();
      differing(out, matched(a.more[kind].grams, b.more[kind].grams), a.more[kind].total, b.more[kind].total, title,
                column, how.top);
    }
  }

  out += "\n";
  // Chi-squared of a text against a table of shares, whichever side the table is.
  const bool turned = b.shares && !a.shares;
  const chisquared chi = turned ? chisquaredof(a.letters, b.letters) : chisquaredof(b.letters, a.letters);
  const char* const observed = turned ? "A" : "B";
  const char* const expected = turned ? "B" : "A";
  out += std::string("Chi-squared of ") + observed + " against " + expected + " = " +
         (chi.value ? fixed(*chi.value, 2) + " (" + std::to_string(chi.degrees) +
                          (chi.degrees == 1 ? " degree" : " degrees") + " of freedom)"
                    : std::string("undefined (no letters)")) +
         "\n";
  if (!chi.lacking.empty()) {
    out += std::string("Letters ") + expected + " lacks, each given half a count of it:";
    for (std::size_t at = 0; at < chi.lacking.size(); ++at) out += (at > 0 ? ", " : " ") + chi.lacking[at];
    out += "\n";
  }
  const std::optional<long double> divergence = jensenshannon(a.letters, b.letters);
  out += "Jensen-Shannon divergence = " +
         (divergence ? fixed(*divergence, 4) + " bits" : std::string("undefined (no letters)")) + "\n";
  return out;
}

}  // namespace glyphstat
