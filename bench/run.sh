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
#   2. glyphstat's peak resident memory, on the corpus and on a tiny file;
#   3. the counting kernels on buffers in memory (Google Benchmark), with the worst
#      inputs beside English text;
#   4. counting in alphabets: generated German, Russian and Chinese corpora of the
#      same size with --alphabet=de, ru and auto, on all cores and on one core
#      (taskset), beside GNU wc -m in C.UTF-8 on the same files, and peak memory.
# With GLYPHSTAT_BASELINE=REF (a commit, say the one before a change), the program
# as it was at REF is built too and timed on the English corpus beside today's.
# Installs hyperfine, GNU time and Google Benchmark with apt-get if they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

mib="${1:-1024}"
bash scripts/deps.sh hyperfine time libbenchmark-dev

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

out=build/bench
corpus="$out/corpus-${mib}m.txt"
bytes=$((mib * 1048576))
if [ ! -f "$corpus" ] || [ "$(stat -c %s "$corpus")" -ne "$bytes" ]; then
  echo "writing $mib MiB corpus to $corpus" >&2
  "$out/bench/glyphstat_corpus" "$bytes" "$corpus"
fi
for language in german russian chinese; do
  file="$out/$language-${mib}m.txt"
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$bytes" ]; then
    echo "writing $mib MiB $language corpus to $file" >&2
    "$out/bench/glyphstat_corpus" "$bytes" "$file" "$language"
  fi
done
german="$out/german-${mib}m.txt"
russian="$out/russian-${mib}m.txt"
chinese="$out/chinese-${mib}m.txt"
tiny="$out/tiny.txt"
printf 'Hello World\r\n' >"$tiny"
cat "$corpus" >/dev/null  # into the page cache

glyphstat="$out/glyphstat"
count="$out/bench/glyphstat_count"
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
)
slow=(
  "plain reference pass, one thread|$count plain 1 $corpus"
  "reference pass fed by fgetc|$count fgetc 1 $corpus"
  "GNU wc -w|wc -w $corpus"
)

csv="$out/hyperfine.csv"
run() {  # runs warmups, then the array named $1 of name|command entries
  local -n entries=$1
  shift
  local commands=()
  for entry in "${entries[@]}"; do commands+=("${entry#*|}"); done
  hyperfine -N --style none "$@" --export-csv "$out/part.csv" "${commands[@]}" >/dev/null
  tail -n +2 "$out/part.csv" >>"$csv"
}
: >"$csv"
echo "timing (this takes a few minutes)..." >&2
run quick --warmup 3 --runs 15
run slow --warmup 0 --runs 3

names=()
for entry in "${quick[@]}" "${slow[@]}"; do names+=("${entry%%|*}"); done
order=(0 1 2 3 9 10 4 11 5 6 7 8)  # the table's order: slow rows beside their peers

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
echo "| peak resident memory | KiB |"
echo "|---|---:|"
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "| glyphstat, all cores, corpus | $(rss "$glyphstat" "$corpus") |"
echo "| glyphstat, one thread, corpus | $(rss "$count" fast 1 "$corpus") |"
echo "| glyphstat, 14-byte file | $(rss "$glyphstat" "$tiny") |"

echo "| glyphstat --alphabet=de, all cores, German corpus | $(rss "$glyphstat" -a de "$german") |"
echo "| glyphstat --alphabet=ru, all cores, Russian corpus | $(rss "$glyphstat" -a ru "$russian") |"
echo "| glyphstat --alphabet=auto, all cores, Chinese corpus | $(rss "$glyphstat" -a auto "$chinese") |"
echo "| glyphstat --alphabet=auto, one core, Chinese corpus | $(rss taskset -c 0 "$glyphstat" -a auto "$chinese") |"

echo
echo "Counting kernels on 64 MiB buffers in memory (no file read), GB/s:"
echo
echo "| input | plain | portable | fast (AVX2 if present) | fast / fast on English |"
echo "|---|---:|---:|---:|---:|"
"$out/bench/glyphstat_kernels" --benchmark_format=csv --benchmark_min_time=1 2>/dev/null | awk -F, '
  /^"(plain|portable|fast)\// {
    gsub(/"/, "", $1)
    split($1, part, "/")
    speed[part[1] "/" part[2] "/" part[3]] = $6 / 1e9
    if (part[1] == "fast" && part[3] != "1") { threads[part[3]] = $6 / 1e9; counts[++m] = part[3] }
    if (!(part[2] in seen)) { seen[part[2]] = 1; inputs[++n] = part[2] }
  }
  END {
    for (i = 1; i <= n; i++) {
      in_ = inputs[i]
      printf "| %s | %.2f | %.2f | %.2f | %.2f |\n", in_, speed["plain/" in_ "/"], speed["portable/" in_ "/1"],
             speed["fast/" in_ "/1"], speed["fast/" in_ "/1"] / speed["fast/english/1"]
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
)
if [ -n "${GLYPHSTAT_BASELINE:-}" ]; then
  base="$out/baseline"
  rm -rf "$base" && mkdir -p "$base"
  git archive "$GLYPHSTAT_BASELINE" | tar -x -C "$base"
  cmake -S "$base" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DGLYPHSTAT_TESTS=OFF >/dev/null
  cmake --build "$base/build" --target glyphstat >/dev/null
  alphabets+=(
    "English corpus, classic, all cores, at $GLYPHSTAT_BASELINE|$base/build/glyphstat $corpus"
    "English corpus, classic, one core, at $GLYPHSTAT_BASELINE|taskset -c 0 $base/build/glyphstat $corpus"
  )
fi
cat "$german" "$russian" "$chinese" >/dev/null  # into the page cache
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
