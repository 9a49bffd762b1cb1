#include "count/driver.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace glyphstat {

namespace {

// What a memory file reads: bytes in memory, or a range of another descriptor.
struct memorysource {
  std::span<const unsigned char> bytes;
  int file = -1;  // where not -1, the bytes [offset, offset + length) of this descriptor
  std::uint64_t offset = 0, length = 0;

  std::uint64_t size() const { return file >= 0 ? length : bytes.size(); }
};

// The memory files that live, by descriptor: few, and looked up once a read.
struct memoryfiles {
  std::shared_mutex guard;
  std::vector<std::pair<int, memorysource>> open;
  std::atomic<std::size_t> count{0};
};

memoryfiles& livefiles() {
  static memoryfiles files;
  return files;
}

// Reads from the memory file `fd`, if it is one, as readsome() reads a file.
std::optional<ssize_t> readmemory(int fd, void* buffer, std::size_t size, off_t offset) {
  memoryfiles& files = livefiles();
  if (files.count.load(std::memory_order_acquire) == 0) return std::nullopt;
  memorysource source;
  {
    const std::shared_lock hold(files.guard);
    const auto found = std::find_if(files.open.begin(), files.open.end(), [fd](const auto& file) { return file.first == fd; });
    if (found == files.open.end()) return std::nullopt;
    source = found->second;
  }
  // In sequence, from the descriptor's offset, which moves on as read(2) moves it.
  const off_t at = offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(at), source.size()));
  std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, source.size() - from));
  if (source.file >= 0) {
    // A range of a file reads as the file does: a file that has become shorter gives
    // fewer bytes, or none.
    ssize_t got = 0;
    do {
      got = ::pread(source.file, buffer, length, static_cast<off_t>(source.offset + from));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    length = static_cast<std::size_t>(got);
  } else {
    std::memcpy(buffer, source.bytes.data() + from, length);
  }
  if (offset < 0 && ::lseek(fd, static_cast<off_t>(from + length), SEEK_SET) < 0) return -1;
  return static_cast<ssize_t>(length);
}

}  // namespace

namespace {

// A memfd of `source`'s size, in the list of memory files.
int openmemory(const memorysource& source) {
  const int descriptor = ::memfd_create("glyphstat", MFD_CLOEXEC);
  if (descriptor < 0 || ::ftruncate(descriptor, static_cast<off_t>(source.size())) != 0) {
    const int failed = errno;
    if (descriptor >= 0) ::close(descriptor);
    throw std::system_error(failed, std::generic_category(), "memfd");
  }
  memoryfiles& files = livefiles();
  const std::unique_lock hold(files.guard);
  files.open.emplace_back(descriptor, source);
  files.count.store(files.open.size(), std::memory_order_release);
  return descriptor;
}

}  // namespace

memoryfile::memoryfile(std::span<const unsigned char> bytes) : descriptor(openmemory({bytes})) {}

memoryfile::memoryfile(int file, std::uint64_t offset, std::uint64_t length)
    : descriptor(openmemory({{}, file, offset, length})) {}

memoryfile::~memoryfile() {
  memoryfiles& files = livefiles();
  {
    const std::unique_lock hold(files.guard);
    std::erase_if(files.open, [this](const auto& file) { return file.first == descriptor; });
    files.count.store(files.open.size(), std::memory_order_release);
  }
  ::close(descriptor);
}

ssize_t readsome(int fd, void* buffer, std::size_t size, off_t offset) {
  if (const std::optional<ssize_t> got = readmemory(fd, buffer, size, offset)) return *got;
  for (;;) {
    const ssize_t got = offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// At most 32 threads; each holds its read buffer (128 KiB), its pair sub-tables and
// totals (82 KiB) and, if it counts by triples, their table (see triplethreads).
constexpr unsigned mostthreads = 32;

unsigned hardwarethreads() {
  unsigned threads = std::thread::hardware_concurrency();
#if !defined(__EMSCRIPTEN__)  // WebAssembly has no CPU affinity (nor, without its threads, more than one)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    const auto cpus = static_cast<unsigned>(CPU_COUNT(&allowed));
    threads = threads == 0 ? cpus : std::min(threads, cpus);
  }
#endif
  return std::clamp(threads, 1u, mostthreads);
}

std::vector<std::uint64_t> chunkstarts(std::uint64_t start, std::uint64_t end, unsigned threads,
                                       std::uint64_t chunksize) {
  const std::uint64_t size = end - start;
  const std::uint64_t least = std::max((size + mostchunks - 1) / mostchunks, std::uint64_t{1});
  std::vector<std::uint64_t> starts;
  for (std::uint64_t at = start; at < end;) {
    starts.push_back(at);
    const std::uint64_t left = end - at;
    std::uint64_t take = chunksize != 0 ? std::max(chunksize, least)
                                        : std::clamp(left / (std::uint64_t{2} * std::max(threads, 1u)),
                                                     std::max(smallestchunk, least), std::max(defaultchunk, least));
    at += std::min(take, left);
  }
  starts.push_back(end);
  return starts;
}

bool splits(int fd, off_t here, unsigned threads, const countoptions& options, std::uint64_t& size) {
  const std::uint64_t splitfrom = options.splitfrom != 0 ? options.splitfrom : defaultsplitfrom;
  struct stat info {};
  if (threads <= 1 || here < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < here) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return size - static_cast<std::uint64_t>(here) >= splitfrom;
}

unsigned threadswithin(unsigned threads, const threadcosts& costs) {
  const std::uint64_t others = costs.fixed + costs.each * (std::max(threads, 1u) - 1);
  if (others >= costs.budget) return 0;
  return static_cast<unsigned>(
      std::min<std::uint64_t>(threads, (costs.budget - others) / std::max<std::uint64_t>(costs.tables, 1)));
}

splitfile::splitfile(int file, std::uint64_t start, std::uint64_t end, unsigned threads, const countoptions& options)
    : fd(file),
      from(start),
      to(end),
      starts(chunkstarts(start, end, threads, options.chunksize)),
      buffer(options.buffersize != 0 ? options.buffersize : defaultbuffer),
      hook(options.chunkread),
      ends(starts.size() - 1),
      counted(starts.size() - 1) {}

ssize_t splitfile::read(void* into, std::size_t size, std::uint64_t offset) {
  const auto at = static_cast<off_t>(offset);
  const ssize_t got = hook ? hook(fd, into, size, at) : readsome(fd, into, size, at);
  if (got < 0) {
    int expected = 0;
    failure.compare_exchange_strong(expected, errno);
  }
  return got;
}

void splitfile::endsin(std::size_t chunk, std::uint64_t at) {
  ends[chunk] = at;
  std::size_t seen = firstend.load();
  while (chunk < seen && !firstend.compare_exchange_weak(seen, chunk)) {
  }
}

std::uint64_t splitfile::endat() const {
  const std::size_t last = lastchunk();
  return last < chunks() ? ends[last] : to;
}

bool splitfile::countedpast() const {
  for (std::size_t chunk = lastchunk() + 1; chunk < chunks(); ++chunk) {
    if (counted[chunk] != 0) return true;
  }
  return false;
}

splitoutcome outcomeof(const splitfile& split) {
  if (split.error() != 0) return {{false, split.error()}};
  if (split.lastchunk() >= split.chunks()) return {};
  return {{}, true, split.endat(), split.countedpast()};
}

}  // namespace glyphstat
