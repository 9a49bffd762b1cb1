// Counting one text.
#include "cli/jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <span>

#include "count/lettersample.hpp"
#include "count/unicount.hpp"
#include "io/reportfile.hpp"

namespace glyphstat::cli {

namespace {

// Whether the statistics read the text's first letters.
bool wantsample(const invocation& how) { return how.stats && (how.periods > 0 || how.shifts); }

}  // namespace

// The ill-formed sequences of an input, if any, in one line on standard error.
void warnillformed(const char* inname, const Tally& tally) {
  if (tally.illformed == 0) return;
  std::fprintf(stderr, "glyphstat: %s: %llu ill-formed %s (not %s), each counted as a non-letter\n",
               shownname(inname), static_cast<unsigned long long>(tally.illformed),
               tally.illformed == 1 ? "sequence" : "sequences", tally.reading.encoding.c_str());
}

// Counts one text and writes what was asked for.
int counttext(invocation& how) {
  const char* inname = how.operands[0];
  readingchoice choice;
  if (const exitstatus chosen = choosereading(how, choice)) return *chosen;
  const long long most = choice.automatic ? LLONG_MAX : mostrows(choice.classes(), how.ngrams);
  if (const exitstatus checked = checktop(how, most)) return *checked;
  statsinputs inputs;
  {
    // The reference is for the text as it is counted: a classic text is folded by -i
    // after it is read, a text in another alphabet as it is read.
    Tally like = choice.empty();
    if (how.ignorecase) foldcase(like);
    if (const exitstatus loaded = loadreference(how, like, inputs)) return *loaded;
  }

  const int infd = openinput(inname);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", inname);

  output out;
  out.name = how.output != nullptr ? how.output : how.operands.size() > 1 ? how.operands[1] : nullptr;
  if (const exitstatus created = createoutput(how, out)) {
    closeinput(infd);
    return *created;
  }

  // Without the period search only the letters the shifts decode are read.
  const std::uint64_t sampleletters = !wantsample(how) ? 0 : how.periods > 0 ? mostsampleletters : shownshiftletters;
  Tally tally = choice.empty();
  tally.grams = wantgrams(how.ngrams, how.skipgrams);
  const readresult read = countreading(infd, choice, tally, sampleletters, inputs.sample);
  closeinput(infd);
  if (!read.ok) {
    discardreport();
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  warnillformed(inname, tally);
  if (how.ignorecase) foldtext(tally, inputs.sample);
  return writeresult(how, out, tally, inputs);
}

}  // namespace glyphstat::cli
