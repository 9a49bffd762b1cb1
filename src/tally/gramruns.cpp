#include "tally/gramruns.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <queue>
#include <system_error>
#include <utility>

namespace glyphstat {

gramrun::gramrun(std::shared_ptr<tempdirectory> dir, int fd, std::uint64_t records, std::uint64_t bytes)
    : directory(std::move(dir)), descriptor(fd), held(records), length(bytes) {}

gramrun::~gramrun() { ::close(descriptor); }

runwriter::runwriter(std::shared_ptr<tempdirectory> dir) : directory(std::move(dir)), buffer(std::size_t{1} << 16) {
  failed.directory = directory->place();
  fd = directory->create();
  if (fd < 0) failed.error = errno;
}

runwriter::~runwriter() {
  if (fd >= 0) ::close(fd);
}

void runwriter::flush() {
  const unsigned char* p = buffer.data();
  std::size_t left = fill;
  fill = 0;
  if (failed.error != 0) return;
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed.error = put < 0 ? errno : ENOSPC;
      return;
    }
    p += put;
    left -= static_cast<std::size_t>(put);
    written += static_cast<std::uint64_t>(put);
  }
}

std::shared_ptr<gramrun> runwriter::finish() {
  flush();
  if (failed.error != 0) return nullptr;
  auto run = std::make_shared<gramrun>(directory, std::exchange(fd, -1), records, written);
  return run;
}

runreader::runreader(std::shared_ptr<const gramrun> given, std::size_t buffersize)
    : run(std::move(given)), buffer(buffersize), left(run->records()) {}

void runreader::refill() {
  for (;;) {
    const ssize_t got = ::pread(run->fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "reading a run of grams");
    if (got == 0) throw std::system_error(EIO, std::generic_category(), "a run of grams ended early");
    offset += static_cast<std::uint64_t>(got);
    filled = static_cast<std::size_t>(got);
    at = 0;
    return;
  }
}

unsigned char runreader::byte() {
  if (at == filled) refill();
  return buffer[at++];
}

bool runreader::next(gramkey& key, count& value) {
  if (left == 0) return false;
  --left;
  gramkey delta = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = byte();
    delta |= static_cast<gramkey>(b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  value = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = byte();
    value |= static_cast<count>(b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  last = (delta & 1) != 0 ? last - (delta >> 1) : last + (delta >> 1);
  key = last;
  return true;
}

void mergeruns(std::span<const std::shared_ptr<gramrun>> runs, const std::function<void(gramkey, count)>& take) {
  struct head {
    gramkey key;
    count value;
    std::size_t run;
  };
  const auto later = [](const head& a, const head& b) { return a.key > b.key; };
  std::vector<runreader> readers;
  readers.reserve(runs.size());
  std::priority_queue<head, std::vector<head>, decltype(later)> heads(later);
  for (std::size_t at = 0; at < runs.size(); ++at) {
    readers.emplace_back(runs[at]);
    head first{0, 0, at};
    if (readers.back().next(first.key, first.value)) heads.push(first);
  }
  bool any = false;
  gramkey key = 0;
  count sum = 0;
  while (!heads.empty()) {
    head top = heads.top();
    heads.pop();
    if (any && top.key == key) {
      sum += top.value;
    } else {
      if (any) take(key, sum);
      any = true;
      key = top.key;
      sum = top.value;
    }
    if (readers[top.run].next(top.key, top.value)) heads.push(top);
  }
  if (any) take(key, sum);
}

}  // namespace glyphstat
