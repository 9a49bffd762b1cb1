/*
 * Turns tallies into JSON with writejson, reads them back with readjson, and compares tally with
 * tally, document with document, and the document's rows with those of the text report. Faulty
 * documents come from a good one: replaced() swaps a piece of its text, and the test then looks
 * for the expected words in the reader's error. The edits search for exact text, so they depend on
 * the spacing and key order that writejson produces. The first half uses classic tallies from
 * countall; the second builds tallies over named alphabets and with n-grams through alphacount,
 * gramcount and punctuation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common.hpp"
#include "count/gramcount.hpp"
#include "count/unicount.hpp"
#include "input/readjson.hpp"
#include "render/json.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

using testing_common::readfile;
using testing_common::countall;

using namespace std::string_literals;

// The document of "Hello World", written out by hand from the rules: the report's
// rows in the report's order, the space count and no space pairs.
TEST(Json, WritesTheDocumentOfAText) {
  // Compared byte for byte, so a change in indentation, key order or the number of decimals fails
  // here as well as a wrong count.
  EXPECT_EQ(writejson(countall("Hello World")), readfile(std::filesystem::path(GLYPHSTAT_GOLDEN) / "hello.json"));
  const Tally empty;
  // An empty tally still writes all seven totals and all five lists, each list as [] on one line.
  EXPECT_EQ(writejson(empty),
            "{\n  \"format\": \"glyphstat-tally\",\n  \"version\": 1,\n"
            "  \"totals\": {\"letters\": 0, \"doubled\": 0, \"initial\": 0, \"ending\": 0, \"digraphs\": 0, "
            "\"spaces\": 0, \"spacepairs\": 0},\n"
            "  \"letters\": [],\n  \"doubled\": [],\n  \"initial\": [],\n  \"ending\": [],\n  \"digraphs\": []\n}\n");
}

// Writing and reading back gives the tally written, for counted, folded and summed
// tallies, and for counts too large for a double.
TEST(Json, ReadsBackWhatItWrites) {
  std::vector<Tally> tallies;
  // The directory is walked in no fixed order, which does no harm because each tally is checked on
  // its own.
  for (const auto& entry : std::filesystem::directory_iterator(GLYPHSTAT_GOLDEN)) {
    if (entry.path().extension() == ".txt") tallies.push_back(countall(readfile(entry.path())));
  }
  // The fixed seed gives the same texts on every run, so a failure can be repeated. The raw
  // generator output is reduced with % because the library's distributions may give other numbers
  // on another platform.
  std::mt19937 random(7);
  // With three letters in two cases, doubled letters and repeated pairs are frequent; the space
  // stands twice among the nine characters, so that words stay short and runs of spaces occur.
  const std::string alphabet = "aAbBzZ  .";
  for (int text = 0; text < 30; ++text) {
    // Lengths run from 0 to 399, so an empty text can come up too.
    std::string bytes(random() % 400, ' ');
    for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
    tallies.push_back(countall(bytes));
    foldcase(tallies.back() = countall(bytes));
  }
  // Counts at the top of the 64-bit range, where a double would round: 2^64 - 1 would come back as
  // 2^64. The one pair has a count one less than its letter, because the reader refuses a digraph
  // total that is not the letter total minus one. The spaces are counted apart from the letters,
  // so they can hold the maximum as well.
  Tally huge;
  huge.lettercount[1] = ~count{0};
  huge.digraphcount[pairkey(1, 1)] = ~count{0} - 1;
  huge.lettercount[space] = ~count{0};
  tallies.push_back(huge);
  for (const Tally& tally : tallies) {
    // The result is asserted before its tally is used, and the document is printed on failure
    // because most of these tallies have no name to tell them apart.
    const jsonresult back = readjson(writejson(tally));
    ASSERT_TRUE(back.ok) << back.error << "\n" << writejson(tally);
    // A classic document does not say that it was folded: a folded tally reads back
    // as the tally of its lower-case letters, with the same document.
    if (!tally.reading.ignorecase) {
      EXPECT_EQ(back.tally, tally);
    }
    // This holds for folded tallies too: what was lost in reading, that case was ignored, does not
    // show in the document.
    EXPECT_EQ(writejson(back.tally), writejson(tally));
  }
}

// The rows of each list, "section: label count" a line, in the order a text shows them.
std::string reportrows(const std::string& report) {
  std::istringstream lines(report);
  std::string line, section, rows;
  while (std::getline(lines, line)) {
    // A title sets the section for the rows below it until the next title comes. The lines that
    // begin with "Total" match none of these, not even "Top", so they change nothing.
    for (const char* title : {"Letter use", "Doubled", "Initial", "Ending", "Top"}) {
      if (line.starts_with(title)) section = title;
    }
    // A row is a label of one or two characters followed by a colon and two spaces; headings and
    // total lines have no such colon near their start and are passed over.
    const std::size_t colon = line.find(":  ");
    if (colon == 0 || colon == std::string::npos || colon > 2) continue;
    // The doubled table shows "ee" for the letter e.
    const std::string label = section == "Doubled" ? line.substr(0, 1) : line.substr(0, colon);
    // stoull skips the padding and stops at the first character that is no digit, so the
    // percentages drop out: "a:  2147484000    50.0 ..." becomes "Letter use: a 2147484000".
    rows += section + ": " + label + " " + std::to_string(std::stoull(line.substr(colon + 1))) + "\n";
  }
  return rows;
}

// Gives the rows of a JSON document in the very form reportrows gives, so that the two strings can
// be compared whole, order included. It reads line by line and is no JSON parser: it needs the
// writer's own layout, with one entry a line.
std::string documentrows(const std::string& document) {
  // Each key of the document is paired with the title reportrows uses for the same section; the
  // titles must stay equal in both functions.
  const std::vector<std::pair<std::string, std::string>> sections = {
      {"\"letters\"", "Letter use"}, {"\"doubled\"", "Doubled"}, {"\"initial\"", "Initial"},
      {"\"ending\"", "Ending"}, {"\"digraphs\"", "Top"}};
  std::istringstream lines(document);
  std::string line, section, rows;
  while (std::getline(lines, line)) {
    // The key must follow exactly two spaces at the start of the line. The totals hold keys of the
    // same names, but their line begins with "totals", so they do not switch the section.
    for (const auto& [key, title] : sections) {
      if (line.starts_with("  " + key)) section = title;
    }
    // The first quote, colon, space, quote of an entry closes the key "letter" or "pair" and opens
    // its value, so the label starts 4 bytes further on and runs to the next quote. In the same
    // way the number starts 9 bytes after the start of "count".
    const std::size_t label = line.find("\": \"");
    const std::size_t number = line.find("\"count\": ");
    if (!line.starts_with("    {") || label == std::string::npos || number == std::string::npos) continue;
    rows += section + ": " + line.substr(label + 4, line.find('"', label + 4) - label - 4) + " " +
            std::to_string(std::stoull(line.substr(number + 9))) + "\n";
  }
  return rows;
}

// The lists hold the rows of the report, in its order (the report listing every pair).
TEST(Json, ListsTheReportsRowsInItsOrder) {
  for (const auto& entry : std::filesystem::directory_iterator(GLYPHSTAT_GOLDEN)) {
    if (entry.path().extension() != ".txt") continue;
    // The report is asked for maxdigraphs pairs, since a shorter list would lack rows that the
    // document has.
    const Tally tally = countall(readfile(entry.path()));
    EXPECT_EQ(documentrows(writejson(tally)), reportrows(renderreport(tally, maxdigraphs)))
        << entry.path().filename();
  }
}

// Replaces the first occurrence only, so `from` must be long enough to meet the right place:
// "letters": alone would meet the total, while "letters": [ meets the list. If the text is not
// there, the expectation fails and the document comes back unchanged, so an edit that no longer
// applies cannot pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no \"" << from << "\" in the document";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Documents that are fine though glyphstat would not write them so.
TEST(Json, ReadsAnyLayoutOfTheSameDocument) {
  // The two spaces make the space pair total 1 instead of 0. There are 10 letters, 3 of them l,
  // which gives the 30.0 percent that the edits below look for.
  const Tally tally = countall("Hello  World");
  const std::string document = writejson(tally);
  // Every space and line break can go, because no string in this document contains one.
  std::string packed;
  for (const char c : document) {
    if (c != ' ' && c != '\n') packed += c;
  }
  // The format line is cut from the top and put back before the closing brace, with a tab, a
  // carriage return and a line break around its colon. The reader must therefore not need the
  // format to come first.
  std::string reordered = replaced(document, "  \"format\": \"glyphstat-tally\",\n", "");
  reordered = replaced(reordered, "\n}\n", ",\n\"format\"\t:\r\n\"glyphstat-tally\"}");
  // The percentages carry no information for the reader: one may be missing, or be a number that
  // is plainly not the share, such as -3e-1, and the tally stays the same. An entry of count 0
  // equals no entry, and 2^64 - 1 is the largest count accepted.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no whitespace", packed},
      {"the format last, other whitespace", reordered},
      {"percent left out", replaced(document, ", \"percent\": 30.0", "")},
      {"percent in another form", replaced(document, "\"percent\": 30.0", "\"percent\": -3e-1")},
      {"an entry of count 0", replaced(document, "\"doubled\": [", "\"doubled\": [{\"letter\": \"Q\", \"count\": 0},")},
      {"a count of 2^64 - 1", replaced(document, "\"spaces\": 2", "\"spaces\": 18446744073709551615")},
  };
  for (const auto& [name, text] : cases) {
    const jsonresult back = readjson(text);
    EXPECT_TRUE(back.ok) << name << ": " << back.error;
    // That case really changes the number of spaces, so it only has to be accepted. The name is
    // made a std::string because comparing two char pointers would compare addresses.
    if (std::string(name) != "a count of 2^64 - 1") {
      EXPECT_EQ(back.tally, tally) << name;
    }
  }
}

// Each case spoils the document of "Hello  World" and names what the reader must say.
TEST(Json, RefusesBadDocumentsSayingWhy) {
  // The totals that the edits rely on: 10 letters, 9 digraphs, 1 doubled letter, 2 initial
  // letters, 2 spaces and 1 space pair. The ending total is 1, the o of Hello, because no
  // character follows the d of World.
  const std::string good = writejson(countall("Hello  World"));
  struct badcase {
    const char* name;
    std::string document;
    std::string says;
  };
  // A document can break several rules, so many cases fix which is named. Lowering l from 3 to 2
  // leaves it below its three pairs ll, lo and ld, yet the wrong letter total is reported first.
  // To reach the check of a doubled count against its pair, the total and the entry are both
  // raised to 2, so that their sum still agrees. Quoted text is cut after 40 bytes: one control
  // byte, "2J" and 37 x. The s suffix keeps a NUL that a plain literal would end at.
  const std::vector<badcase> cases = {
      {"empty", "", "line 1: the document ends early"},
      {"not JSON", "Hello World\n", "line 1: expected '{'"},
      {"an array", "[1, 2]", "expected '{'"},
      {"text after the document", good + "{}", "text after the end"},
      {"a NUL inside", replaced(good, "\"letters\": [", "\"letters\": [\0"s), "line 5:"},
      {"a control character in a string", replaced(good, "\"l\"", "\"\x01\""), "control character"},
      {"a missing comma", replaced(good, "\"version\": 1,", "\"version\": 1"), "line 4: expected ',' or '}'"},
      {"a trailing comma", replaced(good, "\"spacepairs\": 1}", "\"spacepairs\": 1,}"), "expected '\"'"},
      {"nesting to blow the stack", replaced(good, "{", "{\"x\": " + std::string(100000, '[')), "nested too deeply"},
      {"another format", replaced(good, "glyphstat-tally", "other-tally"), "not a glyphstat tally"},
      {"no format", replaced(good, "\"format\": \"glyphstat-tally\",", ""), "not a glyphstat tally"},
      {"a later version, with keys this one does not know",
       replaced(replaced(good, "\"version\": 1", "\"version\": 4"), "\"totals\": {", "\"totals\": {\"new\": 1, "),
       "unknown version 4 (this glyphstat reads versions 1, 2 and 3)"},
      {"version as a fraction", replaced(good, "\"version\": 1", "\"version\": 1.5"), "unknown version 1.5"},
      {"no version", replaced(good, "\"version\": 1,", ""), "no \"version\""},
      {"an unknown key", replaced(good, "\"version\": 1,", "\"version\": 1, \"extra\": 1,"), "unknown key \"extra\" in the document"},
      {"an unknown key in totals", replaced(good, "\"totals\": {", "\"totals\": {\"words\": 2, "), "unknown key \"words\" in \"totals\""},
      {"a key twice", replaced(good, "\"version\": 1,", "\"version\": 1, \"version\": 1,"), "\"version\" given twice"},
      {"a list missing", replaced(good, "\"ending\": [", "\"endings\": ["), "unknown key \"endings\""},
      {"a total missing", replaced(good, ", \"spacepairs\": 1", ""), "no \"spacepairs\" in \"totals\""},
      {"an entry without its count", replaced(good, "\"letter\": \"l\", \"count\": 3, ", "\"letter\": \"l\", "), "no \"count\""},
      {"a negative count", replaced(good, "\"count\": 3", "\"count\": -3"), "a negative count"},
      {"a fractional count", replaced(good, "\"count\": 3", "\"count\": 3.0"), "not a whole number"},
      {"an exponent", replaced(good, "\"count\": 3", "\"count\": 3e0"), "not a whole number"},
      {"a leading zero", replaced(good, "\"count\": 3", "\"count\": 03"), "expected ',' or '}'"},
      {"a count as a string", replaced(good, "\"count\": 3", "\"count\": \"3\""), "expected a number"},
      {"a count of 2^64", replaced(good, "\"spaces\": 2", "\"spaces\": 18446744073709551616"), "above 2^64 - 1"},
      {"a count far above 2^64", replaced(good, "\"spaces\": 2", "\"spaces\": 1" + std::string(40, '0')), "above 2^64 - 1"},
      {"a digit as a letter", replaced(good, "\"letter\": \"l\"", "\"letter\": \"1\""), "\"1\" is not a letter in \"letters\""},
      {"two letters as a letter", replaced(good, "\"letter\": \"l\"", "\"letter\": \"ll\""), "is not a letter"},
      {"an empty letter", replaced(good, "\"letter\": \"l\"", "\"letter\": \"\""), "is not a letter"},
      {"one letter as a pair", replaced(good, "\"pair\": \"ld\"", "\"pair\": \"l\""),
       "\"l\" is not a pair of letters in \"digraphs\""},
      {"a space in a pair", replaced(good, "\"pair\": \"ld\"", "\"pair\": \"l \""), "is not a pair of letters"},
      {"an escaped letter", replaced(good, "\"letter\": \"l\"", "\"letter\": \"\\u006c\""), "an escape"},
      {"a letter twice", replaced(good, "\"letter\": \"o\"", "\"letter\": \"l\""), "\"l\" listed twice in \"letters\""},
      {"a pair twice", replaced(good, "\"pair\": \"He\"", "\"pair\": \"ld\""), "\"ld\" listed twice in \"digraphs\""},
      {"a wrong digraph total", replaced(good, "\"digraphs\": 9", "\"digraphs\": 10"),
       "inconsistent counts: the digraph total is not the letter total minus one"},
      {"a changed count", replaced(good, "\"count\": 3", "\"count\": 4"), "inconsistent counts: the letter total"},
      {"a count lowered below its pairs is named as a wrong total first",
       replaced(good, "\"count\": 3", "\"count\": 2"),
       "inconsistent counts: the letter total is not the sum of the letter counts"},
      {"a doubled count that is not its pair's",
       replaced(replaced(good, "\"doubled\": 1,", "\"doubled\": 2,"), "{\"letter\": \"l\", \"count\": 1, \"percent\": 100.0}",
                "{\"letter\": \"l\", \"count\": 2, \"percent\": 100.0}"),
       "inconsistent counts: the doubled count of l is not the count of the pair ll"},
      {"a wrong doubled total", replaced(good, "\"doubled\": 1,", "\"doubled\": 2,"),
       "the doubled total is not the sum of the doubled counts"},
      {"a wrong initial total", replaced(good, "\"initial\": 2,", "\"initial\": 3,"),
       "the initial total is not the sum of the initial counts"},
      {"a wrong ending total", replaced(good, "\"ending\": 1,", "\"ending\": 2,"),
       "the ending total is not the sum of the ending counts"},
      {"pairs beyond the letters",
       replaced(good, "\"digraphs\": [", "\"digraphs\": [{\"pair\": \"Wd\", \"count\": 5},"),
       "inconsistent counts: W has more pairs"},
      {"a backslash as the last byte", "{\"format\": \"\\", "the document ends early"},
      {"a long key with control bytes is shown clipped and escaped",
       replaced(good, "\"version\": 1,", "\"version\": 1, \"\x9b" + std::string(100, 'k') + "\": 1,"),
       "unknown key \"\\x9b" + std::string(39, 'k') + "...\""},
      {"a huge letter with terminal controls is shown clipped and escaped",
       replaced(good, "\"letter\": \"l\"", "\"letter\": \"\x9b" "2J" + std::string(std::size_t{7} << 20, 'x') + "\""),
       "\"\\x9b2J" + std::string(37, 'x') + "...\" is not a letter"},
      {"a wrong letter total is named, not the digraph total that disagrees with it",
       replaced(good, "\"letters\": 10,", "\"letters\": 11,"),
       "inconsistent counts: the letter total is not the sum of the letter counts"},
      {"a huge version is shown clipped", replaced(good, "\"version\": 1", "\"version\": " + std::string(1000, '7')),
       "unknown version " + std::string(40, '7') + "... ("},
  };
  for (const badcase& c : cases) {
    // An exact-size copy, so that a read past the end is caught by the sanitizers.
    const std::unique_ptr<char[]> exact(new char[c.document.size()]);
    // The copy has no terminating NUL, and for the empty document it has no bytes at all, so the
    // reader must go by the size it is given.
    std::copy(c.document.begin(), c.document.end(), exact.get());
    const jsonresult back = readjson({exact.get(), c.document.size()});
    EXPECT_FALSE(back.ok) << c.name;
    EXPECT_NE(back.error.find(c.says), std::string::npos) << c.name << ": the reader says \"" << back.error << "\"";
    // Whatever the document holds, the message is one short line of printable text.
    EXPECT_LT(back.error.size(), 200u) << c.name;
    // The bounds leave out line breaks and DEL. Bytes above 0x7F fail as well, whether char is
    // signed, where they are negative, or unsigned.
    EXPECT_TRUE(std::all_of(back.error.begin(), back.error.end(), [](char b) { return b >= 0x20 && b < 0x7F; }))
        << c.name << ": " << back.error;
  }
}

// A document cut short anywhere is refused, never read as a smaller tally.
TEST(Json, RefusesEveryTruncation) {
  const std::string good = writejson(countall("Hello  World"));
  // The document ends with a line break after its last brace, so the brace marks the shortest text
  // that is complete.
  const std::size_t last = good.rfind('}');
  // The lengths run from 0 to `last`; the longest cut lacks only the closing brace and the line
  // break after it.
  for (std::size_t length = 0; length < last + 1; ++length) {
    EXPECT_FALSE(readjson(good.substr(0, length)).ok) << "cut to " << length << " bytes";
  }
  EXPECT_TRUE(readjson(good.substr(0, last + 1)).ok);
}

}  // namespace
}  // namespace glyphstat

namespace glyphstat {
namespace {

// Counts `text` with countreference, in the alphabet derived from the text itself for "auto" and
// in a built-in one for other names. The name must be that of a built-in alphabet, as the result
// of findbuiltin is used at once. `grams` comes in empty and says which lengths and gaps to count;
// the default asks for none.
Tally alphacount(const char* name, const std::string& text, readingrules rules = {}, const gramtally& grams = {}) {
  const symbolmap map = std::string(name) == "auto"
                            ? symbolmap(rules)
                            : symbolmap(readalphabet(findbuiltin(name)->text).letters, rules);
  Tally tally;
  tally.alphabetname = name;
  // The rules act through the map, but the document takes them from the tally, so they are set in
  // both; otherwise a tally would be written with a reading it was not counted by.
  tally.reading.ignorecase = rules.ignorecase;
  tally.reading.foldaccents = rules.foldaccents;
  tally.reading.squeeze = rules.squeeze;
  tally.grams = grams;
  // The single block is only a view of `text`, which must stay alive until the count is done.
  const std::vector<std::span<const unsigned char>> blocks = {
      {reinterpret_cast<const unsigned char*>(text.data()), text.size()}};
  countreference(tally, map, blocks);
  return tally;
}

// A classic tally of `text` with the n-grams of `grams` counted too.
Tally gramcount(const std::string& text, const gramtally& grams) {
  // The text is gone through twice: countall gives the letters and pairs, then classicsymbols,
  // with a scan state of its own, gives the symbols from which the n-grams are counted.
  Tally tally = countall(text);
  // Set before countgramsplain runs, since this tells it which lengths and gaps to count.
  tally.grams = grams;
  scanstate state;
  std::vector<std::uint8_t> symbols;
  classicsymbols(state, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}, symbols);
  // The classic symbols are bytes, while the n-gram counter takes 32-bit symbols, so they are
  // copied into a wider vector; `space` tells it which symbol separates words.
  countgramsplain(tally.grams, std::vector<std::uint32_t>(symbols.begin(), symbols.end()), space);
  return tally;
}

// A tally in an alphabet of punctuation, whose forms need escapes, named `name`.
Tally punctuation(const char* name, std::vector<count> letters, std::uint64_t pair) {
  // Filled in by hand, with no text counted. The symbols are numbered from 1 in the order of the
  // classes, so 1 is the quote, 2 the backslash, 3 the a, and 4, one past the last class, the
  // space. The entry at index 0 of `letters` stays 0. The caller must choose counts that fit the
  // pairs, or the reader refuses the document.
  Tally tally;
  tally.alphabetname = name;
  tally.letters.classes = {{{U'"', U'\''}}, {{U'\\'}}, {{U'a'}}};
  tally.lettercount = std::move(letters);
  tally.digraphcount = {{pairkey(4, 1), 1}, {pairkey(1, 2), 1}, {pairkey(2, 1), 1}, {pair, 1}};
  return tally;
}

// Each version gives back exactly the tally it was written from, as the same document:
// in every script, of either kind, with each length and gap asked for, spaces in grams
// and escapes where a form needs one; a classic tally without n-grams is version 1.
TEST(JsonAlphabets, RoundTrips) {
  // Enter and Tab as keys, after printed forms of their own: escaped in the document.
  const symbolmap keys(readalphabet("\xC2\xB6 U+000A\n\xE2\x87\xA5 U+0009\na\n").letters, {});
  Tally enterandtab = emptytally("keys.alphabet", keys.classes(), {});
  // Here the tab and the line breaks are letters of the alphabet and not spaces, and the last two
  // characters make a doubled Enter.
  const std::string keyed = "a\ta\n\n";
  const std::vector<std::span<const unsigned char>> blocks = {
      {reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size()}};
  countreference(enterandtab, keys, blocks);
  Tally punctuationgrams = punctuation("keys", {0, 3, 1, 1, 1}, pairkey(1, 1));
  // Trigrams and a gap of one letter are asked for, so both lists must be filled in to match. The
  // trigram 1, 2, 1 (quote, backslash, quote) gives the skipgram 1, 1 in skipped[0], the list for
  // gap 1. The trigram 4, 1, 2 begins with the space and gives none, as a skipgram joins two
  // letters.
  punctuationgrams.grams = wantgrams(3, 1);
  punctuationgrams.grams.trigrams = {{packgram(std::array<std::uint32_t, 3>{4, 1, 2}), 1},
                                     {packgram(std::array<std::uint32_t, 3>{1, 2, 1}), 1}};
  punctuationgrams.grams.skipped[0] = {{packgram(std::array<std::uint32_t, 2>{1, 1}), 1}};
  // An alphabet file may list U+FEFF, which a text's first code point would be a
  // byte order mark as: grams that begin with it come back as they were.
  Tally marked;
  marked.alphabetname = "keys";
  // The counts are those of the text U+FEFF, a, a: with a as symbol 1 and the mark as 2, the pairs
  // are 2, 1 and 1, 1, the one trigram is 2, 1, 1 and the skipgram 2, 1. The last entry of
  // lettercount is the space, which does not occur.
  marked.letters.classes = {{{U'a'}}, {{U'\uFEFF'}}};
  marked.lettercount = {0, 2, 1, 0};
  marked.digraphcount = {{pairkey(2, 1), 1}, {pairkey(1, 1), 1}};
  marked.grams = wantgrams(3, 1);
  marked.grams.trigrams = {{packgram(std::array<std::uint32_t, 3>{2, 1, 1}), 1}};
  marked.grams.skipped[0] = {{packgram(std::array<std::uint32_t, 2>{2, 1}), 1}};
  // The number is the version the document must have: 3 as soon as n-grams are counted, in the
  // classic alphabet too, 2 for another alphabet without them, and 1 for the plain classic tally.
  // Empty texts are among the cases, because their lists must be written and read although they
  // hold nothing.
  const std::vector<std::pair<Tally, int>> cases = {
      {marked, 3},
      // Twelve letters outside the alphabet, of which the ten most frequent are listed.
      {alphacount("de", "Zą ć ę ł ń ś ź ż ř ů ě čč ćć"), 2},
      {alphacount("de", "Größe über alles, straße\n"), 2},
      {alphacount("ru", "Съешь же ещё этих\xFF мягких булок"), 2},
      {alphacount("el", "σοφός λόγος ΣΟΦΟΣ", {true, false, false}), 2},
      {alphacount("auto", "中文的文字 日本語 abc"), 2},
      {alphacount("auto", ""), 2},
      {punctuation("keys \"1\"\\\n", {0, 2, 1, 1, 1}, pairkey(1, 4)), 2},
      {enterandtab, 2},
      {alphacount("pl", "Quiz: \xC4\x87ma, xero i vox \xC3\x9C \xC3\xBC \xC3\xA7 \xC3\xA7 \xC3\xA0 \xC3\xA1 \xC3\xA2 \xC3\xA3 \xC3\xA4 \xC3\xA5 \xC3\xA6"), 2},
      {alphacount("ru", "x  y\n\n\tz", {.squeeze = true}, wantgrams(3, 1)), 3},
      {alphacount("de", "Größe über alles, straße\n", {}, wantgrams(4, 3)), 3},
      {alphacount("auto", "中文的文字 日本語 abc", {}, wantgrams(3, 0)), 3},
      {alphacount("el", "σοφός λόγος", {true, false, false}, wantgrams(2, 2)), 3},
      {alphacount("auto", "", {}, wantgrams(4, 3)), 3},
      {punctuationgrams, 3},
      {gramcount("The cat sat on the mat.\r\nThe  end", wantgrams(4, 3)), 3},
      {gramcount("", wantgrams(3, 0)), 3},
      {gramcount("ab ba", wantgrams(2, 1)), 3},
      {countall("ab"), 1},
  };
  for (const auto& [tally, version] : cases) {
    const std::string document = writejson(tally);
    const jsonresult back = readjson(document);
    ASSERT_TRUE(back.ok) << back.error << "\n" << document;
    EXPECT_EQ(back.version, version) << document;
    EXPECT_EQ(back.tally.classic(), tally.classic()) << document;
    // Asked of every case, folded ones included: documents of versions 2 and 3 record how the text
    // was read, which version 1 does not.
    EXPECT_EQ(back.tally, tally) << document;
    EXPECT_EQ(writejson(back.tally), document);
  }
}

// A spoiled document and what the reader must say of it.
struct refusal {
  const char* what;
  std::string document;
  const char* says;
};

// Checks each document without stopping at a failure, so one run shows every case whose message
// has changed. `says` need only be a part of the message.
void expectrefused(const std::vector<refusal>& cases) {
  for (const refusal& c : cases) {
    const jsonresult back = readjson(c.document);
    EXPECT_FALSE(back.ok) << c.what;
    EXPECT_NE(back.error.find(c.says), std::string::npos) << c.what << ": the reader says \"" << back.error << "\"";
  }
}

TEST(JsonAlphabets, RefusesBadDocumentsSayingWhy) {
  // The numbers behind the edits: 4 letters (a twice, ß and b once), the 3 pairs aß, ßa and ab, 2
  // initial and 2 ending letters, none doubled. The line break at the end is what makes the b an
  // ending letter.
  const std::string good = writejson(alphacount("de", "aß ab\n"));
  const std::string automatic = writejson(alphacount("auto", "ab"));
  // Unlike in a classic document, a letter with too few occurrences is named before a wrong total:
  // a lowered to 1 still begins aß and ab. Listing b as doubled adds the pair bb, although b
  // occurs once and already ends ab, so that is reported as too many pairs. U+212B is refused
  // because NFC turns it into U+00C5.
  const std::vector<refusal> cases = {
      {"no alphabet", replaced(good, "\"alphabet\"", "\"alphabets\""), "no \"alphabet\""},
      {"the classic alphabet's name on other letters", replaced(good, "\"name\": \"de\"", "\"name\": \"classic\""),
       "the alphabet \"classic\" named in \"alphabet\""},
      {"a letter of no class", replaced(good, "{\"letter\": \"ß\"", "{\"letter\": \"é\""),
       "\"\\xc3\\xa9\" is not a letter of the alphabet in \"letters\""},
      {"a pair of one letter", replaced(good, "{\"pair\": \"aß\"", "{\"pair\": \"a\""),
       "\"a\" is not a pair of letters of the alphabet in \"digraphs\""},
      {"a letter twice", replaced(good, "{\"letter\": \"b\"", "{\"letter\": \"a\""), "\"a\" listed twice in \"letters\""},
      {"a pair twice", replaced(good, "{\"pair\": \"aß\"", "{\"pair\": \"ab\""), "\"ab\" listed twice in \"digraphs\""},
      {"a form listed twice", replaced(good, "[\"B\"]", "[\"A\"]"), "a form listed twice"},
      {"a form of two code points", replaced(good, "[\"B\"]", "[\"BB\"]"), "not one code point"},
      {"a form not in NFC", replaced(good, "[\"B\"]", "[\"\\u212b\"]"), "not in NFC"},
      {"a form that is a space", replaced(good, "[\"B\"]", "[\" \"]"), "whitespace"},
      {"an unknown escape", replaced(good, "[\"B\"]", "[\"\\q\"]"), "unknown escape"},
      {"a lone surrogate", replaced(good, "[\"B\"]", "[\"\\ud800\"]"), "lone surrogate"},
      {"a total that is not the sum", replaced(good, "\"letters\": 4", "\"letters\": 5"),
       "inconsistent counts: the letter total is not the sum of its counts"},
      {"a wrong doubled total", replaced(good, "\"doubled\": 0", "\"doubled\": 1"),
       "inconsistent counts: the doubled total is not the sum of its counts"},
      {"a wrong initial total", replaced(good, "\"initial\": 2", "\"initial\": 3"),
       "inconsistent counts: the initial total is not the sum of its counts"},
      {"a wrong ending total", replaced(good, "\"ending\": 2", "\"ending\": 3"),
       "inconsistent counts: the ending total is not the sum of its counts"},
      {"a wrong digraph total", replaced(good, "\"digraphs\": 3", "\"digraphs\": 4"),
       "inconsistent counts: the digraph total is not the letter total minus one"},
      {"a count lowered below its pairs is named as such, before the totals",
       replaced(good, "{\"letter\": \"a\", \"count\": 2", "{\"letter\": \"a\", \"count\": 1"),
       "inconsistent counts: a has more pairs than occurrences"},
      {"a doubled letter is its pair with itself, not a count apart",
       replaced(replaced(good, "\"doubled\": 0", "\"doubled\": 1"), "\"doubled\": []",
                "\"doubled\": [{\"letter\": \"b\", \"count\": 1}]"),
       "inconsistent counts: b has more pairs than occurrences"},
      {"more pairs than letters", replaced(good, "{\"pair\": \"aß\", \"count\": 1", "{\"pair\": \"aß\", \"count\": 9"),
       "more pairs than occurrences"},
      {"no reading", replaced(good, "\"reading\"", "\"readings\""), "unknown key \"readings\""},
      {"a reading that is no boolean", replaced(good, "\"ignore-case\": false", "\"ignore-case\": 0"),
       "expected true or false"},
      {"an automatic letter that is a digit", replaced(automatic, "[\"b\"]", "[\"1\"]"), "no Unicode letter"},
      {"an automatic letter that is punctuation", replaced(automatic, "[\"b\"]", "[\";\"]"), "no Unicode letter"},
      {"an automatic class of two forms", replaced(automatic, "[\"b\"]", "[\"b\", \"B\"]"), "more than one form"},
  };
  expectrefused(cases);
}

// The fields a document has only where they say something: the letters outside the
// alphabet, and --squeeze.
TEST(JsonAlphabets, RefusesBadOutsideLettersSayingWhy) {
  // Ü occurs twice and ç once, and neither is in the Polish alphabet: 3 letters outside it, the
  // more frequent listed first.
  const std::string good = writejson(alphacount("pl", "ab \xC3\x9C \xC3\x9C \xC3\xA7\n", {.squeeze = true}));
  // Checked before the edits, which all rely on this text; if the writer's form changes, the whole
  // document is shown once.
  ASSERT_NE(good.find("\"outside\": {\"count\": 3, \"letters\": [{\"letter\": \"\xC3\x9C\", \"count\": 2}, "
                      "{\"letter\": \"\xC3\xA7\", \"count\": 1}]}"),
            std::string::npos)
      << good;
  // A count of 2 is refused since the entries add up to 3. The opposite is allowed, because a
  // document lists only the most frequent of these letters and the count may exceed their sum.
  const std::vector<refusal> cases = {
      {"a letter of the alphabet", replaced(good, "{\"letter\": \"\xC3\xA7\"", "{\"letter\": \"a\""),
       "\"a\" is not a letter outside the alphabet in \"outside\""},
      {"no letter at all", replaced(good, "{\"letter\": \"\xC3\xA7\"", "{\"letter\": \"1\""),
       "\"1\" is not a letter outside the alphabet"},
      {"a letter twice", replaced(good, "{\"letter\": \"\xC3\xA7\"", "{\"letter\": \"\xC3\x9C\""),
       "listed twice in \"outside\""},
      {"more listed than counted", replaced(good, "{\"count\": 3,", "{\"count\": 2,"),
       "more letters outside the alphabet listed than counted"},
      {"no count", replaced(good, "{\"count\": 3,", "{"), "no \"count\" in \"outside\""},
      {"a squeeze that is no boolean", replaced(good, "\"squeeze\": true", "\"squeeze\": 1"),
       "expected true or false"},
  };
  expectrefused(cases);
}

TEST(JsonGrams, RefusesBadDocumentsSayingWhy) {
  // Lengths up to 3 and a gap of 1, so the document has trigrams and one list of skipgrams. In
  // "the cat" the trigram "the" and the skipgram "te" each occur once.
  const std::string good = writejson(gramcount("the cat", wantgrams(3, 1)));
  const std::string alpha = writejson(alphacount("de", "aß ab\n", {}, wantgrams(3, 1)));
  // The "counted" field and the lists must agree both ways: lowering "ngrams" to 2 leaves a list
  // nobody asked for, and raising "skipgrams" to 2 asks for one that is not there. Counts are held
  // against the shorter grams: "the" cannot occur twice when the pair th occurs once, nor can "zz"
  // join letters that do not occur.
  const std::vector<refusal> cases = {
      {"no counted", replaced(good, "\"counted\"", "\"count\""), "unknown key \"count\""},
      {"n-grams beyond 4", replaced(good, "\"ngrams\": 3", "\"ngrams\": 5"), "not 2 to 4"},
      {"a list that was not counted", replaced(good, "\"ngrams\": 3", "\"ngrams\": 2"),
       "\"trigrams\" where \"counted\" does not ask for it"},
      {"a list missing", replaced(good, "\"skipgrams\": 1", "\"skipgrams\": 2"),
       "no \"skipgrams2\" where \"counted\" asks for it"},
      {"a gram too short", replaced(good, "{\"gram\": \"the\"", "{\"gram\": \"th\""), "is not a gram of 3"},
      {"a gram of a non-letter", replaced(good, "{\"gram\": \"the\"", "{\"gram\": \"t.e\""),
       "\"t.e\" holds a character that is no letter or space"},
      {"a gram listed twice", replaced(good, "{\"gram\": \"the\"", "{\"gram\": \"cat\""), "listed twice"},
      {"more trigrams than pairs", replaced(good, "{\"gram\": \"the\", \"count\": 1", "{\"gram\": \"the\", \"count\": 2"),
       "more trigrams than the shorter grams"},
      {"a skipgram with a space", replaced(good, "{\"gram\": \"te\"", "{\"gram\": \"t \""), "does not join two letters"},
      {"a skipgram of a letter that is not there", replaced(good, "{\"gram\": \"te\"", "{\"gram\": \"zz\""),
       "with a letter than it occurs"},
      {"n-grams in version 2", replaced(alpha, "\"version\": 3", "\"version\": 2"), "unknown key \"counted\""},
      {"a letter of no class in a gram", replaced(alpha, "{\"gram\": \" aß\"", "{\"gram\": \" aé\""),
       "\" a\\xc3\\xa9\" holds a character that is no letter of the alphabet or space"},
  };
  expectrefused(cases);
}

// Of two faults in a list of grams, the one that comes first is named, at its line,
// in a list of a few grams and in one of many (whose entries the reader puts in its
// table a batch at a time): a gram listed twice, and an entry after or before it
// that is wrong in itself.
TEST(JsonGrams, NamesTheFirstFaultOfAList) {
  // 26 times 3 words such as "abx", each different, give at least 78 different trigrams, against
  // the handful of "ab cd".
  std::string text;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'c'; ++b) text += std::string{a, b, 'x', ' '};
  }
  for (const std::string& counted : {std::string("ab cd"), text}) {
    // No skipgrams are asked for, so every "gram" entry after the key "trigrams" belongs to that
    // list and the search below can run to the end of the document.
    const std::string good = writejson(gramcount(counted, wantgrams(3, 0)));
    // The line of an offset in `good`. It holds for the spoiled document too, as neither edit adds
    // or removes a line break.
    const auto lineof = [&](std::size_t at) { return std::count(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1; };
    // The entries of the trigrams, one a line: the second becomes the first.
    const std::size_t list = good.find("\"trigrams\"");
    std::vector<std::size_t> entries;
    for (std::size_t at = good.find("{\"gram\": ", list); at != std::string::npos; at = good.find("{\"gram\": ", at + 1)) {
      entries.push_back(at);
    }
    // With four entries the middle one is number 2 and has one after it. With three, the middle
    // would be entry 1 itself, and copying entry 1 over it would change nothing.
    ASSERT_GE(entries.size(), 4u);
    // The gram starts 10 bytes into its entry, after the brace, the key, the colon, the space and
    // the quote. Three bytes are the whole gram because classic letters and the space take one
    // byte each.
    const auto gramat = [&](std::size_t at) { return good.substr(at + 10, 3); };
    const std::size_t twice = entries.size() / 2, last = entries.size() - 1;
    // The wrong count is placed right after the repeated gram, in the last entry, and in the
    // first, so the repetition comes first in two cases and second in one.
    for (const std::size_t broken : {twice + 1, last, std::size_t{0}}) {
      std::string document = good;
      // This edit comes first because it keeps the length, so the offsets in `entries` still hold
      // for the next one. The insertion after it shifts everything behind it by a byte.
      document.replace(entries[twice] + 10, 3, gramat(entries[1]));
      // A minus sign before the digits makes the count of that entry negative, a fault in the
      // entry alone.
      document.insert(document.find("\"count\": ", entries[broken]) + 9, "-");
      const jsonresult back = readjson(document);
      // A repetition is reported at the line of the later of the two equal grams, here the middle
      // entry, and not at entry 1, where the gram first stands.
      const std::string says =
          broken < twice ? "line " + std::to_string(lineof(entries[broken])) + ": a negative count"
                         : "line " + std::to_string(lineof(entries[twice])) + ": \"" + gramat(entries[1]) +
                               "\" listed twice in \"trigrams\"";
      // The whole message is compared, not a part of it, so the line number and the wording both
      // count.
      EXPECT_EQ(back.error, says) << "entry " << broken << " of " << entries.size() << " broken";
    }
  }
}

}  // namespace
}  // namespace glyphstat
