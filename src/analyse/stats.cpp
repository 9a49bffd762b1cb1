#include "analyse/stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// The mean log-likelihood, in bits, of a letter of `observed` under the shares of
// `expected` (one entry a slot each), which gives an observed letter it lacks half a
// count as chisquaredslots does: Σ n_i log2(r_i / R) / N. None without letters.
std::optional<long double> loglikelihoodslots(const std::vector<count>& observed, const std::vector<count>& expected) {
  bool halves = false;
  count observedtotal = 0;
  for (std::size_t slot = 0; slot < observed.size(); ++slot) {
    observedtotal += observed[slot];
    if (observed[slot] != 0 && expected[slot] == 0) halves = true;
  }
  if (observedtotal == 0) return std::nullopt;
  const auto whole = [&](std::size_t slot) -> long double {
    return expected[slot] == 0 ? 1.0L : static_cast<long double>(expected[slot]) * (halves ? 2 : 1);
  };
  long double sum = 0;
  for (std::size_t slot = 0; slot < observed.size(); ++slot) {
    if (observed[slot] != 0 || expected[slot] != 0) sum += whole(slot);
  }
  long double total = 0;
  for (std::size_t slot = 0; slot < observed.size(); ++slot) {
    if (observed[slot] != 0) total += static_cast<long double>(observed[slot]) * std::log2(whole(slot) / sum);
  }
  return total / static_cast<long double>(observedtotal);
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

sharedletters sharedof(const letterview& observed, const letterview& expected) {
  std::unordered_map<std::string, bool> held;
  for (std::uint32_t letter = 0; letter < expected.size(); ++letter) {
    if (expected.counts[letter] != 0) held[expected.forms[letter]] = true;
  }
  sharedletters shared;
  for (std::uint32_t letter = 0; letter < observed.size(); ++letter) {
    if (observed.counts[letter] == 0) continue;
    ++shared.letters;
    if (held.contains(observed.forms[letter])) ++shared.shared;
  }
  return shared;
}

shiftscorer::shiftscorer(const letterview& cycle, const letterview& reference) : cyclesize(cycle.size()) {
  alignment lined = align(cycle, reference);
  slotof = std::move(lined.slotof);
  expected = std::move(lined.expected);
}

void shiftscorer::shiftinto(const std::vector<count>& counts, std::uint32_t shift, std::vector<count>& slots) const {
  slots.assign(expected.size(), 0);
  for (std::uint32_t letter = 0; letter < cyclesize; ++letter) slots[slotof[letter]] += counts[(letter + shift) % cyclesize];
}

std::vector<count> shiftscorer::shifted(const std::vector<count>& counts, std::uint32_t shift) const {
  std::vector<count> slots;
  shiftinto(counts, shift, slots);
  return slots;
}

std::optional<long double> shiftscorer::chisquared(const std::vector<count>& counts, std::uint32_t shift) const {
  return chisquaredslots(shifted(counts, shift), expected, nullptr).value;
}

std::optional<long double> shiftscorer::loglikelihood(const std::vector<count>& counts, std::uint32_t shift) const {
  return loglikelihoodslots(shifted(counts, shift), expected);
}

std::uint32_t shiftscorer::best(const std::vector<count>& counts) const {
  std::uint32_t best = 0;
  std::optional<long double> highest;
  // One vector of slots for every shift: a key scores every shift of every column.
  std::vector<count> slots;
  for (std::uint32_t shift = 0; shift < cyclesize; ++shift) {
    shiftinto(counts, shift, slots);
    const std::optional<long double> score = loglikelihoodslots(slots, expected);
    if (score && (!highest || *score > *highest)) {
      highest = score;
      best = shift;
    }
  }
  return best;
}

keyguess findkey(const std::vector<std::uint32_t>& letters, const letterview& cycle, const shiftscorer& scorer,
                 int period) {
  keyguess key;
  key.period = period;
  const auto columns = static_cast<std::size_t>(period);
  const std::uint32_t size = scorer.size();
  std::vector<std::vector<count>> counts(columns, std::vector<count>(size));
  for (std::size_t at = 0; at < letters.size(); ++at) ++counts[at % columns][letters[at]];
  for (std::size_t column = 0; column < columns; ++column) {
    key.shifts.push_back(scorer.best(counts[column]));
    key.letters += cycle.forms[key.shifts.back()];
  }
  for (std::size_t at = 0; at < letters.size() && at < shownkeyletters; ++at) {
    key.decoded += cycle.forms[(letters[at] + size - key.shifts[at % columns]) % size];
  }
  return key;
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

// The Jeffreys prior of a column's shares: each letter half a count before any is
// seen.
constexpr long double prior = 0.5L;

// The mean index of coincidence of the columns of `period`, and the evidence of the
// period: the log-likelihood of the columns' letters, each column's shares unknown
// and drawn from the Jeffreys prior (the Dirichlet-multinomial likelihood of the
// counts c_i of each column of n letters, of C classes, a = 1/2:
//   log Γ(C a) - log Γ(n + C a) + Σ_i (log Γ(c_i + a) - log Γ(a))).
// One pass over the letters, the column's row of letter counts stepping along.
struct periodfigures {
  long double mean = 0;
  long double evidence = 0;
};

periodfigures periodmean(const std::vector<std::uint32_t>& letters, std::uint32_t classes, std::size_t period) {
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
  long double sum = 0, evidence = 0;
  const long double all = prior * static_cast<long double>(classes);
  // Each count's term, log Γ(c + a) - log Γ(a), worked out once for the counts up to
  // `remembered`: most cells hold a small count that many others hold too, and lgamma
  // was most of the search's time on texts of a few thousand letters.
  constexpr std::uint64_t remembered = 256;
  std::array<long double, remembered> terms;
  terms.fill(std::numeric_limits<long double>::quiet_NaN());
  const auto term = [&](std::uint64_t value) {
    const auto work = [&] { return std::lgamma(static_cast<long double>(value) + prior) - std::lgamma(prior); };
    if (value >= remembered) return work();
    long double& known = terms[static_cast<std::size_t>(value)];
    if (std::isnan(known)) known = work();
    return known;
  };
  // A column holds one of two lengths, the longer ones first: its first term is
  // worked out once for each.
  std::uint64_t lastn = 0;
  long double columnterm = 0;
  for (std::size_t at = 0; at < period; ++at) {
    const std::uint64_t n = (length - at + period - 1) / period;
    std::uint64_t same = 0;  // at most n², below 2^47
    if (at == 0 || n != lastn) {
      lastn = n;
      columnterm = std::lgamma(all) - std::lgamma(static_cast<long double>(n) + all);
    }
    evidence += columnterm;
    for (std::size_t letter = 0; letter < classes; ++letter) {
      const std::uint64_t value = cells[at * classes + letter];
      same += value * (value > 0 ? value - 1 : 0);
      if (value > 0) evidence += term(value);
    }
    sum += static_cast<long double>(same) / static_cast<long double>(n * (n - 1));
  }
  return {sum / static_cast<long double>(period), evidence};
}

// The one-sided normal tail beyond z, and the z whose tail is `tail`.
long double normaltail(long double z) { return std::erfc(z / std::sqrt(2.0L)) / 2; }
long double normalquantile(long double tail) {
  long double low = 0, high = 40;
  for (int step = 0; step < 200; ++step) {
    const long double middle = (low + high) / 2;
    (normaltail(middle) > tail ? low : high) = middle;
  }
  return (low + high) / 2;
}

// The chance, on a text with no period, that some period's score passes the
// threshold: at most 1 %, shared out among the periods that may be marked.
constexpr long double falsemark = 0.01L;
// The fewest letters every column of a period that may be marked holds. In a
// shorter column the index is a count of a few coincidences, far from the normal
// spread the score takes, and in running text a repeated word puts coincidences
// into neighbouring columns at once, which the spread of letters in random order
// leaves out: on generated English of 300 to 1,000 letters, periods up to 100 with
// columns of 2 letters on were marked in 2 to 11 % of the passages, with 15 in
// under 1 %.
constexpr std::size_t shortestmarked = 15;

// The variance of the index of coincidence of n letters drawn from shares whose
// Σ q² is s2 and Σ q³ is s3 (see markbest).
long double coincidencevariance(long double n, long double s2, long double s3) {
  const long double single = std::max<long double>(s3 - s2 * s2, 0), pair = std::max<long double>(s2 - s2 * s2, 0);
  return (4 * (n - 2) * single + 2 * pair) / (n * (n - 1));
}

// Marks the best period of `search`, whose means are those of `letters`.
//
// Whether a period stands out: if the letters were in random order, a column of n
// of them would be n letters drawn from the text's own shares q_i, and its index of
// coincidence, a U-statistic of the pairs of the column, would have the mean
// s2 = Σ q_i² (the index of the whole text, period 1's mean) and the variance
//   (4 (n - 2) (s3 - s2²) + 2 (s2 - s2²)) / (n (n - 1)),   s3 = Σ q_i³;
// the columns of a period hold distinct letters, so their mean's variance is the sum
// of theirs over p². A period's score is its mean's distance above period 1's in
// standard deviations of that mean, and it stands out where the score passes the
// normal quantile of 1 % shared out among the periods that may be marked (those
// whose columns hold 15 letters or more; Bonferroni: on a text with no period the
// chance that any passes is about 1 % or less). The longest
// periods have columns of few letters, whose means scatter widely; the score takes
// that spread in, where the highest mean alone chases it.
//
// Which of the periods that stand out: a key's length lifts its columns to the
// language's index, and so do its multiples, whose columns are the same alphabets
// cut shorter; a divisor of it mixes alphabets in a column and lifts them part of
// the way. Of those that stand out, the best is the period whose columns' letters
// are likeliest when each column has shares of its own, unknown (the evidence of
// periodmean): a column of one alphabet fits its letters better than a mixture, and
// twice the columns of the same alphabets fit them no better while each draws on
// shares of its own, which costs likelihood.
void markbest(periodsearch& search, const std::vector<std::uint32_t>& letters, std::uint32_t classes) {
  const std::size_t periods = search.means.size();
  search.scores.assign(periods, 0);
  if (periods < 2) return;
  std::vector<std::uint64_t> counts(classes);
  for (const std::uint32_t letter : letters) ++counts[letter];
  const auto n = static_cast<long double>(letters.size());
  long double s2 = 0, s3 = 0;
  for (const std::uint64_t value : counts) {
    const long double share = static_cast<long double>(value) / n;
    s2 += share * share;
    s3 += share * share * share;
  }
  for (std::size_t period = 2; period <= periods; ++period) {
    long double variance = 0;
    for (std::size_t at = 0; at < period; ++at) {
      variance += coincidencevariance(static_cast<long double>((letters.size() - at + period - 1) / period), s2, s3);
    }
    const long double deviation = std::sqrt(variance) / static_cast<long double>(period);
    // Every letter the same: nothing can stand out.
    if (deviation > 0) search.scores[period - 1] = (search.means[period - 1] - search.means[0]) / deviation;
  }
  const std::size_t marked = std::min(periods, letters.size() / shortestmarked);
  if (marked < 2) return;
  search.threshold = normalquantile(falsemark / static_cast<long double>(marked - 1));
  std::size_t top = 0;
  for (std::size_t period = 2; period <= marked; ++period) {
    if (search.scores[period - 1] > search.threshold &&
        (top == 0 || search.evidence[period - 1] > search.evidence[top - 1])) {
      top = period;
    }
  }
  search.best = static_cast<int>(top);
}

}  // namespace

periodsearch searchperiods(const std::vector<std::uint32_t>& letters, std::uint32_t classes, int most,
                           unsigned threads) {
  periodsearch search;
  // Every column must hold two letters.
  const std::size_t periods = std::min<std::size_t>(static_cast<std::size_t>(std::max(most, 0)), letters.size() / 2);
  search.means.resize(periods);
  search.evidence.resize(periods);
  // A period takes a step a letter, 3 ns on one core of the machines measured: 0.6 s
  // for 20 periods of 10 Mi letters. The periods are independent, so they are shared
  // out among threads, each taking every threads-th period.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(periods, 1)));
  const std::size_t smallwork = std::size_t{1} << 20;  // letter-periods not worth a thread
  if (letters.size() * periods < smallwork) threads = 1;
  const auto share = [&](unsigned first) {
    for (std::size_t period = first + 1; period <= periods; period += threads) {
      const periodfigures figures = periodmean(letters, classes, period);
      search.means[period - 1] = figures.mean;
      search.evidence[period - 1] = figures.evidence;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned first = 1; first < threads; ++first) workers.emplace_back(share, first);
  share(0);
  for (std::thread& worker : workers) worker.join();
  if (search.means.empty()) return search;
  markbest(search, letters, classes);
  return search;
}

statistics computestats(const statsrequest& request) {
  statistics stats;
  const letterview& view = request.letters;
  stats.letters = totalof(view.counts);
  stats.distinct = static_cast<std::uint32_t>(
      std::count_if(view.counts.begin(), view.counts.end(), [](count value) { return value != 0; }));
  stats.classes = request.classes;
  stats.casefolded = request.casefolded;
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
    stats.against = chisquaredof(view, request.against->letters);
    stats.referencecoincidence = request.against->shares ? sharecoincidence(request.against->letters.counts)
                                                         : coincidence(request.against->letters.counts);
  }
  stats.shifts = request.shifts;
  if (request.shifts || request.key) {
    const shiftscorer scorer(view, request.shiftreference);
    const std::uint32_t size = scorer.size();
    for (std::uint32_t shift = 0; request.shifts && shift < size; ++shift) {
      shiftline line;
      line.shift = shift;
      line.loglikelihood = scorer.loglikelihood(view.counts, shift);
      line.value = scorer.chisquared(view.counts, shift);
      if (request.sequence != nullptr) {
        const std::vector<std::uint32_t>& letters = request.sequence->letters;
        for (std::size_t at = 0; at < letters.size() && at < shownshiftletters; ++at) {
          line.decoded += view.forms[(letters[at] + size - shift) % size];
        }
      }
      stats.shiftlines.push_back(std::move(line));
    }
    // The likeliest first; equals in the order of their shifts.
    std::stable_sort(stats.shiftlines.begin(), stats.shiftlines.end(), [](const shiftline& a, const shiftline& b) {
      if (a.loglikelihood.has_value() != b.loglikelihood.has_value()) return a.loglikelihood.has_value();
      return a.loglikelihood.has_value() && *a.loglikelihood > *b.loglikelihood;
    });
    stats.key = request.key;
    if (request.key && request.sequence != nullptr) {
      stats.keygiven = request.keyperiod > 0;
      const int period = request.keyperiod > 0 ? request.keyperiod : std::max(stats.search.best, 1);
      stats.keyletters = request.sequence->letters.size();
      if (stats.keyletters > 0) stats.found = findkey(request.sequence->letters, view, scorer, period);
    }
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
