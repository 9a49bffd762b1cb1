// What the jobs of the front end share: the invocation the command line makes, the
// files and messages, the readings, and writing a result. Each job (counting a text,
// merging tallies, comparing two) is a file of its own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "glyphstat/glyphstat.hpp"

namespace glyphstat::cli {

// The periods the statistics search unless --periods says otherwise, and the most it
// may ask for: each period costs a step a letter of the sample.
inline constexpr int defaultperiods = 20;
inline constexpr int mostperiods = 100;

// The most symbols an n-gram has, and the longest gap of a skipgram.
inline constexpr int mostngrams = 4;
inline constexpr int mostgap = 3;

// The most threads --threads asks for.
inline constexpr int mostthreads = 256;

inline constexpr const char* usage =
    "glyphstat infile [outfile]\n\n   if no oufile given, output to screen\n";

// What the command line asks for.
struct invocation {
  bool anyoption = false;  // an option (or "--") was given: messages go to standard error
  bool ignorecase = false;
  bool json = false;
  bool merge = false;
  bool formatgiven = false;  // --format
  int top = renderoptions{}.top;
  const char* toptext = nullptr;   // --top as given; checked once the alphabet is known
  const char* alphabetarg = nullptr;  // --alphabet
  const char* encoding = nullptr;     // --encoding
  bool foldaccents = false;
  bool squeeze = false;           // --squeeze
  unsigned threads = 0;           // --threads; 0: one per CPU the process may run on
  std::uint64_t memory = 0;       // --memory in bytes; 0: defaultmemory()
  const char* output = nullptr;  // --output
  int ngrams = 2;                // --ngrams
  int skipgrams = 0;             // --skipgrams
  bool ngramsgiven = false;      // --ngrams was given
  bool skipgramsgiven = false;   // --skipgrams was given
  glyphstat::format format = glyphstat::format::report;
  const char* language = nullptr;  // --name
  bool stats = false;              // --stats, or an option of the statistics
  int periods = defaultperiods;    // --periods; 0: no period search
  bool periodsgiven = false;
  const char* referencearg = nullptr;  // --reference
  bool shifts = false;                 // --shifts
  bool key = false;                    // --key, or --period
  int period = 0;                      // --period; 0: the best of the period search
  bool compare = false;                // --compare
  bool byrank = false;                 // --by-rank
  bool linear = false;                 // --linear
  glyphstat::picturechart chart = glyphstat::picturechart::all;  // --chart
  bool alphabetical = false;           // --order=alphabet
  bool ordergiven = false;             // --order
  int width = 0, height = 0;           // --size; 0: not given
  long long expect = -1;               // --expect: the number of tallies --merge must be given; -1: any
  std::vector<std::uint64_t> weights;  // --weights: each tally's, in order; empty: 1 each
  std::uint32_t part = 0;              // --part=K/N: part K of N; 0: the whole text
  std::uint32_t parts = 0;
  std::vector<const char*> operands;
};

// What a count may hold in memory without --memory: half of the machine's physical
// memory.
std::uint64_t defaultmemory();

// Where the report goes: standard output, or a new file.
struct output {
  const char* name = nullptr;  // nullptr: standard output
  int fd = STDOUT_FILENO;
};

// What a step of a job gives: nothing, to go on, or the status to exit with.
using exitstatus = std::optional<int>;

// What the statistics compare the letters with: a built-in reference, or a tally.
struct referencechoice {
  std::string builtin;          // its name, or empty
  std::optional<tally> against;  // a tally of the same alphabet and reading
  std::string name;             // what the tally is called
};

// Messages, inputs and outputs (files.cpp).
// Writes the message of printf's `format` to `to`, printable, and flushes it.
void say(std::FILE* to, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail(const invocation& how, status code, const char* message, const char* name);
int usagefail(const std::string& message);
int stdoutfailed();
int show(const std::string& text);
int openinput(const char* name);  // a descriptor, or -1 if there is no such input
void closeinput(int fd);
const char* shownname(const char* name);
exitstatus createoutput(const invocation& how, output& out);
int writeoutput(const invocation& how, output& out, std::string_view text);
int writedirectory(const invocation& how, const output& out, const std::vector<namedfile>& files);
std::string languageof(const invocation& how);

// The command line (options.cpp).
bool parsecount(const char* text, int most, int& value);
bool isclassic(const invocation& how);
exitstatus parseargs(std::span<const char* const> args, invocation& how);
exitstatus checktop(invocation& how, long long most);

// What a job reads besides its text (reading.cpp).
// The reading of --alphabet, --encoding, -i, --fold-accents, -n and -k, keeping
// `sample` first letters of the text, into `chosen`; or the status to exit with, its
// message said.
exitstatus choosereading(const invocation& how, std::uint64_t sample, std::optional<reading>& chosen);
exitstatus readtallyfile(const invocation& how, const char* name, tally& into);
// Reads the tally or the part of a text (into `aspart`) in the file `name`, as --merge
// reads its inputs.
exitstatus readmergefile(const invocation& how, const char* name, tally& into, std::optional<part>& aspart);
// The reference of the statistics for a text counted like `like`.
exitstatus loadreference(const invocation& how, const tally& like, referencechoice& into);

// Writing a result (results.cpp).
int writeresult(const invocation& how, output& out, const tally& counted, const referencechoice& against);

// The jobs (count.cpp, merge.cpp, compare.cpp), each to its exit status.
void notetext(const char* inname, const tally& counted);
void warncasedoutside(const char* inname, const tally& counted);
int counttext(invocation& how);
int mergetallies(invocation& how);
int comparetexts(const invocation& how);

}  // namespace glyphstat::cli
