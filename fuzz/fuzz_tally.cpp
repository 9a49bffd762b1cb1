// libFuzzer target: arbitrary bytes through the tally reader of --merge, as a document
// of any version (classic, in an alphabet, with n-grams), and through the reader of
// a part of a text, in a buffer of exactly their size so that a read past the end is
// caught. A part the reader accepts must come back from its document unchanged. A tally the reader accepts must
// pass the consistency check, be written again as a document the reader accepts, and
// come back from it unchanged, the second document the same as the first; anything
// else aborts, and so does a refusal that says nothing of what is wrong.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common.hpp"
#include "input/readjson.hpp"
#include "render/json.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;

// Writes `tally` and reads it back twice over: the same tally, and the same document.
void expectroundtrip(const Tally& tally) {
  fuzzing::expect(checktally(tally).empty(), "an accepted tally fails the consistency check", checktally(tally));
  const std::string document = writejson(tally);
  fuzzing::expectdocument(document, "the document of an accepted tally");
  const jsonresult again = readjson(document);
  if (!again.ok) fuzzing::fail("the document of an accepted tally is refused", again.error + "\n" + document);
  if (again.tally.classic() != tally.classic() || !(again.tally == tally)) {
    fuzzing::fail("an accepted tally does not come back from its document", document);
  }
  if (writejson(again.tally) != document) fuzzing::fail("a tally read back is written otherwise", document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::exactcopy document(fuzzing::bytes{data, size});
  if (ispartjson(document.text())) {
    const partjsonresult part = readpartjson(document.text());
    if (!part.ok) {
      fuzzing::expect(!part.error.empty(), "a part is refused without a message");
      return 0;
    }
    const std::string written = writepartjson(part.part);
    const partjsonresult again = readpartjson(written);
    if (!again.ok) fuzzing::fail("the document of an accepted part is refused", again.error + "\n" + written);
    if (writepartjson(again.part) != written) fuzzing::fail("a part read back is written otherwise", written);
    return 0;
  }
  const jsonresult read = readjson(document.text());
  if (!read.ok) {
    fuzzing::expect(!read.error.empty(), "a document is refused without a message");
    return 0;
  }
  expectroundtrip(read.tally);
  return 0;
}
