// Counting speed on buffers in memory, without reading a file: the reference pass,
// the portable kernel, the AVX2 pairs kernel, the fast pass (the AVX2 triples kernel
// where the CPU has AVX2), and the fast pass on N threads, each counting its own
// slice. The inputs are English-like text and the inputs hardest for a pair
// histogram: one pair over and over (all spaces, one letter, all CR) and random
// bytes, where most pairs are (non-letter, non-letter).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corpus.hpp"
#include "count/classic.hpp"
#include "count/fastpass.hpp"
#include "tally/tally.hpp"

namespace {

using glyphstat::kernel;

constexpr std::size_t inputsize = std::size_t{64} << 20;
constexpr std::size_t block = std::size_t{256} << 10;  // as countfd reads

enum input { english, spaces, oneletter, allcr, randombytes };

const std::string& inputof(input which) {
  static std::string texts[5];
  std::string& text = texts[which];
  if (text.empty()) {
    switch (which) {
      case english: text = glyphstat::bench::englishtext(inputsize); break;
      case spaces: text.assign(inputsize, ' '); break;
      case oneletter: text.assign(inputsize, 'e'); break;
      case allcr: text.assign(inputsize, '\r'); break;
      case randombytes: {
        std::mt19937_64 random(3);
        text.resize(inputsize);
        for (char& byte : text) byte = static_cast<char>(random() & 0xFF);
        // A 0x1A would end the input at once; random bytes here means every other value.
        for (char& byte : text) {
          if (byte == 0x1A) byte = 0x1B;
        }
        break;
      }
    }
  }
  return text;
}

std::span<const unsigned char> bytesof(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

void countslice(std::span<const unsigned char> bytes, kernel which, glyphstat::Tally& tally) {
  auto counter = std::make_unique<glyphstat::paircounter>(which);
  glyphstat::scanstate state;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    counter->add(state, bytes.subspan(at, std::min(block, bytes.size() - at)));
  }
  addpairs(tally, counter->totals());
}

void plainpass(benchmark::State& state, input which) {
  const auto bytes = bytesof(inputof(which));
  for (auto _ : state) {
    glyphstat::Tally tally;
    glyphstat::scanstate scan;
    glyphstat::countplain(tally, scan, bytes);
    benchmark::DoNotOptimize(tally);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void fastpass(benchmark::State& state, input which, kernel kernelused) {
  const auto bytes = bytesof(inputof(which));
  const auto threads = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<glyphstat::Tally> tallies(threads);
    const std::size_t slice = bytes.size() / threads;
    {
      std::vector<std::jthread> helpers;
      for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] { countslice(bytes.subspan(t * slice, slice), kernelused, tallies[t]); });
      }
      countslice(bytes.subspan(0, slice), kernelused, tallies[0]);
    }
    benchmark::DoNotOptimize(tallies);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void registerall() {
  const struct {
    const char* name;
    input which;
  } inputs[] = {{"english", english}, {"spaces", spaces}, {"oneletter", oneletter},
                {"allcr", allcr}, {"random", randombytes}};
  const long cores = std::max(2u, std::thread::hardware_concurrency());
  for (const auto& in : inputs) {
    benchmark::RegisterBenchmark((std::string("plain/") + in.name).c_str(), plainpass, in.which)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("portable/") + in.name).c_str(), fastpass, in.which,
                                 kernel::portable)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    if (glyphstat::haveavx2()) {
      // The kernel the fast pass had before the triples, beside it.
      benchmark::RegisterBenchmark((std::string("pairs/") + in.name).c_str(), fastpass, in.which, kernel::avx2)
          ->Arg(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    auto* fast = benchmark::RegisterBenchmark((std::string("fast/") + in.name).c_str(), fastpass,
                                              in.which, kernel::automatic);
    fast->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (in.which == english) {
      for (long threads = 2; threads < cores; threads *= 2) fast->Arg(threads);
      fast->Arg(cores);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerall();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
