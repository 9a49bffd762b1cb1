// Counting one text.
#include "cli/jobs.hpp"

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "io/reportfile.hpp"

namespace glyphstat::cli {

namespace {

// The first letters of the text the statistics read: as many as the period search
// and the key take, or, without them, as the shifts decode.
std::uint64_t sampleof(const invocation& how) {
  if (!how.stats || (how.periods == 0 && !how.shifts && !how.key)) return 0;
  return how.periods > 0 || how.key ? periodsample : shiftsample;
}

}  // namespace

// The ill-formed sequences of an input, if any, in one line on standard error.
void warnillformed(const char* inname, const tally& counted) {
  const std::uint64_t illformed = counted.illformed();
  if (illformed == 0) return;
  say(stderr, "glyphstat: %s: %llu ill-formed %s (not %s), each counted as a non-letter\n",
               shownname(inname), static_cast<unsigned long long>(illformed),
               illformed == 1 ? "sequence" : "sequences", counted.encoding().c_str());
}

// The letters of an input outside its alphabet, if any, in one line on standard
// error: how many, the most frequent few, and what would count them.
void warnoutside(const char* inname, const tally& counted) {
  const std::uint64_t outside = counted.outside();
  if (outside == 0) return;
  constexpr std::size_t shown = 5;
  const std::vector<gramcount> top = counted.outsideletters(shown + 1);
  std::string letters;
  for (std::size_t at = 0; at < top.size() && at < shown; ++at) {
    letters += (at == 0 ? "" : ", ") + top[at].gram + " " + std::to_string(top[at].count);
  }
  if (top.size() > shown) letters += ", ...";
  const bool one = outside == 1;
  // What would count them, but for what this count already is.
  std::vector<std::string> ways;
  if (counted.alphabet() != "la") ways.emplace_back("-a la (Latin)");
  ways.emplace_back("-a auto");
  if (!counted.foldaccents()) ways.emplace_back("--fold-accents (a letter with a mark)");
  ways.emplace_back("an alphabet file");
  std::string would;
  for (std::size_t at = 0; at < ways.size(); ++at) {
    would += (at == 0 ? "" : at + 1 == ways.size() ? " or " : ", ") + ways[at];
  }
  say(stderr, "glyphstat: %s: %llu %s outside the alphabet %s (%s), %s as a non-letter: %s would count %s\n",
      shownname(inname), static_cast<unsigned long long>(outside), one ? "letter" : "letters", counted.alphabet().c_str(),
      letters.c_str(), one ? "counted" : "each counted", would.c_str(), one ? "it" : "them");
}

// What the classic reading met in an input that its report does not show, a line each
// on standard error: a 0x1A that ended the text before its end, and letters in
// UTF-8, which it reads as non-letters, with the alphabet that counts them.
void noteclassic(const char* inname, const tally& counted) {
  const classicnotes& notes = counted.notes();
  const auto endedat = static_cast<unsigned long long>(notes.endedat);
  if (notes.endedat != 0 && notes.inputbytes != 0) {
    say(stderr, "glyphstat: %s: the text ends at the 0x1A at byte %llu of %llu; the rest is not counted\n",
                 shownname(inname), endedat, static_cast<unsigned long long>(notes.inputbytes));
  } else if (notes.endedat != 0) {
    say(stderr, "glyphstat: %s: the text ends at the 0x1A at byte %llu; the rest is not counted\n",
                 shownname(inname), endedat);
  }
  if (!notes.alphabet.empty()) {
    say(stderr,
                 "glyphstat: %s: the text holds letters in UTF-8 beyond ASCII, which the classic reading does not "
                 "count; -a %s counts them\n",
                 shownname(inname), notes.alphabet.c_str());
  }
}

// Counts one text and writes what was asked for.
int counttext(invocation& how) {
  const char* inname = how.operands[0];
  std::optional<reading> chosen;
  if (const exitstatus failed = choosereading(how, sampleof(how), chosen)) return *failed;
  const reading& text = *chosen;
  // The classic reading takes --top up to its 52 letters' pairs with -i too, as it
  // always has, though -i leaves 26.
  const long long classes = isclassic(how) ? reading().classes() : text.classes();
  const long long most = text.automatic() ? LLONG_MAX : mostrows(classes, how.ngrams);
  if (const exitstatus checked = checktop(how, most)) return *checked;
  // The reference is for the text as it is counted, folded by -i.
  referencechoice against;
  if (const exitstatus loaded = loadreference(how, text.empty(), against)) return *loaded;

  const int infd = openinput(inname);
  if (infd < 0) return fail(how, inputnotfound, "%s not found\n", inname);

  output out;
  out.name = how.output != nullptr ? how.output : how.operands.size() > 1 ? how.operands[1] : nullptr;
  if (const exitstatus created = createoutput(how, out)) {
    closeinput(infd);
    return *created;
  }

  // A count whose grams pass --memory writes some to temporary files.
  if (how.ngrams > 2 || how.skipgrams > 0) removetemporaryonsignals();
  std::optional<tally> counted;
  try {
    counted = text.countdescriptor(infd);
  } catch (const error& refused) {
    if (refused.code() == errc::spillfailed) {
      closeinput(infd);
      discardreport();
      return fail(how, tempfailed, "glyphstat: %s\n", refused.what());
    }
    // What a count can fail on, once its reading is made, is reading its input.
    closeinput(infd);
    discardreport();
    return fail(how, readfailed, "error reading %s\n", shownname(inname));
  }
  closeinput(infd);
  warnillformed(inname, *counted);
  warnoutside(inname, *counted);
  noteclassic(inname, *counted);
  return writeresult(how, out, *counted, against);
}

}  // namespace glyphstat::cli
