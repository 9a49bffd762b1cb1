// Adding tallies.
#include "cli/jobs.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "tally/tally.hpp"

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
  int mostngrams = 2, mostskipgrams = 0;  // the most any tally holds
  bool first = true;
  for (const char* name : how.operands) {
    jsonresult read;
    if (const exitstatus failed = readtallyfile(how, name, read)) return *failed;
    Tally& tally = read.tally;
    // -i folds each tally in an alphabet before it is added, so that tallies counted
    // with and without it add up under it; classic tallies, which never say, are
    // folded once they are added.
    if (how.ignorecase && !tally.classic()) foldcase(tally);
    if (const std::string differs = first ? std::string() : whydiffer(sum, tally); !differs.empty()) {
      std::fprintf(stderr, "glyphstat: %s: can't be added to the tallies before it: %s\n", shownname(name),
                   differs.c_str());
      return badtally;
    }
    mostngrams = std::max(mostngrams, tally.grams.ngrams);
    mostskipgrams = std::max(mostskipgrams, tally.grams.skipgrams);
    if (first) {
      sum = std::move(tally);
      first = false;
    } else if (!addtally(sum, tally)) {
      std::fprintf(stderr, "glyphstat: %s: counts pass 2^64 - 1 when added to the tallies before it\n",
                   shownname(name));
      return badtally;
    }
  }
  if (const exitstatus shaped = shapegrams(how, sum.grams, mostngrams, mostskipgrams)) return *shaped;
  const bool automatic = sum.alphabetname == "auto";
  if (const exitstatus checked = checktop(how, automatic ? LLONG_MAX : mostrows(sum.classcount(), how.ngrams))) {
    return *checked;
  }
  statsinputs inputs;
  if (how.ignorecase) foldtext(sum, inputs.sample);
  if (const exitstatus loaded = loadreference(how, sum, inputs)) return *loaded;
  output out;
  out.name = how.output;
  if (const exitstatus created = createoutput(how, out)) return *created;
  return writeresult(how, out, sum, inputs);
}

}  // namespace glyphstat::cli
