// The fast pass against the reference pass: every kernel and every way of cutting the
// input into blocks must give the counts countplain gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "count/classic.hpp"
#include "count/fastpass.hpp"
#include "passes.hpp"
#include "tally/tally.hpp"

namespace glyphstat {
namespace {

using namespace testing_passes;

// The CR rule bit by bit, as countplain applies it: a CR drops unless it follows a
// dropped CR, and the byte after a dropped CR is delivered whatever it is.
crbits crmaskplain(std::uint64_t crs, std::uint64_t aftercr, int bits = 64) {
  crbits expected;
  bool afterdropped = aftercr != 0;
  for (int bit = 0; bit < bits; ++bit) {
    const std::uint64_t here = std::uint64_t{1} << bit;
    if (afterdropped) {
      expected.follows |= here;
      afterdropped = false;
    } else if ((crs & here) != 0) {
      expected.drops |= here;
      afterdropped = true;
    }
  }
  return expected;
}

// Every pattern of 16 bits, at the bottom, across the middle and at the top of the
// word (where a run's borrow leaves the word), after a dropped CR or not; then
// random words chained, each taking the top bit of the one before as its `aftercr`.
TEST(FastPass, CrMaskFollowsTheRule) {
  for (const int shift : {0, 24, 48}) {
    for (std::uint64_t pattern = 0; pattern < (1u << 16); ++pattern) {
      for (const std::uint64_t aftercr : {0u, 1u}) {
        const std::uint64_t crs = pattern << shift;
        ASSERT_EQ(crmask(crs, aftercr), crmaskplain(crs, aftercr))
            << "crs " << std::hex << crs << " after a dropped CR: " << aftercr;
      }
    }
  }
  std::mt19937_64 random(3);
  std::uint64_t aftercr = 0;
  for (int word = 0; word < 100000; ++word) {
    // Runs of CRs are what matter: and-ing random words makes them of every length.
    const std::uint64_t crs = word % 2 == 0 ? random() | random() : random() & random();
    const crbits got = crmask(crs, aftercr);
    ASSERT_EQ(got, crmaskplain(crs, aftercr)) << "crs " << std::hex << crs << " after " << aftercr;
    aftercr = got.drops >> 63;
  }
}

TEST(FastPass, EveryKernelMatchesThePlainPass) {
  const std::vector<std::string> inputs = randominputs();
  for (const kernel which : kernels()) {
    for (const std::string& text : inputs) {
      const counted expected = plain(text);
      counted actual;
      countfast(actual.tally, actual.state, bytesof(text), which);
      ASSERT_EQ(actual.tally, expected.tally) << nameof(which) << " on \"" << shown(text) << '"';
      ASSERT_EQ(actual.state, expected.state) << nameof(which) << " on \"" << shown(text) << '"';
    }
  }
}

// The state carried between blocks (a trailing dropped CR, the last symbol, the end)
// joins blocks cut anywhere, also where one kernel hands over to the other.
TEST(FastPass, BlocksJoinAnywhere) {
  std::mt19937_64 random(77);
  const std::vector<std::string> inputs = randominputs();
  for (const kernel which : kernels()) {
    for (std::size_t n = 0; n < inputs.size(); n += 3) {
      const std::string& text = inputs[n];
      const counted expected = plain(text);
      paircounter counter(which);
      scanstate state;
      std::size_t at = 0;
      std::vector<std::size_t> cuts;
      while (at < text.size()) {
        const std::size_t size = std::min<std::size_t>(text.size() - at, random() % 150);
        counter.add(state, bytesof(text).subspan(at, size));
        cuts.push_back(size);
        at += size;
      }
      Tally tally;
      addpairs(tally, counter.totals());
      std::string cutlist;
      for (const std::size_t size : cuts) cutlist += std::to_string(size) + ' ';
      ASSERT_EQ(tally, expected.tally) << nameof(which) << " on \"" << shown(text) << "\" cut " << cutlist;
      ASSERT_EQ(state, expected.state) << nameof(which) << " on \"" << shown(text) << "\" cut " << cutlist;
    }
  }
}

// The worst inputs for the kernels, long enough to cross many pieces and any
// flush of the sub-tables.
TEST(FastPass, UniformInputs) {
  for (const kernel which : kernels()) {
    for (const char byte : {' ', 'e', '\r', '\n', '\x80'}) {
      for (const std::size_t size : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1} << 20,
                                     (std::size_t{1} << 20) + 1}) {
        const std::string text(size, byte);
        counted actual;
        countfast(actual.tally, actual.state, bytesof(text), which);
        const counted expected = plain(text);
        EXPECT_EQ(actual.tally, expected.tally) << nameof(which) << " byte " << int{byte} << " x " << size;
        EXPECT_EQ(actual.state, expected.state) << nameof(which) << " byte " << int{byte} << " x " << size;
      }
    }
  }
}

}  // namespace
}  // namespace glyphstat
