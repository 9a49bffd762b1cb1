// libFuzzer target: arbitrary bytes through every counting pass of the classic
// alphabet, and the classic report of the result. The plain byte-by-byte pass is the
// reference: the plain pass in blocks, and one fast path an input (the fast pass
// whole, a kernel (portable, AVX2 pairs, AVX2 triples) whole or in blocks, or the
// file pass in chunks on several threads or in sequence with a tiny buffer) must give
// its tally; any difference aborts. So does a counted tally that the consistency
// check refuses, before or after folding case, and a report that is empty or has a
// line not ended.
//
// The passes run with tiny blocks, chunks and buffers taken from the input's first
// bytes, so that block and chunk boundaries land everywhere: in CR runs, right after
// a dropped CR, on a 0x1A, between two letters.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common.hpp"
#include "count/classic.hpp"
#include "count/fastpass.hpp"
#include "count/readfile.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace {

using namespace glyphstat;
using fuzzing::bytes;

void expectsame(const Tally& fast, const Tally& plain, const char* path) {
  if (!(fast == plain)) fuzzing::fail(path, "differs from the plain pass");
}

// The fast pass over the input cut into blocks of `blocksize` bytes.
Tally countinblocks(bytes input, std::size_t blocksize, kernel which) {
  paircounter counter(which);
  scanstate state;
  for (const bytes block : fuzzing::blocksof(input, blocksize)) counter.add(state, block);
  Tally tally;
  addpairs(tally, counter.totals());
  return tally;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes input{data, size};
  const auto [small, smaller] = fuzzing::sizesof(input);

  Tally plain;
  scanstate state;
  countplain(plain, state, input);
  {
    Tally cut;
    scanstate cutstate;
    for (const bytes block : fuzzing::blocksof(input, smaller)) countplain(cut, cutstate, block);
    expectsame(cut, plain, "the plain pass in small blocks");
    if (!(cutstate == state)) fuzzing::fail("the plain pass in small blocks ends in another state");
  }

  // One fast path an input, chosen by its third byte: each sets up and folds tables
  // that cost far more than a short input costs to count, so that all of them on
  // every input would try a tenth as many inputs.
  const unsigned path = fuzzing::byteat(input, 2) % 10;
  if (path == 0) {
    Tally whole;
    scanstate wholestate;
    countfast(whole, wholestate, input);
    expectsame(whole, plain, "countfast");
    if (!(wholestate == state)) fuzzing::fail("countfast ends in another state than the plain pass");
  }
  if (path == 1) expectsame(countinblocks(input, size + 1, kernel::portable), plain, "the portable kernel");
  if (path == 2) expectsame(countinblocks(input, small, kernel::automatic), plain, "the fast pass in small blocks");
  if (path == 3) expectsame(countinblocks(input, small, kernel::avx2), plain, "the pair kernel in small blocks");
  if (path == 4) expectsame(countinblocks(input, small, kernel::triples), plain, "the triple kernel in small blocks");
  if (path == 5) expectsame(countinblocks(input, size + 1, kernel::triples), plain, "the triple kernel");
  if (path == 6) expectsame(countinblocks(input, smaller, kernel::portable), plain, "the portable kernel in small blocks");

  // The same bytes as a file, counted by the front end's pass in chunks on several
  // threads, and in sequence with a tiny buffer.
  if (path >= 7) {
    const countoptions options[] = {
        {.threads = 3, .splitfrom = 1, .chunksize = small, .buffersize = smaller},
        {.which = kernel::portable, .threads = 2, .splitfrom = 1, .chunksize = smaller},
        {.threads = 1, .buffersize = smaller},
    };
    Tally tally;
    if (!countfd(fuzzing::fileof(input), tally, options[path - 7]).ok) {
      fuzzing::fail("countfd failed on a file in memory");
    }
    expectsame(tally, plain, "countfd in chunks");
  }

  // What counting makes passes the check a tally read from outside must pass, and
  // folded by -i still does. The report of either (by the fourth byte) lists at most
  // the digraphs the fourth byte asks for: up to 15, so that ranking them (a pass over
  // the table for each) costs little, or all of them.
  fuzzing::expect(checktally(plain).empty(), "a counted tally fails the consistency check", checktally(plain));
  Tally folded = plain;
  foldcase(folded);
  fuzzing::expect(checktally(folded).empty(), "a folded tally fails the consistency check", checktally(folded));
  const unsigned asks = fuzzing::byteat(input, 3);
  const int top = asks == 0xFF ? maxdigraphs : static_cast<int>(asks % 16);
  fuzzing::expectdocument(renderreport((asks & 0x40) != 0 ? std::move(folded) : std::move(plain), top), "the report");
  return 0;
}
