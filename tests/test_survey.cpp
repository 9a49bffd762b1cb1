// The survey of what the classic reading leaves out: which texts look like UTF-8
// letters and which alphabet is named for them, the same counts for every way of
// cutting a text into blocks, and the bounds it reads within.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "read/alphabets.hpp"
#include "read/survey.hpp"
#include "read/unicode.hpp"

namespace glyphstat {
namespace {

std::span<const unsigned char> bytesof(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

utf8survey surveyed(const std::string& text) {
  utf8survey survey;
  survey.add(bytesof(text));
  survey.finish();
  return survey;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int at = 0; at < times; ++at) out += text;
  return out;
}

TEST(Survey, NamesTheAlphabetOfUtf8Letters) {
  const std::string english = repeated("the quick brown fox jumps over the lazy dog ", 10);  // 350 letters
  struct example {
    const char* what;
    std::string text;
    std::string alphabet;
  };
  const std::vector<example> examples = {
      {"ASCII", english, ""},
      {"German", "Grüße aus München: schöne Äpfel über alles.", "de"},
      {"Russian", "Съешь же ещё этих мягких французских булок, да выпей чаю.", "ru"},
      {"Ukrainian", "Їжак і ґава єдині.", "uk"},
      // Danish and Norwegian share every letter: neither is named, the Latin script is.
      {"Danish", "blåbær og rødgrød på en tallerken", "la"},
      {"Greek and Cyrillic, neither script nine in ten", "Ελληνικά γράμματα и кириллица", "auto"},
      {"the same letters in ISO-8859-1", "Gr\xfc\xdf" "e aus M\xfcnchen: sch\xf6ne \xc4pfel \xfc" "ber alles.", ""},
      {"one letter beyond ASCII in more than a hundred", english + "caf\xc3\xa9", ""},
      {"one in fifty", repeated("abcdefghijklmnopqrstuvwxy ", 2) + "\xc3\xa9", "la"},
      {"no letters beyond ASCII, only symbols", english + "\xe2\x80\x94 \xc2\xa9 \xe2\x82\xac", ""},
      // A byte order mark is no letter; the text after it is.
      {"a byte order mark", "\xef\xbb\xbfGrüße", "de"},
      {"more than one in ten ill-formed", repeated("Grüße ", 4) + "\xff", ""},
      {"one in ten ill-formed", repeated("Grüße ", 5) + "\xff", "de"},
  };
  for (const example& each : examples) {
    EXPECT_EQ(suggestalphabet(surveyed(each.text)), each.alphabet) << each.what;
  }
}

TEST(Survey, CountsTheSameInBlocksCutAnywhere) {
  const std::string text = "Ab\r\nГде ёж? \xe2\x82\xac \xf0\x9f\x98\x80 \xff\xc3 zZ\x1a" "after Ω";
  const utf8survey whole = surveyed(text);
  EXPECT_EQ(whole.asciiletters, 4u);  // A b z Z
  EXPECT_EQ(whole.letters, 5u);    // Где ёж
  EXPECT_EQ(whole.others, 2u);     // the euro sign and the emoji
  EXPECT_EQ(whole.illformed, 2u);  // 0xFF, and 0xC3 before a space
  EXPECT_EQ(whole.each.at(U'ё'), 1u);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t second = cut; second <= text.size(); second += 3) {
      utf8survey survey;
      survey.add(bytesof(text).first(cut));
      survey.add(bytesof(text).subspan(cut, second - cut));
      survey.add(bytesof(text).subspan(second));
      survey.finish();
      ASSERT_EQ(survey.asciiletters, whole.asciiletters) << cut << " " << second;
      ASSERT_EQ(survey.letters, whole.letters) << cut << " " << second;
      ASSERT_EQ(survey.others, whole.others) << cut << " " << second;
      ASSERT_EQ(survey.illformed, whole.illformed) << cut << " " << second;
      ASSERT_EQ(survey.each, whole.each) << cut << " " << second;
    }
  }
}

// Letters counted eight bytes at a time, among every ASCII byte, the neighbours of
// the letters ('@', '[', '`', '{') included, at every length and offset.
TEST(Survey, CountsTheAsciiLettersOfAnyText) {
  std::mt19937 random(7);
  std::string text;
  for (int at = 0; at < 5000; ++at) text += static_cast<char>(random() % 0x80);
  std::replace(text.begin(), text.end(), '\x1a', ' ');  // which would end the text
  for (const std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{2040},
                                   std::size_t{2041}, std::size_t{4999}}) {
    for (std::size_t from = 0; from < 9; ++from) {
      const std::string part = text.substr(from, length);
      const auto expected = static_cast<std::uint64_t>(
          std::count_if(part.begin(), part.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
      utf8survey survey;
      survey.add(bytesof(part));
      ASSERT_EQ(survey.asciiletters, expected) << length << " bytes from " << from;
    }
  }
}

TEST(Survey, ReadsTheFirstMebibyteOnly) {
  std::string text(surveybytes - 1, 'a');
  text += "\xc3\xa4" "bc";  // the letter's second byte is past the survey: cut short
  utf8survey survey;
  survey.add(bytesof(text));
  EXPECT_TRUE(survey.full());
  survey.finish();
  EXPECT_EQ(survey.asciiletters, surveybytes - 1);
  EXPECT_EQ(survey.letters, 0u);
  EXPECT_EQ(survey.illformed, 1u);
}

TEST(Survey, StopsAfterItsSequencesBeyondAscii) {
  const std::string text = repeated("ж a", static_cast<int>(surveysequences) + 100);
  for (const std::size_t piece : {text.size(), std::size_t{997}, std::size_t{1}}) {
    utf8survey survey;
    for (std::size_t at = 0; at < text.size(); at += piece) survey.add(bytesof(text).subspan(at, std::min(piece, text.size() - at)));
    EXPECT_TRUE(survey.full());
    survey.finish();
    EXPECT_EQ(survey.letters, surveysequences) << piece;
    EXPECT_EQ(survey.asciiletters, surveysequences - 1) << piece;  // the a after the last ж is not surveyed
  }
}

// The survey finds a letter in a built-in alphabet by its bytes in the alphabet's
// text, which holds nothing but its forms and whitespace.
TEST(Survey, BuiltInTextsHoldOnlyTheirForms) {
  for (const builtinalphabet& builtin : builtinalphabets()) {
    std::u32string forms;
    for (const letterclass& letters : readalphabet(builtin.text).letters.classes) forms += letters.forms;
    utf8decoder decoder;
    std::vector<char32_t> points;
    decoder.decode(bytesof(builtin.text), points);
    decoder.finish(points);
    std::u32string written;
    for (const char32_t c : points) {
      if (!iswhitespace(c)) written += c;
    }
    EXPECT_EQ(written, forms) << builtin.name;
  }
}

TEST(Survey, FindsAHighByteAnywhereInABlock) {
  for (std::size_t size = 0; size <= 80; ++size) {
    std::vector<unsigned char> block(size, 0x7F);
    EXPECT_FALSE(anyhighbyte(block)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      block[at] = 0x80;
      EXPECT_TRUE(anyhighbyte(block)) << size << " " << at;
      block[at] = 0x7F;
    }
  }
}

}  // namespace
}  // namespace glyphstat
