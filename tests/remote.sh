#!/usr/bin/env bash
# The map/reduce over ssh hosts, run as docs/tallies.md gives it, and the parts of
# one text as docs/parts.md gives them (on this machine and on the hosts):
#
#   bash tests/remote.sh GLYPHSTAT docs/tallies.md [docs/parts.md]
#
# Starts an sshd of its own on the loopback address (an unprivileged port, a host
# key and a client key of its own in a temporary directory, key-only login), names
# it host1 and host2 in an ssh config of its own, and runs the document's remote
# command lines, taken from the document itself, with GNU parallel told to use that
# config (PARALLEL_SSH, which is --ssh). The merged reports must equal the local
# map/reduce byte for byte, on a corpus with CR LF lines, an empty file, and names
# with spaces, quotes, a dollar and a leading dash; the corpus must be left as it
# was, and nothing of the run on the hosts. The two hosts are this machine, and a
# login starts in the directory the map runs from, as on hosts that share the home
# directory (NFS): a --cleanup that reached the corpus itself would show.
#
# Installs what it needs (openssh-server, rsync, GNU parallel) with scripts/deps.sh
# where it may do so without asking (as root, or through sudo without a password);
# exits 77, with a message, where they are missing otherwise or sshd cannot run here.
set -euo pipefail

glyphstat=$(realpath "$1")
doc=$(realpath "$2")
partsdoc=${3:+$(realpath "$3")}
root=$(cd "$(dirname "$0")/.." && pwd)

skip() {
  echo "remote test skipped: $*"
  exit 77
}
fail() {
  echo "remote test failed: $*"
  exit 1
}

findsshd() { command -v sshd || { [ -x /usr/sbin/sshd ] && echo /usr/sbin/sshd; }; }
have() { findsshd >/dev/null && command -v rsync >/dev/null && parallel --version 2>/dev/null | grep -q 'GNU parallel'; }
if ! have; then
  if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    bash "$root/scripts/deps.sh" openssh-server rsync parallel </dev/null || true
  fi
  have || skip "it needs sshd, rsync and GNU parallel (apt-get install openssh-server rsync parallel)"
fi
sshd=$(findsshd)

tmp=$(mktemp -d)
sshdpid=
madesshddir=
cleanup() {
  if [ -n "$sshdpid" ]; then
    kill "$sshdpid" 2>/dev/null || true
    wait "$sshdpid" 2>/dev/null || true
  fi
  [ -z "$madesshddir" ] || rmdir /run/sshd 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
user=$(id -un)

# Keys, the server's configuration and the client's.
ssh-keygen -q -t ed25519 -N '' -C glyphstat-test-host -f "$tmp/hostkey"
ssh-keygen -q -t ed25519 -N '' -C glyphstat-test-client -f "$tmp/clientkey"
cp "$tmp/clientkey.pub" "$tmp/authorized_keys"
mkdir "$tmp/bin"
ln -s "$glyphstat" "$tmp/bin/glyphstat"
printf 'glyphstat-test-sshd %s\n' "$(cut -d' ' -f1,2 "$tmp/hostkey.pub")" >"$tmp/known_hosts"

# Every login runs its command in the directory the map runs from, with a home of
# its own in the temporary directory (parallel keeps files under ~/.parallel).
work="$tmp/work"
mkdir "$work" "$tmp/remotehome"
cat >"$tmp/login" <<EOF
#!/bin/sh
export HOME="$tmp/remotehome"
cd "$work" || exit 1
exec "\${SHELL:-/bin/sh}" -c "\$SSH_ORIGINAL_COMMAND"
EOF
chmod 755 "$tmp/login"

# sshd run by root needs its privilege separation directory, which the package
# makes at boot; a user other than root can only log in as itself, which is all
# this asks.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p /run/sshd
  chmod 755 /run/sshd
  madesshddir=yes
fi

startsshd() {  # PORT: starts sshd on it; false if it did not stay up
  cat >"$tmp/sshd_config" <<EOF
Port $1
ListenAddress 127.0.0.1
HostKey $tmp/hostkey
PidFile none
AuthorizedKeysFile $tmp/authorized_keys
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
AllowTcpForwarding no
X11Forwarding no
MaxStartups 200
MaxSessions 200
SetEnv PATH=$tmp/bin:/usr/local/bin:/usr/bin:/bin
ForceCommand $tmp/login
LogLevel ERROR
EOF
  "$sshd" -t -f "$tmp/sshd_config" 2>"$tmp/sshd.log" || return 1
  "$sshd" -D -e -f "$tmp/sshd_config" 2>>"$tmp/sshd.log" &
  sshdpid=$!
  sleep 0.3
  kill -0 "$sshdpid" 2>/dev/null && return 0
  wait "$sshdpid" 2>/dev/null || true
  sshdpid=
  return 1
}

port=
for try in 1 2 3 4 5; do
  candidate=$((20000 + (RANDOM % 40000)))
  if startsshd "$candidate"; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || skip "sshd would not start here: $(tr '\n' ' ' <"$tmp/sshd.log")"

cat >"$tmp/ssh_config" <<EOF
Host host1 host2
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $tmp/clientkey
  IdentitiesOnly yes
  IdentityAgent none
  HostKeyAlias glyphstat-test-sshd
  UserKnownHostsFile $tmp/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF
ssh=(ssh -F "$tmp/ssh_config")
up=no
for try in $(seq 50); do
  if "${ssh[@]}" host1 true 2>"$tmp/ssh.log"; then
    up=yes
    break
  fi
  sleep 0.1
done
[ "$up" = yes ] || fail "no login to the test's sshd: $(cat "$tmp/ssh.log" "$tmp/sshd.log")"
[ "$("${ssh[@]}" host2 'command -v glyphstat')" = "$tmp/bin/glyphstat" ] || fail "glyphstat is not on the hosts' PATH"

# The document's command blocks that run on ssh hosts.
blocks="$tmp/blocks"
mkdir "$blocks"
awk -v dir="$blocks" '
  /^```/ { if (inblock) { inblock = 0; if (text ~ /--sshlogin/) print text > (dir "/" ++n ".sh") } else if ($0 == "```sh") { inblock = 1; text = "" } next }
  inblock { text = text $0 "\n" }
' "$doc"
map=$(grep -L -- '--pipe' "$blocks"/*.sh || true)
pipe=$(grep -l -- '--pipe' "$blocks"/*.sh || true)
[ "$(echo "$map" | wc -w)" -eq 1 ] && [ "$(echo "$pipe" | wc -w)" -eq 1 ] ||
  fail "$(basename "$doc") should hold one remote map block and one remote --pipe block, not: $(ls "$blocks")"

# The corpus: CR LF lines, an empty file, and names that shells and rsync quote.
mkdir -p "$work/corpus"
names=("plain.txt" "a b.txt" "it's.txt" 'cost $5.txt' "-dash.txt" "empty.txt" "quote\".txt"
  $'two\nlines.txt' 'back\slash *.txt')
for n in "${!names[@]}"; do
  name=${names[$n]}
  case $name in
    empty.txt) : >"$work/corpus/$name" ;;
    *) sed -n "$((n * 3 + 1)),\$p" "$root/sample/sample.txt" | sed 's/$/\r/' >"$work/corpus/$name" ;;
  esac
done
sed 's/$/\r/' "$root/sample/sample.txt" "$root/sample/vigenere.txt" "$root/sample/caesar.txt" >"$work/big.txt"
for copy in 1 2 3 4 5 6; do cat "$work/big.txt"; done >"$tmp/big" && mv "$tmp/big" "$work/big.txt"
(cd "$work" && find corpus big.txt -type f -exec md5sum {} + | sort) >"$tmp/corpus.md5"

# What the local map/reduce gives.
mkdir "$tmp/local"
for name in "${names[@]}"; do
  "$glyphstat" --json -- "$work/corpus/$name" "$tmp/local/$name.json"
done
"$glyphstat" --merge "$tmp/local"/*.json >"$tmp/expected-map"
"$glyphstat" "$work/big.txt" >"$tmp/expected-pipe"

# Each block as the document has it, in the corpus's directory, with glyphstat on the
# PATH and parallel's own files (~/.parallel on this side) in the temporary directory. The --pipe block
# cuts the small text into parts of 4 KiB rather than 100 MB, to merge several.
# This machine's own sshd, loaded by the other tests, now and then drops one of the
# many connections the jobs open at once before anything logs in ("Connection reset
# by peer" at the key exchange): such an ssh is tried again, as nothing has run.
cat >"$tmp/sshretry" <<EOF
#!/usr/bin/env bash
err=\$(mktemp)
for try in 1 2 3 4 5 6 7 8 9 10; do
  ssh -F "$tmp/ssh_config" "\$@" 2>"\$err"
  status=\$?
  if [ "\$status" -eq 255 ] && grep -q -e kex_exchange_identification -e 'Connection reset' -e 'Connection closed by' "\$err"; then
    sleep "\$((try / 4)).\$((try % 4 * 25))"
    continue
  fi
  break
done
cat "\$err" >&2
rm -f "\$err"
exit "\$status"
EOF
chmod +x "$tmp/sshretry"
export PARALLEL_SSH="$tmp/sshretry"
runblock() {  # BLOCK OUT
  (cd "$work" && PATH="$tmp/bin:$PATH" HOME="$tmp/localhome" bash -euo pipefail "$1") >"$2" 2>"$tmp/block.err" ||
    fail "$(basename "$1") failed: $(cat "$1" "$tmp/block.err")"
}
mkdir "$tmp/localhome"
runblock "$map" "$tmp/got-map"
cmp -s "$tmp/expected-map" "$tmp/got-map" || fail "the remote map's merged report differs from the local one"
tallies=("$work/corpus"/*.json)
[ "${#tallies[@]}" -eq "${#names[@]}" ] || fail "${#tallies[@]} tallies came back for ${#names[@]} files"

sed 's/--block 100M/--block 4k/' "$pipe" >"$tmp/pipe.sh"
grep -q -- '--block 4k' "$tmp/pipe.sh" || fail "the --pipe block has no --block 100M to make smaller"
runblock "$tmp/pipe.sh" "$tmp/got-pipe"
cmp -s "$tmp/expected-pipe" "$tmp/got-pipe" || fail "the remote --pipe form's merged report differs from the whole text's"
parts=$(ls "$work"/part*.json | wc -l)
[ "$parts" -gt 2 ] || fail "the --pipe form made $parts parts; it should make several"

# The parts of one text, with GNU parallel here and on the hosts: each block of the
# document that counts with --part, as it stands, joins to the whole text's report.
partruns=0
if [ -n "$partsdoc" ]; then
  partblocks="$tmp/partblocks"
  mkdir "$partblocks"
  awk -v dir="$partblocks" '
    /^```/ { if (inblock) { inblock = 0; if (text ~ /parallel/ && text ~ /--part=/) print text > (dir "/" ++n ".sh") } else if ($0 == "```sh") { inblock = 1; text = "" } next }
    inblock { text = text $0 "\n" }
  ' "$partsdoc"
  [ "$(grep -l -- '--sshlogin' "$partblocks"/*.sh | wc -l)" -eq 1 ] && [ "$(grep -L -- '--sshlogin' "$partblocks"/*.sh | wc -l)" -eq 1 ] ||
    fail "$(basename "$partsdoc") should hold one local and one remote block of GNU parallel with --part"
  for block in "$partblocks"/*.sh; do
    rm -f "$work"/part*.json "$work/parts.log"
    runblock "$block" "$tmp/got-parts"
    cmp -s "$tmp/expected-pipe" "$tmp/got-parts" || fail "the parts of $(basename "$block") join to another report than the whole text's: $(cat "$block")"
    [ "$(ls "$work"/part*.json | wc -l)" -eq 16 ] || fail "$(basename "$block") made $(ls "$work"/part*.json | wc -l) parts, not 16"
    partruns=$((partruns + 1))
  done
fi

# The corpus is as it was, and nothing of the run is left on the hosts.
(cd "$work" && find corpus big.txt -type f ! -name '*.json' -exec md5sum {} + | sort) >"$tmp/after.md5"
cmp -s "$tmp/corpus.md5" "$tmp/after.md5" || fail "the corpus changed: $(diff "$tmp/corpus.md5" "$tmp/after.md5")"
left=$(cd "$work" && find . -path ./corpus -prune -o -path ./.parallel -prune -o -type f ! -name 'part*.json' ! -name parts.log ! -name big.txt -print)
[ -z "$left" ] || fail "the hosts left files beside the corpus: $left"
jobs=$(find "$work/.parallel/tmp" "$tmp/remotehome/.parallel/tmp" -mindepth 1 2>/dev/null || true)
[ -z "$jobs" ] || fail "the hosts keep the jobs' directories: $jobs"
echo "remote map and --pipe over two ssh hosts: $((${#names[@]})) files and $parts parts, merged as the local run"
[ -z "$partsdoc" ] || echo "the parts of one text, here and on two ssh hosts: $partruns runs of 16 parts, joined as the whole text"
