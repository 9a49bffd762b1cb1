#include "input/readjson.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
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
    for (std::size_t at = 0; at < raw.size(); ++at) {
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
    std::vector<char32_t> points;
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

// The symbol of a one-letter string, or nonletter.
std::uint8_t lettersymbol(std::string_view name) {
  if (name.size() != 1) return nonletter;
  const std::uint8_t symbol = alpha2sym(static_cast<unsigned char>(name[0]));
  return isletter(symbol) ? symbol : nonletter;
}

// One entry of a list: {"letter": "e", "count": N, "percent": P}, or with "pair"
// for a digraph. Stores the name and the count.
bool entry(reader& in, const char* namekey, std::string_view& name, count& value, const std::string& where) {
  // "percent" is derived from the counts; it may be left out and is not used.
  keyset keys({namekey, "count", "percent"}, 2);
  const bool read = in.object(strings::plain, [&](std::string_view key) {
    std::string_view ignored;
    switch (keys.find(in, key, where)) {
      case 0: return in.string(name, strings::plain);
      case 1: return in.countvalue(value);
      case 2: return in.number(ignored);
      default: return false;
    }
  });
  return read && keys.complete(in, where);
}

// What the entries of a list name: one letter, or a pair of letters.
enum class entries { letters, pairs };

// The list `name` of the document into the tally: each entry's count goes where
// `place` says for its symbol(s). A letter (or pair) listed twice is refused.
template <class Place>
bool list(reader& in, const char* name, entries kind, Place&& place) {
  const bool pairs = kind == entries::pairs;
  std::array<bool, symbols * symbols> seen{};
  const std::string where = std::string("an entry of \"") + name + "\"";
  return in.array([&] {
    std::string_view label;
    count value = 0;
    if (!entry(in, pairs ? "pair" : "letter", label, value, where)) return false;
    const bool sized = label.size() == (pairs ? 2u : 1u);
    const std::uint8_t first = sized ? lettersymbol(label.substr(0, 1)) : nonletter;
    const std::uint8_t second = !sized ? nonletter : pairs ? lettersymbol(label.substr(1)) : space;
    if (first == nonletter || second == nonletter) {
      return in.fail("\"" + shown(label) + "\" is not " + (pairs ? "a pair of letters" : "a letter") +
                     " in \"" + name + "\"");
    }
    const std::size_t index = std::size_t{first} * symbols + second;
    if (seen[index]) return in.fail("\"" + shown(label) + "\" listed twice in \"" + name + "\"");
    seen[index] = true;
    place(first, second) = value;
    return true;
  });
}

// The first reading: is this JSON at all, and a tally of the format and version
// that this program reads? Everything else is only checked for syntax, so that a
// tally of a later version is named as such and not as a list of unknown keys.
bool readheader(reader& in, int& versionread, std::size_t& alphabetat) {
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
bool readgramfield(reader& in, std::size_t field, gramtally& grams, Gramreader&& symbolsof) {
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
  std::string text;
  std::vector<std::uint32_t> symbols;
  return in.array([&] {
    bool hasgram = false, hascount = false;
    count value = 0;
    symbols.clear();
    const bool read = in.object(strings::plain, [&](std::string_view key) {
      bool& seen = key == "gram" ? hasgram : hascount;
      if (key != "gram" && key != "count") return in.fail("unknown key \"" + shown(key) + "\" in " + where);
      if (seen) return in.fail("\"" + shown(key) + "\" given twice in " + where);
      seen = true;
      return key == "gram" ? symbolsof(in, text, symbols) : in.countvalue(value);
    });
    if (!read) return false;
    if (!hasgram || !hascount) return in.fail(std::string("no \"") + (hasgram ? "count" : "gram") + "\" in " + where);
    if (symbols.size() != static_cast<std::size_t>(length)) {
      return in.fail("\"" + shown(text) + "\" is not a gram of " + std::to_string(length) + " letters or spaces in \"" +
                     name + "\"");
    }
    const gramkey key = packgram(symbols);
    if (table.contains(key)) return in.fail("\"" + shown(text) + "\" listed twice in \"" + name + "\"");
    table[key] = value;
    return true;
  });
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

// The second reading, of a document whose header is known to be right: every
// field into the tally.
// A classic document's fields as version 1 lays them out: the letter, doubled,
// initial and ending lists and the pairs, by symbol of the classic alphabet, with the
// totals it states. They must agree with each other before they make a tally.
struct classicbody {
  using symboltable = std::array<count, symbols>;
  symboltable lettercount{};
  symboltable doublelet{};
  std::vector<symboltable> digraphcount = std::vector<symboltable>(symbols);  // [later][earlier]
  count totalcount = 0, doublecount = 0, initcount = 0, endcount = 0;
  count pairtotal = 0;  // the stated digraph total
  gramtally grams;
};

std::string letter(int symbol) { return std::string(1, sym2alpha[symbol]); }

// What is wrong with a classic document's counts, or nothing: a doubled count that
// is not the count of its pair, a total that is not the sum of its list, and then
// what checktally finds of the tally they make.
std::string whyinconsistent(const classicbody& body) {
  const auto& pairs = body.digraphcount;
  widecount letters = 0, doubles = 0, initials = 0, endings = 0;
  for (int symbol = firstletter; symbol <= lastletter; ++symbol) {
    if (body.doublelet[symbol] != pairs[symbol][symbol]) {
      return "the doubled count of " + letter(symbol) + " is not the count of the pair " + letter(symbol) + letter(symbol);
    }
    letters += body.lettercount[symbol];
    doubles += body.doublelet[symbol];
    initials += pairs[symbol][space];
    endings += pairs[space][symbol];
  }
  if (letters != body.totalcount) return "the letter total is not the sum of the letter counts";
  if (doubles != body.doublecount) return "the doubled total is not the sum of the doubled counts";
  if (initials != body.initcount) return "the initial total is not the sum of the initial counts";
  if (endings != body.endcount) return "the ending total is not the sum of the ending counts";
  return {};
}

// The tally of a classic document whose lists agree.
Tally tallyof(classicbody& body) {
  Tally tally;
  for (std::uint32_t later = 1; later <= space; ++later) {
    tally.lettercount[later] = body.lettercount[later];
    for (std::uint32_t earlier = 1; earlier <= space; ++earlier) {
      if (const count value = body.digraphcount[later][earlier]; value != 0) tally.digraphcount[pairkey(earlier, later)] = value;
    }
  }
  tally.grams = std::move(body.grams);
  return tally;
}

bool readbody(reader& in, classicbody& tally, int version) {
  auto& pairs = tally.digraphcount;
  keyset top(topkeys({"format", "version", "totals", "letters", "doubled", "initial", "ending", "digraphs"}, version), 8);
  std::vector<bool> gramseen(gramfieldnames.size());
  // A classic gram is its letters and spaces, one byte each.
  const auto classicgram = [](reader& from, std::string& text, std::vector<std::uint32_t>& symbols) {
    std::string_view plain;
    if (!from.string(plain, strings::plain)) return false;
    text = plain;
    for (const char c : plain) {
      const std::uint8_t symbol = alpha2sym(static_cast<unsigned char>(c));
      if (symbol == nonletter) return from.fail("\"" + shown(plain) + "\" holds a character that is no letter or space");
      symbols.push_back(symbol);
    }
    return true;
  };
  const bool read = in.object(strings::plain, [&](std::string_view key) {
    std::string_view ignored;
    count value = 0;
    const int index = top.find(in, key, "the document");
    switch (index) {
      case 0: return in.string(ignored, strings::plain);
      case 1: return in.countvalue(value);
      case 2: {
        keyset totals({"letters", "doubled", "initial", "ending", "digraphs", "spaces", "spacepairs"}, 7);
        count* const into[] = {&tally.totalcount, &tally.doublecount, &tally.initcount, &tally.endcount,
                               &tally.pairtotal, &tally.lettercount[space], &pairs[space][space]};
        return in.object(strings::plain, [&](std::string_view name) {
          const int total = totals.find(in, name, "\"totals\"");
          return total >= 0 && in.countvalue(*into[total]);
        }) && totals.complete(in, "\"totals\"");
      }
      case 3: return list(in, "letters", entries::letters, [&](int s, int) -> count& { return tally.lettercount[s]; });
      case 4: return list(in, "doubled", entries::letters, [&](int s, int) -> count& { return tally.doublelet[s]; });
      case 5: return list(in, "initial", entries::letters, [&](int s, int) -> count& { return pairs[s][space]; });
      case 6: return list(in, "ending", entries::letters, [&](int s, int) -> count& { return pairs[space][s]; });
      case 7:
        return list(in, "digraphs", entries::pairs, [&](int earlier, int later) -> count& { return pairs[later][earlier]; });
      case -1: return false;
      default: {
        // The statistics are derived from the counts, as "percent" is: not read.
        if (key == statsfield) return in.skipvalue(1);
        const auto field = static_cast<std::size_t>(index - 8);
        gramseen[field] = true;
        return readgramfield(in, field, tally.grams, classicgram);
      }
    }
  });
  return read && top.complete(in, "the document") && in.atend() &&
         (version != gramtallyversion || finishgrams(in, tally.grams, gramseen));
}

// ---- version 2: a tally in an alphabet ----

// The code points of a UTF-8 string known to be valid.
std::vector<char32_t> pointsof(const std::string& text) {
  std::vector<char32_t> points;
  utf8decoder decoder;
  decoder.decode({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, points);
  decoder.finish(points);
  // The decoder skips a leading U+FEFF, which is no form; it is put back so that
  // the check of the form refuses it by name rather than not seeing it.
  if (text.starts_with("\xEF\xBB\xBF")) points.insert(points.begin(), 0xFEFF);
  return points;
}

// Why `form` cannot be a form of a class, or nothing.
std::string whynotform(char32_t form) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(form));
  if (iswhitespace(form) || category == UTF8PROC_CATEGORY_CC || iscombiningmark(form)) {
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
  const bool read = in.object(strings::any, [&](std::string_view key) {
    switch (keys.find(in, key, "\"alphabet\"")) {
      case 0: return in.decoded(tally.alphabetname);
      case 1:
        return in.array([&] {
          letterclass letters;
          const bool ok = in.array([&] {
            std::string form;
            if (!in.decoded(form)) return false;
            const std::vector<char32_t> points = pointsof(form);
            if (points.size() != 1) return in.fail("a form of the alphabet that is not one code point");
            if (const std::string why = whynotform(points.front()); !why.empty()) return in.fail(why);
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
  // A classic tally is written without "alphabet" (version 1, or 3 without it): a
  // document that names the classic alphabet is none that glyphstat writes.
  if (tally.classic()) return in.fail("the alphabet \"classic\" named in \"alphabet\", which a classic tally has not");
  return true;
}

// The first pass of version 2: the alphabet, which names the letters of the lists.
bool readalphabetpass(reader& in, Tally& tally, std::size_t alphabetat) {
  if (alphabetat == std::string_view::npos) return in.reject("no \"alphabet\"");
  in.seek(alphabetat);
  return readalphabetfield(in, tally);
}

bool readalphabody(reader& in, Tally& tally, std::array<count, 7>& totals, int version) {
  // Symbols by printed form, and by the two forms of a pair.
  std::unordered_map<char32_t, std::uint32_t> symbolof;
  for (std::uint32_t symbol = 1; symbol <= tally.classcount(); ++symbol) {
    symbolof[tally.letters.classes[symbol - 1].forms.front()] = symbol;
  }
  const std::uint32_t spaced = tally.spacesymbol();
  tally.lettercount.assign(spaced + 1, 0);

  // A list of letters or pairs: each entry's count goes where `place` says.
  const auto readlist = [&](const char* name, bool pairs, auto&& place) {
    std::map<std::uint64_t, bool> listed;
    const std::string where = std::string("an entry of \"") + name + "\"";
    return in.array([&] {
      keyset keys({pairs ? "pair" : "letter", "count", "percent"}, 2);
      std::string label;
      count value = 0;
      const bool read = in.object(strings::plain, [&](std::string_view key) {
        std::string_view ignored;
        switch (keys.find(in, key, where)) {
          case 0: return in.decoded(label);
          case 1: return in.countvalue(value);
          case 2: return in.number(ignored);
          default: return false;
        }
      });
      if (!read || !keys.complete(in, where)) return false;
      const std::vector<char32_t> points = pointsof(label);
      std::vector<std::uint32_t> symbols;
      for (const char32_t c : points) {
        const auto found = symbolof.find(c);
        if (found != symbolof.end()) symbols.push_back(found->second);
      }
      if (points.size() != (pairs ? 2u : 1u) || symbols.size() != points.size()) {
        return in.fail("\"" + shown(label) + "\" is not " + (pairs ? "a pair of letters" : "a letter") +
                       " of the alphabet in \"" + name + "\"");
      }
      const std::uint64_t key = pairkey(symbols.front(), symbols.back());
      if (!listed.emplace(key, true).second) return in.fail("\"" + shown(label) + "\" listed twice in \"" + name + "\"");
      if (value != 0) place(symbols.front(), symbols.back(), value);
      return true;
    });
  };
  const auto setpair = [&](std::uint32_t earlier, std::uint32_t later, count value) {
    tally.digraphcount[pairkey(earlier, later)] = value;
  };

  keyset top(topkeys({"format", "version", "alphabet", "reading", "illformed", "totals", "letters", "doubled",
                      "initial", "ending", "digraphs"},
                     version),
             11);
  std::vector<bool> gramseen(gramfieldnames.size());
  // A gram in an alphabet is letters of the alphabet (each by its printed form) and spaces.
  std::vector<char32_t> points;
  utf8decoder decoder;
  const auto alphagram = [&](reader& from, std::string& text, std::vector<std::uint32_t>& symbols) {
    if (!from.decoded(text)) return false;
    points.clear();
    decoder.decode({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, points);
    decoder.finish(points);
    for (const char32_t c : points) {
      const auto found = symbolof.find(c);
      if (c != U' ' && found == symbolof.end()) {
        return from.fail("\"" + shown(text) + "\" holds a character that is no letter of the alphabet or space");
      }
      symbols.push_back(c == U' ' ? spaced : found->second);
    }
    // The decoder takes a leading U+FEFF for a byte order mark: it is no letter here.
    if (text.starts_with("\xEF\xBB\xBF")) return from.fail("\"" + shown(text) + "\" holds a character that is no letter of the alphabet or space");
    return true;
  };
  const bool read = in.object(strings::plain, [&](std::string_view key) {
    std::string_view ignored;
    count value = 0;
    const int index = top.find(in, key, "the document");
    switch (index) {
      case 0: return in.string(ignored, strings::plain);
      case 1: return in.countvalue(value);
      case 2: return in.skipvalue(1);
      case 3: {
        keyset fields({"encoding", "ignore-case", "fold-accents"}, 3);
        return in.object(strings::plain, [&](std::string_view name) {
          switch (fields.find(in, name, "\"reading\"")) {
            case 0: return in.decoded(tally.reading.encoding);
            case 1: return in.boolean(tally.reading.ignorecase);
            case 2: return in.boolean(tally.reading.foldaccents);
            default: return false;
          }
        }) && fields.complete(in, "\"reading\"");
      }
      case 4: return in.countvalue(tally.illformed);
      case 5: {
        keyset names({"letters", "doubled", "initial", "ending", "digraphs", "spaces", "spacepairs"}, 7);
        return in.object(strings::plain, [&](std::string_view name) {
          const int total = names.find(in, name, "\"totals\"");
          return total >= 0 && in.countvalue(totals[static_cast<std::size_t>(total)]);
        }) && names.complete(in, "\"totals\"");
      }
      case 6:
        return readlist("letters", false, [&](std::uint32_t s, std::uint32_t, count v) { tally.lettercount[s] = v; });
      case 7: return readlist("doubled", false, [&](std::uint32_t s, std::uint32_t, count v) { setpair(s, s, v); });
      case 8:
        return readlist("initial", false, [&](std::uint32_t s, std::uint32_t, count v) { setpair(spaced, s, v); });
      case 9:
        return readlist("ending", false, [&](std::uint32_t s, std::uint32_t, count v) { setpair(s, spaced, v); });
      case 10: return readlist("digraphs", true, setpair);
      case -1: return false;
      default: {
        if (key == statsfield) return in.skipvalue(1);
        const auto field = static_cast<std::size_t>(index - 11);
        gramseen[field] = true;
        return readgramfield(in, field, tally.grams, alphagram);
      }
    }
  });
  if (!read || !top.complete(in, "the document") || !in.atend()) return false;
  if (version == gramtallyversion && !finishgrams(in, tally.grams, gramseen)) return false;
  tally.lettercount[spaced] = totals[5];
  if (totals[6] != 0) setpair(spaced, spaced, totals[6]);
  return true;
}

void readalpha(reader& in, jsonresult& result, std::size_t alphabetat) {
  Tally& tally = result.tally;
  tally = emptytally({}, {}, {});
  std::array<count, 7> totals{};
  if (!readalphabetpass(in, tally, alphabetat)) {
    result.error = in.error();
    return;
  }
  in.rewind();
  if (!readalphabody(in, tally, totals, result.version)) {
    result.error = in.error();
    return;
  }
  if (const std::string wrong = checktally(tally); !wrong.empty()) {
    result.error = "inconsistent counts: " + wrong;
    return;
  }
  const tallytotals made = totalsof(tally);
  const std::array<count, 5> sums = {made.letters, made.doubled, made.initial, made.ending, made.digraphs};
  const char* names[] = {"letter", "doubled", "initial", "ending", "digraph"};
  for (std::size_t at = 0; at < sums.size(); ++at) {
    if (sums[at] != totals[at]) {
      result.error = std::string("inconsistent counts: the ") + names[at] + " total is not the sum of its counts";
      if (at == 4) result.error = "inconsistent counts: the digraph total is not the letter total minus one";
      return;
    }
  }
  result.ok = true;
}

}  // namespace

jsonresult readjson(std::string_view document) {
  jsonresult result;
  if (document.size() > maxtallybytes) {
    result.error = "longer than any tally (" + std::to_string(maxtallybytes >> 20) + " MiB)";
    return result;
  }
  reader in(document);
  std::size_t alphabetat = std::string_view::npos;
  if (!readheader(in, result.version, alphabetat)) {
    result.error = in.error();
    return result;
  }
  in.rewind();
  if (result.version == alphatallyversion ||
      (result.version == gramtallyversion && alphabetat != std::string_view::npos)) {
    readalpha(in, result, alphabetat);
    return result;
  }
  classicbody body;
  if (!readbody(in, body, result.version)) {
    result.error = in.error();
    return result;
  }
  // The lists first, then the tally they make: a wrong letter total is named as
  // such, not as a digraph total that disagrees with it.
  if (std::string wrong = whyinconsistent(body); !wrong.empty()) {
    result.error = "inconsistent counts: " + wrong;
    return result;
  }
  const count pairtotal = body.pairtotal;
  result.tally = tallyof(body);
  if (const std::string wrong = checktally(result.tally); !wrong.empty()) {
    result.error = "inconsistent counts: " + wrong;
  } else if (pairtotal != digraphtotal(result.tally)) {
    result.error = "inconsistent counts: the digraph total is not the letter total minus one";
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace glyphstat
