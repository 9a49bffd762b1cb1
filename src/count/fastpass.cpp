#include "count/fastpass.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define GLYPHSTAT_X86 1
#include <immintrin.h>
#endif

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace glyphstat {

namespace {

// The first `byte` of the `size` bytes at `at`, or null: memchr, but for WebAssembly
// with SIMD, whose C library's memchr looks at four bytes at a time (its words) where
// a vector compare looks at sixteen. On CRLF text the portable kernel looks for the
// CR of every line, and for a 0x1A in every block.
const unsigned char* findbyte(const unsigned char* at, unsigned char byte, std::size_t size) {
#if defined(__wasm_simd128__)
  const v128_t wanted = wasm_i8x16_splat(static_cast<std::int8_t>(byte));
  std::size_t from = 0;
  for (; from + 16 <= size; from += 16) {
    const std::uint32_t found = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(at + from), wanted));
    if (found != 0) return at + from + std::countr_zero(found);
  }
  for (; from < size; ++from) {
    if (at[from] == byte) return at + from;
  }
  return nullptr;
#else
  return static_cast<const unsigned char*>(std::memchr(at, byte, size));
#endif
}


// The symbols of the classic reading of `size` bytes with no 0x1A, byte by byte: a CR
// is dropped unless it follows a dropped CR, and then delivered as a non-letter.
std::size_t readsymbols(const unsigned char* bytes, std::size_t size, std::uint8_t* out, bool& crdropped) {
  std::size_t made = 0;
  bool dropped = crdropped;
  for (std::size_t at = 0; at < size; ++at) {
    if (bytes[at] == carriagereturn && !dropped) {
      dropped = true;
      continue;
    }
    dropped = false;
    out[made++] = alpha2sym(bytes[at]);
  }
  crdropped = dropped;
  return made;
}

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
  if (const unsigned char* eof = findbyte(at, endoftext, block.size())) {
    end = eof;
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
    const unsigned char* cr = findbyte(at, carriagereturn, static_cast<std::size_t>(end - at));
    const unsigned char* stop = cr != nullptr ? cr : end;
    local.oldblivit = countstretch(sub, local.oldblivit, at, static_cast<std::size_t>(stop - at));
    at = stop;
  }
  state = local;
}

#ifdef GLYPHSTAT_X86

namespace {

// The AVX2 kernels work on 64-byte pieces. For each piece they compute, without a
// branch per byte:
//  - the symbol of every byte, with a mark for a CR that is dropped;
//  - which bytes follow a dropped CR, as a bit mask, from the mask of its CRs by one
//    subtraction (crmask in fastpass.hpp);
//  - the previous symbol of every byte: the symbol one byte back, or two bytes back
//    for a byte after a dropped CR (a dropped CR is never right after another one);
//  - the pairs kernel, the pair index previous x 64 + symbol of every byte as 16-bit
//    numbers; the triples kernel, the triple index of every other byte (storetriples)
//    as 32-bit numbers.
// The increments are done by scalar code, a piece behind the vector work, so that
// the CPU overlaps the two (walkpieces). On English text in memory the triples
// kernel counted 2.4 GB/s with the increments right after their piece, 1.8 with four
// pieces' indices computed before any was counted, 2.6 with them one piece behind
// and 3.0 once the indices were loaded two at a time; two pieces behind, 2.8.

__attribute__((target("avx2"))) inline __m256i classify(__m256i bytes) {
  // By the byte's two halves (nibbles), looked up in 16-entry tables: the classes a
  // low nibble allows and those a high nibble allows share a bit exactly for a letter
  // or the space. Letters of high nibble 4 or 6 ('A'..'O', 'a'..'o') have a low nibble
  // of 1..15 (class 1); of 5 or 7 ('P'..'Z', 'p'..'z') 0..10 (class 2); the space is
  // 0x20 (class 4). A third table gives what to add to the byte to make its symbol:
  // 'A'..'Z' become 1..26, 'a'..'z' 27..52 and ' ' 53. A byte of 0x80 or more has a
  // high nibble of 8..15, whose classes are none: a non-letter. Ten instructions
  // where comparing ranges took thirteen (about 3 % on English text).
  const __m256i lowclass = _mm256_setr_epi8(6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1,
                                            6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1);
  const __m256i highclass = _mm256_setr_epi8(0, 0, 4, 0, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 4, 0, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i offset = _mm256_setr_epi8(0, 0, space - ' ', 0, -0x40, -0x40, -0x46, -0x46, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, space - ' ', 0, -0x40, -0x40, -0x46, -0x46, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
  const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lowclass, _mm256_and_si256(bytes, nibble)),
                                           _mm256_shuffle_epi8(highclass, high));
  const __m256i symbol = _mm256_add_epi8(bytes, _mm256_shuffle_epi8(offset, high));
  return _mm256_andnot_si256(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256()), symbol);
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


// Symbols of one 64-byte piece, previous symbols included, as two halves of 32.
struct piecesymbols {
  __m256i lowsym, highsym, lowprev, highprev;
};

// Works through `block` in 64-byte pieces: for each piece it computes the symbols and
// previous symbols (a dropped CR marked as `mark`) and hands them to `sink.store`
// with a slot, 0 or 1, then has `sink.count` count the slot of the piece before (the
// sink's members are marked for AVX2, as a lambda's would not be). Stops before the
// first piece that holds a 0x1A or is incomplete, having counted every piece stored;
// returns the bytes taken and leaves `state` after them.
template <std::uint8_t mark, typename Sink>
__attribute__((target("avx2"))) inline std::size_t walkpieces(scanstate& state, std::span<const unsigned char> block,
                                                              Sink& sink) {
  if (state.ended) return 0;

  // The symbols of the two bytes before the first piece, as the top of a vector.
  alignas(32) std::uint8_t history[32] = {};
  history[30] = state.oldblivit;
  history[31] = state.crdropped ? mark : state.oldblivit;
  __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(history));
  std::uint64_t aftercr = state.crdropped ? 1 : 0;  // the next byte follows a dropped CR

  const __m256i cr = _mm256_set1_epi8(carriagereturn);
  const __m256i eof = _mm256_set1_epi8(endoftext);
  const __m256i dropped = _mm256_set1_epi8(static_cast<char>(mark));

  const unsigned char* data = block.data();
  std::size_t at = 0;
  std::size_t stored = 0;  // pieces stored so far; all but the last are counted
  for (; block.size() - at >= 64; at += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(low, eof), _mm256_cmpeq_epi8(high, eof))) != 0) break;
    const __m256i lowcr = _mm256_cmpeq_epi8(low, cr);
    const __m256i highcr = _mm256_cmpeq_epi8(high, cr);
    const std::uint64_t crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowcr)) |
                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highcr))) << 32;

    piecesymbols piece;
    piece.lowsym = classify(low);
    piece.highsym = classify(high);
    piece.lowprev = earlier<1>(piece.lowsym, previous);
    piece.highprev = earlier<1>(piece.highsym, piece.lowsym);
    if ((crs | aftercr) != 0) {
      const crbits bits = crmask(crs, aftercr);
      aftercr = bits.drops >> 63;

      const __m256i lowfollows = expandbits(static_cast<std::uint32_t>(bits.follows));
      const __m256i highfollows = expandbits(static_cast<std::uint32_t>(bits.follows >> 32));
      // A dropped CR's own symbol is 0, so or-ing the mark into it marks it.
      const __m256i lowsymbols = _mm256_or_si256(piece.lowsym, _mm256_and_si256(_mm256_andnot_si256(lowfollows, lowcr), dropped));
      const __m256i highsymbols = _mm256_or_si256(piece.highsym, _mm256_and_si256(_mm256_andnot_si256(highfollows, highcr), dropped));
      piece.lowprev = _mm256_blendv_epi8(earlier<1>(lowsymbols, previous), earlier<2>(lowsymbols, previous), lowfollows);
      piece.highprev = _mm256_blendv_epi8(earlier<1>(highsymbols, lowsymbols), earlier<2>(highsymbols, lowsymbols), highfollows);
      piece.lowsym = lowsymbols;
      piece.highsym = highsymbols;
    }
    previous = piece.highsym;
    sink.store(static_cast<int>(stored & 1), piece);
      if (stored > 0) sink.count(static_cast<int>((stored - 1) & 1));
      ++stored;
  }
  if (stored > 0) sink.count(static_cast<int>((stored - 1) & 1));

  if (at > 0) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(history), previous);
    state.crdropped = aftercr != 0;
    state.oldblivit = state.crdropped ? history[30] : history[31];
  }
  return at;
}

// The triple index (previous x 55 + symbol) x 55 + next of the 16 even bytes of a
// half piece, as 32-bit numbers: `symbols` and `previous` are the half's symbols and
// previous symbols. A triple (x, non-letter, non-letter) holds no pair anything reads;
// such triples go to 32 spare cells instead, one for each position of the piece
// (`spare` is 0 or 16 for the half). Random bytes are half such triples, and all in
// one cell they counted at 0.75 times the speed of English text: an increment that
// may or may not reach the cell of the one before is the costly kind (the CPU guesses
// wrong), while one cell over and over (all spaces) is fast.
__attribute__((target("avx2"))) inline void storetriples(std::uint32_t* out, __m256i symbols, __m256i previous,
                                                          int spare) {
  constexpr int t = triplecounter::side;
  // Each 16-bit lane holds an even byte's symbol (low) and the next byte's (high).
  __m256i pair = _mm256_maddubs_epi16(symbols, _mm256_set1_epi16(static_cast<short>(0x0100 | t)));
  __m256i before = _mm256_and_si256(previous, _mm256_set1_epi16(0x00FF));
  const __m256i idle = _mm256_cmpeq_epi16(pair, _mm256_setzero_si256());
  pair = _mm256_blendv_epi8(pair, _mm256_add_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                   _mm256_set1_epi16(static_cast<short>(spare))),
                            idle);
  before = _mm256_blendv_epi8(before, _mm256_set1_epi16(triplecounter::rows), idle);
  const __m256i weights = _mm256_set1_epi32((t * t) << 16 | 1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_madd_epi16(_mm256_unpacklo_epi16(pair, before), weights));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_madd_epi16(_mm256_unpackhi_epi16(pair, before), weights));
}

// Pair indices of two pieces, counted into the four sub-tables in turn.
struct pairsink {
  std::uint32_t* sub;
  alignas(32) std::uint16_t index[64 * 2];

  __attribute__((target("avx2"))) void store(int piece, const piecesymbols& symbols) {
    storeindices(index + 64 * piece, symbols.lowsym, symbols.lowprev);
    storeindices(index + 64 * piece + 32, symbols.highsym, symbols.highprev);
  }
  void count(int piece) {
    constexpr int stride = paircounter::stride;
    for (int k = 64 * piece; k < 64 * piece + 64; k += paircounter::ways) {
      for (int way = 0; way < paircounter::ways; ++way) ++sub[way * stride + index[k + way]];
    }
  }
};

// Triple indices of two pieces, counted into one table, two indices a load, and
// noted in `trail` where there is one.
struct triplesink {
  std::uint32_t* cells;
  tripletrail* trail;
  alignas(32) std::uint32_t index[32 * 2];

  __attribute__((target("avx2"))) void store(int piece, const piecesymbols& symbols) {
    storetriples(index + 32 * piece, symbols.lowsym, symbols.lowprev, 0);
    storetriples(index + 32 * piece + 16, symbols.highsym, symbols.highprev, 16);
  }
  void count(int piece) {
    for (int k = 32 * piece; k < 32 * piece + 32; k += 2) {
      std::uint64_t two;
      std::memcpy(&two, index + k, sizeof two);
      ++cells[static_cast<std::uint32_t>(two)];
      ++cells[two >> 32];
    }
    if (trail != nullptr) trail->note(index + 32 * piece);
  }
};

}  // namespace

__attribute__((target("avx2"))) std::size_t countpairsavx2(std::uint32_t* sub, scanstate& state,
                                                           std::span<const unsigned char> block) {
  pairsink sink{sub, {}};
  return walkpieces<droppedcr>(state, block, sink);
}

__attribute__((target("avx2"))) std::size_t counttriplesavx2(std::uint32_t* cells, scanstate& state,
                                                             std::span<const unsigned char> block,
                                                             tripletrail* trail) {
  triplesink sink{cells, trail, {}};
  return walkpieces<triplecounter::dropped>(state, block, sink);
}

namespace {

// gramsymbols' AVX2 kernel: returns the bytes it took, and in `made` the symbols it
// wrote.
__attribute__((target("avx2"))) std::size_t gramsymbolsavx2(std::span<const unsigned char> block, std::uint8_t* out,
                                                            bool& crdropped, std::size_t& made) {
  const __m256i cr = _mm256_set1_epi8(carriagereturn);
  const __m256i zero = _mm256_setzero_si256();
  const unsigned char* const data = block.data();
  std::uint64_t aftercr = crdropped ? 1 : 0;  // the next byte follows a dropped CR
  std::size_t at = 0;
  made = 0;
  // The byte after each piece is looked at: the last piece is left to the caller.
  for (; block.size() - at > 64; at += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    const __m256i lowsym = classify(low);
    const __m256i highsym = classify(high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + made), lowsym);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + made + 32), highsym);
    const std::uint64_t crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr))) |
                              std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)))} << 32;
    if ((crs | aftercr) != 0) {
      const crbits bits = crmask(crs, aftercr);
      // The bytes that deliver a letter or the space, and the byte after the piece.
      const std::uint64_t nonletters =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lowsym, zero))) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(highsym, zero)))} << 32;
      const std::uint64_t next = alpha2sym(data[at + 64]) != nonletter ? 1 : 0;
      const std::uint64_t beforeletter = (~nonletters >> 1) | (next << 63);
      if ((bits.drops & beforeletter) != 0) {
        bool dropped = aftercr != 0;
        made += readsymbols(data + at, 64, out + made, dropped);
        aftercr = dropped ? 1 : 0;
        continue;
      }
      aftercr = bits.drops >> 63;
    }
    made += 64;
  }
  crdropped = aftercr != 0;
  return at;
}

}  // namespace

bool haveavx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

#else  // no AVX2 off x86: the portable kernel counts everything

std::size_t countpairsavx2(std::uint32_t*, scanstate&, std::span<const unsigned char>) { return 0; }
std::size_t counttriplesavx2(std::uint32_t*, scanstate&, std::span<const unsigned char>, tripletrail*) { return 0; }

namespace {
std::size_t gramsymbolsavx2(std::span<const unsigned char>, std::uint8_t*, bool&, std::size_t& made) {
  made = 0;
  return 0;
}
}  // namespace

bool haveavx2() { return false; }

#endif

std::size_t gramsymbols(std::span<const unsigned char> block, std::uint8_t* out, bool& crdropped, bool vectors) {
  std::size_t made = 0;
  const std::size_t taken = vectors ? gramsymbolsavx2(block, out, crdropped, made) : 0;
  return made + readsymbols(block.data() + taken, block.size() - taken, out + made, crdropped);
}

void tripletrail::note(const std::uint32_t* piece) {
  if (overflowed) return;
  if (most - size < 32) {
    overflowed = true;
    return;
  }
  std::memcpy(cell.data() + size, piece, 32 * sizeof(std::uint32_t));
  size += 32;
}

pairtotals& pairtotals::operator+=(const pairtotals& other) {
  for (int row = 0; row < pairrows; ++row) {
    for (int column = 0; column < paircolumns; ++column) cell[row][column] += other.cell[row][column];
  }
  return *this;
}

paircounter::paircounter(kernel which) : useavx2(which != kernel::portable && haveavx2()), chosen(which) {}

void paircounter::add(scanstate& state, std::span<const unsigned char> block) {
  // A counter grows by at most one a byte, so flushing before 2^32 - 1 bytes have
  // been counted keeps every 32-bit counter exact.
  constexpr std::size_t flushevery = std::size_t{1} << 30;
  while (!block.empty() && !state.ended) {
    const std::span<const unsigned char> piece = block.first(std::min(block.size(), flushevery));
    if (pending + piece.size() > flushevery) flush();
    std::size_t took = 0;
    // A short input counts by pairs: the triple table's 0.6 MB would cost more to
    // fold into the totals (about 0.2 ms) than the triples save below 256 KiB.
    bool bytriples =
        useavx2 && (chosen == kernel::triples || (chosen == kernel::automatic && counted >= triplesfrom));
    if (bytriples && !triple) {
      // Pages of the table that no triple reaches are never touched. Without the
      // memory for it (which this may run out of on a thread of its own, where
      // nothing could catch), the pairs kernel counts instead.
      triple.reset(static_cast<std::uint32_t*>(std::calloc(triplecounter::cells, sizeof(std::uint32_t))));
      if (!triple) {
        chosen = kernel::avx2;
        bytriples = false;
      }
    }
    if (bytriples) {
      took = counttriplesavx2(triple.get(), state, piece, &trail);
    } else if (useavx2) {
      took = countpairsavx2(sub.data(), state, piece);
    }
    countpairsportable(sub.data(), state, piece.subspan(took));
    pending += piece.size();
    counted += piece.size();
    block = block.subspan(piece.size());
  }
}

void paircounter::flush() {
  if (pending == 0) return;
  // A row of a sub-table is the pairs after one symbol: a short count reaches few of
  // them, and the rows it left at zero need neither adding nor clearing.
  for (int way = 0; way < ways; ++way) {
    std::uint32_t* table = sub.data() + way * stride;
    for (int row = 0; row < pairrows; ++row) {
      std::uint32_t* cells = table + row * paircolumns;
      std::uint32_t any = 0;
      for (int column = 0; column < paircolumns; ++column) any |= cells[column];
      if (any == 0) continue;
      for (int column = 0; column < paircolumns; ++column) extra.cell[row][column] += cells[column];
      std::fill(cells, cells + paircolumns, 0);
    }
  }
  if (triple) {
    if (trail.overflowed) {
      addtriples(extra, triple.get());
    } else {
      addtriples(extra, triple.get(), trail.noted());
    }
    trail.clear();
  }
  pending = 0;
}

namespace {

// Adds the `n` triples of cell `at` of a triple table (below its spare cells) to `pair`.
inline void addtriple(std::vector<std::array<count, paircolumns>>& pair, int at, std::uint32_t n) {
  constexpr int t = triplecounter::side;
  const int before = at / (t * t), symbol = at / t % t, next = at % t;
  if (symbol == triplecounter::dropped) {  // a dropped CR is skipped: its neighbours pair
    pair[before][next] += n;
  } else {
    pair[before][symbol] += n;
    pair[symbol][next == triplecounter::dropped ? droppedcr : next] += n;
  }
}

}  // namespace

void addtriples(pairtotals& totals, std::uint32_t* cells) {
  constexpr int counted = triplecounter::rows * triplecounter::side * triplecounter::side;
  for (int at = 0; at < counted; ++at) {
    const std::uint32_t n = cells[at];
    if (n == 0) continue;
    cells[at] = 0;
    addtriple(totals.cell, at, n);
  }
  std::fill(cells + counted, cells + triplecounter::cells, 0);
}

void addtriples(pairtotals& totals, std::uint32_t* cells, std::span<const std::uint32_t> touched) {
  constexpr std::uint32_t counted = triplecounter::rows * triplecounter::side * triplecounter::side;
  for (const std::uint32_t at : touched) {
    const std::uint32_t n = cells[at];
    if (n == 0) continue;  // a cell noted twice is added the first time
    cells[at] = 0;
    if (at < counted) addtriple(totals.cell, static_cast<int>(at), n);
  }
}

const pairtotals& paircounter::totals() {
  flush();
  return extra;
}

}  // namespace glyphstat
