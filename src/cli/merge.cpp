// Adding tallies.
#include "cli/jobs.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace glyphstat::cli {

// Reads, checks and adds every tally, then writes what was asked for. Nothing is
// created before all the tallies have been read and found sound.
int mergetallies(invocation& how) {
  // A map whose parts did not all come back gives fewer tallies than inputs: a
  // script that knows how many to expect refuses the merge before reading any.
  if (how.expect >= 0 && static_cast<long long>(how.operands.size()) != how.expect) {
    say(stderr, "glyphstat: --expect=%lld, but %zu tall%s given\n", how.expect, how.operands.size(),
                 how.operands.size() == 1 ? "y was" : "ies were");
    return badtally;
  }
  if (!how.weights.empty() && how.weights.size() != how.operands.size()) {
    say(stderr, "glyphstat: --weights gives %zu weight%s, but %zu tall%s given\n", how.weights.size(),
                 how.weights.size() == 1 ? "" : "s", how.operands.size(), how.operands.size() == 1 ? "y was" : "ies were");
    return badtally;
  }
  // Added as they come, in time linear in their size; a sum refused for a count that
  // passes 2^64 - 1 is left half-added, and the merge ends there.
  tallysum adding;
  int heldmostngrams = 2, heldmostskipgrams = 0;  // the most any tally holds
  // Parts of one text are joined into its tally, which is then merged as one: they
  // merge with no other tally before that.
  std::vector<part> parts;
  const char* ordinary = nullptr;  // a tally that is no part, for the message
  const auto mixed = [&](const char* name) {
    say(stderr,
        "glyphstat: %s: the parts of a text are joined only with each other: join them alone (--merge --json -o "
        "whole.json with the parts), then merge that tally with others\n",
        shownname(name));
    return badtally;
  };
  for (std::size_t at = 0; at < how.operands.size(); ++at) {
    const char* name = how.operands[at];
    const std::uint64_t weight = how.weights.empty() ? 1 : how.weights[at];
    tally read;
    std::optional<part> aspart;
    if (const exitstatus failed = readmergefile(how, name, read, aspart)) return *failed;
    if (aspart) {
      if (ordinary != nullptr) return mixed(name);
      if (!how.weights.empty()) {
        say(stderr, "glyphstat: %s: a part of a text is joined with its other parts once, and takes no weight\n",
            shownname(name));
        return badtally;
      }
      parts.push_back(std::move(*aspart));
      continue;
    }
    if (!parts.empty()) return mixed(name);
    ordinary = name;
    // A tally of weight 0 adds nothing (and -i has nothing of it to speak of), but is
    // read and checked as the others are.
    if (weight == 0) weigh(read, 0);
    // -i folds each tally in an alphabet before it is added, so that tallies counted
    // with and without it add up under it; classic tallies, which never say, are
    // folded once they are added.
    if (how.ignorecase && read.alphabet() != "classic") {
      warncasedoutside(name, read);
      foldcase(read);
    }
    if (weight != 0) {
      heldmostngrams = std::max(heldmostngrams, read.ngrams());
      heldmostskipgrams = std::max(heldmostskipgrams, read.skipgrams());
    }
    try {
      adding.add(std::move(read), weight);
    } catch (const error& refused) {
      say(stderr, "glyphstat: %s: %s\n", shownname(name), refused.what());
      return badtally;
    }
  }
  if (!parts.empty()) {
    tally whole;
    try {
      whole = joinparts(parts);
    } catch (const error& refused) {
      say(stderr, "glyphstat: %s\n", refused.what());
      return badtally;
    }
    if (how.ignorecase && whole.alphabet() != "classic") foldcase(whole);
    heldmostngrams = whole.ngrams();
    heldmostskipgrams = whole.skipgrams();
    adding.add(std::move(whole));
  }
  tally sum = adding.finish();
  // The n-grams of merged tallies: what they all hold, as far as -n and -k ask (if
  // given), and what the output needs.
  const mergedgrams kept = keepmerged(sum, {heldmostngrams, heldmostskipgrams},
                                      how.ngramsgiven ? std::optional<int>(how.ngrams) : std::nullopt,
                                      how.skipgramsgiven ? std::optional<int>(how.skipgrams) : std::nullopt, how.format);
  if (!kept.note.empty()) say(stderr, "glyphstat: %s\n", kept.note.c_str());
  if (!kept.refused.empty()) return usagefail(kept.refused);
  how.ngrams = sum.ngrams();
  if (const exitstatus checked = checktop(how, mostrows(sum, how.ngrams))) return *checked;
  if (how.ignorecase) foldcase(sum);
  referencechoice against;
  if (const exitstatus loaded = loadreference(how, sum, against)) return *loaded;
  output out;
  out.name = how.output;
  if (const exitstatus created = createoutput(how, out)) return *created;
  return writeresult(how, out, sum, against);
}

}  // namespace glyphstat::cli
