// More letters than 32 bits can count, streamed through a pipe: the totals, counts and
// shares must be the exact 64-bit ones.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "count/fastpass.hpp"
#include "process.hpp"

namespace {

using namespace testing_process;

TEST(Huge, MoreThanTwoToThe32Letters) {
  // Each block is 500 times "ab" and a space: 1000 letters, one word.
  const std::string block = [] {
    std::string text;
    for (int n = 0; n < 500; ++n) text += "ab";
    return text + " ";
  }();
  constexpr long long blocks = 4294968;  // 4,294,968,000 letters, above 2^32 = 4,294,967,296
  const std::string buffer = [&] {
    std::string text;
    for (int n = 0; n < 1024; ++n) text += block;
    return text;
  }();

  scratchdir scratch;
  const outcome got = runtool(scratch.path(), {"/dev/stdin"}, {.feed = [&](int fd) {
    for (long long sent = 0; sent < blocks; sent += 1024) {
      const long long now = std::min<long long>(1024, blocks - sent);
      const std::size_t size = static_cast<std::size_t>(now) * block.size();
      for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = write(fd, buffer.data() + done, size - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
      }
    }
  }});

  // a and b: 500 a block each. Pairs: ab 500 and ba 499 a block; of 1000 x blocks - 1
  // letters minus one, ab is 50.0000000116 % and ba 49.9000000116 %.
  const std::string expected =
      "Total letter count = 4294968000\n"
      "\n"
      "Letter use frequencies:\n"
      "                       Cum     Cum\n"
      "Let   Count    Freq    Down     Up\n"
      "\n"
      "a:  2147484000    50.0    50.0    50.0%\n"
      "b:  2147484000    50.0   100.0     0.0%\n"
      "\n"
      "Total doubled letter count =       0\n"
      "\n"
      "Doubled letter frequencies:\n"
      "\n"
      "Total initial letters = 4294968\n"
      "Initial letter frequencies:\n"
      "a:  4294968   100.0%\n"
      "\n"
      "Total ending letters = 4294968\n"
      "Ending letter frequencies:\n"
      "b:  4294968   100.0%\n"
      "\n"
      "Total digraphs = 4294967999\n"
      "\n"
      "Top 250 digraphs:\n"
      "\n"
      "ab:  2147484000    50.0%\n"
      "ba:  2143189032    49.9%\n";
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, expected);
}

// The automatic alphabet counts the pairs of its first letters into 32-bit counters
// that must be moved into the 64-bit counts in time: more than 2^32 of one letter
// through a pipe, one pair, would show a missed move as a wrapped count.
TEST(Huge, AutoPairsNeverWrap) {
  constexpr long long letters = (1LL << 32) + (1LL << 20);
  const std::string buffer(std::size_t{1} << 20, 'a');
  scratchdir scratch;
  const outcome got = runtool(scratch.path(), {"-a", "auto", "/dev/stdin"}, {.feed = [&](int fd) {
    for (long long sent = 0; sent < letters;) {
      const auto size = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(buffer.size()), letters - sent));
      const ssize_t wrote = write(fd, buffer.data(), size);
      if (wrote <= 0) return;
      sent += wrote;
    }
  }});
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.out.find("Total letter count = 4296015872\n"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("Total doubled letter count = 4296015871\n"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("Total digraphs = 4296015871\n"), std::string::npos) << got.out;
}

// The kernels count into 32-bit sub-counters that must be moved into the 64-bit
// totals in time. 2^34 + 64 spaces put more than 2^32 counts into one sub-counter
// of every way, so a missed flush shows as a wrapped count.
TEST(Huge, SubCountersNeverWrap) {
  const std::vector<unsigned char> spaces(std::size_t{1} << 18, ' ');
  constexpr glyphstat::count total = (glyphstat::count{1} << 34) + 64;
  std::vector<glyphstat::kernel> kernels{glyphstat::kernel::portable};
  if (glyphstat::haveavx2()) kernels.insert(kernels.end(), {glyphstat::kernel::avx2, glyphstat::kernel::triples});
  for (const glyphstat::kernel which : kernels) {
    auto counter = std::make_unique<glyphstat::paircounter>(which);
    glyphstat::scanstate state;
    for (glyphstat::count sent = 0; sent < total; sent += spaces.size()) {
      const auto size = static_cast<std::size_t>(std::min<glyphstat::count>(spaces.size(), total - sent));
      counter->add(state, {spaces.data(), size});
    }
    glyphstat::Tally tally;
    addpairs(tally, counter->totals());
    EXPECT_EQ(tally.lettercount[glyphstat::space], total);
    EXPECT_EQ(tally.pair(glyphstat::space, glyphstat::space), total);
  }
}

// The largest tally this test makes in about a minute, well past the 256 MiB that
// tallies were once held to: quadgrams of random Chinese words, each of the 3,000
// letters as likely. glyphstat reads back what it wrote, and a merge of it alone
// writes the same document.
TEST(Huge, EveryTallyWrittenReadsBack) {
  scratchdir scratch;
  const std::filesystem::path& dir = scratch.path();
  std::string text;
  std::uint64_t state = 1;
  const auto next = [&state](std::uint64_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % below;
  };
  while (text.size() < std::size_t{8} << 20) {
    for (std::uint64_t letters = 1 + next(8); letters > 0; --letters) {
      const auto c = static_cast<char32_t>(0x4E00 + next(3000));
      text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    }
    text += ' ';
  }
  writefile(dir / "zh.txt", text);
  const outcome counted = runtool(dir, {"-a", "auto", "-n", "4", "--json", "zh.txt", "zh.json"});
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_GT(std::filesystem::file_size(dir / "zh.json"), std::uintmax_t{256} << 20);
  const outcome merged = runtool(dir, {"--merge", "--json", "-o", "merged.json", "zh.json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(readfile(dir / "merged.json") == readfile(dir / "zh.json"));
}

}  // namespace
