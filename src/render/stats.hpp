// The statistics of a tally (analyse/stats.hpp) as text: the section after the
// report, and the JSON object of the tally's "stats" field.
#pragma once

#include <string>

#include "analyse/stats.hpp"

namespace glyphstat {

// The section after the report: "Statistics:", its lines, the period search and the
// reference's lines where asked for, ending in a newline.
std::string renderstats(const statistics& stats);

// The same figures as a JSON object (for the tally's "stats" field), with no
// newline at its end; a figure that is undefined is null.
std::string statsjson(const statistics& stats);

// `value` with `decimals` decimals, never "-0.00" (a value that rounds to zero
// prints as zero).
std::string fixed(long double value, int decimals);

}  // namespace glyphstat
