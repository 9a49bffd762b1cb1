// glyphstat_read parallel|single FILE: the floor under glyphstat's whole run, reading
// the file and counting nothing, as glyphstat reads it:
//   parallel  the chunks of glyphstat's split, from a shared queue, on as many threads
//             as glyphstat takes (one per hardware thread the process may run on),
//             each read by pread(2) into a page-aligned buffer of glyphstat's size
//   single    one pread(2) stream from start to end into one such buffer
// Each buffer's first byte is summed, so that nothing is optimised away; the kernel's
// copy into the buffer is the cost measured. The benchmark prints glyphstat's time
// as a ratio to these.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "count/driver.hpp"

namespace {

using glyphstat::readbuffer;

// Reads [from, to) of `fd` by pread(2) into `buffer`; false on an error.
bool readrange(int fd, readbuffer& buffer, std::uint64_t from, std::uint64_t to, std::uint64_t& sum) {
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    const ssize_t got = glyphstat::readsome(fd, buffer.data(), want, static_cast<off_t>(from));
    if (got <= 0) return got == 0;
    sum += buffer.data()[0];
    from += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "parallel") != 0 && std::strcmp(argv[1], "single") != 0)) {
    std::fputs("usage: glyphstat_read parallel|single FILE\n", stderr);
    return 2;
  }
  const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::atomic<std::uint64_t> sum{0};
  std::atomic<bool> failed{false};
  if (std::strcmp(argv[1], "single") == 0) {
    readbuffer buffer(glyphstat::defaultbuffer);
    std::uint64_t mine = 0;
    if (!readrange(fd, buffer, 0, size, mine)) failed = true;
    sum += mine;
  } else {
    // The chunks glyphstat's split takes for a file of this size on these threads,
    // and its threads, started as it starts them.
    const unsigned threads = glyphstat::hardwarethreads();
    const std::vector<std::uint64_t> starts = glyphstat::chunkstarts(0, size, threads, 0);
    std::atomic<std::size_t> next{0};
    std::atomic<int> error{0};
    std::vector<std::unique_ptr<readbuffer>> buffers;
    glyphstat::worktogether(
        threads, buffers, error, [](unsigned) { return std::make_unique<readbuffer>(glyphstat::defaultbuffer); },
        [&](readbuffer& buffer) {
          std::uint64_t mine = 0;
          for (std::size_t chunk; (chunk = next.fetch_add(1)) + 1 < starts.size();) {
            if (!readrange(fd, buffer, starts[chunk], starts[chunk + 1], mine)) failed = true;
          }
          sum += mine;
        });
  }
  ::close(fd);
  if (failed) {
    std::fprintf(stderr, "%s: a read failed\n", argv[2]);
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum.load()));
  return 0;
}
