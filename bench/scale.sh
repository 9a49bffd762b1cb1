# The benchmark's section on counting at scale, sourced by bench/run.sh (at its end,
# or alone with GLYPHSTAT_BENCH=scale), which has built glyphstat and the benchmark
# programs into $out and set $mib. It prints five tables:
#   1. n-grams of uniformly random letters (the 52 ASCII letters and the space), the
#      text on which every table fills up: -n 4, -k 3 and -n 4 -k 3 beside the
#      default, on one thread (-T 1) and on all cores;
#   2. -a auto -n 3 and -n 4 on Chinese text, whose n-grams are nearly all distinct;
#   3. -a ru, el and de on mixed documents (the script's words with about one ASCII
#      token in five, punctuation, markup and lines of every kind) beside the
#      pure-script corpora;
#   4. --encoding on KOI8-R, WINDOWS-1251, ISO-8859-1, ISO-8859-7 and UTF-16 copies of
#      those corpora made by iconv, beside the UTF-8 originals and beside the pipe
#      users would otherwise write, iconv -f X -t UTF-8 FILE | glyphstat -a ru -;
#   5. --merge of copies of a -n 4 -k 3 tally of random letters; of -a auto -n 4 -k 3
#      tallies each with letters the others lack (bench/autoparts.py); and of one
#      large -a auto -n 4 tally, which is the time of reading it.
#   0. counting past --memory (first, and alone with GLYPHSTAT_BENCH=spill): -a auto
#      -n 4 on SPILL_MIB of the Chinese text with --memory=2G, which spills; the
#      tally of -a auto -n 4 --json on CHINESE_MIB counted with no limit and with
#      --memory=64M, and whether the two are the same bytes; -n 4 in an alphabet
#      file of 99 letters on LETTERS99_MIB of random text in it, and in one of 500
#      letters on LETTERS500_MIB, each with no limit and with --memory=WIDE_MEMORY,
#      on one thread and on all cores; with GLYPHSTAT_BASELINE=REF, the program at
#      REF beside those, and both on counts that fit: -n 4 on the English corpus, -a ru -n 4
#      on the Russian one (MIB each), -a auto -n 3 on CHINESE_MIB of Chinese, -n 3,
#      -k 3 and -n 4 -k 3 on the English corpus, and -n 4 -k 3 and -n 4 on
#      LETTERS_MIB of random letters; the pairs of -a auto alone on SPILL_MIB of
#      Chinese and on random text of 3,000 CJK letters, beside the program at REF;
#      the peak memory of -a auto -n 3 for each distinct trigram, beside the program
#      at REF.
# Each row has its time and the peak resident memory of its process. A command runs
# once, under a cap on its address space of half the machine's memory (glyphstat's
# exit status 249, "out of memory", where it would not fit) and on its time; one that
# takes less than 10 s runs again under hyperfine (a warmup and 5 runs) and its row
# gives the median. The sizes, in the environment:
#   GLYPHSTAT_BENCH_LETTERS_MIB   random letters (default 128)
#   GLYPHSTAT_BENCH_CHINESE_MIB   Chinese text (default 16)
#   GLYPHSTAT_BENCH_ENCODED_MIB   the first MiB of each corpus that is encoded, and
#                                 the UTF-8 rows beside it (default 128, at most MIB)
#   GLYPHSTAT_BENCH_MERGE_KIB     random letters counted into the tally that is
#                                 merged (default 1024)
#   GLYPHSTAT_BENCH_MERGE_COPIES  the copies of it merged (default 100)
#   GLYPHSTAT_BENCH_AUTOMERGE_TALLIES  the -a auto tallies merged (default 400)
#   GLYPHSTAT_BENCH_AUTOMERGE_KIB      the text of each (default 16)
#   GLYPHSTAT_BENCH_AUTOMERGE_OWN      its letters of its own, of 3,000 (default 30)
#   GLYPHSTAT_BENCH_BIGTALLY_KIB       the text of the large -a auto -n 4 tally
#                                      (default 5376: a tally of about 200 MB)
#   GLYPHSTAT_BENCH_SPILL_MIB     Chinese text counted with --memory=2G (default 1024)
#   GLYPHSTAT_BENCH_LETTERS99_MIB random text of 99 letters (default 48)
#   GLYPHSTAT_BENCH_LETTERS500_MIB random text of 500 letters (default 48)
#   GLYPHSTAT_BENCH_WIDE_MEMORY   the --memory of those two (default 256M)
#   GLYPHSTAT_BENCH_CJK3000_MIB   random text of 3,000 CJK letters (default 18)
#   GLYPHSTAT_BENCH_TIMEOUT       seconds a command may run (default 1800)
# The mixed and pure-script corpora are MIB mebibytes, as the other corpora are.

lettersmib="${GLYPHSTAT_BENCH_LETTERS_MIB:-128}"
chinesemib="${GLYPHSTAT_BENCH_CHINESE_MIB:-16}"
encodedmib="${GLYPHSTAT_BENCH_ENCODED_MIB:-128}"
[ "$encodedmib" -le "$mib" ] || encodedmib=$mib
mergekib="${GLYPHSTAT_BENCH_MERGE_KIB:-1024}"
mergecopies="${GLYPHSTAT_BENCH_MERGE_COPIES:-100}"
timelimit="${GLYPHSTAT_BENCH_TIMEOUT:-1800}"

glyphstat="$out/glyphstat"
cores=$(nproc)
scalecap=$(($(sed -n 's/^MemTotal: *\([0-9]*\) kB$/\1/p' /proc/meminfo) / 2))

# generated FILE BYTES KIND: writes FILE with the benchmark's generator unless it is
# there with that size. A shorter text of a kind is the start of a longer one, but
# for its last few bytes (it ends on a whole code point).
generated() {
  if [ ! -f "$1" ] || [ "$(stat -c %s "$1")" -ne "$2" ]; then
    echo "writing $(($2 / 1024)) KiB of $3 text to $1" >&2
    "$out/bench/glyphstat_corpus" "$2" "$1.new" "$3"
    mv "$1.new" "$1"
  fi
}

# encoded FILE ENCODING SOURCE: FILE is SOURCE in ENCODING, made by iconv unless it
# is there and newer than SOURCE. UTF-16 is little-endian with a byte order mark.
encoded() {
  if [ ! -f "$1" ] || [ "$1" -ot "$3" ]; then
    echo "writing $1" >&2
    if [ "$2" = UTF-16 ]; then
      { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$3"; } >"$1.new"
    else
      iconv -f UTF-8 -t "$2" "$3" >"$1.new"
    fi
    mv "$1.new" "$1"
  fi
}

# measure KEY COMMAND: times COMMAND (a shell command line, its output thrown away)
# and records in seconds[KEY], runs[KEY] and peak[KEY] the time, how many runs it is
# the median of, and the peak resident memory in KiB, or in failed[KEY] why no time
# is given.
declare -A seconds runs peak failed
measure() {
  local key=$1 command=$2 line
  line=$( (ulimit -v "$scalecap"
    /usr/bin/time -f '%e %M %x' -o "$out/scale.time" timeout "$timelimit" bash -c "$command" \
      >/dev/null 2>"$out/scale.err" || true)
    tail -n 1 "$out/scale.time")
  read -r seconds[$key] peak[$key] status <<<"$line"
  runs[$key]=1
  case $status in
    0) ;;
    249) failed[$key]="out of memory" ;;
    124) failed[$key]="not done in $timelimit s" ;;
    *) failed[$key]="exit $status: $(head -n 1 "$out/scale.err")" ;;
  esac
  if [ -z "${failed[$key]:-}" ] && awk -v s="${seconds[$key]}" 'BEGIN { exit !(s < 10) }'; then
    # A pipe or a pattern needs the shell; a plain command runs without one, which
    # would add its start to every run.
    [[ $command != *[\|\*]* ]] || command="bash -c '$command'"
    (ulimit -v "$scalecap"
      hyperfine -N --style none --warmup 1 --runs 5 --export-csv "$out/scale.csv" "$command" >/dev/null)
    seconds[$key]=$(awk -F, 'NR == 2 { print $4 }' "$out/scale.csv")
    runs[$key]=5
  fi
  echo "  ${seconds[$key]} s (${runs[$key]} runs) ${peak[$key]} KiB ${failed[$key]:-}: $command" >&2
}

# row NAME KEY BYTES ONE BASE...: a table row: KEY's time (or why it has none), MB/s
# of BYTES, peak memory, the speed-up over the row ONE and the time as a ratio to
# each row BASE; an empty ONE or BASE leaves its cell empty.
row() {
  local name=$1 key=$2 bytes=$3 one=$4 cells base
  shift 4
  if [ -n "${failed[$key]:-}" ]; then
    cells="| $name | ${failed[$key]} | | | ${peak[$key]} | |"
    for base in "$@"; do cells+=" |"; done
    echo "$cells"
    return
  fi
  cells=$(awk -v s="${seconds[$key]}" -v n="${runs[$key]}" -v bytes="$bytes" -v kib="${peak[$key]}" \
      -v one="${one:+${seconds[$one]:-}}" -v onefailed="${one:+${failed[$one]:-}}" 'BEGIN {
      up = one != "" && onefailed == "" ? sprintf("%.1f", one / s) : ""
      printf "%.3f | %d | %.1f | %d | %s", s, n, bytes / s / 1e6, kib, up
    }')
  cells="| $name | $cells |"
  for base in "$@"; do
    if [ -n "$base" ] && [ -z "${failed[$base]:-}" ]; then
      cells+=$(awk -v s="${seconds[$key]}" -v base="${seconds[$base]}" 'BEGIN { printf " %.2f |", s / base }')
    else
      cells+=" |"
    fi
  done
  echo "$cells"
}

header() {  # header COLUMN...: the table's head, with a column for each ratio row() gives
  local line="| run | s | runs | MB/s | peak KiB | speed-up over one thread |" rule="|---|---:|---:|---:|---:|---:|"
  for column in "$@"; do line+=" $column |"; rule+="---:|"; done
  echo "$line"
  echo "$rule"
}

# Times each of `ways` (a label, "|", then the options) on FILE, on one thread and on
# all cores, as KEY0-1, KEY0-all, KEY1-1, ..., and prints their table, each row against
# the first way on the same threads:
#   waystable KEY FILE BYTES TITLE RATIOHEADING
waystable() {
  local key=$1 file=$2 bytes=$3 title=$4 heading=$5 i
  for i in "${!ways[@]}"; do
    measure "$key$i-1" "$glyphstat -T 1 ${ways[$i]#*|}$file"
    measure "$key$i-all" "$glyphstat ${ways[$i]#*|}$file"
  done
  echo
  echo "$title"
  echo
  header "$heading"
  for i in "${!ways[@]}"; do
    row "glyphstat ${ways[$i]%%|*}, one thread" "$key$i-1" "$bytes" "" "${key}0-1"
    row "glyphstat ${ways[$i]%%|*}, all cores ($cores)" "$key$i-all" "$bytes" "$key$i-1" "${key}0-all"
  done
}

# 0. Counting past --memory.
spillmib="${GLYPHSTAT_BENCH_SPILL_MIB:-1024}"
letters99mib="${GLYPHSTAT_BENCH_LETTERS99_MIB:-48}"
letters500mib="${GLYPHSTAT_BENCH_LETTERS500_MIB:-48}"
widememory="${GLYPHSTAT_BENCH_WIDE_MEMORY:-256M}"
echo "timing counts past --memory..." >&2
spilled="$out/chinese-${spillmib}m.txt"
generated "$spilled" $((spillmib * 1048576)) chinese
fits="$out/chinese-${chinesemib}m.txt"
generated "$fits" $((chinesemib * 1048576)) chinese
alphabet99="$out/alphabet99.txt"
"$out/bench/glyphstat_corpus" 1 "$alphabet99" alphabet99
letters99="$out/letters99-${letters99mib}m.txt"
generated "$letters99" $((letters99mib * 1048576)) letters99
alphabet500="$out/alphabet500.txt"
"$out/bench/glyphstat_corpus" 1 "$alphabet500" alphabet500
letters500="$out/letters500-${letters500mib}m.txt"
generated "$letters500" $((letters500mib * 1048576)) letters500
cat "$spilled" "$fits" "$letters99" "$letters500" >/dev/null
if [ -n "${GLYPHSTAT_BASELINE:-}" ] && [ ! -x "$out/baseline-scale/build/glyphstat" ]; then
  rm -rf "$out/baseline-scale" && mkdir -p "$out/baseline-scale"
  git archive "$GLYPHSTAT_BASELINE" | tar -x -C "$out/baseline-scale"
  cmake -S "$out/baseline-scale" -B "$out/baseline-scale/build" -DCMAKE_BUILD_TYPE=Release -DGLYPHSTAT_TESTS=OFF >/dev/null
  cmake --build "$out/baseline-scale/build" --target glyphstat >/dev/null
fi
measure spill "$glyphstat -a auto -n 4 --memory=2G $spilled"
measure fits-none "$glyphstat -a auto -n 4 --json $fits"
measure fits-spill "$glyphstat -a auto -n 4 --memory=64M --json $fits"
"$glyphstat" -a auto -n 4 --json "$fits" >"$out/fits-none.json"
"$glyphstat" -a auto -n 4 --memory=64M --json "$fits" >"$out/fits-spill.json"
same=$(cmp -s "$out/fits-none.json" "$out/fits-spill.json" && echo "the same bytes" || echo "DIFFERENT")
# wide KEY PROGRAM: the counts of the alphabet files of 99 and 500 letters by
# PROGRAM, with no limit and with --memory, on one thread and on all cores.
wide() {
  local key=$1 program=$2 letters limit text name
  for letters in 99 500; do
    text=$letters99
    [ "$letters" = 99 ] || text=$letters500
    for limit in "" "--memory=$widememory "; do
      name="$key$letters${limit:+-memory}"
      measure "$name-1" "$program -T 1 $limit-a $out/alphabet$letters.txt -n 4 $text"
      measure "$name-all" "$program $limit-a $out/alphabet$letters.txt -n 4 $text"
    done
  done
}
wide letters "$glyphstat"
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
  before="$out/baseline-scale/build/glyphstat"
  measure fits-before "$before -a auto -n 4 --json $fits"
  wide before "$before"
fi
echo
echo "Counting past --memory (default: half of this machine's $(($(sed -n 's/^MemTotal: *\([0-9]*\) kB$/\1/p' /proc/meminfo) / 1048576)) GiB):"
echo "the tally of -a auto -n 4 --json on $chinesemib MiB with --memory=64M and with no limit is $same."
echo
header "time / no limit"
row "glyphstat -a auto -n 4 --memory=2G, $spillmib MiB of Chinese, all cores ($cores)" spill $((spillmib * 1048576)) "" ""
row "glyphstat -a auto -n 4 --json, $chinesemib MiB of Chinese, all cores ($cores)" fits-none $((chinesemib * 1048576)) "" ""
row "glyphstat -a auto -n 4 --json --memory=64M, $chinesemib MiB of Chinese, all cores ($cores)" fits-spill \
  $((chinesemib * 1048576)) "" fits-none
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
  row "glyphstat at $GLYPHSTAT_BASELINE -a auto -n 4 --json, $chinesemib MiB of Chinese, all cores ($cores)" fits-before \
    $((chinesemib * 1048576)) "" fits-none
fi
echo
header
for letters in 99 500; do
  bytes=$(( ((letters == 99) ? letters99mib : letters500mib) * 1048576 ))
  for limit in "" "--memory=$widememory "; do
    for key in letters before; do
      [ $key = letters ] || [ -n "${GLYPHSTAT_BASELINE:-}" ] || continue
      name="$key$letters${limit:+-memory}"
      who="glyphstat"
      [ $key = letters ] || who="glyphstat at $GLYPHSTAT_BASELINE"
      row "$who ${limit}-a alphabet$letters.txt -n 4, $((bytes / 1048576)) MiB of random text in its $letters letters, one thread" \
        "$name-1" $bytes ""
      row "$who ${limit}-a alphabet$letters.txt -n 4, the same, all cores ($cores)" "$name-all" $bytes "$name-1"
    done
  done
done
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
  # The counts that fit, whose paths the limit must leave as fast: n-grams of the
  # English and Russian corpora (Russian's 68 symbols are past the 66 that always
  # share) and of Chinese, beside the program at the baseline.
  english="$out/corpus-${mib}m.txt"
  generated "$out/russian-${mib}m.txt" $((mib * 1048576)) russian
  [ -f "$english" ] && [ "$(stat -c %s "$english")" -eq $((mib * 1048576)) ] ||
    "$out/bench/glyphstat_corpus" $((mib * 1048576)) "$english"
  cat "$english" "$out/russian-${mib}m.txt" >/dev/null
  # With them, the n-grams whose quadgrams outgrow the threads' rows: random letters,
  # whose quadgrams go to the table the threads share; and English's other n-grams.
  letters="$out/letters-${lettersmib}m.txt"
  generated "$letters" $((lettersmib * 1048576)) letters
  cat "$letters" >/dev/null
  fast=("English|-n 4 |$english" "Russian|-a ru -n 4 |$out/russian-${mib}m.txt" "Chinese|-a auto -n 3 |$fits"
    "English|-n 3 |$english" "English|-k 3 |$english" "English|-n 4 -k 3 |$english"
    "random letters|-n 4 -k 3 |$letters" "random letters|-n 4 |$letters")
  for i in "${!fast[@]}"; do
    IFS='|' read -r language options file <<<"${fast[$i]}"
    measure "fast$i-1" "$glyphstat -T 1 $options$file"
    measure "fast$i-all" "$glyphstat $options$file"
    measure "fast$i-before-1" "$before -T 1 $options$file"
    measure "fast$i-before-all" "$before $options$file"
  done
  echo
  header "time / at $GLYPHSTAT_BASELINE"
  for i in "${!fast[@]}"; do
    IFS='|' read -r language options file <<<"${fast[$i]}"
    size=$(stat -c %s "$file")
    row "glyphstat $options($language, $((size / 1048576)) MiB), one thread" "fast$i-1" "$size" "" "fast$i-before-1"
    row "glyphstat $options($language), all cores ($cores)" "fast$i-all" "$size" "fast$i-1" "fast$i-before-all"
    row "glyphstat at $GLYPHSTAT_BASELINE $options($language), one thread" "fast$i-before-1" "$size" "" ""
    row "glyphstat at $GLYPHSTAT_BASELINE $options($language), all cores ($cores)" "fast$i-before-all" "$size" \
      "fast$i-before-1" ""
  done
fi
# The pairs of -a auto alone, on the Chinese text counted past --memory above and on
# random text of 3,000 CJK letters, whose pairs are nearly all distinct (CJK3000_MIB),
# beside the program at the baseline; and the peak memory of -a auto -n 3 on
# CHINESE_MIB for each of its distinct trigrams (every trigram of the tally, spaces
# and all, counted from its tsv export).
cjkmib="${GLYPHSTAT_BENCH_CJK3000_MIB:-18}"
cjk="$out/cjk3000-${cjkmib}m.txt"
generated "$cjk" $((cjkmib * 1048576)) cjk3000
cat "$spilled" "$cjk" >/dev/null
autopairs=("the Chinese text, $spillmib MiB|$spilled" "random text of 3,000 CJK letters, $cjkmib MiB|$cjk")
for i in "${!autopairs[@]}"; do
  file=${autopairs[$i]#*|}
  measure "autopairs$i-1" "$glyphstat -T 1 -a auto $file"
  measure "autopairs$i-all" "$glyphstat -a auto $file"
  if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
    measure "autopairs$i-before-1" "$before -T 1 -a auto $file"
    measure "autopairs$i-before-all" "$before -a auto $file"
  fi
done
echo
echo "The pairs of -a auto alone:"
echo
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then header "time / at $GLYPHSTAT_BASELINE"; else header; fi
for i in "${!autopairs[@]}"; do
  label=${autopairs[$i]%%|*}
  size=$(stat -c %s "${autopairs[$i]#*|}")
  row "glyphstat -a auto, $label, one thread" "autopairs$i-1" "$size" "" \
    ${GLYPHSTAT_BASELINE:+"autopairs$i-before-1"}
  row "glyphstat -a auto, $label, all cores ($cores)" "autopairs$i-all" "$size" "autopairs$i-1" \
    ${GLYPHSTAT_BASELINE:+"autopairs$i-before-all"}
  if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
    row "glyphstat at $GLYPHSTAT_BASELINE -a auto, $label, one thread" "autopairs$i-before-1" "$size" "" ""
    row "glyphstat at $GLYPHSTAT_BASELINE -a auto, $label, all cores ($cores)" "autopairs$i-before-all" "$size" \
      "autopairs$i-before-1" ""
  fi
done
trigrams=$("$glyphstat" -a auto -n 3 -f tsv "$fits" | awk -F '\t' '$1 == 3' | wc -l)
measure trigrams-1 "$glyphstat -T 1 -a auto -n 3 $fits"
measure trigrams-all "$glyphstat -a auto -n 3 $fits"
trigramruns=("|")  # the key's suffix, and what the row says of the program
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
  measure trigrams-before-1 "$before -T 1 -a auto -n 3 $fits"
  measure trigrams-before-all "$before -a auto -n 3 $fits"
  trigramruns+=("-before| at $GLYPHSTAT_BASELINE")
fi
echo
echo "Memory of -a auto -n 3 on $chinesemib MiB of Chinese, $trigrams distinct trigrams:"
echo
echo "| run | s | peak KiB | distinct trigrams | peak bytes a distinct trigram |"
echo "|---|---:|---:|---:|---:|"
for entry in "${trigramruns[@]}"; do
  suffix=${entry%%|*}
  at=${entry#*|}
  for threads in 1 all; do
    key="trigrams$suffix-$threads"
    echo "| glyphstat$at -a auto -n 3, $([ $threads = 1 ] && echo "one thread" || echo "all cores ($cores)") |" \
      "${failed[$key]:-$(awk -v s="${seconds[$key]}" 'BEGIN { printf "%.3f", s }')} | ${peak[$key]} | $trigrams |" \
      "$(awk -v kib="${peak[$key]}" -v n="$trigrams" 'BEGIN { printf "%.1f", kib * 1024 / n }') |"
  done
done
[ "${GLYPHSTAT_BENCH:-all}" != spill ] || return 0

echo "timing counting at scale (this takes a while)..." >&2
echo
echo "Counting at scale: glyphstat on $cores CPUs or on one thread (-T 1); s is the median of 5 runs"
echo "(after a warmup), or one run where that took 10 s or more; peak KiB is from the first run;"
echo "MB = 10^6 bytes. Inputs in the page cache."

# 1. Random letters.
letters="$out/letters-${lettersmib}m.txt"
generated "$letters" $((lettersmib * 1048576)) letters
lettersbytes=$(stat -c %s "$letters")
cat "$letters" >/dev/null
ways=("default (-n 2)|" "-n 4|-n 4 " "-k 3|-k 3 " "-n 4 -k 3|-n 4 -k 3 ")
waystable letters "$letters" "$lettersbytes" "$lettersmib MiB of uniformly random ASCII letters and spaces:" \
  "time / default, same threads"

# 2. Chinese n-grams.
chinese="$out/chinese-${chinesemib}m.txt"
generated "$chinese" $((chinesemib * 1048576)) chinese
cat "$chinese" >/dev/null
ways=("-a auto|-a auto " "-a auto -n 3|-a auto -n 3 " "-a auto -n 4|-a auto -n 4 ")
waystable chinese "$chinese" "$((chinesemib * 1048576))" "$chinesemib MiB of the generated Chinese text:" \
  "time / -a auto, same threads"

# 3. Mixed documents beside the pure-script corpora.
bytes=$((mib * 1048576))
languages=("German|de|german" "Russian|ru|russian" "Greek|el|greek")
for entry in "${languages[@]}"; do
  IFS='|' read -r language code kind <<<"$entry"
  generated "$out/$kind-${mib}m.txt" "$bytes" "$kind"
  generated "$out/mixed-$kind-${mib}m.txt" "$bytes" "mixed-$kind"
done
for entry in "${languages[@]}"; do
  IFS='|' read -r language code kind <<<"$entry"
  for text in "$kind" "mixed-$kind"; do
    cat "$out/$text-${mib}m.txt" >/dev/null
    measure "$text-1" "$glyphstat -T 1 -a $code $out/$text-${mib}m.txt"
    measure "$text-all" "$glyphstat -a $code $out/$text-${mib}m.txt"
  done
done
echo
echo "$mib MiB of generated text in each script: pure (the alphabet section's corpora), and mixed"
echo "documents with about one ASCII token in five, markup and lines of every kind:"
echo
header "time / pure, same threads"
for entry in "${languages[@]}"; do
  IFS='|' read -r language code kind <<<"$entry"
  row "$language, pure, -a $code, one thread" "$kind-1" "$bytes" "" ""
  row "$language, pure, -a $code, all cores ($cores)" "$kind-all" "$bytes" "$kind-1" ""
  row "$language, mixed, -a $code, one thread" "mixed-$kind-1" "$bytes" "" "$kind-1"
  row "$language, mixed, -a $code, all cores ($cores)" "mixed-$kind-all" "$bytes" "mixed-$kind-1" "$kind-all"
done

# 4. Encodings: each copy beside its UTF-8 original (the first ENCODED_MIB of the
# corpus) and beside iconv's pipe into glyphstat.
declare -A label=([russian]="Russian, pure" [mixed-russian]="Russian, mixed" [mixed-german]="German, mixed"
  [mixed-greek]="Greek, mixed")
copies=(
  "russian|ru|KOI8-R|koi8-r" "russian|ru|WINDOWS-1251|cp1251"
  "mixed-russian|ru|KOI8-R|koi8-r" "mixed-russian|ru|WINDOWS-1251|cp1251" "mixed-russian|ru|UTF-16|utf-16"
  "mixed-german|de|ISO-8859-1|latin1" "mixed-greek|el|ISO-8859-7|iso-8859-7"
)
seen=" "
for entry in "${copies[@]}"; do
  IFS='|' read -r kind code encoding suffix <<<"$entry"
  original="$out/$kind-${encodedmib}m.txt"
  generated "$original" $((encodedmib * 1048576)) "$kind"
  copy="$out/$kind-${encodedmib}m.$suffix"
  encoded "$copy" "$encoding" "$original"
  cat "$original" "$copy" >/dev/null
  if [[ $seen != *" $kind "* ]]; then
    measure "utf8-$kind-1" "$glyphstat -T 1 -a $code $original"
    measure "utf8-$kind-all" "$glyphstat -a $code $original"
    seen+="$kind "
  fi
  measure "$kind-$suffix-1" "$glyphstat -T 1 -a $code --encoding=$encoding $copy"
  measure "$kind-$suffix-all" "$glyphstat -a $code --encoding=$encoding $copy"
  measure "$kind-$suffix-pipe" "iconv -f $encoding -t UTF-8 $copy | $glyphstat -a $code -"
done
echo
echo "Encodings: the first $encodedmib MiB of each corpus in UTF-8 and copies of it made by iconv;"
echo "MB/s of each file's own bytes:"
echo
header "time / UTF-8, same threads" "time / the pipe"
seen=" "
for entry in "${copies[@]}"; do
  IFS='|' read -r kind code encoding suffix <<<"$entry"
  original="$out/$kind-${encodedmib}m.txt"
  copy="$out/$kind-${encodedmib}m.$suffix"
  size=$(stat -c %s "$copy")
  if [[ $seen != *" $kind "* ]]; then
    row "${label[$kind]}, UTF-8, -a $code, one thread" "utf8-$kind-1" "$(stat -c %s "$original")" "" "" ""
    row "${label[$kind]}, UTF-8, -a $code, all cores ($cores)" "utf8-$kind-all" "$(stat -c %s "$original")" "utf8-$kind-1" "" ""
    seen+="$kind "
  fi
  row "${label[$kind]}, --encoding=$encoding, one thread" "$kind-$suffix-1" "$size" "" "utf8-$kind-1" "$kind-$suffix-pipe"
  row "${label[$kind]}, --encoding=$encoding, all cores ($cores)" "$kind-$suffix-all" "$size" "$kind-$suffix-1" "utf8-$kind-all" \
    "$kind-$suffix-pipe"
  row "${label[$kind]}, iconv -f $encoding -t UTF-8 \| glyphstat -a $code -" "$kind-$suffix-pipe" "$size" "" "" ""
done

# 5. Merging copies of one -n 4 -k 3 tally of random letters. The tally and its
# copies are made again when they are older than the program (glyphstat never writes
# over a file, so the old ones go first).
slice="$out/letters-${mergekib}k.txt"
generated "$slice" $((mergekib * 1024)) letters
tally="$out/letters-${mergekib}k.json"
copiesdir="$out/letters-${mergekib}k-tallies"
if [ -f "$tally" ] && { [ "$tally" -ot "$slice" ] || [ "$tally" -ot "$glyphstat" ]; }; then
  rm -rf "$tally" "$copiesdir"
fi
[ -f "$tally" ] || "$glyphstat" -n 4 -k 3 --json "$slice" "$tally" 2>"$out/scale.err" || rm -f "$tally"
echo
if [ ! -f "$tally" ]; then
  echo "No merge timing: glyphstat -n 4 -k 3 --json made no tally ($(head -n 1 "$out/scale.err"))"
else
  if [ ! -d "$copiesdir" ] || [ "$(ls "$copiesdir" | wc -l)" -ne "$mergecopies" ]; then
    rm -rf "$copiesdir" "$copiesdir.new"
    mkdir -p "$copiesdir.new"
    for i in $(seq -w 1 "$mergecopies"); do cp "$tally" "$copiesdir.new/$i.json"; done
    mv "$copiesdir.new" "$copiesdir"
  fi
  cat "$copiesdir"/*.json >/dev/null
  measure merge "$glyphstat --merge $copiesdir/*.json"
  tallybytes=$(stat -c %s "$tally")
  entries=$(grep -o '"count"' "$tally" | wc -l)
  echo "Merging $mergecopies copies of a -n 4 -k 3 JSON tally of $mergekib KiB of random letters; MB = 10^6 bytes:"
  echo
  echo "| run | s | runs | peak KiB | bytes of one tally | entries of one tally | entries/s | MB/s of JSON read |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  if [ -n "${failed[merge]:-}" ]; then
    echo "| glyphstat --merge, $mergecopies tallies | ${failed[merge]} | | ${peak[merge]} | $tallybytes | $entries | | |"
  else
    awk -v s="${seconds[merge]}" -v n="${runs[merge]}" -v kib="${peak[merge]}" -v copies="$mergecopies" \
        -v size="$tallybytes" -v entries="$entries" 'BEGIN {
      printf "| glyphstat --merge, %d tallies | %.3f | %d | %d | %d | %d | %.0f | %.0f |\n", copies, s, n, kib, size,
             entries, copies * entries / s, copies * size / s / 1e6 }'
  fi
fi

# 5, continued: merging -a auto tallies whose letters differ, the parts of
# bench/autoparts.py (each of AUTOMERGE_KIB KiB, of 3,000 letters of which OWN are its
# own), counted with -a auto -n 4 -k 3; and reading one large -a auto -n 4 tally, of
# BIGTALLY_KIB KiB of such text, merged alone. Made again when older than the program.
autotallies="${GLYPHSTAT_BENCH_AUTOMERGE_TALLIES:-400}"
autokib="${GLYPHSTAT_BENCH_AUTOMERGE_KIB:-16}"
autoown="${GLYPHSTAT_BENCH_AUTOMERGE_OWN:-30}"
bigkib="${GLYPHSTAT_BENCH_BIGTALLY_KIB:-5376}"
autodir="$out/autoparts-$autotallies-${autokib}k-$autoown"
bigdir="$out/autobig-${bigkib}k"
for dir in "$autodir" "$bigdir"; do
  if [ -f "$dir/done" ] && [ "$dir/done" -ot "$glyphstat" ]; then rm -rf "$dir"; fi
done
made=yes
if [ ! -f "$autodir/done" ]; then
  echo "writing $autotallies -a auto -n 4 -k 3 tallies to $autodir" >&2
  rm -rf "$autodir" && mkdir -p "$autodir"
  python3 bench/autoparts.py "$autotallies" $((3000 - autoown)) "$autoown" $((autokib * 1024)) "$autodir"
  for text in "$autodir"/*.txt; do
    "$glyphstat" -a auto -n 4 -k 3 --json "$text" "${text%.txt}.json" 2>"$out/scale.err" || made=no
  done
  [ "$made" = no ] || touch "$autodir/done"
fi
if [ ! -f "$bigdir/done" ]; then
  echo "writing a -a auto -n 4 tally of $bigkib KiB of text to $bigdir" >&2
  rm -rf "$bigdir" && mkdir -p "$bigdir"
  python3 bench/autoparts.py 1 3000 0 $((bigkib * 1024)) "$bigdir"
  "$glyphstat" -a auto -n 4 --json "$bigdir/0000.txt" "$bigdir/0000.json" 2>"$out/scale.err" && touch "$bigdir/done"
fi
echo
if [ ! -f "$autodir/done" ] || [ ! -f "$bigdir/done" ]; then
  echo "No timing of -a auto merges: glyphstat -a auto --json made no tally ($(head -n 1 "$out/scale.err"))"
else
  cat "$autodir"/*.json "$bigdir/0000.json" >/dev/null
  measure automerge "$glyphstat --merge $autodir/*.json"
  measure bigread "$glyphstat --merge $bigdir/0000.json"
  autobytes=$(cat "$autodir"/*.json | wc -c)
  bigbytes=$(stat -c %s "$bigdir/0000.json")
  echo "Merging -a auto tallies: $autotallies of -n 4 -k 3 of $autokib KiB of CJK words each, of 3,000 letters of"
  echo "which $autoown are its own (bench/autoparts.py), and one -n 4 tally of $bigkib KiB of them, read and"
  echo "reported; MB = 10^6 bytes:"
  echo
  echo "| run | s | runs | peak KiB | tallies | bytes of JSON | MB/s of JSON read |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for entry in "automerge|glyphstat --merge, $autotallies -a auto tallies|$autotallies|$autobytes" \
    "bigread|glyphstat --merge, one -a auto -n 4 tally|1|$bigbytes"; do
    IFS='|' read -r key name count size <<<"$entry"
    if [ -n "${failed[$key]:-}" ]; then
      echo "| $name | ${failed[$key]} | | ${peak[$key]} | $count | $size | |"
    else
      awk -v name="$name" -v s="${seconds[$key]}" -v n="${runs[$key]}" -v kib="${peak[$key]}" -v count="$count" \
        -v size="$size" 'BEGIN { printf "| %s | %.3f | %d | %d | %d | %d | %.1f |\n", name, s, n, kib, count, size, size / s / 1e6 }'
    fi
  done
fi
