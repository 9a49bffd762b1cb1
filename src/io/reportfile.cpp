#include "io/reportfile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/tempfiles.hpp"

namespace glyphstat {

namespace {

// What the signal handler reads. The plain fields are written before `armed` is set
// and are not changed while it is, so a handler that sees it set, on any thread,
// sees them complete.
std::atomic<bool> armed{false};  // a named file is to be removed on a signal
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read only a lock-free atomic");
const char* createdname = nullptr;
dev_t createddevice = 0;
ino_t createdinode = 0;

int reportfd = -1;
bool unnamed = false;

// The directory being made, and the paths of the files written into it so far, for
// the handler to remove: set up before `dirarmed` is set, and only appended to with
// the signals blocked.
std::atomic<bool> dirarmed{false};
std::string hiddendir;
std::vector<std::string> hiddenfiles;
const char* directoryname = nullptr;
// The hidden directory, open and locked (flock) while this run writes into it: a
// run that finds such a directory unlocked knows that its maker has died.
int hiddenfd = -1;

// Only async-signal-safe calls: unlink, rmdir.
void removehidden() {
  for (const std::string& file : hiddenfiles) ::unlink(file.c_str());
  ::rmdir(hiddendir.c_str());
}

void closehidden() {
  if (hiddenfd >= 0) ::close(hiddenfd);
  hiddenfd = -1;
}

// The signals whose default action ends the process and that a process can catch.
sigset_t cleanupsignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                           SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS}) {
    sigaddset(&set, signal);
  }
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
  return set;
}

// Only async-signal-safe calls: stat, unlink. The name is checked to still be the
// file this run created; a process that swaps it between the stat and the unlink
// could still lose its file, a window POSIX gives no call to close.
void removeifours() {
  struct stat now {};
  if (::stat(createdname, &now) == 0 && now.st_dev == createddevice && now.st_ino == createdinode) {
    ::unlink(createdname);
  }
}

extern "C" void oninterrupt(int signal) {
  if (armed.exchange(false)) removeifours();
  if (dirarmed.exchange(false)) removehidden();
  removetempdirectory();
  // End the way the signal would have ended the process.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Blocks the cleanup signals in this thread, so that no handler runs while the state
// it reads changes; returns the mask to restore. Threads started meanwhile inherit
// the mask, so none is started in between.
sigset_t blocksignals() {
  const sigset_t block = cleanupsignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  return previous;
}

void restoresignals(const sigset_t& previous) { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

// Removes the named file on every cleanup signal that the caller has not left ignored
// (nohup). Called with the signals blocked.
void installhandlers() {
  const sigset_t all = cleanupsignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&all, signal) != 1) continue;
    struct sigaction action {}, old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    action.sa_handler = oninterrupt;
    action.sa_mask = all;
    sigaction(signal, &action, nullptr);
  }
}

// The directory a new file called `name` goes into.
std::string directoryof(const char* name) {
  const std::string path = name;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path through which an open file can be linked by anyone: linkat's AT_EMPTY_PATH
// would need a capability that ordinary users lack.
std::string procpath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool record(int fd) {
  struct stat created {};
  if (::fstat(fd, &created) != 0) return false;
  reportfd = fd;
  createddevice = created.st_dev;
  createdinode = created.st_ino;
  return true;
}

// An unnamed file, or -1 with errno set; EOPNOTSUPP also where it could be made but
// not named later (no /proc).
int openunnamed(const char* name) {
  const int fd = ::open(directoryof(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat linkable {};
  if (::stat(procpath(fd).c_str(), &linkable) != 0 || !record(fd)) {
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

int opennamed(const char* name) {
  // Blocked from before the file exists until it is recorded, so that no signal
  // can fall between its creation and the handler knowing of it.
  const sigset_t previous = blocksignals();
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int openerror = errno;
  if (fd >= 0 && record(fd)) {
    armed = true;
    installhandlers();
  }
  restoresignals(previous);
  errno = openerror;
  return fd;
}

}  // namespace

int createreport(const char* name, creation how) {
  struct stat existing {};
  if (::lstat(name, &existing) == 0 || errno == EOVERFLOW) {
    errno = EEXIST;
    return -1;
  }
  // A name too long, under a file, in a directory closed to us: it can't be made,
  // and an unnamed file would only find that out at the end.
  if (errno != ENOENT) return -1;
  createdname = name;
  if (how == creation::unnamed) {
    const int fd = openunnamed(name);
    if (fd >= 0) {
      unnamed = true;
      return fd;
    }
    // The directory is missing, closed to us, ...: the name can't be made either.
    // EOPNOTSUPP, EISDIR (a kernel without O_TMPFILE), EINVAL: no unnamed files here.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  unnamed = false;
  return opennamed(name);
}

void removetemporaryonsignals() {
  const sigset_t previous = blocksignals();
  installhandlers();
  restoresignals(previous);
}

void removetemporary() { removetempdirectory(); }

bool finishreport() {
  if (unnamed) {
    const bool linked = ::linkat(AT_FDCWD, procpath(reportfd).c_str(), AT_FDCWD, createdname, AT_SYMLINK_FOLLOW) == 0;
    int error = errno;
    const bool closed = ::close(reportfd) == 0;
    reportfd = -1;
    if (!closed && linked) {
      error = errno;
      removeifours();
      errno = error;
      return false;
    }
    errno = error;
    return linked;
  }
  const sigset_t previous = blocksignals();
  const bool closed = ::close(reportfd) == 0;
  const int error = errno;
  reportfd = -1;
  if (!closed) removeifours();
  armed = false;
  restoresignals(previous);
  errno = error;
  return closed;
}

void discardreport() {
  if (dirarmed) {
    const sigset_t previous = blocksignals();
    if (dirarmed.exchange(false)) removehidden();
    closehidden();
    restoresignals(previous);
    return;
  }
  if (reportfd < 0) return;
  const sigset_t previous = blocksignals();
  ::close(reportfd);
  reportfd = -1;
  if (armed.exchange(false)) removeifours();
  restoresignals(previous);
}

namespace {

// The hidden directories are `hiddenprefix` and the six characters of mkdtemp.
constexpr std::string_view hiddenprefix = ".glyphstat-";

bool ishiddenname(std::string_view entry) {
  if (entry.size() != hiddenprefix.size() + 6 || !entry.starts_with(hiddenprefix)) return false;
  for (const char c : entry.substr(hiddenprefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A hidden directory that a run ended by SIGKILL (which no handler sees) left in
// `parent`: one of this user's, unlocked, unchanged for a minute, holding only
// regular files. Those are removed, and then the directory; anything else, or
// anything that fails, is left as it is. A live run holds its directory's lock from
// a moment after making it, and the minute covers that moment.
void removeabandoned(const std::string& parent) {
  const int parentfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentfd < 0) return;
  DIR* const entries = ::fdopendir(::dup(parentfd));
  const std::time_t now = std::time(nullptr);
  while (entries != nullptr) {
    const dirent* const entry = ::readdir(entries);
    if (entry == nullptr) break;
    if (!ishiddenname(entry->d_name)) continue;
    struct stat status {};
    if (::fstatat(parentfd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_mtime > now - 60) {
      continue;
    }
    const int dirfd = ::openat(parentfd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) continue;
    DIR* const files = ::flock(dirfd, LOCK_EX | LOCK_NB) == 0 ? ::fdopendir(::dup(dirfd)) : nullptr;
    std::vector<std::string> names;
    bool onlyfiles = files != nullptr;
    while (onlyfiles) {
      const dirent* const file = ::readdir(files);
      if (file == nullptr) break;
      const std::string_view filename = file->d_name;
      if (filename == "." || filename == "..") continue;
      struct stat filestatus {};
      onlyfiles = ::fstatat(dirfd, file->d_name, &filestatus, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(filestatus.st_mode);
      names.emplace_back(filename);
    }
    if (files != nullptr) ::closedir(files);
    bool emptied = onlyfiles;
    for (const std::string& file : names) {
      if (emptied) emptied = ::unlinkat(dirfd, file.c_str(), 0) == 0;
    }
    if (emptied) ::unlinkat(parentfd, entry->d_name, AT_REMOVEDIR);
    ::close(dirfd);
  }
  if (entries != nullptr) ::closedir(entries);
  ::close(parentfd);
}

}  // namespace

bool createreportdirectory(const char* name) {
  struct stat existing {};
  if (::lstat(name, &existing) == 0 || errno == EOVERFLOW) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  // The directory is made only once its files are ready to be written, so that a run
  // ended by SIGKILL, which no handler sees, leaves nothing behind while it counts;
  // here only whether it could be made is found out.
  std::string path = name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string parent = directoryof(path.c_str());
  struct stat where {};
  if (::stat(parent.c_str(), &where) != 0) return false;
  if (!S_ISDIR(where.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0) return false;
  directoryname = name;
  hiddendir = parent + "/" + std::string(hiddenprefix) + "XXXXXX";
  removeabandoned(parent);
  return true;
}

namespace {

// Makes the hidden directory, with the permissions a new directory gets (mkdtemp
// makes it 0700), and arms its removal.
bool makehidden() {
  if (dirarmed) return true;
  const sigset_t previous = blocksignals();
  const bool made = ::mkdtemp(hiddendir.data()) != nullptr;
  int error = errno;
  if (made) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(hiddendir.c_str(), 0777 & ~mask) != 0) error = errno;
    hiddenfd = ::open(hiddendir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hiddenfd >= 0) ::flock(hiddenfd, LOCK_EX);
    hiddenfiles.reserve(8);
    dirarmed = true;
    installhandlers();
  }
  restoresignals(previous);
  errno = error;
  return made;
}

}  // namespace

bool addreportfile(const std::string& file, std::string_view text) {
  if (!makehidden()) return false;
  std::string path = hiddendir + "/" + file;
  const sigset_t previous = blocksignals();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int error = errno;
  if (fd >= 0) hiddenfiles.push_back(std::move(path));
  restoresignals(previous);
  if (fd < 0) {
    errno = error;
    return false;
  }
  bool written = true;
  while (written && !text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote >= 0;
    if (written) text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  error = errno;
  const bool closed = ::close(fd) == 0;
  if (written && !closed) error = errno;
  errno = error;
  return written && closed;
}

bool finishreportdirectory() {
  if (!makehidden()) return false;
  const sigset_t previous = blocksignals();
  // RENAME_NOREPLACE: a name that has appeared since the start is never replaced (a
  // plain rename would replace an empty directory).
#if defined(RENAME_NOREPLACE)
  bool named = ::renameat2(AT_FDCWD, hiddendir.c_str(), AT_FDCWD, directoryname, RENAME_NOREPLACE) == 0;
  int error = errno;
#else  // a system without renameat2 (emscripten's) is taken as a file system without it
  bool named = false;
  int error = EINVAL;
#endif
  if (!named && error == EINVAL) {  // a file system without RENAME_NOREPLACE
    struct stat existing {};
    if (::lstat(directoryname, &existing) == 0) {
      error = EEXIST;
    } else {
      named = ::rename(hiddendir.c_str(), directoryname) == 0;
      error = errno;
    }
  }
  if (!named) removehidden();
  dirarmed = false;
  closehidden();
  restoresignals(previous);
  errno = error;
  return named;
}

}  // namespace glyphstat
