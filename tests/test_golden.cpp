// The golden cases end to end, through the program as a process: each input NAME.txt
// of tests/golden/ (the classic report, no options) and of tests/golden/alphabets/
// (other alphabets and n-grams, with the options of NAME.args, one a line), counted
// in its directory (where the alphabet files are), gives NAME.report byte for byte:
// on standard output, in a new file, and from its JSON tally merged alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

std::vector<std::string> argsof(const fs::path& file) {
  std::vector<std::string> args;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

// The options of `args` that shape a report from a merged tally as they shaped the
// count's: --top.
std::vector<std::string> shapingof(const std::vector<std::string>& args) {
  std::vector<std::string> shaping;
  for (std::size_t at = 0; at < args.size(); ++at) {
    if (args[at].starts_with("--top=")) shaping.push_back(args[at]);
    if ((args[at] == "-t" || args[at] == "--top") && at + 1 < args.size()) shaping.insert(shaping.end(), {args[at], args[at + 1]});
  }
  return shaping;
}

TEST(Golden, ReportsEndToEnd) {
  for (const fs::path& golden : {fs::path(GLYPHSTAT_GOLDEN), fs::path(GLYPHSTAT_GOLDEN) / "alphabets"}) {
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(golden)) {
      if (entry.path().extension() != ".txt") continue;
      ++cases;
      SCOPED_TRACE(entry.path().filename().string());
      fs::path base = entry.path();
      base.replace_extension();
      std::vector<std::string> args = argsof(base.string() + ".args");
      args.push_back(entry.path().filename().string());
      const std::string expected = readfile(base.string() + ".report");
      const scratchdir scratch;

      const outcome toscreen = runtool(golden, args);
      EXPECT_EQ(toscreen.status, 0) << toscreen.err;
      EXPECT_EQ(toscreen.out, expected);

      std::vector<std::string> tofile = args;
      tofile.push_back((scratch.path() / "report.txt").string());
      const outcome written = runtool(golden, tofile);
      EXPECT_EQ(written.status, 0) << written.err;
      EXPECT_EQ(written.out, "");
      EXPECT_EQ(readfile(scratch.path() / "report.txt"), expected);

      std::vector<std::string> tojson = args;
      tojson.insert(tojson.begin(), "--json");
      tojson.push_back((scratch.path() / "tally.json").string());
      ASSERT_EQ(runtool(golden, tojson).status, 0);
      std::vector<std::string> merge = {"--merge", "tally.json"};
      for (const std::string& option : shapingof(args)) merge.push_back(option);
      const outcome merged = runtool(scratch.path(), merge);
      EXPECT_EQ(merged.status, 0) << merged.err;
      EXPECT_EQ(merged.out, expected) << "from the merged tally";
    }
    EXPECT_GE(cases, 6) << golden;
  }
}

}  // namespace
