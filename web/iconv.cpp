// iconv for the page: the single-byte encodings from tables of the iconv of the
// machine that built the page (codepages.inc, made by codepages.py from glibc's), so
// that the page reads every one of them as the command line reads it there, the
// many that emscripten's own iconv lacks (MACINTOSH, EBCDIC-US, the IBM code pages)
// included; every other conversion (UTF-16, and what holds a byte back to compose it
// with a mark) through emscripten's iconv. The page is linked with --wrap=iconv_open,
// --wrap=iconv and --wrap=iconv_close, so that the library's calls come here.
#include "iconv.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct codepagename {
  const char* name;  // in upper case
  std::uint8_t table;
};
// A table: its base (an earlier table, or 255 for the identity of ISO-8859-1), and
// where its bytes that differ from the base begin in codepagebytes and
// codepagepoints (they end where the next table's begin).
struct codepagetable {
  std::uint8_t base;
  std::uint16_t from;
};

#include "codepages.inc"

constexpr char32_t undefined = 0xFFFF;
constexpr std::uint8_t identity = 255;

// A conversion from a table's encoding to UTF-32LE or UTF-8.
struct tableconverter {
  std::array<char32_t, 256> points{};
  bool utf8 = false;
};

std::vector<std::unique_ptr<tableconverter>> opened;  // the conversions open

tableconverter* ours(iconv_t converter) {
  for (const std::unique_ptr<tableconverter>& each : opened) {
    if (reinterpret_cast<iconv_t>(each.get()) == converter) return each.get();
  }
  return nullptr;
}

void build(std::uint8_t table, std::array<char32_t, 256>& points) {
  const codepagetable& entry = codepagetables[table];
  if (entry.base == identity) {
    for (std::size_t byte = 0; byte < points.size(); ++byte) points[byte] = static_cast<char32_t>(byte);
  } else {
    build(entry.base, points);
  }
  for (std::size_t at = entry.from; at < codepagetables[table + 1].from; ++at) {
    points[codepagebytes[at]] = codepagepoints[at];
  }
}

std::string uppercase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper;
}

// The table of `name`, matched without case as glibc's iconv matches it; -1 if none.
int tablenamed(std::string_view name) {
  const std::string upper = uppercase(name);
  const auto found = std::lower_bound(std::begin(codepagenames), std::end(codepagenames), upper,
                                      [](const codepagename& entry, const std::string& key) { return key > entry.name; });
  return found != std::end(codepagenames) && upper == found->name ? found->table : -1;
}

bool targetfor(const char* to, bool& utf8) {
  const std::string_view target(to);
  utf8 = target == "UTF-8";
  return utf8 || target == "UTF-32LE";
}

// The bytes of `c` in the converter's output.
std::size_t encode(const tableconverter& converter, char32_t c, unsigned char* out) {
  if (!converter.utf8) {
    for (int at = 0; at < 4; ++at) out[at] = static_cast<unsigned char>(c >> (8 * at));
    return 4;
  }
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace

bool glyphstat::web::composing(std::string_view name) {
  const std::string upper = uppercase(name);
  return std::find(std::begin(codepagecomposing), std::end(codepagecomposing), upper) != std::end(codepagecomposing);
}

extern "C" {

iconv_t __real_iconv_open(const char* to, const char* from);
std::size_t __real_iconv(iconv_t converter, char** in, std::size_t* inleft, char** out, std::size_t* outleft);
int __real_iconv_close(iconv_t converter);

iconv_t __wrap_iconv_open(const char* to, const char* from) {
  bool utf8 = false;
  const int table = tablenamed(from);
  if (table < 0 || !targetfor(to, utf8)) return __real_iconv_open(to, from);
  auto made = std::make_unique<tableconverter>();
  made->utf8 = utf8;
  build(static_cast<std::uint8_t>(table), made->points);
  opened.push_back(std::move(made));
  return reinterpret_cast<iconv_t>(opened.back().get());
}

// As glibc's: each byte to its code point, up to the first undefined one (EILSEQ, at
// it) or the end of the room (E2BIG); there is no state to flush or reset.
std::size_t __wrap_iconv(iconv_t converter, char** in, std::size_t* inleft, char** out, std::size_t* outleft) {
  tableconverter* table = ours(converter);
  if (table == nullptr) return __real_iconv(converter, in, inleft, out, outleft);
  if (in == nullptr || *in == nullptr) return 0;
  while (*inleft > 0) {
    const char32_t c = table->points[static_cast<unsigned char>(**in)];
    if (c == undefined) {
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    unsigned char bytes[4];
    const std::size_t length = encode(*table, c, bytes);
    if (length > *outleft) {
      errno = E2BIG;
      return static_cast<std::size_t>(-1);
    }
    std::memcpy(*out, bytes, length);
    *out += length;
    *outleft -= length;
    ++*in;
    --*inleft;
  }
  return 0;
}

int __wrap_iconv_close(iconv_t converter) {
  const auto found = std::find_if(opened.begin(), opened.end(), [&](const std::unique_ptr<tableconverter>& each) {
    return reinterpret_cast<iconv_t>(each.get()) == converter;
  });
  if (found == opened.end()) return __real_iconv_close(converter);
  opened.erase(found);
  return 0;
}

}  // extern "C"
