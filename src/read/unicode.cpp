#include "read/unicode.hpp"

#include <utf8proc.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

namespace glyphstat {

void utf8decoder::emit(char32_t c, std::vector<char32_t>& out) {
  const bool first = !started;
  started = true;
  if (first && c == 0xFEFF) return;  // a byte order mark
  out.push_back(c);
}

void utf8decoder::decode(std::span<const unsigned char> block, std::vector<char32_t>& out) {
  for (std::size_t at = 0; at < block.size();) {
    const unsigned char byte = block[at];
    if (need > 0) {
      if (byte >= lower && byte <= upper) {
        partial = (partial << 6) | (byte & 0x3Fu);
        lower = 0x80;
        upper = 0xBF;
        ++at;
        if (--need == 0) emit(partial, out);
        continue;
      }
      // The sequence so far is a maximal subpart: one ill-formed unit, and this byte
      // starts afresh.
      need = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(illformed, out);
      continue;
    }
    ++at;
    if (byte < 0x80) {
      emit(byte, out);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      partial = byte & 0x1Fu;
      need = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      partial = byte & 0x0Fu;
      need = 2;
      if (byte == 0xE0) lower = 0xA0;  // no overlong forms
      if (byte == 0xED) upper = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      partial = byte & 0x07u;
      need = 3;
      if (byte == 0xF0) lower = 0x90;  // no overlong forms
      if (byte == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      emit(illformed, out);  // 80..C1, F5..FF never begin a sequence
    }
  }
}

void utf8decoder::finish(std::vector<char32_t>& out) {
  if (need > 0) emit(illformed, out);
  need = 0;
  lower = 0x80;
  upper = 0xBF;
}

namespace {

// The name without case, hyphens or underscores: "utf_16le" is "UTF16LE".
std::string plainname(const std::string& name) {
  std::string plain;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    plain += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return plain;
}

// True if every byte alone is one code point, or one that the encoding leaves
// undefined: a single-byte encoding, with no sequences. (Windows-1258 holds a letter
// back to compose it with a tone mark that may follow; flushed, it is one code point.)
bool singlebyte(iconv_t converter) {
  bool single = true;
  for (int byte = 0; byte < 256 && single; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[16];
    char* from = in;
    char* to = out;
    std::size_t inleft = 1, outleft = sizeof out;
    const std::size_t done = iconv(converter, &from, &inleft, &to, &outleft);
    if (done == static_cast<std::size_t>(-1)) {
      single = errno == EILSEQ;
    } else {
      iconv(converter, nullptr, nullptr, &to, &outleft);
      single = sizeof out - outleft == 4;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  return single;
}

}  // namespace

std::unique_ptr<encodingdecoder> encodingdecoder::open(const std::string& name) {
  const std::string plain = plainname(name);
  const bool utf16 = plain == "UTF16" || plain == "UTF16LE" || plain == "UTF16BE";
  const std::string iconvname = utf16 ? "UTF-16" + plain.substr(5) : name;
  // UTF-16 without a byte order mark is big-endian, as the Unicode standard and RFC
  // 2781 have it (iconv takes the machine's order): the decoder reads the mark itself
  // and converts from UTF-16BE unless it says little-endian.
  const bool bymark = iconvname == "UTF-16";
  // UTF-32LE comes out whatever the machine's byte order; it is put together by hand.
  const iconv_t converter = iconv_open("UTF-32LE", bymark ? "UTF-16BE" : iconvname.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return nullptr;
  if (utf16) {
    std::unique_ptr<encodingdecoder> decoder(new encodingdecoder(converter, 2, iconvname));
    decoder->markpending = bymark;
    return decoder;
  }
  if (singlebyte(converter)) return std::unique_ptr<encodingdecoder>(new encodingdecoder(converter, 1, iconvname));
  iconv_close(converter);
  return nullptr;
}

encodingdecoder::~encodingdecoder() { iconv_close(converter); }

void encodingdecoder::emit(const unsigned char* from, const unsigned char* to, std::vector<char32_t>& out) {
  for (const unsigned char* c = from; c < to; c += 4) {
    const char32_t point = static_cast<char32_t>(c[0]) | static_cast<char32_t>(c[1]) << 8 |
                           static_cast<char32_t>(c[2]) << 16 | static_cast<char32_t>(c[3]) << 24;
    if (started || point != 0xFEFF) out.push_back(point);
    started = true;
  }
}

void encodingdecoder::convert(std::vector<char32_t>& out) {
  unsigned char converted[4096];
  std::size_t at = 0;
  while (at < pending.size()) {
    char* in = reinterpret_cast<char*>(pending.data() + at);
    std::size_t inleft = pending.size() - at;
    char* to = reinterpret_cast<char*>(converted);
    std::size_t toleft = sizeof converted;
    const std::size_t done = iconv(converter, &in, &inleft, &to, &toleft);
    const int error = errno;
    emit(converted, reinterpret_cast<unsigned char*>(to), out);
    at = pending.size() - inleft;
    if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    if (error == EINVAL) break;  // an incomplete sequence: the next block completes it
    // EILSEQ: a byte or unit the encoding does not define.
    out.push_back(illformed);
    started = true;
    at = std::min(at + unit, pending.size());
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

void encodingdecoder::readmark() {
  if (pending.size() < 2) return;
  markpending = false;
  if (pending[0] == 0xFF && pending[1] == 0xFE) {
    const iconv_t little = iconv_open("UTF-32LE", "UTF-16LE");
    if (little == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();  // UTF-16BE opened
    iconv_close(converter);
    converter = little;
  } else if (!(pending[0] == 0xFE && pending[1] == 0xFF)) {
    return;  // no mark: the text's first unit
  }
  pending.erase(pending.begin(), pending.begin() + 2);
}

void encodingdecoder::decode(std::span<const unsigned char> block, std::vector<char32_t>& out) {
  pending.insert(pending.end(), block.begin(), block.end());
  if (markpending) readmark();
  if (markpending) return;
  convert(out);
}

void encodingdecoder::finish(std::vector<char32_t>& out) {
  markpending = false;
  convert(out);
  // What the converter holds back (a letter that a tone mark could have followed).
  unsigned char converted[64];
  char* to = reinterpret_cast<char*>(converted);
  std::size_t toleft = sizeof converted;
  iconv(converter, nullptr, nullptr, &to, &toleft);
  emit(converted, reinterpret_cast<unsigned char*>(to), out);
  if (!pending.empty()) out.push_back(illformed);
  pending.clear();
}

namespace {

// NFC, in utf8proc's terms (an enum that C++ does not or together by itself).
constexpr auto nfcoptions = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

bool hangulvowelortrailing(char32_t c) { return (c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2); }

// The high bit of utf8proc's comb_index marks a code point that can be the second of
// a canonical composition; 0xFFFF is none.
bool composesafter(const utf8proc_property_t& property) {
  return property.comb_index != 0xFFFF && (property.comb_index & 0x8000) != 0;
}

bool startswithstarter(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(firstofdecomposition(c)))->combining_class == 0;
}

}  // namespace

std::string utf8of(char32_t c) {
  utf8proc_uint8_t unit[4];
  const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), unit);
  return {reinterpret_cast<const char*>(unit), static_cast<std::size_t>(length)};
}

bool iswhitespace(char32_t c) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP ||
         (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

bool isunicodeletter(char32_t c) {
  if (c > 0x10FFFF) return false;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

bool iscombiningmark(char32_t c) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_MN && category <= UTF8PROC_CATEGORY_ME;
}

char32_t firstofdecomposition(char32_t c) {
  if (c == illformed) return c;
  utf8proc_int32_t decomposed[8];
  int ignored = 0;
  const auto point = static_cast<utf8proc_int32_t>(c);
  return utf8proc_decompose_char(point, decomposed, 8, UTF8PROC_DECOMPOSE, &ignored) > 0
             ? static_cast<char32_t>(decomposed[0])
             : c;
}

bool nfcboundary(char32_t c) {
  if (c == illformed) return true;
  const auto first = static_cast<utf8proc_int32_t>(firstofdecomposition(c));
  const utf8proc_property_t& property = *utf8proc_get_property(first);
  // Hangul vowels and trailing consonants compose with the syllable before them by
  // rule, not through utf8proc's table.
  return property.combining_class == 0 && !composesafter(property) &&
         !hangulvowelortrailing(static_cast<char32_t>(first));
}

void nfcstream::flush(std::vector<char32_t>& out) {
  if (held.empty()) return;
  // One code point with no decomposition at all is its own NFC: nothing to compose
  // it with, nothing to take apart (a Hangul syllable is taken apart and put together
  // again). Most text is flushed a code point at a time, and the way through utf8proc
  // below allocates twice for each.
  if (held.size() == 1 &&
      utf8proc_get_property(static_cast<utf8proc_int32_t>(held.front()))->decomp_seqindex == UINT16_MAX) {
    out.push_back(held.front());
    held.clear();
    return;
  }
  // utf8proc normalizes UTF-8; the held code points go there and back, with their
  // length given, since U+0000 is a code point like any other.
  std::vector<utf8proc_uint8_t> text(held.size() * 4);
  utf8proc_ssize_t length = 0;
  for (const char32_t c : held) length += utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), text.data() + length);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t size = utf8proc_map(text.data(), length, &mapped, nfcoptions);
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> normal(mapped, &std::free);
  if (size < 0) throw std::bad_alloc();  // the input is valid, so only memory can fail
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t c = 0;
    at += utf8proc_iterate(normal.get() + at, size - at, &c);
    out.push_back(static_cast<char32_t>(c));
  }
  held.clear();
}

void nfcstream::add(char32_t c, std::vector<char32_t>& out) {
  if (c == illformed) {
    flush(out);
    nonstarters = 0;
    out.push_back(c);
    return;
  }
  if (nfcboundary(c)) {
    flush(out);
    nonstarters = 0;
  } else if (!startswithstarter(c)) {
    if (++nonstarters > mostnonstarters) {
      flush(out);
      nonstarters = 1;
    }
  } else {
    nonstarters = 0;
  }
  held.push_back(c);
}

void nfcstream::finish(std::vector<char32_t>& out) {
  flush(out);
  nonstarters = 0;
}

}  // namespace glyphstat
