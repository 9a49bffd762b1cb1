#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp, one per reader) and runs each in turn
# from its seeds (fuzz/seeds/TARGET/), the time given shared out among them.
#   bash scripts/fuzz.sh                                     about 60 seconds, 8 for each target
#   bash scripts/fuzz.sh -max_total_time=700                 700 seconds, 100 for each target
#   bash scripts/fuzz.sh --target fuzz_tally -max_total_time=900   one target for 15 minutes
#   bash scripts/fuzz.sh -runs=100000                        a hundred thousand inputs each
# The targets: fuzz_classic, fuzz_unicode, fuzz_tally, fuzz_alphabet, fuzz_ngrams,
# fuzz_render and fuzz_pictures; --target may be given more than once. Further
# arguments go to libFuzzer. A finding stops the run with a non-zero status and
# leaves the input as TARGET-crash-* (or -leak-, -timeout-, -oom-) in build/fuzz/;
# the corpus each target grows is kept in build/fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_classic fuzz_unicode fuzz_tally fuzz_alphabet fuzz_ngrams fuzz_render fuzz_pictures)
# The longest input each target takes: enough for its seeds and for block and chunk
# boundaries everywhere, and no longer, since a longer input costs more time than it
# finds; the Unicode reading, the n-grams and the pictures cost the most a byte. The
# n-grams' 384 bytes are nearly 4 chunks of the largest size an input picks, and
# enough symbols for the gram counter's dense tables in alphabets of up to 16
# letters; 512 reached them for up to 18, and ran 0.8 times as many inputs a second
# (90 s each, at once, from one corpus).
declare -A maxlen=(
  [fuzz_classic]=2048 [fuzz_unicode]=256 [fuzz_tally]=16384
  [fuzz_alphabet]=1024 [fuzz_ngrams]=384 [fuzz_render]=4096 [fuzz_pictures]=4096
)

# How each target schedules its inputs. libFuzzer's entropic schedule weighs every
# feature an input reaches after each run: on the n-grams', the renderers' and the
# pictures' targets, whose inputs reach tens of thousands of features, that is up to
# 40 % of the time: the plain schedule runs 1.6 to 1.7 times as many inputs a second
# from the seeds, and 1.2 (n-grams) and 1.4 times (the renderers, pictures and all)
# from a corpus grown for 15 minutes (each both ways at once, 30 and 60 s). On the
# others it gains a tenth or nothing, and they keep it, with the bookkeeping of the
# rarest features kept for 20 of them, not 100.
declare -A schedule=(
  [fuzz_classic]=-entropic_number_of_rarest_features=20 [fuzz_unicode]=-entropic_number_of_rarest_features=20
  [fuzz_tally]=-entropic_number_of_rarest_features=20 [fuzz_alphabet]=-entropic_number_of_rarest_features=20
  [fuzz_ngrams]=-entropic=0 [fuzz_render]=-entropic=0 [fuzz_pictures]=-entropic=0
)

chosen=()
passed=()
total=""
while [ $# -gt 0 ]; do
  case "$1" in
    --target) [ $# -ge 2 ] || { echo "fuzz.sh: --target needs a target" >&2; exit 2; }
              chosen+=("$2"); shift 2 ;;
    --target=*) chosen+=("${1#--target=}"); shift ;;
    -max_total_time=*) total="${1#-max_total_time=}"; shift ;;
    *) passed+=("$1"); shift ;;
  esac
done
for target in ${chosen[@]+"${chosen[@]}"}; do
  [ -n "${maxlen[$target]+set}" ] || { echo "fuzz.sh: no target $target (${targets[*]})" >&2; exit 2; }
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${targets[@]}")
# With nothing else asked for, a minute in all.
[ -n "$total" ] || [ ${#passed[@]} -gt 0 ] || total=60
each=()
if [ -n "$total" ]; then
  case "$total" in *[!0-9]* | "") echo "fuzz.sh: -max_total_time takes whole seconds" >&2; exit 2 ;; esac
  share=$((total / ${#chosen[@]}))
  each=(-max_total_time=$((share > 0 ? share : 1)))
fi

bash scripts/deps.sh clang libclang-rt-dev
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
cd build/fuzz
# What libFuzzer and AddressSanitizer spend on each input beside the target's own work,
# which on the renderers' target is two thirds of it: the stack of every allocation
# (a finding is re-run from its file, ./TARGET FILE, with the stacks), and the
# schedule's bookkeeping (above).
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}"
for target in "${chosen[@]}"; do
  mkdir -p "corpus/$target"
  for seed in "../../fuzz/seeds/$target/"*; do
    [ -e "corpus/$target/${seed##*/}" ] || cp "$seed" "corpus/$target/"
  done
  echo "== $target"
  ./"$target" -max_len="${maxlen[$target]}" "${schedule[$target]}" \
    -print_final_stats=1 -artifact_prefix="$target-" \
    ${each[@]+"${each[@]}"} ${passed[@]+"${passed[@]}"} "corpus/$target"
done
