#include "reportfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace glyphstat {

namespace {

// Read by the signal handler, so written only while the signals are blocked.
volatile std::sig_atomic_t armed = 0;
const char* createdname = nullptr;
dev_t createddevice = 0;
ino_t createdinode = 0;

constexpr int cleanupsignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: stat, unlink, signal, raise. The name is checked to
// still be the file this run created; a process that swaps it between the stat and
// the unlink could still lose its file, a window POSIX gives no call to close.
void removeifours() {
  struct stat now {};
  if (::stat(createdname, &now) == 0 && now.st_dev == createddevice && now.st_ino == createdinode) {
    ::unlink(createdname);
  }
}

extern "C" void oninterrupt(int signal) {
  if (armed != 0) {
    armed = 0;
    removeifours();
  }
  // End the way the signal would have ended the process.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

sigset_t blockcleanupsignals() {
  sigset_t block, previous;
  sigemptyset(&block);
  for (const int signal : cleanupsignals) sigaddset(&block, signal);
  sigprocmask(SIG_BLOCK, &block, &previous);
  return previous;
}

}  // namespace

int createreport(const char* name) {
  // Blocked from before the file exists until it is recorded, so that no interrupt
  // can fall between its creation and the handler knowing of it.
  const sigset_t previous = blockcleanupsignals();
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int openerror = errno;
  struct stat created {};
  if (fd >= 0 && ::fstat(fd, &created) == 0) {
    createdname = name;
    createddevice = created.st_dev;
    createdinode = created.st_ino;
    armed = 1;
    for (const int signal : cleanupsignals) {
      struct sigaction action {}, old {};
      sigaction(signal, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // left ignored, as the caller asked (nohup)
      action.sa_handler = oninterrupt;
      sigemptyset(&action.sa_mask);
      for (const int other : cleanupsignals) sigaddset(&action.sa_mask, other);
      sigaction(signal, &action, nullptr);
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = openerror;
  return fd;
}

void removereport() {
  const sigset_t previous = blockcleanupsignals();
  if (armed != 0) {
    armed = 0;
    removeifours();
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void keepreport() {
  const sigset_t previous = blockcleanupsignals();
  armed = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace glyphstat
