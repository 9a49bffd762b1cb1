// Counting one text.
#include "cli/jobs.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/reportfile.hpp"

namespace glyphstat::cli {

namespace {

// The first letters of the text the statistics read: as many as the period search
// and the key take, or, without them, as the shifts decode.
std::uint64_t sampleof(const invocation& how) {
  if (!how.stats || (how.periods == 0 && !how.shifts && !how.key)) return 0;
  return how.periods > 0 || how.key ? periodsample : shiftsample;
}

}  // namespace

// What glyphstat says of a text it counted, beside the result, a line each on
// standard error (textnotes): its ill-formed sequences, its letters outside the
// alphabet, and what the reading met that the counts do not show.
void notetext(const char* inname, const tally& counted) {
  for (const std::string& line : textnotes(counted, shownname(inname))) say(stderr, "glyphstat: %s\n", line.c_str());
}

// The letters a tally holds outside its alphabet that -i would count as letters had
// it counted the text, in one line on standard error, where -i folds a tally.
void warncasedoutside(const char* inname, const tally& counted) {
  for (const std::string& line : foldnotes(counted, shownname(inname))) say(stderr, "glyphstat: %s\n", line.c_str());
}

// Counts part K of N of a file (--part) and writes its tally.
int countonepart(invocation& how, const reading& text) {
  const char* inname = how.operands[0];
  struct stat info {};
  if (std::string_view(inname) == "-" || ::stat(inname, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int fd = std::string_view(inname) == "-" ? -1 : openinput(inname);
    if (fd < 0 && std::string_view(inname) != "-") return fail(how, inputnotfound, "%s not found\n", inname);
    if (fd >= 0) closeinput(fd);
    return usagefail("--part cuts a regular file into parts, and " + std::string(shownname(inname)) +
                     " is none: count a pipe whole, or save it to a file first");
  }
  output out;
  out.name = how.output != nullptr ? how.output : how.operands.size() > 1 ? how.operands[1] : nullptr;
  if (const exitstatus created = createoutput(how, out)) return *created;
  std::string document;
  try {
    const part counted = text.countpart(inname, how.part, how.parts);
    document = writepart(counted);
    notetext(inname, counted.counts());
  } catch (const error& failed) {
    discardreport();
    if (failed.code() == errc::notfound) return fail(how, inputnotfound, "%s not found\n", inname);
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  return writeoutput(how, out, document);
}

// Counts one text and writes what was asked for.
int counttext(invocation& how) {
  const char* inname = how.operands[0];
  std::optional<reading> chosen;
  if (const exitstatus failed = choosereading(how, sampleof(how), chosen)) return *failed;
  const reading& text = *chosen;
  // The classic reading takes --top up to its 52 letters' pairs with -i too, as it
  // always has, though -i leaves 26.
  const long long classes = isclassic(how) ? reading().classes() : text.classes();
  const long long most = text.automatic() ? LLONG_MAX : mostrows(classes, how.ngrams);
  if (const exitstatus checked = checktop(how, most)) return *checked;
  if (how.parts > 0) return countonepart(how, text);
  // The reference is for the text as it is counted, folded by -i.
  referencechoice against;
  if (const exitstatus loaded = loadreference(how, text.empty(), against)) return *loaded;

  const int infd = openinput(inname);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", inname);

  output out;
  out.name = how.output != nullptr ? how.output : how.operands.size() > 1 ? how.operands[1] : nullptr;
  if (const exitstatus created = createoutput(how, out)) {
    closeinput(infd);
    return *created;
  }

  // A count whose grams pass --memory writes some to temporary files.
  if (how.ngrams > 2 || how.skipgrams > 0) removetemporaryonsignals();
  std::optional<tally> counted;
  try {
    counted = text.countdescriptor(infd);
  } catch (const error& refused) {
    if (refused.code() == errc::spillfailed) {
      closeinput(infd);
      discardreport();
      return fail(how, tempfailed, "glyphstat: %s\n", refused.what());
    }
    // What a count can fail on, once its reading is made, is reading its input.
    closeinput(infd);
    discardreport();
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  closeinput(infd);
  notetext(inname, *counted);
  try {
    return writeresult(how, out, *counted, against);
  } catch (const std::system_error& broken) {
    // Grams left in the temporary files are read back as the result is written.
    discardreport();
    const std::string why = std::string("couldn't read the temporary files of the count back: ") + broken.what();
    return fail(how, tempfailed, "glyphstat: %s\n", why.c_str());
  }
}

}  // namespace glyphstat::cli
