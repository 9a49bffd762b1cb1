// The library's calls (include/glyphstat/glyphstat.hpp) over the layers below.
#include "glyphstat/glyphstat.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/version.hpp"
#include "count/gramcount.hpp"
#include "count/lettersample.hpp"
#include "input/readjson.hpp"
#include "io/wholefile.hpp"
#include "lib/parts.hpp"
#include "lib/reading.hpp"
#include "lib/results.hpp"
#include "read/alphabets.hpp"
#include "read/unicode.hpp"
#include "render/compare.hpp"
#include "render/exports.hpp"
#include "render/json.hpp"
#include "render/report.hpp"
#include "tally/document.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"
#include "tally/tallysum.hpp"
#include "tally/view.hpp"

namespace glyphstat {

// Carries the public calls over to the counting, tally, reading and rendering layers. The public
// classes keep their state behind a pointer, and tallyaccess and partaccess are the two doors
// through which the free functions reach it. A reading settles its options once, counts a
// descriptor into a fresh Tally, folds case if asked, and hands the result out as a tally. Tallies
// are then summed by add, tallysum, merge or joinparts, and written by render, compare or
// figuresof. Refusals by the layers below come back as false, as a text of reasons or as an
// exception, and are turned here into error with an errc.
static_assert(periodsample == mostsampleletters && shiftsample == shownshiftletters);

// Beside the counts, a tally carries two things that belong to one text only: its first letters in
// order, which the statistics read, and what its reading met. Operations that combine or weight
// tallies clear what no longer holds, and equality looks at the counts alone.
struct tally::held {
  Tally counts;
  lettersample sample;
  readingnotes notes;
};

// Gives the functions outside the class the held state by reference, so that a change through it
// changes the tally itself. A const tally yields const references only.
struct tallyaccess {
  static Tally& counts(tally& of) { return of.state->counts; }
  static const Tally& counts(const tally& of) { return of.state->counts; }
  static lettersample& sample(tally& of) { return of.state->sample; }
  static readingnotes& notes(tally& of) { return of.state->notes; }
  static const lettersample& sample(const tally& of) { return of.state->sample; }
  // The notes of the new tally are left empty: countdescriptor, which has some, sets them
  // afterwards.
  static tally make(Tally counts, lettersample sample = {}) {
    tally made;
    made.state->counts = std::move(counts);
    made.state->sample = std::move(sample);
    return made;
  }
};

// The state pointer is never null: the constructors make a held, and a move puts a fresh one in
// its source. The accessors below rely on that and dereference it unchecked.
tally::tally() : state(std::make_unique<held>()) {}
tally::~tally() = default;
// A deep copy: counts, sample and notes are duplicated, so changing one tally (foldcase, weigh)
// leaves the other as it was.
tally::tally(const tally& other) : state(std::make_unique<held>(*other.state)) {}
tally& tally::operator=(const tally& other) {
  if (this != &other) *state = *other.state;
  return *this;
}
// A tally moved from is left empty, not without state.
tally::tally(tally&& other) noexcept : state(std::exchange(other.state, std::make_unique<held>())) {}
tally& tally::operator=(tally&& other) noexcept {
  if (this != &other) state = std::exchange(other.state, std::make_unique<held>());
  return *this;
}

const std::string& tally::alphabet() const { return state->counts.alphabetname; }
const std::string& tally::encoding() const { return state->counts.reading.encoding; }
bool tally::ignorecase() const { return state->counts.reading.ignorecase; }
bool tally::foldaccents() const { return state->counts.reading.foldaccents; }
std::uint32_t tally::classes() const { return state->counts.classcount(); }

// The letters stand in view.forms from index 1 up to, but not including, the index of the space:
// with space at 27 these are the 26 forms 1 to 26. Entry 0 is skipped. The strings are copied out,
// since the view ends with the call.
std::vector<std::string> tally::letters() const {
  const exportview view = viewof(state->counts);
  return {view.forms.begin() + 1, view.forms.begin() + view.space};
}

std::uint64_t tally::lettertotal() const { return glyphstat::lettertotal(state->counts); }
std::uint64_t tally::illformed() const { return state->counts.illformed; }
std::uint64_t tally::outside() const { return state->counts.outside; }

std::vector<gramcount> tally::outsideletters(std::size_t most) const {
  std::vector<gramcount> out;
  for (const auto& [letter, value] : topoutside(state->counts, most)) out.push_back({utf8of(letter), value});
  return out;
}
std::vector<gramcount> tally::casedoutside() const {
  std::vector<gramcount> out;
  for (const auto& [letter, value] : glyphstat::casedoutside(state->counts)) out.push_back({utf8of(letter), value});
  return out;
}
int tally::ngrams() const { return state->counts.grams.ngrams; }
int tally::skipgrams() const { return state->counts.grams.skipgrams; }
const readingnotes& tally::notes() const { return state->notes; }

namespace {

// Turns ranked grams into text. An entry holds `length` symbols, each an index into view.forms,
// and the forms are joined in order; a form may be several bytes long, so the text can be longer
// than `length`. The `false` keeps grams with a space in them, where gramsof passes true to have
// letters only.
std::vector<gramcount> listed(const exportview& view, const gramcounts& counts, int length) {
  std::vector<gramcount> out;
  for (const gramentry& entry : rankgrams(counts, length, false, view.space)) {
    std::string text;
    for (int at = 0; at < length; ++at) text += view.forms[entry.symbol[static_cast<std::size_t>(at)]];
    out.push_back({std::move(text), entry.value});
  }
  return out;
}

}  // namespace

std::vector<gramcount> tally::grams(int length) const {
  const exportview view = viewof(state->counts);
  // A length that this tally does not hold gives an empty list, not an error, and is turned away
  // before the view is asked for a table of it.
  if (length < 1 || length > view.longest()) return {};
  return listed(view, view.table(length), length);
}

std::vector<gramcount> tally::skipped(int gap) const {
  const exportview view = viewof(state->counts);
  // Gaps count from 1 and the tables from 0, so gap 1 is skipped[0]. The range check comes first
  // because the index below is not checked.
  if (gap < 1 || gap > view.more->skipgrams) return {};
  return listed(view, view.more->skipped[static_cast<std::size_t>(gap - 1)], 2);
}

// Two tallies with the same counts are equal even where one has a letter sample or notes and the
// other, read back from a document, has none.
bool tally::operator==(const tally& other) const { return state->counts == other.state->counts; }

struct reading::held {
  options how;
  readingchoice choice;
};

// The ranges are checked before anything is chosen, so the counting methods can pass ngrams and
// skipgrams on without checking them again. The alphabet and encoding are settled here once and
// reused by each count this reading makes.
reading::reading(const options& how) : state(std::make_unique<held>()) {
  if (how.ngrams < 2 || how.ngrams > mostngrams || how.skipgrams < 0 || how.skipgrams > mostgap) {
    throw error(errc::badoptions, "n-grams are counted up to 2, 3 or 4 symbols, skipgrams of gaps up to 0 to 3");
  }
  state->how = how;
  state->choice = choosereading(how.alphabet, how.encoding, how.ignorecase, how.foldaccents, how.squeeze);
}
reading::~reading() = default;
// Unlike a tally, a reading moved from has no state left: it may be destroyed or assigned to, but
// its other methods would dereference null.
reading::reading(reading&& other) noexcept = default;
reading& reading::operator=(reading&& other) noexcept = default;

const options& reading::settings() const { return state->how; }
bool reading::automatic() const { return state->choice.automatic; }
// Builds a whole empty tally to ask it, so that the number takes in the folding of case, as it
// would in a real count.
std::uint32_t reading::classes() const { return empty().classes(); }

// Takes the same steps as countdescriptor without reading a text: the chosen alphabet, the tables
// asked for, then the folding. The result therefore has the shape of a counted tally with nothing
// in it. foldtext wants a sample to fold as well, hence the empty one.
tally reading::empty() const {
  Tally counts = state->choice.empty();
  counts.grams = wantgrams(state->how.ngrams, state->how.skipgrams);
  lettersample none;
  if (state->how.ignorecase) foldtext(counts, none);
  return tallyaccess::make(std::move(counts));
}

// Counts what the descriptor yields and leaves it open: closing it is the caller's part, as
// countfile and countbytes show. Tables, sample and notes are filled by countreading, and only a
// count that was neither stopped nor failed is made into a tally, so a caller never gets a partial
// one.
tally reading::countdescriptor(int fd) const {
  const options& how = state->how;
  Tally counts = state->choice.empty();
  counts.grams = wantgrams(how.ngrams, how.skipgrams);
  lettersample sample;
  readingnotes notes;
  countoptions options;
  options.threads = how.threads;
  options.memory = how.memory;
  // The automatic choice leaves `options.which` at its default. Plain is no kernel but a flag of
  // its own. With no default label, a compiler that warns about switches can point out a
  // passkernel that was added and forgotten here.
  switch (how.kernel) {
    case passkernel::automatic: break;
    case passkernel::portable: options.which = kernel::portable; break;
    case passkernel::avx2: options.which = kernel::avx2; break;
    case passkernel::triples: options.which = kernel::triples; break;
    case passkernel::plain: options.plain = true; break;
  }
  if (how.stop != nullptr) {
    // The chunks' threads find the flag at their next read, which fails and so ends
    // every thread's work; a count in sequence finds it as it sees each block.
    const std::atomic<bool>* const stop = how.stop;
    // A stop is passed off as a failed read, with ECANCELED in errno, because these calls run on
    // the chunks' threads. The lambdas copy the pointer and not the flag, so the caller's flag
    // must live until the count returns.
    options.chunkread = [stop](int file, void* into, std::size_t size, off_t offset) -> ssize_t {
      if (stop->load(std::memory_order_relaxed)) {
        errno = ECANCELED;
        return -1;
      }
      return readsome(file, into, size, offset);
    };
    // Looks at the flag only and ignores the block it is given. Here the stop can be thrown
    // directly as an error.
    options.observe = [stop](std::span<const unsigned char>) {
      if (stop->load(std::memory_order_relaxed)) throw error(errc::stopped, "the count was stopped");
    };
  }
  bool read = false;
  try {
    read = countreading(fd, state->choice, counts, how.sample, sample, options, &notes).ok;
  } catch (const spillfailed& failed) {
    const runfailure& why = failed.failure();
    // A full disk and a used-up quota call for the same remedy, so they share one message; other
    // causes are given in the system's words. Both name the directory, which tells the user where
    // room is needed.
    throw error(errc::spillfailed, why.error == ENOSPC || why.error == EDQUOT
                                       ? "no room left on the disk for the temporary files of the count in " + why.directory
                                       : "couldn't write the temporary files of the count in " + why.directory + ": " +
                                             std::strerror(why.error));
  }
  // Must come before the test of `read`: a stop makes reads fail, and would otherwise be reported
  // as an error of the input. A flag raised after the last read also ends here, and the finished
  // count is dropped.
  if (how.stop != nullptr && how.stop->load()) throw error(errc::stopped, "the count was stopped");
  if (!read) throw error(errc::readfailed, "error reading the input");
  // Folding comes after the count and takes the sample along, so that the counts and the letters
  // in order speak of the same letters.
  if (how.ignorecase) foldtext(counts, sample);
  tally counted = tallyaccess::make(std::move(counts), std::move(sample));
  tallyaccess::notes(counted) = std::move(notes);
  return counted;
}

namespace {

// Opens `path` to read: a directory is no input. Throws error (notfound), with what
// the system said.
int openinput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The message is the same whatever made the open fail; the errno passed with it tells a missing
  // file from, say, a forbidden one.
  if (fd < 0) throw error(errc::notfound, path + " not found", errno);
  struct stat info {};
  // Opening a directory for reading succeeds on Linux, so it has to be found out here and not by
  // open.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // If fstat failed, `info` is still all zero and is no directory, so errno is taken. The number
    // is saved before the close, which may change errno.
    const int number = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw error(errc::notfound, path + " not found", number);
  }
  return fd;
}

}  // namespace

// Owns the descriptor that openinput returns, and closes it after the count and when an error
// comes out of it.
tally reading::countfile(const std::string& path) const {
  const int fd = openinput(path);
  try {
    tally counted = countdescriptor(fd);
    ::close(fd);
    return counted;
  } catch (const error& failed) {
    ::close(fd);
    // countdescriptor knows no name, so its read error is made anew with the path. Other errors,
    // such as a stop or a failed temporary file, go on unchanged.
    if (failed.code() == errc::readfailed) throw error(errc::readfailed, "error reading " + path);
    throw;
  }
}

tally reading::countbytes(std::string_view text) const {
  // The passes read descriptors: the text is counted in place through a memory file,
  // or, where the system has none, copied into a temporary file and counted there.
  std::optional<memoryfile> inplace;
  // A system_error here only means that the text can't be mapped in place: `inplace` stays empty
  // and the copying way below is taken.
  try {
    inplace.emplace(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  } catch (const std::system_error&) {
  }
  // The count runs outside the try block above, so that a system_error thrown while counting is
  // not mistaken for a missing memory file and the text counted a second time.
  if (inplace) return countdescriptor(inplace->fd());
  // The copy goes into an anonymous memory file if the system gives one, and into a tmpfile() if
  // not. From here on `temporary` tells which of the two `fd` belongs to.
  int fd = ::memfd_create("glyphstat", MFD_CLOEXEC);
  std::FILE* temporary = nullptr;
  if (fd < 0) {
    temporary = std::tmpfile();
    if (temporary == nullptr) throw error(errc::readfailed, "no file to count the text in");
    fd = ::fileno(temporary);
  }
  // A descriptor got from fileno belongs to its stream, and fclose closes both; a bare close would
  // leave the stream open on a dead descriptor. Each way out below calls this once.
  const auto done = [&] {
    if (temporary != nullptr) {
      std::fclose(temporary);
    } else {
      ::close(fd);
    }
  };
  // write may take less than it is given: of 10 bytes it might take 4, and the next round offers
  // the other 6. An interrupted call is simply repeated; a result of 0 counts as a failure, since
  // going on could loop forever.
  for (std::string_view left = text; !left.empty();) {
    const ssize_t wrote = ::write(fd, left.data(), left.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      done();
      throw error(errc::readfailed, "no room for the text");
    }
    left.remove_prefix(static_cast<std::size_t>(wrote));
  }
  try {
    // Writing left the offset behind the last byte, so the count would find nothing to read; it is
    // set back to the start.
    if (::lseek(fd, 0, SEEK_SET) != 0) throw error(errc::readfailed, "error reading the text");
    tally counted = countdescriptor(fd);
    done();
    return counted;
  } catch (...) {
    done();
    throw;
  }
}

// These three make a reading for a single call. A caller with many texts and the same options does
// better to keep one reading, which chooses its alphabet once.
tally countdescriptor(int fd, const options& how) { return reading(how).countdescriptor(fd); }
tally countfile(const std::string& path, const options& how) { return reading(how).countfile(path); }
tally countbytes(std::string_view text, const options& how) { return reading(how).countbytes(text); }

// An empty result means that the two can be added. `others` is handed on to the wording of the
// reason.
std::string whydiffer(const tally& sum, const tally& more, const std::string& others) {
  return whydiffer(tallyaccess::counts(sum), tallyaccess::counts(more), others);
}

// The kinds are compared before anything is added, so a tally of another kind is refused with the
// sum untouched. A count that would pass 64 bits is reported by addtally and becomes the second
// error.
void add(tally& sum, const tally& more) {
  Tally& into = tallyaccess::counts(sum);
  const Tally& other = tallyaccess::counts(more);
  if (const std::string differs = whydiffer(into, other); !differs.empty()) {
    throw error(errc::cannotadd, "can't be added to the tallies before it: " + differs);
  }
  if (!addtally(into, other)) throw error(errc::cannotadd, "counts pass 2^64 - 1 when added to the tallies before it");
  // A sum keeps no text's letters in order, nor what one text's reading met.
  tallyaccess::sample(sum) = {};
  tallyaccess::notes(sum) = {};
}

struct tallysum::held {
  Tallysum counts;
  // Counts the tallies that went into the sum; those of weight 0 are left out. While it is 0 there
  // is nothing in `counts` to check a new tally against, which is what `kind` is for.
  std::size_t added = 0;
  lettersample sample;  // the first tally's, while it is the only one
  std::optional<tally> kind;  // the first tally of weight 0, emptied, while none is added
};

tallysum::tallysum() : state(std::make_unique<held>()) {}
tallysum::~tallysum() = default;
// As with a tally, the source is left as a new, empty sum and not without state.
tallysum::tallysum(tallysum&& other) noexcept : state(std::exchange(other.state, std::make_unique<held>())) {}
tallysum& tallysum::operator=(tallysum&& other) noexcept {
  if (this != &other) state = std::exchange(other.state, std::make_unique<held>());
  return *this;
}

std::string tallysum::whydiffer(const tally& more, const std::string& others) const {
  return state->counts.whydiffer(tallyaccess::counts(more), others);
}

// The first tally added finds `added` at 0 and leaves its sample; the second finds 1 and clears
// it, and it stays empty for the rest. The test for a difference comes first, so a refused tally
// changes neither the sample nor the number added.
void tallysum::add(const tally& more) {
  if (const std::string differs = whydiffer(more); !differs.empty()) {
    throw error(errc::cannotadd, "can't be added to the tallies before it: " + differs);
  }
  // A sum keeps no text's letters in order.
  state->sample = state->added++ == 0 ? tallyaccess::sample(more) : lettersample{};
  if (!state->counts.add(tallyaccess::counts(more))) {
    throw error(errc::cannotadd, "counts pass 2^64 - 1 when added to the tallies before it");
  }
}

// The plain case is added without a copy. Otherwise a copy is made, because the weighting works in
// place and the caller's tally must not change. Weight 1 takes the longer way too once a `kind` is
// set, since only the overload below checks against it.
void tallysum::add(const tally& more, std::uint64_t weight) {
  if (weight == 1 && !state->kind) return add(more);
  add(tally(more), weight);
}

// With weights 0, 0 and 3, the first tally is emptied and kept as `kind`, the second is checked
// against it and dropped, and the third is checked against it, multiplied by 3 and taken as the
// start of the sum. From then on the sum itself is what later tallies are checked against.
void tallysum::add(tally&& more, std::uint64_t weight) {
  if (weight == 0) weigh(more, 0);
  // A tally of weight 0 is checked against the sum, or against the first such one
  // while there is no sum; a tally of weight 1 or more against the sum as it is added.
  const std::string differs = state->added != 0 && weight == 0 ? whydiffer(more)
                              : state->added == 0 && state->kind ? glyphstat::whydiffer(*state->kind, more)
                                                                 : std::string();
  if (!differs.empty()) throw error(errc::cannotadd, "can't be added to the tallies before it: " + differs);
  if (weight == 0) {
    // Only the first tally of weight 0 is kept, and only while the sum is empty. It adds nothing
    // to the counts, but a tally of another kind after it is still refused.
    if (state->added == 0 && !state->kind) state->kind = std::move(more);
    return;
  }
  // A count of 5 with weight 3 goes in as 15. Weighting also clears the letter sample, so a first
  // tally of weight 3 brings none into the sum.
  if (weight != 1) weigh(more, weight);
  add(std::move(more));
}

// Only the first tally gives up its tables to the sum, which spares a copy of them. Later ones are
// merely read, so they go to the overload for const tallies and its checks.
void tallysum::add(tally&& more) {
  if (state->added != 0) return add(static_cast<const tally&>(more));
  // The first tally is taken whole, with its letter sample, and can't be refused.
  state->sample = std::move(tallyaccess::sample(more));
  ++state->added;
  state->counts.add(std::move(tallyaccess::counts(more)));
}

// Takes the sum out and sets the rest back: with `added` at 0 and no `kind`, a tally added
// afterwards counts as a first one again. The sample is cleared explicitly, as a moved-from object
// need not be empty.
tally tallysum::finish() {
  tally done = tallyaccess::make(state->counts.finish(), std::move(state->sample));
  state->sample = {};
  state->added = 0;
  state->kind.reset();
  return done;
}

// Without weights each tally counts once. The three checks come before any adding, and the tallies
// passed in are only read. The pointers are dereferenced unchecked, so none may be null.
tally merge(const std::vector<const tally*>& tallies, const std::optional<std::vector<std::uint64_t>>& weights) {
  const auto plural = [](std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; };
  if (weights && weights->size() != tallies.size()) {
    throw error(errc::badoptions, "weights gives " + std::to_string(weights->size()) +
                                      plural(weights->size(), " weight", " weights") + ", but " +
                                      std::to_string(tallies.size()) +
                                      plural(tallies.size(), " tally was given", " tallies were given"));
  }
  // Stands before the test for weights that are all 0, because all_of is true of an empty list: no
  // tallies with an empty list of weights would otherwise be blamed on the weights.
  if (tallies.empty()) throw error(errc::badoptions, "merge needs a tally");
  if (weights && std::all_of(weights->begin(), weights->end(), [](std::uint64_t weight) { return weight == 0; })) {
    throw error(errc::badoptions, "weights gives every tally the weight 0, which leaves nothing to merge");
  }
  tallysum adding;
  for (std::size_t at = 0; at < tallies.size(); ++at) {
    try {
      adding.add(*tallies[at], weights ? (*weights)[at] : 1);
    } catch (const error& refused) {
      // The code is kept and the message gains the position, counted from 0, so the caller can
      // tell which tally of the list was refused.
      throw error(refused.code(), "tallies[" + std::to_string(at) + "]: " + refused.what());
    }
  }
  return adding.finish();
}

// Multiplies the counts in place and throws if one would pass 64 bits. Weight 1 leaves the letter
// sample, any other weight clears it, and the notes stay in either case.
void weigh(tally& counted, std::uint64_t weight) {
  if (!scaletally(tallyaccess::counts(counted), weight)) {
    throw error(errc::cannotadd, "counts pass 2^64 - 1 when weighted by " + std::to_string(weight));
  }
  // A tally counted many times over keeps no text's letters in order.
  if (weight != 1) tallyaccess::sample(counted) = {};
}

void keepgrams(tally& counted, int ngrams, int skipgrams) {
  keepgrams(tallyaccess::counts(counted).grams, ngrams, skipgrams);
}

void foldcase(tally& counted) {
  foldtext(tallyaccess::counts(counted), tallyaccess::sample(counted));
}

// The same counts are held twice: inside `counted`, which is written, joined and compared, and as
// a tally, so that part::counts can return a reference to one. Both must be set together, as
// partaccess::make does.
struct part::held {
  parttally counted;
  tally counts;  // counted.counted, as a tally
};

struct partaccess {
  static part make(parttally counted) {
    part made;
    // The copy into the tally has to come first: the next line moves `counted` away, tables and
    // all.
    made.state->counts = tallyaccess::make(counted.counted);
    made.state->counted = std::move(counted);
    return made;
  }
  static const parttally& of(const part& counted) { return counted.state->counted; }
};

part::part() : state(std::make_unique<held>()) {}
part::~part() = default;
part::part(const part& other) : state(std::make_unique<held>(*other.state)) {}
part& part::operator=(const part& other) {
  if (this != &other) *state = *other.state;
  return *this;
}
part::part(part&& other) noexcept : state(std::exchange(other.state, std::make_unique<held>())) {}
part& part::operator=(part&& other) noexcept {
  if (this != &other) state = std::exchange(other.state, std::make_unique<held>());
  return *this;
}
std::uint32_t part::index() const { return state->counted.edge.index; }
std::uint32_t part::parts() const { return state->counted.edge.parts; }
std::uint64_t part::start() const { return state->counted.edge.start; }
std::uint64_t part::end() const { return state->counted.edge.end; }
const tally& part::counts() const { return state->counts; }
bool part::operator==(const part& other) const { return state->counted == other.state->counted; }

// Parts are numbered from 1, so of 4 parts the valid numbers are 1 to 4; 0 is refused in either
// place before the file is opened. The result holds the counts of the part and its edges, which
// joinparts needs to put neighbours together.
part reading::countpart(const std::string& path, std::uint32_t index, std::uint32_t parts) const {
  if (parts == 0 || index == 0 || index > parts) {
    throw error(errc::badoptions, "part " + std::to_string(index) + " of " + std::to_string(parts) + " is no part");
  }
  const int fd = openinput(path);
  const options& how = state->how;
  parttally counted;
  counted.counted = state->choice.empty();
  counted.counted.grams = wantgrams(how.ngrams, how.skipgrams);
  countoptions given;
  given.threads = how.threads;
  switch (how.kernel) {
    case passkernel::automatic: break;
    case passkernel::portable: given.which = kernel::portable; break;
    case passkernel::avx2: given.which = kernel::avx2; break;
    case passkernel::triples: given.which = kernel::triples; break;
    case passkernel::plain: given.plain = true; break;
  }
  int failed = 0;
  const bool ok = glyphstat::countpart(fd, state->choice, index, parts, given, counted, failed);
  ::close(fd);
  // `failed` stays 0 where the input is refused for what it is, and holds an error where reading
  // it went wrong. The refusal is tested first, and the second test then covers the rest.
  if (!ok && failed == 0) throw error(errc::badoptions, path + " is no regular file, which parts are cut from");
  if (!ok) throw error(errc::readfailed, "error reading " + path);
  if (how.ignorecase) {
    // The classic reading folds after it counts; the forms of the edges fold with it.
    lettersample none;
    foldtext(counted.counted, none);
    // foldtext above is given only the counts, so the forms in the head and tail are folded by
    // hand. Just the ASCII letters change: 'Q' becomes 'q', and other bytes stay. Unfolded edges
    // would bring capitals into a joined tally that is otherwise folded.
    if (state->choice.classic) {
      for (auto* list : {&counted.edge.head, &counted.edge.tail}) {
        for (std::string& form : *list) {
          for (char& c : form) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
      }
    }
  }
  return partaccess::make(std::move(counted));
}

part countpart(const std::string& path, std::uint32_t index, std::uint32_t parts, const options& how) {
  return reading(how).countpart(path, index, parts);
}

std::string writepart(const part& counted) { return writepartjson(partaccess::of(counted)); }

part readpart(std::string_view document) {
  partjsonresult read = readpartjson(document);
  if (!read.ok) throw error(errc::badtally, "invalid part: " + read.error);
  return partaccess::make(std::move(read.part));
}

bool ispart(std::string_view document) { return ispartjson(document); }

// The parts are copied, since the joining takes its list by move and the caller's parts must stay
// usable. The joined tally has neither letter sample nor notes.
tally joinparts(const std::vector<part>& parts) {
  std::vector<parttally> all;
  all.reserve(parts.size());
  for (const part& each : parts) all.push_back(partaccess::of(each));
  Tally whole;
  if (const std::string why = glyphstat::joinparts(std::move(all), whole); !why.empty()) {
    throw error(errc::cannotadd, "the parts can't be joined: " + why);
  }
  return tallyaccess::make(std::move(whole));
}

// A tally read from a document comes without a letter sample and without notes; `read.error` says
// what was wrong with the document.
tally readtally(std::string_view document) {
  jsonresult read = readjson(document);
  if (!read.ok) throw error(errc::badtally, "invalid tally: " + read.error);
  return tallyaccess::make(std::move(read.tally));
}

std::string writetally(const tally& counted) { return writejson(tallyaccess::counts(counted)); }

// readdocument also returns true when it stops early at a text that can't be a document. Such a
// file, however long, is then refused by readtally from its first block, while false means a real
// read error.
tally loadtally(const std::string& path) {
  const int fd = openinput(path);
  std::string document;
  const bool read = readdocument(fd, document);
  ::close(fd);
  if (!read) throw error(errc::readfailed, "error reading " + path);
  // The reader of the document knows no file name, so the path is put before its message, with the
  // code unchanged.
  try {
    return readtally(document);
  } catch (const error& refused) {
    throw error(refused.code(), path + ": " + refused.what());
  }
}

namespace {

// Read in both directions: internalformat looks up the public value, formatnamed the internal one.
// A format without a row here would be rendered as a report and could not be found by its name.
const std::pair<format, exportformat> formats[] = {
    {format::report, exportformat::report}, {format::json, exportformat::json},
    {format::stats, exportformat::stats},   {format::tsv, exportformat::tsv},
    {format::oxeylyzer, exportformat::oxeylyzer}, {format::quadgrams, exportformat::quadgrams},
    {format::html, exportformat::html},     {format::svg, exportformat::svg},
    {format::bars, exportformat::bars},     {format::klo, exportformat::klo},
};

// The charts by name, in the order of picturechart, and as the pictures know them.
constexpr std::pair<const char*, chartchoice> charts[] = {
    {"all", chartchoice::all},         {"letters", chartchoice::letters}, {"doubled", chartchoice::doubled},
    {"initial", chartchoice::initial}, {"ending", chartchoice::ending},   {"pairs", chartchoice::pairs},
    {"stats", chartchoice::stats},
};

// The value is used as an index without a check, so it must be one of the enumerators, and these
// must match the rows of `charts` one for one.
chartchoice internalchart(picturechart what) { return charts[static_cast<std::size_t>(what)].second; }

exportformat internalformat(format what) {
  for (const auto& [given, named] : formats) {
    if (given == what) return named;
  }
  return exportformat::report;
}

// What the statistics of `counted` read besides it, as `how` asks: its first
// letters, and the reference (a built-in one, or a tally of the same alphabet), which
// the shifts take as English where none is given.
statsinputs inputsof(const Tally& counted, const lettersample& sample, const renderoptions& how) {
  // The sample is copied, so the inputs stay valid on their own. Either a built-in reference or
  // the caller's tally goes into `against`; with neither, it stays empty and only the sample is
  // given.
  statsinputs inputs;
  inputs.sample = sample;
  std::string name = how.reference;
  const bool shifting = how.shifts || how.key || how.period > 0;
  if (shifting && counted.alphabetname == "auto") {
    throw error(errc::badoptions, "the shifts move letters along an alphabet, and auto is only the letters the text holds");
  }
  if (shifting && name.empty() && how.against == nullptr) {
    // Falling back on English makes sense only for letters that English has: the classic reading
    // and the alphabet "en" qualify. Shifts over another alphabet without a reference are refused
    // and not ranked against the wrong language.
    if (!counted.classic() && counted.alphabetname != "en") {
      throw error(errc::badoptions, "the shifts rank the shifts against a reference: give one (a tally of the language)");
    }
    name = "en";
  }
  // A built-in name is looked at first, so it wins if a tally is given as well.
  if (!name.empty()) {
    std::optional<reference> builtin = builtinreference(name);
    if (!builtin) throw error(errc::badoptions, "no built-in reference '" + name + "' (there is " + referencenames() + ")");
    // The letters are copied before the next line moves the whole reference into `against`.
    inputs.shiftreference = builtin->letters;
    inputs.against = std::move(builtin);
  } else if (how.against != nullptr) {
    // Worked on as a copy, because the folding below changes it and the caller's tally must not
    // change.
    Tally against = tallyaccess::counts(*how.against);
    // A reference counted with its case would differ in kind from a folded text, so it is folded
    // before the two are compared.
    if (counted.reading.ignorecase) foldcase(against);
    if (const std::string differs = whydiffer(counted, against, "the text"); !differs.empty()) {
      throw error(errc::cannotadd, "can't be a reference for this text: " + differs);
    }
    reference given;
    given.name = how.referencename.empty() ? "reference" : how.referencename;
    given.letters = lettersof(against);
    inputs.shiftreference = lowerletters(against);
    inputs.against = std::move(given);
  }
  return inputs;
}

// Refuses a reference that holds fewer than half of the text's letters.
void checkcover(const Tally& counted, const statsinputs& inputs) {
  // Comparing twice the shared letters avoids the rounding of a division: of 101 letters, 50
  // shared give 100 and are refused, 51 give 102 and pass. A text with no letters passes, as 0 is
  // not less than 0. `against` is dereferenced only past this test.
  const sharedletters shared = referenceshare(counted, inputs);
  if (shared.shared * 2 >= shared.letters) return;
  // A built-in reference that does not fit is a wrong option; a tally that does not fit is one
  // that can't be used with this text, as in whydiffer.
  throw error(inputs.against->shares ? errc::badoptions : errc::cannotadd,
              inputs.against->name + " holds only " + std::to_string(shared.shared) + " of the " +
                  std::to_string(shared.letters) + " letters of the text: a reference must hold half of them");
}

resultrequest requestof(format what, const renderoptions& how) {
  resultrequest request;
  request.format = internalformat(what);
  request.top = how.top;
  // Anything that only the statistics can show switches them on. A period of 5, for instance,
  // turns on `stats` and `key` and is passed on as the period of the key, without the caller
  // setting the other two.
  request.stats = how.stats || what == format::stats || how.shifts || how.key || how.period > 0 ||
                  !how.reference.empty() || how.against != nullptr || how.chart == picturechart::stats;
  request.periods = how.periods;
  request.shifts = how.shifts;
  request.key = how.key || how.period > 0;
  request.keyperiod = how.period;
  request.title = how.title;
  request.language = how.language;
  request.linear = how.linear;
  request.columns = how.columns;
  request.chart = internalchart(how.chart);
  request.alphabetical = how.alphabetical;
  request.width = how.width;
  request.height = how.height;
  return request;
}

}  // namespace

const char* chartname(picturechart what) { return charts[static_cast<std::size_t>(what)].first; }

// Starts at 1, so "all" is not accepted as a name: it is what a caller gets by naming no chart.
// The row found is cast straight to picturechart, which again relies on the order of the table.
std::optional<picturechart> chartnamed(std::string_view name) {
  for (std::size_t at = 1; at < std::size(charts); ++at) {
    if (name == charts[at].first) return static_cast<picturechart>(at);
  }
  return std::nullopt;
}

std::string chartnames() {
  std::string names;
  for (std::size_t at = 1; at < std::size(charts); ++at) names += std::string(at > 1 ? ", " : "") + charts[at].first;
  return names;
}

const char* formatname(format what) { return formatname(internalformat(what)); }

// Goes by way of the internal format: the name is looked up there, and the table then gives the
// public value. An unknown name gives nothing and is no error.
std::optional<format> formatnamed(std::string_view name) {
  exportformat found{};
  if (!findformat(name, found)) return std::nullopt;
  for (const auto& [given, named] : formats) {
    if (named == found) return given;
  }
  return std::nullopt;
}

gramshape needs(format what) {
  const formatneeds needed = needsof(internalformat(what));
  return {needed.ngrams, needed.skipgrams};
}

// A format made of several files can't be returned as one string, so it is refused at the start.
// The inputs are built next, as they hold the reference whose cover is checked, and rendering
// begins only once that has passed.
std::string render(const tally& counted, format what, const renderoptions& how) {
  if (what == format::klo) throw error(errc::badoptions, "klo is a directory of files: renderfiles writes them");
  const Tally& counts = tallyaccess::counts(counted);
  statsinputs inputs = inputsof(counts, tallyaccess::sample(counted), how);
  checkcover(counts, inputs);
  return renderresult(counts, requestof(what, how), inputs);
}

// The counterpart of render for the one format that is a directory; it returns names and texts and
// writes nothing to disk.
std::vector<namedfile> renderfiles(const tally& counted, format what, const renderoptions&) {
  if (what != format::klo) throw error(errc::badoptions, std::string(formatname(what)) + " is one file: render writes it");
  std::vector<namedfile> files;
  for (exportfile& file : writeklo(viewof(tallyaccess::counts(counted)))) {
    files.push_back({std::move(file.name), std::move(file.text)});
  }
  return files;
}

std::string compare(const tally& first, const std::string& firstname, const tally& second,
                    const std::string& secondname) {
  return compare(compared{firstname, &first, {}}, compared{secondname, &second, {}});
}

namespace {

// The letter-only grams of `table` (each `length` symbols) by rank, and their sum.
comparedgrams gramsof(const exportview& view, const gramcounts& table, int length, std::string title) {
  comparedgrams made;
  made.title = std::move(title);
  // Entries with a space are left out here, so `total` sums letter-only grams, and shares taken
  // from it are shares among those.
  for (const gramentry& entry : rankgrams(table, length, true, view.space)) {
    std::string form;
    for (int at = 0; at < length; ++at) form += view.forms[entry.symbol[static_cast<std::size_t>(at)]];
    made.grams.push_back({std::move(form), entry.value});
    made.total += entry.value;
  }
  return made;
}

// One side of a comparison as the renderer takes it. `lower`: its letters in lower
// case, as a text is compared with a reference.
comparedtext comparedof(const compared& side, bool lower, const compareoptions& how) {
  comparedtext text;
  text.name = side.name;
  // A side without a tally stands for a built-in reference, known by name. It has shares of
  // letters and nothing longer, so a wish for n-grams beyond pairs or for skipgrams is refused.
  if (side.counted == nullptr) {
    std::optional<reference> builtin = builtinreference(side.reference);
    if (!builtin) {
      throw error(errc::badoptions, "no built-in reference '" + side.reference + "' (there is " + referencenames() + ")");
    }
    if (how.ngrams > 2 || how.skipgrams > 0) {
      throw error(errc::badoptions, side.reference + " gives the shares of letters alone: it has no n-grams or skipgrams");
    }
    text.letters = std::move(builtin->letters);
    text.shares = true;
    return text;
  }
  const Tally& counts = tallyaccess::counts(*side.counted);
  // Against a reference only the letters are compared, so this returns before any table of longer
  // grams is looked at.
  if (lower) {
    text.letters = lowerletters(counts);
    return text;
  }
  text.letters = lettersof(counts);
  // Must come before the loops below, which fetch the tables by length and gap without checking
  // that the tally holds them.
  if (counts.grams.ngrams < how.ngrams || counts.grams.skipgrams < how.skipgrams) {
    throw error(errc::badoptions, side.name + " holds n-grams up to " + std::to_string(counts.grams.ngrams) +
                                      (counts.grams.skipgrams == 0
                                           ? " and no skipgrams"
                                           : " and skipgrams of gaps up to " + std::to_string(counts.grams.skipgrams)));
  }
  const exportview view = viewof(counts);
  // Starts at 3: `ngrams` of 2 adds nothing here, and 4 adds trigrams and then quadgrams. The
  // skipgrams follow by gap. Both sides of a comparison go through the same loops with the same
  // options, so their lists line up entry by entry.
  for (int length = 3; length <= how.ngrams; ++length) {
    text.more.push_back(gramsof(view, view.table(length), length, length == 3 ? "trigrams" : "quadgrams"));
  }
  for (int gap = 1; gap <= how.skipgrams; ++gap) {
    text.more.push_back(gramsof(view, view.more->skipped[static_cast<std::size_t>(gap - 1)], 2,
                                "skipgrams of gap " + std::to_string(gap)));
  }
  return text;
}

}  // namespace

std::string compare(const compared& first, const compared& second, const compareoptions& how) {
  const bool anyreference = first.counted == nullptr || second.counted == nullptr;
  // A comparison by rank does not need the same letters on both sides, so different alphabets are
  // allowed there. A reference has no tally to check, and its pointer is null, so it must not get
  // to the dereferences below.
  if (!how.byrank && !anyreference) {
    if (const std::string differs =
            whydiffer(tallyaccess::counts(*first.counted), tallyaccess::counts(*second.counted), first.name);
        !differs.empty()) {
      throw error(errc::cannotadd, "can't be compared with " + first.name + ": " + differs);
    }
  }
  const bool picture = how.what == format::html || how.what == format::svg;
  if (!picture && how.what != format::report) {
    throw error(errc::badoptions, std::string("a comparison is written as report, html or svg, not ") + formatname(how.what));
  }
  if (picture) {
    if (how.chart != picturechart::all && how.chart != picturechart::letters && how.chart != picturechart::pairs) {
      throw error(errc::badoptions, "a comparison draws the letters and the pairs, not " + std::string(chartname(how.chart)));
    }
    if (how.byrank && (how.alphabetical || how.chart == picturechart::pairs)) {
      throw error(errc::badoptions, "a comparison by rank has no alphabet's order and no heat map of pairs");
    }
    // Tested before the picture is begun, and the message names the side that is the reference:
    // the first if it is one, else the second.
    if (anyreference && how.chart == picturechart::pairs) {
      throw error(errc::badoptions, (first.counted == nullptr ? first : second).reference +
                                        " gives the shares of letters alone: it has no pairs to draw");
    }
    comparepicture drawn;
    drawn.byrank = how.byrank;
    drawn.chart = internalchart(how.chart);
    drawn.alphabetical = how.alphabetical;
    drawn.width = how.width;
    drawn.height = how.height;
    // Both sides get the same `anyreference`: if one of them is a reference, the other is put into
    // lower case too, or its capitals would find no partner.
    const comparedtext a = comparedof(first, anyreference, how), b = comparedof(second, anyreference, how);
    return how.what == format::html ? writecomparehtml(a, b, drawn) : writecomparesvg(a, b, drawn);
  }
  compareshape shape;
  shape.byrank = how.byrank;
  // A negative number is raised to 0 before the cast; as an unsigned size, -1 would become the
  // largest number there is.
  shape.top = static_cast<std::size_t>(std::max(how.top, 0));
  return rendercompare(comparedof(first, anyreference, how), comparedof(second, anyreference, how), shape);
}

// Asks about one side beforehand, with reasons in terms of the command line's options, where
// compare would throw. An empty text means no objection. A tally with pairs only, asked for
// trigrams, gives the reason that starts with "-n 3".
std::string whycantcompare(const compared& side, const compareoptions& how) {
  if (side.counted == nullptr) {
    if (how.ngrams > 2 || how.skipgrams > 0) {
      return side.reference + " gives the shares of letters alone: compare it without -n or -k";
    }
    if (how.chart == picturechart::pairs) {
      return side.reference + " gives the shares of letters alone: --chart=pairs draws the pairs of two texts";
    }
    return "";
  }
  const tally& held = *side.counted;
  if (held.ngrams() < how.ngrams) {
    return "-n " + std::to_string(how.ngrams) + " compares n-grams up to " + std::to_string(how.ngrams) +
           " letters, and " + side.name + " holds them up to " + std::to_string(held.ngrams());
  }
  if (held.skipgrams() < how.skipgrams) {
    return "-k " + std::to_string(how.skipgrams) + " compares skipgrams of gaps up to " +
           std::to_string(how.skipgrams) + ", and " + side.name + " holds " +
           (held.skipgrams() == 0 ? std::string("none") : "them up to gap " + std::to_string(held.skipgrams()));
  }
  return "";
}

// The number of different grams of the longest length: 27 classes and length 3 give 27 * 27 * 27 =
// 19683. Lengths below 2 count as 2, since pairs are shown in any case. The division tests for
// overflow before the multiplication, and the result then stops at LLONG_MAX; its max with 1 keeps
// 0 classes from dividing by zero.
long long mostrows(long long classes, int longest) {
  long long most = 1;
  for (int at = 0; at < std::max(longest, 2); ++at) {
    most = most > LLONG_MAX / std::max(classes, 1LL) ? LLONG_MAX : most * classes;
  }
  return most;
}

// The alphabet "auto" has no fixed number of letters, so it sets no limit.
long long mostrows(const tally& counted, int longest) {
  return counted.alphabet() == "auto" ? LLONG_MAX : mostrows(counted.classes(), longest);
}

int topof(std::string_view text, long long most) {
  // Capped at INT_MAX, so the cast at the end can't lose anything even where `most` is larger.
  const long long limit = std::min<long long>(most, INT_MAX);
  long long value = 0;
  bool whole = !text.empty();
  for (const char digit : text) {
    // The value is tested after each digit, so it is at most INT_MAX before the next
    // multiplication, which therefore fits a long long however many digits follow. With a limit of
    // 100, "101" goes 1, 10, 101 and fails at the last digit. Signs, blanks and the empty text are
    // refused as well, while "007" is 7.
    if (digit < '0' || digit > '9' || (value = value * 10 + (digit - '0')) > limit) {
      whole = false;
      break;
    }
  }
  if (!whole) {
    throw error(errc::badoptions,
                "--top takes a whole number from 0 to " + std::to_string(limit) + ", not '" + std::string(text) + "'");
  }
  return static_cast<int>(value);
}

// Decides what a merged sum shows. The result may carry a note that some tallies held more, or
// that more was asked for than there is, and a refusal if the format can't do with what is held.
// On a refusal the sum is left as it was.
mergedgrams keepmerged(tally& sum, gramshape heldmost, std::optional<int> ngrams, std::optional<int> skipgrams,
                       format what) {
  const int heldngrams = sum.ngrams(), heldskipgrams = sum.skipgrams();
  const gramshape needed = needs(what);
  // What was not asked for is shown as far as the tallies hold it: -k alone keeps
  // the n-grams, -n alone the skipgrams.
  const int wantngrams = std::max(ngrams.value_or(heldngrams), needed.ngrams);
  const int wantskipgrams = std::max(skipgrams.value_or(heldskipgrams), needed.skipgrams);
  mergedgrams said;
  if (heldngrams < wantngrams || heldskipgrams < wantskipgrams || heldmost.ngrams != heldngrams ||
      heldmost.skipgrams != heldskipgrams) {
    said.note = "note: the sum holds what every tally holds: " +
                (heldngrams == 2 ? std::string("no n-grams longer than pairs")
                                 : "n-grams up to " + std::to_string(heldngrams)) +
                " and " +
                (heldskipgrams == 0   ? std::string("no skipgrams")
                 : heldskipgrams == 1 ? std::string("skipgrams of gap 1")
                                      : "skipgrams of gaps up to " + std::to_string(heldskipgrams));
  }
  // Only the need of the format leads to a refusal. Asking for 4 where 3 are held, with a format
  // that needs no more than that, gives just the note.
  if (heldngrams < needed.ngrams || heldskipgrams < needed.skipgrams) {
    said.refused = "--format=" + std::string(formatname(what)) + " needs tallies counted with -n " +
                   std::to_string(needed.ngrams) + (needed.skipgrams > 0 ? " -k " + std::to_string(needed.skipgrams) : "");
    return said;
  }
  // Only what is shown is kept: -n 2 on a merge gives the report without n-grams.
  keepgrams(sum, wantngrams, wantskipgrams);
  return said;
}

std::vector<std::string> references() {
  std::vector<std::string> names;
  const std::string listed = referencenames();
  // Cuts the list at its commas. In "ab, cd" the first cut is at 2 and the next name starts at 4;
  // no further comma is found, so the end, 6, is taken, and the start moves to 8, which ends the
  // loop.
  for (std::size_t at = 0; at <= listed.size();) {
    const std::size_t comma = std::min(listed.find(", ", at), listed.size());
    names.push_back(listed.substr(at, comma - at));
    at = comma + 2;
  }
  return names;
}

// Reads the text of each built-in alphabet anew on each call, since the number of letters is only
// known once it has been read.
std::vector<alphabetinfo> alphabets() {
  std::vector<alphabetinfo> known;
  for (const builtinalphabet& builtin : builtinalphabets()) {
    const alphabetresult read = readalphabet(builtin.text);
    known.push_back({builtin.name, builtin.language, static_cast<std::uint32_t>(read.letters.classes.size())});
  }
  return known;
}

const char* version() { return versionnumber; }

// Gives a line for each thing worth telling about the text, in a fixed order, and none for a text
// without any. `name` starts each line, so lines about several texts can be told apart.
std::vector<std::string> textnotes(const tally& counted, const std::string& name) {
  std::vector<std::string> lines;
  if (const std::uint64_t sequences = counted.illformed(); sequences != 0) {
    lines.push_back(name + ": " + std::to_string(sequences) +
                    (sequences == 1 ? " ill-formed sequence" : " ill-formed sequences") + " (not " + counted.encoding() +
                    "), each counted as a non-letter");
  }
  if (const std::uint64_t letterout = counted.outside(); letterout != 0) {
    constexpr std::size_t shown = 5;
    // One letter more than is shown is asked for: a sixth is never printed, but its presence tells
    // that ", ..." belongs after the five.
    const std::vector<gramcount> top = counted.outsideletters(shown + 1);
    std::string letters;
    for (std::size_t at = 0; at < top.size() && at < shown; ++at) {
      letters += (at == 0 ? "" : ", ") + top[at].gram + " " + std::to_string(top[at].count);
    }
    if (top.size() > shown) letters += ", ...";
    const bool one = letterout == 1;
    // What would count them, but for what this count already is.
    std::vector<std::string> ways;
    // Ways that this count has already taken are left out: a text read with the Latin alphabet is
    // not told to try it.
    if (counted.alphabet() != "la") ways.emplace_back("-a la (Latin)");
    ways.emplace_back("-a auto");
    if (!counted.foldaccents()) ways.emplace_back("--fold-accents (a letter with a mark)");
    ways.emplace_back("an alphabet file");
    std::string would;
    for (std::size_t at = 0; at < ways.size(); ++at) {
      // Joins with commas and a last "or": three ways give "A, B or C". The first test keeps a
      // separator from standing before the first.
      would += (at == 0 ? "" : at + 1 == ways.size() ? " or " : ", ") + ways[at];
    }
    lines.push_back(name + ": " + std::to_string(letterout) + (one ? " letter" : " letters") + " outside the alphabet " +
                    counted.alphabet() + " (" + letters + "), " + (one ? "counted" : "each counted") +
                    " as a non-letter: " + would + " would count " + (one ? "it" : "them"));
  }
  const readingnotes& notes = counted.notes();
  // An `endedat` of 0 means that no such byte ended the text. The length of the input is added
  // only if it is known, that is, not 0.
  if (notes.endedat != 0) {
    lines.push_back(name + ": the text ends at the 0x1A at byte " + std::to_string(notes.endedat) +
                    (notes.inputbytes != 0 ? " of " + std::to_string(notes.inputbytes) : "") +
                    "; the rest is not counted");
  }
  if (!notes.alphabet.empty()) {
    lines.push_back(name + ": the text holds letters in UTF-8 beyond ASCII, which the classic reading does not count; -a " +
                    notes.alphabet + " counts them");
  }
  if (notes.utf16withoutmark) {
    lines.push_back(name + ": the UTF-16 text starts with no byte order mark, so it is read big-endian; "
                           "--encoding=UTF-16LE reads it little-endian");
  }
  return lines;
}

std::vector<std::string> foldnotes(const tally& counted, const std::string& name) {
  const std::vector<gramcount> cased = counted.casedoutside();
  if (cased.empty()) return {};
  constexpr std::size_t shown = 5;
  std::uint64_t total = 0;
  std::string letters;
  // Runs over all the letters though only five are listed, because the total must take in the
  // rest.
  for (std::size_t at = 0; at < cased.size(); ++at) {
    total += cased[at].count;
    if (at < shown) letters += (at == 0 ? "" : ", ") + cased[at].gram + " " + std::to_string(cased[at].count);
  }
  if (cased.size() > shown) letters += ", ...";
  const bool one = total == 1;
  return {name + ": -i counts " + std::to_string(total) + (one ? " letter" : " letters") + " outside the alphabet " +
          counted.alphabet() + " (" + letters + ") as " + (one ? "a letter" : "letters") +
          " when it counts a text, but this tally holds " + (one ? "it" : "them") + " as " +
          (one ? "a non-letter" : "non-letters") + ": count the text with -i for the same counts"};
}

// Makes a text fit to show on a terminal: control characters and bytes that are no valid UTF-8 are
// written as escapes, and other text passes unchanged. It goes forward one byte or one whole
// sequence at a time, so it ends for any input.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Writes a byte as two hexadecimal digits, high half first: 0x1F becomes \x1f.
  const auto hex = [&out](unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      switch (lead) {
        // Only a newline at the very end stays one, so a message still ends its line; one inside
        // is spelled out and can't break the message in two. "a", newline, "b", newline keeps just
        // the second.
        case '\n': out += at + 1 == text.size() ? "\n" : "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\e"; break;
        default:
          if (lead < 0x20 || lead == 0x7F) {
            hex(lead);
          } else {
            out += static_cast<char>(lead);
          }
      }
      ++at;
      continue;
    }
    // A well-formed sequence of two to four bytes stands as it is, but for the C1
    // controls (U+0080 to U+009F), which a terminal obeys.
    utf8proc_int32_t point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                                     static_cast<utf8proc_ssize_t>(text.size() - at), &point);
    // An ill-formed sequence gives a negative length and falls in here as well. Only its first
    // byte is escaped, and reading goes on at the next: the control U+009B, bytes C2 9B, comes out
    // as \xc2\x9b, its second byte being ill-formed alone.
    if (length < 2 || point <= 0x9F) {
      hex(lead);
      ++at;
      continue;
    }
    out.append(text.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  return out;
}

// Gives the two numbers that checkcover judges, without judging them, so a caller can find out
// beforehand or word its own message. Unsuitable options still throw, in inputsof. The cover
// depends on counts and not on the order of letters, so an empty sample will do.
referencecover coverof(const tally& counted, const renderoptions& how) {
  const Tally& counts = tallyaccess::counts(counted);
  const sharedletters shared = referenceshare(counts, inputsof(counts, lettersample{}, how));
  return {shared.letters, shared.shared};
}

// Takes the same way as render, with the same refusals, but returns numbers in place of text. The
// request is made for format::stats, whatever the options say, so the statistics are switched on.
figures figuresof(const tally& counted, const renderoptions& how) {
  const Tally& counts = tallyaccess::counts(counted);
  statsinputs inputs = inputsof(counts, tallyaccess::sample(counted), how);
  checkcover(counts, inputs);
  const statistics stats = statsof(counts, requestof(format::stats, how), inputs);
  figures out;
  out.letters = stats.letters;
  out.distinct = stats.distinct;
  out.classes = stats.classes;
  // A value that could not be given stays absent and does not turn into 0; the others are narrowed
  // from long double to double.
  const auto number = [](const std::optional<long double>& value) -> std::optional<double> {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
  };
  out.coincidence = number(stats.coincidence);
  out.entropy = number(stats.entropy);
  out.nextentropy = number(stats.nextentropy);
  for (const long double mean : stats.search.means) out.periodmeans.push_back(static_cast<double>(mean));
  out.bestperiod = stats.search.best;
  if (stats.hasreference) out.chisquared = number(stats.against.value);
  out.key = stats.found.letters;
  out.keyperiod = stats.found.period;
  return out;
}

}  // namespace glyphstat
