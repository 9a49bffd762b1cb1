#include "render/compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>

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

// The widest form, for the column after it.
std::size_t widest(const std::vector<row>& rows) {
  std::size_t most = 1;
  for (const row& line : rows) most = std::max(most, line.form.size());
  return most;
}

std::string signedpercent(long double value) {
  std::string text = fixed(value, 2);
  if (text.find_first_not_of("0.") == std::string::npos) return "0.00";
  return text.front() == '-' ? text : "+" + text;
}

}  // namespace

std::string rendercompare(const comparedtext& a, const comparedtext& b) {
  const count na = totalletters(a.letters), nb = totalletters(b.letters);
  std::string out = "Comparison of " + b.name + " (B) with " + a.name + " (A):\n\n";
  out += "Letters in A = " + std::to_string(na) + "\n";
  out += "Letters in B = " + std::to_string(nb) + "\n\n";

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
  const int width = std::max(static_cast<int>(widest(letters)) + 1, 6);
  appendf(out, "%-*s  %8s  %8s  %10s  %5s\n", width, "Letter", "A", "B", "B - A", "Rank");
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
    appendf(out, "%-*s  %7s%%  %7s%%  %9s%%  %5s\n", width, (line.form + ":").c_str(), fixed(pa, 2).c_str(),
            fixed(pb, 2).c_str(), signedpercent(pb - pa).c_str(), rank.c_str());
  }

  // Pairs, as shares of the letters minus one, as the report's digraphs are.
  const count pa = na == 0 ? 0 : na - 1, pb = nb == 0 ? 0 : nb - 1;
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
  std::vector<long double> difference(pairs.size());
  for (std::size_t at = 0; at < pairs.size(); ++at) difference[at] = percentof(pairs[at].b, pb) - percentof(pairs[at].a, pa);
  std::vector<std::size_t> order(pairs.size());
  for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return std::fabs(difference[x]) > std::fabs(difference[y]);
  });
  if (order.size() > comparedpairs) order.resize(comparedpairs);
  out += "\nPairs whose shares differ most:\n\n";
  const int pairwidth = std::max(static_cast<int>(widest(pairs)) + 1, 6);
  appendf(out, "%-*s  %8s  %8s  %10s\n", pairwidth, "Pair", "A", "B", "B - A");
  for (const std::size_t at : order) {
    appendf(out, "%-*s  %7s%%  %7s%%  %9s%%\n", pairwidth, (pairs[at].form + ":").c_str(),
            fixed(percentof(pairs[at].a, pa), 2).c_str(), fixed(percentof(pairs[at].b, pb), 2).c_str(),
            signedpercent(difference[at]).c_str());
  }

  out += "\n";
  const chisquared chi = chisquaredof(b.letters, a.letters);
  out += "Chi-squared of B against A = " +
         (chi.value ? fixed(*chi.value, 2) + " (" + std::to_string(chi.degrees) +
                          (chi.degrees == 1 ? " degree" : " degrees") + " of freedom)"
                    : std::string("undefined (no letters)")) +
         "\n";
  if (!chi.lacking.empty()) {
    out += "Letters A lacks, each given half a count of it:";
    for (std::size_t at = 0; at < chi.lacking.size(); ++at) out += (at > 0 ? ", " : " ") + chi.lacking[at];
    out += "\n";
  }
  const std::optional<long double> divergence = jensenshannon(a.letters, b.letters);
  out += "Jensen-Shannon divergence = " +
         (divergence ? fixed(*divergence, 4) + " bits" : std::string("undefined (no letters)")) + "\n";
  return out;
}

}  // namespace glyphstat
