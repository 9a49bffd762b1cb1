// consumer FILE [ALPHABET]: the report on FILE, counted in ALPHABET, through the
// library alone; then the same tally through its JSON document, which must read back
// equal. What a program that links glyphstat would write.
#include <glyphstat/glyphstat.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: consumer FILE [ALPHABET]\n", stderr);
    return 2;
  }
  glyphstat::options how;
  if (argc > 2) how.alphabet = argv[2];
  try {
    const glyphstat::tally counted = glyphstat::countfile(argv[1], how);
    if (!(glyphstat::readtally(glyphstat::writetally(counted)) == counted)) {
      std::fputs("consumer: the tally does not read back\n", stderr);
      return 1;
    }
    std::fputs(glyphstat::render(counted, glyphstat::format::report).c_str(), stdout);
  } catch (const glyphstat::error& failed) {
    std::fprintf(stderr, "consumer: %s\n", failed.what());
    return 1;
  }
  return 0;
}
