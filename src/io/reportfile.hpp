// The report file that this run makes: it appears under its name only once it is
// complete, or not at all. One such file per process.
//
// The report is written into an unnamed file in the directory of its name
// (O_TMPFILE), which the kernel discards however the process ends, and is given its
// name at the end. Where the file system has no unnamed files, the file is created
// under its name at once and removed again if the run fails, and on every signal
// whose default action ends the process; only SIGKILL, which no process can catch,
// can then leave it behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphstat {

// How the report file is made: `unnamed` as above, falling back to `named` where
// it must; `named` at once under its name (as the fallback does; tests use it).
enum class creation { unnamed, named };

// Opens a new file for the report `name`. A name that exists in any form (file,
// symbolic link, dangling link, FIFO, directory) is refused without being opened.
// Returns the descriptor to write the report into, or -1 with errno set (EEXIST:
// the name exists). `name` must stay valid until the process ends.
int createreport(const char* name, creation how = creation::unnamed);

// The report is complete: closes the descriptor and gives the file its name. Returns
// false with errno set if that fails, and then leaves nothing behind; EEXIST: the
// name has appeared since createreport, and what is there now is left untouched.
bool finishreport();

// The report will not be complete: closes the descriptor (or removes the directory
// begun by createreportdirectory) and leaves nothing behind.
void discardreport();

// A report that is a directory of files, made the same way: a name that exists in
// any form is refused (EEXIST), as is one whose directory can't be written in; the
// files are written, at the end, into a new hidden directory beside the name, which
// is removed if the run fails or a signal ends it, and which takes the name only once
// every file is complete. Returns false with errno set. `name` must stay valid until
// the process ends.
bool createreportdirectory(const char* name);
// Writes the file `file` of the directory. Returns false with errno set.
bool addreportfile(const std::string& file, std::string_view text);
// Every file is written: gives the directory its name, unless something has taken
// the name since (EEXIST, and what is there is left untouched). Returns false with
// errno set if it fails, and then leaves nothing behind.
bool finishreportdirectory();

// The directory of temporary files (core/tempfiles.hpp), where one is made, is
// removed on every signal on which a report file is, and by removetemporary() on a
// way out that skips the destructors (memory running out).
void removetemporaryonsignals();
void removetemporary();

}  // namespace glyphstat
