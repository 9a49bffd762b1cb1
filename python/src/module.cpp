// The Python module's native half, glyphstat._glyphstat: counting (with the GIL
// released, and stopped by Ctrl-C), tallies, their outputs and their sums, over the
// library's public header alone. glyphstat/__init__.py shapes it for Python users.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <glyphstat/glyphstat.hpp>

namespace py = pybind11;

namespace {

// Where a count's GIL-free wait looks for signals: often enough that Ctrl-C feels
// immediate, rarely enough to cost nothing.
constexpr std::chrono::milliseconds signalpoll{50};

// A file object is read, and written to the counting thread, a block at a time.
constexpr std::size_t streamblock = std::size_t{1} << 20;

glyphstat::options optionsof(const std::string& alphabet, const std::string& encoding, bool ignorecase,
                             bool foldaccents, bool squeeze, int ngrams, int skipgrams, std::uint64_t sample) {
  if ((!encoding.empty() || foldaccents) && alphabet == "classic") {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           std::string(!encoding.empty() ? "encoding" : "fold_accents") +
                               " reads text in an alphabet: give alphabet too, one of those glyphstat.alphabets() lists");
  }
  glyphstat::options how;
  how.alphabet = alphabet;
  how.encoding = encoding;
  how.ignorecase = ignorecase;
  how.foldaccents = foldaccents;
  how.squeeze = squeeze;
  how.ngrams = ngrams;
  how.skipgrams = skipgrams;
  how.sample = sample;
  return how;
}

bool onmainthread() {
  // Kept to the end of the process: a py::object destroyed after the interpreter is
  // would crash at exit.
  static const py::module_* const threading = new py::module_(py::module_::import("threading"));
  return threading->attr("current_thread")().is(threading->attr("main_thread")());
}

// Counts by `count(prepared)`, a reading of `how`, with the GIL released. Python
// handles signals only on its main thread, and only while it holds the GIL: there
// the count runs on a thread of its own while this one wakes every signalpoll to let
// Python run its handlers. One that raises (KeyboardInterrupt for Ctrl-C) stops the
// count at its next block, and its exception is raised once the count has stopped.
template <class Count>
glyphstat::tally counting(glyphstat::options how, Count&& count) {
  std::atomic<bool> stop{false};
  how.stop = &stop;
  const glyphstat::reading prepared(how);  // a wrong option fails here, before any thread
  if (!onmainthread()) {
    py::gil_scoped_release free;
    return count(prepared);
  }
  std::optional<glyphstat::tally> counted;
  std::exception_ptr failure;
  std::mutex guard;
  std::condition_variable finished;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release free;
    std::unique_lock lock(guard);
    std::jthread worker([&] {
      // The count starts once this thread sleeps, so that the threads it starts are
      // placed on idle CPUs rather than beside this one (the driver's helpers wait
      // for each other for the same reason).
      { const std::lock_guard waiting(guard); }
      try {
        counted = count(prepared);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard hold(guard);
      done = true;
      finished.notify_one();
    });
    while (!finished.wait_for(lock, signalpoll, [&] { return done; })) {
      lock.unlock();
      {
        py::gil_scoped_acquire held;
        interrupted = PyErr_CheckSignals() != 0;
      }
      lock.lock();
      if (interrupted) {
        stop = true;
        finished.wait(lock, [&] { return done; });
        break;
      }
    }
    lock.unlock();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return std::move(*counted);
}

// A file descriptor closed when it goes.
struct descriptor {
  int fd = -1;
  explicit descriptor(int given) : fd(given) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

glyphstat::tally countpath(const std::string& path, const glyphstat::options& how) {
  return counting(how, [&](const glyphstat::reading& prepared) { return prepared.countfile(path); });
}

// A contiguous view of an object's bytes (bytes, bytearray, memoryview, mmap, ...),
// held for as long as it is counted: a bytearray can't be resized meanwhile.
struct bytesview {
  Py_buffer view{};
  explicit bytesview(const py::handle& of) {
    if (PyObject_GetBuffer(of.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  bytesview(const bytesview&) = delete;
  bytesview& operator=(const bytesview&) = delete;
  ~bytesview() { PyBuffer_Release(&view); }
  std::string_view text() const { return {static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)}; }
};

glyphstat::tally countbuffer(const py::object& source, const glyphstat::options& how) {
  const bytesview held(source);
  const std::string_view text = held.text();
  return counting(how, [&](const glyphstat::reading& prepared) { return prepared.countbytes(text); });
}

// Writes all of `text` to `fd` (with the GIL released). False where the reader has
// gone.
bool writeall(int fd, std::string_view text) {
  py::gil_scoped_release free;
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// A binary file object, read a block at a time on this thread (which holds the GIL
// for each read) and counted from a pipe by a thread of its own, so that the text
// is never whole in memory. Python's signal handlers run between the blocks.
glyphstat::tally countstream(const py::object& file, glyphstat::options how) {
  std::atomic<bool> stop{false};
  how.stop = &stop;
  const glyphstat::reading prepared(how);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  descriptor reader(ends[0]), writer(ends[1]);
  ::fcntl(writer.fd, F_SETPIPE_SZ, static_cast<int>(streamblock));  // fewer wakeups; the default also works

  std::optional<glyphstat::tally> counted;
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    try {
      counted = prepared.countdescriptor(reader.fd);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    // The text may end before the file does (at a 0x1A, in the classic reading):
    // what is still written is taken and dropped, so that no write waits for ever.
    char rest[4096];
    while (::read(reader.fd, rest, sizeof rest) > 0) {
    }
  });
  const auto finish = [&] {
    writer.reset();
    py::gil_scoped_release free;
    worker.join();
  };
  try {
    const py::object readinto = py::getattr(file, "readinto", py::none());
    py::object buffer = py::reinterpret_steal<py::object>(PyByteArray_FromStringAndSize(nullptr, streamblock));
    if (!buffer) throw py::error_already_set();
    const py::object window = py::memoryview(buffer);
    while (!done) {
      std::string_view text;
      py::object got;
      std::optional<bytesview> held;
      if (!readinto.is_none()) {
        const py::object read = readinto(window);
        if (read.is_none()) throw py::type_error("the file object is non-blocking and had nothing to read");
        const auto length = read.cast<std::size_t>();
        if (length == 0) break;
        text = std::string_view(PyByteArray_AS_STRING(buffer.ptr()), std::min(length, streamblock));
      } else {
        got = file.attr("read")(streamblock);
        if (py::isinstance<py::str>(got)) {
          throw py::type_error("the file object gives text, not bytes: open the file in binary mode ('rb')");
        }
        held.emplace(got);
        text = held->text();
        if (text.empty()) break;
      }
      if (!writeall(writer.fd, text)) break;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  } catch (...) {
    stop = true;
    finish();
    throw;
  }
  finish();
  if (failure) std::rethrow_exception(failure);
  return std::move(*counted);
}

// The most rows a report's lists can have, as the program bounds --top.
long long mostrows(const glyphstat::tally& counted) {
  if (counted.alphabet() == "auto") return INT_MAX;
  long long most = 1;
  const long long classes = std::max<long long>(counted.classes(), 1);
  for (int at = 0; at < std::max(counted.ngrams(), 2); ++at) most = most > LLONG_MAX / classes ? LLONG_MAX : most * classes;
  return std::min<long long>(most, INT_MAX);
}

glyphstat::format formatof(const std::string& name) {
  const std::optional<glyphstat::format> found = glyphstat::formatnamed(name);
  if (!found) {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           "format takes one of " + glyphstat::formatnames() + ", not '" + name + "'");
  }
  return *found;
}

py::list listed(const std::vector<glyphstat::gramcount>& grams) {
  py::list out(grams.size());
  for (std::size_t at = 0; at < grams.size(); ++at) {
    out[at] = py::make_tuple(py::str(grams[at].gram), grams[at].count);
  }
  return out;
}

glyphstat::tally added(const glyphstat::tally& sum, const glyphstat::tally& more) {
  glyphstat::tally out = sum;
  glyphstat::add(out, more);
  return out;
}

// What render() was asked of the pictures alone, so that another format refuses it
// as the command line does.
struct pictureasked {
  bool chart = false;
  bool order = false;
  bool size = false;
};

// A side of size=, as --size takes it: a whole number of CSS pixels from leastside to
// mostside.
bool pictureside(std::string_view digits, int& side) {
  if (digits.empty()) return false;
  int read = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    read = read * 10 + (digit - '0');
    if (read > glyphstat::mostside) return false;
  }
  side = read;
  return side >= glyphstat::leastside;
}

// size=: "WIDTHxHEIGHT" as --size takes it, or a (width, height) pair of whole numbers.
void picturesize(const py::handle& value, glyphstat::renderoptions& how) {
  std::string given;
  bool fits = false;
  if (py::isinstance<py::str>(value)) {
    given = value.cast<std::string>();
    const std::size_t by = given.find('x');
    fits = by != std::string::npos && pictureside(std::string_view(given).substr(0, by), how.width) &&
           pictureside(std::string_view(given).substr(by + 1), how.height);
  } else {
    std::pair<long long, long long> pair;
    try {
      pair = value.cast<std::pair<long long, long long>>();
    } catch (const py::cast_error&) {
      throw py::type_error("size takes \"WIDTHxHEIGHT\" or a (width, height) pair of whole numbers, not " +
                           py::repr(value).cast<std::string>());
    }
    const auto [width, height] = pair;
    given = std::to_string(width) + "x" + std::to_string(height);
    fits = width >= glyphstat::leastside && width <= glyphstat::mostside && height >= glyphstat::leastside &&
           height <= glyphstat::mostside;
    if (fits) {
      how.width = static_cast<int>(width);
      how.height = static_cast<int>(height);
    }
  }
  if (!fits) {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           "size takes a width and a height in CSS pixels, each from " +
                               std::to_string(glyphstat::leastside) + " to " + std::to_string(glyphstat::mostside) +
                               ", as 800x600, not '" + given + "'");
  }
}

glyphstat::renderoptions renderoptionsof(const py::kwargs& given, const glyphstat::tally*& against,
                                         pictureasked& pictures) {
  glyphstat::renderoptions how;
  for (const auto& [key, value] : given) {
    const auto name = key.cast<std::string>();
    // None is the default of the options that take a name or a size.
    if ((name == "chart" || name == "order" || name == "size" || name == "period") && value.is_none()) continue;
    if (name == "top") {
      how.top = value.cast<int>();
    } else if (name == "stats") {
      how.stats = value.cast<bool>();
    } else if (name == "periods") {
      how.periods = value.cast<int>();
    } else if (name == "reference") {
      if (value.is_none()) continue;
      if (py::isinstance<py::str>(value)) {
        how.reference = value.cast<std::string>();
      } else {
        against = value.cast<const glyphstat::tally*>();
        how.against = against;
      }
    } else if (name == "reference_name") {
      how.referencename = value.cast<std::string>();
    } else if (name == "shifts") {
      how.shifts = value.cast<bool>();
    } else if (name == "key") {
      how.key = value.cast<bool>();
    } else if (name == "period") {
      how.period = value.cast<int>();
      if (how.period < 1 || how.period > 100) {
        throw glyphstat::error(glyphstat::errc::badoptions,
                               "period takes a whole number from 1 to 100, not " + std::to_string(how.period));
      }
    } else if (name == "title") {
      how.title = value.cast<std::string>();
    } else if (name == "language") {
      how.language = value.cast<std::string>();
    } else if (name == "linear") {
      how.linear = value.cast<bool>();
    } else if (name == "columns") {
      how.columns = value.cast<int>();
    } else if (name == "chart") {
      const auto chart = value.cast<std::string>();
      const std::optional<glyphstat::picturechart> named = glyphstat::chartnamed(chart);
      if (!named) {
        throw glyphstat::error(glyphstat::errc::badoptions,
                               "chart takes one of " + glyphstat::chartnames() + ", not '" + chart + "'");
      }
      how.chart = *named;
      pictures.chart = true;
    } else if (name == "order") {
      const auto order = value.cast<std::string>();
      if (order != "count" && order != "alphabet") {
        throw glyphstat::error(glyphstat::errc::badoptions, "order takes count or alphabet, not '" + order + "'");
      }
      how.alphabetical = order == "alphabet";
      pictures.order = true;
    } else if (name == "size") {
      picturesize(value, how);
      pictures.size = true;
    } else {
      throw py::type_error("render() got an unexpected keyword argument '" + name + "'");
    }
  }
  return how;
}

// As --top, bounded by the rows the lists can have; the default, 250, is always
// taken (the lists are shorter).
void checktop(const glyphstat::tally& counted, int top) {
  const long long most = std::max(mostrows(counted), 250LL);
  if (top < 0 || top > most) {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           "top takes a whole number from 0 to " + std::to_string(most) + ", not " + std::to_string(top));
  }
}

void checkperiods(int periods) {
  if (periods < 0 || periods > 100) {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           "periods takes a whole number from 0 to 100, not " + std::to_string(periods));
  }
}

py::object render(const glyphstat::tally& counted, const std::string& name, const py::kwargs& given) {
  const glyphstat::format what = formatof(name);
  const glyphstat::tally* against = nullptr;
  pictureasked pictures;
  const glyphstat::renderoptions how = renderoptionsof(given, against, pictures);
  checktop(counted, how.top);
  checkperiods(how.periods);
  if (how.key && how.period == 0 && how.periods == 0) {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           "key takes the best period of the period search: give period=P, or periods above 0");
  }
  // The options of the pictures alone, refused elsewhere in the command line's words.
  if (what != glyphstat::format::html && what != glyphstat::format::svg) {
    const char* refused = how.linear     ? "linear sets the colour scale of format=html and format=svg"
                          : pictures.chart ? "chart draws one chart of format=html or format=svg alone"
                          : pictures.size  ? "size sets the size of format=html and format=svg"
                          : pictures.order ? "order sets the order of the letters of format=html and format=svg"
                                           : nullptr;
    if (refused != nullptr) throw glyphstat::error(glyphstat::errc::badoptions, refused);
  }
  // The key, the period, the shifts and a reference are statistics too, as the
  // command line has them.
  const bool statistics =
      how.stats || how.key || how.period > 0 || how.shifts || !how.reference.empty() || against != nullptr;
  if (statistics && what != glyphstat::format::report && what != glyphstat::format::json &&
      what != glyphstat::format::stats && what != glyphstat::format::html && what != glyphstat::format::svg) {
    throw glyphstat::error(glyphstat::errc::badoptions, "stats adds to the report, the JSON tally or the pictures; format=" +
                                                            name + " has no statistics");
  }
  const glyphstat::gramshape needed = glyphstat::needs(what);
  if (counted.ngrams() < needed.ngrams || counted.skipgrams() < needed.skipgrams) {
    throw glyphstat::error(glyphstat::errc::badoptions,
                           name + " needs a tally counted with ngrams=" + std::to_string(needed.ngrams) +
                               (needed.skipgrams > 0 ? ", skipgrams=" + std::to_string(needed.skipgrams) : ""));
  }
  if (what == glyphstat::format::klo) {
    py::dict files;
    for (const glyphstat::namedfile& file : glyphstat::renderfiles(counted, what, how)) files[py::str(file.name)] = file.text;
    return files;
  }
  std::string text;
  {
    py::gil_scoped_release free;
    text = glyphstat::render(counted, what, how);
  }
  return py::str(text);
}

py::dict stats(const glyphstat::tally& counted, const std::string& reference, int periods) {
  checkperiods(periods);
  glyphstat::renderoptions how;
  how.stats = true;
  how.reference = reference;
  how.periods = periods;
  const glyphstat::figures figures = glyphstat::figuresof(counted, how);
  const auto number = [](const std::optional<double>& value) -> py::object {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
  };
  py::dict out;
  out["letters"] = figures.letters;
  out["distinct"] = figures.distinct;
  out["classes"] = figures.classes;
  out["coincidence"] = number(figures.coincidence);
  out["entropy"] = number(figures.entropy);
  out["nextentropy"] = number(figures.nextentropy);
  out["periodmeans"] = figures.periodmeans;
  out["bestperiod"] = figures.bestperiod == 0 ? py::object(py::none()) : py::object(py::int_(figures.bestperiod));
  out["chisquared"] = number(figures.chisquared);
  return out;
}

// Raises `type` with `message`, whose file names are bytes as the file system has
// them (undecodable ones come back as os.fsdecode gives them).
void setmessage(PyObject* type, const std::string& message) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (text == nullptr) return;
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

}  // namespace

PYBIND11_MODULE(_glyphstat, module) {
  module.doc() = "The native half of glyphstat: counting, tallies and their outputs (use the glyphstat package).";

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const glyphstat::error& failed) {
      switch (failed.code()) {
        case glyphstat::errc::notfound: {
          // The OSError of what the system said, with the message alone, as the
          // program says it (OSError's errno and filename would print it between them).
          const int number = failed.errnum();
          PyObject* type = number == 0 || number == ENOENT || number == ENOTDIR ? PyExc_FileNotFoundError
                           : number == EACCES || number == EPERM               ? PyExc_PermissionError
                           : number == EISDIR                                  ? PyExc_IsADirectoryError
                                                                               : PyExc_OSError;
          setmessage(type, failed.what());
          break;
        }
        case glyphstat::errc::readfailed: setmessage(PyExc_OSError, failed.what()); break;
        case glyphstat::errc::spillfailed: setmessage(PyExc_OSError, failed.what()); break;
        case glyphstat::errc::stopped: setmessage(PyExc_KeyboardInterrupt, failed.what()); break;
        default: setmessage(PyExc_ValueError, failed.what()); break;
      }
    } catch (const std::bad_alloc&) {
      // The program's own words ("out of memory"), not the C++ runtime's.
      setmessage(PyExc_MemoryError, "out of memory");
    }
  });

  py::class_<glyphstat::tally>(module, "Counts", "The counts of a text (glyphstat.Tally holds one).")
      .def(py::init<>())
      .def_property_readonly("alphabet", &glyphstat::tally::alphabet)
      .def_property_readonly("encoding", &glyphstat::tally::encoding)
      .def_property_readonly("ignorecase", &glyphstat::tally::ignorecase)
      .def_property_readonly("foldaccents", &glyphstat::tally::foldaccents)
      .def_property_readonly("classes", &glyphstat::tally::classes)
      .def_property_readonly("lettertotal", &glyphstat::tally::lettertotal)
      .def_property_readonly("illformed", &glyphstat::tally::illformed)
      .def_property_readonly("ngrams", &glyphstat::tally::ngrams)
      .def_property_readonly("skipgrams", &glyphstat::tally::skipgrams)
      .def("letters", &glyphstat::tally::letters)
      .def("grams", [](const glyphstat::tally& counted, int length) { return listed(counted.grams(length)); })
      .def("skipped", [](const glyphstat::tally& counted, int gap) { return listed(counted.skipped(gap)); })
      .def("report",
           [](const glyphstat::tally& counted, int top) {
             checktop(counted, top);
             std::string text;
             {
               py::gil_scoped_release free;
               glyphstat::renderoptions how;
               how.top = top;
               text = glyphstat::render(counted, glyphstat::format::report, how);
             }
             return py::str(text);
           })
      .def("json", [](const glyphstat::tally& counted) { return glyphstat::writetally(counted); })
      .def("render", &render)
      .def("stats", &stats)
      .def("added", &added)
      .def("__eq__", [](const glyphstat::tally& a, const glyphstat::tally& b) { return a == b; });

  module.def(
      "countpath",
      [](const std::string& path, const std::string& alphabet, const std::string& encoding, bool ignorecase,
         bool foldaccents, bool squeeze, int ngrams, int skipgrams, std::uint64_t sample) {
        return countpath(path, optionsof(alphabet, encoding, ignorecase, foldaccents, squeeze, ngrams, skipgrams, sample));
      });
  module.def("countbuffer", [](const py::object& source, const std::string& alphabet, const std::string& encoding,
                               bool ignorecase, bool foldaccents, bool squeeze, int ngrams, int skipgrams,
                               std::uint64_t sample) {
    return countbuffer(source, optionsof(alphabet, encoding, ignorecase, foldaccents, squeeze, ngrams, skipgrams, sample));
  });
  module.def("countstream", [](const py::object& file, const std::string& alphabet, const std::string& encoding,
                               bool ignorecase, bool foldaccents, bool squeeze, int ngrams, int skipgrams,
                               std::uint64_t sample) {
    return countstream(file, optionsof(alphabet, encoding, ignorecase, foldaccents, squeeze, ngrams, skipgrams, sample));
  });
  module.def("countpart", [](const std::string& path, std::uint32_t index, std::uint32_t parts,
                             const std::string& alphabet, const std::string& encoding, bool ignorecase,
                             bool foldaccents, bool squeeze, int ngrams, int skipgrams) {
    const glyphstat::options how = optionsof(alphabet, encoding, ignorecase, foldaccents, squeeze, ngrams, skipgrams, 0);
    std::string document;
    {
      py::gil_scoped_release free;
      document = glyphstat::writepart(glyphstat::countpart(path, index, parts, how));
    }
    return py::str(document);
  });
  module.def("joinparts", [](const std::vector<std::string>& documents) {
    std::vector<glyphstat::part> parts;
    parts.reserve(documents.size());
    py::gil_scoped_release free;
    for (const std::string& document : documents) parts.push_back(glyphstat::readpart(document));
    return glyphstat::joinparts(parts);
  });
  module.def("loads", [](const py::object& document) {
    const bytesview held(document);
    return glyphstat::readtally(held.text());
  });
  module.def("load", [](const std::string& path) { return glyphstat::loadtally(path); });
  module.def("merge", [](const std::vector<const glyphstat::tally*>& tallies,
                         const std::optional<std::vector<std::uint64_t>>& weights) {
    return glyphstat::merge(tallies, weights);
  });
  module.def("formats", [] {
    std::vector<std::string> names;
    const std::string listed = glyphstat::formatnames();
    for (std::size_t at = 0; at <= listed.size();) {
      const std::size_t comma = std::min(listed.find(", ", at), listed.size());
      names.push_back(listed.substr(at, comma - at));
      at = comma + 2;
    }
    return names;
  });
  module.def("alphabets", [] {
    py::list out;
    for (const glyphstat::alphabetinfo& known : glyphstat::alphabets()) {
      out.append(py::make_tuple(known.name, known.language, known.classes));
    }
    return out;
  });
  module.def("references", &glyphstat::references);
  module.attr("version") = glyphstat::version();
  module.attr("periodsample") = glyphstat::periodsample;
}
