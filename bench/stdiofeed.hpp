// The classic counting rules fed a byte at a time by fgetc, as a straightforward
// program would read its input: a peer of the library's passes in the benchmark, not
// a way glyphstat counts, and so below the library's calls rather than through them.
#pragma once

#include <cstdio>
#include <string>

namespace glyphstat::bench {

// The report of the file `in`, read to its end by fgetc; false with errno set if it
// fails to read.
bool reportbyfgetc(std::FILE* in, std::string& report);

}  // namespace glyphstat::bench
