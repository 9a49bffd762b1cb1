#include "lib/reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <span>

#include "count/lettersample.hpp"
#include "count/unicount.hpp"
#include "glyphstat/glyphstat.hpp"
#include "io/wholefile.hpp"

namespace glyphstat {

namespace {

// The letters of the alphabet file `name`.
alphabet alphabetfile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw error(errc::badoptions, "no alphabet '" + name +
                                      "': no built-in alphabet has that name (see --alphabet=help), and no file can "
                                      "be read by it");
  }
  std::string text;
  const bool read = readall(fd, text, maxalphabetbytes);
  ::close(fd);
  if (!read || text.size() > maxalphabetbytes) {
    throw error(errc::badoptions,
                name + ": " + (read ? "longer than any alphabet file (1 MiB)" : "error reading the alphabet file"));
  }
  alphabetresult parsed = readalphabet(text);
  if (!parsed.ok) throw error(errc::badoptions, name + ": " + parsed.error);
  return std::move(parsed.letters);
}

}  // namespace

Tally readingchoice::empty() const {
  if (classic) return Tally{};
  return emptytally(name, map->classes(), reading);
}

readingchoice choosereading(const std::string& alphabet, const std::string& encoding, bool ignorecase,
                            bool foldaccents, bool squeeze) {
  readingchoice choice;
  // The names the program knows are so in any case, and kept in lower case.
  if (samename(alphabet, classicname)) {
    if (squeeze) {
      throw error(errc::badoptions,
                  "--squeeze counts a run of whitespace as one space, and the classic reading counts only the space "
                  "byte: give --alphabet too, one of those --alphabet=help lists");
    }
    return choice;
  }
  choice.classic = false;
  choice.name = alphabet;
  if (samename(alphabet, "auto")) {
    choice.automatic = true;
    choice.name = "auto";
  } else if (const builtinalphabet* builtin = findbuiltin(alphabet); builtin != nullptr) {
    choice.letters = readalphabet(builtin->text).letters;
    choice.name = builtin->name;
  } else {
    choice.letters = alphabetfile(alphabet);
  }
  choice.reading.ignorecase = ignorecase;
  choice.reading.foldaccents = foldaccents;
  choice.reading.squeeze = squeeze;
  if (!encoding.empty()) {
    std::string upper = encoding;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != "UTF-8" && upper != "UTF8") {
      if (!encodingdecoder::open(encoding)) {
        throw error(errc::badoptions, "unknown encoding '" + encoding +
                                          "': iconv knows no single-byte or UTF-16 encoding by that name");
      }
      choice.encoding = encoding;
      choice.reading.encoding = upper;
    }
  }
  const readingrules rules{ignorecase, turkishcase(choice.name), foldaccents, squeeze};
  choice.map = choice.automatic ? std::make_unique<symbolmap>(rules) : std::make_unique<symbolmap>(choice.letters, rules);
  // Prepared once, for every text counted in this reading.
  choice.tables = std::make_unique<utf8tables>(*choice.map);
  return choice;
}

readresult countreading(int fd, const readingchoice& choice, Tally& tally, std::uint64_t sampleletters,
                        lettersample& sample, countoptions options) {
  // Each reading decodes afresh: a decoder holds what it has read.
  const auto decoder = [&] { return choice.encoding.empty() ? nullptr : encodingdecoder::open(choice.encoding); };
  std::unique_ptr<samplecollector> collector;
  if (sampleletters > 0) {
    collector = choice.classic ? std::make_unique<samplecollector>(sampleletters)
                               : std::make_unique<samplecollector>(*choice.map, decoder(), sampleletters);
  }
  const std::unique_ptr<encodingdecoder> encoding = decoder();
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  const bool rereadable = here >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (collector && !rereadable) {
    options.observe = [&, before = options.observe](std::span<const unsigned char> block) {
      if (before) before(block);
      collector->add(block);
    };
  }
  const readresult read =
      choice.classic ? countfd(fd, tally, options) : countunicodefd(fd, *choice.tables, encoding.get(), tally, options);
  if (!read.ok || !collector) return read;
  if (rereadable) {
    const readresult again = collectsample(fd, here, read.bytes, *collector);
    if (!again.ok) return again;
  }
  sample.letters = collector->finish();
  sample.whole = !collector->more();
  sample.ordered = true;
  return read;
}

}  // namespace glyphstat
