// The reading a text is counted in, as the library's options and the command line
// choose it, and counting a descriptor in it, with the text's first letters kept in
// order where the statistics need them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "count/readfile.hpp"
#include "count/unicount.hpp"
#include "glyphstat/glyphstat.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"
#include "tally/tally.hpp"

namespace glyphstat {

// An alphabet file is at most this long: a thousand classes of a few forms each fit
// many times over.
inline constexpr std::size_t maxalphabetbytes = std::size_t{1} << 20;

// A text's reading: the classic one, or an alphabet and an encoding with the map
// that reads text in them.
struct readingchoice {
  bool classic = true;
  std::string name = classicname;  // as the tally names it
  bool automatic = false;          // "auto": every letter the text holds
  alphabet letters;                // the alphabet as given (none for "auto")
  std::string encoding;            // as given, where it is not UTF-8 (each reading decodes afresh)
  readingname reading;
  std::unique_ptr<symbolmap> map;  // for every reading but the classic one
  std::unique_ptr<utf8tables> tables;  // the map prepared for the fast pass (through UTF-8 in any encoding)

  // An empty tally of this reading, as a text is counted into it: the classic one is
  // folded by -i after it is counted, every other as it is read.
  Tally empty() const;
};

// The reading of `alphabet` ("classic", a built-in name, "auto" or an alphabet file),
// `encoding` (empty: UTF-8) and the rules. Throws glyphstat::error (badoptions) with
// the program's message if there is no such alphabet, its file can't be read or is
// no alphabet, or iconv knows no such encoding.
readingchoice choosereading(const std::string& alphabet, const std::string& encoding, bool ignorecase,
                            bool foldaccents, bool squeeze = false);

// The first letters of a text in order, as symbols of its reading.
struct lettersample {
  bool ordered = false;  // they were read
  std::vector<std::uint32_t> letters;
  bool whole = true;  // they are all of the text's letters
};

// Counts `fd` from its offset on into `tally` (choice.empty(), with the n-grams
// asked for) by `options`. With `sampleletters`, keeps up to that many of its first
// letters as symbols of the reading in `sample`: from a second reading of a regular
// file, from where the count began, or from the blocks of any other input as they
// are counted. Reports a read error as countfd does. In the classic reading, says in
// `notes` (where given) what the reading met that the tally does not show: for a
// regular file the first MiB is surveyed by a second reading, only where the count
// found a byte 0x80 or above in it; any other input is surveyed as it is counted.
readresult countreading(int fd, const readingchoice& choice, Tally& tally, std::uint64_t sampleletters,
                        lettersample& sample, countoptions options = {}, readingnotes* notes = nullptr);

}  // namespace glyphstat
