// libFuzzer target: arbitrary bytes through every counting path and the report. Any
// difference between a fast path and the plain byte-by-byte pass aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report.hpp"
#include "tally.hpp"

namespace {

using namespace glyphstat;

void expectsame(const Tally& fast, const Tally& plain, const char* path) {
  if (fast == plain) return;
  std::fprintf(stderr, "%s differs from the plain pass\n", path);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Tally plain;
  scanstate state;
  countplain(plain, state, {data, size});

  // The same bytes as a file, read by the front end's pass.
  static const int fd = memfd_create("glyphstat-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  Tally whole;
  lseek(fd, 0, SEEK_SET);
  if (!countfd(fd, whole).ok) std::abort();
  expectsame(whole, plain, "countfd");

  // The report of any tally: no crash, no undefined behaviour, and every line ended.
  const std::string report = renderreport(plain);
  if (report.empty() || report.back() != '\n') std::abort();
  return 0;
}
