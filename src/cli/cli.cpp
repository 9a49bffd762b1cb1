#include "cli/cli.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "count/lettersample.hpp"
#include "count/readfile.hpp"
#include "count/unicount.hpp"
#include "input/readjson.hpp"
#include "io/reportfile.hpp"
#include "read/alphabets.hpp"
#include "render/compare.hpp"
#include "render/exports.hpp"
#include "render/help.hpp"
#include "render/json.hpp"
#include "render/pictures.hpp"
#include "render/report.hpp"
#include "render/stats.hpp"
#include "tally/alphatally.hpp"
#include "tally/tally.hpp"
#include "tally/tallyops.hpp"

namespace glyphstat {

namespace {

// The periods the statistics search unless --periods says otherwise, and the most it
// may ask for: each period costs a step a letter of the sample.
constexpr int defaultperiods = 20;
constexpr int mostperiods = 100;

constexpr const char* usage =
    "glyphstat infile [outfile]\n\n   if no oufile given, output to screen\n";

// What the command line asks for.
struct invocation {
  bool anyoption = false;  // an option (or "--") was given: messages go to standard error
  bool ignorecase = false;
  bool json = false;
  bool merge = false;
  bool formatgiven = false;  // --format
  int top = topdigraphs;
  const char* toptext = nullptr;   // --top as given; checked once the alphabet is known
  const char* alphabetarg = nullptr;  // --alphabet
  const char* encoding = nullptr;     // --encoding
  bool foldaccents = false;
  const char* output = nullptr;  // --output
  int ngrams = 2;                // --ngrams
  int skipgrams = 0;             // --skipgrams
  bool ngramsgiven = false;      // --ngrams was given
  bool skipgramsgiven = false;   // --skipgrams was given
  exportformat format = exportformat::report;
  const char* language = nullptr;  // --name
  bool stats = false;              // --stats, or an option of the statistics
  int periods = defaultperiods;    // --periods; 0: no period search
  bool periodsgiven = false;
  const char* referencearg = nullptr;  // --reference
  bool shifts = false;                 // --shifts
  bool compare = false;                // --compare
  bool linear = false;                 // --linear
  long long expect = -1;               // --expect: the number of tallies --merge must be given; -1: any
  std::vector<const char*> operands;
};

// Messages of the plain form go to standard output, where callers of the tool have
// always read them; once options are in use, standard output carries only the
// report or the tally, and messages go to standard error.
int fail(const invocation& how, status code, const char* format, const char* name) {
  std::FILE* to = how.anyoption ? stderr : stdout;
  std::fprintf(to, format, name);
  std::fflush(to);
  return code;
}

int usagefail(const std::string& message) {
  std::fprintf(stderr, "glyphstat: %s (see glyphstat --help)\n", message.c_str());
  return usageerror;
}

int stdoutfailed() {
  std::fputs("glyphstat: error writing standard output\n", stderr);
  return writefailed;
}

// Prints a text the user asked for (usage, help, version) on standard output.
int show(const std::string& text) {
  // A text longer than the stream's buffer is partly written by fputs itself, and a
  // failure there leaves nothing for fflush to fail on: the error indicator tells.
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  const bool flushed = std::fflush(stdout) == 0;
  return written && flushed && std::ferror(stdout) == 0 ? success : stdoutfailed();
}

// A whole decimal number from 0 to `most`, digits only.
bool parsecount(const char* text, int most, int& value) {
  if (*text == '\0') return false;
  long long parsed = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    parsed = parsed * 10 + (*digit - '0');
    if (parsed > most) return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

// True unless --alphabet names an alphabet other than the classic one.
bool isclassic(const invocation& how) {
  return how.alphabetarg == nullptr || std::string_view(how.alphabetarg) == "classic";
}

// The long options without a letter of their own.
constexpr int encodingoption = 256;
constexpr int foldoption = 257;
constexpr int nameoption = 258;
constexpr int periodsoption = 259;
constexpr int shiftsoption = 260;
constexpr int compareoption = 261;
constexpr int linearoption = 262;
constexpr int expectoption = 263;

// The spelling of an option as the user wrote it, for messages: the long name when
// the argument at `at` is a long option, the letter otherwise.
std::string optionname(const char* argument, const char* longname, char letter) {
  return std::string_view(argument).starts_with("--") ? std::string("--") + longname : std::string("-") + letter;
}

// The options of the statistics and of --compare, once the others are read. Returns
// -1 to go on, or the status to exit with.
int checkstats(invocation& how) {
  if (how.format == exportformat::stats || how.periodsgiven || how.referencearg != nullptr || how.shifts) {
    how.stats = true;
  }
  const bool picture = how.format == exportformat::html || how.format == exportformat::svg;
  if (how.linear && !picture) return usagefail("--linear sets the colour scale of --format=html and --format=svg");
  if (how.compare) {
    if (how.merge) return usagefail("--compare and --merge ask for two outputs");
    if (how.stats || how.format != exportformat::report) {
      return usagefail(
          "--compare writes a comparison of its own: it takes no --stats, --periods, --reference, --shifts, --format "
          "or --json");
    }
    if (how.operands.size() != 2) {
      return usagefail("--compare takes two texts or tallies (a .json operand is a tally); name the output with --output");
    }
    return -1;
  }
  if (!how.stats) return -1;
  if (how.format != exportformat::report && how.format != exportformat::json && how.format != exportformat::stats &&
      !picture) {
    return usagefail("--stats adds to the report, the JSON tally or the pictures; --format=" +
                     std::string(formatname(how.format)) + " has no statistics");
  }
  if (how.merge && how.periodsgiven && how.periods > 0) {
    return usagefail("--periods searches the letters of a text in order, which a tally does not keep");
  }
  return -1;
}

// Reads the options, GNU style: long names (or an unambiguous start of one), short
// letters, options anywhere among the operands, and "--" to end them. Returns -1 to
// go on, or the status to exit with (help and version are printed here).
int parseargs(std::span<const char* const> args, invocation& how) {
  static const option longoptions[] = {
      {"ignore-case", no_argument, nullptr, 'i'}, {"json", no_argument, nullptr, 'j'},
      {"merge", no_argument, nullptr, 'm'},       {"output", required_argument, nullptr, 'o'},
      {"top", required_argument, nullptr, 't'},   {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},     {"alphabet", required_argument, nullptr, 'a'},
      {"encoding", required_argument, nullptr, encodingoption},
      {"fold-accents", no_argument, nullptr, foldoption},
      {"ngrams", required_argument, nullptr, 'n'},  {"skipgrams", required_argument, nullptr, 'k'},
      {"format", required_argument, nullptr, 'f'},  {"name", required_argument, nullptr, nameoption},
      {"stats", no_argument, nullptr, 's'},         {"periods", required_argument, nullptr, periodsoption},
      {"reference", required_argument, nullptr, 'r'}, {"shifts", no_argument, nullptr, shiftsoption},
      {"compare", no_argument, nullptr, compareoption}, {"linear", no_argument, nullptr, linearoption},
      {"expect", required_argument, nullptr, expectoption},
      {nullptr, 0, nullptr, 0},
  };
  const int argc = static_cast<int>(args.size());
  // getopt_long takes the strings as non-const but, told to hand over each operand
  // where it stands ("-") rather than to move the arguments about, only reads them.
  char* const* argv = const_cast<char* const*>(args.data());
  opterr = 0;  // the messages are ours
  optind = 0;  // start afresh, also when run() is called again
  for (;;) {
    // The argument getopt_long is about to read from: a new one, or the rest of a
    // group of short options.
    const int at = optind > 0 ? optind : 1;
    const int option = getopt_long(argc, argv, "-:a:f:ijk:mn:o:r:st:", longoptions, nullptr);
    if (option == -1) break;
    if (option == 1) {  // an operand, in its place among the options
      how.operands.push_back(optarg);
      continue;
    }
    how.anyoption = true;
    switch (option) {
      case 'i': how.ignorecase = true; break;
      case 'j': how.json = true; break;
      case 'n':
        if (!parsecount(optarg, mostngrams, how.ngrams) || how.ngrams < 2) {
          return usagefail(optionname(argv[at], "ngrams", 'n') + " takes 2, 3 or 4, not '" + optarg + "'");
        }
        how.ngramsgiven = true;
        break;
      case 'k':
        if (!parsecount(optarg, mostgap, how.skipgrams)) {
          return usagefail(optionname(argv[at], "skipgrams", 'k') + " takes a gap from 0 to 3, not '" + optarg + "'");
        }
        how.skipgramsgiven = true;
        break;
      case 'f':
        if (!findformat(optarg, how.format)) {
          return usagefail(optionname(argv[at], "format", 'f') + " takes one of " + formatnames() + ", not '" +
                           optarg + "'");
        }
        how.formatgiven = true;
        break;
      case nameoption: how.language = optarg; break;
      case 's': how.stats = true; break;
      case periodsoption:
        if (!parsecount(optarg, mostperiods, how.periods)) {
          return usagefail("--periods takes a whole number from 0 to " + std::to_string(mostperiods) + ", not '" +
                           optarg + "'");
        }
        how.periodsgiven = true;
        break;
      case 'r':
        if (*optarg == '\0') return usagefail(optionname(argv[at], "reference", 'r') + " takes a reference, not ''");
        how.referencearg = optarg;
        break;
      case shiftsoption: how.shifts = true; break;
      case compareoption: how.compare = true; break;
      case linearoption: how.linear = true; break;
      case expectoption: {
        int expected = 0;
        if (!parsecount(optarg, INT_MAX, expected)) {
          return usagefail("--expect takes the number of tallies, a whole number, not '" + std::string(optarg) + "'");
        }
        how.expect = expected;
        break;
      }
      case 'm': how.merge = true; break;
      case 'o':
        if (*optarg == '\0') {
          const bool islong = std::string_view(argv[at]).starts_with("--");
          return usagefail(std::string(islong ? "--output" : "-o") + " takes a file name, not ''");
        }
        how.output = optarg;
        break;
      case 't': how.toptext = optarg; break;
      case 'a': how.alphabetarg = optarg; break;
      case encodingoption: how.encoding = optarg; break;
      case foldoption: how.foldaccents = true; break;
      case 'h': return show(helptext());
      case 'V': return show(versiontext());
      default: {
        // The argument as written for a long option, without its "=value" ("--=x", which
        // names no option, whole), the letter for a short one.
        const std::string_view written = argv[at];
        std::string name = std::string("-") + static_cast<char>(optopt);
        if (written.starts_with("--")) {
          const std::size_t equals = written.find('=');
          name = std::string(equals == 2 ? written : written.substr(0, equals));
        }
        if (option == ':') return usagefail("option '" + name + "' needs an argument");
        if (optopt != 0 && name.starts_with("--")) return usagefail("option '" + name + "' takes no argument");
        return usagefail("unknown option '" + name + "'");
      }
    }
  }
  // "--" alone is an option too: it says the caller knows of options. What follows it
  // is operands, whatever they look like.
  if (optind > 1 && std::string_view(argv[optind - 1]) == "--") how.anyoption = true;
  how.operands.insert(how.operands.end(), args.begin() + optind, args.end());
  if (!how.merge && !how.compare && how.output != nullptr && how.operands.size() > 1) {
    return usagefail("the report is named twice, by --output and by an outfile operand");
  }
  const bool classic = isclassic(how);
  if (how.expect >= 0 && !how.merge) return usagefail("--expect counts the tallies of --merge");
  if (how.merge && how.alphabetarg != nullptr) {
    return usagefail("--alphabet is for counting a text; a tally to merge carries its own alphabet");
  }
  if (classic && (how.encoding != nullptr || how.foldaccents)) {
    return usagefail(std::string(how.encoding != nullptr ? "--encoding" : "--fold-accents") +
                     " reads text in an alphabet: give --alphabet too (see --alphabet=help)");
  }
  if (how.json) {
    if (how.formatgiven && how.format != exportformat::json) {
      return usagefail("--json and --format=" + std::string(formatname(how.format)) + " ask for two outputs");
    }
    how.format = exportformat::json;
  }
  how.json = how.format == exportformat::json;
  if (how.language != nullptr && how.format != exportformat::oxeylyzer) {
    return usagefail("--name names the language of --format=oxeylyzer");
  }
  if (const int checked = checkstats(how); checked != -1) return checked;
  // What a format shows must be counted.
  const formatneeds needs = needsof(how.format);
  if (!how.merge) {
    how.ngrams = std::max(how.ngrams, needs.ngrams);
    how.skipgrams = std::max(how.skipgrams, needs.skipgrams);
  }
  if (how.alphabetarg != nullptr && std::string_view(how.alphabetarg) == "help") return show(alphabetlist());
  return -1;
}

// --top, once the most pairs a report can list is known.
int checktop(invocation& how, long long most) {
  if (how.toptext == nullptr) return -1;
  int top = 0;
  if (!parsecount(how.toptext, static_cast<int>(std::min<long long>(most, INT_MAX)), top)) {
    return usagefail("--top takes a whole number from 0 to " + std::to_string(std::min<long long>(most, INT_MAX)) +
                     ", not '" + how.toptext + "'");
  }
  how.top = top;
  return -1;
}

// The most rows a ranked list of grams of up to `longest` letters of `classes`
// classes can have: classes^longest, and never less than the pairs.
long long mostrows(long long classes, int longest) {
  long long most = 1;
  for (int at = 0; at < std::max(longest, 2); ++at) most = most > LLONG_MAX / std::max(classes, 1LL) ? LLONG_MAX : most * classes;
  return most;
}

// The alphabet and reading a text is counted in, other than the classic one.
struct alphabetchoice {
  std::string name;  // as the tally names it
  alphabet letters;
  bool automatic = false;
  std::unique_ptr<encodingdecoder> decoder;  // for an encoding other than UTF-8
  readingname reading;
};

// An alphabet file is at most this long: a thousand classes of a few forms each fit
// many times over.
constexpr std::size_t maxalphabetbytes = std::size_t{1} << 20;

bool readall(int fd, std::string& text, std::size_t limit);

// Reads the alphabet of --alphabet and opens the encoding of --encoding. Returns -1
// to go on, or the status to exit with; nothing has been read or created yet.
int choosealphabet(const invocation& how, alphabetchoice& choice) {
  const std::string_view given = how.alphabetarg;
  choice.name = given;
  if (given == "auto") {
    choice.automatic = true;
  } else if (const builtinalphabet* builtin = findbuiltin(given); builtin != nullptr) {
    choice.letters = readalphabet(builtin->text).letters;
  } else {
    const int fd = ::open(how.alphabetarg, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      if (fd >= 0) ::close(fd);
      std::fprintf(stderr,
                   "glyphstat: no alphabet '%s': no built-in alphabet has that name (see --alphabet=help), and "
                   "no file can be read by it\n",
                   how.alphabetarg);
      return usageerror;
    }
    std::string text;
    const bool read = readall(fd, text, maxalphabetbytes);
    ::close(fd);
    if (!read || text.size() > maxalphabetbytes) {
      std::fprintf(stderr, "glyphstat: %s: %s\n", how.alphabetarg,
                   read ? "longer than any alphabet file (1 MiB)" : "error reading the alphabet file");
      return usageerror;
    }
    const alphabetresult parsed = readalphabet(text);
    if (!parsed.ok) {
      std::fprintf(stderr, "glyphstat: %s: %s\n", how.alphabetarg, parsed.error.c_str());
      return usageerror;
    }
    choice.letters = parsed.letters;
  }
  choice.reading.ignorecase = how.ignorecase;
  choice.reading.foldaccents = how.foldaccents;
  if (how.encoding != nullptr) {
    std::string upper = how.encoding;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != "UTF-8" && upper != "UTF8") {
      choice.decoder = encodingdecoder::open(how.encoding);
      if (!choice.decoder) {
        std::fprintf(stderr,
                     "glyphstat: unknown encoding '%s': iconv knows no single-byte or UTF-16 encoding by "
                     "that name\n",
                     how.encoding);
        return usageerror;
      }
      choice.reading.encoding = upper;
    }
  }
  return -1;
}

// Opens a file for reading, or standard input for "-". A directory is no input.
int openinput(const char* name) {
  if (std::string_view(name) == "-") return STDIN_FILENO;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void closeinput(int fd) {
  if (fd != STDIN_FILENO) ::close(fd);
}

// The name of an input in messages.
const char* shownname(const char* name) { return std::string_view(name) == "-" ? "standard input" : name; }

bool writeall(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Where the report goes: standard output, or a new file.
struct output {
  const char* name = nullptr;  // nullptr: standard output
  int fd = STDOUT_FILENO;
};

// The report file: no existing name (file, link, dangling link, FIFO) is ever opened
// or truncated, and the file appears under its name only once the report is complete.
int createoutput(const invocation& how, output& out) {
  if (how.format == exportformat::klo) {
    if (out.name == nullptr) {
      return usagefail(how.merge ? "--format=klo writes a directory: name it with --output"
                                 : "--format=klo writes a directory: name it with --output or an outfile operand");
    }
    if (createreportdirectory(out.name)) return success;
    if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
    return fail(how, outputnotcreated, "couldn't open %s for output\n", out.name);
  }
  if (out.name == nullptr) return success;
  out.fd = createreport(out.name);
  if (out.fd >= 0) return success;
  if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
  return fail(how, outputnotcreated, "couldn't open %s for output\n", out.name);
}

int writeoutput(const invocation& how, output& out, std::string_view text) {
  const bool written = writeall(out.fd, text);
  if (out.name == nullptr) return written ? success : stdoutfailed();
  if (!written) {
    discardreport();
    return fail(how, writefailed, "error writing %s\n", out.name);
  }
  if (finishreport()) return success;
  // The name was free when the run began; whatever took it since is left alone.
  if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
  return fail(how, writefailed, "error writing %s\n", out.name);
}

// The name of the language an oxeylyzer document gives: --name, or the input's file
// name without its directory and extension (and a tally's without ".json").
std::string languageof(const invocation& how) {
  if (how.language != nullptr) return how.language;
  std::string name = how.operands.empty() || std::string_view(how.operands[0]) == "-" ? "input" : how.operands[0];
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (how.merge && name.ends_with(".json")) name.resize(name.size() - 5);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Writes the directory of --format=klo, created by createoutput.
int writedirectory(const invocation& how, const output& out, const std::vector<exportfile>& files) {
  for (const exportfile& file : files) {
    if (!addreportfile(file.name, file.text)) {
      discardreport();
      return fail(how, writefailed, "error writing %s\n", out.name);
    }
  }
  if (finishreportdirectory()) return success;
  if (errno == EEXIST) return fail(how, outputexists, "%s already exists\n", out.name);
  return fail(how, writefailed, "error writing %s\n", out.name);
}

// What the statistics read besides the tally.
struct statsinputs {
  std::optional<reference> against;  // --reference
  letterview shiftreference;         // its letters in lower case, for the shifts
  bool ordered = false;              // the text's first letters are known
  std::vector<std::uint32_t> sample;  // its first letters, as symbols of the reading
  bool whole = true;                 // and they are all of its letters
};

// A tally with its letters and pairs alone, to fold without copying its n-grams.
Tally lettersonly(const Tally& tally) {
  Tally letters;
  letters.lettercount = tally.lettercount;
  letters.doublelet = tally.doublelet;
  letters.digraphcount = tally.digraphcount;
  letters.totalcount = tally.totalcount;
  letters.doublecount = tally.doublecount;
  letters.initcount = tally.initcount;
  letters.endcount = tally.endcount;
  return letters;
}
alphatally lettersonly(const alphatally& tally) {
  alphatally letters = emptytally(tally.alphabetname, tally.letters, tally.reading);
  letters.lettercount = tally.lettercount;
  letters.digraphcount = tally.digraphcount;
  letters.illformed = tally.illformed;
  return letters;
}

// The letters of a tally as the report shows them (folded by -i already), in lower
// case, and the letters of the alphabet.
letterview shownletters(const invocation& how, const Tally& tally) { return lettersof(tally, how.ignorecase); }
letterview shownletters(const invocation&, const alphatally& tally) { return lettersof(tally); }
letterview lowerletters(const Tally& tally) {
  Tally folded = lettersonly(tally);
  foldcase(folded);
  return lettersof(folded, true);
}
letterview lowerletters(const alphatally& tally) {
  alphatally folded = lettersonly(tally);
  foldcase(folded);
  return lettersof(folded);
}
std::uint32_t classesof(const invocation& how, const Tally&) { return how.ignorecase ? lastletter / 2 : lastletter; }
std::uint32_t classesof(const invocation&, const alphatally& tally) { return tally.classcount(); }

// Turns the first letters of the text, symbols of the reading, into letters of the
// report's view, in place (they may number millions), and gives the first
// `lowerwanted` of them as letters of the lower-case view too.
void samplelettersof(const invocation& how, const Tally&, std::vector<std::uint32_t>& letters,
                     std::vector<std::uint32_t>& lower, std::size_t lowerwanted) {
  const auto folded = [](std::uint32_t symbol) { return symbol > caseoffset ? symbol - caseoffset - 1 : symbol - 1; };
  for (std::size_t at = 0; at < letters.size() && at < lowerwanted; ++at) lower.push_back(folded(letters[at]));
  for (std::uint32_t& symbol : letters) symbol = how.ignorecase ? folded(symbol) : symbol - 1;
}
void samplelettersof(const invocation&, const alphatally& tally, std::vector<std::uint32_t>& letters,
                     std::vector<std::uint32_t>& lower, std::size_t lowerwanted) {
  const bool automatic = tally.alphabetname == "auto";
  const auto& classes = tally.letters.classes;
  std::size_t kept = 0;
  for (const std::uint32_t symbol : letters) {
    if (!automatic) {
      letters[kept++] = symbol - 1;
      continue;
    }
    // The automatic alphabet numbers a letter by its code point; the tally's letters
    // are in code point order. A letter the tally lacks (the file was rewritten
    // between the two readings) has no place in the search.
    const auto point = static_cast<char32_t>(symbol - 1);
    const auto found = std::lower_bound(classes.begin(), classes.end(), point,
                                        [](const letterclass& letter, char32_t c) { return letter.forms.front() < c; });
    if (found != classes.end() && found->forms.front() == point) {
      letters[kept++] = static_cast<std::uint32_t>(found - classes.begin());
    }
  }
  letters.resize(kept);
  if (lowerwanted == 0) return;
  const std::vector<std::uint32_t> into = foldedsymbols(tally);
  for (std::size_t at = 0; at < letters.size() && at < lowerwanted; ++at) lower.push_back(into[letters[at] + 1] - 1);
}

// The statistics of `tally` as the options ask for them.
template <class AnyTally>
statistics statsof(const invocation& how, const AnyTally& tally, statsinputs& inputs) {
  statsrequest request;
  request.letters = shownletters(how, tally);
  request.classes = classesof(how, tally);
  request.periods = how.periods;
  request.threads = hardwarethreads();
  lettersequence sequence;
  std::vector<std::uint32_t> lower;
  if (inputs.ordered) {
    sequence.letters = std::move(inputs.sample);
    samplelettersof(how, tally, sequence.letters, lower, how.shifts ? shownshiftletters : 0);
    sequence.whole = inputs.whole;
    request.sequence = &sequence;
  }
  if (inputs.against) {
    request.against = &*inputs.against;
    request.compared = inputs.against->shares ? lowerletters(tally) : request.letters;
  }
  if (how.shifts) {
    request.shifts = true;
    request.cycle = lowerletters(tally);
    request.cyclestart = std::move(lower);
    request.shiftreference = inputs.shiftreference;
  }
  return computestats(request);
}

// What the pictures are of: the input's name, or the tallies a merge adds.
std::string picturetitle(const invocation& how) {
  if (!how.merge) return shownname(how.operands[0]);
  std::string title = how.operands.size() == 1 ? "1 tally: " : std::to_string(how.operands.size()) + " tallies: ";
  for (std::size_t at = 0; at < how.operands.size() && at < 3; ++at) title += (at > 0 ? ", " : "") + std::string(shownname(how.operands[at]));
  if (how.operands.size() > 3) title += ", ...";
  return title;
}

// The language tag of a text counted in an alphabet: the built-in language
// alphabets are named by theirs; the script alphabets give the script.
std::string languagetag(const Tally&) { return "und"; }
std::string languagetag(const alphatally& tally) {
  const std::string& name = tally.alphabetname;
  if (name == "la") return "und-Latn";
  if (name == "cyrl") return "und-Cyrl";
  if (name == "grek") return "und-Grek";
  return findbuiltin(name) != nullptr ? name : "und";
}

// The width to fill: COLUMNS where it is set (the shell's, or the caller's), else
// the terminal's where standard output is one, else 80.
int terminalcolumns() {
  int columns = 0;
  if (const char* given = std::getenv("COLUMNS"); given != nullptr && parsecount(given, 10000, columns) && columns >= 20) {
    return columns;
  }
  struct winsize size {};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// Writes what was asked for of `tally` (a Tally or an alphatally, folded by -i
// already): the report, the JSON tally or an export, with the statistics where
// they are asked for.
template <class AnyTally>
int writeresult(const invocation& how, output& out, const AnyTally& tally, statsinputs& inputs) {
  std::optional<statistics> stats;
  if (how.stats) stats = statsof(how, tally, inputs);
  if (how.format == exportformat::html || how.format == exportformat::svg) {
    picturerequest request;
    request.title = picturetitle(how);
    request.lang = languagetag(tally);
    request.linear = how.linear;
    if (stats) request.stats = &*stats;
    if (inputs.against) request.against = &*inputs.against;
    const exportview view = viewof(tally);
    return writeoutput(how, out, how.format == exportformat::html ? writehtml(view, request) : writesvg(view, request));
  }
  if (how.format == exportformat::bars) return writeoutput(how, out, writebars(viewof(tally), terminalcolumns()));
  if (stats) {
    if (how.format == exportformat::json) return writeoutput(how, out, writejson(tally, statsjson(*stats)));
    if (how.format == exportformat::stats) return writeoutput(how, out, renderstats(*stats));
    return writeoutput(how, out, renderreport(tally, how.top) + "\n" + renderstats(*stats));
  }
  switch (how.format) {
    case exportformat::report: return writeoutput(how, out, renderreport(tally, how.top));
    case exportformat::json: return writeoutput(how, out, writejson(tally));
    case exportformat::tsv: return writeoutput(how, out, writetsv(viewof(tally)));
    case exportformat::klo: return writedirectory(how, out, writeklo(viewof(tally)));
    case exportformat::oxeylyzer: return writeoutput(how, out, writeoxeylyzer(viewof(tally), languageof(how)));
    case exportformat::quadgrams: return writeoutput(how, out, writequadgrams(viewof(tally)));
    case exportformat::stats:
    case exportformat::html:
    case exportformat::svg:
    case exportformat::bars: break;
  }
  return writeoutput(how, out, renderreport(tally, how.top));
}

int writeclassic(const invocation& how, output& out, Tally tally, statsinputs& inputs) {
  if (how.ignorecase) foldcase(tally);
  return writeresult(how, out, tally, inputs);
}

// Reads the tally on `fd`, the file `name`, into `into`, and closes `fd`. Returns
// success to go on, or the status to exit with.
int readtallyfd(const invocation& how, int fd, const char* name, jsonresult& into) {
  std::string document;
  const bool read = readall(fd, document, maxtallybytes);
  closeinput(fd);
  if (!read) return fail(how, readfailed, "error reading %s\n", shownname(name));
  into = readjson(document);
  if (!into.ok) {
    std::fprintf(stderr, "glyphstat: %s: invalid tally: %s\n", shownname(name), into.error.c_str());
    return badtally;
  }
  return success;
}

// Reads the tally in the file `name` (as --merge reads one) into `into`. Returns
// success to go on, or the status to exit with.
int readtallyfile(const invocation& how, const char* name, jsonresult& into) {
  const int fd = openinput(name);
  if (fd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  return readtallyfd(how, fd, name, into);
}

// The reference of --reference (or of --shifts, English for the classic letters
// and the English alphabet), for a text counted like `like` (a classic tally if it
// is null). Returns success to go on, or the status to exit with.
int loadreference(const invocation& how, const alphatally* like, statsinputs& inputs) {
  if (!how.stats) return success;
  const char* name = how.referencearg;
  if (how.shifts && like != nullptr && like->alphabetname == "auto") {
    return usagefail("--shifts moves letters along an alphabet, and auto is only the letters the text holds: give "
                     "--alphabet");
  }
  if (name == nullptr && how.shifts) {
    if (like != nullptr && like->alphabetname != "en") {
      return usagefail("--shifts ranks the shifts against a reference: give --reference (a tally of the language)");
    }
    name = "en";
  }
  if (name == nullptr) return success;
  if (std::optional<reference> builtin = builtinreference(name); builtin) {
    inputs.shiftreference = builtin->letters;
    inputs.against = std::move(builtin);
    return success;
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
  if (const int read = readtallyfd(how, fd, name, tally); read != success) return read;
  if (how.ignorecase && tally.inalphabet) foldcase(tally.alpha);
  if (how.ignorecase && !tally.inalphabet) foldcase(tally.tally);
  if (!how.ignorecase && !tally.inalphabet && tally.tally.totalcount != 0) {
    // A classic tally does not say whether it was counted with -i; one without an
    // upper-case letter most likely was, and compares case with no case.
    count upper = 0;
    for (int letter = firstletter; letter <= lastletter - caseoffset; ++letter) upper += tally.tally.lettercount[letter];
    if (upper == 0) {
      std::fprintf(stderr, "glyphstat: note: %s holds no upper-case letter: if it was counted with -i, give -i too\n",
                   name);
    }
  }
  std::string differs;
  if (tally.inalphabet != (like != nullptr)) {
    differs = std::string("it was counted in the alphabet \"") + (tally.inalphabet ? tally.alpha.alphabetname : "classic") +
              "\", the text in \"" + (like != nullptr ? like->alphabetname : "classic") + "\"";
  } else if (like != nullptr) {
    differs = whydiffer(*like, tally.alpha, "the text");
  }
  if (!differs.empty()) {
    std::fprintf(stderr, "glyphstat: %s: can't be a reference for this text: %s\n", name, differs.c_str());
    return badtally;
  }
  reference against;
  against.name = name;
  against.letters = tally.inalphabet ? lettersof(tally.alpha) : lettersof(tally.tally, how.ignorecase);
  // The shifts compare letters in lower case: so is the reference they compare with.
  if (how.shifts) inputs.shiftreference = tally.inalphabet ? lowerletters(tally.alpha) : lowerletters(tally.tally);
  inputs.against = std::move(against);
  return success;
}

// The ill-formed sequences of an input, if any, in one line on standard error.
void warnillformed(const char* inname, const alphatally& tally) {
  if (tally.illformed == 0) return;
  std::fprintf(stderr, "glyphstat: %s: %llu ill-formed %s (not %s), each counted as a non-letter\n",
               shownname(inname), static_cast<unsigned long long>(tally.illformed),
               tally.illformed == 1 ? "sequence" : "sequences", tally.reading.encoding.c_str());
}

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

// The alphabet and encoding of --alphabet and --encoding (see choosealphabet), and
// the map that reads text in them. Returns -1 to go on, or the status to exit with.
int choosereading(const invocation& how, alphabetchoice& choice, std::unique_ptr<symbolmap>& map) {
  if (const int chosen = choosealphabet(how, choice); chosen != -1) return chosen;
  const readingrules rules{how.ignorecase, turkishcase(choice.name), how.foldaccents};
  map = choice.automatic ? std::make_unique<symbolmap>(rules) : std::make_unique<symbolmap>(choice.letters, rules);
  return -1;
}

// Whether the statistics read the text's first letters.
bool wantsample(const invocation& how) { return how.stats && (how.periods > 0 || how.shifts); }

// Counts one text and writes what was asked for.
int counttext(invocation& how) {
  const char* inname = how.operands[0];
  const bool classic = isclassic(how);
  alphabetchoice choice;
  std::unique_ptr<symbolmap> map;
  if (!classic) {
    if (const int chosen = choosereading(how, choice, map); chosen != -1) return chosen;
  }
  const long long classes = classic ? lastletter : map->classes().classes.size();
  const long long most = choice.automatic ? LLONG_MAX : mostrows(classes, how.ngrams);
  if (const int checked = checktop(how, most); checked != -1) return checked;
  statsinputs inputs;
  {
    const alphatally like = classic ? alphatally{} : emptytally(choice.name, map->classes(), choice.reading);
    if (const int loaded = loadreference(how, classic ? nullptr : &like, inputs); loaded != success) return loaded;
  }

  const int infd = openinput(inname);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", inname);

  output out;
  out.name = how.output != nullptr ? how.output : how.operands.size() > 1 ? how.operands[1] : nullptr;
  if (const int created = createoutput(how, out); created != success) {
    closeinput(infd);
    return created;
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
  if (!classic) {
    alphatally tally = emptytally(choice.name, {}, choice.reading);
    tally.grams = wantgrams(how.ngrams, how.skipgrams);
    const readresult read = countwithsample(infd, std::move(collector), inputs, [&](const countoptions& options) {
      return countunicodefd(infd, *map, choice.decoder.get(), tally, options);
    });
    closeinput(infd);
    if (!read.ok) {
      discardreport();
      return fail(how, readfailed, "error reading %s\n", shownname(inname));
    }
    warnillformed(inname, tally);
    return writeresult(how, out, tally, inputs);
  }
  Tally tally;
  tally.grams = wantgrams(how.ngrams, how.skipgrams);
  const readresult read = countwithsample(infd, std::move(collector), inputs,
                                          [&](const countoptions& options) { return countfd(infd, tally, options); });
  closeinput(infd);
  if (!read.ok) {
    discardreport();
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  return writeclassic(how, out, std::move(tally), inputs);
}

// Reads all of `fd`, up to `limit` bytes and a little more to tell that it is longer.
bool readall(int fd, std::string& text, std::size_t limit) {
  constexpr std::size_t block = 65536;
  while (text.size() <= limit) {
    const std::size_t had = text.size();
    text.resize(had + block);
    const ssize_t got = readsome(fd, text.data() + had, block);
    text.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return true;
    if (got < 0) return false;
  }
  return true;
}

// Reads, checks and adds every tally, then writes what was asked for. Nothing is
// created before all the tallies have been read and found sound.
// The n-grams of merged tallies: what they all hold, as far as -n and -k ask (if
// given), and what the output needs. Says on standard error when the tallies held
// different n-grams, or less than was asked for. Returns -1 to go on, or the status.
int shapegrams(invocation& how, gramtally& grams, int mostngrams, int mostskipgrams) {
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
  return -1;
}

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
    if (const int read = readtallyfile(how, name, tally); read != success) return read;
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
  if (const int shaped = shapegrams(how, grams, mostngrams, mostskipgrams); shaped != -1) return shaped;
  const bool automatic = inalphabet && alphasum.alphabetname == "auto";
  const long long classes = inalphabet ? alphasum.classcount() : lastletter;
  if (const int checked = checktop(how, automatic ? LLONG_MAX : mostrows(classes, how.ngrams)); checked != -1) {
    return checked;
  }
  statsinputs inputs;
  if (const int loaded = loadreference(how, inalphabet ? &alphasum : nullptr, inputs); loaded != success) return loaded;
  output out;
  out.name = how.output;
  if (const int created = createoutput(how, out); created != success) return created;
  if (inalphabet) return writeresult(how, out, alphasum, inputs);
  return writeclassic(how, out, std::move(sum), inputs);
}

// One operand of --compare: a tally (a .json file) or a text counted as the options
// say, into `into`. Returns success to go on, or the status to exit with.
int comparedinput(const invocation& how, const char* name, bool classic, const alphabetchoice& choice,
                  const symbolmap* map, jsonresult& into) {
  if (std::string_view(name).ends_with(".json")) {
    if (const int read = readtallyfile(how, name, into); read != success) return read;
    if (how.ignorecase && into.inalphabet) foldcase(into.alpha);
    if (how.ignorecase && !into.inalphabet) foldcase(into.tally);
    return success;
  }
  const int infd = openinput(name);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", name);
  readresult read;
  into.inalphabet = !classic;
  if (classic) {
    read = countfd(infd, into.tally);
    if (how.ignorecase) foldcase(into.tally);
  } else {
    // Each text is decoded afresh: a decoder holds what it has read.
    const std::unique_ptr<encodingdecoder> decoder = choice.decoder ? encodingdecoder::open(how.encoding) : nullptr;
    into.alpha = emptytally(choice.name, {}, choice.reading);
    read = countunicodefd(infd, *map, decoder.get(), into.alpha, {});
  }
  closeinput(infd);
  if (!read.ok) return fail(how, readfailed, "error reading %s\n", shownname(name));
  if (!classic) warnillformed(name, into.alpha);
  return success;
}

// Compares the two operands and writes the comparison.
int comparetexts(const invocation& how) {
  const bool classic = isclassic(how);
  alphabetchoice choice;
  std::unique_ptr<symbolmap> map;
  if (!classic) {
    if (const int chosen = choosereading(how, choice, map); chosen != -1) return chosen;
  }
  // The output name is refused, if it exists, before anything is read.
  output out;
  out.name = how.output;
  if (const int created = createoutput(how, out); created != success) return created;
  std::array<jsonresult, 2> tallies;
  for (std::size_t at = 0; at < 2; ++at) {
    if (const int read = comparedinput(how, how.operands[at], classic, choice, map.get(), tallies[at]); read != success) {
      discardreport();
      return read;
    }
  }
  const auto alphabetof = [](const jsonresult& given) {
    return given.inalphabet ? given.alpha.alphabetname : std::string("classic");
  };
  std::string differs;
  if (tallies[0].inalphabet != tallies[1].inalphabet) {
    differs = "it was counted in the alphabet \"" + alphabetof(tallies[1]) + "\", " + shownname(how.operands[0]) +
              " in \"" + alphabetof(tallies[0]) + "\"";
  } else if (tallies[0].inalphabet) {
    differs = whydiffer(tallies[0].alpha, tallies[1].alpha, shownname(how.operands[0]));
  }
  if (!differs.empty()) {
    discardreport();
    std::fprintf(stderr, "glyphstat: %s: can't be compared with %s: %s\n", shownname(how.operands[1]),
                 shownname(how.operands[0]), differs.c_str());
    return badtally;
  }
  std::array<comparedtext, 2> texts;
  for (std::size_t at = 0; at < 2; ++at) {
    texts[at].name = shownname(how.operands[at]);
    texts[at].letters = tallies[at].inalphabet ? lettersof(tallies[at].alpha) : lettersof(tallies[at].tally, how.ignorecase);
  }
  return writeoutput(how, out, rendercompare(texts[0], texts[1]));
}

// Memory that runs out, on any thread, ends the run here rather than by an exception:
// near the limit the C++ runtime may not even have the memory to throw one.
[[noreturn]] void outofmemoryexit() {
  discardreport();
  constexpr std::string_view message = "glyphstat: out of memory\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  ::_exit(outofmemory);
}

}  // namespace

int run(std::span<const char* const> args) {
  // A closed pipe ends the run quietly, as it does for any filter, even when the
  // caller left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_DFL);
  // A file size limit makes a write fail (EFBIG) rather than end the process, so
  // that the cut-short report is discarded and the failure reported.
  std::signal(SIGXFSZ, SIG_IGN);

  std::set_new_handler(outofmemoryexit);

  invocation how;
  if (const int done = parseargs(args, how); done != -1) return done;
  // A merge that expects tallies is refused when none are given (a map from which
  // nothing came back), not answered with the usage text.
  if (how.operands.empty() && !(how.merge && how.expect > 0)) {
    // No text to count: --top is checked against the classic bound, as it always was.
    if (const int checked = checktop(how, maxdigraphs); checked != -1) return checked;
    return show(usage);
  }
  if (how.compare) return comparetexts(how);
  return how.merge ? mergetallies(how) : counttext(how);
}

}  // namespace glyphstat
