// Adding tallies.
#include "cli/jobs.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "tally/tallyops.hpp"

namespace glyphstat::cli {

namespace {

// The n-grams of merged tallies: what they all hold, as far as -n and -k ask (if
// given), and what the output needs. Says on standard error when the tallies held
// different n-grams, or less than was asked for. Returns nothing to go on, or the status.
exitstatus shapegrams(invocation& how, gramtally& grams, int mostngrams, int mostskipgrams) {
  const int heldngrams = grams.ngrams, heldskipgrams = grams.skipgrams;
  const formatneeds needs = needsof(how.format);
  // What was not asked for is shown as far as the tallies hold it: -k alone keeps
  // the n-grams, -n alone the skipgrams.
  const int wantngrams = std::max(how.ngramsgiven ? how.ngrams : heldngrams, needs.ngrams);
  const int wantskipgrams = std::max(how.skipgramsgiven ? how.skipgrams : heldskipgrams, needs.skipgrams);
  if (heldngrams < std::max(needs.ngrams, wantngrams) || heldskipgrams < std::max(needs.skipgrams, wantskipgrams) ||
      mostngrams != heldngrams || mostskipgrams != heldskipgrams) {
    std::fprintf(stderr,
                 "glyphstat: note: the sum holds what every tally holds: n-grams up to %d, skipgrams of gaps up to %d\n",
                 heldngrams, heldskipgrams);
  }
  if (heldngrams < needs.ngrams || heldskipgrams < needs.skipgrams) {
    return usagefail("--format=" + std::string(formatname(how.format)) + " needs tallies counted with -n " +
                     std::to_string(needs.ngrams) + (needs.skipgrams > 0 ? " -k " + std::to_string(needs.skipgrams) : ""));
  }
  // Only what is shown is kept: -n 2 on a merge gives the report without n-grams.
  gramtally shown = wantgrams(std::min(heldngrams, wantngrams), std::min(heldskipgrams, wantskipgrams));
  addgrams(shown, grams);
  grams = std::move(shown);
  how.ngrams = grams.ngrams;
  return std::nullopt;
}

}  // namespace

// Reads, checks and adds every tally, then writes what was asked for. Nothing is
// created before all the tallies have been read and found sound.
int mergetallies(invocation& how) {
  // A map whose parts did not all come back gives fewer tallies than inputs: a
  // script that knows how many to expect refuses the merge before reading any.
  if (how.expect >= 0 && static_cast<long long>(how.operands.size()) != how.expect) {
    std::fprintf(stderr, "glyphstat: --expect=%lld, but %zu tall%s given\n", how.expect, how.operands.size(),
                 how.operands.size() == 1 ? "y was" : "ies were");
    return badtally;
  }
  Tally sum;
  alphatally alphasum;
  int mostngrams = 2, mostskipgrams = 0;  // the most any tally holds
  int kind = 0;  // of the first tally, 1 classic or 2 in an alphabet; every other must be of the same kind
  for (const char* name : how.operands) {
    jsonresult tally;
    if (const exitstatus read = readtallyfile(how, name, tally)) return *read;
    const bool first = kind == 0;
    const int thiskind = tally.inalphabet ? 2 : 1;
    if (first) kind = thiskind;
    // -i folds each tally before it is added, so that tallies counted with and
    // without it add up under it.
    if (how.ignorecase && tally.inalphabet) foldcase(tally.alpha);
    std::string differs;
    if (thiskind != kind) {
      const auto alphabetof = [](const jsonresult& given) {
        return given.inalphabet ? given.alpha.alphabetname : std::string("classic");
      };
      differs = "it was counted in the alphabet \"" + alphabetof(tally) + "\", the tallies before it in \"" +
                (kind == 1 ? std::string("classic") : alphasum.alphabetname) + "\"";
    } else if (kind == 2 && !first) {
      differs = whydiffer(alphasum, tally.alpha);
    }
    if (!differs.empty()) {
      std::fprintf(stderr, "glyphstat: %s: can't be added to the tallies before it: %s\n", shownname(name),
                   differs.c_str());
      return badtally;
    }
    const gramtally& grams = tally.inalphabet ? tally.alpha.grams : tally.tally.grams;
    mostngrams = std::max(mostngrams, grams.ngrams);
    mostskipgrams = std::max(mostskipgrams, grams.skipgrams);
    bool added = true;
    if (first) {
      if (tally.inalphabet) {
        alphasum = std::move(tally.alpha);
      } else {
        sum = std::move(tally.tally);
      }
    } else {
      added = tally.inalphabet ? addtally(alphasum, tally.alpha) : addtally(sum, tally.tally);
    }
    if (!added) {
      std::fprintf(stderr, "glyphstat: %s: counts pass 2^64 - 1 when added to the tallies before it\n",
                   shownname(name));
      return badtally;
    }
  }
  const bool inalphabet = kind == 2;
  gramtally& grams = inalphabet ? alphasum.grams : sum.grams;
  if (const exitstatus shaped = shapegrams(how, grams, mostngrams, mostskipgrams)) return *shaped;
  const bool automatic = inalphabet && alphasum.alphabetname == "auto";
  const long long classes = inalphabet ? alphasum.classcount() : lastletter;
  if (const exitstatus checked = checktop(how, automatic ? LLONG_MAX : mostrows(classes, how.ngrams))) {
    return *checked;
  }
  statsinputs inputs;
  if (const exitstatus loaded = loadreference(how, inalphabet ? &alphasum : nullptr, inputs)) return *loaded;
  output out;
  out.name = how.output;
  if (const exitstatus created = createoutput(how, out)) return *created;
  if (inalphabet) return writeresult(how, out, alphasum, inputs);
  return writeclassic(how, out, std::move(sum), inputs);
}

}  // namespace glyphstat::cli
