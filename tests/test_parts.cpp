// Parts of one file, counted apart and joined, give exactly the tally and the report
// of the whole file: in every reading, with n-grams and skipgrams, wherever the cuts
// fall; and what can't be joined is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <glyphstat/glyphstat.hpp>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_process;

// The process id in the name keeps test processes running at once apart, and `name` keeps the
// tests of one process apart. The directory is emptied first, since an id can come round again and
// find files left by a run that ended early. The caller removes it when done.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("glyphstat-parts-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// UTF-16 of `text` (UTF-8 of code points below U+10000 and pairs above), little or
// big end first.
std::string utf16(const std::u32string& text, bool little) {
  std::string out;
  // Appends one 16-bit unit as two bytes, so `u` must be below 0x10000. Both bytes are appended
  // one by one, so zero bytes, as in the high half of ASCII letters, stay in the string.
  const auto unit = [&](char32_t u) {
    const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
    out += little ? low : high;
    out += little ? high : low;
  };
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      // A code point above U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
      // upper bits give 0x3D and lower ten 0x200, so the units are D83D and DE00. Little end
      // first, the bytes are 3D D8 00 DE.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// The defaults of 4 and 3 are also what the program test passes as -n 4 -k 3. Cases that need a
// smaller count or another switch change the returned copy.
glyphstat::options reading(const std::string& alphabet, int ngrams = 4, int skipgrams = 3) {
  glyphstat::options how;
  how.alphabet = alphabet;
  how.ngrams = ngrams;
  how.skipgrams = skipgrams;
  return how;
}

// One text, as the raw bytes written to the file, with the options it is counted under. `name`
// shows up in the trace of a failing comparison.
struct partcase {
  const char* name;
  std::string bytes;
  glyphstat::options how;
};

std::vector<partcase> partcases() {
  glyphstat::options caseless = reading("classic", 3, 1);
  caseless.ignorecase = true;
  glyphstat::options squeezed = reading("auto");
  squeezed.squeeze = true;
  glyphstat::options utf16le = reading("auto");
  utf16le.encoding = "UTF-16";
  glyphstat::options utf16be = reading("de", 3, 2);
  utf16be.encoding = "UTF-16";
  glyphstat::options latin1 = reading("de");
  latin1.encoding = "ISO-8859-1";
  glyphstat::options folded = reading("de", 2, 0);
  folded.ignorecase = true;
  folded.foldaccents = true;
  // Starts with U+FEFF, which the two UTF-16 cases cut off with substr(1), because they put the
  // mark's bytes in front themselves. Both ask for plain "UTF-16", so FF FE or FE FF is what tells
  // the byte order.
  const std::u32string mixed = U"\uFEFFGrüße, Ωμέγα! 𝔸𝔹 straße \U0001F600 über the cat";
  // Some literals are split after a \x escape because the escape takes in each hexadecimal digit
  // that follows: "\x1A" joined to "after" in one literal would swallow the a and the f. Keep the
  // split when editing these texts.
  return {
      {"words", "the cat sat on the mat, then the dog ran off to the barn", reading("classic")},
      {"crlf", "one\r\ntwo\r\r\nthree\r\rfour\r\n\r\r\rfive six\r", reading("classic")},
      {"crlf -i", "The\r\nCat\r\r\nSAT on\r\r\rThe Mat\r", caseless},
      {"ctrlz", "hello world the text\x1A" "after the end of it", reading("classic")},
      {"ctrlz after cr", "ab cd\r\x1A" "ef gh", reading("classic")},
      {"ctrlz at end", "the last word\x1A", reading("classic")},
      {"only crs", "\r\r\r\r\r\r\r", reading("classic")},
      {"utf-8 de", "Grüße aus Köln, die Straße über dem Fluß; Äpfel", reading("de")},
      {"utf-8 auto", "\xEF\xBB\xBF" "Ωμέγα привет 中文字 e\xCC\x81t\xC3\xA9 \xFF\xFE ok \xEF\xBB\xBF" "mid 😀😀 end",
       reading("auto")},
      {"combining marks", "e\xCC\x81" "cole cafe\xCC\x81 n\xCC\x83" "a o\xCC\x88\xCC\x81 x", reading("auto")},
      {"outside the alphabet", "abcdefghijklmnopq привет rstuvwxyz мир qqq", reading("ru", 3, 1)},
      {"squeeze", "  a  b\t\tc \n\n the   cat  sat \t ", squeezed},
      {"utf-16 by its mark", std::string("\xFF\xFE") + utf16(mixed.substr(1), true), utf16le},
      {"utf-16 big end first", std::string("\xFE\xFF") + utf16(mixed.substr(1), false), utf16be},
      {"iso-8859-1", "Gr\xFC\xDF" "e aus K\xF6ln, \xC4pfel und Stra\xDF" "e", latin1},
      {"-i and accents", "ÉCOLE Café naïve STRASSE", folded},
      {"one letter", "a", reading("classic")},
      {"empty", "", reading("auto")},
  };
}

// Every part of `path`, each through its document, joined in an order not their own.
glyphstat::tally joined(const fs::path& path, std::uint32_t parts, const glyphstat::options& how) {
  const glyphstat::reading text(how);
  std::vector<glyphstat::part> all;
  // Parts are numbered from 1. Counting down hands them to joinparts last first, and the test
  // against 1 ends the loop at 0, before the unsigned index could wrap.
  for (std::uint32_t index = parts; index >= 1; --index) {
    const glyphstat::part counted = text.countpart(path, index, parts);
    const std::string document = glyphstat::writepart(counted);
    const glyphstat::part read = glyphstat::readpart(document);
    // Writing the part that was read must give the same document again. It is an EXPECT because
    // the fatal ASSERT macros need a function returning void.
    EXPECT_EQ(glyphstat::writepart(read), document) << "part " << index << " of " << parts << " read back";
    // The part read back is joined, not the one counted, so anything lost in the document also
    // shows up as a difference in the sum.
    all.push_back(read);
  }
  return glyphstat::joinparts(all);
}

// For each text and each kernel the whole file is counted once and serves as the reference for
// every cut. Tallies are compared as written documents and as rendered reports, so a mismatch
// prints readable text.
TEST(Parts, JoinToTheWholeTextWhereverTheyAreCut) {
  const fs::path dir = scratch("differential");
  for (const partcase& each : partcases()) {
    const fs::path path = dir / "text";
    fs::remove(path);
    writefile(path, each.bytes);
    // Cuts at every offset (one part a byte), and more parts than bytes.
    const std::vector<std::uint32_t> cuts = {1, 2, 3, 7, static_cast<std::uint32_t>(std::max<std::size_t>(each.bytes.size(), 1)),
                                             static_cast<std::uint32_t>(each.bytes.size() + 5)};
    // The kernel is set for the whole count and for the parts alike, so each kernel is checked
    // against itself.
    for (const glyphstat::passkernel kernel : {glyphstat::passkernel::automatic, glyphstat::passkernel::plain}) {
      glyphstat::options how = each.how;
      how.kernel = kernel;
      const glyphstat::tally whole = glyphstat::countfile(path, how);
      // The empty text is cut into 1 and 5 parts as well as the fixed numbers, the lower bound of
      // 1 keeping out a cut into 0 parts, which would leave nothing to join. With size + 5 parts
      // there are more parts than bytes, so some have no byte of their own.
      for (const std::uint32_t parts : cuts) {
        SCOPED_TRACE(std::string(each.name) + ", " + std::to_string(parts) + " parts" +
                     (kernel == glyphstat::passkernel::plain ? ", plain passes" : ""));
        const glyphstat::tally sum = joined(path, parts, how);
        EXPECT_EQ(glyphstat::writetally(sum), glyphstat::writetally(whole));
        EXPECT_EQ(glyphstat::render(sum, glyphstat::format::report), glyphstat::render(whole, glyphstat::format::report));
      }
    }
  }
  fs::remove_all(dir);
}

// A file large enough that each of its two parts (over 4 MiB) is counted in chunks on
// every core.
TEST(Parts, OfALargeFileAreCountedOnEveryCore) {
  const fs::path dir = scratch("large");
  // The seed is fixed and the generator's sequence is set by the standard. Picking words with a
  // remainder, not a library distribution, whose results may vary between implementations, gives
  // the same text everywhere.
  std::mt19937 random(7);
  const std::vector<std::string> words = {"the", "quick", "Grüße", "straße", "Ωμέγα", "мир", "fox\r\n", "über", "a"};
  std::string text;
  while (text.size() < (std::size_t{10} << 20)) text += words[random() % words.size()] + " ";
  writefile(dir / "big.txt", text);
  for (const glyphstat::options& how : {reading("classic"), reading("auto"), reading("de", 3, 0)}) {
    SCOPED_TRACE(how.alphabet);
    glyphstat::options threaded = how;
    // Four threads are set for the parts alone, while the whole file is counted with the thread
    // setting left as it was. Equality therefore also shows that the number of threads doesn't
    // change the tally.
    threaded.threads = 4;
    EXPECT_EQ(glyphstat::writetally(joined(dir / "big.txt", 2, threaded)),
              glyphstat::writetally(glyphstat::countfile(dir / "big.txt", how)));
  }
  fs::remove_all(dir);
}

// The program's --part and --merge: the whole text's report and tally from the parts,
// and each refusal with its message and status 250.
TEST(Parts, TheProgramJoinsThemAndRefusesWhatDoesNotJoin) {
  const fs::path dir = scratch("cli");
  writefile(dir / "text.txt", "the cat sat on the mat\r\nand the dog ran off\n");
  writefile(dir / "other.txt", "the cat sat on the mat\r\nand the dog ran on\n");
  // Counts one part of `file` into the document `name`. What is in `more` follows -n 4 -k 3, so a
  // later -n 3 is expected to override the earlier one. A failed ASSERT in here leaves the lambda,
  // not the test.
  const auto part = [&](const std::string& file, int index, int parts, const std::string& name,
                        std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--json", "-n", "4", "-k", "3"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--part=" + std::to_string(index) + "/" + std::to_string(parts), file, name});
    ASSERT_EQ(runtool(dir, args).status, 0) << name;
  };
  for (int index = 1; index <= 3; ++index) part("text.txt", index, 3, "p" + std::to_string(index) + ".json");
  // Each of these four differs from p1 to p3 in one respect: the file (its last word is a byte
  // shorter), the number of parts, -n, or the alphabet. Each can then stand in for a proper part
  // and draw its own refusal.
  part("other.txt", 3, 3, "other3.json");
  part("text.txt", 2, 4, "cut2.json");
  part("text.txt", 3, 3, "few3.json", {"-n", "3"});
  part("text.txt", 3, 3, "de3.json", {"-a", "de"});
  ASSERT_EQ(runtool(dir, {"--json", "text.txt", "whole.json"}).status, 0);
  // A checksum the count never writes, which would not be written back as it was read.
  std::string forged = readfile(dir / "p3.json");
  // 13 is the length of the key with its colon, space and opening quote, so `sum` is the first
  // digit of the checksum.
  const std::size_t sum = forged.find("\"checksum\": \"") + 13;
  // The replacement is again 16 characters, one control character and 15 digits, so the length is
  // right and what is wrong is the character itself.
  forged.replace(sum, 16, "\x7f" "123456789abcdef");
  writefile(dir / "forged3.json", forged);

  // The parts are given out of order and hold n-grams up to 4, yet with -n 2 the report must equal
  // that of a plain run on the text.
  const outcome report = runtool(dir, {"--merge", "-n", "2", "p3.json", "p1.json", "p2.json"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, runtool(dir, {"text.txt"}).out);
  const outcome tally = runtool(dir, {"--merge", "--json", "p1.json", "p2.json", "p3.json"});
  EXPECT_EQ(tally.out, runtool(dir, {"--json", "-n", "4", "-k", "3", "text.txt"}).out);

  // `args` follow --merge on the command line; `err` is the complete standard error, compared to
  // the last character.
  struct refusal {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string cannot = "glyphstat: the parts can't be joined: ";
  const std::string mixing =
      ": the parts of a text are joined only with each other: join them alone (--merge --json -o whole.json with the "
      "parts), then merge that tally with others\n";
  // The message names the first input that doesn't fit those before it: whole.json when it comes
  // after the parts, p1.json when whole.json comes first. The forged part fails while it is read,
  // so its message starts with the file's name and line instead of the joining prefix.
  const std::vector<refusal> refusals = {
      {{"p1.json", "p2.json"}, cannot + "part 3 of 3 is missing\n"},
      {{"p1.json", "p2.json", "p2.json", "p3.json"}, cannot + "part 2 of 3 is given twice\n"},
      {{"p1.json", "p2.json", "other3.json"},
       cannot + "part 3 of 3 is of another file than part 1 of 3 (its size or its checksum differs)\n"},
      {{"p1.json", "cut2.json", "p3.json"},
       cannot + "part 2 of 4 is of another cut than part 1 of 3: the parts of one count are all of the same number\n"},
      {{"p1.json", "p2.json", "few3.json"}, cannot + "part 3 of 3 was counted with other -n or -k than part 1 of 3\n"},
      {{"p1.json", "p2.json", "de3.json"},
       cannot + "part 3 of 3 can't be joined to part 1 of 3: it was counted in the alphabet \"de\", part 1 of 3 in "
                "\"classic\"\n"},
      {{"p1.json", "p2.json", "forged3.json"},
       "glyphstat: forged3.json: invalid part: line 6: a \"checksum\" in \"file\" that is not 16 hexadecimal digits\n"},
      {{"p1.json", "p2.json", "p3.json", "whole.json"}, "glyphstat: whole.json" + mixing},
      {{"whole.json", "p1.json", "p2.json", "p3.json"}, "glyphstat: p1.json" + mixing},
      {{"--weights=1,1,1", "p1.json", "p2.json", "p3.json"},
       "glyphstat: p1.json: a part of a text is joined with its other parts once, and takes no weight\n"},
  };
  for (const refusal& each : refusals) {
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), each.args.begin(), each.args.end());
    const outcome refused = runtool(dir, args);
    EXPECT_EQ(refused.status, 250) << each.err;
    EXPECT_EQ(refused.err, each.err);
    // A refused merge must leave standard output empty, so no partial report can be taken for a
    // result.
    EXPECT_EQ(refused.out, "");
  }
  // Where a tally alone is read, a part is no tally (as an older glyphstat finds it).
  const outcome reference = runtool(dir, {"--compare", "p1.json", "whole.json"});
  EXPECT_EQ(reference.status, 250);
  EXPECT_NE(reference.err.find("not a glyphstat tally"), std::string::npos) << reference.err;
  // A pipe has no parts to cut; a part is a tally (--json) alone.
  EXPECT_EQ(runtool(dir, {"--json", "--part=1/2", "-"}, {.stdinpath = (dir / "text.txt").string()}).status, 2);
  // These are mistakes in the command line itself and end with status 2, where inputs that can't
  // be used end with 250. Part 3 of 2 is out of range, as the index may not exceed the number of
  // parts.
  EXPECT_EQ(runtool(dir, {"--part=1/2", "text.txt"}).status, 2);
  EXPECT_EQ(runtool(dir, {"--json", "--part=3/2", "text.txt"}).status, 2);
  fs::remove_all(dir);
}

}  // namespace
