// What a job reads besides its text: the alphabet and encoding, tallies, the reference.
#include "cli/jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "io/wholefile.hpp"

namespace glyphstat::cli {

namespace {

// Reads the tally on `fd`, the file `name`, into `into`, and closes `fd`. Returns
// nothing to go on, or the status to exit with.
exitstatus readtallyfd(const invocation& how, int fd, const char* name, tally& into, std::optional<part>* aspart) {
  // Any length is read: a tally as long as glyphstat writes one, on memory as it lasts.
  std::string document;
  const bool read = readdocument(fd, document);
  closeinput(fd);
  if (!read) return fail(how, readfailed, "error reading %s\n", shownname(name));
  try {
    if (aspart != nullptr && ispart(document)) {
      *aspart = readpart(document);
    } else {
      into = readtally(document);
    }
  } catch (const error& refused) {
    say(stderr, "glyphstat: %s: %s\n", shownname(name), refused.what());
    return badtally;
  }
  return std::nullopt;
}

}  // namespace

exitstatus readmergefile(const invocation& how, const char* name, tally& into, std::optional<part>& aspart) {
  const int fd = openinput(name);
  if (fd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  return readtallyfd(how, fd, name, into, &aspart);
}

namespace {

// The built-in references, for messages: "en, ...".
std::string referencelist() {
  std::string listed;
  for (const std::string& name : references()) listed += (listed.empty() ? "" : ", ") + name;
  return listed;
}

// True if a classic tally holds a letter but no upper-case one.
bool noupper(const tally& counted) {
  if (counted.lettertotal() == 0) return false;
  const std::vector<gramcount> letters = counted.grams(1);
  return std::none_of(letters.begin(), letters.end(), [](const gramcount& letter) {
    return letter.gram.size() == 1 && letter.gram[0] >= 'A' && letter.gram[0] <= 'Z';
  });
}

}  // namespace

// Reads the tally in the file `name` (as --merge reads one) into `into`. Returns
// nothing to go on, or the status to exit with.
exitstatus readtallyfile(const invocation& how, const char* name, tally& into) {
  const int fd = openinput(name);
  if (fd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  return readtallyfd(how, fd, name, into, nullptr);
}

// The reference of --reference (or of --shifts, English for the classic letters
// and the English alphabet), for a text counted like `like`. Returns nothing to go
// on, or the status to exit with.
exitstatus loadreference(const invocation& how, const tally& like, referencechoice& into) {
  if (!how.stats) return std::nullopt;
  const char* name = how.referencearg;
  const std::string option = how.shifts ? "--shifts" : how.period > 0 ? "--period" : "--key";
  if ((how.shifts || how.key) && like.alphabet() == "auto") {
    return usagefail(option + " moves letters along an alphabet, and auto is only the letters the text holds: give "
                     "--alphabet");
  }
  if (name == nullptr && (how.shifts || how.key)) {
    if (like.alphabet() != "classic" && like.alphabet() != "en") {
      return usagefail(option + " ranks the shifts against a reference: give --reference (a tally of the language)");
    }
    name = "en";
  }
  if (name == nullptr) return std::nullopt;
  if (const std::vector<std::string> builtin = references();
      std::find(builtin.begin(), builtin.end(), name) != builtin.end()) {
    into.builtin = name;
    return std::nullopt;
  }
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    say(stderr,
                 "glyphstat: no reference '%s': no built-in reference has that name (%s), and no file can be read by it\n",
                 name, referencelist().c_str());
    return usageerror;
  }
  // A reference named "-" is a file of that name: standard input may be the text.
  tally against;
  if (const exitstatus read = readtallyfd(how, fd, name, against, nullptr)) return read;
  if (how.ignorecase) foldcase(against);
  // A classic tally does not say whether it was counted with -i; one without an
  // upper-case letter most likely was, and compares case with no case.
  if (!how.ignorecase && against.alphabet() == "classic" && noupper(against)) {
    say(stderr, "glyphstat: note: %s holds no upper-case letter: if it was counted with -i, give -i too\n",
                 name);
  }
  if (const std::string differs = whydiffer(like, against, "the text"); !differs.empty()) {
    say(stderr, "glyphstat: %s: can't be a reference for this text: %s\n", name, differs.c_str());
    return badtally;
  }
  into.against = std::move(against);
  into.name = name;
  return std::nullopt;
}

std::uint64_t defaultmemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pagesize = ::sysconf(_SC_PAGE_SIZE);
  // Where the system does not say, 1 GiB.
  if (pages <= 0 || pagesize <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize) / 2;
}

exitstatus choosereading(const invocation& how, std::uint64_t sample, std::optional<reading>& chosen) {
  options asked;
  if (!isclassic(how)) asked.alphabet = how.alphabetarg;
  if (how.encoding != nullptr) asked.encoding = how.encoding;
  asked.ignorecase = how.ignorecase;
  asked.foldaccents = how.foldaccents;
  asked.squeeze = how.squeeze;
  asked.ngrams = how.ngrams;
  asked.skipgrams = how.skipgrams;
  asked.sample = sample;
  asked.threads = how.threads;
  asked.memory = how.memory != 0 ? how.memory : defaultmemory();
  try {
    chosen.emplace(asked);
  } catch (const error& refused) {
    say(stderr, "glyphstat: %s\n", refused.what());
    return usageerror;
  }
  return std::nullopt;
}

}  // namespace glyphstat::cli
