#include "count/encoded.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace glyphstat {

namespace {

// What stands for one ill-formed unit in the UTF-8 handed on: a byte that begins no
// sequence, so it is one ill-formed sequence after any byte and before any.
constexpr unsigned char illformedbyte = 0xFF;

// Bytes of input turned into UTF-8 a call: the output (at most 3 bytes a byte, or
// 1.5 bytes a UTF-16 byte) then stays within 48 KiB, in the L1 and L2 caches beside
// the pass's tables.
constexpr std::size_t piece = std::size_t{16} << 10;
constexpr std::size_t outsize = 3 * piece + 32;  // and room for a 16-byte store past the end

// One byte of a single-byte encoding alone, flushed: its code point, `illformed` if
// the encoding does not define it. `held` says whether the converter held it back
// until the flush.
char32_t bytepoint(iconv_t converter, unsigned char byte, bool& held) {
  char in[1] = {static_cast<char>(byte)};
  unsigned char converted[16];
  char* from = in;
  char* to = reinterpret_cast<char*>(converted);
  std::size_t inleft = 1, outleft = sizeof converted;
  const std::size_t done = iconv(converter, &from, &inleft, &to, &outleft);
  held = false;
  char32_t point = illformed;
  if (done != static_cast<std::size_t>(-1)) {
    held = outleft == sizeof converted;
    iconv(converter, nullptr, nullptr, &to, &outleft);
    if (sizeof converted - outleft == 4) {
      point = static_cast<char32_t>(converted[0]) | static_cast<char32_t>(converted[1]) << 8 |
              static_cast<char32_t>(converted[2]) << 16 | static_cast<char32_t>(converted[3]) << 24;
    }
  }
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  return point;
}

// Whether the start of `part` is ASCII but for a byte in 16 or fewer: text in a
// Latin script, where the bytes go fastest by the ASCII between the others. In
// Cyrillic or Greek text nearly every other byte is past ASCII, and a byte at a time
// by the table goes fastest.
bool mostlyascii(std::span<const unsigned char> part) {
  const std::size_t judged = std::min<std::size_t>(part.size(), 256);
  std::size_t others = 0;
  for (std::size_t at = 0; at < judged; ++at) others += part[at] >> 7;
  return 16 * others <= judged;
}

template <bool little>
unsigned unitat(const unsigned char* p) {
  return little ? p[0] | unsigned{p[1]} << 8 : unsigned{p[0]} << 8 | p[1];
}

#if defined(__x86_64__)
using highpoints = encodedform::highpoints;

// For eight units below U+0800, by which of them are ASCII (bit i for unit i): the
// bytes of their one- or two-byte forms, each unit's form laid out in two bytes
// (ASCII in the first), and how many there are.
struct gather {
  alignas(16) std::array<unsigned char, 16> bytes;
  unsigned char length;
};

constexpr std::array<gather, 256> gathers() {
  std::array<gather, 256> all{};
  for (unsigned ascii = 0; ascii < 256; ++ascii) {
    gather& g = all[ascii];
    g.bytes.fill(0x80);  // a zero byte, past the end
    unsigned char length = 0;
    for (unsigned char unit = 0; unit < 8; ++unit) {
      g.bytes[length++] = static_cast<unsigned char>(2 * unit);
      if ((ascii >> unit & 1u) == 0) g.bytes[length++] = static_cast<unsigned char>(2 * unit + 1);
    }
    g.length = length;
  }
  return all;
}

constexpr std::array<gather, 256> twobytegathers = gathers();

// The one- or two-byte UTF-8 forms of the 16 code points below U+0800 in `points`,
// packed together at `to` (which takes up to 32 bytes); returns the end of them.
// Each form is made in a lane and the forms are packed by one shuffle for each 8.
__attribute__((target("avx2"))) inline unsigned char* twobyteforms(__m256i points, unsigned char* to) {
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(points, 6), _mm256_set1_epi16(0xC0));
  const __m256i trail = _mm256_or_si256(_mm256_and_si256(points, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
  const __m256i two = _mm256_or_si256(lead, _mm256_slli_epi16(trail, 8));
  const __m256i isascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), points);
  const __m256i forms = _mm256_blendv_epi8(two, points, isascii);
  // Bits 0-7: which of the first 8 are ASCII; bits 16-23: of the last 8.
  const auto ascii = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(isascii, _mm256_setzero_si256())));
  const gather& first = twobytegathers[ascii & 0xFF];
  const gather& second = twobytegathers[(ascii >> 16) & 0xFF];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_shuffle_epi8(_mm256_castsi256_si128(forms),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(first.bytes.data()))));
  to += first.length;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_shuffle_epi8(_mm256_extracti128_si256(forms, 1),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(second.bytes.data()))));
  return to + second.length;
}

// Turns groups of 16 units from `p` into UTF-8 at `o` while every unit of a group is
// below U+0800 (ASCII, Latin, Greek, Cyrillic, Hebrew, Arabic), and returns where it
// stopped. A byte loop pays a mispredicted branch wherever one-byte and two-byte
// forms alternate, as at every space of a Cyrillic text and at every umlaut of a
// German one; this has no branch but the loop's.
template <bool little>
__attribute__((target("avx2"))) const unsigned char* utf16groups(const unsigned char* p, const unsigned char* end,
                                                                unsigned char*& o) {
  unsigned char* to = o;
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  while (end - p >= 32) {
    __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (!little) units = _mm256_shuffle_epi8(units, swap);
    if (!_mm256_testz_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)))) break;
    to = twobyteforms(units, to);
    p += 32;
  }
  o = to;
  return p;
}

// The same for a single-byte encoding in which ASCII and every byte from `from` on
// (0x80 for ISO-8859-1, 0xA0 for WINDOWS-1252) are their own code points: groups of
// 16 bytes while no byte in a group lies in [0x80, from).
__attribute__((target("avx2"))) const unsigned char* bytegroups(const unsigned char* p, const unsigned char* end,
                                                              unsigned char*& o, unsigned from) {
  unsigned char* to = o;
  // A byte lies in [0x80, from) if, less 0x80, it is below from - 0x80.
  const __m128i below = _mm_set1_epi8(static_cast<char>(from - 0x81));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (from > 0x80) {
      const __m128i less = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(less, below), less)) != 0) break;
    }
    to = twobyteforms(_mm256_cvtepu8_epi16(bytes), to);
    p += 16;
  }
  o = to;
  return p;
}

// The same for any single-byte encoding in which ASCII is itself: groups of 32
// bytes while every byte of a group is a code point below U+0800 (the letters of
// KOI8-R and WINDOWS-1251 are), found by 16-entry vector lookups in `high`, the code
// points of 0x80..0xFF (0xFFFF for one the encoding does not define). One byte at a
// time the table costs a load and a store a byte with a length that varies; this
// finds the forms of 32 bytes in some sixty instructions.
__attribute__((target("avx2"))) const unsigned char* lookupgroups(const unsigned char* p, const unsigned char* end,
                                                                unsigned char*& o, const highpoints& high) {
  unsigned char* to = o;
  __m256i lows[8], highs[8];
  for (std::size_t k = 0; k < 8; ++k) {
    lows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high.low.data() + 16 * k)));
    highs[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high.high.data() + 16 * k)));
  }
  while (end - p >= 32) {
    // Bytes 0-7, 16-23, 8-15, 24-31, so that the units made lane by lane below come
    // in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 0xD8);
    const __m256i isother = _mm256_cmpgt_epi8(_mm256_setzero_si256(), bytes);
    const __m256i nibble = _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F));
    const __m256i row = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x07));
    __m256i low = _mm256_setzero_si256(), top = _mm256_setzero_si256();
    for (std::size_t k = 0; k < 8; ++k) {
      const __m256i here = _mm256_cmpeq_epi8(row, _mm256_set1_epi8(static_cast<char>(k)));
      low = _mm256_or_si256(low, _mm256_and_si256(_mm256_shuffle_epi8(lows[k], nibble), here));
      top = _mm256_or_si256(top, _mm256_and_si256(_mm256_shuffle_epi8(highs[k], nibble), here));
    }
    low = _mm256_blendv_epi8(bytes, low, isother);
    top = _mm256_and_si256(top, isother);
    if (!_mm256_testz_si256(top, _mm256_set1_epi8(static_cast<char>(0xF8)))) break;
    to = twobyteforms(_mm256_unpacklo_epi8(low, top), to);
    to = twobyteforms(_mm256_unpackhi_epi8(low, top), to);
    p += 32;
  }
  o = to;
  return p;
}
#endif

// Turns the UTF-16 units from `p` up to `end` into UTF-8 at `o`, and returns where it
// stopped: at the end, or where the bytes left are less than a unit or a high
// surrogate without the unit after it. `o` moves past what it wrote (at most 1.5
// bytes a byte read).
template <bool little>
const unsigned char* utf16units(const unsigned char* p, const unsigned char* end, unsigned char*& o, [[maybe_unused]] bool vector) {
  unsigned char* to = o;
  [[maybe_unused]] const unsigned char* vectorpause = p;
  while (end - p >= 2) {
#if defined(__x86_64__)
    // Where a group is not taken, its units go through the byte loop before groups
    // are tried again: text with three-byte forms (Chinese) then pays little for the tries.
    if (vector && p >= vectorpause && end - p >= 32) {
      p = utf16groups<little>(p, end, to);
      vectorpause = p + 32;
      if (end - p < 2) break;
    }
#endif
    // Four ASCII units at once: most of a Latin text, the spaces between Cyrillic words.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if constexpr (std::endian::native == std::endian::little) {
        if ((word & (little ? 0xFF80FF80FF80FF80ULL : 0x80FF80FF80FF80FFULL)) == 0) {
          std::uint64_t low = little ? word : word >> 8;
          low = (low | low >> 8) & 0x0000FFFF0000FFFFULL;
          low = (low | low >> 16) & 0xFFFFFFFFULL;
          const auto four = static_cast<std::uint32_t>(low);
          std::memcpy(to, &four, sizeof four);
          to += 4;
          p += 8;
          continue;
        }
      }
    }
    const unsigned unit = unitat<little>(p);
    if (unit < 0x800) {
      // One byte or two, without a branch between them: Cyrillic and Greek words
      // alternate with spaces too often for the branch predictor.
      const unsigned two = (0xC0u | unit >> 6) | (0x80u | (unit & 0x3Fu)) << 8;
      const unsigned bytes = unit < 0x80 ? unit : two;
      to[0] = static_cast<unsigned char>(bytes);
      to[1] = static_cast<unsigned char>(bytes >> 8);
      to += unit < 0x80 ? 1 : 2;
      p += 2;
    } else if (unit - 0xD800u >= 0x800u) {
      to[0] = static_cast<unsigned char>(0xE0u | unit >> 12);
      to[1] = static_cast<unsigned char>(0x80u | ((unit >> 6) & 0x3Fu));
      to[2] = static_cast<unsigned char>(0x80u | (unit & 0x3Fu));
      to += 3;
      p += 2;
    } else if (unit < 0xDC00) {
      if (end - p < 4) break;  // the unit after it is not here yet
      const unsigned next = unitat<little>(p + 2);
      if (next - 0xDC00u < 0x400u) {
        const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        to[0] = static_cast<unsigned char>(0xF0u | c >> 18);
        to[1] = static_cast<unsigned char>(0x80u | ((c >> 12) & 0x3Fu));
        to[2] = static_cast<unsigned char>(0x80u | ((c >> 6) & 0x3Fu));
        to[3] = static_cast<unsigned char>(0x80u | (c & 0x3Fu));
        to += 4;
        p += 4;
      } else {
        *to++ = illformedbyte;  // a high surrogate without its low one
        p += 2;
      }
    } else {
      *to++ = illformedbyte;  // a low surrogate alone
      p += 2;
    }
  }
  o = to;
  return p;
}

}  // namespace

encodedform::encodedform(const encodingdecoder& decoder) : name(decoder.iconvname()) {
  // The length of a byte's UTF-8 by its first byte: 1 for ASCII and for the 0xFF of
  // an undefined byte.
  for (int first = 0; first < 256; ++first) utf8length[first] = first < 0xC0 || first == 0xFF ? 1 : first < 0xE0 ? 2 : 3;
  if (decoder.utf16()) {
    how = name == "UTF-16LE" ? kind::utf16le : name == "UTF-16BE" ? kind::utf16be : kind::utf16;
    return;
  }
  const iconv_t converter = iconv_open("UTF-32LE", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();  // the decoder opened it
  bool anyheld = false;
  asciiasitself = true;
  ownfrom = 0x80;
  for (int byte = 0; byte < 256; ++byte) {
    bool held = false;
    const char32_t c = bytepoint(converter, static_cast<unsigned char>(byte), held);
    anyheld = anyheld || held;
    if (byte < 0x80 && c != static_cast<char32_t>(byte)) asciiasitself = false;
    if (byte >= 0x80 && c != static_cast<char32_t>(byte)) ownfrom = static_cast<unsigned>(byte) + 1;
    if (byte >= 0x80) {
      const auto point = static_cast<std::uint16_t>(c < 0x800 ? c : 0xFFFF);
      high.low[byte - 0x80] = static_cast<unsigned char>(point);
      high.high[byte - 0x80] = static_cast<unsigned char>(point >> 8);
    }
    startbyte[byte] = c != illformed && nfcboundary(c);
    std::array<unsigned char, 4> bytes = {illformedbyte, 0, 0, 0};
    if (c != illformed) {
      const std::string unit = utf8of(c);
      if (unit.size() > 3) anyheld = true;  // no table of 3 bytes a byte: through iconv
      std::copy_n(unit.begin(), std::min<std::size_t>(unit.size(), 3), bytes.begin());
    }
    std::memcpy(&utf8[byte], bytes.data(), sizeof utf8[byte]);
  }
  iconv_close(converter);
  if (anyheld) how = kind::converter;
}

encodedform encodedform::chunkform(int fd, off_t offset, const countoptions& options, std::size_t& markbytes) const {
  markbytes = 0;
  if (how != kind::utf16) return *this;
  encodedform resolved = *this;
  unsigned char first[2] = {};
  std::size_t have = 0;
  while (have < sizeof first) {
    const auto at = static_cast<off_t>(offset + static_cast<off_t>(have));
    const ssize_t got = options.chunkread ? options.chunkread(fd, first + have, sizeof first - have, at)
                                          : readsome(fd, first + have, sizeof first - have, at);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bool little = false;  // without a mark: big-endian
  if (have == 2 && first[0] == 0xFF && first[1] == 0xFE) {
    little = true;
    markbytes = 2;
  } else if (have == 2 && first[0] == 0xFE && first[1] == 0xFF) {
    little = false;
    markbytes = 2;
  }
  resolved.how = little ? kind::utf16le : kind::utf16be;
  return resolved;
}

bool encodedform::chunkstart(std::span<const unsigned char> bytes, std::size_t at, std::uint64_t offset) const {
  if (how == kind::table || how == kind::converter) return startbyte[bytes[at]];
  if (offset % 2 != 0 || bytes.size() - at < 2) return false;
  const unsigned unit = how == kind::utf16le ? unitat<true>(bytes.data() + at) : unitat<false>(bytes.data() + at);
  return (unit < 0xD800 || unit > 0xDFFF) && nfcboundary(unit);
}

transcoder::transcoder(const encodedform& given, kernel which)
    : form(given), vector(which == kernel::automatic ? haveavx2() : which != kernel::portable), out(outsize) {
  if (form.how == encodedform::kind::converter) {
    converter = iconv_open("UTF-8", form.name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();
  }
}

transcoder::~transcoder() {
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
}

void transcoder::begin(bool inputstart) {
  carried = 0;
  markpending = form.how == encodedform::kind::utf16 && inputstart;
  little = form.how == encodedform::kind::utf16le;
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv(converter, nullptr, nullptr, nullptr, nullptr);
}

std::span<const unsigned char> transcoder::fromutf16(std::span<const unsigned char>& block) {
  unsigned char* o = out.data();
  if (markpending) {
    while (carried < 2 && !block.empty()) {
      carry[carried++] = block.front();
      block = block.subspan(1);
    }
    if (carried < 2) return {};
    markpending = false;
    if (carry[0] == 0xFF && carry[1] == 0xFE) {
      little = true;
      carried = 0;
    } else if (carry[0] == 0xFE && carry[1] == 0xFF) {
      little = false;
      carried = 0;
    }
  }
  if (carried > 0) {
    // The unit cut off before, with as much of this block as finishes it.
    std::array<unsigned char, 8> joined{};
    std::copy_n(carry.begin(), carried, joined.begin());
    const std::size_t more = std::min(4 - carried, block.size());
    std::copy_n(block.begin(), more, joined.begin() + static_cast<std::ptrdiff_t>(carried));
    const unsigned char* const from = joined.data();
    const unsigned char* const stop = little ? utf16units<true>(from, from + carried + more, o, false)
                                             : utf16units<false>(from, from + carried + more, o, false);
    const auto used = static_cast<std::size_t>(stop - from);
    if (used == 0) {  // still cut short: all of the block joins it
      std::copy_n(block.begin(), more, carry.begin() + static_cast<std::ptrdiff_t>(carried));
      carried += more;
      block = block.subspan(more);
      return {};
    }
    if (used < carried) {  // an unpaired high surrogate, and a unit started after it
      std::copy(carry.begin() + static_cast<std::ptrdiff_t>(used), carry.begin() + static_cast<std::ptrdiff_t>(carried),
                carry.begin());
      carried -= used;
      return {out.data(), static_cast<std::size_t>(o - out.data())};
    }
    block = block.subspan(used - carried);
    carried = 0;
  }
  const std::span<const unsigned char> part = block.first(std::min(block.size(), 2 * piece));
  const bool wholeblock = part.size() == block.size();
  const unsigned char* const stop = little ? utf16units<true>(part.data(), part.data() + part.size(), o, vector)
                                           : utf16units<false>(part.data(), part.data() + part.size(), o, vector);
  block = block.subspan(static_cast<std::size_t>(stop - part.data()));
  // The loop stops short of the end only before fewer than 4 bytes; at the block's
  // end, they start a unit that the next block finishes.
  if (wholeblock && !block.empty()) {
    std::copy(block.begin(), block.end(), carry.begin());
    carried = block.size();
    block = {};
  }
  return {out.data(), static_cast<std::size_t>(o - out.data())};
}

std::span<const unsigned char> transcoder::convert(std::span<const unsigned char>& block) {
  switch (form.how) {
    case encodedform::kind::table: {
      const std::span<const unsigned char> part = block.first(std::min(block.size(), piece));
      block = block.subspan(part.size());
      const unsigned char* p = part.data();
      const unsigned char* const end = p + part.size();
      unsigned char* o = out.data();
      // Each byte's UTF-8 and its length in locals before the store: the store may
      // write over anything, so a value loaded after it would be loaded again.
      const auto& utf8 = form.utf8;
      const auto& lengths = form.utf8length;
#if defined(__x86_64__)
      if (vector && form.asciiasitself) {
        // Where a group is not taken, its bytes go through the table before groups
        // are tried again.
        while (end - p >= 32) {
          p = form.ownfrom < 0x100 ? bytegroups(p, end, o, form.ownfrom) : lookupgroups(p, end, o, form.high);
          const unsigned char* const stop = std::min(end, p + 32);
          for (; p < stop; ++p) {
            const std::uint32_t bytes = utf8[*p];
            std::memcpy(o, &bytes, sizeof bytes);
            o += lengths[bytes & 0xFF];
          }
        }
      }
#endif
      if (form.asciiasitself && mostlyascii(part)) {
        // Eight ASCII bytes at once, as they are, and a word with others in it by
        // the table.
        while (end - p >= 8) {
          std::uint64_t word;
          std::memcpy(&word, p, sizeof word);
          if ((word & 0x8080808080808080ULL) == 0) {
            std::memcpy(o, &word, sizeof word);
            o += 8;
            p += 8;
            continue;
          }
          for (const unsigned char* const stop = p + 8; p < stop; ++p) {
            const std::uint32_t bytes = utf8[*p];
            std::memcpy(o, &bytes, sizeof bytes);
            o += lengths[bytes & 0xFF];
          }
        }
      }
      for (; p < end; ++p) {
        const std::uint32_t bytes = utf8[*p];
        std::memcpy(o, &bytes, sizeof bytes);
        o += lengths[bytes & 0xFF];
      }
      return {out.data(), static_cast<std::size_t>(o - out.data())};
    }
    case encodedform::kind::converter: {
      const std::span<const unsigned char> part = block.first(std::min(block.size(), piece));
      char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(part.data()));
      std::size_t inleft = part.size();
      char* to = reinterpret_cast<char*>(out.data());
      // One byte kept for the 0xFF of a byte the encoding does not define.
      std::size_t toleft = out.size() - 8;
      while (inleft > 0) {
        const std::size_t done = iconv(converter, &in, &inleft, &to, &toleft);
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG || toleft == 0) break;
        // A byte the encoding does not define (EILSEQ; a single-byte encoding has no
        // incomplete sequences): as for the reference, one ill-formed unit where
        // iconv stopped, and on after the byte.
        *to++ = static_cast<char>(illformedbyte);
        --toleft;
        ++in;
        --inleft;
      }
      block = block.subspan(part.size() - inleft);
      return {out.data(), static_cast<std::size_t>(reinterpret_cast<unsigned char*>(to) - out.data())};
    }
    default: return fromutf16(block);
  }
}

std::span<const unsigned char> transcoder::finish() {
  unsigned char* o = out.data();
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    // What the converter holds back (a letter that a tone mark could have followed).
    char* to = reinterpret_cast<char*>(o);
    std::size_t toleft = out.size();
    iconv(converter, nullptr, nullptr, &to, &toleft);
    o = reinterpret_cast<unsigned char*>(to);
  }
  if (carried > 0) *o++ = illformedbyte;  // a unit cut short by the end, or a mark's first byte
  carried = 0;
  markpending = false;
  return {out.data(), static_cast<std::size_t>(o - out.data())};
}

}  // namespace glyphstat
