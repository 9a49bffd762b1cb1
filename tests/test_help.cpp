// The help text and the manual page tell the same story.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "cli/help.hpp"

namespace glyphstat {
namespace {

std::string manpage() {
  std::ifstream in(GLYPHSTAT_MANPAGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator at(text.begin(), text.end(), pattern), end; at != end; ++at) found.insert((*at)[1]);
  return found;
}

TEST(Help, NamesTheVersionOfTheBuild) {
  EXPECT_EQ(versiontext(), "glyphstat " GLYPHSTAT_VERSION "\n");
  EXPECT_NE(manpage().find(".TH GLYPHSTAT 1 "), std::string::npos);
  EXPECT_NE(manpage().find("\"glyphstat " GLYPHSTAT_VERSION "\""), std::string::npos) << "the .TH line's version";
}

// Every option and every exit status of --help is in the manual page, and the other
// way round.
TEST(Help, AndTheManualPageListTheSameOptionsAndStatuses) {
  const std::string help = helptext();
  // In roff a hyphen the reader types is written "\-", and ", " between two bold
  // words is quoted.
  std::string page = manpage();
  for (std::size_t at = 0; (at = page.find("\\-", at)) != std::string::npos;) page.erase(at, 1);
  for (std::size_t at = 0; (at = page.find(" \", \" ", at)) != std::string::npos;) page.replace(at, 6, ", ");

  const std::set<std::string> helpoptions = matches(help, std::regex("\\n {2,6}((?:-[a-zA-Z], )?--[a-z][a-z-]*)"));
  const std::set<std::string> pageoptions = matches(page, std::regex("\\.TP\\n\\.BR? ((?:-[a-zA-Z], )?--[a-z][a-z-]*)"));
  EXPECT_EQ(helpoptions, pageoptions);
  EXPECT_EQ(helpoptions.size(), 32u);
  const std::set<std::string> helpstatuses = matches(help, std::regex("\\n  ([0-9]+) "));
  const std::set<std::string> pagestatuses = matches(page, std::regex("\\.TP\\n\\.B ([0-9]+)\\n"));
  EXPECT_EQ(helpstatuses, pagestatuses);
  EXPECT_EQ(helpstatuses, (std::set<std::string>{"0", "2", "248", "249", "250", "251", "252", "253", "254", "255"}));
}

}  // namespace
}  // namespace glyphstat
