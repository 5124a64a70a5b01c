#!/usr/bin/env bash
# Prints the address of the Debian archive that this machine's apt takes its packages
# from (its first "deb" source for a release that is not a security suite), for tools that
# fetch from the same place (debootstrap). MIRROR, when set, wins.
#   scripts/apt-mirror.sh
set -euo pipefail
if [ -n "${MIRROR:-}" ]; then echo "$MIRROR"; exit 0; fi
mirror=$(
  {
    # One-line sources: deb [options] URI suite components...
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" && $3 !~ /-security/ { print $2 }'
    # deb822 sources: stanzas of Types, URIs, Suites... separated by blank lines.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
           {
             types = uris = suites = ""
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^Types:/) types = $i
               if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
               if ($i ~ /^Suites:/) suites = $i
             }
             if (types ~ /[ \t]deb([ \t]|$)/ && suites !~ /-security/ && uris != "") { split(uris, u, /[ \t]+/); print u[1] }
           }' "$f"
    done
  } | head -n1
)
[ -n "$mirror" ] || { echo "apt-mirror.sh: no Debian archive found in this machine's apt sources; set MIRROR" >&2; exit 1; }
echo "$mirror"
