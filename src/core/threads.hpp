// A thread joined when it is destroyed: std::jthread, where the standard library has
// it, or the same over std::thread where it does not (libc++ before 18, as
// emscripten ships it).
#pragma once

#include <thread>
#include <utility>

namespace glyphstat {

#if defined(__cpp_lib_jthread)
using joinedthread = std::jthread;
#else
class joinedthread {
 public:
  template <class Work, class... Arguments>
  explicit joinedthread(Work&& work, Arguments&&... arguments)
      : thread(std::forward<Work>(work), std::forward<Arguments>(arguments)...) {}
  ~joinedthread() {
    if (thread.joinable()) thread.join();
  }
  joinedthread(joinedthread&&) noexcept = default;
  joinedthread& operator=(joinedthread&& other) noexcept {
    if (thread.joinable()) thread.join();
    thread = std::move(other.thread);
    return *this;
  }

 private:
  std::thread thread;
};
#endif

}  // namespace glyphstat
