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

#include <atomic>
#include <cstddef>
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
  stopped,     // options::stop was set while the text was counted
  spillfailed, // the temporary files of a count past options::memory could not be written (no room on the disk)
};

class error : public std::runtime_error {
 public:
  error(errc code, const std::string& message, int number = 0)
      : std::runtime_error(message), kind(code), systemnumber(number) {}
  errc code() const noexcept { return kind; }
  // What the system said of an input that can't be opened (notfound), as errno:
  // ENOENT, EACCES, EISDIR for a directory, ...; 0 where it said nothing.
  int errnum() const noexcept { return systemnumber; }

 private:
  errc kind;
  int systemnumber;
};

// The kernels of the counting passes. Every one gives the same tally; the choice is
// for tests and benchmarks, which hold them equal and time them.
enum class passkernel {
  automatic,  // the fastest this CPU runs
  portable,   // the fast passes without vector instructions
  avx2,       // AVX2 where a pass has such a loop (the CPU must have it)
  triples,    // the classic pass by triples of bytes (AVX2 too)
  plain,      // the plain reference passes, in sequence: what the fast ones are held to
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
  bool squeeze = false;     // with another alphabet than classic: a run of whitespace counts as one space
  int ngrams = 2;           // n-grams up to 2 (pairs only), 3 or 4 symbols
  int skipgrams = 0;        // skipgrams of gaps 1 to 0 (none), 1, 2 or 3
  unsigned threads = 0;     // at most this many threads; 0: one per hardware thread
  // The bytes that the n-gram and skipgram tables of a large alphabet ("auto", an
  // alphabet file of more than 99 classes) may take; past it they are written out to
  // temporary files under TMPDIR (or /tmp), merged at the end into the same tally,
  // and, where the merged grams would take more than half of it, kept in such a file
  // that only listing them reads. 0: no limit.
  std::uint64_t memory = 0;
  // The first letters of the text to keep in order, for the period search and the
  // shifts of the statistics (no tally keeps the order of its letters): 0 keeps none.
  std::uint64_t sample = 0;
  passkernel kernel = passkernel::automatic;  // the passes' kernel, for tests and benchmarks
  // Where given, read between the blocks (and chunks) of a count, from every thread
  // that counts: once it is true the count stops within a block and throws error
  // (stopped). Another thread sets it, a signal handler too (it is only loaded).
  const std::atomic<bool>* stop = nullptr;
};

// What options::sample keeps for the statistics: the letters the period search and
// the key read, and the letters the shifts decode.
inline constexpr std::uint64_t periodsample = std::uint64_t{10} << 20;
inline constexpr std::uint64_t shiftsample = 40;

// One gram (a letter, a pair, an n-gram or a skipgram's two letters) and its count.
struct gramcount {
  std::string gram;  // its letters' printed forms, UTF-8; a space is " "
  std::uint64_t count = 0;

  bool operator==(const gramcount&) const = default;
};

// What the reading met in a text that its counts do not show, so that a program can
// tell its user: in the classic reading, a 0x1A that ended the text before its end,
// and bytes 0x80 to 0xFF that look like letters in UTF-8, which it reads as
// non-letters; in UTF-16 read by its byte order mark, that the text has none. A
// tally read from a document or added to has none.
struct readingnotes {
  // The place of the 0x1A that ended the text (its first byte is byte 1), where
  // bytes followed it; 0 where none did. `inputbytes` is what the input held from
  // where the count began, where it is known (a regular file), and 0 where it is not
  // (a pipe, of which only the bytes read with the 0x1A are known to follow it).
  std::uint64_t endedat = 0;
  std::uint64_t inputbytes = 0;
  // The start of the text (its first MiB, up to the 0x1A, and up to its 4,096th
  // sequence beyond ASCII), where a byte 0x80 or above stands in it: its ASCII letters, its well-formed UTF-8 sequences beyond ASCII that are letters
  // (Unicode category L) and that are not, and its ill-formed sequences.
  std::uint64_t asciiletters = 0;
  std::uint64_t utf8letters = 0;
  std::uint64_t utf8others = 0;
  std::uint64_t utf8illformed = 0;
  // Where those bytes look like UTF-8 letters (at least 1 % of the letters are
  // letters beyond ASCII, and at most one in ten of the sequences beyond ASCII is
  // ill-formed): the alphabet that counts them, the built-in one of a language (or
  // else of a script) that holds nine in ten of them where no other holds as many,
  // or "auto". Empty where they do not.
  std::string alphabet;
  // options::encoding "UTF-16" (not UTF-16LE or UTF-16BE), and the text's first two
  // bytes are no byte order mark: it was read big-endian.
  bool utf16withoutmark = false;

  bool operator==(const readingnotes&) const = default;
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
  const std::string& encoding() const;   // the encoding it was read in: "UTF-8", or as options::encoding named it, in capitals
  bool ignorecase() const;               // read with options::ignorecase
  bool foldaccents() const;              // read with options::foldaccents
  std::uint32_t classes() const;         // its letter classes
  std::vector<std::string> letters() const;  // every letter class's printed form, in the alphabet's order
  std::uint64_t lettertotal() const;     // letters counted, spaces not included
  std::uint64_t illformed() const;       // ill-formed sequences of the input, each one a non-letter
  // Letters (Unicode category L) outside the alphabet, each one a non-letter: how many,
  // and the `most` most frequent of them with their counts, by falling count (equal
  // counts in code point order). A tally read from JSON knows the ones its document
  // lists. The classic and the automatic alphabets have none.
  std::uint64_t outside() const;
  std::vector<gramcount> outsideletters(std::size_t most = 10) const;
  // Of those, the ones whose lower case is a letter of the alphabet: counting the text
  // with options::ignorecase counts them as letters, which foldcase can't do for a
  // tally that holds them as non-letters. None if it was read with ignorecase.
  std::vector<gramcount> casedoutside() const;
  int ngrams() const;                    // the n-grams it holds: up to 2, 3 or 4 symbols
  int skipgrams() const;                 // the skipgrams it holds: gaps up to 0 to 3
  // The non-zero counts of the grams of `length` symbols (1 letters and the space, 2
  // pairs, 3 and 4 as ngrams() allows), spaces included, by falling count.
  std::vector<gramcount> grams(int length) const;
  // The same of the skipgrams of gap `gap` (1 to skipgrams()).
  std::vector<gramcount> skipped(int gap) const;
  // What the classic reading met that the counts do not show.
  const readingnotes& notes() const;

  bool operator==(const tally& other) const;

 private:
  struct held;
  std::unique_ptr<held> state;
  friend struct tallyaccess;
};

class part;

// A reading prepared once and used for many texts: the alphabet (its file read and
// checked), the encoding and the rules of `how`, with what is counted. Building one
// throws error (badoptions) where the options are wrong.
class reading {
 public:
  explicit reading(const options& how = {});
  ~reading();
  reading(reading&& other) noexcept;
  reading& operator=(reading&& other) noexcept;

  const options& settings() const;
  bool automatic() const;        // "auto": the letters are those the text holds
  std::uint32_t classes() const; // the letter classes of a tally of it (auto: 0 until a text is counted)
  tally empty() const;           // the tally of an empty text, as one counted would be

  // As the free functions below.
  tally countbytes(std::string_view text) const;
  tally countfile(const std::string& path) const;
  tally countdescriptor(int fd) const;
  part countpart(const std::string& path, std::uint32_t index, std::uint32_t parts) const;

 private:
  struct held;
  std::unique_ptr<held> state;
};

// Counts `text`, a buffer holding the whole text.
tally countbytes(std::string_view text, const options& how = {});
// Counts the file `path` ("-" is a file of that name, not standard input).
tally countfile(const std::string& path, const options& how = {});
// Counts what `fd` holds from its offset on; a descriptor that can seek is left just
// after the last byte taken. The caller keeps `fd` open and closes it.
tally countdescriptor(int fd, const options& how = {});

// One of the parts a file is cut into, so that parts of one large text are counted
// apart (on other machines, say) and joined into exactly the tally of the whole: the
// counts of its bytes as a text of their own, and what joining it to the parts
// beside it needs (its first and last symbols, where a 0x1A ended the text).
class part {
 public:
  part();
  ~part();
  part(const part& other);
  part& operator=(const part& other);
  part(part&& other) noexcept;
  part& operator=(part&& other) noexcept;

  std::uint32_t index() const;  // this is part index() of parts(), from 1
  std::uint32_t parts() const;
  std::uint64_t start() const;  // its bytes of the file, [start(), end())
  std::uint64_t end() const;
  const tally& counts() const;  // its bytes counted as a text of their own

  bool operator==(const part& other) const;

 private:
  struct held;
  std::unique_ptr<held> state;
  friend struct partaccess;
};

// Counts part `index` (1 to `parts`) of the regular file `path`: of the `parts`
// ranges of nearly equal size that the file is cut into, each beginning where the
// reading needs nothing of the bytes before it. Throws error: notfound as countfile
// does, badoptions where `path` is no regular file or `index` is no part, readfailed.
part countpart(const std::string& path, std::uint32_t index, std::uint32_t parts, const options& how = {});
// The JSON document of a part (a format of its own, "glyphstat-part"), ending in a newline.
std::string writepart(const part& counted);
// The part of a document that writepart wrote. Throws error (badtally) with "invalid
// part: " and what is wrong.
part readpart(std::string_view document);
// Whether `document` says it is a part (its format is "glyphstat-part").
bool ispart(std::string_view document);
// The tally of the whole file from all of its parts, each once, in any order: exactly
// the tally countfile gives of it. Throws error (cannotadd) with what is wrong: a part
// missing or given twice, parts of another file or reading.
tally joinparts(const std::vector<part>& parts);

// Why `more` can't be added to (or compared with, or be a reference for) `sum`, in
// the program's words, `others` naming what `sum` is; empty if it can.
std::string whydiffer(const tally& sum, const tally& more, const std::string& others = "the tallies before it");

// Adds `more` to `sum`: tallies of the same alphabet and reading add, and hold the
// n-grams both hold. Leaves `sum` as it was when it throws: error (cannotadd) with
// "can't be added to the tallies before it: " and the reason, or "counts pass 2^64 -
// 1 when added to the tallies before it".
void add(tally& sum, const tally& more);
// A sum of many tallies, added one at a time: what add(sum, more) gives from the
// first, in time linear in what is added. (add keeps its sum finished, and so
// renumbers all of it whenever an "auto" tally brings letters it lacks: a merge of
// hundreds of such tallies would take time in the square of their number.)
class tallysum {
 public:
  tallysum();
  ~tallysum();
  tallysum(tallysum&& other) noexcept;
  tallysum& operator=(tallysum&& other) noexcept;

  // Adds `more` as add does, with its messages; the first tally is taken as it is
  // (moved where it is given so). Not all or nothing, unlike add: after "counts pass
  // 2^64 - 1" the sum holds part of `more`, and is good only to be dropped. A
  // refused alphabet or reading leaves it as it was.
  void add(const tally& more);
  void add(tally&& more);
  // Adds `more` `weight` times, as weigh does (with its message where the counts
  // pass 2^64 - 1), as glyphstat --merge --weights adds: a tally of weight 0 adds
  // nothing, but is refused as the others are where it can't be added, to the sum or,
  // before there is one, to the first tally of weight 0.
  void add(const tally& more, std::uint64_t weight);
  void add(tally&& more, std::uint64_t weight);
  // Why `more` can't be added (as whydiffer), or empty if it can or none was added.
  std::string whydiffer(const tally& more, const std::string& others = "the tallies before it") const;
  // The sum of the tallies added (an empty classic tally if none). Leaves it empty.
  tally finish();

 private:
  struct held;
  std::unique_ptr<held> state;
};

// The sum of `tallies`, each `weights` times where weights are given (one a tally),
// as glyphstat --merge --weights adds them (tallysum::add). Throws error: badoptions
// where there is no tally, where weights has not one weight a tally or gives every
// tally the weight 0; the error of a tally that can't be added or weighed, its
// message after "tallies[N]: ", N its place from 0.
tally merge(const std::vector<const tally*>& tallies,
            const std::optional<std::vector<std::uint64_t>>& weights = std::nullopt);

// Multiplies every count of `counted` by `weight`: what adding it to itself `weight`
// times gives (0: no counts, as of an empty text). Leaves it as it was when it throws
// error (cannotadd) with "counts pass 2^64 - 1 when weighted by " and the weight.
void weigh(tally& counted, std::uint64_t weight);
// Keeps of `counted` only the n-grams up to `ngrams` symbols and the skipgrams up
// to gap `skipgrams` (no more than it holds).
void keepgrams(tally& counted, int ngrams, int skipgrams);
// Counts every upper-case letter as its lower-case letter, as options::ignorecase does.
void foldcase(tally& counted);

// The tally of a JSON document that writetally (or glyphstat --json) wrote. Throws
// error (badtally) with "invalid tally: " and what is wrong.
tally readtally(std::string_view document);
// The JSON document of `counted`, ending in a newline.
std::string writetally(const tally& counted);
// The tally of the JSON document in the file `path`, as glyphstat --merge reads one
// ("-" is a file of that name). Throws error: notfound ("PATH not found", with the
// system's errnum), readfailed ("error reading PATH"), badtally ("PATH: invalid
// tally: " and what is wrong).
tally loadtally(const std::string& path);

// The program's outputs. klo is a directory of files (renderfiles).
enum class format { report, json, stats, tsv, oxeylyzer, quadgrams, html, svg, bars, klo };

// The name of a format, as --format takes it; the format of a name, if any; every
// name, for messages ("report, json, ...").
const char* formatname(format what);
std::optional<format> formatnamed(std::string_view name);
std::string formatnames();

// What a format shows, and so what must be counted for it.
struct gramshape {
  int ngrams = 2;
  int skipgrams = 0;
};
gramshape needs(format what);

// What the pictures (html, svg) draw: every chart, or one alone, with a margin
// around it in a document of its size.
enum class picturechart { all, letters, doubled, initial, ending, pairs, stats };

// The name of a chart, as --chart takes it; the chart of a name, if any; every name
// but all's, for messages ("letters, doubled, ...").
const char* chartname(picturechart what);
std::optional<picturechart> chartnamed(std::string_view name);
std::string chartnames();

// The least and the most of each side of renderoptions::width and height, in CSS
// pixels, as --size takes them.
inline constexpr int leastside = 100, mostside = 20000;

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
  // The key of a Vigenere cipher (period 1: a Caesar shift) against the same
  // reference, of `period` letters, or of the period search's best period (it needs
  // options::sample, and periods above 0), or else of 1.
  bool key = false;
  int period = 0;
  std::string title;       // what the pictures are of
  std::string language;    // the language the oxeylyzer document names
  bool linear = false;     // a linear colour scale for the pictures' heat map
  int columns = 80;        // the width of the bars
  // The pictures: which charts (stats draws the statistics, as stats = true does),
  // the letter charts in the alphabet's order rather than by falling count, and the
  // document's size in CSS pixels (0: as the charts need; the charts are laid out that
  // wide, one alone that high too, and the layout is scaled to fit).
  picturechart chart = picturechart::all;
  bool alphabetical = false;
  int width = 0, height = 0;
};

// The output `what` of `counted`, as the program writes it (klo: renderfiles).
std::string render(const tally& counted, format what, const renderoptions& how = {});

// A file of an output that is a directory.
struct namedfile {
  std::string name;  // within the directory
  std::string text;
};
// The files of `what` (klo) of `counted`.
std::vector<namedfile> renderfiles(const tally& counted, format what, const renderoptions& how = {});

// The comparison of two texts' letters (as glyphstat --compare writes it), each
// named as given. Throws error (cannotadd) where whydiffer finds they differ.
std::string compare(const tally& first, const std::string& firstname, const tally& second,
                    const std::string& secondname);

// One side of a comparison: the counts of a text (or of a merge), or a built-in
// reference (references()), which is a table of letter shares and nothing else. A
// text compared with a reference is compared in lower case.
struct compared {
  std::string name;                // what the comparison calls it
  const tally* counted = nullptr;  // the counts; or, if none,
  std::string reference;           // the reference's name
};

// What a comparison shows.
struct compareoptions {
  // Side by side by rank (the first's most frequent letter beside the second's, and
  // so on, the same for pairs and n-grams) rather than letter by letter: texts of any
  // two alphabets or readings compare.
  bool byrank = false;
  int top = 20;       // the pairs listed at most, and as many of each kind below
  int ngrams = 2;     // 3 or 4: the trigrams (and quadgrams) too, which both must hold
  int skipgrams = 0;  // the skipgrams of gaps 1 to this too, which both must hold
  // The comparison as text (report), or as pictures (html, svg): the letters of both
  // as pairs of bars (by rank with byrank), and the difference of their pairs as a
  // heat map. For the pictures, as renderoptions says: letters or pairs alone, the
  // letters in the alphabet's order rather than the first's (not by rank), the size.
  format what = format::report;
  picturechart chart = picturechart::all;
  bool alphabetical = false;
  int width = 0, height = 0;
};

// The comparison of `second` with `first`, as glyphstat --compare writes it. Throws
// error (cannotadd) where a comparison letter by letter finds with whydiffer that
// two tallies differ, and error (badoptions) for an unknown reference, or n-grams or
// skipgrams that a side does not hold (a reference holds none), a format other than
// report, html and svg, a chart other than letters and pairs, the pairs of a
// reference or by rank, or the alphabet's order by rank.
std::string compare(const compared& first, const compared& second, const compareoptions& how = {});

// Why `side` can't be compared as `how` asks, as glyphstat --compare refuses it (a
// wrong command line, before it compares): a built-in reference, which gives the
// shares of letters alone, with n-grams, skipgrams or the pairs' chart; a tally that
// holds fewer n-grams or skipgrams than asked for. Empty if it can. compare() checks
// these too, in its own words.
std::string whycantcompare(const compared& side, const compareoptions& how);

// The most rows a ranked list of grams of up to `longest` symbols (at least pairs)
// of an alphabet of `classes` classes can have: the most --top takes for it.
long long mostrows(long long classes, int longest);
// The most rows of `counted`'s lists of grams of up to `longest` symbols: mostrows of
// its classes, or no limit (LLONG_MAX) for "auto", whose classes grow with the text.
long long mostrows(const tally& counted, int longest);
// --top's value `text`, a whole number from 0 to `most` (or INT_MAX); throws error
// (badoptions) with "--top takes a whole number from 0 to N, not 'TEXT'" otherwise.
int topof(std::string_view text, long long most);

// What glyphstat --merge keeps of the n-grams and skipgrams of a sum of tallies.
struct mergedgrams {
  std::string note;     // what it says of them on standard error (without "glyphstat: "), or empty
  std::string refused;  // why the output can't be written from them (a wrong command line), or empty
};
// Keeps of `sum` what glyphstat --merge shows: the n-grams and skipgrams that every
// tally held (those `sum` holds; `heldmost` is the most any one of them held), as
// far as -n and -k ask where they are given (`ngrams`, `skipgrams`), and no less
// than `what` needs. Says so in `note` where the tallies held different n-grams, or
// fewer than asked for or needed; where fewer than `what` needs, leaves `sum` as it
// was and says why in `refused`.
mergedgrams keepmerged(tally& sum, gramshape heldmost, std::optional<int> ngrams, std::optional<int> skipgrams,
                       format what = format::report);

// The figures of the statistics (renderoptions::stats), as numbers.
struct figures {
  std::uint64_t letters = 0;
  std::uint32_t distinct = 0;  // letters that occur
  std::uint32_t classes = 0;   // letters of the alphabet
  std::optional<double> coincidence, entropy, nextentropy;
  std::vector<double> periodmeans;  // [p - 1]: the mean index of coincidence of period p
  int bestperiod = 0;               // 0: none stands out
  std::optional<double> chisquared; // against the reference, where there is one
  std::string key;                  // renderoptions::key: one letter a column of its period
  int keyperiod = 0;
};
figures figuresof(const tally& counted, const renderoptions& how = {});

// How many of the letters `counted` holds (folded by case) the reference of `how`
// holds too: render refuses a reference that holds fewer than half of them (error
// badoptions for a built-in one, cannotadd for a tally), whose chi-squared would
// be of the letters it lacks. Both 0 where there is no reference.
struct referencecover {
  std::uint32_t letters = 0;  // the letters the text holds, folded by case
  std::uint32_t shared = 0;   // of them, those the reference holds
};
referencecover coverof(const tally& counted, const renderoptions& how = {});

// The built-in references (renderoptions::reference) by name.
std::vector<std::string> references();

// A built-in alphabet (options::alphabet).
struct alphabetinfo {
  std::string name;      // as options::alphabet names it
  std::string language;  // what it is, in English
  std::uint32_t classes = 0;
};
// The built-in alphabets, in the order glyphstat --alphabet=help lists them.
std::vector<alphabetinfo> alphabets();

// The version of the library ("1.2.3").
const char* version();

// What glyphstat says of a text it counted into `counted`, beside the result, a line
// each (without "glyphstat: " and the newline), the text named `name`: its
// ill-formed sequences, its letters outside the alphabet and what would count them,
// and its readingnotes. None where there is nothing to say.
std::vector<std::string> textnotes(const tally& counted, const std::string& name);
// What glyphstat says of a tally, named `name`, that -i folds (foldcase): the
// letters it holds outside its alphabet that -i would have counted as letters had
// it counted the text. None where it holds none.
std::vector<std::string> foldnotes(const tally& counted, const std::string& name);

// `text` as glyphstat writes a message, shown safely: the names and arguments in
// it as they are, but for control characters (\e, \n, \t, \r, the rest and the C1
// controls as \xNN) and bytes that are not UTF-8 (\xNN), so that a file name cannot
// steer a terminal or forge a line; a final newline stays.
std::string printable(std::string_view text);

}  // namespace glyphstat
