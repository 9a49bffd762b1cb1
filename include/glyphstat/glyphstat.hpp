// glyphstat as a library: count the letters of a text in any alphabet, add tallies,
// read and write them, and render the report, the statistics, the exports and the
// pictures, exactly as the glyphstat program does (it is built on these calls).
//
//   glyphstat::options how;
//   how.alphabet = "de";
//   const glyphstat::tally counted = glyphstat::countfile("roman.txt", how);
//   std::fputs(glyphstat::render(counted, glyphstat::format::report).c_str(), stdout);
//
// Every call either does all it says or throws glyphstat::error, whose code() says
// what kind of failure it was and whose what() is one line in the program's words.
// Counting a file uses every core unless options::threads says otherwise; all other
// calls use the calling thread. Distinct tallies may be used on distinct threads at
// once; one tally may be read from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glyphstat {

// The kinds of failure.
enum class errc {
  badoptions,  // an option is wrong: an unknown alphabet or encoding, an alphabet file that can't be read
  notfound,    // the input can't be opened, or is a directory
  readfailed,  // the input failed while it was read
  badtally,    // a tally document is malformed or inconsistent
  cannotadd,   // tallies of other alphabets or readings, or counts that pass 2^64 - 1
};

class error : public std::runtime_error {
 public:
  error(errc code, const std::string& message) : std::runtime_error(message), kind(code) {}
  errc code() const noexcept { return kind; }

 private:
  errc kind;
};

// How a text is read and what is counted of it.
struct options {
  // "classic" (the 52 ASCII letters, read byte by byte), a built-in alphabet ("de",
  // "ru", "el", ...), "auto" (every letter the text holds), or the name of an
  // alphabet file.
  std::string alphabet = "classic";
  std::string encoding;     // with another alphabet than classic: empty for UTF-8, or an encoding iconv knows
  bool ignorecase = false;  // upper case counts as lower case
  bool foldaccents = false; // a letter the alphabet lacks counts as its base letter where the alphabet has it
  int ngrams = 2;           // n-grams up to 2 (pairs only), 3 or 4 symbols
  int skipgrams = 0;        // skipgrams of gaps 1 to 0 (none), 1, 2 or 3
  unsigned threads = 0;     // at most this many threads; 0: one per hardware thread
  // The first letters of the text to keep in order, for the period search and the
  // shifts of the statistics (no tally keeps the order of its letters): 0 keeps none.
  std::uint64_t sample = 0;
};

// One gram (a letter, a pair, an n-gram or a skipgram's two letters) and its count.
struct gramcount {
  std::string gram;  // its letters' printed forms, UTF-8; a space is " "
  std::uint64_t count = 0;

  bool operator==(const gramcount&) const = default;
};

// The counts of a text, or the sum of the counts of several.
class tally {
 public:
  tally();  // an empty tally of the classic alphabet
  ~tally();
  tally(const tally& other);
  tally& operator=(const tally& other);
  tally(tally&& other) noexcept;
  tally& operator=(tally&& other) noexcept;

  const std::string& alphabet() const;   // as options::alphabet named it
  std::vector<std::string> letters() const;  // every letter class's printed form, in the alphabet's order
  std::uint64_t lettertotal() const;     // letters counted, spaces not included
  std::uint64_t illformed() const;       // ill-formed sequences of the input, each one a non-letter
  int ngrams() const;                    // the n-grams it holds: up to 2, 3 or 4 symbols
  int skipgrams() const;                 // the skipgrams it holds: gaps up to 0 to 3
  // The non-zero counts of the grams of `length` symbols (1 letters and the space, 2
  // pairs, 3 and 4 as ngrams() allows), spaces included, by falling count.
  std::vector<gramcount> grams(int length) const;
  // The same of the skipgrams of gap `gap` (1 to skipgrams()).
  std::vector<gramcount> skipped(int gap) const;

  bool operator==(const tally& other) const;

 private:
  struct held;
  std::unique_ptr<held> state;
  friend struct tallyaccess;
};

// Counts `text`, a buffer holding the whole text.
tally countbytes(std::string_view text, const options& how = {});
// Counts the file `path` ("-" is a file of that name, not standard input).
tally countfile(const std::string& path, const options& how = {});
// Counts what `fd` holds from its offset on; a descriptor that can seek is left just
// after the last byte taken. The caller keeps `fd` open and closes it.
tally countdescriptor(int fd, const options& how = {});

// Adds `more` to `sum`: tallies of the same alphabet and reading add, and hold the
// n-grams both hold. Leaves `sum` as it was when it throws.
void add(tally& sum, const tally& more);
// Counts every upper-case letter as its lower-case letter, as options::ignorecase does.
void foldcase(tally& counted);

// The tally of a JSON document that writetally (or glyphstat --json) wrote.
tally readtally(std::string_view document);
// The JSON document of `counted`, ending in a newline.
std::string writetally(const tally& counted);

// The program's outputs.
enum class format { report, json, stats, tsv, oxeylyzer, quadgrams, html, svg, bars };

// How an output is made.
struct renderoptions {
  int top = 250;          // the pairs (and n-grams) the report lists at most
  bool stats = false;     // the statistics after the report, in the JSON tally and in the pictures
  int periods = 20;       // the period search's longest period (it needs options::sample); 0: none
  // What the letters are compared with: a built-in reference ("en"), or none.
  std::string reference;
  const tally* against = nullptr;  // or a tally of the same alphabet (the reference's name: referencename)
  std::string referencename;
  bool shifts = false;     // the shifts of a Caesar cipher, ranked against the reference ("en" unless given)
  std::string title;       // what the pictures are of
  std::string language;    // the language the oxeylyzer document names
  bool linear = false;     // a linear colour scale for the pictures' heat map
  int columns = 80;        // the width of the bars
};

// The output `what` of `counted`, as the program writes it.
std::string render(const tally& counted, format what, const renderoptions& how = {});

// The figures of the statistics (renderoptions::stats), as numbers.
struct figures {
  std::uint64_t letters = 0;
  std::uint32_t distinct = 0;  // letters that occur
  std::uint32_t classes = 0;   // letters of the alphabet
  std::optional<double> coincidence, entropy, nextentropy;
  std::vector<double> periodmeans;  // [p - 1]: the mean index of coincidence of period p
  int bestperiod = 0;               // 0: none stands out
  std::optional<double> chisquared; // against the reference, where there is one
};
figures figuresof(const tally& counted, const renderoptions& how = {});

}  // namespace glyphstat
