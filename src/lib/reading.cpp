#include "lib/reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

#include "count/lettersample.hpp"
#include "count/unicount.hpp"
#include "glyphstat/glyphstat.hpp"
#include "io/wholefile.hpp"
#include "read/survey.hpp"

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

// What the classic reading of `fd` from `here` met, as `read` found it, into `notes`;
// `survey` is the survey taken as the input was counted, if one was.
void notecount(int fd, off_t here, bool rereadable, const readresult& read, std::unique_ptr<utf8survey> survey,
               readingnotes& notes) {
  struct stat info {};
  const bool sized = rereadable && ::fstat(fd, &info) == 0 && info.st_size >= here;
  const std::uint64_t length = sized ? static_cast<std::uint64_t>(info.st_size - here) : 0;
  // A DOS text whose 0x1A is its last byte holds nothing more, and says nothing. Of a
  // pipe or a terminal only the bytes read with the 0x1A show whether more follow:
  // reading on to find out could wait for input that never comes, so a 0x1A that
  // ends a read there says nothing either.
  if (read.ctrlz && (read.bytes < length || read.pastctrlz)) {
    notes.endedat = read.bytes;
    notes.inputbytes = length >= read.bytes ? length : 0;
  }
  if (!read.highbyte) return;
  if (!survey) {
    survey = std::make_unique<utf8survey>();
    readbuffer buffer(defaultbuffer);
    const std::uint64_t surveyed = std::min(surveybytes, read.bytes);
    // A second reading that fails leaves the notes without the survey: the count
    // itself is whole.
    if (!readsequence(fd, buffer, here, surveyed, {}, [&](std::span<const unsigned char> block) {
           survey->add(block);
           return taken{block.size(), survey->full()};
         }).ok) {
      return;
    }
  }
  survey->finish();
  notes.asciiletters = survey->asciiletters;
  notes.utf8letters = survey->letters;
  notes.utf8others = survey->others;
  notes.utf8illformed = survey->illformed;
  notes.alphabet = suggestalphabet(*survey);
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
                        lettersample& sample, countoptions options, readingnotes* notes) {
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
  // An input that can be read only once is surveyed as it is counted.
  std::unique_ptr<utf8survey> survey;
  if (notes != nullptr && choice.classic && !rereadable) survey = std::make_unique<utf8survey>();
  // UTF-16 by its mark: the text's first two bytes, to say where there is none.
  const bool bymark = notes != nullptr && encoding && encoding->iconvname() == "UTF-16";
  std::array<unsigned char, 2> first{};
  std::size_t firsthave = 0;
  if ((collector && !rereadable) || survey || (bymark && !rereadable)) {
    options.observe = [&, before = options.observe](std::span<const unsigned char> block) {
      if (before) before(block);
      if (collector && !rereadable) collector->add(block);
      if (survey) survey->add(block);
      for (std::size_t at = 0; bymark && firsthave < first.size() && at < block.size(); ++at) {
        first[firsthave++] = block[at];
      }
    };
  }
  const readresult read =
      choice.classic ? countfd(fd, tally, options) : countunicodefd(fd, *choice.tables, encoding.get(), tally, options);
  if (read.ok && notes != nullptr && choice.classic) notecount(fd, here, rereadable, read, std::move(survey), *notes);
  if (read.ok && bymark) {
    if (rereadable) {
      while (firsthave < first.size()) {
        const ssize_t got = readsome(fd, first.data() + firsthave, first.size() - firsthave,
                                     here + static_cast<off_t>(firsthave));
        if (got <= 0) break;
        firsthave += static_cast<std::size_t>(got);
      }
    }
    const bool mark = (first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF);
    notes->utf16withoutmark = firsthave == first.size() && !mark;
  }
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
