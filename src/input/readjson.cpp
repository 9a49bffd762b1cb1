#include "input/readjson.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <utf8proc.h>

#include "read/unicode.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

namespace {

// Text from a document as a message shows it: at most 40 bytes, and any byte that is
// not printable ASCII as \xHH, so that a hostile document cannot flood or steer the
// terminal.
std::string shown(std::string_view text) {
  constexpr std::size_t most = 40;
  std::string out;
  for (const char c : text.substr(0, most)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  if (text.size() > most) out += "...";
  return out;
}

// ---- reading ----

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Which strings a reader takes: those of the tally's own fields, which never need an
// escape, or any JSON string.
enum class strings { plain, any };

// A reader for one document, over its whole text. Each function reads one piece,
// or records the first thing that is wrong and returns false.
class reader {
 public:
  explicit reader(std::string_view document) : text(document) {}

  const std::string& error() const { return problem; }
  // The error recorded, which is then forgotten.
  std::string takeerror() { return std::exchange(problem, std::string()); }
  void rewind() { pos = 0; }
  std::size_t position() const { return pos; }
  void seek(std::size_t at) { pos = at; }

  bool fail(const std::string& what) {
    if (problem.empty()) {
      const auto upto = static_cast<std::ptrdiff_t>(std::min(pos, text.size()));
      const auto line = std::count(text.begin(), text.begin() + upto, '\n') + 1;
      problem = "line " + std::to_string(line) + ": " + what;
    }
    return false;
  }

  // Records what is wrong with the document as a whole, where no line is meant.
  bool reject(const std::string& what) {
    if (problem.empty()) problem = what;
    return false;
  }

  void skipspace() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
      ++pos;
    }
  }

  // Looks at the next character after whitespace; false at the end of the text.
  bool peek(char& c) {
    skipspace();
    if (pos >= text.size()) return fail("the document ends early (cut short?)");
    c = text[pos];
    return true;
  }

  bool literal(char wanted) {
    char c = 0;
    if (!peek(c)) return false;
    if (c != wanted) return fail(std::string("expected '") + wanted + "'");
    ++pos;
    return true;
  }

  bool atend() {
    skipspace();
    return pos == text.size() || fail("text after the end of the document");
  }

  // A string, its raw content between the quotes. A plain string may hold no escape;
  // what it holds is checked by the caller.
  bool string(std::string_view& content, strings kind) {
    if (!literal('"')) return false;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != '"') {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c < 0x20) return fail("a control character in a string");
      if (c == '\\') {
        if (kind == strings::plain) return fail("an escape in a string where a letter or a key belongs");
        if (++pos >= text.size()) break;  // the escaped character, which may be a quote
      }
      ++pos;
    }
    if (pos >= text.size()) return fail("the document ends early (cut short?)");
    content = text.substr(start, pos - start);
    ++pos;
    return true;
  }

  // A JSON number; its text is returned, its value is not needed.
  bool number(std::string_view& token) {
    char c = 0;
    if (!peek(c)) return false;
    const std::size_t start = pos;
    if (text[pos] == '-') ++pos;
    if (pos < text.size() && text[pos] == '0') {
      ++pos;
    } else if (pos < text.size() && isdigit(text[pos])) {
      while (pos < text.size() && isdigit(text[pos])) ++pos;
    } else {
      return fail("expected a number");
    }
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (pos >= text.size() || !isdigit(text[pos])) return fail("a number with no digit after its point");
      while (pos < text.size() && isdigit(text[pos])) ++pos;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
      ++pos;
      if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
      if (pos >= text.size() || !isdigit(text[pos])) return fail("a number with no digit in its exponent");
      while (pos < text.size() && isdigit(text[pos])) ++pos;
    }
    token = text.substr(start, pos - start);
    return true;
  }

  // A count: a whole number from 0 to 2^64 - 1, written as JSON writes integers.
  bool countvalue(count& value) {
    std::string_view token;
    if (!number(token)) return false;
    if (token.find_first_of(".eE") != std::string_view::npos) return fail("a count that is not a whole number");
    if (token[0] == '-') return fail("a negative count");
    value = 0;
    for (const char digit : token) {
      if (__builtin_mul_overflow(value, count{10}, &value) ||
          __builtin_add_overflow(value, static_cast<count>(digit - '0'), &value)) {
        return fail("a count above 2^64 - 1");
      }
    }
    return true;
  }

  bool boolean(bool& value) {
    char c = 0;
    if (!peek(c)) return false;
    for (const bool option : {true, false}) {
      const std::string_view word = option ? "true" : "false";
      if (text.substr(pos, word.size()) == word) {
        pos += word.size();
        value = option;
        return true;
      }
    }
    return fail("expected true or false");
  }

  // A string with its escapes undone, which must be UTF-8.
  bool decoded(std::string& value) {
    std::string_view raw;
    if (!string(raw, strings::any)) return false;
    value.clear();
    // Most strings (every letter and gram a tally writes) have no escape.
    const std::size_t escape = raw.find('\\');
    value.append(raw.substr(0, escape));
    for (std::size_t at = value.size(); at < raw.size(); ++at) {
      if (raw[at] != '\\') {
        value += raw[at];
        continue;
      }
      const char kind = raw[++at];
      const char* simple = "\"\\/bfnrt";
      const char* plain = "\"\\/\b\f\n\r\t";
      if (const char* found = std::strchr(simple, kind); found != nullptr && kind != '\0') {
        value += plain[found - simple];
        continue;
      }
      if (kind != 'u') return fail("an unknown escape in a string");
      const auto hex4 = [&](std::size_t from, char32_t& unit) {
        if (from + 4 > raw.size()) return false;
        unit = 0;
        for (std::size_t digit = from; digit < from + 4; ++digit) {
          const char h = raw[digit];
          const int v = isdigit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
          if (v < 0) return false;
          unit = unit * 16 + static_cast<char32_t>(v);
        }
        return true;
      };
      char32_t unit = 0;
      if (!hex4(at + 1, unit)) return fail("a \\u escape without four hex digits");
      at += 4;
      if (unit >= 0xD800 && unit < 0xDC00) {
        char32_t low = 0;
        if (at + 2 >= raw.size() || raw[at + 1] != '\\' || raw[at + 2] != 'u' || !hex4(at + 3, low) || low < 0xDC00 ||
            low > 0xDFFF) {
          return fail("a \\u escape of a lone surrogate");
        }
        at += 6;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else if (unit >= 0xDC00 && unit < 0xE000) {
        return fail("a \\u escape of a lone surrogate");
      }
      value += utf8of(unit);
    }
    if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
    points.clear();
    utf8decoder check;
    check.decode({reinterpret_cast<const unsigned char*>(value.data()), value.size()}, points);
    check.finish(points);
    if (std::find(points.begin(), points.end(), illformed) != points.end()) return fail("a string that is not UTF-8");
    return true;
  }

  // Any JSON value, read and thrown away; nesting is limited so that no input can
  // exhaust the stack.
  bool skipvalue(int depth) {
    if (depth > 64) return fail("values nested too deeply");
    char c = 0;
    if (!peek(c)) return false;
    std::string_view ignored;
    if (c == '"') return string(ignored, strings::any);
    if (c == '{') return object(strings::any, [&](std::string_view) { return skipvalue(depth + 1); });
    if (c == '[') return array([&] { return skipvalue(depth + 1); });
    for (const std::string_view word : {"true", "false", "null"}) {
      if (text.substr(pos, word.size()) == word) {
        pos += word.size();
        return true;
      }
    }
    return number(ignored);
  }

  // An object whose keys are strings of `keys`; `onkey` reads the value of each key.
  template <class F>
  bool object(strings keys, F&& onkey) {
    return sequence('{', '}', [&] {
      std::string_view key;
      return string(key, keys) && literal(':') && onkey(key);
    });
  }

  // An array; `onelement` reads each element.
  template <class F>
  bool array(F&& onelement) {
    return sequence('[', ']', onelement);
  }

 private:
  // Members between `open` and `close`, separated by commas; `member` reads each.
  template <class F>
  bool sequence(char open, char close, F&& member) {
    if (!literal(open)) return false;
    char c = 0;
    if (!peek(c)) return false;
    if (c == close) {
      ++pos;
      return true;
    }
    for (;;) {
      if (!member()) return false;
      if (!peek(c)) return false;
      ++pos;
      if (c == close) return true;
      if (c != ',') {
        --pos;
        return fail(std::string("expected ',' or '") + close + "'");
      }
    }
  }

  std::string_view text;
  std::size_t pos = 0;
  std::string problem;
  std::vector<char32_t> points;  // decoded's, kept so that a string takes no allocation
};

// Which of a fixed set of keys an object has had, so that a repeated key and a
// missing one are both found. The first `required` names must be given.
class keyset {
 public:
  keyset(std::vector<std::string_view> keys, std::size_t mustgive)
      : names(std::move(keys)), seen(names.size()), required(mustgive) {}

  // The index of `key`, or -1 after recording in `in` that it is unknown or repeated.
  int find(reader& in, std::string_view key, const std::string& where) {
    for (std::size_t index = 0; index < names.size(); ++index) {
      if (names[index] != key) continue;
      if (seen[index]) {
        in.fail("\"" + shown(key) + "\" given twice in " + where);
        return -1;
      }
      seen[index] = true;
      return static_cast<int>(index);
    }
    in.fail("unknown key \"" + shown(key) + "\" in " + where);
    return -1;
  }

  // As if no key had been given yet, for the next object of the same keys.
  void reset() { std::fill(seen.begin(), seen.end(), false); }

  // Records the first key that was not given; true if all were.
  bool complete(reader& in, const std::string& where) {
    for (std::size_t index = 0; index < required; ++index) {
      if (!seen[index]) return in.fail("no \"" + std::string(names[index]) + "\" in " + where);
    }
    return true;
  }

 private:
  std::vector<std::string_view> names;
  std::vector<bool> seen;
  std::size_t required;
};

// How many entries the lists of a document's top level hold, by name (the last of a
// name given twice), as the first reading finds them: the tables they are read into
// are made that large at once, not grown, which for a tally of millions of grams
// would move every entry again and again.
struct listsizes {
  static constexpr std::array<std::string_view, 9> names = {"doubled",   "initial",   "ending",     "digraphs",
                                                            "trigrams",  "quadgrams", "skipgrams1", "skipgrams2",
                                                            "skipgrams3"};
  std::array<std::size_t, names.size()> entries{};

  // The entries of the list `name`, 0 if there was none.
  std::size_t of(std::string_view name) const {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : entries[static_cast<std::size_t>(found - names.begin())];
  }
};

// The first reading: is this JSON at all, and a tally of the format and version
// that this program reads? Everything else is only checked for syntax, so that a
// tally of a later version is named as such and not as a list of unknown keys.
bool readheader(reader& in, int& versionread, std::size_t& alphabetat, listsizes& sizes) {
  std::string_view format, version;
  bool hasformat = false, hasversion = false;
  alphabetat = std::string_view::npos;
  const bool syntax = in.object(strings::any, [&](std::string_view key) {
    // Where the alphabet is, so that it can be read first without another pass.
    if (key == "alphabet" && alphabetat == std::string_view::npos) alphabetat = in.position();
    if (key == "format") {
      hasformat = true;
      return in.string(format, strings::any);
    }
    if (key == "version") {
      hasversion = true;
      char c = 0;
      if (!in.peek(c)) return false;
      return c == '"' ? in.string(version, strings::any) : in.number(version);
    }
    if (const auto list = std::find(listsizes::names.begin(), listsizes::names.end(), key); list != listsizes::names.end()) {
      char c = 0;
      if (!in.peek(c)) return false;
      if (c == '[') {
        std::size_t& entries = sizes.entries[static_cast<std::size_t>(list - listsizes::names.begin())];
        entries = 0;
        return in.array([&] {
          ++entries;
          return in.skipvalue(2);
        });
      }
    }
    return in.skipvalue(1);
  }) && in.atend();
  if (!syntax) return false;
  if (!hasformat || format != tallyformat) {
    return in.reject("not a glyphstat tally (its \"format\" is not \"" + std::string(tallyformat) + "\")");
  }
  if (!hasversion) return in.reject("no \"version\"");
  for (const int known : {tallyversion, alphatallyversion, gramtallyversion}) {
    if (version == std::to_string(known)) {
      versionread = known;
      return true;
    }
  }
  return in.reject("unknown version " + shown(version) + " (this glyphstat reads versions " +
                   std::to_string(tallyversion) + ", " + std::to_string(alphatallyversion) + " and " +
                   std::to_string(gramtallyversion) + ")");
}

// The keys of a document's top level: `fields`, the n-gram fields in version 3, and
// last "stats", which any version may have.
std::vector<std::string_view> topkeys(std::vector<std::string_view> fields, int version) {
  if (version == gramtallyversion) fields.insert(fields.end(), gramfieldnames.begin(), gramfieldnames.end());
  fields.push_back(statsfield);
  return fields;
}

// Reads the n-gram field `field` (an index into gramfieldnames) into `grams`.
// `symbolsof(in, text, symbols)` reads a gram's string into its text and symbols,
// and fails if one is no letter or space. A tally of a large corpus holds hundreds of
// thousands of these entries, so each is read with no allocation of its own.
template <class Gramreader>
bool readgramfield(reader& in, std::size_t field, const listsizes& sizes, gramtally& grams, Gramreader&& symbolsof) {
  if (field == 0) {
    keyset keys({"ngrams", "skipgrams"}, 2);
    return in.object(strings::plain, [&](std::string_view key) {
      count value = 0;
      const int index = keys.find(in, key, "\"counted\"");
      if (index < 0 || !in.countvalue(value)) return false;
      const count most = index == 0 ? mostngrams : mostgap;
      if (value > most || (index == 0 && value < 2)) {
        return in.fail("\"" + std::string(key) + "\" in \"counted\" is " + std::to_string(value) + ", not " +
                       (index == 0 ? "2 to 4" : "0 to 3"));
      }
      (index == 0 ? grams.ngrams : grams.skipgrams) = static_cast<int>(value);
      return true;
    }) && keys.complete(in, "\"counted\"");
  }
  const int length = field <= 2 ? static_cast<int>(field) + 2 : 2;
  gramcounts& table = field <= 2 ? grams.table(length) : grams.skipped[field - 3];
  const std::string name(gramfieldnames[field]);
  const std::string where = "an entry of \"" + name + "\"";
  table.reserve(sizes.of(name));
  std::string text;
  std::vector<std::uint32_t> symbols;
  // The grams go into the table in batches, each asked for (prefetch) as it is read
  // and put in when the batch is full: the table is far larger than the caches, and
  // an entry put in as soon as it is read waits for memory while nothing else is
  // done. A gram listed twice is still found at its entry, before any later fault.
  struct waiting {
    gramkey key = 0;
    count value = 0;
    std::size_t after = 0;  // where its entry ends
    std::string text;
  };
  constexpr std::size_t batch = 16;
  std::array<waiting, batch> pending;
  std::size_t queued = 0;
  const auto settle = [&] {
    for (std::size_t at = 0; at < queued; ++at) {
      const std::size_t before = table.size();
      count& held = table[pending[at].key];
      if (table.size() == before) {
        queued = 0;
        in.seek(pending[at].after);
        return in.fail("\"" + shown(pending[at].text) + "\" listed twice in \"" + name + "\"");
      }
      held = pending[at].value;
    }
    queued = 0;
    return true;
  };
  const bool whole = in.array([&] {
    bool hasgram = false, hascount = false;
    count value = 0;
    symbols.clear();
    const bool read = in.object(strings::plain, [&](std::string_view key) {
      const bool isgram = key == "gram";
      bool& seen = isgram ? hasgram : hascount;
      if (!isgram && key != "count") return in.fail("unknown key \"" + shown(key) + "\" in " + where);
      if (seen) return in.fail("\"" + shown(key) + "\" given twice in " + where);
      seen = true;
      return isgram ? symbolsof(in, text, symbols) : in.countvalue(value);
    });
    if (!read) return false;
    if (!hasgram || !hascount) return in.fail(std::string("no \"") + (hasgram ? "count" : "gram") + "\" in " + where);
    if (symbols.size() != static_cast<std::size_t>(length)) {
      return in.fail("\"" + shown(text) + "\" is not a gram of " + std::to_string(length) + " letters or spaces in \"" +
                     name + "\"");
    }
    waiting& next = pending[queued++];
    next.key = packgram(symbols);
    next.value = value;
    next.after = in.position();
    next.text = text;
    table.prefetch(next.key);
    return queued < batch || settle();
  });
  if (whole) return settle();
  // What is wrong further on comes after a gram listed twice in the batch.
  const std::string later = in.takeerror();
  return settle() && in.reject(later);
}

// The fields "counted" named, each there, and only counts above zero kept.
bool finishgrams(reader& in, gramtally& grams, const std::vector<bool>& seen) {
  if (!seen[0]) return in.fail("no \"counted\" in the document");
  for (std::size_t field = 1; field < gramfieldnames.size(); ++field) {
    const bool wanted = field <= 2 ? grams.ngrams >= static_cast<int>(field) + 2
                                   : grams.skipgrams >= static_cast<int>(field) - 2;
    if (wanted != seen[field]) {
      return in.fail(std::string(wanted ? "no \"" : "\"") + std::string(gramfieldnames[field]) +
                     (wanted ? "\" where \"counted\" asks for it" : "\" where \"counted\" does not ask for it"));
    }
  }
  for (gramcounts* table : {&grams.trigrams, &grams.quadgrams, &grams.skipped[0], &grams.skipped[1], &grams.skipped[2]}) {
    erase_if(*table, [](const auto& entry) { return entry.second == 0; });
  }
  return true;
}

// ---- the alphabet a document names its letters in ----

// The code points of `text`, UTF-8 that `decoded` has checked, every one of them (a
// leading U+FEFF too).
void pointsof(std::string_view text, std::vector<char32_t>& points) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t next = 1; next < length; ++next) {
      point = (point << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3Fu);
    }
    points.push_back(point);
    at += length;
  }
}

// Why `form` cannot be a form of a class, or nothing. A whitespace or control key
// (Enter, Tab) may be a form, but not the printed one, the class's first (`printed`).
std::string whynotform(char32_t form, bool printed) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(form));
  if (((iswhitespace(form) || category == UTF8PROC_CATEGORY_CC) && printed) || iscombiningmark(form)) {
    return "a form that is whitespace, a control character or a combining mark";
  }
  std::vector<char32_t> normal;
  nfcstream nfc;
  nfc.add(form, normal);
  nfc.finish(normal);
  if (normal.size() != 1 || normal.front() != form) return "a form that is not in NFC";
  return {};
}

// "alphabet": {"name": ..., "classes": [[form, ...], ...]}
bool readalphabetfield(reader& in, Tally& tally) {
  keyset keys({"name", "classes"}, 2);
  std::map<char32_t, bool> seen;
  std::vector<char32_t> points;
  const bool read = in.object(strings::any, [&](std::string_view key) {
    switch (keys.find(in, key, "\"alphabet\"")) {
      case 0: return in.decoded(tally.alphabetname);
      case 1:
        return in.array([&] {
          letterclass letters;
          const bool ok = in.array([&] {
            std::string form;
            if (!in.decoded(form)) return false;
            points.clear();
            pointsof(form, points);
            if (points.size() != 1) return in.fail("a form of the alphabet that is not one code point");
            if (const std::string why = whynotform(points.front(), letters.forms.empty()); !why.empty()) {
              return in.fail(why);
            }
            if (!seen.emplace(points.front(), true).second) return in.fail("a form listed twice in the alphabet");
            letters.forms.push_back(points.front());
            return true;
          });
          if (!ok) return false;
          if (letters.forms.empty()) return in.fail("a class of the alphabet without a form");
          tally.letters.classes.push_back(std::move(letters));
          return true;
        });
      default: return false;
    }
  });
  if (!read || !keys.complete(in, "\"alphabet\"")) return false;
  if (tally.alphabetname != "auto" && tally.letters.classes.size() > mostclasses) {
    return in.fail("more than " + std::to_string(mostclasses) + " classes in the alphabet");
  }
  if (tally.letters.classes.empty() && tally.alphabetname != "auto") return in.fail("an alphabet without a class");
  // The automatic alphabet's classes are the letters the text held, one form each.
  if (tally.alphabetname == "auto") {
    for (const letterclass& letters : tally.letters.classes) {
      if (letters.forms.size() != 1) return in.fail("a class of the alphabet \"auto\" with more than one form");
      if (!isunicodeletter(letters.forms.front())) {
        return in.fail("a letter of the alphabet \"auto\" that is no Unicode letter (general category L)");
      }
    }
  }
  // A classic tally is written without "alphabet" (version 1, or 3 without it): a
  // document that names the classic alphabet is none that glyphstat writes.
  if (tally.classic()) return in.fail("the alphabet \"classic\" named in \"alphabet\", which a classic tally has not");
  return true;
}

// The first pass of a document in an alphabet: the alphabet, which names the letters
// of the lists.
bool readalphabetpass(reader& in, Tally& tally, std::size_t alphabetat) {
  if (alphabetat == std::string_view::npos) return in.reject("no \"alphabet\"");
  in.seek(alphabetat);
  return readalphabetfield(in, tally);
}


// ---- the body: every field into the tally ----

// A classic document (version 1, or 3 without "alphabet"): each letter is named by
// its byte, in a plain string, and the doubled list is kept apart from the pairs, each
// count held to the count of its letter's pair with itself.
struct classicdocument {
  static constexpr std::array<std::string_view, 8> fields = {"format",  "version", "totals", "letters",
                                                             "doubled", "initial", "ending", "digraphs"};
  // Fields a document may leave out.
  static constexpr std::array<std::string_view, 0> optional = {};
  // What a message adds to "letter" when a name is none.
  static constexpr std::string_view ofalphabet = "";
  static constexpr bool doubledapart = true;
  // The totals are held to their lists before the tally is checked: a wrong letter
  // total is named as such, not as a letter in more pairs than it occurs.
  static constexpr bool totalsfirst = true;
  // How a total that is not the sum of its list names the list's counts.
  static std::string countsof(std::string_view list) { return "the " + std::string(list) + " counts"; }

  static bool name(reader& in, std::string& text) {
    std::string_view plain;
    if (!in.string(plain, strings::plain)) return false;
    text.assign(plain);
    return true;
  }

  // Appends the symbol of each byte of `text`: a letter, the space or the non-letter
  // (a list refuses the space as it refuses the non-letter).
  static void symbolsof(std::string_view text, std::vector<std::uint32_t>& symbols, bool) {
    for (const char c : text) symbols.push_back(alpha2sym(static_cast<unsigned char>(c)));
  }
};

// A document in an alphabet (version 2, or 3 with "alphabet"): each letter is named by
// the printed form of its class, in UTF-8 with JSON's escapes where a form needs one,
// and the doubled list gives the pairs of letters with themselves, as the pairs do.
class alphabetdocument {
 public:
  static constexpr std::array<std::string_view, 11> fields = {
      "format", "version", "alphabet", "reading", "illformed", "totals", "letters", "doubled", "initial", "ending",
      "digraphs"};
  // Fields a document may leave out: the letters outside the alphabet, where there were any.
  static constexpr std::array<std::string_view, 1> optional = {"outside"};
  static constexpr std::string_view ofalphabet = " of the alphabet";
  static constexpr bool doubledapart = false;
  // The tally is checked before its totals are held to the document's.
  static constexpr bool totalsfirst = false;
  static std::string countsof(std::string_view) { return "its counts"; }

  // The letters of `tally`, whose alphabet has been read.
  explicit alphabetdocument(const Tally& tally) : spaced(tally.spacesymbol()) {
    symbolof.reserve(tally.classcount());
    for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
      symbolof[tally.letters.classes[symbol - 1].forms.front()] = symbol;
    }
  }

  static bool name(reader& in, std::string& text) { return in.decoded(text); }

  // Appends the symbol of each character of `text`: a letter by its printed form, in a
  // gram the space, or the non-letter. A U+FEFF is a letter where the alphabet has
  // it (an alphabet file may list it), wherever it stands in the gram.
  void symbolsof(std::string_view text, std::vector<std::uint32_t>& symbols, bool ingram) {
    points.clear();
    pointsof(text, points);
    for (const char32_t c : points) {
      if (ingram && c == U' ') {
        symbols.push_back(spaced);
        continue;
      }
      symbols.push_back(static_cast<std::uint32_t>(symbolof.countof(c)));
    }
  }

 private:
  // By printed form; none is the non-letter, 0. A flat table: every letter of every
  // entry is looked up here.
  flattable<std::uint64_t, mixhash> symbolof;
  std::uint32_t spaced;
  std::vector<char32_t> points;
};

// The pairs (or letters) a list has named, to find one named twice: keys in one open
// table, with no allocation an entry, since a tally of "auto" lists millions of pairs.
// No key is 0: no pair begins with the non-letter.
class listedkeys {
 public:
  // Empties it, with room for `keys` without growing.
  void clear(std::size_t keys = 0) {
    std::size_t size = 64;
    while (size < 2 * keys) size *= 2;
    slots.assign(size, 0);
    used = 0;
  }

  // Adds `key`; false if it is there already.
  bool add(std::uint64_t key) {
    if (2 * (used + 1) > slots.size()) grow();
    for (std::size_t at = slotof(key);; at = (at + 1) & (slots.size() - 1)) {
      if (slots[at] == key) return false;
      if (slots[at] == 0) {
        slots[at] = key;
        ++used;
        return true;
      }
    }
  }

 private:
  std::size_t slotof(std::uint64_t key) const {
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(key >> 17) & (slots.size() - 1);
  }

  void grow() {
    std::vector<std::uint64_t> old(slots.size() * 2, 0);
    old.swap(slots);
    used = 0;
    for (const std::uint64_t key : old) {
      if (key != 0) add(key);
    }
  }

  std::vector<std::uint64_t> slots = std::vector<std::uint64_t>(64);
  std::size_t used = 0;
};

// "outside": {"count": N, "letters": [{"letter": "q", "count": N}, ...]}: the letters
// outside the alphabet, each a single code point of general category L that is no
// form of a class, listed once.
bool readoutside(reader& in, Tally& tally) {
  std::unordered_map<char32_t, bool> forms;
  for (const letterclass& letters : tally.letters.classes) {
    for (const char32_t form : letters.forms) forms[form] = true;
  }
  std::map<char32_t, count> letters;
  keyset keys({"count", "letters"}, 2);
  keyset entrykeys({"letter", "count"}, 2);
  const std::string where = "an entry of \"outside\"";
  std::string text;
  std::vector<char32_t> points;
  const bool read = in.object(strings::plain, [&](std::string_view key) {
    switch (keys.find(in, key, "\"outside\"")) {
      case 0: return in.countvalue(tally.outside);
      case 1:
        return in.array([&] {
          entrykeys.reset();
          count value = 0;
          const bool entry = in.object(strings::plain, [&](std::string_view name) {
            switch (entrykeys.find(in, name, where)) {
              case 0: return in.decoded(text);
              case 1: return in.countvalue(value);
              default: return false;
            }
          });
          if (!entry || !entrykeys.complete(in, where)) return false;
          points.clear();
          pointsof(text, points);
          const bool letter = points.size() == 1 && points.front() < illformed && isunicodeletter(points.front());
          if (!letter || forms.contains(points.front())) {
            return in.fail("\"" + shown(text) + "\" is not a letter outside the alphabet in \"outside\"");
          }
          if (!letters.emplace(points.front(), value).second) {
            return in.fail("\"" + shown(text) + "\" listed twice in \"outside\"");
          }
          return true;
        });
      default: return false;
    }
  });
  if (!read || !keys.complete(in, "\"outside\"")) return false;
  std::erase_if(letters, [](const auto& entry) { return entry.second == 0; });
  tally.outsideletters.assign(letters.begin(), letters.end());
  // A document that lists more than glyphstat writes reads as the tally it would be.
  listoutside(tally);
  return true;
}

// What a document states beside its tally.
struct statedcounts {
  // As "totals" lists them: letters, doubled, initial, ending, digraphs, spaces, spacepairs.
  std::array<count, 7> totals{};
  std::vector<count> doubled;  // by symbol, where the document's kind keeps them apart
};

// The second reading, of a document whose header is known to be right: every field
// into `tally`, whose alphabet `kind` was made from, and what it states beside it into
// `stated`.
template <class Kind>
bool readbody(reader& in, Kind& kind, const listsizes& sizes, Tally& tally, statedcounts& stated, int version) {
  const std::uint32_t spaced = tally.spacesymbol();
  tally.digraphcount.reserve(sizes.of("doubled") + sizes.of("initial") + sizes.of("ending") + sizes.of("digraphs") + 1);
  tally.lettercount.assign(spaced + 1, 0);
  if (Kind::doubledapart) stated.doubled.assign(spaced + 1, 0);
  const auto setpair = [&](std::uint32_t earlier, std::uint32_t later, count value) {
    if (value != 0) tally.digraphcount[pairkey(earlier, later)] = value;
  };

  // A list of letters or pairs: each entry's count goes where `place` says.
  std::string text;
  std::vector<std::uint32_t> symbols;
  listedkeys listed;
  const auto list = [&](const char* name, bool pairs, auto&& place) {
    listed.clear(sizes.of(name));
    keyset keys({pairs ? "pair" : "letter", "count", "percent"}, 2);
    const std::string where = std::string("an entry of \"") + name + "\"";
    return in.array([&] {
      keys.reset();
      count value = 0;
      // "percent" is derived from the counts; it may be left out and is not used.
      const bool read = in.object(strings::plain, [&](std::string_view key) {
        std::string_view ignored;
        switch (keys.find(in, key, where)) {
          case 0: return kind.name(in, text);
          case 1: return in.countvalue(value);
          case 2: return in.number(ignored);
          default: return false;
        }
      });
      if (!read || !keys.complete(in, where)) return false;
      // A form is at most 4 bytes of UTF-8: a longer name is none, whatever it holds.
      symbols.clear();
      if (text.size() <= (pairs ? 8u : 4u)) kind.symbolsof(text, symbols, false);
      const bool letters = symbols.size() == (pairs ? 2u : 1u) &&
                           std::all_of(symbols.begin(), symbols.end(),
                                       [&](std::uint32_t symbol) { return symbol != nonletter && symbol < spaced; });
      if (!letters) {
        return in.fail("\"" + shown(text) + "\" is not " + (pairs ? "a pair of letters" : "a letter") +
                       std::string(Kind::ofalphabet) + " in \"" + name + "\"");
      }
      if (!listed.add(pairkey(symbols.front(), symbols.back()))) {
        return in.fail("\"" + shown(text) + "\" listed twice in \"" + name + "\"");
      }
      place(symbols.front(), symbols.back(), value);
      return true;
    });
  };
  // A gram is letters and spaces.
  const auto gram = [&](reader& from, std::string& gramtext, std::vector<std::uint32_t>& gramsymbols) {
    if (!kind.name(from, gramtext)) return false;
    kind.symbolsof(gramtext, gramsymbols, true);
    if (std::find(gramsymbols.begin(), gramsymbols.end(), nonletter) != gramsymbols.end()) {
      return from.fail("\"" + shown(gramtext) + "\" holds a character that is no letter" +
                       std::string(Kind::ofalphabet) + " or space");
    }
    return true;
  };

  std::vector<std::string_view> keys = topkeys({Kind::fields.begin(), Kind::fields.end()}, version);
  keys.insert(keys.end(), Kind::optional.begin(), Kind::optional.end());
  keyset top(std::move(keys), Kind::fields.size());
  std::vector<bool> gramseen(gramfieldnames.size());
  const bool read = in.object(strings::plain, [&](std::string_view key) {
    const int index = top.find(in, key, "the document");
    if (index < 0) return false;
    std::string_view ignored;
    count value = 0;
    if (key == "format") return in.string(ignored, strings::plain);
    if (key == "version") return in.countvalue(value);
    if (key == "alphabet") return in.skipvalue(1);  // read by the first pass
    if (key == "reading") {
      keyset fields({"encoding", "ignore-case", "fold-accents", "squeeze"}, 3);
      return in.object(strings::plain, [&](std::string_view name) {
        switch (fields.find(in, name, "\"reading\"")) {
          case 0: return in.decoded(tally.reading.encoding);
          case 1: return in.boolean(tally.reading.ignorecase);
          case 2: return in.boolean(tally.reading.foldaccents);
          case 3: return in.boolean(tally.reading.squeeze);
          default: return false;
        }
      }) && fields.complete(in, "\"reading\"");
    }
    if (key == "illformed") return in.countvalue(tally.illformed);
    if (key == "outside") return readoutside(in, tally);
    if (key == "totals") {
      keyset names({"letters", "doubled", "initial", "ending", "digraphs", "spaces", "spacepairs"}, 7);
      return in.object(strings::plain, [&](std::string_view name) {
        const int total = names.find(in, name, "\"totals\"");
        return total >= 0 && in.countvalue(stated.totals[static_cast<std::size_t>(total)]);
      }) && names.complete(in, "\"totals\"");
    }
    if (key == "letters") {
      return list("letters", false, [&](std::uint32_t s, std::uint32_t, count v) { tally.lettercount[s] = v; });
    }
    if (key == "doubled") {
      return list("doubled", false, [&](std::uint32_t s, std::uint32_t, count v) {
        if (Kind::doubledapart) {
          stated.doubled[s] = v;
        } else {
          setpair(s, s, v);
        }
      });
    }
    if (key == "initial") {
      return list("initial", false, [&](std::uint32_t s, std::uint32_t, count v) { setpair(spaced, s, v); });
    }
    if (key == "ending") {
      return list("ending", false, [&](std::uint32_t s, std::uint32_t, count v) { setpair(s, spaced, v); });
    }
    if (key == "digraphs") return list("digraphs", true, setpair);
    // The statistics are derived from the counts, as "percent" is: not read.
    if (key == statsfield) return in.skipvalue(1);
    const auto field = static_cast<std::size_t>(index) - Kind::fields.size();
    gramseen[field] = true;
    return readgramfield(in, field, sizes, tally.grams, gram);
  });
  if (!read || !top.complete(in, "the document") || !in.atend()) return false;
  if (version == gramtallyversion && !finishgrams(in, tally.grams, gramseen)) return false;
  tally.lettercount[spaced] = stated.totals[5];
  setpair(spaced, spaced, stated.totals[6]);
  return true;
}

// What is wrong with the counts of a document read into `tally`, or nothing: a doubled
// count kept apart that is not the count of its pair, a total that is not the sum of
// its list, what checktally finds, and a digraph total that is not the letter total
// minus one.
template <class Kind>
std::string whyinconsistent(const Tally& tally, const statedcounts& stated) {
  const std::uint32_t spaced = tally.spacesymbol();
  if (Kind::doubledapart) {
    for (std::uint32_t symbol = 1; symbol < spaced; ++symbol) {
      if (stated.doubled[symbol] != tally.pair(symbol, symbol)) {
        const std::string letter = utf8of(tally.letters.classes[symbol - 1].forms.front());
        return "the doubled count of " + letter + " is not the count of the pair " + letter + letter;
      }
    }
  }
  const auto totals = [&]() -> std::string {
    std::array<widecount, 4> sums{};
    for (std::uint32_t symbol = 1; symbol < spaced; ++symbol) {
      sums[0] += tally.lettercount[symbol];
      sums[1] += tally.pair(symbol, symbol);
      sums[2] += tally.pair(spaced, symbol);
      sums[3] += tally.pair(symbol, spaced);
    }
    for (std::size_t at = 0; at < sums.size(); ++at) {
      static constexpr std::array<std::string_view, 4> names = {"letter", "doubled", "initial", "ending"};
      if (sums[at] != stated.totals[at]) {
        return "the " + std::string(names[at]) + " total is not the sum of " + Kind::countsof(names[at]);
      }
    }
    return {};
  };
  if (Kind::totalsfirst) {
    if (std::string wrong = totals(); !wrong.empty()) return wrong;
  }
  if (std::string wrong = checktally(tally); !wrong.empty()) return wrong;
  if (!Kind::totalsfirst) {
    if (std::string wrong = totals(); !wrong.empty()) return wrong;
  }
  if (stated.totals[4] != digraphtotal(tally)) return "the digraph total is not the letter total minus one";
  return {};
}

// The body of a document of `kind` into `result`, and the check of its counts.
template <class Kind>
void readdocument(reader& in, Kind& kind, const listsizes& sizes, jsonresult& result) {
  statedcounts stated;
  if (!readbody(in, kind, sizes, result.tally, stated, result.version)) {
    result.error = in.error();
  } else if (const std::string wrong = whyinconsistent<Kind>(result.tally, stated); !wrong.empty()) {
    result.error = "inconsistent counts: " + wrong;
  } else {
    result.ok = true;
  }
}

}  // namespace

jsonresult readjson(std::string_view document) {
  jsonresult result;
  reader in(document);
  std::size_t alphabetat = std::string_view::npos;
  listsizes sizes;
  if (!readheader(in, result.version, alphabetat, sizes)) {
    result.error = in.error();
    return result;
  }
  in.rewind();
  if (result.version == alphatallyversion ||
      (result.version == gramtallyversion && alphabetat != std::string_view::npos)) {
    result.tally = emptytally({}, {}, {});
    if (!readalphabetpass(in, result.tally, alphabetat)) {
      result.error = in.error();
      return result;
    }
    in.rewind();
    alphabetdocument kind(result.tally);
    readdocument(in, kind, sizes, result);
    return result;
  }
  classicdocument kind;
  readdocument(in, kind, sizes, result);
  return result;
}

bool ispartjson(std::string_view document) {
  reader in(document);
  if (document.starts_with("\xEF\xBB\xBF")) in.seek(3);
  std::string_view key, format;
  return in.literal('{') && in.string(key, strings::any) && key == "format" && in.literal(':') &&
         in.string(format, strings::any) && format == partformat;
}

partjsonresult readpartjson(std::string_view document) {
  partjsonresult result;
  reader in(document);
  if (document.starts_with("\xEF\xBB\xBF")) in.seek(3);
  partedge& edge = result.part.edge;
  keyset keys({"format", "version", "part", "parts", "file", "range", "head", "tail", "whole", "leadingspace", "ended",
               "outside", "tally"},
              13);
  std::string_view format;
  count version = 0, index = 0, parts = 0;
  std::size_t tallyfrom = 0, tallyto = 0;
  const auto edgelist = [&](std::vector<std::string>& into, const char* name) {
    std::string form;
    return in.array([&] {
      if (!in.decoded(form)) return false;
      if (into.size() == edgesymbols) return in.fail(std::string("more than ") + std::to_string(edgesymbols) +
                                                     " symbols in \"" + name + "\"");
      into.push_back(form);
      return true;
    });
  };
  std::map<char32_t, count> outside;
  const bool read = in.object(strings::plain, [&](std::string_view key) {
    switch (keys.find(in, key, "the part")) {
      case 0: return in.string(format, strings::any);
      case 1: return in.countvalue(version);
      case 2: return in.countvalue(index);
      case 3: return in.countvalue(parts);
      case 4: {
        keyset file({"size", "checksum"}, 2);
        std::string_view sum;
        if (!in.object(strings::plain, [&](std::string_view name) {
              switch (file.find(in, name, "\"file\"")) {
                case 0: return in.countvalue(edge.filesize);
                case 1:
                  if (!in.string(sum, strings::plain)) return false;
                  // As the part's count writes it: 16 small hexadecimal digits.
                  if (sum.size() != 16 || !std::all_of(sum.begin(), sum.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                      })) {
                    return in.fail("a \"checksum\" in \"file\" that is not 16 hexadecimal digits");
                  }
                  edge.checksum = sum;
                  return true;
                default: return false;
              }
            })) {
          return false;
        }
        return file.complete(in, "\"file\"");
      }
      case 5: {
        keyset range({"start", "end"}, 2);
        if (!in.object(strings::plain, [&](std::string_view name) {
              switch (range.find(in, name, "\"range\"")) {
                case 0: return in.countvalue(edge.start);
                case 1: return in.countvalue(edge.end);
                default: return false;
              }
            })) {
          return false;
        }
        return range.complete(in, "\"range\"");
      }
      case 6: return edgelist(edge.head, "head");
      case 7: return edgelist(edge.tail, "tail");
      case 8: return in.boolean(edge.whole);
      case 9: return in.boolean(edge.leadingspace);
      case 10: return in.boolean(edge.ended);
      case 11: {
        keyset entrykeys({"letter", "count"}, 2);
        std::string text;
        std::vector<char32_t> points;
        return in.array([&] {
          entrykeys.reset();
          count value = 0;
          const bool entry = in.object(strings::plain, [&](std::string_view name) {
            switch (entrykeys.find(in, name, "an entry of \"outside\"")) {
              case 0: return in.decoded(text);
              case 1: return in.countvalue(value);
              default: return false;
            }
          });
          if (!entry || !entrykeys.complete(in, "an entry of \"outside\"")) return false;
          points.clear();
          pointsof(text, points);
          if (points.size() != 1 || value == 0 || !outside.emplace(points.front(), value).second) {
            return in.fail("\"" + shown(text) + "\" is no letter, or is listed twice, in \"outside\"");
          }
          return true;
        });
      }
      case 12: {
        char c = 0;
        if (!in.peek(c)) return false;
        tallyfrom = in.position();
        if (!in.skipvalue(0)) return false;
        tallyto = in.position();
        return true;
      }
      default: return false;
    }
  });
  if (!read || !keys.complete(in, "the part") || !in.atend()) {
    result.error = in.error();
    return result;
  }
  if (format != partformat) {
    result.error = "not a part of a glyphstat count (its \"format\" is not \"" + std::string(partformat) + "\")";
    return result;
  }
  if (version != partversion) {
    result.error = "unknown version " + std::to_string(version) + " of a part (this glyphstat reads version " +
                   std::to_string(partversion) + ")";
    return result;
  }
  if (parts == 0 || parts > 0xFFFFFFFFu || index == 0 || index > parts) {
    result.error = "part " + std::to_string(index) + " of " + std::to_string(parts) + " is no part";
    return result;
  }
  edge.index = static_cast<std::uint32_t>(index);
  edge.parts = static_cast<std::uint32_t>(parts);
  if (edge.start > edge.end || edge.end > edge.filesize || (edge.whole && edge.head != edge.tail)) {
    result.error = "its range, or its edge, is that of no part";
    return result;
  }
  jsonresult counts = readjson(document.substr(tallyfrom, tallyto - tallyfrom));
  if (!counts.ok) {
    result.error = "its \"tally\": " + counts.error;
    return result;
  }
  std::unordered_map<char32_t, bool> forms;
  for (const letterclass& letters : counts.tally.letters.classes) {
    for (const char32_t form : letters.forms) forms[form] = true;
  }
  count listed = 0;
  for (const auto& [letter, value] : outside) {
    if (letter >= illformed || !isunicodeletter(letter) || forms.contains(letter)) {
      result.error = "\"" + shown(utf8of(letter)) + "\" is not a letter outside the alphabet in \"outside\"";
      return result;
    }
    if (__builtin_add_overflow(listed, value, &listed)) break;
  }
  if (listed != counts.tally.outside) {
    result.error = "its \"outside\" letters do not add up to the letters outside the alphabet its tally counts";
    return result;
  }
  edge.outside.assign(outside.begin(), outside.end());
  result.part.counted = std::move(counts.tally);
  result.ok = true;
  return result;
}

}  // namespace glyphstat
