#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "cli/cli.hpp"

namespace {

// Opens on /dev/null each of the descriptors 0, 1 and 2 that the program was started
// without, before anything else is opened, as coreutils does: otherwise the first
// file opened (the report file, an input) would take its number, and a note meant
// for standard error, or text meant for standard output, would be written into the
// report. Each is opened the other way round (standard input for writing, the others
// for reading), so that using it fails as using the closed one did: a report meant
// for a closed standard output is still an error. False where /dev/null cannot be
// opened.
bool openstandarddescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, the ones below it being open.
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing can be written safely: the status of an output that can't be created.
  if (!openstandarddescriptors()) return 253;
  return glyphstat::run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
