#include "tally.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace glyphstat {

void countplain(Tally& tally, scanstate& state, std::span<const unsigned char> block) {
  if (state.ended) return;
  for (const unsigned char byte : block) {
    if (byte == 0x1A) {  // ends the input wherever it stands, also right after a dropped CR
      state.ended = true;
      return;
    }
    if (state.crdropped) {
      state.crdropped = false;  // delivered unexamined, even if it is a CR
    } else if (byte == 0x0D) {
      state.crdropped = true;
      continue;
    }

    const std::uint8_t newblivit = alpha2sym(byte);
    const std::uint8_t oldblivit = state.oldblivit;
    state.oldblivit = newblivit;
    if (newblivit == nonletter) continue;

    if (newblivit != space) ++tally.totalcount;
    ++tally.lettercount[newblivit];
    if (newblivit == oldblivit && newblivit != space) {
      ++tally.doublecount;
      ++tally.doublelet[newblivit];
    }
    if (oldblivit == space && newblivit != space) ++tally.initcount;
    if (oldblivit != space && oldblivit != nonletter && newblivit == space) ++tally.endcount;
    if (oldblivit != nonletter) ++tally.digraphcount[newblivit][oldblivit];
  }
}

readresult countfd(int fd, Tally& tally) {
  std::vector<unsigned char> buffer(1 << 20);
  scanstate state;
  while (!state.ended) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return {false, errno};
    }
    countplain(tally, state, {buffer.data(), static_cast<std::size_t>(got)});
  }
  return {};
}

}  // namespace glyphstat
