// Temporary files of this process: one directory, made by mkdtemp under TMPDIR (or
// /tmp) when a file is first wanted, shared by every count of the process, and
// removed once the last holder lets it go.
//
// Each file is removed from the directory as soon as it is made and is known by its
// descriptor alone, so that the kernel frees it however the process ends, SIGKILL
// included, and the directory is empty but for the moment between a file's creation
// and its removal. What can be left behind is that empty directory: removetempdirectory
// removes it on the other ways out (a signal, memory running out), with
// async-signal-safe calls only.
#pragma once

#include <memory>
#include <string>

namespace glyphstat {

class tempdirectory {
 public:
  // The process's directory, made now if no holder has it. Throws std::system_error
  // (with mkdtemp's errno) where it can't be made.
  static std::shared_ptr<tempdirectory> acquire();
  ~tempdirectory();
  tempdirectory(const tempdirectory&) = delete;
  tempdirectory& operator=(const tempdirectory&) = delete;

  // Where the directory is made: TMPDIR, or /tmp where it is unset or empty.
  static std::string base();
  const std::string& path() const { return where; }
  // The base it was made in, for messages: the user's choice, where the directory
  // itself is gone by the time they read it.
  const std::string& place() const { return from; }
  // A new file, open for reading and writing and already without a name: its
  // descriptor, or -1 with errno set.
  int create();

  struct made {};
  tempdirectory(made, std::string path, std::string base) : where(std::move(path)), from(std::move(base)) {}

 private:
  std::string where, from;
};

// Removes the directory of temporary files if it exists, by rmdir alone: safe in a
// signal handler, and before _exit.
void removetempdirectory();

}  // namespace glyphstat
