#include "stdiofeed.hpp"

#include <cstddef>
#include <vector>

#include "count/classic.hpp"
#include "render/report.hpp"
#include "tally/tally.hpp"

namespace glyphstat::bench {

bool reportbyfgetc(std::FILE* in, std::string& report) {
  // Each byte comes from fgetc; the pass takes them a block at a time, as it takes
  // the blocks of read(2), so that what is timed beside the plain pass is stdio's
  // cost of a byte.
  Tally tally;
  scanstate state;
  std::vector<unsigned char> block;
  block.reserve(std::size_t{64} << 10);
  for (int byte; !state.ended && (byte = std::fgetc(in)) != EOF;) {
    block.push_back(static_cast<unsigned char>(byte));
    if (block.size() == block.capacity()) {
      countplain(tally, state, block);
      block.clear();
    }
  }
  if (std::ferror(in)) return false;
  countplain(tally, state, block);
  report = renderreport(tally);
  return true;
}

}  // namespace glyphstat::bench
