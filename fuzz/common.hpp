// What the fuzz targets share: how they fail, the block sizes they draw from an
// input, the input cut into blocks or written to a file, a classic text counted by
// the plain passes, and the cheap checks of a rendered document.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "count/classic.hpp"
#include "count/gramcount.hpp"
#include "read/alphabet.hpp"
#include "read/reading.hpp"
#include "tally/grams.hpp"
#include "tally/tally.hpp"

namespace fuzzing {

using bytes = std::span<const unsigned char>;

// Says what went wrong and aborts, which libFuzzer reports as a finding.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "%s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void expect(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

// Sizes of blocks, chunks and buffers from the input's first two bytes: `small`
// 1..97, `smaller` 1..13, so that boundaries land everywhere in a short input.
struct blocksizes {
  std::size_t small = 1;
  std::size_t smaller = 1;
};
inline blocksizes sizesof(bytes input) {
  return {input.size() > 0 ? 1 + input[0] % 97u : 1, input.size() > 1 ? 1 + input[1] % 13u : 1};
}

// The byte at `at`, or 0 past the end.
inline unsigned byteat(bytes input, std::size_t at) { return at < input.size() ? input[at] : 0; }

// `input` cut into blocks of `size` bytes, the last one shorter.
inline std::vector<bytes> blocksof(bytes input, std::size_t size) {
  std::vector<bytes> blocks;
  for (std::size_t at = 0; at < input.size(); at += size) {
    blocks.push_back(input.subspan(at, std::min(size, input.size() - at)));
  }
  return blocks;
}

// A file in memory that holds `input` alone, its offset at the start: one for the
// process, rewritten for every input, so that the file passes read it as a regular
// file and may split it into chunks.
inline int fileof(bytes input) {
  static const int fd = memfd_create("glyphstat-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    fail("the input could not be written to a file");
  }
  return fd;
}

// Moves the file of fileof back to its start, for the next pass over it.
inline int rewound(int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0) fail("the input's file could not be rewound");
  return fd;
}

// `text` counted in the classic alphabet by the plain passes, the reference of every
// other: the pairs by countplain, and the grams `wanted` asks for by their
// definitions over the symbols the classic reading delivers.
inline glyphstat::Tally plainclassic(bytes text, const glyphstat::gramtally& wanted) {
  glyphstat::Tally plain;
  glyphstat::scanstate state;
  glyphstat::countplain(plain, state, text);
  plain.grams = wanted;
  glyphstat::scanstate symbolstate;
  std::vector<std::uint8_t> symbols;
  glyphstat::classicsymbols(symbolstate, text, symbols);
  glyphstat::countgramsplain(plain.grams, std::vector<std::uint32_t>(symbols.begin(), symbols.end()),
                             glyphstat::space);
  return plain;
}

// A copy of `input` in a buffer of exactly its size, so that a read past its end is
// caught (libFuzzer's own buffer may be longer).
struct exactcopy {
  explicit exactcopy(bytes input) : held(new char[input.size()]), size(input.size()) {
    std::copy(input.begin(), input.end(), held.get());
  }
  std::string_view text() const { return {held.get(), size}; }

  std::unique_ptr<char[]> held;
  std::size_t size;
};

// Whether `text` is well-formed UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF, no sequence cut short.
inline bool validutf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    int need;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (text.size() - at <= static_cast<std::size_t>(need)) return false;
    for (int next = 1; next <= need; ++next) {
      const auto unit = static_cast<unsigned char>(text[at + static_cast<std::size_t>(next)]);
      if (unit < (next == 1 ? lower : 0x80) || unit > (next == 1 ? upper : 0xBF)) return false;
    }
    at += static_cast<std::size_t>(need) + 1;
  }
  return true;
}

// A document that a renderer promises: not empty, every line ended, UTF-8.
inline void expectdocument(const std::string& document, const char* what) {
  if (document.empty() || document.back() != '\n') fail(what, "is empty or its last line is not ended");
  if (!validutf8(document)) fail(what, "is not UTF-8");
}

// No figure in `document` that is not a number: "nan" or "inf" where a number
// starts (after a quote, a space, a tag's end or a minus sign).
inline void expectnumbers(const std::string& document, const char* what) {
  for (const std::string_view bad : {"nan", "inf"}) {
    for (std::size_t at = document.find(bad, 1); at != std::string::npos; at = document.find(bad, at + 1)) {
      const char before = document[at - 1];
      if (before == '"' || before == ' ' || before == '>' || before == '-') fail(what, "holds a figure that is not a number");
    }
  }
}

// The symbols `map` reads from `text` whole; aborts where reading it in blocks of
// `blocksize` gives other symbols or another count of ill-formed sequences.
inline std::vector<std::uint32_t> readwholeandcut(const glyphstat::symbolmap& map, bytes text, std::size_t blocksize,
                                                  const char* what) {
  std::vector<std::uint32_t> whole, cut;
  glyphstat::unicodereader onereader(map), cutreader(map);
  onereader.read(text, whole);
  onereader.finish(whole);
  for (const bytes block : blocksof(text, blocksize)) cutreader.read(block, cut);
  cutreader.finish(cut);
  if (whole != cut || onereader.illformedcount() != cutreader.illformedcount()) fail(what, "differs when cut into blocks");
  return whole;
}

}  // namespace fuzzing
