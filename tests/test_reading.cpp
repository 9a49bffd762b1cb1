// Reading Unicode text in an alphabet, rule by rule, for blocks cut anywhere: what
// each code point becomes, and which classes -i makes of an alphabet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"

namespace glyphstat {
namespace {

alphabet alphabetof(const std::string& text) {
  const alphabetresult read = readalphabet(text);
  EXPECT_TRUE(read.ok) << read.error;
  return read.letters;
}

// The symbols as text: a class by its printed form, "_" the space, "#" a non-letter.
std::string shown(const symbolmap& map, const std::vector<std::uint32_t>& symbols) {
  std::string out;
  for (const std::uint32_t symbol : symbols) {
    if (symbol == 0) {
      out += '#';
    } else if (symbol == map.spacesymbol()) {
      out += '_';
    } else {
      out += utf8of(map.classes().classes[symbol - 1].forms.front());
    }
  }
  return out;
}

std::string readincuts(const symbolmap& map, const std::string& text, std::size_t cut, std::uint64_t* ill = nullptr) {
  unicodereader reader(map);
  std::vector<std::uint32_t> out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  reader.read({bytes, cut}, out);
  reader.read({bytes + cut, text.size() - cut}, out);
  reader.finish(out);
  if (ill != nullptr) *ill = reader.illformedcount();
  return shown(map, out);
}

const std::string latin =
    "A\nB\nC\nE\nI\nO\nS\nU\nÄ\nÖ\nÜ\na\nb\nc\ne\ni\no\ns\nu\nß\nä\nö\nü\n/ ?\n";

TEST(Reading, EachCodePointBecomesWhatTheRulesSay) {
  struct readcase {
    const char* name;
    std::string alphabettext;
    readingrules rules;
    std::string text;
    std::string symbols;
    std::uint64_t illformed = 0;
  };
  const std::vector<readcase> cases = {
      {"letters with marks of their own", latin, {}, "Straße über", "S##aße_übe#"},
      {"a letter and a combining mark compose", latin, {}, "u\xcc\x88" "b", "üb"},
      {"a letter not in the alphabet is a non-letter", latin, {}, "café", "ca##"},
      {"with fold-accents it counts as its base letter", latin, {.foldaccents = true}, "café", "ca#e"},
      {"a letter of the alphabet keeps its class under fold-accents", latin, {.foldaccents = true}, "äé", "äe"},
      {"every White_Space code point separates words",
       latin, {}, "a\tb\nc\xc2\xa0" "e\xe2\x80\xa8i\xe3\x80\x80o", "a_b_c_e_i_o"},
      {"a mark that composes with nothing is skipped, not a break", latin, {}, "b\xcc\xb4" "c", "bc"},
      {"punctuation as a class", latin, {}, "a/b?c!", "a/b/c#"},
      {"ill-formed UTF-8: each maximal subpart one non-letter", latin, {}, "a\xff\xe2\x82" "b\xc0", "a##b#", 3},
      {"a byte order mark at the start", latin, {}, "\xef\xbb\xbf" "ab", "ab"},
      {"ignore case lowers text and alphabet", latin, {.ignorecase = true}, "ÄBc", "äbc"},
      {"ignore case, Turkish", "I\nİ\nı\ni\n", {.ignorecase = true, .turkish = true}, "Iİıi", "ıiıi"},
      {"ignore case, not Turkish", "I\nİ\nı\ni\n", {.ignorecase = true}, "Iİıi", "iiıi"},
  };
  for (const readcase& c : cases) {
    const symbolmap map(alphabetof(c.alphabettext), c.rules);
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      std::uint64_t ill = 0;
      EXPECT_EQ(readincuts(map, c.text, cut, &ill), c.symbols) << c.name << ", cut at " << cut;
      EXPECT_EQ(ill, c.illformed) << c.name;
    }
  }
}

// Text in another encoding is read by the same rules once it is code points.
TEST(Reading, ReadsOtherEncodings) {
  const symbolmap map(alphabetof(latin), {});
  const std::string text = "Stra\xdf" "e \xfc" "ber\x81";  // Windows-1252, with a byte it leaves undefined
  const std::unique_ptr<encodingdecoder> encoding = encodingdecoder::open("CP1252");
  ASSERT_NE(encoding, nullptr);
  unicodereader reader(map, encoding.get());
  std::vector<std::uint32_t> out;
  reader.read({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, out);
  reader.finish(out);
  EXPECT_EQ(shown(map, out), "S##aße_übe##");
  EXPECT_EQ(reader.illformedcount(), 1u);
}

// Under -i, classes whose forms become equal are one class, in the place of the
// first, printed in lower case; without it every class stays as written.
TEST(Reading, IgnoreCaseMergesClassesInThePlaceOfTheFirst) {
  const alphabet letters = alphabetof("b\nA\nc C\na\nI\n");
  const auto classesof = [](const symbolmap& map) {
    std::string out;
    for (const letterclass& c : map.classes().classes) {
      out += '[';
      for (const char32_t form : c.forms) out += utf8of(form);
      out += ']';
    }
    return out;
  };
  EXPECT_EQ(classesof(symbolmap(letters, {})), "[b][A][cC][a][I]");
  EXPECT_EQ(classesof(symbolmap(letters, {.ignorecase = true})), "[b][a][c][i]");
  EXPECT_EQ(classesof(symbolmap(letters, {.ignorecase = true, .turkish = true})), "[b][a][c][ı]");
  EXPECT_EQ(symbolmap(letters, {.ignorecase = true}).spacesymbol(), 5u);
}

}  // namespace
}  // namespace glyphstat
