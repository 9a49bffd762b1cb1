#include "lib/parts.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "count/encoded.hpp"
#include "read/classic.hpp"
#include "read/unicode.hpp"

namespace glyphstat {

namespace {

// Reads [from, from + size) of `fd` into `into`, as much as the file holds.
bool readat(int fd, std::uint64_t from, std::size_t size, std::vector<unsigned char>& into) {
  into.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = readsome(fd, into.data() + have, size - have, static_cast<off_t>(from + have));
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  into.resize(have);
  return true;
}

bool checksum(int fd, std::uint64_t size, std::string& sum) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::vector<unsigned char> bytes;
  for (const std::uint64_t from : {std::uint64_t{0}, size - std::min(size, checkedbytes)}) {
    if (!readat(fd, from, static_cast<std::size_t>(std::min(size, checkedbytes)), bytes)) return false;
    for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  sum = hex;
  return true;
}

// How a part's bytes are read: where a range may begin, and its symbols.
struct partreading {
  int fd = -1;
  std::uint64_t size = 0;       // the file's
  std::uint64_t textstart = 0;  // past a UTF-16 byte order mark
  const readingchoice* choice = nullptr;
  std::optional<encodedform> form;  // where the text is not UTF-8 (for UTF-16 by its mark, the order it has)
  std::string encoding;             // the encoding a range is read in, as iconv knows it; empty for UTF-8

  // Whether a range may begin at `at` in `bytes`, which begin at file offset `base`
  // and hold the bytes before `at` (one, in the classic reading) and at least the 4
  // after it, or all up to the file's end.
  bool startsat(std::span<const unsigned char> bytes, std::size_t at, std::uint64_t base) const {
    const std::uint64_t offset = base + at;
    if (choice->classic) return at > 0 && bytes[at - 1] != carriagereturn;
    if (offset < textstart) return false;
    const std::span<const unsigned char> rest = bytes.subspan(at);
    if (!form) {
      return !(rest.size() >= 3 && rest[0] == 0xEF && rest[1] == 0xBB && rest[2] == 0xBF) && chunkstart(bytes, at);
    }
    if (encoding == "UTF-16LE" && rest.size() >= 2 && rest[0] == 0xFF && rest[1] == 0xFE) return false;
    if (encoding == "UTF-16BE" && rest.size() >= 2 && rest[0] == 0xFE && rest[1] == 0xFF) return false;
    return form->chunkstart(bytes, at, offset - textstart);
  }

  // The first offset from `from` on where a range may begin, or the file's size.
  bool findstart(std::uint64_t from, std::uint64_t& found) const {
    constexpr std::size_t window = 64 << 10;
    std::vector<unsigned char> bytes;
    for (std::uint64_t at = from; at < size;) {
      // One byte before, four after.
      const std::uint64_t base = at - std::min<std::uint64_t>(at, 1);
      if (!readat(fd, base, window + 5, bytes)) return false;
      const bool toend = base + bytes.size() >= size;
      const std::size_t judged = toend ? bytes.size() : bytes.size() - 4;
      for (std::size_t index = static_cast<std::size_t>(at - base); index < judged; ++index) {
        if (startsat(bytes, index, base)) {
          found = base + index;
          return true;
        }
      }
      if (toend) break;
      at = base + judged;
    }
    found = size;
    return true;
  }

  // The symbols of [from, to) read as a text of its own (from where a range may
  // begin), handed to `take` a block at a time until it says it has enough; says in
  // `ended` whether all of them were read. With `keepspace`, a space the text begins
  // with is kept (with squeeze, it would be dropped as after a space).
  bool readsymbols(std::uint64_t from, std::uint64_t to, bool keepspace, std::vector<std::uint32_t>& symbols,
                   const std::function<bool(const std::vector<std::uint32_t>&)>& enough, bool& all) const {
    std::vector<unsigned char> bytes;
    std::unique_ptr<encodingdecoder> decoder = encoding.empty() ? nullptr : encodingdecoder::open(encoding);
    std::optional<unicodereader> reader;
    if (!choice->classic) reader.emplace(*choice->map, decoder.get());
    if (reader && keepspace) reader->after(0);
    scanstate state;
    all = false;
    for (std::uint64_t at = from; at < to;) {
      if (!readat(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(to - at, 4096)), bytes)) return false;
      if (bytes.empty()) break;
      at += bytes.size();
      if (reader) {
        reader->read(bytes, symbols);
      } else {
        for (const unsigned char byte : bytes) {
          if (classicstep(state, byte) == stepped::delivered) symbols.push_back(alpha2sym(byte));
        }
        if (state.ended) break;
      }
      if (enough(symbols)) return true;
    }
    if (reader) reader->finish(symbols);
    all = true;
    return true;
  }
};

}  // namespace

bool countpart(int fd, const readingchoice& choice, std::uint32_t index, std::uint32_t parts,
               const countoptions& options, parttally& into, int& error) {
  error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  partreading how;
  how.fd = fd;
  how.size = static_cast<std::uint64_t>(info.st_size);
  how.choice = &choice;
  const auto failed = [&] {
    error = errno != 0 ? errno : EIO;
    return false;
  };
  partedge& edge = into.edge;
  edge.index = index;
  edge.parts = parts;
  edge.filesize = how.size;
  if (!checksum(fd, how.size, edge.checksum)) return failed();

  // The reading of a range: UTF-16 by its byte order mark in the order the mark at
  // the file's start gives, for every range.
  std::optional<readingchoice> byorder;
  const readingchoice* reads = &choice;
  if (!choice.classic && !choice.encoding.empty()) {
    const std::unique_ptr<encodingdecoder> decoder = encodingdecoder::open(choice.encoding);
    const encodedform form(*decoder);
    how.encoding = choice.encoding;
    if (form.bymark()) {
      std::size_t mark = 0;
      how.form.emplace(form.chunkform(fd, 0, {}, mark));
      how.textstart = mark;
      how.encoding = how.form->littleendian() ? "UTF-16LE" : "UTF-16BE";
    } else {
      how.form.emplace(form);
    }
  }

  // The nominal offsets of the ranges cut the text into equal shares; each range
  // begins at the first offset from its nominal one where a range may begin.
  const auto nominal = [&](std::uint32_t at) {
    const std::uint64_t text = how.size - std::min(how.size, how.textstart);
    // text x (at - 1) / parts, without the product's overflow.
    const std::uint64_t whole = text / parts * (at - 1), rest = text % parts * (at - 1) / parts;
    return how.textstart + whole + rest;
  };
  edge.start = 0;
  edge.end = how.size;
  if (index > 1 && !how.findstart(nominal(index), edge.start)) return failed();
  if (index < parts && !how.findstart(nominal(index + 1), edge.end)) return failed();

  // A range past the file's start is read without the byte order mark, in the order it gave.
  if (edge.start > 0 && how.form && how.encoding != choice.encoding) {
    byorder.emplace(choosereading(choice.name, how.encoding, choice.reading.ignorecase, choice.reading.foldaccents,
                                  choice.reading.squeeze));
    reads = &*byorder;
  }
  countoptions given = options;
  given.everyoutside = true;
  Tally& counted = into.counted;
  readresult read;
  {
    memoryfile range(fd, edge.start, edge.end - edge.start);
    lettersample none;
    read = countreading(range.fd(), *reads, counted, 0, none, given, nullptr);
  }
  if (!read.ok) {
    errno = read.error;
    return failed();
  }
  counted.reading = choice.reading;
  edge.ended = choice.classic && read.ctrlz;

  // Its first symbols, and where it holds more, its last.
  const bool squeezes = !choice.classic && choice.reading.squeeze;
  const std::uint32_t spaced = counted.spacesymbol();
  const std::uint32_t readspace = choice.classic ? spaced : choice.map->spacesymbol();
  std::vector<std::uint32_t> head;
  bool all = false;
  if (!how.readsymbols(edge.start, edge.end, squeezes, head, [](const auto& got) { return got.size() > edgesymbols + 1; },
                       all)) {
    return failed();
  }
  if (squeezes && !head.empty() && head.front() == readspace) {
    edge.leadingspace = true;
    head.erase(head.begin());
  }
  std::vector<std::uint32_t> tail;
  edge.whole = all && head.size() <= edgesymbols;
  if (all) {
    tail.assign(head.end() - static_cast<std::ptrdiff_t>(std::min(head.size(), edgesymbols)), head.end());
  } else if (!edge.ended) {
    // From a range start far enough before the end to hold edgesymbols symbols.
    for (std::uint64_t back = 256;; back *= 4) {
      std::uint64_t from = edge.start;
      if (edge.end - edge.start > back && !how.findstart(edge.end - back, from)) return failed();
      if (from >= edge.end) continue;
      tail.clear();
      bool toend = false;
      if (!how.readsymbols(from, edge.end, false, tail, [](const auto&) { return false; }, toend)) return failed();
      if (tail.size() >= edgesymbols || from == edge.start) break;
    }
    tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(std::min(tail.size(), edgesymbols)));
  }
  if (head.size() > edgesymbols) head.resize(edgesymbols);

  // The symbols by their forms: the reading's symbols are the tally's, but those of
  // the automatic alphabet, which are code points plus one.
  const auto formof = [&](std::uint32_t symbol) -> std::string {
    if (symbol == 0) return "";
    if (symbol == readspace) return " ";
    if (choice.automatic) return utf8of(static_cast<char32_t>(symbol - 1));
    return utf8of(counted.letters.classes[symbol - 1].forms.front());
  };
  edge.head.clear();
  edge.tail.clear();
  for (const std::uint32_t symbol : head) edge.head.push_back(formof(symbol));
  for (const std::uint32_t symbol : tail) edge.tail.push_back(formof(symbol));
  if (edge.whole) edge.tail = edge.head;
  edge.outside = counted.outsideletters;
  listoutside(counted);
  return true;
}

}  // namespace glyphstat
