// What a job reads besides its text: the alphabet and encoding, tallies, the reference.
#include "cli/jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "glyphstat/glyphstat.hpp"
#include "tally/tally.hpp"

namespace glyphstat::cli {

namespace {

// Reads the tally on `fd`, the file `name`, into `into`, and closes `fd`. Returns
// nothing to go on, or the status to exit with.
exitstatus readtallyfd(const invocation& how, int fd, const char* name, jsonresult& into) {
  std::string document;
  const bool read = readall(fd, document, maxtallybytes);
  closeinput(fd);
  if (!read) return fail(how, readfailed, "error reading %s\n", shownname(name));
  into = readjson(document);
  if (!into.ok) {
    std::fprintf(stderr, "glyphstat: %s: invalid tally: %s\n", shownname(name), into.error.c_str());
    return badtally;
  }
  return std::nullopt;
}

}  // namespace

// Reads the tally in the file `name` (as --merge reads one) into `into`. Returns
// nothing to go on, or the status to exit with.
exitstatus readtallyfile(const invocation& how, const char* name, jsonresult& into) {
  const int fd = openinput(name);
  if (fd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  return readtallyfd(how, fd, name, into);
}

// The reference of --reference (or of --shifts, English for the classic letters
// and the English alphabet), for a text counted like `like` (a classic tally if it
// is null). Returns nothing to go on, or the status to exit with.
exitstatus loadreference(const invocation& how, const Tally& like, statsinputs& inputs) {
  if (!how.stats) return std::nullopt;
  const char* name = how.referencearg;
  if (how.shifts && like.alphabetname == "auto") {
    return usagefail("--shifts moves letters along an alphabet, and auto is only the letters the text holds: give "
                     "--alphabet");
  }
  if (name == nullptr && how.shifts) {
    if (!like.classic() && like.alphabetname != "en") {
      return usagefail("--shifts ranks the shifts against a reference: give --reference (a tally of the language)");
    }
    name = "en";
  }
  if (name == nullptr) return std::nullopt;
  if (std::optional<reference> builtin = builtinreference(name); builtin) {
    inputs.shiftreference = builtin->letters;
    inputs.against = std::move(builtin);
    return std::nullopt;
  }
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr,
                 "glyphstat: no reference '%s': no built-in reference has that name (%s), and no file can be read by it\n",
                 name, referencenames().c_str());
    return usageerror;
  }
  // A reference named "-" is a file of that name: standard input may be the text.
  jsonresult tally;
  if (const exitstatus read = readtallyfd(how, fd, name, tally)) return read;
  if (how.ignorecase) foldcase(tally.tally);
  if (!how.ignorecase && tally.tally.classic() && lettertotal(tally.tally) != 0) {
    // A classic tally does not say whether it was counted with -i; one without an
    // upper-case letter most likely was, and compares case with no case.
    count upper = 0;
    for (int letter = firstletter; letter <= lastletter - caseoffset; ++letter) upper += tally.tally.lettercount[letter];
    if (upper == 0) {
      std::fprintf(stderr, "glyphstat: note: %s holds no upper-case letter: if it was counted with -i, give -i too\n",
                   name);
    }
  }
  if (const std::string differs = whydiffer(like, tally.tally, "the text"); !differs.empty()) {
    std::fprintf(stderr, "glyphstat: %s: can't be a reference for this text: %s\n", name, differs.c_str());
    return badtally;
  }
  reference against;
  against.name = name;
  against.letters = lettersof(tally.tally);
  // The shifts compare letters in lower case: so is the reference they compare with.
  if (how.shifts) inputs.shiftreference = lowerletters(tally.tally);
  inputs.against = std::move(against);
  return std::nullopt;
}

exitstatus choosereading(const invocation& how, readingchoice& choice) {
  if (isclassic(how)) return std::nullopt;
  try {
    choice = glyphstat::choosereading(how.alphabetarg, how.encoding != nullptr ? how.encoding : "", how.ignorecase,
                                      how.foldaccents);
  } catch (const error& refused) {
    std::fprintf(stderr, "glyphstat: %s\n", refused.what());
    return usageerror;
  }
  return std::nullopt;
}

}  // namespace glyphstat::cli
