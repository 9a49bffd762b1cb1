// The report file that this run creates: made exclusively, and removed again if the
// run fails or is interrupted before the report is complete, so that no partial or
// empty report is left behind. One such file per process.
#pragma once

namespace glyphstat {

// Creates `name` with O_CREAT | O_EXCL, so that a name that exists in any form (file,
// symbolic link, dangling link, FIFO, directory) is refused without being opened, and
// arranges for the file to be removed on SIGINT, SIGTERM or SIGHUP until keepreport().
// Returns the descriptor, or -1 with errno set (EEXIST: the name exists).
// `name` must stay valid until the process ends.
int createreport(const char* name);

// Removes the created file, if the name still refers to the file this run created.
void removereport();

// The report is complete: the file stays, whatever happens next.
void keepreport();

}  // namespace glyphstat
