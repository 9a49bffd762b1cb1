#!/usr/bin/env bash
# The Slurm job array of docs/parts.md, run as the document gives it:
#
#   bash tests/slurm.sh GLYPHSTAT docs/parts.md
#
# Starts a single-node Slurm of its own: munged with a key made afresh for this run
# (owner-only, in a temporary directory), slurmctld and slurmd on the loopback
# address with a configuration in the same directory, on ports of their own; then
# submits the document's array job and its merge job (the block that calls sbatch),
# waits for them, and compares the merged report with that of the whole text, byte
# for byte. Every daemon is stopped by its PID; whatever Slurm or munge the system
# runs is neither used nor touched (the commands are told this configuration and
# this socket).
#
# Installs slurm-wlm and munge with scripts/deps.sh where it may do so without
# asking (which starts no service); exits 77, with a message, where they are
# missing otherwise or the daemons cannot start here.
set -euo pipefail

glyphstat=$(realpath "$1")
doc=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)

skip() {
  echo "slurm test skipped: $*"
  exit 77
}
fail() {
  echo "slurm test failed: $*"
  [ -z "${tmp:-}" ] || tail -n 20 "$tmp"/*.log 2>/dev/null || true
  exit 1
}

findsbin() { command -v "$1" || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; }; }
have() { findsbin slurmctld >/dev/null && findsbin slurmd >/dev/null && findsbin munged >/dev/null && command -v sbatch >/dev/null; }
if ! have; then
  if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    bash "$root/scripts/deps.sh" slurm-wlm munge </dev/null || true
  fi
  have || skip "it needs slurmctld, slurmd, sbatch and munged (apt-get install slurm-wlm munge)"
fi
# slurmd runs the jobs as the user who submits them, which it can only do as root.
[ "$(id -u)" -eq 0 ] || skip "slurmd runs jobs as their user only when it runs as root"

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for try in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# munge: a key of this run's own, read by nobody else.
mkdir -m 700 "$tmp/munge"
(umask 077 && dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none)
socket="$tmp/munge/munge.socket"
"$(findsbin munged)" --foreground --force --key-file="$tmp/munge/munge.key" --socket="$socket" \
  --pid-file="$tmp/munge/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munge/seed" \
  >>"$tmp/munged.log" 2>&1 &
pids+=($!)
for try in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || skip "munged would not start here: $(tail -n 3 "$tmp/munged.log")"

port=$((20000 + (RANDOM % 40000)))
cpus=$(nproc)
mkdir "$tmp/state" "$tmp/spool"
cat >"$tmp/slurm.conf" <<CONF
ClusterName=glyphstattest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=glyphstatnode NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=glyphstatnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$tmp/slurm.conf"
"$(findsbin slurmctld)" -D -i -f "$SLURM_CONF" >>"$tmp/slurmctld.log" 2>&1 &
pids+=($!)
"$(findsbin slurmd)" -D -N glyphstatnode -f "$SLURM_CONF" >>"$tmp/slurmd.log" 2>&1 &
pids+=($!)
up=no
for try in $(seq 100); do
  if sinfo -h -N -o '%T' 2>/dev/null | grep -q '^idle'; then
    up=yes
    break
  fi
  sleep 0.2
done
[ "$up" = yes ] || skip "slurmctld and slurmd would not start here: $(tail -n 3 "$tmp/slurmctld.log" "$tmp/slurmd.log" | tr '\n' ' ')"

# The document's block that submits the jobs, as it stands.
awk '/^```/ { if (inblock) { inblock = 0; if (text ~ /sbatch/) printf "%s", text } else if ($0 == "```sh") { inblock = 1; text = "" } next }
  inblock { text = text $0 "\n" }' "$doc" >"$tmp/submit.sh"
[ "$(grep -c sbatch "$tmp/submit.sh")" -eq 2 ] || fail "$(basename "$doc") should hold one block with the array job and the merge job"

work="$tmp/work"
mkdir "$work" "$tmp/bin"
ln -s "$glyphstat" "$tmp/bin/glyphstat"
sed 's/$/\r/' "$root/sample/sample.txt" "$root/sample/vigenere.txt" "$root/sample/caesar.txt" >"$work/big.txt"
for copy in 1 2 3 4 5 6; do cat "$work/big.txt"; done >"$tmp/big" && mv "$tmp/big" "$work/big.txt"
"$glyphstat" "$work/big.txt" >"$tmp/expected"

(cd "$work" && PATH="$tmp/bin:$PATH" bash -euo pipefail "$tmp/submit.sh") >"$tmp/submitted" 2>&1 ||
  fail "the jobs were not submitted: $(cat "$tmp/submitted")"
done=no
for try in $(seq 600); do
  if [ -z "$(squeue -h 2>/dev/null)" ] && [ -s "$work/big.report" ]; then
    done=yes
    break
  fi
  sleep 0.2
done
[ "$done" = yes ] || fail "the jobs did not finish: $(squeue 2>&1; cat "$work"/*.log 2>/dev/null)"
parts=$(ls "$work"/part*.json | wc -l)
[ "$parts" -eq 16 ] || fail "the array made $parts part tallies, not 16"
cmp -s "$tmp/expected" "$work/big.report" || fail "the merged report differs from the whole text's: $(diff "$tmp/expected" "$work/big.report" | head)"
echo "Slurm job array of 16 parts and its merge job on a single-node Slurm of the test's own: the whole text's report"
