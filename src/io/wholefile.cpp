#include "io/wholefile.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace glyphstat
