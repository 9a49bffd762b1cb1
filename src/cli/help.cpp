/*
 * Builds, as finished strings, what the program tells the user about itself: how to call it, which
 * alphabets it knows and which version it is. Nothing here prints or fails with a status of its
 * own; a caller hands the string to something like show, which writes it to standard output and
 * turns a failed write into an exit status. The help is fixed text, while the alphabet rows and
 * the version number are asked of the library on each call, so those two follow the library and
 * the help has to be kept in step by hand. The functions share no state and can be called in any
 * order.
 */
#include "cli/help.hpp"

#include <cstdio>

#include "glyphstat/glyphstat.hpp"

namespace glyphstat {

// The text is one constant, with no number in it taken from the code, so a changed limit, default
// or exit status must be changed here as well. The upper bound 2704 for --top, for instance, is 52
// * 52, the pairs of the classic letters; with -n 3 the cube would be 140608. The exit statuses
// are those of the status enum as a shell sees them, modulo 256: tempfailed is -8 and is listed as
// 248 (256 - 8), inputnotfound is -1 and is listed as 255. Rising order here is therefore the
// reverse of the enum's order for the negative ones.
std::string helptext() {
  // In a raw string every line break and space is output as typed, and a backslash is no escape.
  // The text starts right after the opening parenthesis so that no blank line comes first, and its
  // last line break stands before the closing one because fputs, which show uses, adds none. A
  // closing parenthesis directly followed by a double quote would end the literal early, so that
  // pair can't be used inside. The lines are wrapped by hand: an option's description starts after
  // 22 characters, and options without a short letter are indented by six spaces to line up with
  // the others.
  return R"(Usage: glyphstat [OPTION]... INFILE [OUTFILE]
  or:  glyphstat [OPTION]... --merge TALLY...
  or:  glyphstat [OPTION]... --compare A B
Count the letters of INFILE (standard input if INFILE is -) and write a report
on them to standard output, or into OUTFILE, which must be a new name: glyphstat
never writes over anything that exists.

Only the 52 ASCII letters and the space count; upper and lower case are distinct
unless --ignore-case is given. Only the space separates words; any other byte
breaks pairs. The text begins as if after a space. Counts are 64-bit. The first
0x1A byte ends the text. A note on standard error says where a 0x1A ended the
text before its end, and where the text looks like letters in UTF-8, with the
--alphabet that counts them.

With --alphabet the letters of another alphabet count, and the text is read as
Unicode (UTF-8 unless --encoding names another encoding) in Normalization Form
C: every Unicode whitespace character separates words, a combining mark that
makes no letter of the alphabet is skipped, any other character outside the
alphabet breaks pairs, and each ill-formed sequence is one non-letter (their
number is reported on standard error, as are the letters outside the alphabet).

The report, five sections, each a total and a list by falling count (equal
counts in alphabet order, upper case first; pairs by their second letter):
  Letter use frequencies      each letter's share of all letters, and the shares
                              of it and the letters above it (Cum Down) and of
                              the letters below it (Cum Up)
  Doubled letter frequencies  a letter directly after the same letter, as a share
                              of all doubled letters
  Initial letter frequencies  letters that begin a word (after a space, or first
                              in the text), as a share of all initial letters
  Ending letter frequencies   letters directly followed by a space, as a share
                              of all ending letters
  Top N digraphs              ordered pairs of adjacent letters, as a share of
                              the letter count minus one
With -n 3 or 4, the report goes on with the same sections for trigrams and
quadgrams: runs of letters, as a share of all such runs of that length.

Options:
  -i, --ignore-case   count upper-case letters as their lower-case letters
  -j, --json          write the complete tally as a JSON document instead of
                      the report (the same as --format=json)
  -n, --ngrams=N      count n-grams up to N letters and spaces, N 2, 3 or 4
                      (default 2: pairs only); no non-letter is inside one
  -k, --skipgrams=K   count skipgrams of gaps 1 to K, K from 0 to 3: pairs of
                      letters with K letters or spaces between them
  -f, --format=NAME   what to write: report (the default), json, stats (the
                      statistics alone), tsv (every counted gram by length and
                      count), klo (a new directory of 1-grams.txt to
                      4-grams.txt), oxeylyzer (a layout analyser's corpus
                      file), quadgrams (upper-case letter quadgrams for cipher
                      solvers), html or svg (pictures of the report: letter
                      bars, the pairs as a heat map; a page or document that
                      needs nothing else) or bars (the letters as a bar chart
                      for the terminal, COLUMNS wide); klo and oxeylyzer count
                      trigrams, oxeylyzer skipgrams of gaps up to 3, and
                      quadgrams quadgrams, whatever -n and -k say
      --linear        with --format=html or svg: colour the heat map on a
                      linear scale of counts instead of a logarithmic one
      --chart=NAME    with --format=html or svg: draw one chart alone, with a
                      margin, in a document of its size: letters, doubled,
                      initial, ending, pairs or stats (the statistics); with
                      --compare, letters or pairs
      --size=WxH      with --format=html or svg: a document W by H CSS pixels
                      (each 100 to 20000), the charts laid out W wide (one
                      alone H high too) and scaled to fit
      --order=ORDER   with --format=html or svg: the letter charts by count
                      (the default; with --compare, A's) or alphabet
      --name=NAME     the language an oxeylyzer file names (default: the
                      input's file name without its extension)
  -s, --stats         add the statistics of the letters, folded by case, after
                      the report (and to the JSON tally, or alone with
                      --format=stats): the index of coincidence, the entropy
                      of a letter and of a letter after the one before it, and
                      the period search
      --periods=P     search periods 1 to P, P from 0 (none) to 100 (default
                      20): the mean index of coincidence of every P-th letter,
                      over the first 10485760 letters of the text
  -r, --reference=REF compare the letters with REF: en (English letter
                      frequencies) or a tally of the same alphabet written by
                      --json, holding at least half of the text's letters:
                      chi-squared and REF's index of coincidence
      --shifts        rank the shifts of a Caesar cipher by log-likelihood
                      against the reference (en for the classic letters), each
                      with its chi-squared and the first 40 letters it decodes
      --key           the key of a Vigenere cipher for the best period (or
                      period 1, a Caesar shift, where none stands out): each
                      column's likeliest shift against the reference, and the
                      first 200 letters it decodes
      --period=P      the key of --key for period P, P from 1 to 100
      --compare       compare two texts or tallies (a .json operand is a
                      tally, en the English letter shares): letter shares and
                      ranks, the -t pairs that differ most (default 20; with -n
                      and -k the n-grams and skipgrams too), chi-squared and
                      the Jensen-Shannon divergence
      --by-rank       with --compare: set the letters, pairs and n-grams side
                      by side by rank, so that any two alphabets compare
                      (with --format=html or svg: --compare draws the letters
                      of A and B as pairs of bars, and the difference of their
                      pairs as a heat map; by rank, the letters alone)
  -m, --merge         read the operands as tallies written by --json, add them
                      (each counts as a text of its own) and write the report
                      on the sum (with --json, the summed tally)
      --expect=N      with --merge: refuse unless exactly N tallies are given
                      (a script's check that every part of a map came back)
      --weights=W,... with --merge: count each tally as many times as its
                      weight, a whole number (0: read and checked, not added)
      --part=K/N      with --json: count part K of the N parts a regular file
                      is cut into and write its tally; --merge of all N joins
                      them into exactly the tally of the whole file
  -o, --output=FILE   write into FILE, a new file, instead of standard output;
                      the only way to name the output with --merge
  -t, --top=N         list at most N digraphs (and trigrams and quadgrams), N
                      from 0 to 2704, or in another alphabet the square of its
                      classes, or with -n 3 or 4 their cube or fourth power
                      (default 250)
  -a, --alphabet=NAME count the letters of another alphabet: a built-in one
                      (--alphabet=help lists them), auto (every letter the
                      text holds) or an alphabet file; classic, the default,
                      is the 52 ASCII letters read as above
      --encoding=NAME with --alphabet: the text's encoding if not UTF-8 (a
                      single-byte encoding iconv knows, or UTF-16)
      --fold-accents  with --alphabet: count a letter that is not in the
                      alphabet as its base letter where that one is
      --squeeze       with --alphabet: count a run of whitespace (indentation,
                      blank lines) as one space
  -T, --threads=N     count on at most N threads, N from 1 to 256 (default:
                      one for each CPU the process may run on, up to 32)
      --memory=SIZE   with -n or -k: the memory a count's n-gram tables may
                      take, in bytes, or with K, M or G after SIZE in KiB, MiB
                      or GiB (default: half of the machine's memory); past it
                      those of auto and of alphabet files of more than 99
                      letters go to temporary files under TMPDIR (or /tmp), to
                      the same report
      --help          show this help and exit
      --version       show the version and exit
      --              end the options: every argument after it is a file name

Options may stand anywhere among the file names; after --, every argument is a
file name. Arguments after OUTFILE are ignored. A new OUTFILE appears only once
the report in it is complete.
Tallies counted with different -n or -k merge to the n-grams they all hold (a
note on standard error says which); -n and -k on a merge ask for no more.
Without options messages go to standard output, as they always have; with any
option they go to standard error.

Exit status:
  0    the report or the tally was written (or the help, version or usage)
  2    the command line is wrong: an unknown option, a missing or bad argument,
       both --output and OUTFILE, an unknown alphabet, encoding or reference, a
       built-in reference that holds fewer than half of the text's letters, an
       alphabet file that is refused (its line is named), or a format whose
       n-grams the tallies to merge do not hold
  248  the temporary files of a count past --memory could not be written (no
       room left on the disk, or no directory can be made in TMPDIR); no
       report is written
  249  memory ran out; no report is written
  250  a tally given to --merge, --reference or --compare is malformed, cut
       short, of another format or version, or inconsistent, of another
       alphabet or reading than the ones before it (or than the text), a
       reference that holds fewer than half of the text's letters, or the
       tallies' sums pass 2^64 - 1 (or their counts times a weight), or --merge
       is given another number of tallies than --expect says, or of weights
       than tallies
  251  the output could not be written completely; no file is made
  252  reading an input failed part-way; no file is made
  253  the output file could not be created
  254  the output name exists in any form, or appeared while the report was
       made; it is left untouched
  255  an input can't be opened for reading, or is a directory
)";
}

// The list is put together in three steps: two rows written by hand, one row for each entry of
// alphabets(), and a closing note on how a name is told from a file. It is complete in memory
// before the caller sees it, so that it can be printed in one call with one result.
std::string alphabetlist() {
  // The adjacent literals are joined into one string with nothing between them, so each needs its
  // own \n or two rows would run together. The spaces after classic and auto are typed to match
  // the rows made below: two in front, the name filled up to eight characters, then one more,
  // which puts each description after 11 characters.
  std::string out =
      "Alphabets for --alphabet=NAME:\n"
      "  classic  the 52 ASCII letters, read byte by byte as glyphstat always has (the default)\n"
      "  auto     every letter (Unicode category L) the text holds, in code point order\n";
  // Rows come out in the order alphabets() gives, unsorted and unfiltered: an alphabet added there
  // is listed without a change here, and one named classic or auto would be listed a second time.
  for (const alphabetinfo& builtin : alphabets()) {
    // Holds one row at a time, 255 characters and the terminating null. A name of up to eight
    // bytes and a three-digit class count take 25 of them together with the fixed text and the
    // line break, which leaves 230 bytes for the language. Those are bytes, so a letter outside
    // ASCII takes more than one.
    char line[256];
    // The name is padded on the right to eight, so de is followed by six spaces and then the
    // separating one; a longer name is not cut but pushes the rest of its row to the right. The
    // size argument keeps a long row inside the buffer by cutting its end, where the line break
    // is, so a row has to fit for the next to start on a new line. The cast is needed because
    // arguments after the format are not converted to the type it names, and %u reads an unsigned
    // int.
    std::snprintf(line, sizeof line, "  %-8s %s, %u classes\n", builtin.name.c_str(), builtin.language.c_str(),
                  static_cast<unsigned>(builtin.classes));
    // Appending reads up to the terminating null, which snprintf writes even when it has to cut
    // the row, so nothing left over from an earlier row gets in.
    out += line;
  }
  // These rules are only described here; the code that looks up the argument of --alphabet applies
  // them, and a change there has to be repeated in this note. The ./ form exists because a bare
  // name is taken for an alphabet first: with a file called de in the current directory, de still
  // means the built-in alphabet, and ./de means the file.
  out +=
      "These names are so in any case (DE is de). Any other NAME is an alphabet file\n"
      "(./NAME if it has one of these names): UTF-8 text, one letter class a line, its\n"
      "forms separated by spaces, the printed form first; blank lines and lines\n"
      "starting with # are ignored.\n";
  // The note's last line already ends in a line break, so the caller prints the string as it is.
  return out;
}

// The first operand is made a std::string so that + joins text whatever kind of string version()
// gives; two plain character pointers could not be added. The number itself comes from the
// library, so a new release needs no change here, and the line ends in its own line break like the
// other texts.
std::string versiontext() { return std::string("glyphstat ") + version() + "\n"; }

}  // namespace glyphstat
