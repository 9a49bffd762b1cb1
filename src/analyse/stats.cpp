#include "analyse/stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <thread>
#include <unordered_map>

namespace glyphstat {

namespace {

// English letter frequencies in running text, in hundredths of a per cent (counts
// in 100,000 letters), as H. Beker and F. Piper give them in "Cipher Systems: The
// Protection of Communications" (1982), the table quoted in Wikipedia's article
// "Letter frequency". They sum to 100,119: the shares are divided by their sum.
constexpr std::array<count, 26> englishshares = {
    8200, 1500, 2800, 4300, 12700, 2200, 2000, 6100, 7000, 150, 770, 4000, 2400,
    6700, 7500, 1900, 95,   6000,  6300, 9100, 2800, 980,  2400, 150, 2000, 74,
};

count totalof(const std::vector<count>& counts) {
  count total = 0;
  for (const count value : counts) total += value;
  return total;
}

// Chi-squared over slots that line the observed and the expected letters up: a
// slot either has is compared; an observed letter with no expected count gets half
// a count (`lacking`). `observed` and `expected` have one entry a slot.
//
// With r_i the expected counts (doubled, where a half count is given, so that all
// are whole), R their sum and N the observed letters, E_i = N r_i / R, and
//   (n_i - E_i)^2 / E_i = (n_i R - N r_i)^2 / (R N r_i),
// whose difference is taken exactly in 128 bits: with counts near 2^63, n_i and E_i
// agree in their first digits, and their difference in floating point would keep
// few of them.
chisquared chisquaredslots(const std::vector<count>& observed, const std::vector<count>& expected,
                           const std::vector<std::string>* forms) {
  chisquared result;
  bool halves = false;
  count observedtotal = 0;
  std::uint32_t compared = 0;
  for (std::size_t slot = 0; slot < observed.size(); ++slot) {
    if (observed[slot] == 0 && expected[slot] == 0) continue;
    ++compared;
    observedtotal += observed[slot];
    if (expected[slot] == 0) {
      halves = true;
      if (forms != nullptr) result.lacking.push_back((*forms)[slot]);
    }
  }
  result.degrees = compared > 0 ? compared - 1 : 0;
  if (observedtotal == 0) return result;
  // The expected counts as whole numbers, and their sum (below 2^66).
  const auto whole = [&](std::size_t slot) -> widecount {
    return expected[slot] == 0 ? 1 : widecount{expected[slot]} * (halves ? 2 : 1);
  };
  widecount sum = 0;
  for (std::size_t slot = 0; slot < observed.size(); ++slot) {
    if (observed[slot] != 0 || expected[slot] != 0) sum += whole(slot);
  }
  const auto n = static_cast<long double>(observedtotal);
  const auto r = static_cast<long double>(sum);
  long double chi = 0;
  for (std::size_t slot = 0; slot < observed.size(); ++slot) {
    if (observed[slot] == 0 && expected[slot] == 0) continue;
    const widecount part = whole(slot);
    widecount seen = 0, wanted = 0;
    long double difference = 0;
    if (!__builtin_mul_overflow(widecount{observed[slot]}, sum, &seen) &&
        !__builtin_mul_overflow(widecount{observedtotal}, part, &wanted)) {
      difference = static_cast<long double>(seen > wanted ? seen - wanted : wanted - seen);
    } else {
      // Only with counts near 2^64 on both sides: as floating point.
      difference = static_cast<long double>(observed[slot]) * r - n * static_cast<long double>(part);
    }
    chi += difference * difference / (r * n * static_cast<long double>(part));
  }
  result.value = chi;
  return result;
}

// The slots of `expected`'s letters, then those of `observed`'s letters that it lacks:
// for each observed letter its slot, and the expected counts by slot.
struct alignment {
  std::vector<std::uint32_t> slotof;  // [observed letter]
  std::vector<count> expected;        // [slot]
  std::vector<std::string> forms;     // [slot]
};

alignment align(const letterview& observed, const letterview& expected) {
  alignment lined;
  std::unordered_map<std::string, std::uint32_t> slots;
  for (std::uint32_t letter = 0; letter < expected.size(); ++letter) {
    const auto [at, added] = slots.emplace(expected.forms[letter], static_cast<std::uint32_t>(lined.forms.size()));
    if (added) {
      lined.forms.push_back(expected.forms[letter]);
      lined.expected.push_back(expected.counts[letter]);
    } else {
      lined.expected[at->second] += expected.counts[letter];
    }
  }
  lined.slotof.resize(observed.size());
  for (std::uint32_t letter = 0; letter < observed.size(); ++letter) {
    const auto [at, added] = slots.emplace(observed.forms[letter], static_cast<std::uint32_t>(lined.forms.size()));
    if (added) {
      lined.forms.push_back(observed.forms[letter]);
      lined.expected.push_back(0);
    }
    lined.slotof[letter] = at->second;
  }
  return lined;
}

std::optional<long double> entropyof(const std::vector<count>& counts) {
  const count total = totalof(counts);
  if (total == 0) return std::nullopt;
  const auto n = static_cast<long double>(total);
  long double sum = 0;
  // p log2(1/p), every term at or above zero, so that one letter gives 0, not -0.
  for (const count value : counts) {
    if (value != 0) sum += static_cast<long double>(value) / n * std::log2(n / static_cast<long double>(value));
  }
  return sum;
}

// H(letter | letter before) over the pairs of two letters.
std::optional<long double> nextentropyof(const letterview& view) {
  std::vector<count> rows(view.size());
  count total = 0;
  for (const letterview::pair& pair : view.pairs) {
    rows[pair.first] += pair.value;
    total += pair.value;
  }
  if (total == 0) return std::nullopt;
  const auto n = static_cast<long double>(total);
  long double sum = 0;
  for (const letterview::pair& pair : view.pairs) {
    if (pair.value == 0) continue;
    const auto value = static_cast<long double>(pair.value);
    sum += value / n * std::log2(static_cast<long double>(rows[pair.first]) / value);
  }
  return sum;
}

}  // namespace

std::optional<long double> sharecoincidence(const std::vector<count>& counts) {
  const count total = totalof(counts);
  if (total == 0) return std::nullopt;
  widecount sum = 0;
  for (const count value : counts) sum += widecount{value} * value;
  return static_cast<long double>(sum) / (static_cast<long double>(total) * static_cast<long double>(total));
}

std::optional<reference> builtinreference(std::string_view name) {
  if (name != "en") return std::nullopt;
  reference english;
  english.name = "en";
  english.shares = true;
  for (std::size_t letter = 0; letter < englishshares.size(); ++letter) {
    english.letters.forms.emplace_back(1, static_cast<char>('a' + letter));
    english.letters.counts.push_back(englishshares[letter]);
  }
  return english;
}

std::string referencenames() { return "en"; }

chisquared chisquaredof(const letterview& observed, const letterview& expected) {
  const alignment lined = align(observed, expected);
  std::vector<count> counts(lined.forms.size());
  for (std::uint32_t letter = 0; letter < observed.size(); ++letter) counts[lined.slotof[letter]] += observed.counts[letter];
  return chisquaredslots(counts, lined.expected, &lined.forms);
}

std::optional<long double> coincidence(const std::vector<count>& counts) {
  widecount total = 0, same = 0;
  for (const count value : counts) {
    total += value;
    if (value != 0) same += widecount{value} * (value - 1);
  }
  if (total < 2) return std::nullopt;
  // Both sums are exact: Σ n_i (n_i - 1) is at most N (N - 1), below 2^128.
  return static_cast<long double>(same) / static_cast<long double>(total * (total - 1));
}

namespace {

// The mean index of coincidence of the columns of `period`: one pass over the
// letters, the column's row of letter counts stepping along.
long double periodmean(const std::vector<std::uint32_t>& letters, std::uint32_t classes, std::size_t period) {
  const std::size_t length = letters.size();
  std::vector<std::uint32_t> cells(period * classes);
  std::size_t row = 0, column = 0;
  for (const std::uint32_t letter : letters) {
    ++cells[row + letter];
    row += classes;
    if (++column == period) {
      column = 0;
      row = 0;
    }
  }
  long double sum = 0;
  for (std::size_t at = 0; at < period; ++at) {
    const std::uint64_t n = (length - at + period - 1) / period;
    std::uint64_t same = 0;  // at most n², below 2^47
    for (std::size_t letter = 0; letter < classes; ++letter) {
      const std::uint64_t value = cells[at * classes + letter];
      same += value * (value > 0 ? value - 1 : 0);
    }
    sum += static_cast<long double>(same) / static_cast<long double>(n * (n - 1));
  }
  return sum / static_cast<long double>(period);
}

}  // namespace

periodsearch searchperiods(const std::vector<std::uint32_t>& letters, std::uint32_t classes, int most,
                           unsigned threads) {
  periodsearch search;
  // Every column must hold two letters.
  const std::size_t periods = std::min<std::size_t>(static_cast<std::size_t>(std::max(most, 0)), letters.size() / 2);
  search.means.resize(periods);
  // A period takes a step a letter, 3 ns on one core of the machines measured: 0.6 s
  // for 20 periods of 10 Mi letters. The periods are independent, so they are shared
  // out among threads, each taking every threads-th period.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(periods, 1)));
  const std::size_t smallwork = std::size_t{1} << 20;  // letter-periods not worth a thread
  if (letters.size() * periods < smallwork) threads = 1;
  const auto share = [&](unsigned first) {
    for (std::size_t period = first + 1; period <= periods; period += threads) {
      search.means[period - 1] = periodmean(letters, classes, period);
    }
  };
  std::vector<std::thread> workers;
  for (unsigned first = 1; first < threads; ++first) workers.emplace_back(share, first);
  share(0);
  for (std::thread& worker : workers) worker.join();
  if (search.means.empty()) return search;
  const long double highest = *std::max_element(search.means.begin(), search.means.end());
  if (highest <= 0) return search;  // no column repeats a letter: no period stands out
  for (std::size_t at = 0; at < search.means.size(); ++at) {
    if (search.means[at] >= 0.9L * highest) {
      search.best = static_cast<int>(at) + 1;
      break;
    }
  }
  return search;
}

statistics computestats(const statsrequest& request) {
  statistics stats;
  const letterview& view = request.letters;
  stats.letters = totalof(view.counts);
  stats.distinct = static_cast<std::uint32_t>(
      std::count_if(view.counts.begin(), view.counts.end(), [](count value) { return value != 0; }));
  stats.classes = request.classes;
  stats.coincidence = coincidence(view.counts);
  stats.entropy = entropyof(view.counts);
  stats.nextentropy = nextentropyof(view);
  stats.periods = request.periods;
  stats.ordered = request.sequence != nullptr;
  if (request.periods > 0 && request.sequence != nullptr) {
    stats.periodletters = request.sequence->letters.size();
    stats.periodwhole = request.sequence->whole;
    stats.search = searchperiods(request.sequence->letters, view.size(), request.periods, request.threads);
  }
  if (request.against != nullptr) {
    stats.hasreference = true;
    stats.referencename = request.against->name;
    stats.against = chisquaredof(request.compared, request.against->letters);
    stats.referencecoincidence = request.against->shares ? sharecoincidence(request.against->letters.counts)
                                                         : coincidence(request.against->letters.counts);
  }
  stats.shifts = request.shifts;
  if (request.shifts) {
    const letterview& cycle = request.cycle;
    const alignment lined = align(cycle, request.shiftreference);
    const std::uint32_t size = cycle.size();
    std::vector<count> counts(lined.forms.size());
    for (std::uint32_t shift = 0; shift < size; ++shift) {
      // Moved `shift` places back, letter j + shift decodes as letter j.
      std::fill(counts.begin(), counts.end(), 0);
      for (std::uint32_t letter = 0; letter < size; ++letter) {
        counts[lined.slotof[letter]] += cycle.counts[(letter + shift) % size];
      }
      shiftline line;
      line.shift = shift;
      line.value = chisquaredslots(counts, lined.expected, nullptr).value;
      if (request.sequence != nullptr) {
        for (std::size_t at = 0; at < request.cyclestart.size() && at < shownshiftletters; ++at) {
          line.decoded += cycle.forms[(request.cyclestart[at] + size - shift) % size];
        }
      }
      stats.shiftlines.push_back(std::move(line));
    }
    std::stable_sort(stats.shiftlines.begin(), stats.shiftlines.end(), [](const shiftline& a, const shiftline& b) {
      if (a.value.has_value() != b.value.has_value()) return a.value.has_value();
      return a.value.has_value() && *a.value < *b.value;
    });
  }
  return stats;
}

std::optional<long double> jensenshannon(const letterview& a, const letterview& b) {
  const count na = totalletters(a), nb = totalletters(b);
  if (na == 0 || nb == 0) return std::nullopt;
  std::map<std::string, std::pair<count, count>> both;
  for (std::uint32_t letter = 0; letter < a.size(); ++letter) both[a.forms[letter]].first += a.counts[letter];
  for (std::uint32_t letter = 0; letter < b.size(); ++letter) both[b.forms[letter]].second += b.counts[letter];
  long double sum = 0;
  for (const auto& [form, counts] : both) {
    const long double p = static_cast<long double>(counts.first) / static_cast<long double>(na);
    const long double q = static_cast<long double>(counts.second) / static_cast<long double>(nb);
    const long double m = (p + q) / 2;
    if (p > 0) sum += p * std::log2(p / m);
    if (q > 0) sum += q * std::log2(q / m);
  }
  return std::max<long double>(sum / 2, 0);
}

}  // namespace glyphstat
