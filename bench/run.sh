#!/usr/bin/env bash
# The benchmark in one command:
#
#   bash bench/run.sh [MIB]
#
# Builds glyphstat and the benchmark programs (build/bench), writes a deterministic
# English-like corpus of MIB mebibytes (default 1024) into build/bench, reads it
# once into the page cache, then prints, from runs made one after another on this
# machine:
#   1. whole runs on the corpus: glyphstat on all cores, on two cores and on one
#      thread, the portable kernel, the plain reference pass (on read(2) blocks and
#      fed by fgetc), GNU wc -l and wc -w, and cat, with medians, throughput and each time as a ratio to glyphstat;
#      glyphstat -s, with and without the period search (a second reading of the
#      file's first 10 Mi letters), and the HTML page of the pictures; and the floor
#      under them all, the file read with nothing counted (bench/readfloor.cpp): by
#      glyphstat's threads, chunks and buffers, and as one pread stream, with
#      glyphstat's time as a ratio to each;
#   2. glyphstat's peak resident memory, on the corpus, on random bytes (also on 32
#      threads, the most it starts) and on a tiny file;
#   3. the counting kernels on buffers in memory (Google Benchmark), with the worst
#      inputs beside English text;
#   4. counting in alphabets: generated German, Russian and Chinese corpora of the
#      same size with --alphabet=de, ru and auto, on all cores and on one core
#      (taskset), beside GNU wc -m in C.UTF-8 on the same files, and peak memory;
#      on one core, Greek, and the mixed German, Russian and Greek documents (the
#      script's words with ASCII tokens between, as in section 6);
#      the Russian in KOI8-R and UTF-16 and the German in ISO-8859-1 with --encoding
#      (their GB/s are of the UTF-8 text);
#   5. counting n-grams on the English corpus: -n 3, -n 4, -k 3 and -n 4 -k 3 on one
#      core and on all cores, each as a ratio to the default (pairs only) on the same
#      cores, with the speed-up of all cores over one; trigrams counted by a few lines
#      of Python (bench/trigrams.py) beside glyphstat -n 3 on a 64 MiB prefix of the
#      corpus; peak memory with quadgrams in English, Russian and (on 16 MiB) Chinese; and
#      --merge of 1000 copies of a -n 4 -k 3 JSON tally of the German corpus; and
#      glyphstat.count from Python (bench/python.py) on the corpus and on the 64 MiB
#      prefix in memory, beside the program, collections.Counter and import glyphstat.
#   6. counting at scale (bench/scale.sh): counts past --memory (-a auto -n 4 on 1 GiB
#      of Chinese with --memory=2G, its tally against no limit on 16 MiB, -n 4 in an
#      alphabet file of 99 letters); n-grams of 128 MiB of random letters and of
#      16 MiB of Chinese, one thread (-T 1) and all cores, with time and peak memory of
#      each; generated mixed documents (Russian, Greek and German words with ASCII
#      tokens, markup and lines of every kind) beside the pure-script corpora; copies
#      in KOI8-R, WINDOWS-1251, ISO-8859-1, ISO-8859-7 and UTF-16 read by --encoding,
#      beside UTF-8 and beside iconv piped into glyphstat; --merge of 100 copies of a
#      -n 4 -k 3 tally of random letters, of 400 -a auto tallies each with letters
#      of its own, and of one -a auto -n 4 tally of about 200 MB. Its sizes are set in the environment (see
#      bench/scale.sh); this section takes about a quarter of an hour at its default sizes.
#   7. one large text in parts (bench/parts.sh): the corpus in 16 parts with -n 4
#      -k 3 counted one after another, and the merge of their part tallies, beside
#      one run of the whole (the joined tally must be its tally); and
#      glyphstat.dask.count_parts on two local Dask workers beside the command line
#      on the same two cores.
#   8. the page, glyphstat.html (bench/web.sh): its count of the English corpus, of
#      the German one with -a de and of the 64 MiB prefix on its one worker in headless
#      Chromium beside glyphstat -T 1 on one core, its first report of a 1 KB text, and
#      CyberChef's frequency distribution (npm cyberchef, in Node.js) on the prefix.
#      Needs emscripten (scripts/web.sh installs it); GLYPHSTAT_WEB=0 leaves it out.
# With GLYPHSTAT_BENCH=scale, only section 6 runs, on corpora of MIB mebibytes:
#   GLYPHSTAT_BENCH=scale bash bench/run.sh 64
# with GLYPHSTAT_BENCH=parts, only section 7; with GLYPHSTAT_BENCH=spill, only the
# counts past --memory at the start of section 6; and with GLYPHSTAT_BENCH=main,
# sections 1 to 5, 7 and 8 without 6.
# With GLYPHSTAT_BASELINE=REF (a commit, say the one before a change), the program
# as it was at REF is built too and timed on the English corpus, and on one core on
# the German, Russian, Chinese and Greek ones and the mixed documents, beside today's.
# Installs hyperfine, GNU time, Google Benchmark, Python 3 and what the Python module
# builds with (pybind11, Python's headers) with apt-get if they
# are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

mib="${1:-1024}"
case "${GLYPHSTAT_BENCH:-all}" in
  all | scale | main | parts | spill) ;;
  *) echo "bench/run.sh: GLYPHSTAT_BENCH is all (the default), main, scale, parts or spill" >&2; exit 2 ;;
esac
bash scripts/deps.sh hyperfine time libbenchmark-dev python3 pybind11-dev python3-dev python3-distributed

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

out=build/bench
if [ "${GLYPHSTAT_BENCH:-all}" = scale ] || [ "${GLYPHSTAT_BENCH:-all}" = spill ]; then
  . bench/scale.sh
  exit 0
fi
corpus="$out/corpus-${mib}m.txt"
bytes=$((mib * 1048576))
if [ ! -f "$corpus" ] || [ "$(stat -c %s "$corpus")" -ne "$bytes" ]; then
  echo "writing $mib MiB corpus to $corpus" >&2
  "$out/bench/glyphstat_corpus" "$bytes" "$corpus"
fi
glyphstat="$out/glyphstat"
csv="$out/hyperfine.csv"
run() {  # runs warmups, then the array named $1 of name|command entries
  local -n entries=$1
  shift
  local commands=()
  for entry in "${entries[@]}"; do commands+=("${entry#*|}"); done
  hyperfine -N --style none "$@" --export-csv "$out/part.csv" "${commands[@]}" >/dev/null
  tail -n +2 "$out/part.csv" >>"$csv"
}
pymodule=("$out"/python/glyphstat/_glyphstat*.so)
if [ "${GLYPHSTAT_BENCH:-all}" = parts ]; then
  cat "$corpus" >/dev/null  # into the page cache
  . bench/parts.sh
  exit 0
fi
for language in german russian greek chinese mixed-german mixed-russian mixed-greek; do
  file="$out/$language-${mib}m.txt"
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$bytes" ]; then
    echo "writing $mib MiB $language corpus to $file" >&2
    "$out/bench/glyphstat_corpus" "$bytes" "$file" "$language"
  fi
done
german="$out/german-${mib}m.txt"
russian="$out/russian-${mib}m.txt"
chinese="$out/chinese-${mib}m.txt"
greek="$out/greek-${mib}m.txt"
mixedgerman="$out/mixed-german-${mib}m.txt"
mixedrussian="$out/mixed-russian-${mib}m.txt"
mixedgreek="$out/mixed-greek-${mib}m.txt"
tiny="$out/tiny.txt"
printf 'Hello World\r\n' >"$tiny"
cat "$corpus" >/dev/null  # into the page cache

count="$out/bench/glyphstat_count"
read="$out/bench/glyphstat_read"
cores=$(nproc)

# name|command, in the order of the table; glyphstat first, the base of the ratios.
quick=(
  "glyphstat, all cores ($cores)|$glyphstat $corpus"
  "glyphstat, 2 cores (taskset)|taskset -c 0-1 $glyphstat $corpus"
  "glyphstat, one thread|$count fast 1 $corpus"
  "glyphstat, portable kernel, one thread|$count portable 1 $corpus"
  "GNU wc -l|wc -l $corpus"
  "cat >/dev/null|cat $corpus"
  "glyphstat, 14-byte file|$glyphstat $tiny"
  "glyphstat, no argument (process start)|$glyphstat"
  "cat, 14-byte file|cat $tiny"
  "glyphstat -s (statistics, 20 periods), all cores|$glyphstat -s $corpus"
  "glyphstat -s --periods=0, all cores|$glyphstat -s --periods=0 $corpus"
  "glyphstat --format=html, all cores|$glyphstat --format=html $corpus"
  "parallel pread, nothing counted (the floor), all cores|$read parallel $corpus"
  "one pread stream, nothing counted|$read single $corpus"
)
slow=(
  "plain reference pass, one thread|$count plain 1 $corpus"
  "reference pass fed by fgetc|$count fgetc 1 $corpus"
  "GNU wc -w|wc -w $corpus"
)

: >"$csv"
echo "timing (this takes a few minutes)..." >&2
run quick --warmup 3 --runs 15
run slow --warmup 0 --runs 3

names=()
for entry in "${quick[@]}" "${slow[@]}"; do names+=("${entry%%|*}"); done
order=(0 9 10 11 12 13 1 2 3 14 15 4 16 5 6 7 8)  # the table's order: slow rows beside their peers

echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p') ($cores CPUs, $(uname -sr))"
echo "Compiler: $(c++ --version | head -n 1); flags: $(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$out/CMakeCache.txt") $(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:STRING=//p' "$out/CMakeCache.txt")"
echo "Corpus: $mib MiB of generated English-like text with CR LF lines, in the page cache; GB = 10^9 bytes"
echo
echo "| run | median s | GB/s | time / glyphstat |"
echo "|---|---:|---:|---:|"
awk -F, -v bytes="$bytes" -v order="${order[*]}" -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { split(names, name, "\n"); n = split(order, ord, " ") }
  { median[NR] = $4 }
  END {
    base = median[1]
    for (i = 1; i <= n; i++) {
      row = ord[i] + 1
      if (name[row] ~ /14-byte|no argument/) {
        printf "| %s | %.4f | | %.2f |\n", name[row], median[row], median[row] / base
      } else {
        printf "| %s | %.3f | %.2f | %.2f |\n", name[row], median[row], bytes / median[row] / 1e9, median[row] / base
      }
    }
  }' "$csv"

echo
# How far glyphstat is from reading the file and counting nothing: on all cores, from
# the parallel read by its own threads, chunks and buffers; on one thread, from a
# single pread stream.
awk -F, '{ median[NR] = $4 }
  END {
    printf "glyphstat on all cores takes %.2f times the parallel read of the file with nothing counted;\n", median[1] / median[13]
    printf "glyphstat on one thread takes %.2f times one pread stream of it.\n", median[3] / median[14]
  }' "$csv"
echo
echo "| peak resident memory | KiB |"
echo "|---|---:|"
# Peak resident memory of a command in KiB, and its exit status if it failed. Its
# address space is capped at half the machine's memory, so that a count that outgrows
# the machine runs out of memory (glyphstat's exit status 249) instead of pushing the
# machine into swap or the kernel's OOM killer.
memcap=$(($(sed -n 's/^MemTotal: *\([0-9]*\) kB$/\1/p' /proc/meminfo) / 2))
rss() {
  (ulimit -v "$memcap" && /usr/bin/time -f '%M %x' "$@" 2>&1 >/dev/null) | tail -n 1 |
    awk '{ print $2 == 0 ? $1 : $2 == 249 ? $1 " (out of memory)" : $1 " (exit " $2 ")" }'
}
echo "| glyphstat, all cores, corpus | $(rss "$glyphstat" "$corpus") |"
echo "| glyphstat, one thread, corpus | $(rss "$count" fast 1 "$corpus") |"
echo "| glyphstat, 14-byte file | $(rss "$glyphstat" "$tiny") |"
# Random bytes fill every table a thread has; 32 threads are the most glyphstat starts.
random="$out/random-256m.bin"
if [ ! -f "$random" ] || [ "$(stat -c %s "$random")" -ne 268435456 ]; then
  head -c 268435456 /dev/urandom | tr '\032' '\033' >"$random"  # no 0x1A, which ends the input
fi
echo "| glyphstat, all cores, 256 MiB of random bytes | $(rss "$glyphstat" "$random") |"
echo "| glyphstat, 32 threads, 256 MiB of random bytes | $(rss "$count" fast 32 "$random") |"
echo "| glyphstat, 32 threads, corpus | $(rss "$count" fast 32 "$corpus") |"

echo "| glyphstat --alphabet=de, all cores, German corpus | $(rss "$glyphstat" -a de "$german") |"
echo "| glyphstat --alphabet=ru, all cores, Russian corpus | $(rss "$glyphstat" -a ru "$russian") |"
echo "| glyphstat --alphabet=auto, all cores, Chinese corpus | $(rss "$glyphstat" -a auto "$chinese") |"
echo "| glyphstat --alphabet=auto, one core, Chinese corpus | $(rss taskset -c 0 "$glyphstat" -a auto "$chinese") |"

echo
echo "Counting kernels on 64 MiB buffers in memory (no file read), GB/s:"
echo
echo "| input | plain | portable | AVX2 pairs | fast (AVX2 triples if present) | fast / fast on English |"
echo "|---|---:|---:|---:|---:|---:|"
"$out/bench/glyphstat_kernels" --benchmark_format=csv --benchmark_min_time=1 2>/dev/null | awk -F, '
  /^"(plain|portable|pairs|fast)\// {
    gsub(/"/, "", $1)
    split($1, part, "/")
    speed[part[1] "/" part[2] "/" part[3]] = $6 / 1e9
    if (part[1] == "fast" && part[3] != "1") { threads[part[3]] = $6 / 1e9; counts[++m] = part[3] }
    if (!(part[2] in seen)) { seen[part[2]] = 1; inputs[++n] = part[2] }
  }
  END {
    for (i = 1; i <= n; i++) {
      in_ = inputs[i]
      pairs = ("pairs/" in_ "/1") in speed ? sprintf("%.2f", speed["pairs/" in_ "/1"]) : "-"
      printf "| %s | %.2f | %.2f | %s | %.2f | %.2f |\n", in_, speed["plain/" in_ "/"], speed["portable/" in_ "/1"],
             pairs, speed["fast/" in_ "/1"], speed["fast/" in_ "/1"] / speed["fast/english/1"]
    }
    printf "\nFast pass on English text, N threads each counting its own slice:"
    for (j = 1; j <= m; j++) printf " %s: %.1f GB/s;", counts[j], threads[counts[j]]
    printf "\n"
  }'

# Counting in alphabets, in a run of its own, beside wc -m on the same files.
alphabets=(
  "English corpus, classic, all cores|$glyphstat $corpus"
  "English corpus, classic, one core|taskset -c 0 $glyphstat $corpus"
  "German, --alphabet=de, all cores|$glyphstat -a de $german"
  "German, --alphabet=de, one core|taskset -c 0 $glyphstat -a de $german"
  "German, GNU wc -m|env LC_ALL=C.UTF-8 wc -m $german"
  "Russian, --alphabet=ru, all cores|$glyphstat -a ru $russian"
  "Russian, --alphabet=ru, one core|taskset -c 0 $glyphstat -a ru $russian"
  "Russian, GNU wc -m|env LC_ALL=C.UTF-8 wc -m $russian"
  "Chinese, --alphabet=auto, all cores|$glyphstat -a auto $chinese"
  "Chinese, --alphabet=auto, one core|taskset -c 0 $glyphstat -a auto $chinese"
  "Chinese, GNU wc -m|env LC_ALL=C.UTF-8 wc -m $chinese"
  "Greek, --alphabet=el, one core|taskset -c 0 $glyphstat -a el $greek"
  "German, mixed documents, --alphabet=de, one core|taskset -c 0 $glyphstat -a de $mixedgerman"
  "Russian, mixed documents, --alphabet=ru, one core|taskset -c 0 $glyphstat -a ru $mixedrussian"
  "Greek, mixed documents, --alphabet=el, one core|taskset -c 0 $glyphstat -a el $mixedgreek"
)
while read -r language name file encoding; do
  [ "$file.$encoding" -nt "$file" ] || iconv -f UTF-8 -t "$encoding" "$file" >"$file.$encoding"
  alphabets+=("$language in $encoding, --alphabet=$name --encoding, all cores|$glyphstat -a $name --encoding=$encoding $file.$encoding"
              "$language in $encoding, --alphabet=$name --encoding, one core|taskset -c 0 $glyphstat -a $name --encoding=$encoding $file.$encoding")
done <<END
Russian ru $russian KOI8-R
Russian ru $russian UTF-16
German de $german ISO-8859-1
END
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
  base="$out/baseline"
  rm -rf "$base" && mkdir -p "$base"
  git archive "$GLYPHSTAT_BASELINE" | tar -x -C "$base"
  cmake -S "$base" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DGLYPHSTAT_TESTS=OFF >/dev/null
  cmake --build "$base/build" --target glyphstat >/dev/null
  alphabets+=(
    "English corpus, classic, all cores, at $GLYPHSTAT_BASELINE|$base/build/glyphstat $corpus"
    "English corpus, classic, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat $corpus"
    "German, --alphabet=de, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a de $german"
    "Russian, --alphabet=ru, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a ru $russian"
    "Chinese, --alphabet=auto, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a auto $chinese"
    "Greek, --alphabet=el, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a el $greek"
    "German, mixed documents, --alphabet=de, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a de $mixedgerman"
    "Russian, mixed documents, --alphabet=ru, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a ru $mixedrussian"
    "Greek, mixed documents, --alphabet=el, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat -a el $mixedgreek"
  )
fi
cat "$german" "$russian" "$chinese" "$greek" "$mixedgerman" "$mixedrussian" "$mixedgreek" >/dev/null  # into the page cache
: >"$csv"
echo "timing the alphabets..." >&2
run alphabets --warmup 1 --runs 5
names=()
for entry in "${alphabets[@]}"; do names+=("${entry%%|*}"); done
echo
echo "Counting in alphabets: $mib MiB of each generated corpus, in the page cache; GB = 10^9 bytes"
echo
echo "| run | median s | GB/s |"
echo "|---|---:|---:|"
awk -F, -v bytes="$bytes" -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { split(names, name, "\n") }
  { printf "| %s | %.3f | %.2f |\n", name[NR], $4, bytes / $4 / 1e9 }' "$csv"

# Counting n-grams, in a run of its own: each way on one core and on all cores, the
# default (pairs only) first, the base of the ratios on the same cores. The n-grams
# on one core take seconds a run, so they have fewer runs.
ngrams=()
ngramsslow=()
for way in "default (-n 2)|" "-n 3|-n 3 " "-n 4|-n 4 " "-k 3|-k 3 " "-n 4 -k 3|-n 4 -k 3 "; do
  one="glyphstat ${way%%|*}, one core|taskset -c 0 $glyphstat ${way#*|}$corpus"
  all="glyphstat ${way%%|*}, all cores ($cores)|$glyphstat ${way#*|}$corpus"
  if [ -z "${way#*|}" ]; then ngrams+=("$one" "$all"); else ngrams+=("$all"); ngramsslow+=("$one"); fi
done
: >"$csv"
echo "timing the n-grams..." >&2
run ngrams --warmup 1 --runs 5
run ngramsslow --warmup 0 --runs 3
names=()
for entry in "${ngrams[@]}" "${ngramsslow[@]}"; do names+=("${entry%%|*}"); done
order=(0 1 6 2 7 3 8 4 9 5)  # the table's order: each way on one core, then on all cores
echo
echo "Counting n-grams: $mib MiB of the English-like corpus, in the page cache; GB = 10^9 bytes"
echo
echo "| run | median s | GB/s | time / default, same cores | speed-up over one core |"
echo "|---|---:|---:|---:|---:|"
awk -F, -v bytes="$bytes" -v order="${order[*]}" -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { split(names, name, "\n"); n = split(order, ord, " ") }
  { median[NR] = $4 }
  END {
    for (i = 1; i <= n; i++) {
      row = ord[i] + 1
      one = i % 2 == 1
      printf "| %s | %.3f | %.2f | %.2f |", name[row], median[row], bytes / median[row] / 1e9,
             median[row] / median[one ? 1 : 2]
      if (one) { printf " |\n"; single = median[row] } else printf " %.1f |\n", single / median[row]
    }
  }' "$csv"

# Trigrams as a short Python script counts them, on a prefix of the corpus: Python
# counts about 10 MB a second, so the whole corpus would take minutes a run.
prefix="$out/corpus-${mib}m-head-64m.txt"
if [ ! -f "$prefix" ] || [ "$prefix" -ot "$corpus" ]; then
  head -c $((64 * 1048576)) "$corpus" >"$prefix"
fi
prefixbytes=$(stat -c %s "$prefix")
cat "$prefix" >/dev/null  # into the page cache
prefixfast=("glyphstat -n 3, one core|taskset -c 0 $glyphstat -n 3 $prefix")
prefixslow=("Python 3, collections.Counter (bench/trigrams.py)|python3 bench/trigrams.py $prefix")
: >"$csv"
echo "timing trigrams in Python..." >&2
run prefixfast --warmup 1 --runs 5
run prefixslow --warmup 0 --runs 3
names=()
for entry in "${prefixfast[@]}" "${prefixslow[@]}"; do names+=("${entry%%|*}"); done
echo
echo "Trigrams of the first $((prefixbytes / 1048576)) MiB of the corpus, $(python3 --version 2>&1)"
echo
echo "| run | median s | GB/s | time / glyphstat |"
echo "|---|---:|---:|---:|"
awk -F, -v bytes="$prefixbytes" -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { split(names, name, "\n") }
  { median[NR] = $4 }
  END {
    for (row = 1; row <= NR; row++)
      printf "| %s | %.3f | %.3f | %.1f |\n", name[row], median[row], bytes / median[row] / 1e9, median[row] / median[1]
  }' "$csv"

# glyphstat from Python (bench/python.py): counts timed in the Python process, beside
# the program's runs and the Python process's start, timed here.
pymodule=("$out"/python/glyphstat/_glyphstat*.so)
echo
if [ ! -f "${pymodule[0]}" ]; then
  echo "No Python timing: the module was not built (it needs python3-dev and pybind11-dev)"
else
  pyrows=(
    "glyphstat, all cores|$glyphstat $corpus"
    "glyphstat, all cores, 64 MiB|$glyphstat $prefix"
    "glyphstat, one core|taskset -c 0 $glyphstat $prefix"
    "glyphstat -n 3, one core|taskset -c 0 $glyphstat -n 3 $prefix"
    "python3 -c pass|/usr/bin/python3 -c pass"
    "python3 -c 'import glyphstat'|env PYTHONPATH=$out/python /usr/bin/python3 -c 'import glyphstat'"
  )
  : >"$csv"
  echo "timing glyphstat from Python..." >&2
  run pyrows --warmup 3 --runs 15
  medians=($(awk -F, '{ print $4 }' "$csv"))
  echo "glyphstat from Python ($(/usr/bin/python3 --version 2>&1)): the corpus, and its first $((prefixbytes / 1048576)) MiB in memory; GB = 10^9 bytes"
  echo
  echo "| run | median s | GB/s | against |"
  echo "|---|---:|---:|---:|"
  PYTHONPATH="$out/python" /usr/bin/python3 bench/python.py "$corpus" "$prefix" "$cores" "${medians[@]:0:4}" \
    "$(awk -v a="${medians[5]}" -v b="${medians[4]}" 'BEGIN { print a - b }')"
fi

echo
echo "| peak resident memory | KiB |"
echo "|---|---:|"
echo "| glyphstat -n 4, all cores, English corpus | $(rss "$glyphstat" -n 4 "$corpus") |"
echo "| glyphstat -n 4 -k 3, all cores, English corpus | $(rss "$glyphstat" -n 4 -k 3 "$corpus") |"
# Chinese quadgrams are nearly all distinct, and their tables grow with the text
# (about 40 bytes each): a prefix of the corpus shows the rate.
zhprefix="$out/chinese-${mib}m-head-16m.txt"
if [ ! -f "$zhprefix" ] || [ "$zhprefix" -ot "$chinese" ]; then
  head -c $((16 * 1048576)) "$chinese" >"$zhprefix"
fi
echo "| glyphstat -a auto -n 3, all cores, first 16 MiB of the Chinese corpus | $(rss "$glyphstat" -a auto -n 3 "$zhprefix") |"
echo "| glyphstat -a auto -n 4, all cores, first 16 MiB of the Chinese corpus | $(rss "$glyphstat" -a auto -n 4 "$zhprefix") |"
echo "| glyphstat -a ru -n 4, all cores, Russian corpus | $(rss "$glyphstat" -a ru -n 4 "$russian") |"

# Merging tallies: 1000 copies of one -n 4 -k 3 tally of the German corpus. The tally
# is made again when it is older than the corpus or the program (glyphstat never
# writes over a file, so the old one goes first).
quad="$out/quad-${mib}m.json"
tallies="$out/tallies-${mib}m"
if [ -f "$quad" ] && { [ "$quad" -ot "$german" ] || [ "$quad" -ot "$glyphstat" ]; }; then
  rm -f "$quad"
fi
if [ ! -f "$quad" ]; then
  rm -rf "$tallies"
  "$glyphstat" -a de -n 4 -k 3 --json "$german" "$quad" 2>"$out/quad.err" || rm -f "$quad"
fi
echo
if [ ! -f "$quad" ]; then
  echo "No merge timing: glyphstat -a de -n 4 -k 3 --json made no tally ($(head -n 1 "$out/quad.err"))"
else
  if [ ! -d "$tallies" ]; then
    mkdir -p "$tallies.new"
    for i in $(seq -w 1 1000); do cp "$quad" "$tallies.new/$i.json"; done
    mv "$tallies.new" "$tallies"
  fi
  files=("$tallies"/*.json)
  cat "${files[@]}" >/dev/null  # into the page cache
  if ! "$glyphstat" --merge "${files[@]}" >/dev/null 2>"$out/merge.err"; then
    echo "No merge timing: glyphstat --merge refused the tallies ($(head -n 1 "$out/merge.err"))"
  else
    merge=("glyphstat --merge, ${#files[@]} tallies|$glyphstat --merge ${files[*]}")
    : >"$csv"
    echo "timing the merge..." >&2
    run merge --warmup 0 --runs 3
    tallybytes=$(stat -c %s "$quad")
    entries=$(grep -o '"count"' "$quad" | wc -l)
    echo "Merging ${#files[@]} copies of a -n 4 -k 3 JSON tally of the $mib MiB German corpus (--alphabet=de), in the page cache; MB = 10^6 bytes"
    echo
    echo "| run | median s | bytes of one tally | entries of one tally | entries/s | MB/s of JSON read |"
    echo "|---|---:|---:|---:|---:|---:|"
    awk -F, -v name="${merge[0]%%|*}" -v files="${#files[@]}" -v size="$tallybytes" -v entries="$entries" '
      { printf "| %s | %.3f | %d | %d | %.0f | %.0f |\n", name, $4, size, entries, files * entries / $4,
               files * size / $4 / 1e6 }' "$csv"
  fi
fi

# The page, in a browser.
[ "${GLYPHSTAT_WEB:-1}" = 0 ] || bash bench/web.sh "$glyphstat" "$corpus" "$german" "$prefix"

# One large text in parts, in a section of its own.
. bench/parts.sh

# Counting at scale, in a section of its own.
[ "${GLYPHSTAT_BENCH:-all}" = main ] || . bench/scale.sh
