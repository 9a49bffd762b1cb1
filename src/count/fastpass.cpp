#include "fastpass.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define GLYPHSTAT_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace glyphstat {

namespace {

constexpr unsigned char carriagereturn = 0x0D;
constexpr unsigned char endoffile = 0x1A;

// Counts a stretch with no CR and no 0x1A: each byte pairs with the one before it.
// Eight bytes are loaded at once and split by shifts, so that each byte costs one
// table load and one increment; bytes go to the sub-tables in turn.
std::uint8_t countstretch(std::uint32_t* sub, std::uint8_t oldblivit, const unsigned char* bytes,
                          std::size_t size) {
  constexpr int stride = paircounter::stride;
  unsigned previous = oldblivit;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    for (int k = 0; k < 8; ++k) {
      // Byte k of the stretch, whatever the byte order of the machine.
      const int shift = std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k);
      const unsigned symbol = alpha2sym(static_cast<unsigned char>(word >> shift));
      ++sub[(k % paircounter::ways) * stride + previous * paircolumns + symbol];
      previous = symbol;
    }
  }
  for (; at < size; ++at) {
    const unsigned symbol = alpha2sym(bytes[at]);
    ++sub[previous * paircolumns + symbol];
    previous = symbol;
  }
  return static_cast<std::uint8_t>(previous);
}

}  // namespace

void skipcrs(scanstate& state, std::uint64_t crs) {
  if (crs == 0) return;
  if (state.crdropped) {  // the first CR is delivered as a non-letter
    state.oldblivit = nonletter;
    state.crdropped = false;
    --crs;
  }
  if (crs == 0) return;
  if (crs > 1) state.oldblivit = nonletter;
  state.crdropped = crs % 2 == 1;  // dropped, delivered, dropped, ...
}

void countpairsportable(std::uint32_t* sub, scanstate& state, std::span<const unsigned char> block) {
  if (state.ended || block.empty()) return;
  const unsigned char* at = block.data();
  const unsigned char* end = at + block.size();
  scanstate local = state;
  if (const void* eof = std::memchr(at, endoffile, block.size())) {
    end = static_cast<const unsigned char*>(eof);
    local.ended = true;
  }
  while (at < end) {
    if (*at == carriagereturn) {
      const unsigned char* run = at;
      while (run < end && *run == carriagereturn) ++run;
      skipcrs(local, static_cast<std::uint64_t>(run - at));
      at = run;
      continue;
    }
    // A byte that is no CR is delivered as itself, after a dropped CR or not.
    local.crdropped = false;
    const auto* cr = static_cast<const unsigned char*>(
        std::memchr(at, carriagereturn, static_cast<std::size_t>(end - at)));
    const unsigned char* stop = cr != nullptr ? cr : end;
    local.oldblivit = countstretch(sub, local.oldblivit, at, static_cast<std::size_t>(stop - at));
    at = stop;
  }
  state = local;
}

#ifdef GLYPHSTAT_X86

namespace {

// The AVX2 kernel works on 64-byte pieces. For each piece it computes, without a
// branch per byte:
//  - the symbol of every byte, with `droppedcr` for a CR that is dropped;
//  - which bytes follow a dropped CR, as a bit mask, from the mask of its CRs by one
//    subtraction (crmask in fastpass.hpp);
//  - the previous symbol of every byte: the symbol one byte back, or two bytes back
//    for a byte after a dropped CR (a dropped CR is never right after another one);
//  - the pair index previous x 64 + symbol, as 16-bit numbers.
// The increments are then done by scalar code, spread over the sub-tables. The
// indices of four pieces are computed before any of them is counted, so that the
// vector work of one piece overlaps the increments of another; on English text in
// memory, batches of 2, 4 and 8 pieces counted 1.99, 2.05 and 1.85 GB/s.

__attribute__((target("avx2"))) inline __m256i classify(__m256i bytes) {
  const __m256i lower = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
  const __m256i froma = _mm256_sub_epi8(lower, _mm256_set1_epi8('a'));
  const __m256i isletter = _mm256_cmpeq_epi8(_mm256_min_epu8(froma, _mm256_set1_epi8(25)), froma);
  // 'A'..'Z' are 1..26 and 'a'..'z' 27..52: the low five bits, plus 26 for lower case.
  const __m256i islower =
      _mm256_cmpeq_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x20));
  const __m256i letter = _mm256_add_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(0x1F)),
                                         _mm256_and_si256(islower, _mm256_set1_epi8(26)));
  const __m256i isspace = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
  return _mm256_or_si256(_mm256_and_si256(isletter, letter),
                         _mm256_and_si256(isspace, _mm256_set1_epi8(static_cast<char>(space))));
}

// 0xFF in each byte whose bit is set in `bits`.
__attribute__((target("avx2"))) inline __m256i expandbits(std::uint32_t bits) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(bits)),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                       3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The bytes of `current` shifted up by `back` places, the last bytes of `previous`
// coming in below.
template <int back>
__attribute__((target("avx2"))) inline __m256i earlier(__m256i current, __m256i previous) {
  return _mm256_alignr_epi8(current, _mm256_permute2x128_si256(previous, current, 0x21), 16 - back);
}

__attribute__((target("avx2"))) inline void storeindices(std::uint16_t* out, __m256i symbols,
                                                         __m256i previous) {
  // Each 16-bit lane holds symbol (low byte) and previous (high byte); multiplying by
  // 1 and 64 and adding gives the index. The lanes come out in an order of their own,
  // which a histogram does not mind.
  const __m256i weights = _mm256_set1_epi16(0x4001);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                     _mm256_maddubs_epi16(_mm256_unpacklo_epi8(symbols, previous), weights));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out + 16),
                     _mm256_maddubs_epi16(_mm256_unpackhi_epi8(symbols, previous), weights));
}

}  // namespace

__attribute__((target("avx2"))) std::size_t countpairsavx2(std::uint32_t* sub, scanstate& state,
                                                           std::span<const unsigned char> block) {
  if (state.ended) return 0;
  constexpr int stride = paircounter::stride;

  // The symbols of the two bytes before the first piece, as the top of a vector.
  alignas(32) std::uint8_t history[32] = {};
  history[30] = state.oldblivit;
  history[31] = state.crdropped ? droppedcr : state.oldblivit;
  __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(history));
  std::uint64_t aftercr = state.crdropped ? 1 : 0;  // the next byte follows a dropped CR

  const __m256i cr = _mm256_set1_epi8(carriagereturn);
  const __m256i eof = _mm256_set1_epi8(endoffile);
  const __m256i dropped = _mm256_set1_epi8(static_cast<char>(droppedcr));
  constexpr int batch = 4;  // pieces whose indices are computed before they are counted
  alignas(32) std::uint16_t index[64 * batch];

  const unsigned char* data = block.data();
  std::size_t at = 0;
  bool stopped = false;
  while (!stopped) {
    int pieces = 0;
    for (; pieces < batch; ++pieces, at += 64) {
      if (block.size() - at < 64) {
        stopped = true;
        break;
      }
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
      if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(low, eof), _mm256_cmpeq_epi8(high, eof))) != 0) {
        stopped = true;
        break;
      }
      const __m256i lowcr = _mm256_cmpeq_epi8(low, cr);
      const __m256i highcr = _mm256_cmpeq_epi8(high, cr);
      const std::uint64_t crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowcr)) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highcr))) << 32;

      __m256i lowsym = classify(low);
      __m256i highsym = classify(high);
      __m256i lowprev = earlier<1>(lowsym, previous);
      __m256i highprev = earlier<1>(highsym, lowsym);
      if ((crs | aftercr) != 0) {
        const crbits bits = crmask(crs, aftercr);
        aftercr = bits.drops >> 63;

        const __m256i lowfollows = expandbits(static_cast<std::uint32_t>(bits.follows));
        const __m256i highfollows = expandbits(static_cast<std::uint32_t>(bits.follows >> 32));
        // A dropped CR's own symbol is 0, so or-ing droppedcr into it marks it.
        const __m256i lowsymbols = _mm256_or_si256(lowsym, _mm256_and_si256(_mm256_andnot_si256(lowfollows, lowcr), dropped));
        const __m256i highsymbols = _mm256_or_si256(highsym, _mm256_and_si256(_mm256_andnot_si256(highfollows, highcr), dropped));
        lowprev = _mm256_blendv_epi8(earlier<1>(lowsymbols, previous), earlier<2>(lowsymbols, previous), lowfollows);
        highprev = _mm256_blendv_epi8(earlier<1>(highsymbols, lowsymbols), earlier<2>(highsymbols, lowsymbols), highfollows);
        lowsym = lowsymbols;
        highsym = highsymbols;
      }
      previous = highsym;

      storeindices(index + 64 * pieces, lowsym, lowprev);
      storeindices(index + 64 * pieces + 32, highsym, highprev);
    }
    for (int k = 0; k < 64 * pieces; k += paircounter::ways) {
      for (int way = 0; way < paircounter::ways; ++way) ++sub[way * stride + index[k + way]];
    }
  }

  if (at > 0) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(history), previous);
    state.crdropped = aftercr != 0;
    state.oldblivit = state.crdropped ? history[30] : history[31];
  }
  return at;
}

bool haveavx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

#else  // no AVX2 off x86: the portable kernel counts everything

std::size_t countpairsavx2(std::uint32_t*, scanstate&, std::span<const unsigned char>) { return 0; }

bool haveavx2() { return false; }

#endif

pairtotals& pairtotals::operator+=(const pairtotals& other) {
  for (int row = 0; row < pairrows; ++row) {
    for (int column = 0; column < paircolumns; ++column) cell[row][column] += other.cell[row][column];
  }
  return *this;
}

paircounter::paircounter(kernel which)
    : useavx2(which != kernel::portable && haveavx2()) {}

void paircounter::add(scanstate& state, std::span<const unsigned char> block) {
  // A counter grows by at most one a byte, so flushing before 2^32 - 1 bytes have
  // been counted keeps every 32-bit counter exact.
  constexpr std::size_t flushevery = std::size_t{1} << 30;
  while (!block.empty() && !state.ended) {
    const std::span<const unsigned char> piece = block.first(std::min(block.size(), flushevery));
    if (pending + piece.size() > flushevery) flush();
    const std::size_t took = useavx2 ? countpairsavx2(sub.data(), state, piece) : 0;
    countpairsportable(sub.data(), state, piece.subspan(took));
    pending += piece.size();
    block = block.subspan(piece.size());
  }
}

void paircounter::flush() {
  for (int way = 0; way < ways; ++way) {
    const std::uint32_t* table = sub.data() + way * stride;
    for (int row = 0; row < pairrows; ++row) {
      for (int column = 0; column < paircolumns; ++column) {
        extra.cell[row][column] += table[row * paircolumns + column];
      }
    }
  }
  sub.fill(0);
  pending = 0;
}

const pairtotals& paircounter::totals() {
  flush();
  return extra;
}

}  // namespace glyphstat
