// The command line: options and operands into an invocation.
#include "cli/jobs.hpp"

#include <getopt.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help.hpp"

namespace glyphstat::cli {

namespace {

// The long options without a letter of their own.
constexpr int encodingoption = 256;
constexpr int foldoption = 257;
constexpr int nameoption = 258;
constexpr int periodsoption = 259;
constexpr int shiftsoption = 260;
constexpr int compareoption = 261;
constexpr int linearoption = 262;
constexpr int expectoption = 263;
constexpr int byrankoption = 264;
constexpr int weightsoption = 265;
constexpr int keyoption = 266;
constexpr int periodoption = 267;
constexpr int squeezeoption = 268;
constexpr int partoption = 269;
constexpr int chartoption = 270;
constexpr int sizeoption = 271;
constexpr int orderoption = 272;
constexpr int memoryoption = 273;

// The spelling of an option as the user wrote it, for messages: the long name when
// the argument at `at` is a long option, the letter otherwise.
std::string optionname(const char* argument, const char* longname, char letter) {
  return std::string_view(argument).starts_with("--") ? std::string("--") + longname : std::string("-") + letter;
}

// The options of the statistics and of --compare, once the others are read. Returns
// nothing to go on, or the status to exit with.
exitstatus checkstats(invocation& how) {
  if (how.period > 0) how.key = true;
  if (how.format == format::stats || how.periodsgiven || how.referencearg != nullptr || how.shifts || how.key ||
      (how.chart == picturechart::stats && !how.compare)) {
    how.stats = true;
  }
  const bool picture = how.format == format::html || how.format == format::svg;
  if (how.linear && !picture) return usagefail("--linear sets the colour scale of --format=html and --format=svg");
  if (how.chart != picturechart::all && !picture) {
    return usagefail("--chart draws one chart of --format=html or --format=svg alone");
  }
  if (how.width > 0 && !picture) return usagefail("--size sets the size of --format=html and --format=svg");
  if (how.ordergiven && !picture) return usagefail("--order sets the order of the letters of --format=html and --format=svg");
  if (how.byrank && !how.compare) return usagefail("--by-rank sets the two sides of --compare beside each other by rank");
  if (how.compare) {
    if (how.merge) return usagefail("--compare and --merge ask for two outputs");
    if (how.stats) {
      return usagefail(
          "--compare writes a comparison of its own: it takes no --stats, --periods, --reference, --shifts, --format "
          "or --json");
    }
    if (how.format != format::report && !picture) {
      return usagefail("--compare writes a comparison as text, or drawn with --format=html or svg, not --format=" +
                       std::string(formatname(how.format)));
    }
    if (how.chart != picturechart::all && how.chart != picturechart::letters && how.chart != picturechart::pairs) {
      return usagefail("--compare draws the letters and the pairs: --chart takes letters or pairs with it");
    }
    if (how.linear) return usagefail("--linear colours counts, and the heat map of --compare is of differences");
    if (how.byrank && how.alphabetical) {
      return usagefail("--by-rank sets the letters beside each other by rank, not in the alphabet's order");
    }
    if (how.byrank && how.chart == picturechart::pairs) {
      return usagefail("--by-rank compares pairs by rank, which make no heat map: --chart=pairs takes no --by-rank");
    }
    if (how.operands.size() != 2) {
      return usagefail("--compare takes two texts or tallies (a .json operand is a tally); name the output with --output");
    }
    return std::nullopt;
  }
  if (!how.stats) return std::nullopt;
  if (how.format != format::report && how.format != format::json && how.format != format::stats &&
      !picture) {
    return usagefail("--stats adds to the report, the JSON tally or the pictures; --format=" +
                     std::string(formatname(how.format)) + " has no statistics");
  }
  if (how.merge && how.periodsgiven && how.periods > 0) {
    return usagefail("--periods searches the letters of a text in order, which a tally does not keep");
  }
  if (how.merge && how.key) {
    return usagefail(std::string(how.period > 0 ? "--period" : "--key") +
                     " reads the letters of a text in order, which a tally does not keep");
  }
  if (how.key && how.period == 0 && how.periods == 0) {
    return usagefail("--key takes the best period of the period search: give --period=P, or --periods above 0");
  }
  return std::nullopt;
}

// The weights of --weights: whole numbers separated by commas. False, with the one
// that is refused in `bad`, if one is not a whole number or passes 2^64 - 1.
bool parseweights(std::string_view text, std::vector<std::uint64_t>& weights, std::string& bad) {
  weights.clear();
  for (std::size_t at = 0;;) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, comma - at);
    std::uint64_t value = 0;
    bool whole = !item.empty();
    for (const char digit : item) {
      whole = whole && digit >= '0' && digit <= '9' && !__builtin_mul_overflow(value, 10, &value) &&
              !__builtin_add_overflow(value, static_cast<std::uint64_t>(digit - '0'), &value);
    }
    if (!whole) {
      bad = item;
      return false;
    }
    weights.push_back(value);
    if (comma == text.size()) return true;
    at = comma + 1;
  }
}

}  // namespace

// A whole decimal number from 0 to `most`, digits only.
// A size: digits, then K, M or G (binary multiples, either case), or nothing for
// bytes; at least 1 and at most 2^63.
bool parsesize(const char* text, std::uint64_t& value) {
  constexpr std::uint64_t most = std::uint64_t{1} << 63;
  std::uint64_t parsed = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9'; ++at) {
    parsed = parsed * 10 + static_cast<std::uint64_t>(*at - '0');
    if (parsed > most) return false;
  }
  if (at == text) return false;
  int shift = 0;
  switch (*at) {
    case '\0': break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    default: return false;
  }
  if (*at != '\0' && at[1] != '\0') return false;
  if (parsed == 0 || parsed > (most >> shift)) return false;
  value = parsed << shift;
  return true;
}

bool parsecount(const char* text, int most, int& value) {
  if (*text == '\0') return false;
  long long parsed = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    parsed = parsed * 10 + (*digit - '0');
    if (parsed > most) return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

namespace {

// The --alphabet name as the program spells it: classic, auto, help and the built-in
// alphabets are named so in any case ("DE" is de, as names of languages are); any
// other name, an alphabet file's, as it is given (./DE is a file).
const char* alphabetnamed(const char* given) {
  static const std::vector<std::string> known = [] {
    std::vector<std::string> names = {"classic", "auto", "help"};
    for (const alphabetinfo& builtin : alphabets()) names.push_back(builtin.name);
    return names;
  }();
  const std::string_view name = given;
  for (const std::string& each : known) {
    if (name.size() == each.size() && std::equal(name.begin(), name.end(), each.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return each.c_str();
    }
  }
  return given;
}

}  // namespace

namespace {

// --size: WIDTHxHEIGHT, each a whole number of CSS pixels from leastside to mostside.
bool parsesize(const char* text, int& width, int& height) {
  const std::string_view given = text;
  const std::size_t by = given.find('x');
  if (by == std::string_view::npos) return false;
  const std::string across(given.substr(0, by)), down(given.substr(by + 1));
  int w = 0, h = 0;
  if (!parsecount(across.c_str(), mostside, w) || !parsecount(down.c_str(), mostside, h)) return false;
  if (w < leastside || h < leastside) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace

// True unless --alphabet names an alphabet other than the classic one.
bool isclassic(const invocation& how) {
  return how.alphabetarg == nullptr || std::string_view(how.alphabetarg) == "classic";
}

// Reads the options, GNU style: long names (or an unambiguous start of one), short
// letters, options anywhere among the operands, and "--" to end them. Returns nothing to
// go on, or the status to exit with (help and version are printed here).
exitstatus parseargs(std::span<const char* const> args, invocation& how) {
  static const option longoptions[] = {
      {"ignore-case", no_argument, nullptr, 'i'}, {"json", no_argument, nullptr, 'j'},
      {"merge", no_argument, nullptr, 'm'},       {"output", required_argument, nullptr, 'o'},
      {"top", required_argument, nullptr, 't'},   {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},     {"alphabet", required_argument, nullptr, 'a'},
      {"encoding", required_argument, nullptr, encodingoption},
      {"fold-accents", no_argument, nullptr, foldoption},
      {"squeeze", no_argument, nullptr, squeezeoption},
      {"ngrams", required_argument, nullptr, 'n'},  {"skipgrams", required_argument, nullptr, 'k'},
      {"format", required_argument, nullptr, 'f'},  {"name", required_argument, nullptr, nameoption},
      {"stats", no_argument, nullptr, 's'},         {"periods", required_argument, nullptr, periodsoption},
      {"reference", required_argument, nullptr, 'r'}, {"shifts", no_argument, nullptr, shiftsoption},
      {"compare", no_argument, nullptr, compareoption}, {"linear", no_argument, nullptr, linearoption},
      {"expect", required_argument, nullptr, expectoption},
      {"by-rank", no_argument, nullptr, byrankoption},
      {"weights", required_argument, nullptr, weightsoption},
      {"key", no_argument, nullptr, keyoption},     {"period", required_argument, nullptr, periodoption},
      {"threads", required_argument, nullptr, 'T'},
      {"part", required_argument, nullptr, partoption},
      {"chart", required_argument, nullptr, chartoption}, {"size", required_argument, nullptr, sizeoption},
      {"order", required_argument, nullptr, orderoption},
      {"memory", required_argument, nullptr, memoryoption},
      {nullptr, 0, nullptr, 0},
  };
  const int argc = static_cast<int>(args.size());
  // getopt_long takes the strings as non-const but, told to hand over each operand
  // where it stands ("-") rather than to move the arguments about, only reads them.
  char* const* argv = const_cast<char* const*>(args.data());
  opterr = 0;  // the messages are ours
  optind = 0;  // start afresh, also when run() is called again
  for (;;) {
    // The argument getopt_long is about to read from: a new one, or the rest of a
    // group of short options.
    const int at = optind > 0 ? optind : 1;
    const int option = getopt_long(argc, argv, "-:a:f:ijk:mn:o:r:st:T:", longoptions, nullptr);
    if (option == -1) break;
    if (option == 1) {  // an operand, in its place among the options
      how.operands.push_back(optarg);
      continue;
    }
    how.anyoption = true;
    switch (option) {
      case 'i': how.ignorecase = true; break;
      case 'j': how.json = true; break;
      case 'n':
        if (!parsecount(optarg, mostngrams, how.ngrams) || how.ngrams < 2) {
          return usagefail(optionname(argv[at], "ngrams", 'n') + " takes 2, 3 or 4, not '" + optarg + "'");
        }
        how.ngramsgiven = true;
        break;
      case 'k':
        if (!parsecount(optarg, mostgap, how.skipgrams)) {
          return usagefail(optionname(argv[at], "skipgrams", 'k') + " takes a gap from 0 to 3, not '" + optarg + "'");
        }
        how.skipgramsgiven = true;
        break;
      case 'f':
        if (const std::optional<glyphstat::format> named = formatnamed(optarg)) {
          how.format = *named;
        } else {
          return usagefail(optionname(argv[at], "format", 'f') + " takes one of " + formatnames() + ", not '" +
                           optarg + "'");
        }
        how.formatgiven = true;
        break;
      case nameoption: how.language = optarg; break;
      case 's': how.stats = true; break;
      case periodsoption:
        if (!parsecount(optarg, mostperiods, how.periods)) {
          return usagefail("--periods takes a whole number from 0 to " + std::to_string(mostperiods) + ", not '" +
                           optarg + "'");
        }
        how.periodsgiven = true;
        break;
      case 'r':
        if (*optarg == '\0') return usagefail(optionname(argv[at], "reference", 'r') + " takes a reference, not ''");
        how.referencearg = optarg;
        break;
      case shiftsoption: how.shifts = true; break;
      case keyoption: how.key = true; break;
      case periodoption:
        if (!parsecount(optarg, mostperiods, how.period) || how.period < 1) {
          return usagefail("--period takes a whole number from 1 to " + std::to_string(mostperiods) + ", not '" +
                           optarg + "'");
        }
        break;
      case compareoption: how.compare = true; break;
      case byrankoption: how.byrank = true; break;
      case linearoption: how.linear = true; break;
      case chartoption:
        if (const std::optional<picturechart> named = chartnamed(optarg)) {
          how.chart = *named;
        } else {
          return usagefail("--chart takes one of " + chartnames() + ", not '" + optarg + "'");
        }
        break;
      case sizeoption:
        if (!parsesize(optarg, how.width, how.height)) {
          return usagefail("--size takes a width and a height in CSS pixels, each from " + std::to_string(leastside) +
                           " to " + std::to_string(mostside) + ", as 800x600, not '" + optarg + "'");
        }
        break;
      case orderoption: {
        const std::string_view order = optarg;
        if (order != "count" && order != "alphabet") {
          return usagefail("--order takes count or alphabet, not '" + std::string(order) + "'");
        }
        how.alphabetical = order == "alphabet";
        how.ordergiven = true;
        break;
      }
      case expectoption: {
        int expected = 0;
        if (!parsecount(optarg, INT_MAX, expected)) {
          return usagefail("--expect takes the number of tallies, a whole number, not '" + std::string(optarg) + "'");
        }
        how.expect = expected;
        break;
      }
      case weightsoption: {
        std::string bad;
        if (!parseweights(optarg, how.weights, bad)) {
          return usagefail("--weights takes whole numbers from 0 to 18446744073709551615 separated by commas, not '" +
                           bad + "'");
        }
        break;
      }
      case 'T': {
        int threads = 0;
        if (!parsecount(optarg, mostthreads, threads) || threads < 1) {
          return usagefail(optionname(argv[at], "threads", 'T') + " takes a number of threads from 1 to " +
                           std::to_string(mostthreads) + ", not '" + optarg + "'");
        }
        how.threads = static_cast<unsigned>(threads);
        break;
      }
      case partoption: {
        // K/N: part K of N, each a whole number, K from 1 to N.
        const std::string_view text = optarg;
        const std::size_t slash = text.find('/');
        int index = 0, parts = 0;
        if (slash == std::string_view::npos || !parsecount(std::string(text.substr(0, slash)).c_str(), INT_MAX, index) ||
            !parsecount(std::string(text.substr(slash + 1)).c_str(), INT_MAX, parts) || index < 1 || index > parts) {
          return usagefail("--part takes K/N, part K of N parts (K from 1 to N), not '" + std::string(text) + "'");
        }
        how.part = static_cast<std::uint32_t>(index);
        how.parts = static_cast<std::uint32_t>(parts);
        break;
      }
      case memoryoption:
        if (!parsesize(optarg, how.memory)) {
          return usagefail(std::string("--memory takes a size: a number of bytes, or of KiB, MiB or GiB with K, M or G "
                                       "after it (1 to 2^63 bytes), not '") + optarg + "'");
        }
        break;
      case 'm': how.merge = true; break;
      case 'o':
        if (*optarg == '\0') {
          const bool islong = std::string_view(argv[at]).starts_with("--");
          return usagefail(std::string(islong ? "--output" : "-o") + " takes a file name, not ''");
        }
        how.output = optarg;
        break;
      case 't': how.toptext = optarg; break;
      case 'a': how.alphabetarg = alphabetnamed(optarg); break;
      case encodingoption: how.encoding = optarg; break;
      case foldoption: how.foldaccents = true; break;
      case squeezeoption: how.squeeze = true; break;
      case 'h': return show(helptext());
      case 'V': return show(versiontext());
      default: {
        // The argument as written for a long option, without its "=value" ("--=x", which
        // names no option, whole), the letter for a short one.
        const std::string_view written = argv[at];
        std::string name = std::string("-") + static_cast<char>(optopt);
        if (written.starts_with("--")) {
          const std::size_t equals = written.find('=');
          name = std::string(equals == 2 ? written : written.substr(0, equals));
        }
        if (option == ':') return usagefail("option '" + name + "' needs an argument");
        if (optopt != 0 && name.starts_with("--")) return usagefail("option '" + name + "' takes no argument");
        return usagefail("unknown option '" + name + "'");
      }
    }
  }
  // "--" alone is an option too: it says the caller knows of options. What follows it
  // is operands, whatever they look like.
  if (optind > 1 && std::string_view(argv[optind - 1]) == "--") how.anyoption = true;
  how.operands.insert(how.operands.end(), args.begin() + optind, args.end());
  if (!how.merge && !how.compare && how.output != nullptr && how.operands.size() > 1) {
    return usagefail("the report is named twice, by --output and by an outfile operand");
  }
  const bool classic = isclassic(how);
  if (how.expect >= 0 && !how.merge) return usagefail("--expect counts the tallies of --merge");
  if (!how.weights.empty()) {
    if (!how.merge) return usagefail("--weights weighs the tallies of --merge");
    if (std::all_of(how.weights.begin(), how.weights.end(), [](std::uint64_t weight) { return weight == 0; })) {
      return usagefail("--weights gives every tally the weight 0, which leaves nothing to merge");
    }
  }
  if (how.merge && how.alphabetarg != nullptr) {
    return usagefail("--alphabet is for counting a text; a tally to merge carries its own alphabet");
  }
  if (classic && (how.encoding != nullptr || how.foldaccents)) {
    return usagefail(std::string(how.encoding != nullptr ? "--encoding" : "--fold-accents") +
                     " reads text in an alphabet: give --alphabet too, one of those --alphabet=help lists");
  }
  if (how.squeeze && how.merge) return usagefail("--squeeze is for counting a text; a tally to merge says how it was read");
  if (how.squeeze && classic) {
    return usagefail("--squeeze counts a run of whitespace as one space, and the classic reading counts only the "
                     "space byte: give --alphabet too, one of those --alphabet=help lists");
  }
  if (how.json) {
    if (how.formatgiven && how.format != format::json) {
      return usagefail("--json and --format=" + std::string(formatname(how.format)) + " ask for two outputs");
    }
    how.format = format::json;
  }
  how.json = how.format == format::json;
  if (how.parts > 0) {
    if (how.merge || how.compare) return usagefail("--part counts a part of a text; --merge joins the parts' tallies");
    if (how.format != format::json || how.stats) {
      return usagefail("--part writes the tally of a part (--json), which --merge joins into the whole text's");
    }
  }
  if (how.language != nullptr && how.format != format::oxeylyzer) {
    return usagefail("--name names the language of --format=oxeylyzer");
  }
  if (const exitstatus checked = checkstats(how)) return checked;
  // What a format shows must be counted.
  const gramshape needed = needs(how.format);
  if (!how.merge) {
    how.ngrams = std::max(how.ngrams, needed.ngrams);
    how.skipgrams = std::max(how.skipgrams, needed.skipgrams);
  }
  if (how.alphabetarg != nullptr && std::string_view(how.alphabetarg) == "help") return show(alphabetlist());
  return std::nullopt;
}

// --top, once the most pairs a report can list is known.
exitstatus checktop(invocation& how, long long most) {
  if (how.toptext == nullptr) return std::nullopt;
  try {
    how.top = topof(how.toptext, most);
  } catch (const error& refused) {
    return usagefail(refused.what());
  }
  return std::nullopt;
}

}  // namespace glyphstat::cli
