#include "read/alphabets.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "read/unicode.hpp"

namespace glyphstat {

namespace {

// Whether `c` shows as itself: a letter, number, punctuation or symbol.
bool shows(char32_t c) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO &&
         !(category >= UTF8PROC_CATEGORY_MN && category <= UTF8PROC_CATEGORY_ME);
}

// Code points as a message shows them: in quotes if they all show as themselves, and
// as U+XXXX otherwise, so that no control or formatting character reaches the
// terminal; at most 8 of them.
std::string describe(const std::vector<char32_t>& points) {
  constexpr std::size_t most = 8;
  const std::size_t count = std::min(points.size(), most);
  const bool allshow = std::all_of(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(count), shows);
  std::string text = allshow ? "\"" : "";
  for (std::size_t at = 0; at < count; ++at) {
    if (allshow) {
      text += utf8of(points[at]);
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "%sU+%04X", at == 0 ? "" : " ", static_cast<unsigned>(points[at]));
      text += code;
    }
  }
  if (points.size() > most) text += "...";
  if (allshow) text += "\"";
  return text;
}

std::string describe(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return shows(c) ? describe(std::vector<char32_t>{c}) + " (" + code + ")" : code;
}

// The lines of `points`, each without its line feed and a CR before it.
std::vector<std::vector<char32_t>> linesof(const std::vector<char32_t>& points) {
  std::vector<std::vector<char32_t>> lines(1);
  for (const char32_t c : points) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

// The space- and tab-separated words of `line`.
std::vector<std::vector<char32_t>> wordsof(const std::vector<char32_t>& line) {
  std::vector<std::vector<char32_t>> words;
  bool inword = false;
  for (const char32_t c : line) {
    if (c == ' ' || c == '\t') {
      inword = false;
      continue;
    }
    if (!inword) words.emplace_back();
    words.back().push_back(c);
    inword = true;
  }
  return words;
}

// The code point a word names as U+ and 4 to 6 hexadecimal digits ("U+000A"), or 0 if
// it names none that way.
char32_t namedpoint(const std::vector<char32_t>& word) {
  if (word.size() < 6 || word.size() > 8 || word[0] != 'U' || word[1] != '+') return 0;
  char32_t value = 0;
  for (std::size_t at = 2; at < word.size(); ++at) {
    const char32_t c = word[at];
    const int digit = c >= '0' && c <= '9' ? static_cast<int>(c - '0')
                      : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10)
                      : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10)
                                             : -1;
    if (digit < 0) return 0;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

}  // namespace

alphabetresult readalphabet(std::string_view text) {
  alphabetresult result;
  std::vector<char32_t> points;
  utf8decoder decoder;  // skips a byte order mark at the start
  decoder.decode({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, points);
  decoder.finish(points);
  std::map<char32_t, std::size_t> firstline;  // every form so far, and its line
  const std::vector<std::vector<char32_t>> lines = linesof(points);
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const auto fail = [&](const std::string& what) {
      result.error = "line " + std::to_string(number) + ": " + what;
      return result;
    };
    const std::vector<char32_t>& line = lines[number - 1];
    // Comment lines too must be UTF-8, so that a file in another encoding is named as such.
    if (std::find(line.begin(), line.end(), illformed) != line.end()) return fail("not UTF-8 text");
    const std::vector<std::vector<char32_t>> words = wordsof(line);
    if (words.empty() || words.front().front() == '#') continue;

    letterclass letters;
    for (const std::vector<char32_t>& word : words) {
      // A key that is whitespace or a control (Enter, Tab) can only be named by its
      // code point, and never as the printed form, which the report shows.
      const char32_t named = namedpoint(word);
      if (named != 0) {
        if (named > 0x10FFFF || (named >= 0xD800 && named <= 0xDFFF)) {
          return fail(describe(word) + " names no code point");
        }
        const bool key = iswhitespace(named) ||
                         utf8proc_category(static_cast<utf8proc_int32_t>(named)) == UTF8PROC_CATEGORY_CC;
        if (key && letters.forms.empty()) {
          return fail(describe(named) + " can't be the printed form of its class: give the class one first (\"\u00B6 " +
                      describe(named) + "\")");
        }
      }
      std::vector<char32_t> normal;
      nfcstream nfc;
      if (named != 0) {
        nfc.add(named, normal);
      } else {
        for (const char32_t c : word) nfc.add(c, normal);
      }
      nfc.finish(normal);
      if (normal.size() != 1) {
        return fail(describe(normal) + " is " + std::to_string(normal.size()) +
                    " code points, and a form is one (after NFC)");
      }
      const char32_t form = normal.front();
      const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(form));
      if (named == 0 && iswhitespace(form)) {
        return fail(describe(form) + " is whitespace, which separates words (a whitespace key is named by its code point: " +
                    describe(form) + ")");
      }
      if (named == 0 && category == UTF8PROC_CATEGORY_CC) {
        return fail(describe(form) + " is a control character (a control key is named by its code point: " +
                    describe(form) + ")");
      }
      if (iscombiningmark(form)) {
        return fail(describe(form) + " is a combining mark, which belongs to the letter before it");
      }
      if (const auto seen = firstline.find(form); seen != firstline.end()) {
        return fail(describe(form) + " is listed twice (first on line " + std::to_string(seen->second) + ")");
      }
      firstline.emplace(form, number);
      letters.forms.push_back(form);
    }
    if (result.letters.classes.size() == mostclasses) {
      return fail("more than " + std::to_string(mostclasses) + " letter classes");
    }
    result.letters.classes.push_back(std::move(letters));
  }
  if (result.letters.classes.empty()) {
    result.error = "no letter class in it";
    return result;
  }
  result.ok = true;
  return result;
}

namespace {

constexpr builtinalphabet builtins[] = {
#include "read/builtinalphabets.inc"
};

}  // namespace

std::span<const builtinalphabet> builtinalphabets() { return builtins; }

const builtinalphabet* findbuiltin(std::string_view name) {
  for (const builtinalphabet& builtin : builtins) {
    if (samename(name, builtin.name)) return &builtin;
  }
  return nullptr;
}

bool samename(std::string_view given, std::string_view name) {
  return given.size() == name.size() && std::equal(given.begin(), given.end(), name.begin(), [](char a, char b) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

}  // namespace glyphstat
