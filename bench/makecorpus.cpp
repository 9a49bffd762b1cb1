// glyphstat_corpus SIZE FILE: writes SIZE bytes of the benchmark text into FILE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: glyphstat_corpus SIZE FILE\n", stderr);
    return 2;
  }
  const auto size = std::strtoull(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  // Written in pieces of 64 MiB, each from its own seed, so that memory stays small.
  constexpr unsigned long long piece = 64ULL << 20;
  for (unsigned long long done = 0, seed = 1; done < size; done += piece, ++seed) {
    const std::string text = glyphstat::bench::englishtext(static_cast<std::size_t>(std::min(piece, size - done)), seed);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
      std::perror(argv[2]);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
