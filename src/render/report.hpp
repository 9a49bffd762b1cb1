// The report: five sections, each a total and a list by falling count, made from a
// tally. Nothing here reads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tally/tally.hpp"

namespace glyphstat {

// How many digraph lines the report lists at most, unless asked otherwise.
inline constexpr int topdigraphs = 250;

// The most digraph lines a report can have: one for each ordered pair of letters.
inline constexpr int maxdigraphs = lastletter * lastletter;

// The whole report for `tally`: the five sections, and the n-gram sections where
// the tally has n-grams, listing at most `top` digraphs (and as many of each
// n-gram; the title lines name `top`). Each letter is printed as its UTF-8 form,
// padded after its colon to the widest form the report shows (one terminal column,
// or two where a wide CJK letter has a count), so that the columns line up; equal
// counts are listed in the alphabet's order, pairs by their second letter, then
// their first.
std::string renderreport(const Tally& tally, int top = topdigraphs);

// count x 100 / total, rounded once to the nearest float (ties to even) from the
// exact quotient, for every pair of 64-bit counts. The letter table uses it.
// Requires total > 0.
float lettershare(count value, count total);

// count x 100 / total, the nearest double to the exact quotient (ties to even).
// Every other section uses it. Requires total > 0.
double share(count value, count total);

// value / total, the nearest double to the exact quotient. Requires total > 0.
double fraction(count value, count total);

// A percentage as "%5.1f": rounded to the nearest tenth from its exact binary value,
// halfway to even; a value that rounds to zero prints as "0.0", never "-0.0".
std::string percent(double value);

// The terminal columns `form` (UTF-8) takes: each code point's width, and from the
// first ill-formed byte on, a column a byte.
std::size_t displaywidth(const std::string& form);

}  // namespace glyphstat
