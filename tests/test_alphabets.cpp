// Alphabet files as users write them, every way one is refused, and the built-in
// alphabets, which are written in the same format.
#include <utf8proc.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "read/alphabets.hpp"
#include "read/unicode.hpp"

namespace glyphstat {
namespace {

std::string utf8(std::u32string_view points) {
  std::string text;
  for (const char32_t c : points) text += utf8of(c);
  return text;
}

std::string shown(const alphabet& letters) {
  std::string out;
  for (const letterclass& c : letters.classes) {
    out += '[';
    out += utf8(c.forms);
    out += ']';
  }
  return out;
}

TEST(Alphabets, ReadsWhatUsersWrite) {
  struct readcase {
    const char* name;
    std::string text;
    std::string classes;  // each class's forms, run together, in brackets
  };
  const std::vector<readcase> cases = {
      {"classes, forms, comments, blank lines, tabs and CR LF", "# a layout\n\nA a\n/\t?\r\n  # indented\nZ", "[Aa][/?][Z]"},
      {"a form is one code point after NFC", "e\xcc\x81 E\xcc\x81", "[\xc3\xa9\xc3\x89]"},
      {"a byte order mark at the start", "\xef\xbb\xbfx\ny", "[x][y]"},
      {"no line feed at the end, spaces around", "  q  ", "[q]"},
      {"a hash inside a class is a form", "a #", "[a#]"},
  };
  for (const readcase& c : cases) {
    const alphabetresult read = readalphabet(c.text);
    EXPECT_TRUE(read.ok) << c.name << ": " << read.error;
    EXPECT_EQ(shown(read.letters), c.classes) << c.name;
  }
  std::string most;
  for (std::size_t n = 0; n < mostclasses; ++n) most += utf8of(static_cast<char32_t>(0x4E00 + n)) + "\n";
  EXPECT_TRUE(readalphabet(most).ok) << "as many classes as can be held";
}

TEST(Alphabets, RefusesBadFilesSayingWhereAndWhy) {
  struct badcase {
    const char* name;
    std::string text;
    std::string says;
  };
  std::string toomany;
  for (std::size_t n = 0; n <= mostclasses; ++n) toomany += utf8of(static_cast<char32_t>(0x4E00 + n)) + "\n";
  const std::vector<badcase> cases = {
      {"not UTF-8", "a\n\xff\n", "line 2: not UTF-8 text"},
      {"not UTF-8 in a comment", "# caf\xe9\n", "line 1: not UTF-8 text"},
      {"a form twice in one class", "a a", "line 1: \"a\" (U+0061) is listed twice (first on line 1)"},
      {"a form twice in two classes", "a\nb\nA a", "line 3: \"a\" (U+0061) is listed twice (first on line 1)"},
      {"the same form after NFC", "\xc3\xa9\ne\xcc\x81", "line 2: \"\xc3\xa9\" (U+00E9) is listed twice (first on line 1)"},
      {"whitespace", "a\n\xc2\xa0", "line 2: U+00A0 is whitespace"},
      {"a control character", "\x07", "line 1: U+0007 is a control character"},
      {"a key named by its code point as the printed form", "a\nU+000A \xC2\xB6", "line 2: U+000A can't be the printed form"},
      {"a code point past Unicode", "x U+110000", "line 1: \"U+110000\" names no code point"},
      {"a surrogate", "x U+D800", "line 1: \"U+D800\" names no code point"},
      {"a combining mark by its code point", "a U+0301", "line 1: U+0301 is a combining mark"},
      {"a key named twice", "\xC2\xB6 U+000A\nx U+000a", "line 2: U+000A is listed twice"},
      {"a combining mark", "a \xcc\x81", "line 1: U+0301 is a combining mark"},
      {"two code points", "ch", "line 1: \"ch\" is 2 code points, and a form is one (after NFC)"},
      {"a formatting character is shown by its number", "a\xe2\x80\xae", "line 1: U+0061 U+202E is 2 code points"},
      {"a long word is shown clipped", std::string(100, 'x'), "line 1: \"xxxxxxxx...\" is 100 code points"},
      {"no class at all", "# nothing\n\n   \n", "no letter class in it"},
      {"more classes than can be held", toomany, "line 1001: more than 1000 letter classes"},
  };
  for (const badcase& c : cases) {
    const alphabetresult read = readalphabet(c.text);
    EXPECT_FALSE(read.ok) << c.name;
    EXPECT_EQ(read.error.substr(0, c.says.size()), c.says) << c.name << ": says \"" << read.error << "\"";
  }
}

// Whitespace and control keys are named by their code points, after a printed form;
// any other code point may be named so too.
TEST(Alphabets, NamesKeysByTheirCodePoints) {
  const alphabetresult read = readalphabet("\xC2\xB6 U+000A\n\xE2\x87\xA5 U+0009\nb U+0041 U+00e9\n");
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.letters.classes,
            (std::vector<letterclass>{{U"\u00B6\n"}, {U"\u21E5\t"}, {U"bA\u00E9"}}));
}

// The lower case of an upper-case letter, as the language has it.
char32_t lowerof(char32_t c, const std::string& language) {
  if (language == "tr" && c == 'I') return 0x131;    // dotless i
  if (language == "tr" && c == 0x130) return 'i';    // I with a dot
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// Every built-in alphabet reads as a file would, under a name of its own, with its
// upper-case letters first and its lower-case letters after them in the same order;
// a class's other forms are of the same case as its first.
TEST(Alphabets, BuiltInsAreSoundAlphabets) {
  std::set<std::string> names;
  for (const builtinalphabet& builtin : builtinalphabets()) {
    const std::string name = builtin.name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "a name given twice";
    const alphabetresult read = readalphabet(builtin.text);
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<char32_t> upper, lower;
    for (const letterclass& c : read.letters.classes) {
      const char32_t form = c.forms.front();
      const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(form));
      ASSERT_TRUE(category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL) << utf8of(form);
      for (const char32_t other : c.forms) {
        EXPECT_EQ(utf8proc_category(static_cast<utf8proc_int32_t>(other)), category) << utf8(c.forms);
      }
      if (category == UTF8PROC_CATEGORY_LU) {
        EXPECT_TRUE(lower.empty()) << utf8of(form) << " comes after a lower-case letter";
        upper.push_back(form);
      } else {
        lower.push_back(form);
      }
    }
    EXPECT_FALSE(upper.empty());
    // The upper-case letters, lowered, come in the lower-case block in their order.
    std::size_t at = 0;
    for (const char32_t c : upper) {
      const char32_t low = lowerof(c, name);
      while (at < lower.size() && lower[at] != low) ++at;
      EXPECT_LT(at, lower.size()) << utf8of(c) << " has no lower-case letter in its place";
    }
  }
  EXPECT_TRUE(names.count("en") && names.count("de") && names.count("ru")) << "the built-ins are there";
}

}  // namespace
}  // namespace glyphstat
