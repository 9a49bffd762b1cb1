// The page's calls into the library: one job (a count, a merge or a comparison) as
// the command line would run it, asked for in lines of "name=value" named as its
// long options, with its outputs rendered from the result on request. The page's
// worker reads the files it is given through the file system of the WebAssembly
// module: a text as a file whose reads take it in slices, the smaller files
// (alphabets, tallies, references) whole.
//
// Each message is the command line's, as it writes it on standard error.
#include <emscripten/emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glyphstat/glyphstat.hpp"
#include "iconv.hpp"

namespace {

using namespace glyphstat;

// %XX as a byte, as encodeURIComponent writes a value: a file's name, which may
// hold any character, stays one value of one line.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto digit = [&](std::size_t of) {
      const char c = text[of];
      return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text[at] == '%' && at + 2 < text.size() && digit(at + 1) >= 0 && digit(at + 2) >= 0) {
      out += static_cast<char>(digit(at + 1) * 16 + digit(at + 2));
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

// What the page asked for, by option name, each value as encodeURIComponent wrote it.
class request {
 public:
  explicit request(std::string_view text) {
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      values.emplace(std::string(line.substr(0, equals)), decoded(line.substr(equals + 1)));
    }
  }
  std::string text(const std::string& name, const std::string& otherwise = "") const {
    const auto found = values.find(name);
    return found == values.end() ? otherwise : found->second;
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> out;
    for (auto [at, end] = values.equal_range(name); at != end; ++at) out.push_back(at->second);
    return out;
  }
  bool given(const std::string& name) const { return values.contains(name) && !text(name).empty(); }
  bool flag(const std::string& name) const { return text(name) == "1"; }
  int number(const std::string& name, int otherwise) const {
    const std::string value = text(name);
    if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), ::isdigit)) return otherwise;
    return std::stoi(value);
  }

 private:
  std::multimap<std::string, std::string> values;
};

// The job's outcome: the result to render, or the message of its failure.
struct outcome {
  std::optional<tally> counted;
  std::optional<tally> against;  // the reference, where it is a tally
  renderoptions render;
  std::string comparison;  // a comparison's text, in place of a tally
  std::string message;     // why it failed, as the command line says it
  std::string notes;       // what the command line says on standard error beside a result
  std::string language;    // what the oxeylyzer export names
};

outcome last;
std::string output;  // what the last call returned, kept until the next one

// A failure, in the command line's words.
struct refusal {
  std::string message;
};

[[noreturn]] void refuse(const std::string& message) { throw refusal{printable("glyphstat: " + message)}; }

// A wrong command line, as the command line says it (which points to its help).
[[noreturn]] void refuseusage(const std::string& message) { refuse(message + " (see glyphstat --help)"); }

void note(const std::string& line) { last.notes += printable("glyphstat: " + line + "\n"); }

// A whole number of at most `most`, as the command line reads one.
bool parsecount(const std::string& text, long long most, long long& value) {
  if (text.empty()) return false;
  long long parsed = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    parsed = parsed * 10 + (digit - '0');
    if (parsed > most) return false;
  }
  value = parsed;
  return true;
}

constexpr int mostperiods = 100;  // as the command line takes --periods and --period

// --top, checked as the command line checks it against the most rows there can be.
int topof(const request& asked, long long most, int otherwise) {
  if (!asked.given("top")) return otherwise;
  try {
    return glyphstat::topof(asked.text("top"), most);
  } catch (const error& refused) {
    refuseusage(refused.what());
  }
}

// A whole file of the module's file system, or a refusal naming it.
std::string readwhole(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    refuse(name + " not found");
  }
  std::string text;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      ::close(fd);
      refuse("error reading " + name);
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

tally readtallyfile(const std::string& name) {
  const std::string document = readwhole(name);
  try {
    return readtally(document);
  } catch (const error& refused) {
    refuse(name + ": " + refused.what());
  }
}

options optionsof(const request& asked) {
  options how;
  how.alphabet = asked.text("alphabet", "classic");
  if (how.alphabet.empty()) how.alphabet = "classic";
  how.encoding = asked.text("encoding");
  how.ignorecase = asked.flag("ignore-case");
  how.foldaccents = asked.flag("fold-accents");
  how.squeeze = asked.flag("squeeze");
  how.ngrams = asked.number("ngrams", 2);
  how.skipgrams = asked.number("skipgrams", 0);
  how.threads = 1;
  return how;
}

reading readingof(options how) {
  try {
    return reading(how);
  } catch (const error& refused) {
    refuse(refused.what());
  }
}

void warnings(const std::string& name, const tally& counted) {
  for (const std::string& line : textnotes(counted, name)) note(line);
}

// What -i folding a tally loses, where it folds one.
void warncasedoutside(const std::string& name, const tally& counted) {
  for (const std::string& line : foldnotes(counted, name)) note(line);
}

tally counttext(const reading& text, const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) refuse(name + " not found");
  try {
    tally counted = text.countdescriptor(fd);
    ::close(fd);
    warnings(name, counted);
    return counted;
  } catch (const error&) {
    ::close(fd);
    refuse("error reading " + name);
  }
}

// The reference of --reference, or English for --shifts and --key, for a text
// counted like `like`, into `into`.
void loadreference(const request& asked, const tally& like, renderoptions& into, std::optional<tally>& against) {
  if (!into.stats) return;
  std::string name = asked.text("reference");
  const std::string option = into.shifts ? "--shifts" : into.period > 0 ? "--period" : "--key";
  if ((into.shifts || into.key) && like.alphabet() == "auto") {
    refuseusage(option + " moves letters along an alphabet, and auto is only the letters the text holds: give --alphabet");
  }
  if (name.empty() && (into.shifts || into.key)) {
    if (like.alphabet() != "classic" && like.alphabet() != "en") {
      refuseusage(option + " ranks the shifts against a reference: give --reference (a tally of the language)");
    }
    name = "en";
  }
  if (name.empty()) return;
  const std::vector<std::string> builtin = references();
  if (std::find(builtin.begin(), builtin.end(), name) != builtin.end()) {
    into.reference = name;
    return;
  }
  if (::access(name.c_str(), R_OK) != 0) {
    std::string listed;
    for (const std::string& each : builtin) listed += (listed.empty() ? "" : ", ") + each;
    refuse("no reference '" + name + "': no built-in reference has that name (" + listed +
           "), and no file can be read by it");
  }
  tally read = readtallyfile(name);
  if (asked.flag("ignore-case")) foldcase(read);
  if (!asked.flag("ignore-case") && read.alphabet() == "classic" && read.lettertotal() != 0) {
    const std::vector<gramcount> letters = read.grams(1);
    if (std::none_of(letters.begin(), letters.end(), [](const gramcount& letter) {
          return letter.gram.size() == 1 && letter.gram[0] >= 'A' && letter.gram[0] <= 'Z';
        })) {
      note("note: " + name + " holds no upper-case letter: if it was counted with -i, give -i too");
    }
  }
  if (const std::string differs = whydiffer(like, read, "the text"); !differs.empty()) {
    refuse(name + ": can't be a reference for this text: " + differs);
  }
  against = std::move(read);
  into.referencename = name;
}

// The statistics' options, checked as the command line checks them; `merge` for a
// merge of tallies, which keep no letters in order.
renderoptions renderof(const request& asked, bool merge) {
  renderoptions how;
  long long value = 0;
  const bool periodsgiven = asked.given("periods");
  if (periodsgiven) {
    if (!parsecount(asked.text("periods"), mostperiods, value)) {
      refuseusage("--periods takes a whole number from 0 to " + std::to_string(mostperiods) + ", not '" +
                  asked.text("periods") + "'");
    }
    how.periods = static_cast<int>(value);
  }
  if (asked.given("period")) {
    if (!parsecount(asked.text("period"), mostperiods, value) || value < 1) {
      refuseusage("--period takes a whole number from 1 to " + std::to_string(mostperiods) + ", not '" +
                  asked.text("period") + "'");
    }
    how.period = static_cast<int>(value);
  }
  how.shifts = asked.flag("shifts");
  how.key = asked.flag("key") || how.period > 0;
  // --periods, --reference, --shifts and --key are statistics.
  how.stats = asked.flag("stats") || periodsgiven || asked.given("reference") || how.shifts || how.key;
  how.linear = asked.flag("linear");
  how.title = asked.text("title");
  if (!how.stats) return how;
  if (merge && periodsgiven && how.periods > 0) {
    refuseusage("--periods searches the letters of a text in order, which a tally does not keep");
  }
  if (merge && how.key) {
    refuseusage(std::string(how.period > 0 ? "--period" : "--key") +
                " reads the letters of a text in order, which a tally does not keep");
  }
  if (how.key && how.period == 0 && how.periods == 0) {
    refuseusage("--key takes the best period of the period search: give --period=P, or --periods above 0");
  }
  return how;
}

// The reading's options, checked as the command line checks them before it reads
// anything; `merge` for a merge of tallies alone.
void checkreading(const request& asked, bool merge) {
  const std::string alphabet = asked.text("alphabet", "classic");
  const bool classic = alphabet.empty() || (alphabet.size() == 7 && std::equal(alphabet.begin(), alphabet.end(), "classic",
                                                                                 [](char a, char b) {
                                                                                   return std::tolower(static_cast<unsigned char>(a)) == b;
                                                                                 }));
  if (merge && asked.given("alphabet")) {
    refuseusage("--alphabet is for counting a text; a tally to merge carries its own alphabet");
  }
  if (classic && (asked.given("encoding") || asked.flag("fold-accents"))) {
    refuseusage(std::string(asked.given("encoding") ? "--encoding" : "--fold-accents") +
                " reads text in an alphabet: give --alphabet too, one of those --alphabet=help lists");
  }
  if (asked.flag("squeeze") && merge) refuseusage("--squeeze is for counting a text; a tally to merge says how it was read");
  if (asked.given("encoding") && web::composing(asked.text("encoding"))) {
    refuse("--encoding=" + asked.text("encoding") + ": the page can't read this encoding as the command line does "
           "(its iconv composes a letter with the mark after it): count the text with glyphstat");
  }
  if (asked.flag("squeeze") && classic) {
    refuseusage("--squeeze counts a run of whitespace as one space, and the classic reading counts only the space "
                "byte: give --alphabet too, one of those --alphabet=help lists");
  }
}

// Checks that the reference holds at least half of the text's letters, as the
// command line does before it writes anything.
void checkcover(const outcome& done) {
  const referencecover cover = coverof(*done.counted, done.render);
  if (cover.shared * 2 >= cover.letters) return;
  const std::string held = std::to_string(cover.shared) + " of the " + std::to_string(cover.letters) +
                           " letters of the text, and a reference must hold at least half of them";
  if (done.render.against == nullptr) {
    refuse("the reference " + done.render.reference + " holds only " + held +
           " (give --reference a tally of the text's language)");
  }
  refuse(done.render.referencename + ": can't be a reference for this text: it holds only " + held);
}

void countjob(const request& asked) {
  checkreading(asked, false);
  last.render = renderof(asked, false);
  options how = optionsof(asked);
  const renderoptions& shown = last.render;
  if (shown.stats && (shown.periods != 0 || shown.shifts || shown.key)) {
    how.sample = shown.periods > 0 || shown.key ? periodsample : shiftsample;
  }
  const reading text = readingof(how);
  const bool classic = how.alphabet == "classic";
  const long long classes = classic ? reading().classes() : text.classes();
  last.render.top = topof(asked, text.automatic() ? LLONG_MAX : mostrows(classes, how.ngrams), 250);
  const tally like = text.empty();
  loadreference(asked, like, last.render, last.against);
  last.counted = counttext(text, asked.text("input"));
}

void mergejob(const request& asked) {
  // A text given with the tallies is counted (with the reading's options) into a
  // tally of its own first, which the merge then takes as the others.
  checkreading(asked, !asked.given("input"));
  last.render = renderof(asked, true);
  std::vector<std::string> names = asked.all("tally");
  const bool ignorecase = asked.flag("ignore-case");
  tallysum adding;
  int heldmostngrams = 2, heldmostskipgrams = 0;
  // A text to add to the tallies is counted first, and added as its tally reads.
  std::vector<tally> tallies;
  if (asked.given("input")) {
    const reading text = readingof(optionsof(asked));
    tallies.push_back(readtally(writetally(counttext(text, asked.text("input")))));
    names.insert(names.begin(), asked.text("input") + ".json");
  }
  for (std::size_t at = 0; at < names.size(); ++at) {
    const std::string& name = names[at];
    tally read = at < tallies.size() ? std::move(tallies[at]) : readtallyfile(name);
    if (ignorecase && read.alphabet() != "classic") {
      warncasedoutside(name, read);
      foldcase(read);
    }
    heldmostngrams = std::max(heldmostngrams, read.ngrams());
    heldmostskipgrams = std::max(heldmostskipgrams, read.skipgrams());
    try {
      adding.add(std::move(read));
    } catch (const error& refused) {
      refuse(name + ": " + refused.what());
    }
  }
  tally sum = adding.finish();
  // The form's -n 2 and -k 0 are its defaults, not asked for.
  const std::optional<int> ngrams =
      asked.given("ngrams") && asked.text("ngrams") != "2" ? std::optional<int>(asked.number("ngrams", 2)) : std::nullopt;
  const std::optional<int> skipgrams = asked.given("skipgrams") && asked.text("skipgrams") != "0"
                                           ? std::optional<int>(asked.number("skipgrams", 0))
                                           : std::nullopt;
  const mergedgrams kept = keepmerged(sum, {heldmostngrams, heldmostskipgrams}, ngrams, skipgrams);
  if (!kept.note.empty()) note(kept.note);
  if (!kept.refused.empty()) refuseusage(kept.refused);
  last.render.top = topof(asked, mostrows(sum, sum.ngrams()), 250);
  if (ignorecase) foldcase(sum);
  loadreference(asked, sum, last.render, last.against);
  last.counted = std::move(sum);
}

void comparejob(const request& asked) {
  checkreading(asked, false);
  options how = optionsof(asked);
  const reading text = readingof(how);
  const std::vector<std::string> builtin = references();
  const std::string names[2] = {asked.text("input"), asked.text("compare")};
  const auto isreference = [&](const std::string& name) {
    return std::find(builtin.begin(), builtin.end(), name) != builtin.end();
  };
  compareoptions shown;
  shown.byrank = asked.flag("by-rank");
  shown.ngrams = how.ngrams;
  shown.skipgrams = how.skipgrams;
  for (const std::string& name : names) {
    compared side;
    side.reference = name;
    if (!isreference(name)) continue;
    if (const std::string why = whycantcompare(side, shown); !why.empty()) refuseusage(why);
  }
  tally tallies[2];
  compared sides[2];
  long long most = mostrows(26, 2);
  for (std::size_t at = 0; at < 2; ++at) {
    const std::string& name = names[at];
    sides[at].name = name;
    if (isreference(name)) {
      sides[at].reference = name;
      continue;
    }
    if (name.ends_with(".json")) {
      tallies[at] = readtallyfile(name);
      if (how.ignorecase) {
        warncasedoutside(name, tallies[at]);
        foldcase(tallies[at]);
      }
    } else {
      tallies[at] = counttext(text, name);
    }
    sides[at].counted = &tallies[at];
    if (const std::string why = whycantcompare(sides[at], shown); !why.empty()) refuseusage(why);
    most = std::max(most, mostrows(tallies[at], how.ngrams));
  }
  shown.top = topof(asked, most, compareoptions{}.top);
  try {
    last.comparison = compare(sides[0], sides[1], shown);
  } catch (const error& refused) {
    refuse(sides[1].name + ": " + refused.what());
  }
}

}  // namespace

extern "C" {

// Runs the job `text` asks for; returns 0 where it succeeded, or 1 with its message
// in gs_message().
EMSCRIPTEN_KEEPALIVE int gs_run(const char* text) {
  last = outcome{};
  const request asked(text);
  const std::string mode = asked.text("mode", "count");
  last.language = asked.text("language");
  try {
    if (mode == "compare") {
      comparejob(asked);
      return 0;
    }
    if (mode == "merge") {
      mergejob(asked);
    } else {
      countjob(asked);
    }
    if (last.against) last.render.against = &*last.against;
    checkcover(last);
    return 0;
  } catch (const refusal& refused) {
    last.counted.reset();
    last.message = refused.message;
  } catch (const error& refused) {
    last.counted.reset();
    last.message = printable(std::string("glyphstat: ") + refused.what());
  } catch (const std::bad_alloc&) {
    last.counted.reset();
    last.message = "glyphstat: out of memory";
  }
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* gs_message() { return last.message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* gs_notes() { return last.notes.c_str(); }

// The output `name` (a --format name) of the last job; a comparison has only its
// report. Empty where there is none or it can't be rendered (its message in
// gs_message()).
EMSCRIPTEN_KEEPALIVE const char* gs_render(const char* name) {
  output.clear();
  last.message.clear();
  if (!last.comparison.empty()) {
    if (std::string_view(name) == "report") output = last.comparison;
    return output.c_str();
  }
  const std::optional<format> what = formatnamed(name);
  if (!last.counted || !what) return output.c_str();
  try {
    renderoptions how = last.render;
    if (*what == format::oxeylyzer) how.language = last.language;
    if (*what == format::klo) {
      // The files of the directory, each after a line "=== NAME".
      for (const namedfile& file : renderfiles(*last.counted, *what, how)) output += "=== " + file.name + "\n" + file.text;
    } else {
      output = render(*last.counted, *what, how);
    }
  } catch (const error& refused) {
    last.message = std::string("glyphstat: ") + refused.what();
    output.clear();
  }
  return output.c_str();
}

// The outputs a format needs counted that the last count lacks ("" where none).
EMSCRIPTEN_KEEPALIVE const char* gs_needs(const char* name) {
  output.clear();
  const std::optional<format> what = formatnamed(name);
  if (!last.counted || !what) return output.c_str();
  const gramshape needed = needs(*what);
  if (last.counted->ngrams() < needed.ngrams || last.counted->skipgrams() < needed.skipgrams) {
    output = "-n " + std::to_string(needed.ngrams) + (needed.skipgrams > 0 ? " -k " + std::to_string(needed.skipgrams) : "");
  }
  return output.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* gs_version() { return version(); }

// The built-in alphabets, a line each: the name, a tab and the language; then a line
// "references", a tab, and the built-in references, each after a tab.
EMSCRIPTEN_KEEPALIVE const char* gs_builtins() {
  output.clear();
  for (const alphabetinfo& each : alphabets()) output += each.name + "\t" + each.language + "\n";
  output += "references";
  for (const std::string& name : references()) output += "\t" + name;
  return output.c_str();
}

}  // extern "C"
