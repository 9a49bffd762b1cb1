#!/usr/bin/env bash
# Adds a deb-src entry for the machine's Debian mirror, the same mirror, suites and
# signing key as its first deb entry for Debian's main archive, so that apt-get
# source can fetch a package's source. Run as root (or through sudo).
#   bash scripts/websources.sh
set -euo pipefail
list=/etc/apt/sources.list.d/glyphstat-sources.sources
entry=$(/usr/bin/python3 - <<'PY'
import glob, re, sys
# The deb822 files first, then the one-line lists.
for name in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")) + ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        text = open(name).read()
    except OSError:
        continue
    if name.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line:
                    continue
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.strip()
            if fields.get("enabled", "yes") == "no" or "deb" not in fields.get("types", "").split():
                continue
            uris, suites = fields.get("uris", "").split(), fields.get("suites", "").split()
            if not uris or not suites or any(suite.endswith("-security") for suite in suites):
                continue
            print("Types: deb-src")
            print("URIs:", uris[0])
            print("Suites:", " ".join(suites))
            print("Components:", fields.get("components", "main"))
            if "signed-by" in fields:
                print("Signed-By:", fields["signed-by"])
            sys.exit(0)
    else:
        for line in text.splitlines():
            words = line.split("#", 1)[0].split()
            if len(words) >= 4 and words[0] == "deb" and not words[2].endswith("-security"):
                options = [word for word in words[1:] if word.startswith("[")]
                rest = [word for word in words[1:] if not word.startswith("[")]
                print("Types: deb-src")
                print("URIs:", rest[0])
                print("Suites:", rest[1])
                print("Components:", " ".join(rest[2:]))
                signed = re.search(r"signed-by=(\S+?)\]?(\s|$)", " ".join(options))
                if signed:
                    print("Signed-By:", signed.group(1).rstrip("]"))
                sys.exit(0)
sys.exit("websources.sh: no deb entry for a Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d")
PY
)
if [ "$(id -u)" -eq 0 ]; then
  printf '%s\n' "$entry" >"$list"
  apt-get update -qq
else
  printf '%s\n' "$entry" | sudo tee "$list" >/dev/null
  sudo apt-get update -qq
fi
echo "websources.sh: added the deb-src entry $list" >&2
