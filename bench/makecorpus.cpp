// glyphstat_corpus SIZE FILE [KIND]: writes SIZE bytes of the benchmark text of that
// kind (English if none is named) into FILE: english, german, russian, greek,
// chinese, the mixed documents mixed-german, mixed-russian and mixed-greek, or
// letters (uniformly random letters and spaces), letters99 (random letters of the
// alphabet file that alphabet99 writes, for any SIZE but 0), letters500 and
// alphabet500 (the same with 500 CJK letters), cjk3000 (random CJK ideographs of
// 3,000).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.hpp"

int main(int argc, char** argv) {
  const char* language = argc == 4 ? argv[3] : "english";
  using maker = std::string (*)(std::size_t, std::uint64_t);
  maker make = nullptr;
  if (std::strcmp(language, "english") == 0) make = glyphstat::bench::englishtext;
  if (std::strcmp(language, "german") == 0) make = glyphstat::bench::germantext;
  if (std::strcmp(language, "russian") == 0) make = glyphstat::bench::russiantext;
  if (std::strcmp(language, "greek") == 0) make = glyphstat::bench::greektext;
  if (std::strcmp(language, "chinese") == 0) make = glyphstat::bench::chinesetext;
  if (std::strcmp(language, "mixed-german") == 0) make = glyphstat::bench::mixedgermantext;
  if (std::strcmp(language, "mixed-russian") == 0) make = glyphstat::bench::mixedrussiantext;
  if (std::strcmp(language, "mixed-greek") == 0) make = glyphstat::bench::mixedgreektext;
  if (std::strcmp(language, "letters") == 0) make = glyphstat::bench::lettertext;
  if (std::strcmp(language, "letters99") == 0) make = glyphstat::bench::letters99text;
  if (std::strcmp(language, "cjk3000") == 0) make = glyphstat::bench::cjk3000text;
  if (std::strcmp(language, "letters500") == 0) make = glyphstat::bench::letters500text;
  if (std::strcmp(language, "alphabet500") == 0) {
    make = [](std::size_t, std::uint64_t seed) { return seed == 1 ? glyphstat::bench::alphabet500() : std::string(); };
  }
  if (std::strcmp(language, "alphabet99") == 0) {
    make = [](std::size_t, std::uint64_t seed) { return seed == 1 ? glyphstat::bench::alphabet99() : std::string(); };
  }
  if ((argc != 3 && argc != 4) || make == nullptr) {
    std::fputs(
        "usage: glyphstat_corpus SIZE FILE [english|german|russian|greek|chinese|"
        "mixed-german|mixed-russian|mixed-greek|letters|letters99|letters500|cjk3000|alphabet99|alphabet500]\n",
        stderr);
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
    const std::string text = make(static_cast<std::size_t>(std::min(piece, size - done)), seed);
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
