// glyphstat_count MODE THREADS FILE: the whole run of glyphstat (count, then write
// the report to standard output) with the counting pass chosen by the benchmark:
//   fast      the fast pass on at most THREADS threads (0: one per hardware thread)
//   portable  the same with the portable kernel
//   plain     the reference pass, byte by byte, on read(2) blocks
//   fgetc     the reference pass fed from fgetc, a byte at a time, as a
//             straightforward program would read
// It exists so that the benchmark can time each pass as a whole process; glyphstat
// itself has no such setting.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "count/classic.hpp"
#include "count/readfile.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: glyphstat_count fast|portable|plain|fgetc THREADS FILE\n", stderr);
    return 2;
  }
  glyphstat::Tally tally;
  if (std::strcmp(argv[1], "fgetc") == 0) {
    std::FILE* in = std::fopen(argv[3], "rb");
    if (in == nullptr) {
      std::perror(argv[3]);
      return 1;
    }
    // Each byte comes from fgetc; the pass takes them a block at a time, as it takes
    // the blocks of read(2), so that what is timed beside the plain pass is stdio's
    // cost of a byte.
    glyphstat::scanstate state;
    std::vector<unsigned char> block;
    block.reserve(std::size_t{64} << 10);
    for (int byte; !state.ended && (byte = std::fgetc(in)) != EOF;) {
      block.push_back(static_cast<unsigned char>(byte));
      if (block.size() == block.capacity()) {
        glyphstat::countplain(tally, state, block);
        block.clear();
      }
    }
    glyphstat::countplain(tally, state, block);
    const std::string report = glyphstat::renderreport(tally);
    return std::fwrite(report.data(), 1, report.size(), stdout) == report.size() ? 0 : 1;
  }
  glyphstat::countoptions options;
  if (std::strcmp(argv[1], "plain") == 0) {
    options.plain = true;
  } else if (std::strcmp(argv[1], "portable") == 0) {
    options.which = glyphstat::kernel::portable;
  } else if (std::strcmp(argv[1], "fast") != 0) {
    std::fprintf(stderr, "glyphstat_count: unknown mode %s\n", argv[1]);
    return 2;
  }
  options.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const int fd = ::open(argv[3], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  const glyphstat::readresult read = glyphstat::countfd(fd, tally, options);
  if (!read.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[3], std::strerror(read.error));
    return 1;
  }
  const std::string report = glyphstat::renderreport(tally);
  return std::fwrite(report.data(), 1, report.size(), stdout) == report.size() ? 0 : 1;
}
