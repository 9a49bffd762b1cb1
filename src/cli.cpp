#include "cli.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "alphabets.hpp"
#include "alphatally.hpp"
#include "exports.hpp"
#include "help.hpp"
#include "json.hpp"
#include "readfile.hpp"
#include "report.hpp"
#include "reportfile.hpp"
#include "tally.hpp"
#include "tallyops.hpp"
#include "unicount.hpp"

namespace glyphstat {

namespace {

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

// The spelling of an option as the user wrote it, for messages: the long name when
// the argument at `at` is a long option, the letter otherwise.
std::string optionname(const char* argument, const char* longname, char letter) {
  return std::string_view(argument).starts_with("--") ? std::string("--") + longname : std::string("-") + letter;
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
    const int option = getopt_long(argc, argv, "-:a:f:ijk:mn:o:t:", longoptions, nullptr);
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
  if (!how.merge && how.output != nullptr && how.operands.size() > 1) {
    return usagefail("the report is named twice, by --output and by an outfile operand");
  }
  const bool classic = isclassic(how);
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

// Writes what was asked for of `tally` (a Tally or an alphatally, folded by -i
// already): the report, the JSON tally or an export.
template <class AnyTally>
int writeresult(const invocation& how, output& out, const AnyTally& tally) {
  switch (how.format) {
    case exportformat::report: return writeoutput(how, out, renderreport(tally, how.top));
    case exportformat::json: return writeoutput(how, out, writejson(tally));
    case exportformat::tsv: return writeoutput(how, out, writetsv(viewof(tally)));
    case exportformat::klo: return writedirectory(how, out, writeklo(viewof(tally)));
    case exportformat::oxeylyzer: return writeoutput(how, out, writeoxeylyzer(viewof(tally), languageof(how)));
    case exportformat::quadgrams: return writeoutput(how, out, writequadgrams(viewof(tally)));
  }
  return writeoutput(how, out, renderreport(tally, how.top));
}

int writeclassic(const invocation& how, output& out, Tally tally) {
  if (how.ignorecase) foldcase(tally);
  return writeresult(how, out, tally);
}

// The ill-formed sequences of an input, if any, in one line on standard error.
void warnillformed(const char* inname, const alphatally& tally) {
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
  if (!classic) {
    if (const int chosen = choosealphabet(how, choice); chosen != -1) return chosen;
  }
  std::unique_ptr<symbolmap> map;
  if (!classic) {
    const readingrules rules{how.ignorecase, turkishcase(choice.name), how.foldaccents};
    map = choice.automatic ? std::make_unique<symbolmap>(rules) : std::make_unique<symbolmap>(choice.letters, rules);
  }
  const long long classes = classic ? lastletter : map->classes().classes.size();
  const long long most = choice.automatic ? LLONG_MAX : mostrows(classes, how.ngrams);
  if (const int checked = checktop(how, most); checked != -1) return checked;

  const int infd = openinput(inname);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", inname);

  output out;
  out.name = how.output != nullptr ? how.output : how.operands.size() > 1 ? how.operands[1] : nullptr;
  if (const int created = createoutput(how, out); created != success) {
    closeinput(infd);
    return created;
  }

  if (!classic) {
    alphatally tally = emptytally(choice.name, {}, choice.reading);
    tally.grams = wantgrams(how.ngrams, how.skipgrams);
    const readresult read = countunicodefd(infd, *map, choice.decoder.get(), tally);
    closeinput(infd);
    if (!read.ok) {
      discardreport();
      return fail(how, readfailed, "error reading %s\n", shownname(inname));
    }
    warnillformed(inname, tally);
    return writeresult(how, out, tally);
  }
  Tally tally;
  tally.grams = wantgrams(how.ngrams, how.skipgrams);
  const readresult read = countfd(infd, tally);
  closeinput(infd);
  if (!read.ok) {
    discardreport();
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  return writeclassic(how, out, std::move(tally));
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
  Tally sum;
  alphatally alphasum;
  int mostngrams = 2, mostskipgrams = 0;  // the most any tally holds
  int kind = 0;  // of the first tally, 1 classic or 2 in an alphabet; every other must be of the same kind
  for (const char* name : how.operands) {
    const int fd = openinput(name);
    if (fd < 0) return fail(how, inputnotfound, "%s not found\n", name);
    std::string document;
    const bool read = readall(fd, document, maxtallybytes);
    closeinput(fd);
    if (!read) return fail(how, readfailed, "error reading %s\n", shownname(name));
    jsonresult tally = readjson(document);
    if (!tally.ok) {
      std::fprintf(stderr, "glyphstat: %s: invalid tally: %s\n", shownname(name), tally.error.c_str());
      return badtally;
    }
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
  output out;
  out.name = how.output;
  if (const int created = createoutput(how, out); created != success) return created;
  if (inalphabet) return writeresult(how, out, alphasum);
  return writeclassic(how, out, std::move(sum));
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
  if (how.operands.empty()) {
    // No text to count: --top is checked against the classic bound, as it always was.
    if (const int checked = checktop(how, maxdigraphs); checked != -1) return checked;
    return show(usage);
  }
  return how.merge ? mergetallies(how) : counttext(how);
}

}  // namespace glyphstat
