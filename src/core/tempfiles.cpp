#include "core/tempfiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace glyphstat {

namespace {

// What removetempdirectory reads: the path is written before `exists` is set and
// not changed while it is.
std::atomic<bool> exists{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read only a lock-free atomic");
char madepath[PATH_MAX];

std::mutex holding;
std::weak_ptr<tempdirectory> held;

}  // namespace

std::string tempdirectory::base() {
  const char* const given = std::getenv("TMPDIR");
  return given != nullptr && *given != '\0' ? given : "/tmp";
}

std::shared_ptr<tempdirectory> tempdirectory::acquire() {
  const std::lock_guard hold(holding);
  if (std::shared_ptr<tempdirectory> there = held.lock()) return there;
  const std::string place = base();
  std::string pattern = place;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/glyphstat-XXXXXX";
  if (pattern.size() >= sizeof madepath) throw std::system_error(ENAMETOOLONG, std::generic_category(), pattern);
  std::string made = pattern;
  if (::mkdtemp(made.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
  std::memcpy(madepath, made.c_str(), made.size() + 1);
  exists.store(true);
  auto there = std::make_shared<tempdirectory>(tempdirectory::made{}, std::move(made), place);
  held = there;
  return there;
}

tempdirectory::~tempdirectory() {
  // Another holder may have made a directory of its own since this one's last holder
  // let go: that one stays.
  const std::lock_guard hold(holding);
  if (exists.load() && where == madepath) {
    removetempdirectory();
  } else {
    ::rmdir(where.c_str());
  }
}

int tempdirectory::create() {
  // O_TMPFILE gives a file that never has a name; where the file system has none,
  // a named file is made and its name removed at once.
  const int unnamed = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  std::string name = where + "/runXXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

void removetempdirectory() {
  if (exists.exchange(false)) ::rmdir(madepath);
}

}  // namespace glyphstat
