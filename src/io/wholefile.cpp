#include "io/wholefile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace glyphstat {

bool readall(int fd, std::string& text, std::size_t limit) { return readall(fd, text, limit, nullptr); }

bool readall(int fd, std::string& text, std::size_t limit, const std::function<bool(std::string_view)>& promising) {
  constexpr std::size_t block = 65536;
  while (text.size() <= limit && (!promising || promising(text))) {
    const std::size_t had = text.size();
    text.resize(had + block);
    ssize_t got = 0;
    do {
      got = ::read(fd, text.data() + had, block);
    } while (got < 0 && errno == EINTR);
    text.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return true;
    if (got < 0) return false;
  }
  return true;
}

bool readwhole(int fd, std::string& text, const std::function<bool(std::string_view)>& promising) {
  struct stat info {};
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  // A regular file's text is read into room made for it at once, not grown (and
  // copied) by doubling; a file that grows meanwhile is read on to its end.
  // (At most a GiB at once: a huge sparse file that is no tally is refused from its
  // first block, not by running out of memory.)
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && here >= 0 && info.st_size > here) {
    text.reserve(std::min(static_cast<std::size_t>(info.st_size - here), std::size_t{1} << 30) + (std::size_t{1} << 16));
  }
  return readall(fd, text, std::numeric_limits<std::size_t>::max() - (std::size_t{1} << 20), promising);
}

bool readdocument(int fd, std::string& text) {
  const auto begins = [](std::string_view read) {
    if (read.starts_with("\xEF\xBB\xBF")) read.remove_prefix(3);
    const std::size_t first = read.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos || read[first] == '{';
  };
  return readwhole(fd, text, begins);
}

}  // namespace glyphstat
