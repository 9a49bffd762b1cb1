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

std::string seehelp(const std::string& message) { return "glyphstat: " + message + " (see glyphstat --help)\n"; }

// The labels of a legend's ticks, in order.
std::vector<std::string> legendticks(const std::string& page) {
  const std::size_t legend = page.find("<rect class=\"legend\"");
  const std::string rest = page.substr(legend, page.find("</g>", legend) - legend);
  return matches(rest, "class=\"tick\"[^>]*text-anchor=\"middle\">([^<]*)<");
}

TEST(Pictures, TheLegendIsTickedAtRoundCounts) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  // Pairs from 1 (ab, and the word beginning ␣a) to 31,484 (aa).
  writefile(dir / "in.txt", std::string(31485, 'a') + "b");
  EXPECT_EQ(legendticks(run(dir, {"--format=svg", "in.txt"})),
            (std::vector<std::string>{"1", "10", "100", "1,000", "10,000"}));
  EXPECT_EQ(legendticks(run(dir, {"--format=svg", "--linear", "in.txt"})),
            (std::vector<std::string>{"0", "10,000", "20,000", "30,000"}));
  // Too few powers of ten between the ends: 2 and 5 times them too.
  writefile(dir / "few.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
  EXPECT_EQ(legendticks(run(dir, {"--format=svg", "few.txt"})), (std::vector<std::string>{"1", "2", "5", "10", "20"}));
  // A cell's count stays in its title.
  EXPECT_NE(run(dir, {"--format=svg", "in.txt"}).find("data-count=\"31484\"><title>aa: 31484 (100.0%)</title>"),
            std::string::npos);
}

TEST(Pictures, OneChartAloneInADocumentOfItsSize) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", readfile(fs::path(GLYPHSTAT_SOURCE) / "sample" / "sample.txt"));
  const std::string whole = run(dir, {"--format=svg", "-s", "in.txt"});
  for (const char* chart : {"letters", "doubled", "initial", "ending", "pairs", "stats"}) {
    const std::string alone = run(dir, {"--format=svg", std::string("--chart=") + chart, "in.txt"});
    const std::string id = chart == std::string("stats") ? "statistics" : chart;
    EXPECT_EQ(matches(alone, "<g id=\"([a-z]+)\""), std::vector<std::string>{id}) << chart;
    // Its marks as the whole page has them, the same counts and shares.
    const std::string group = "<g id=\"" + id + "\"";
    const std::string part = whole.substr(whole.find(group), whole.find("</g>", whole.find(group)) - whole.find(group));
    EXPECT_EQ(matches(alone, "(<title>[^<]*</title>)"), matches("<title id=\"picturetitle\">x</title>" + part, "(<title>[^<]*</title>)"))
        << chart;
    // A margin on every side: the document as large as its layout, nothing at its edge.
    const std::vector<std::string> box = matches(alone, "viewBox=\"0 0 ([0-9.]+ [0-9.]+)\"");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(matches(alone, "<svg [^>]*width=\"([0-9.]+)\"")[0] + " " + matches(alone, "<svg [^>]*height=\"([0-9.]+)\"")[0],
              box[0]);
    for (const std::string& x : matches(alone, "<(?:text|rect|line)[^>]* x1?=\"([0-9.-]+)\"")) {
      EXPECT_GE(std::stod(x), 16) << chart;
    }
  }
  // --size: the document as large as asked, the layout in its view box.
  const std::string sized = run(dir, {"--format=svg", "--chart=letters", "--size=640x360", "in.txt"});
  EXPECT_NE(sized.find("width=\"640.0\" height=\"360.0\" viewBox=\"0 0 640.0 360.0\""), std::string::npos);
  EXPECT_NE(run(dir, {"--format=html", "--size=1600x900", "in.txt"}).find("max-width:1600.0px"), std::string::npos);
  // The smallest and the most lopsided sizes still give every chart its marks, the
  // layout grown where its labels need room.
  for (const char* size : {"--size=100x100", "--size=100x20000", "--size=20000x100"}) {
    for (const char* chart : {"--chart=letters", "--chart=doubled", "--chart=pairs", "--chart=stats"}) {
      const std::string small = run(dir, {"--format=svg", "-r", "en", "-i", chart, size, "in.txt"});
      EXPECT_EQ(small.find("nan"), std::string::npos) << size << " " << chart;
      EXPECT_EQ(matches(small, "(data-count=)").size(), matches(run(dir, {"--format=svg", "-r", "en", "-i", chart, "in.txt"}),
                                                               "(data-count=)").size())
          << size << " " << chart;
    }
  }
  // --order=alphabet: the letters in the alphabet's order, and no cumulative share.
  writefile(dir / "hello.txt", "Hello World\n");
  const std::string ordered = run(dir, {"--format=svg", "--chart=letters", "--order=alphabet", "hello.txt"});
  EXPECT_EQ(matches(ordered, "class=\"bar\"[^>]*><title>([^<]*)</title>"),
            (std::vector<std::string>{"H: 1 (10.0%)", "W: 1 (10.0%)", "d: 1 (10.0%)", "e: 1 (10.0%)", "l: 3 (30.0%)",
                                      "o: 2 (20.0%)", "r: 1 (10.0%)"}));
  EXPECT_EQ(ordered.find("class=\"cumulative\""), std::string::npos);
  EXPECT_NE(ordered.find("in the alphabet's order"), std::string::npos);
}

TEST(Pictures, TwoTextsSideBySide) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "a.txt", "abba cab\n");
  writefile(dir / "b.txt", "bad dab\n");
  // By letter: A's letters by A's falling count, then B's own; a bar of each side for each.
  const std::string bars = run(dir, {"--compare", "--format=svg", "a.txt", "b.txt"});
  EXPECT_EQ(matches(bars, "class=\"bar ([ab])\""), (std::vector<std::string>{"a", "b", "a", "b", "a", "b", "a", "b"}));
  EXPECT_EQ(matches(bars, "class=\"bar [ab]\"[^>]*><title>([^<]*)</title>"),
            (std::vector<std::string>{"a: 3 (42.9%)", "a: 2 (33.3%)", "b: 3 (42.9%)", "b: 2 (33.3%)", "c: 1 (14.3%)",
                                      "c: 0 (0.0%)", "d: 0 (0.0%)", "d: 2 (33.3%)"}));
  EXPECT_NE(bars.find(">A: a.txt</text>"), std::string::npos);
  EXPECT_NE(bars.find(">B: b.txt</text>"), std::string::npos);
  // The pairs' difference: B's share less A's, each of its letters minus one.
  const std::vector<std::string> cells = matches(bars, "class=\"cell\"[^>]*><title>([^<]*)</title>");
  EXPECT_NE(std::find(cells.begin(), cells.end(), "ab: A 2 (33.3%), B 1 (20.0%), B \u2212 A -13.33"), cells.end());
  EXPECT_NE(std::find(cells.begin(), cells.end(), "ad: A 0 (0.0%), B 1 (20.0%), B \u2212 A +20.00"), cells.end());
  // In the alphabet's order; by rank, a bar each with its own letter, and no heat map.
  EXPECT_EQ(matches(run(dir, {"--compare", "--format=svg", "--order=alphabet", "b.txt", "a.txt"}),
                    "class=\"bar a\"[^>]*><title>([^<]*)</title>"),
            (std::vector<std::string>{"a: 2 (33.3%)", "b: 2 (33.3%)", "c: 0 (0.0%)", "d: 2 (33.3%)"}));
  const std::string ranked = run(dir, {"--compare", "--by-rank", "--format=html", "a.txt", "b.txt"});
  EXPECT_EQ(matches(ranked, "class=\"bar [ab]\"[^>]*><title>([^<]*)</title>"),
            (std::vector<std::string>{"a: 3 (42.9%)", "a: 2 (33.3%)", "b: 3 (42.9%)", "b: 2 (33.3%)", "c: 1 (14.3%)",
                                      "d: 2 (33.3%)"}));
  EXPECT_EQ(ranked.find("class=\"cell\""), std::string::npos);
  EXPECT_NE(ranked.find("<!DOCTYPE html>"), std::string::npos);
  // Against English's table of shares: its bars carry shares, having no counts, and
  // there are no pairs to draw.
  const std::string english = run(dir, {"--compare", "--format=svg", "a.txt", "en"});
  EXPECT_NE(english.find("data-share=\"8.2\"><title>a: 8.2%</title>"), std::string::npos);
  EXPECT_NE(english.find(">en gives the shares of letters alone</text>"), std::string::npos);
  EXPECT_EQ(english.find("class=\"cell\""), std::string::npos);
  // One chart alone.
  const std::string pairs = run(dir, {"--compare", "--format=svg", "--chart=pairs", "a.txt", "b.txt"});
  EXPECT_EQ(pairs.find("class=\"bar"), std::string::npos);
  EXPECT_NE(pairs.find("class=\"cell\""), std::string::npos);
}

TEST(Pictures, MisusedPictureOptions) {
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", "abc\n");
  expectcases(dir, {
      {"an unknown chart", {"--format=svg", "--chart=bars", "in.txt"}, {}, "",
       seehelp("--chart takes one of letters, doubled, initial, ending, pairs, stats, not 'bars'"), 2, {}},
      {"a chart of the report", {"--chart=letters", "in.txt"}, {}, "",
       seehelp("--chart draws one chart of --format=html or --format=svg alone"), 2, {}},
      {"a size of the report", {"--size=800x600", "in.txt"}, {}, "",
       seehelp("--size sets the size of --format=html and --format=svg"), 2, {}},
      {"an order of the report", {"--order=alphabet", "in.txt"}, {}, "",
       seehelp("--order sets the order of the letters of --format=html and --format=svg"), 2, {}},
      {"an unknown order", {"--format=svg", "--order=rank", "in.txt"}, {}, "",
       seehelp("--order takes count or alphabet, not 'rank'"), 2, {}},
  });
  for (const char* size : {"800", "800x", "x600", "99x600", "800x20001", "800x600x1", "-800x600", "800X600"}) {
    EXPECT_EQ(runtool(dir, {"--format=svg", std::string("--size=") + size, "in.txt"}).err,
              seehelp(std::string("--size takes a width and a height in CSS pixels, each from 100 to 20000, as 800x600, not '") +
                      size + "'"))
        << size;
  }
  expectcases(dir, {
      {"a chart compare does not draw", {"--compare", "--format=svg", "--chart=initial", "in.txt", "in.txt"}, {}, "",
       seehelp("--compare draws the letters and the pairs: --chart takes letters or pairs with it"), 2, {}},
      {"a comparison as a tally", {"--compare", "--format=tsv", "in.txt", "in.txt"}, {}, "",
       seehelp("--compare writes a comparison as text, or drawn with --format=html or svg, not --format=tsv"), 2, {}},
      {"the alphabet's order by rank", {"--compare", "--by-rank", "--format=svg", "--order=alphabet", "in.txt", "in.txt"},
       {}, "", seehelp("--by-rank sets the letters beside each other by rank, not in the alphabet's order"), 2, {}},
      {"pairs by rank", {"--compare", "--by-rank", "--format=svg", "--chart=pairs", "in.txt", "in.txt"}, {}, "",
       seehelp("--by-rank compares pairs by rank, which make no heat map: --chart=pairs takes no --by-rank"), 2, {}},
      {"a reference's pairs", {"--compare", "--format=svg", "--chart=pairs", "in.txt", "en"}, {}, "",
       seehelp("en gives the shares of letters alone: --chart=pairs draws the pairs of two texts"), 2, {}},
      {"a linear difference", {"--compare", "--format=svg", "--linear", "in.txt", "in.txt"}, {}, "",
       seehelp("--linear colours counts, and the heat map of --compare is of differences"), 2, {}},
  });
}

// The SVG converts as a print would, with rsvg-convert (librsvg2-bin) where it is
// installed: a PNG of the document's size, and a PDF whose text is text, in a font.
TEST(Pictures, ConvertsToPngAndPdf) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
  scratchdir scratch;
  const fs::path& dir = scratch.path();
  writefile(dir / "in.txt", readfile(fs::path(GLYPHSTAT_SOURCE) / "sample" / "sample.txt"));
  ASSERT_EQ(runtool(dir, {"--format=svg", "-s", "-r", "en", "in.txt", "in.svg"}).status, 0);
  const std::string svg = readfile(dir / "in.svg");
  const std::string convert = "cd '" + dir.string() + "' && rsvg-convert -f png -o in.png in.svg 2>err.txt && " +
                              "rsvg-convert -f pdf -o in.pdf in.svg 2>>err.txt";
  ASSERT_EQ(std::system(convert.c_str()), 0) << readfile(dir / "err.txt");
  EXPECT_EQ(readfile(dir / "err.txt"), "");
  const std::string png = readfile(dir / "in.png");
  ASSERT_GT(png.size(), 24u);
  const auto big = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(std::to_string(big(16)) + ".0", matches(svg, "<svg [^>]*width=\"([0-9.]+)\"")[0]);
  EXPECT_EQ(std::to_string(big(20)) + ".0", matches(svg, "<svg [^>]*height=\"([0-9.]+)\"")[0]);
  EXPECT_NE(readfile(dir / "in.pdf").find("/Font"), std::string::npos) << "the text was drawn as shapes";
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
