// The front end: arguments, files, run order, messages and exit statuses.
//
//   glyphstat [OPTION]... infile [outfile]
//   glyphstat [OPTION]... --merge tally...
//
// With no output name the report goes to standard output; with one (the outfile
// operand or --output) it goes into a new file: a name that exists in any form is
// refused and never opened, and the file appears only once the report is complete. Every failure is one
// message and one exit status, chosen here. Without options the program behaves as
// it always has, messages on standard output included; with any option, messages
// go to standard error.
#pragma once

#include <span>

namespace glyphstat {

// Exit statuses. The negative ones are what the process reports modulo 256.
enum status : int {
  success = 0,            // a complete report was written (or the usage text)
  usageerror = 2,         // the command line is wrong: unknown option, bad or missing argument
  inputnotfound = -1,     // "%s not found": the input can't be opened, or is a directory
  outputexists = -2,      // "%s already exists": the report name exists in any form
  outputnotcreated = -3,  // "couldn't open %s for output": the report file can't be created
  readfailed = -4,        // "error reading %s": the input failed while it was counted
  writefailed = -5,       // "error writing %s": the report could not be written completely
  badtally = -6,          // a tally to merge is malformed, inconsistent or its sums overflow
  outofmemory = -7,       // memory ran out; no report is written
  tempfailed = -8,        // the temporary files of a count past --memory could not be written (the disk is full)
};

// Runs the whole program on `args` (the program name first), using the process's
// standard streams, and returns the exit status.
int run(std::span<const char* const> args);

}  // namespace glyphstat
