/*
 * Turns finished letter statistics into two forms, a plain-text section for people and a JSON
 * object for programs. Both renderers read the same `statistics` value, change nothing in it, and
 * build one string from top to bottom, so the order of the code is the order of the output. The
 * flags in that value decide which optional parts appear: period search, reference, shifts, key. A
 * figure that could not be worked out arrives as an empty optional and leaves as a sentence with
 * "undefined" in the text, or as null in the JSON. Where letter order was not kept, the text says
 * so, while the JSON leaves the part out.
 */
#include "render/stats.hpp"

#include <cstdio>
#include <cmath>

#include "render/json.hpp"

namespace glyphstat {

namespace {

// Below this many letters the figures say more about the sample than the language.
constexpr count fewletters = 100;

// `text` right-aligned in `width` columns.
std::string padleft(const std::string& text, std::size_t width) {
  // Text already as wide as the column comes back whole, never cut; the test also keeps the
  // unsigned subtraction from wrapping round to a huge padding. Width is counted in bytes, which
  // equals columns for the ASCII figures passed here.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string numbertext(count value) { return std::to_string(value); }

// A figure for JSON: enough digits to tell it from its neighbours, or null.
std::string jsonnumber(const std::optional<long double>& value) {
  // JSON has no notation for infinity or NaN, so both become null, like a missing figure.
  if (!value || !std::isfinite(*value)) return "null";
  char text[64];
  // Negative zero compares equal to 0, so it is swapped for plain zero and prints as "0", not
  // "-0".
  std::snprintf(text, sizeof text, "%.12Lg", *value == 0 ? 0.0L : *value);
  return text;
}

void appendstringlist(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (at > 0) out += ", ";
    appendjsonstring(out, items[at]);
  }
  out += ']';
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t at = 0; at < items.size(); ++at) out += (at > 0 ? ", " : "") + items[at];
  return out;
}

}  // namespace

// Works on the text after rounding, not on the number: with 4 decimals -0.00004 becomes "-0.0000"
// and loses its sign, while -0.00006 becomes "-0.0001" and keeps it.
std::string fixed(long double value, int decimals) {
  char text[128];
  std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
  std::string out = text;
  // A small negative value (a sum of terms of both signs) prints as zero.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string renderstats(const statistics& stats) {
  std::string out = "Statistics:\n\n";
  out += std::string(stats.casefolded ? "Letters (case folded) = " : "Letters = ") + numbertext(stats.letters) + "\n";
  out += "Distinct letters = " + std::to_string(stats.distinct) + " of " + std::to_string(stats.classes) + "\n";
  if (stats.coincidence) {
    // The normalised figure is the coincidence times the number of classes, so letters drawn
    // evenly from all classes give about 1. With 26 classes, 0.0667 shows as 0.066700 and 1.7342.
    out += "Index of coincidence = " + fixed(*stats.coincidence, 6) + " (normalised: " +
           fixed(*stats.coincidence * stats.classes, 4) + ")\n";
  } else {
    out += "Index of coincidence = undefined (fewer than 2 letters)\n";
  }
  out += "Entropy = " + (stats.entropy ? fixed(*stats.entropy, 4) + " bits a letter" : std::string("undefined (no letters)")) + "\n";
  out += "Next-letter entropy = " +
         (stats.nextentropy ? fixed(*stats.nextentropy, 4) + " bits a letter" : std::string("undefined (no letter pairs)")) +
         "\n";
  // Exactly 100 letters give no warning. The sentence spells the number out, so it has to change
  // together with `fewletters`.
  if (stats.letters < fewletters) out += "Fewer than 100 letters: these figures are unreliable on so few letters.\n";

  if (stats.periods > 0) {
    out += "\n";
    if (!stats.ordered) {
      out += "No period search: a tally keeps no letter order.\n";
    } else {
      out += stats.periodwhole ? "Period search over all " + numbertext(stats.periodletters) + " letters:\n"
                               : "Period search over the first " + numbertext(stats.periodletters) + " letters:\n";
      // Sized by the longest period asked for, not by the rows present, with at least two columns:
      // 20 periods give 2, 100 give 3.
      const std::size_t width = std::max<std::size_t>(2, std::to_string(stats.periods).size());
      for (std::size_t at = 0; at < stats.search.means.size(); ++at) {
        const int period = static_cast<int>(at) + 1;
        // Periods count from 1 while the means are indexed from 0. A `best` of 0 therefore marks
        // no row.
        out += "Period " + padleft(std::to_string(period), width) + ": " + fixed(stats.search.means[at], 6) +
               (period == stats.search.best ? "  <- best\n" : "\n");
      }
      // The means may stop short of the periods asked for: with 20 asked and 12 means, the line
      // starts at period 13.
      if (static_cast<int>(stats.search.means.size()) < stats.periods) {
        out += "Periods from " + std::to_string(stats.search.means.size() + 1) +
               " on need more letters: each of their columns must hold two.\n";
      }
      // With a single mean there is only period 1 and nothing to compare it with, so the sentence
      // is left out.
      if (stats.search.best == 0 && stats.search.means.size() > 1) {
        out += "No period stands out beyond what chance gives " + numbertext(stats.periodletters) + " letters.\n";
      }
    }
  }

  if (stats.hasreference) {
    out += "\n";
    out += "Chi-squared against " + stats.referencename + " = " +
           (stats.against.value ? fixed(*stats.against.value, 2) + " (" + std::to_string(stats.against.degrees) +
                                      (stats.against.degrees == 1 ? " degree" : " degrees") + " of freedom)"
                                : std::string("undefined (no letters)")) +
           "\n";
    out += "Index of coincidence of " + stats.referencename + " = " +
           (stats.referencecoincidence ? fixed(*stats.referencecoincidence, 6) : std::string("undefined")) + "\n";
    if (!stats.against.lacking.empty()) {
      out += "Letters " + stats.referencename + " lacks, each given half a count of it: " + joined(stats.against.lacking) +
             "\n";
    }
  }

  if (stats.shifts) {
    out += "\nShifts by log-likelihood (bits a letter), and chi-squared:\n";
    // The widest shift is taken to be the number of lines less one: 26 lines give 25, two columns.
    // The test for an empty list keeps `size() - 1` from wrapping.
    const std::size_t width = std::to_string(stats.shiftlines.size() > 0 ? stats.shiftlines.size() - 1 : 0).size();
    std::size_t widestlikelihood = 0, widest = 0;
    std::vector<std::string> likelihoods, values;
    // A first pass formats every figure, because the column widths must be known before any row is
    // written; "undefined" counts towards them too.
    for (const shiftline& line : stats.shiftlines) {
      likelihoods.push_back(line.loglikelihood ? fixed(*line.loglikelihood, 4) : std::string("undefined"));
      values.push_back(line.value ? fixed(*line.value, 2) : std::string("undefined"));
      widestlikelihood = std::max(widestlikelihood, likelihoods.back().size());
      widest = std::max(widest, values.back().size());
    }
    for (std::size_t at = 0; at < stats.shiftlines.size(); ++at) {
      const shiftline& line = stats.shiftlines[at];
      out += padleft(std::to_string(line.shift), width) + "  " + padleft(likelihoods[at], widestlikelihood) + "  " +
             padleft(values[at], widest);
      // The separator goes in with the decoded text, so a row without one has no trailing spaces.
      if (!line.decoded.empty()) out += "  " + line.decoded;
      out += "\n";
    }
  }

  if (stats.key) {
    out += "\n";
    const keyguess& key = stats.found;
    if (!stats.ordered) {
      out += "No key: a tally keeps no letter order.\n";
    } else if (key.period == 0) {
      out += "No key: the text has no letters.\n";
    } else {
      // The order of these tests matters: a key period that was given gets no remark, even if it
      // equals the best one. "No period stands out" needs a search to have been asked for.
      out += "Key of period " + std::to_string(key.period) +
             (stats.keygiven                      ? ""
              : key.period == stats.search.best ? ", the best"
              : stats.periods > 0               ? " (no period stands out)"
                                                : "") + ": ";
      // A key of period 1 is one shift for the whole text, so its number is shown beside its
      // letter form; `shifts` must hold at least one entry here.
      if (key.period == 1) {
        out += "shift " + std::to_string(key.shifts[0]) + " (" + key.letters + ")\n";
      } else {
        out += key.letters + "\n";
      }
      out += "Decoded: " + key.decoded + "\n";
    }
  }
  return out;
}

std::string statsjson(const statistics& stats) {
  std::string out = "{\"letters\": " + numbertext(stats.letters) + ", \"distinct\": " + std::to_string(stats.distinct) +
                    ", \"classes\": " + std::to_string(stats.classes) +
                    ", \"casefolded\": " + (stats.casefolded ? "true" : "false");
  out += ", \"coincidence\": " + jsonnumber(stats.coincidence);
  // Stays empty when the coincidence is, so the two figures turn null together.
  std::optional<long double> normalised;
  if (stats.coincidence) normalised = *stats.coincidence * stats.classes;
  out += ", \"normalised\": " + jsonnumber(normalised);
  out += ", \"entropy\": " + jsonnumber(stats.entropy);
  out += ", \"nextentropy\": " + jsonnumber(stats.nextentropy);
  if (stats.periods > 0 && stats.ordered) {
    out += ",\n    \"periods\": {\"letters\": " + numbertext(stats.periodletters) +
           ", \"whole\": " + (stats.periodwhole ? "true" : "false") + ", \"means\": [";
    for (std::size_t at = 0; at < stats.search.means.size(); ++at) {
      if (at > 0) out += ", ";
      // A mean that is not finite still takes its place as null, so the position in the array
      // keeps telling the period.
      out += jsonnumber(stats.search.means[at]);
    }
    // The 0 that stands for no best period becomes null, so a reader cannot take it for a period.
    out += "], \"best\": " + (stats.search.best > 0 ? std::to_string(stats.search.best) : std::string("null")) + "}";
  }
  if (stats.hasreference) {
    out += ",\n    \"reference\": {\"name\": ";
    appendjsonstring(out, stats.referencename);
    out += ", \"chisquared\": " + jsonnumber(stats.against.value) + ", \"degrees\": " + std::to_string(stats.against.degrees) +
           ", \"coincidence\": " + jsonnumber(stats.referencecoincidence) + ", \"lacking\": ";
    appendstringlist(out, stats.against.lacking);
    out += "}";
  }
  if (stats.shifts) {
    out += ",\n    \"shifts\": [";
    for (std::size_t at = 0; at < stats.shiftlines.size(); ++at) {
      const shiftline& line = stats.shiftlines[at];
      out += at > 0 ? ",\n      " : "\n      ";
      out += "{\"shift\": " + std::to_string(line.shift) + ", \"loglikelihood\": " + jsonnumber(line.loglikelihood) +
             ", \"chisquared\": " + jsonnumber(line.value);
      // Decided by letter order, not by whether the text is empty as in the report: an ordered
      // text always has this field, if only as an empty string.
      if (stats.ordered) {
        out += ", \"decoded\": ";
        appendjsonstring(out, line.decoded);
      }
      out += "}";
    }
    out += "]";
  }
  // Covers both cases in which the report prints "No key": no letter order, and a period of 0.
  if (stats.key && stats.ordered && stats.found.period > 0) {
    const keyguess& key = stats.found;
    out += ",\n    \"key\": {\"period\": " + std::to_string(key.period) + ", \"given\": " +
           (stats.keygiven ? "true" : "false") + ", \"letters\": " + numbertext(stats.keyletters) + ", \"key\": ";
    appendjsonstring(out, key.letters);
    out += ", \"shifts\": [";
    for (std::size_t at = 0; at < key.shifts.size(); ++at) out += (at > 0 ? ", " : "") + std::to_string(key.shifts[at]);
    out += "], \"decoded\": ";
    appendjsonstring(out, key.decoded);
    out += "}";
  }
  out += "}";
  return out;
}

}  // namespace glyphstat
