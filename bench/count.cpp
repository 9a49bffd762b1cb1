// glyphstat_count MODE THREADS FILE: the whole run of glyphstat (count, then write
// the report to standard output) with the counting pass chosen by the benchmark:
//   fast      the fast pass on at most THREADS threads (0: one per hardware thread)
//   portable  the same with the portable kernel
//   plain     the reference pass, byte by byte, on read(2) blocks
//   fgetc     the reference pass fed from fgetc, a byte at a time, as a
//             straightforward program would read
// It exists so that the benchmark can time each pass as a whole process; glyphstat
// itself has no such setting. It counts through the library's calls, as a program
// built on it would, but for fgetc, which is no way of the library's (stdiofeed.hpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glyphstat/glyphstat.hpp"
#include "stdiofeed.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: glyphstat_count fast|portable|plain|fgetc THREADS FILE\n", stderr);
    return 2;
  }
  std::string report;
  if (std::strcmp(argv[1], "fgetc") == 0) {
    std::FILE* in = std::fopen(argv[3], "rb");
    if (in == nullptr || !glyphstat::bench::reportbyfgetc(in, report)) {
      std::perror(argv[3]);
      return 1;
    }
    std::fclose(in);
  } else {
    glyphstat::options how;
    if (std::strcmp(argv[1], "plain") == 0) {
      how.kernel = glyphstat::passkernel::plain;
    } else if (std::strcmp(argv[1], "portable") == 0) {
      how.kernel = glyphstat::passkernel::portable;
    } else if (std::strcmp(argv[1], "fast") != 0) {
      std::fprintf(stderr, "glyphstat_count: unknown mode %s\n", argv[1]);
      return 2;
    }
    how.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    try {
      report = glyphstat::render(glyphstat::countfile(argv[3], how), glyphstat::format::report);
    } catch (const glyphstat::error& failed) {
      std::fprintf(stderr, "glyphstat_count: %s\n", failed.what());
      return 1;
    }
  }
  return std::fwrite(report.data(), 1, report.size(), stdout) == report.size() ? 0 : 1;
}
