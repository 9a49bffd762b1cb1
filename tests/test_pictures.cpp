// The pictures: the contract of their titles and counts, their size bounds, and
// what every input gives, checked on the documents as text. tests/browser.py opens
// them in a real browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using namespace testing_process;
namespace fs = std::filesystem;

// Every match of `pattern`'s first group in `text`.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

std::string run(const fs::path& dir, const std::vector<std::string>& args, const options& how = {}) {
  const outcome done = runtool(dir, args, how);
  EXPECT_EQ(done.status, 0) << done.err;
  return done.out;
}

TEST(Pictures, EveryBarAndCellCarriesItsCountAndShare) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", "Hello World\n");
  for (const char* format : {"--format=html", "--format=svg"}) {
    const std::string page = run(dir, {format, "in.txt"});
    // The letters by falling count, equal counts in the alphabet's order, with the
    // report's shares; the pairs of letters with theirs, the word beginnings and
    // endings with the shares of their sections.
    EXPECT_EQ(matches(page, "class=\"bar\"[^>]*><title>([^<]*)</title>"),
              (std::vector<std::string>{"l: 3 (30.0%)", "o: 2 (20.0%)", "H: 1 (10.0%)", "W: 1 (10.0%)", "d: 1 (10.0%)",
                                        "e: 1 (10.0%)", "r: 1 (10.0%)",
                                        // doubled, initial and ending letters
                                        "ll: 1 (100.0%)", "H: 1 (50.0%)", "W: 1 (50.0%)", "o: 1 (100.0%)"}))
        << format;
    const std::vector<std::string> cells = matches(page, "class=\"cell\"[^>]*><title>([^<]*)</title>");
    EXPECT_EQ(cells.size(), 11u) << "8 pairs of letters, 2 word beginnings, 1 ending";
    for (const char* cell : {"He: 1 (11.1%)", "\u2423H: 1 (50.0%)", "o\u2423: 1 (100.0%)", "ll: 1 (11.1%)"}) {
      EXPECT_NE(std::find(cells.begin(), cells.end(), cell), cells.end()) << cell;
    }
    EXPECT_EQ(matches(page, "data-count=\"([0-9]+)\"").size(), 22u);
    EXPECT_EQ(page.find("nan"), std::string::npos);
  }
  // The page names its input, escaped; its own words are English, its figure is in
  // the text's language and direction, and its charts run left to right.
  writefile(dir / "a<b>&c.txt", "shalom \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n");
  const std::string hebrew = run(dir, {"-a", "auto", "--format=html", "a<b>&c.txt"});
  EXPECT_NE(hebrew.find("<html lang=\"en\" dir=\"ltr\">"), std::string::npos);
  EXPECT_NE(hebrew.find("<figure lang=\"und\" dir=\"rtl\">"), std::string::npos);
  EXPECT_NE(hebrew.find("direction=\"ltr\""), std::string::npos);
  EXPECT_NE(hebrew.find("<title>glyphstat: a&lt;b&gt;&amp;c.txt</title>"), std::string::npos);
  EXPECT_NE(run(dir, {"-a", "de", "--format=html", "in.txt"}).find("<figure lang=\"de\" dir=\"ltr\">"), std::string::npos);
}

TEST(Pictures, SizeIsBoundedWhateverTheText) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  // Every ordered pair of the 52 classic letters, and each after and before a space:
  // the classic heat map at its fullest, never cut.
  std::string classic;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (const char a : letters) {
    for (const char b : letters) classic += std::string(1, a) + b + " ";
  }
  writefile(dir / "classic.txt", classic);
  const std::string full = run(dir, {"--format=html", "-s", "classic.txt"});
  EXPECT_LT(full.size(), std::size_t{1} << 20);
  EXPECT_EQ(matches(full, "class=\"cell\"[^>]*><title>([^<]*)<").size(), 52u * 52 + 52 + 52);
  EXPECT_EQ(full.find("most frequent"), std::string::npos);
  // 3000 CJK letters, each once or twice: the charts show the most frequent and say so.
  std::string chinese;
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
    const char utf8[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F)), 0};
    chinese += utf8;
    if (c % 3 == 0) chinese += utf8;
  }
  writefile(dir / "zh.txt", chinese);
  const std::string page = run(dir, {"-a", "auto", "--format=svg", "zh.txt"});
  EXPECT_LT(page.size(), std::size_t{1} << 20);
  EXPECT_NE(page.find("the 120 most frequent of 3000"), std::string::npos);
  EXPECT_NE(page.find("the 60 most frequent of 3000 letters"), std::string::npos);
  const std::string bars = run(dir, {"-a", "auto", "--format=bars", "zh.txt"});
  EXPECT_EQ(bars.substr(0, bars.find('\n')), "Letters: 4000; the 120 most frequent of 3000");
  EXPECT_EQ(std::count(bars.begin(), bars.end(), '\n'), 121);
  // Nothing to draw still gives a document.
  writefile(dir / "empty.txt", "");
  for (const char* format : {"--format=html", "--format=svg", "--format=bars"}) {
    const std::string none = run(dir, {format, "empty.txt"});
    EXPECT_EQ(none.find("nan"), std::string::npos) << format;
    EXPECT_EQ(none.find("class=\"bar\""), std::string::npos) << format;
  }
}

TEST(Pictures, TheScaleAndTheStatistics) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", readfile(fs::path(GLYPHSTAT_SOURCE) / "sample" / "sample.txt"));
  const std::string logarithmic = run(dir, {"--format=svg", "in.txt"});
  const std::string linear = run(dir, {"--format=svg", "--linear", "in.txt"});
  EXPECT_NE(logarithmic.find("logarithmic colour scale"), std::string::npos);
  EXPECT_NE(linear.find(">linear colour scale"), std::string::npos);
  EXPECT_NE(logarithmic, linear);
  // With the statistics a table of them, with a reference its marks on the bars.
  const std::string stats = run(dir, {"--format=html", "-i", "-r", "en", "in.txt"});
  EXPECT_NE(stats.find("<g id=\"statistics\""), std::string::npos);
  EXPECT_NE(stats.find("Chi-squared against en"), std::string::npos);
  // A mark on each of the 22 letters the sample holds; a reference without case marks
  // no capital, counted apart from its small letter.
  EXPECT_EQ(matches(stats, "(class=\"reference\")").size(), 22u);
  writefile(dir / "cases.txt", "Ee e");
  EXPECT_EQ(matches(run(dir, {"--format=svg", "-r", "en", "cases.txt"}), "(class=\"reference\")").size(), 1u);
  EXPECT_EQ(runtool(dir, {"--linear", "in.txt"}).err,
            "glyphstat: --linear sets the colour scale of --format=html and --format=svg (see glyphstat --help)\n");
}

TEST(Pictures, TerminalBarsFitTheWidth) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", readfile(fs::path(GLYPHSTAT_SOURCE) / "sample" / "sample.txt"));
  writefile(dir / "zh.txt", "\xE7\x9A\x84\xE7\x9A\x84\xE7\x9A\x84\xE4\xB8\x80\xE6\x98\xAF");  // 的的的一是
  for (const char* columns : {"30", "80", "200"}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--format=bars", "in.txt"},
                                                  std::vector<std::string>{"-a", "auto", "--format=bars", "zh.txt"}}) {
      // The program inherits the environment: the width comes as a shell gives it.
      setenv("COLUMNS", columns, 1);
      const std::string out = run(dir, args);
      unsetenv("COLUMNS");
      std::size_t lines = 0, widest = 0;
      for (std::size_t from = 0; from < out.size(); ++lines) {
        const std::size_t end = out.find('\n', from);
        const std::string line = out.substr(from, end - from);
        // Columns: a block character and a CJK letter are 3 bytes each, one or two
        // columns; the rest is ASCII.
        std::size_t width = 0;
        for (std::size_t at = 0; at < line.size();) {
          const auto lead = static_cast<unsigned char>(line[at]);
          if (lead < 0x80) {
            ++width;
            ++at;
          } else {
            width += lead == 0xE2 ? 1 : 2;
            at += 3;
          }
        }
        widest = std::max(widest, width);
        from = end + 1;
      }
      EXPECT_LE(widest, static_cast<std::size_t>(std::stoi(columns))) << columns << " columns:\n" << out;
      EXPECT_GT(lines, 3u);
    }
  }
}

}  // namespace
