#!/usr/bin/env bash
# Runs the README's Quick start as a new user would, on a minimal Debian 12 with
# nothing but git added, to prove that the project's scripts install every tool
# they use. Not part of the ordinary test run.
#
#   bash scripts/fresh.sh [--keep] [--base TARBALL] [demo] [test] [ci] [python]
#
#   demo, test      the Quick start commands to run (default: both):
#                   bash scripts/demo.sh and bash scripts/test.sh
#   ci              bash .ci/run as CI runs it (CI=true); not run by default
#   python          the README's command that installs the Python module, taken
#                   from the README, then the module counting the sample in the
#                   environment it made; not run by default
#   --keep          keep each command's root (unmounted) and the base tarball
#   --base TARBALL  start from the base.tar of an earlier run made with --keep
#
# It makes a base root once: debootstrap --variant=minbase of bookworm from the
# mirror in this machine's apt sources, with those sources, their keyrings and
# apt's Acquire settings copied in (so that bookworm-updates and security, and any
# proxy, are there too), and git installed; and keeps it as a tarball. Each command
# then runs in a fresh copy of that base, into which the committed HEAD of this
# repository is cloned (as /src/glyphstat): as root, in a login-like environment
# (env -i with PATH, HOME, LANG=C.UTF-8; CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL are passed on when set, nothing else), with /proc, /sys, /dev
# and /dev/pts mounted, in a mount namespace of its own so that no mount outlives
# the run. It prints PASS or FAIL and the time of each command, the last 40 lines
# of the log of a failed one, and the folder of the full logs (under build/fresh/),
# and exits non-zero if any command failed.
#
# Needs root (debootstrap, chroot, mount; debootstrap is installed with apt-get if
# it is missing), network to the Debian mirror, and about 2 GiB free in the
# temporary directory ($TMPDIR). Took 2 minutes on 15 cores: 36 s for the base, 21 s
# for the demo, 56 s for the test suite (84 s on 2 cores), about 20 s of each
# command in apt-get; ci took 6.5 minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
self="$top/scripts/$(basename "$0")"

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$self"; }

args=("$@")
keep=0 base_tar="" names=()
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    --base) base_tar=$(realpath "${2:?--base needs a tarball}"); shift ;;
    --base=*) base_tar=$(realpath "${1#--base=}") ;;
    demo | test | ci | python) names+=("$1") ;;
    -h | --help) usage; exit 0 ;;
    *) echo "fresh.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done
[ ${#names[@]} -gt 0 ] || names=(demo test)
if [ -n "$base_tar" ] && [ ! -f "$base_tar" ]; then
  echo "fresh.sh: no base tarball $base_tar" >&2
  exit 2
fi
cd "$top"

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh.sh: must be run as root (debootstrap, chroot and mount need it)" >&2
  exit 1
fi
# Everything mounted from here on is private to this run, and goes when it ends.
if [ -z "${GLYPHSTAT_FRESH_NAMESPACE:-}" ]; then
  exec env GLYPHSTAT_FRESH_NAMESPACE=1 unshare --mount --propagation private -- bash "$self" "${args[@]}"
fi
umask 022

command_of() {
  case $1 in
    demo) echo "bash scripts/demo.sh" ;;
    test) echo "bash scripts/test.sh" ;;
    ci) echo "bash .ci/run" ;;
    python)
      printf '%s && %s\n' "$(grep -m 1 '^bash scripts/deps.sh pybind11-dev' "$top/README.md")" \
        ".venv/bin/python -c 'import glyphstat; print(glyphstat.count(\"sample/sample.txt\").letters[\"e\"])'"
      ;;
  esac
}

elapsed() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# The URI of the first "deb" source for bookworm on this machine.
mirror_uri() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() { if (deb && suite && uri != "") { print uri; found = 1; exit } deb = suite = 0; uri = "" }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ && / deb( |$)/ { deb = 1 }
      /^Suites:/ && / bookworm( |$)/ { suite = 1 }
      /^URIs:/ { uri = $2 }
      END { if (!found) flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # deb [options] URI bookworm components...
    sed -E -n 's/^deb[ \t]+(\[[^]]*\][ \t]+)?([^ \t]+)[ \t]+bookworm[ \t].*/\2/p' "$file"
  done
}

mounted_under() {  # the mount points at or below $1, deepest first
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

stop_processes() {  # ends what still runs in the root $1 (a test left behind, after Ctrl-C)
  local proc signal found
  for signal in TERM KILL; do
    found=0
    for proc in /proc/[0-9]*; do
      [ "$(readlink "$proc/root" 2>/dev/null)" = "$1" ] || continue
      kill -s "$signal" "${proc#/proc/}" 2>/dev/null && found=1
    done
    [ "$found" -eq 1 ] || return 0
    sleep 1
  done
}

unmount_all() {
  local point
  stop_processes "$1"
  for point in $(mounted_under "$1"); do
    umount "$point" 2>/dev/null || umount -l "$point"
  done
}

remove_root() {  # unmounts, then removes; never removes while anything is mounted there
  unmount_all "$1"
  if [ -n "$(mounted_under "$1")" ]; then
    echo "fresh.sh: $1 is still mounted: left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

mount_system() {  # what the tests need of a running system: /proc/self/mem, /dev/full
  mount -t proc proc "$1/proc"
  mount -t sysfs -o ro sysfs "$1/sys"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
}

copy_apt_setup() {  # how this machine's apt reaches the mirror: sources, keyrings, Acquire settings
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    /etc/apt/keyrings/* /etc/apt/trusted.gpg.d/* \
    $(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
      sed -E -n 's/^Signed-By:[ \t]*(\/[^ \t]+).*/\1/p; s/.*signed-by=(\/[^] \t]+).*/\1/p'); do
    [ -f "$file" ] || continue
    mkdir -p "$1$(dirname "$file")"
    cp -pL "$file" "$1$file"
  done
  # Proxies and checks of the mirror (the rest of apt's configuration stays Debian's).
  for file in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
    [ -f "$file" ] && grep -q '^[[:space:]]*Acquire' "$file" || continue
    mkdir -p "$1$(dirname "$file")"
    cp -p "$file" "$1$file"
  done
}

scratch="" roots=() logs=""
cleanup() {
  local root status=0
  [ "$keep" -eq 1 ] || [ -z "$logs" ] || rm -f "$logs/base.tar"
  for root in "${roots[@]}"; do
    [ -d "$root" ] || continue
    if [ "$keep" -eq 1 ]; then unmount_all "$root"; else remove_root "$root" || status=1; fi
  done
  if [ -n "$scratch" ] && [ "$keep" -eq 0 ]; then rmdir "$scratch" 2>/dev/null || status=1; fi
  return $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

new_root() {  # sets root to a new, empty directory that any user may enter
  root=$(mktemp -d "$scratch/$1.XXXXXX")
  chmod 755 "$root"
  roots+=("$root")
}

in_root() {  # ROOT COMMANDLINE [VAR=VALUE]...: runs the command line in the root as root logging in
  local root=$1 commandline=$2 lang=C
  shift 2
  [ -d "$root/usr/lib/locale/C.utf8" ] && lang=C.UTF-8
  # GLYPHSTAT_FRESH_ROOT tells .ci/run, run in a root, not to make roots of its own.
  local vars=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root
    LOGNAME=root SHELL=/bin/bash LANG="$lang" GLYPHSTAT_FRESH_ROOT=1)
  for var in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
    [ -z "${!var:-}" ] || vars+=("$var=${!var}")
  done
  # In the background, so that a signal to this script ends the wait at once; the
  # cleanup then ends what runs in the root.
  chroot "$root" /usr/bin/env -i "${vars[@]}" "$@" /bin/bash -lc "$commandline" &
  wait $!
}

logs="$top/build/fresh/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$logs"
scratch=$(mktemp -d -t glyphstat-fresh.XXXXXX)
git() { command git -c safe.directory='*' "$@"; }  # the repository may be another user's
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not in the clone; it is of HEAD, $(git rev-parse --short HEAD)"
fi
total_start=$SECONDS

if [ -z "$base_tar" ]; then
  command -v debootstrap >/dev/null 2>&1 || {
    echo "installing debootstrap"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  }
  mirror=$(mirror_uri | head -n 1)
  if [ -z "$mirror" ]; then
    echo "fresh.sh: no deb source for bookworm in /etc/apt/sources.list{,.d}" >&2
    exit 1
  fi
  start=$SECONDS
  printf 'base  debootstrap --variant=minbase bookworm from %s, and git: ' "$mirror"
  new_root base
  base=$root
  if ! {
    debootstrap --variant=minbase bookworm "$base" "$mirror" &&
      # This machine's apt sources and configuration replace debootstrap's single line.
      rm -f "$base/etc/apt/sources.list" &&
      copy_apt_setup "$base" &&
      cp -L /etc/resolv.conf "$base/etc/resolv.conf" &&
      mount_system "$base" &&
      in_root "$base" "apt-get update -qq && apt-get install -y -qq git >/dev/null" \
        DEBIAN_FRONTEND=noninteractive &&
      unmount_all "$base" &&
      tar --numeric-owner -cf "$logs/base.tar" -C "$base" .
  } >"$logs/base.log" 2>&1; then
    echo "FAIL  $(elapsed $((SECONDS - start)))"
    tail -n 40 "$logs/base.log" | sed 's/^/    /'
    echo "logs: $logs"
    exit 1
  fi
  echo "done  $(elapsed $((SECONDS - start)))"
  remove_root "$base"
  base_tar="$logs/base.tar"
fi

failed=0
for name in "${names[@]}"; do
  start=$SECONDS
  log="$logs/$name.log"
  printf '%-5s %-22s ' "$name" "$(command_of "$name")"
  new_root "$name"
  extra=()
  [ "$name" != ci ] || extra=(CI=true)
  if {
    tar --numeric-owner -xpf "$base_tar" -C "$root" &&
      chmod 1777 "$root/tmp" &&
      cp -L /etc/resolv.conf "$root/etc/resolv.conf" &&
      mkdir -p "$root/src" &&
      git clone --quiet --no-hardlinks "$top" "$root/src/glyphstat" &&
      mount_system "$root" &&
      in_root "$root" "cd /src/glyphstat && $(command_of "$name")" "${extra[@]}" </dev/null
  } >"$log" 2>&1; then
    echo "PASS  $(elapsed $((SECONDS - start)))"
  else
    echo "FAIL  $(elapsed $((SECONDS - start)))"
    tail -n 40 "$log" | sed 's/^/    /'
    failed=1
  fi
  if [ "$keep" -eq 1 ]; then
    unmount_all "$root"
    echo "      root kept: $root (mount /proc, /dev and /dev/pts before chroot)"
  else
    remove_root "$root"
  fi
done

echo "total $(elapsed $((SECONDS - total_start))); logs: $logs"
exit $failed
