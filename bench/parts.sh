# One large text in parts, sourced by bench/run.sh (its variables and run()):
#   - the corpus counted in 16 parts with -n 4 -k 3, one after another, and the
#     merge of the 16 part tallies, beside one run of the whole; the joined tally
#     must be the one run's, byte for byte;
#   - glyphstat.dask.count_parts on two local Dask workers (python3-distributed) on
#     two cores, beside the command line on the same two cores (taskset).
partsdir="$out/parts-${mib}m"
partscount="$out/countparts.sh"
cat >"$partscount" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
rm -rf "$partsdir" && mkdir -p "$partsdir"
for k in \$(seq 16); do "$glyphstat" --json -n 4 -k 3 --part=\$k/16 "$corpus" "$partsdir/part\$k.json"; done
SCRIPT
bash "$partscount"
partfiles=("$partsdir"/part*.json)
cat "${partfiles[@]}" >/dev/null  # into the page cache
"$glyphstat" --json -n 4 -k 3 "$corpus" >"$out/whole-n4k3.json"
if "$glyphstat" --merge --json "${partfiles[@]}" | cmp -s - "$out/whole-n4k3.json"; then same=yes; else same=NO; fi
partrows=(
  "glyphstat -n 4 -k 3 --json, the whole corpus, all cores|$glyphstat --json -n 4 -k 3 $corpus"
  "glyphstat -n 4 -k 3 --json --part=K/16, the 16 parts one after another|bash $partscount"
  "glyphstat --merge of the 16 part tallies (the report)|$glyphstat --merge ${partfiles[*]}"
  "glyphstat --merge --json of the 16 part tallies|$glyphstat --merge --json ${partfiles[*]}"
)
: >"$csv"
echo "timing the parts..." >&2
run partrows --warmup 1 --runs 3
names=()
for entry in "${partrows[@]}"; do names+=("${entry%%|*}"); done
echo
echo "One large text in parts: $mib MiB of the English-like corpus, in the page cache; the 16 part tallies ($(du -cb "${partfiles[@]}" | tail -n 1 | cut -f1) bytes) joined give the tally of one run: $same"
echo
echo "| run | median s | time / one run |"
echo "|---|---:|---:|"
awk -F, -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { split(names, name, "\n") }
  { median[NR] = $4 }
  END { for (row = 1; row <= NR; row++) printf "| %s | %.3f | %.2f |\n", name[row], median[row], median[row] / median[1] }' "$csv"

# Dask: a scheduler and two workers of one thread each, all on cores 0 and 1, beside
# the command line on the same two cores; each stopped by its PID.
echo
if ! /usr/bin/python3 -c 'import distributed' 2>/dev/null || [ ! -f "${pymodule[0]:-}" ]; then
  echo "No Dask timing: it needs python3-distributed and the Python module"
else
  daskport=$((20000 + (RANDOM % 40000)))
  daskdir=$(mktemp -d)
  daskpids=()
  PYTHONPATH="$out/python" taskset -c 0-1 dask-scheduler --host 127.0.0.1 --port "$daskport" --no-dashboard \
    >"$daskdir/scheduler.log" 2>&1 &
  daskpids+=($!)
  for worker in 1 2; do
    PYTHONPATH="$out/python" taskset -c 0-1 dask-worker "tcp://127.0.0.1:$daskport" --nthreads 1 --no-nanny \
      --no-dashboard --local-directory "$daskdir" >"$daskdir/worker$worker.log" 2>&1 &
    daskpids+=($!)
  done
  "$glyphstat" --json "$corpus" >"$out/whole.json"
  daskrows=("glyphstat --json, 2 cores (taskset)|taskset -c 0-1 $glyphstat --json $corpus")
  : >"$csv"
  echo "timing Dask..." >&2
  run daskrows --warmup 1 --runs 5
  cli=$(awk -F, '{ print $4 }' "$csv")
  echo "Dask ($(/usr/bin/python3 -c 'import distributed; print(distributed.__version__)')): the $mib MiB corpus in 16 parts on two local workers, scheduler and workers on cores 0 and 1, beside the command line on those cores"
  echo
  echo "| run | median s | time / glyphstat | same tally |"
  echo "|---|---:|---:|---|"
  printf '| glyphstat --json, 2 cores (taskset) | %.3f | 1.00 | yes |\n' "$cli"
  PYTHONPATH="$out/python" taskset -c 2 /usr/bin/python3 bench/daskparts.py "tcp://127.0.0.1:$daskport" "$corpus" 16 3 \
    "$cli" "$out/whole.json" || echo "| glyphstat.dask.count_parts | failed: $(tail -n 2 "$daskdir"/*.log | tr '\n' ' ') | | |"
  for pid in "${daskpids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daskpids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$daskdir"
fi
