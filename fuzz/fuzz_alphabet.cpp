// libFuzzer target: arbitrary bytes through the alphabet file reader of --alphabet,
// in a buffer of exactly their size so that a read past the end is caught. The input
// up to its first zero byte is the alphabet file; after it, one byte of reading rules
// (bits 0 to 2: ignore case, the Turkish case, fold accents; 3 to 6: the size of the
// blocks; 7: the fast pass in blocks) and a text to count in the alphabet.
//
// An alphabet that is accepted must hold what the reader promises: 1 to 1000 classes,
// each form one code point in NFC, no form twice, none whitespace, a control
// character or a combining mark. Written again in the file format it must read back
// the same. Prepared for reading, every form must read as its class, and without -i
// the classes must stay as they are. The text is read whole and in blocks, and counted
// by the reference and by the fast UTF-8 pass whole or in blocks; any difference
// aborts, and so do a counted tally that fails the consistency check or does not come
// back from its JSON document unchanged, and an empty report.
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "count/unicount.hpp"
#include "input/readjson.hpp"
#include "read/alphabets.hpp"
#include "read/reading.hpp"
#include "read/unicode.hpp"
#include "render/json.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;
using fuzzing::bytes;

// Whether `c` is the same after NFC, by utf8proc on its own.
bool innfc(char32_t c) {
  const std::string text = utf8of(c);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> normal(mapped, &std::free);
  return size >= 0 && std::string_view(reinterpret_cast<const char*>(normal.get()), static_cast<std::size_t>(size)) == text;
}

void expectpromised(const alphabet& letters) {
  fuzzing::expect(!letters.classes.empty() && letters.classes.size() <= mostclasses,
                  "an accepted alphabet has no class or too many");
  std::set<char32_t> seen;
  for (const letterclass& letterset : letters.classes) {
    fuzzing::expect(!letterset.forms.empty(), "an accepted alphabet has a class with no form");
    for (const char32_t form : letterset.forms) {
      fuzzing::expect(form <= 0x10FFFF && (form < 0xD800 || form > 0xDFFF), "a form is no code point");
      fuzzing::expect(seen.insert(form).second, "a form is in an accepted alphabet twice");
      fuzzing::expect(!iswhitespace(form) && !iscombiningmark(form) &&
                          utf8proc_category(static_cast<utf8proc_int32_t>(form)) != UTF8PROC_CATEGORY_CC,
                      "a form is whitespace, a control character or a combining mark");
      fuzzing::expect(innfc(form), "a form is not in NFC");
    }
  }
}

// `letters` in the alphabet file format, after a comment line, so that a first form
// U+FEFF is not taken for a byte order mark.
std::string fileof(const alphabet& letters) {
  std::string text = "# written again\n";
  for (const letterclass& letterset : letters.classes) {
    for (std::size_t at = 0; at < letterset.forms.size(); ++at) text += (at > 0 ? " " : "") + utf8of(letterset.forms[at]);
    text += '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes input{data, size};
  const std::size_t end = static_cast<std::size_t>(std::find(input.begin(), input.end(), 0) - input.begin());
  const fuzzing::exactcopy file(input.first(end));
  const alphabetresult read = readalphabet(file.text());
  if (!read.ok) {
    fuzzing::expect(!read.error.empty(), "an alphabet is refused without a message");
    return 0;
  }
  expectpromised(read.letters);
  const alphabetresult again = readalphabet(fileof(read.letters));
  if (!again.ok || !(again.letters == read.letters)) {
    fuzzing::fail("an alphabet written again reads otherwise", again.error + "\n" + fileof(read.letters));
  }

  const unsigned rules = fuzzing::byteat(input, end + 1);
  const symbolmap map(read.letters, {.ignorecase = (rules & 1) != 0, .turkish = (rules & 2) != 0,
                                     .foldaccents = (rules & 4) != 0});
  const alphabet& classes = map.classes();
  fuzzing::expect(classes.classes.size() <= read.letters.classes.size(), "reading makes more classes");
  if ((rules & 1) == 0 && !(classes == read.letters)) fuzzing::fail("without -i the classes change");
  for (std::uint32_t symbol = 1; symbol <= classes.classes.size(); ++symbol) {
    for (const char32_t form : classes.classes[symbol - 1].forms) {
      if (map.symbolof(form) != symbol) fuzzing::fail("a form does not read as its class");
    }
  }
  for (const letterclass& letterset : read.letters.classes) {
    for (const char32_t form : letterset.forms) {
      const std::uint32_t symbol = map.symbolof(form);
      if (symbol < 1 || symbol > classes.classes.size()) fuzzing::fail("a form of the file reads as no class");
    }
  }

  // The text after the rules, read and counted in the alphabet.
  if (size < end + 2) return 0;
  const bytes text = input.subspan(end + 2);
  const std::size_t blocksize = 1 + rules / 8 % 16;
  const std::vector<std::uint32_t> onesymbols = fuzzing::readwholeandcut(map, text, blocksize, "reading in an alphabet");
  for (const std::uint32_t symbol : onesymbols) {
    if (symbol > map.spacesymbol()) fuzzing::fail("reading gives a symbol past the space");
  }

  // The fast pass sets up tables of the first 2048 code points, which cost far more
  // than a short text costs to read: whole or in blocks, by bit 7 of the rules.
  const std::vector<bytes> one = {text};
  Tally reference, fast;
  countreference(reference, map, one);
  countutf8(fast, map, (rules & 0x80) != 0 ? fuzzing::blocksof(text, blocksize) : one);
  if (!(fast == reference)) fuzzing::fail("the fast pass in an alphabet differs from the reference");
  reference.alphabetname = "fuzz";
  reference.reading.ignorecase = (rules & 1) != 0;
  reference.reading.foldaccents = (rules & 4) != 0;
  fuzzing::expect(checktally(reference).empty(), "a counted tally fails the consistency check", checktally(reference));
  const std::string document = writejson(reference);
  const jsonresult back = readjson(document);
  if (!back.ok || back.tally.classic() || !(back.tally == reference)) {
    fuzzing::fail("a tally in an alphabet does not come back", back.error + "\n" + document);
  }
  fuzzing::expectdocument(renderreport(reference), "the report in an alphabet");
  return 0;
}
