// The texts the program prints when asked about itself.
#pragma once

#include <string>

namespace glyphstat {

// The text of --help: synopsis, the report's sections, the options, the exit
// statuses. glyphstat.1 says the same at more length; keep the two together.
std::string helptext();

// The line of --version: "glyphstat" and the version of the build.
std::string versiontext();

// What --alphabet=help prints: the alphabets glyphstat knows by name.
std::string alphabetlist();

}  // namespace glyphstat
