// The alphabets a text can be counted in besides the classic one: an ordered list of
// letter classes, each with the forms (single code points) that count as it, read
// from an alphabet file or from a built-in alphabet written in the same format.
//
// The alphabet file format: UTF-8 text, one class a line. A class's forms are
// separated by spaces or tabs; the first is the form printed, the others count as it.
// Each form is exactly one code point after NFC (so "e" followed by U+0301 is the
// form U+00E9), and none is whitespace, a control character or a combining mark, so
// punctuation can be a class too ("/ ?" counts "?" as the "/" key). Blank lines and
// lines whose first non-blank character is "#" are ignored; a CR before a line's end
// is dropped. The order of the lines is the alphabet's order: equal counts are listed
// in it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyphstat {

// One letter class: its forms, one code point each in NFC; the first is printed.
// A string rather than a vector, so that a class of up to three forms (nearly every
// class of every alphabet) is held inline: a tally copies its alphabet, and the
// classic one costs one allocation that way rather than 53.
struct letterclass {
  std::u32string forms;

  bool operator==(const letterclass&) const = default;
};

// Letter classes in the alphabet's order.
struct alphabet {
  std::vector<letterclass> classes;

  bool operator==(const alphabet&) const = default;
};

// The most classes an alphabet may have: every pair of two of them has a count, so
// this bounds the tally at a million pairs.
inline constexpr std::size_t mostclasses = 1000;

struct alphabetresult {
  bool ok = false;
  alphabet letters;   // the alphabet read, when ok
  std::string error;  // otherwise what is wrong, with its line where there is one
};

// Reads an alphabet in the alphabet file format. Refused: text that is not UTF-8, a
// form listed twice (in one class or two), a form that is whitespace, a control
// character or a combining mark, a form of more than one code point, no class at
// all, and more than `mostclasses` classes.
alphabetresult readalphabet(std::string_view text);

// An alphabet that glyphstat knows by name, written in the alphabet file format.
struct builtinalphabet {
  const char* name;      // as given to --alphabet
  const char* language;  // what it is, in English
  const char* text;
};

// The built-in alphabets, in the order --alphabet=help lists them.
std::span<const builtinalphabet> builtinalphabets();

// The built-in alphabet called `name` in any case ("de", "DE"), or nullptr: names of
// languages and scripts are not case-sensitive. Its own name is the lower-case one.
const builtinalphabet* findbuiltin(std::string_view name);
// Whether `given` is `name` but for the case of its ASCII letters.
bool samename(std::string_view given, std::string_view name);

}  // namespace glyphstat
