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

// Counts the text on `infd` by `count(options)`, and with a `collector` collects its
// first letters into `inputs`: from a second reading of a regular file, from where
// the count began, or from the blocks of any other input as they are counted.
template <class Count>
readresult countwithsample(int infd, std::unique_ptr<samplecollector> collector, statsinputs& inputs, Count&& count) {
  countoptions options;
  const off_t here = ::lseek(infd, 0, SEEK_CUR);
  struct stat info {};
  const bool rereadable = here >= 0 && ::fstat(infd, &info) == 0 && S_ISREG(info.st_mode);
  if (collector && !rereadable) options.observe = [&](std::span<const unsigned char> block) { collector->add(block); };
  readresult read = count(options);
  if (!read.ok || !collector) return read;
  if (rereadable) {
    const readresult again = collectsample(infd, here, read.bytes, *collector);
    if (!again.ok) return again;
  }
  inputs.sample = collector->finish();
  inputs.whole = !collector->more();
  inputs.ordered = true;
  return read;
}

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
  const bool classic = isclassic(how);
  alphabetchoice choice;
  std::unique_ptr<symbolmap> map;
  if (!classic) {
    if (const exitstatus chosen = choosereading(how, choice, map)) return *chosen;
  }
  const long long classes = classic ? lastletter : map->classes().classes.size();
  const long long most = choice.automatic ? LLONG_MAX : mostrows(classes, how.ngrams);
  if (const exitstatus checked = checktop(how, most)) return *checked;
  statsinputs inputs;
  {
    // The reference is for the text as it is counted: a classic text is folded by -i
    // after it is read, a text in another alphabet as it is read.
    Tally like;
    if (!classic) like = emptytally(choice.name, map->classes(), choice.reading);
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

  std::unique_ptr<samplecollector> collector;
  if (wantsample(how)) {
    // Without the period search only the letters the shifts decode are read.
    const std::uint64_t letters = how.periods > 0 ? mostsampleletters : shownshiftletters;
    collector = classic ? std::make_unique<samplecollector>(letters)
                        : std::make_unique<samplecollector>(
                              *map, how.encoding != nullptr && choice.decoder ? encodingdecoder::open(how.encoding) : nullptr,
                              letters);
  }
  Tally tally;
  if (!classic) tally = emptytally(choice.name, {}, choice.reading);
  tally.grams = wantgrams(how.ngrams, how.skipgrams);
  const readresult read = countwithsample(infd, std::move(collector), inputs, [&](const countoptions& options) {
    return classic ? countfd(infd, tally, options) : countunicodefd(infd, *map, choice.decoder.get(), tally, options);
  });
  closeinput(infd);
  if (!read.ok) {
    discardreport();
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  warnillformed(inname, tally);
  foldtext(how, tally, inputs);
  return writeresult(how, out, tally, inputs);
}

}  // namespace glyphstat::cli
