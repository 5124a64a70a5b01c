#!/usr/bin/env bash
# Upgrades as an office gets them, checked in a clean Debian 12 root made by debootstrap,
# with the package's APT repository served on loopback and signed by a throw-away key:
#   - version N, built for that repository, installs from it, and its source is in place;
#   - a repository whose Release or Packages was changed after signing, or that is signed
#     by another key, is refused by apt, and nothing changes;
#   - N+1 published: apt-get update && apt-get upgrade installs it;
#   - a repository that goes back to N offers no downgrade;
#   - remove and purge take the source and the keyring away, and say so.
#
#   sudo scripts/check-upgrade.sh [root]
#
# Builds the package itself (build/upgrade-check, for the loopback repository) and runs Debian's package checks on it (scripts/check-package.sh). N+1 is
# that package with its version raised (dpkg-deb). Needs root, debootstrap and network
# access to Debian's package archive (the one this machine's apt sources name, or MIRROR:
# scripts/apt-mirror.sh). The root (default /var/tmp/talvero-upgrade-root) is made once
# and reused. Slow: several minutes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo_root=$(cd "$here/.." && pwd)
root=${1:-/var/tmp/talvero-upgrade-root}
say() { echo "check-upgrade: $*"; }
fail() { echo "check-upgrade: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
"$here/install-deps.sh" upgrade-check package
mirror=$("$here/apt-mirror.sh")

work=$(mktemp -d /tmp/talvero-upgrade.XXXXXX)
server_pid=""
mounts=()
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Two throw-away keys: the repository's, and another one.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
for name in repository other; do
  gpg --batch --quiet --passphrase '' --quick-gen-key "Talvero $name test key <$name@talvero.invalid>" \
    ed25519 sign never 2>/dev/null
done
fingerprint() { gpg --batch --quiet --with-colons --list-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'; }
key=$(fingerprint repository@talvero.invalid)
other=$(fingerprint other@talvero.invalid)
gpg --batch --export "$key" >"$work/keyring.gpg"

# The repository's address: a free loopback port, which the root shares with this machine.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address=http://127.0.0.1:$port/talvero

say "building version N for $address"
build=$repo_root/build/upgrade-check
# Optimised as the test build is (make test-configure), whose compiled objects ccache
# then serves: the check is of the package and apt, not of the compiler's work.
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTALVERO_APT_REPOSITORY="$address" -DTALVERO_APT_KEYRING="$work/keyring.gpg" >/dev/null
cmake --build "$build" -j "${JOBS:-2}" >/dev/null
rm -f "$build"/talvero-desktop_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb_n=$(ls "$build"/talvero-desktop_*.deb)
version_n=$(dpkg-deb --field "$deb_n" Version)
"$here/check-package.sh" "$deb_n" >/dev/null || fail "the package for the repository: scripts/check-package.sh $deb_n"

# N+1: the same package with the last part of its version raised.
version_next=${version_n%.*}.$(( ${version_n##*.} + 1 ))
dpkg-deb --raw-extract "$deb_n" "$work/next"
sed -i "s/^Version: .*/Version: $version_next/" "$work/next/DEBIAN/control"
deb_next=$work/talvero-desktop_${version_next}_$(dpkg-deb --field "$deb_n" Architecture).deb
dpkg-deb --root-owner-group --build "$work/next" "$deb_next" >/dev/null

# The repository, served as the web server of an office's repository would serve it.
served=$work/served
publish() {  # publish <key> <package>...: the pool holds these packages alone
  local signer=$1; shift
  "$here/make-apt-repository.sh" --only "$served/talvero" "$signer" "$@" >/dev/null
}
publish "$key" "$deb_n"
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$served" "$port" >"$work/server.log" 2>&1 &
server_pid=$!

if [ ! -x "$root/usr/bin/apt-get" ]; then
  say "debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    fail "debootstrap: see $root.debootstrap.log"
fi
mount_in() {  # mount_in <what> <where> [options...]
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounts=("$root$2" "${mounts[@]}")
}
mount_in proc /proc -t proc
mount_in /dev /dev --bind
mount_in devpts /dev/pts -t devpts
mount_in tmpfs /tmp -t tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600 "$@"; }
installed() { in_root dpkg-query -W -f='${db:Status-Status} ${Version}' talvero-desktop 2>/dev/null || true; }
source_file=/etc/apt/sources.list.d/talvero-desktop.sources
keyring=/usr/share/keyrings/talvero-desktop-archive-keyring.gpg

# A root that an earlier run left with the package: back to none.
apt purge talvero-desktop >/dev/null 2>&1 || true
rm -f "$root$source_file"

say "version $version_n from the repository"
# The first install takes the source that the package itself brings, from the package.
mkdir -p "$work/n"
dpkg-deb --extract "$deb_n" "$work/n"
cp "$work/n/usr/share/talvero-desktop/apt/talvero-desktop.sources" "$root$source_file"
mkdir -p "$root/usr/share/keyrings"
cp "$work/n$keyring" "$root$keyring"
apt update >"$work/update.log" 2>&1 || fail "apt-get update: $(cat "$work/update.log")"
apt install --no-install-recommends talvero-desktop >"$work/install.log" 2>&1 ||
  fail "apt-get install: $(tail -n 20 "$work/install.log")"
[ "$(installed)" = "installed $version_n" ] || fail "installed: $(installed)"
grep -q "updates come from $address/" "$work/install.log" || fail "postinst did not say where updates come from"
cmp -s "$root$source_file" "$work/n/usr/share/talvero-desktop/apt/talvero-desktop.sources" ||
  fail "$source_file is not the package's source"
grep -qx "Signed-By: $keyring" "$root$source_file" || fail "the source is not signed by $keyring"
[ -z "$(ls -A "$root/etc/apt/trusted.gpg.d" 2>/dev/null | grep -i talvero || true)" ] ||
  fail "the key is in apt's trusted folder"
in_root dpkg -S "$keyring" >/dev/null || fail "the keyring is not the package's file"

# Each refused repository: apt-get update reports it, and the next upgrade changes nothing.
refused() {  # refused <what> <expected text of apt>
  local what=$1 expected=$2
  apt update >"$work/update.log" 2>&1 || true
  grep -q -- "$expected" "$work/update.log" || fail "$what: apt did not refuse it:"$'\n'"$(cat "$work/update.log")"
  apt upgrade >"$work/upgrade.log" 2>&1 || fail "$what: apt-get upgrade: $(tail -n 20 "$work/upgrade.log")"
  [ "$(installed)" = "installed $version_n" ] || fail "$what: installed: $(installed)"
  # Read whole first: grep -q would end the pipe early, which pipefail takes for a failure.
  policy=$(in_root apt-cache policy talvero-desktop)
  grep -qE "Candidate: $version_n[[:space:]]*$" <<<"$policy" || fail "$what: apt offers $policy"
  say "refused: $what"
}
dist=$served/talvero/dists/stable
index=$dist/main/binary-$(dpkg-deb --field "$deb_n" Architecture)
publish "$other" "$deb_n" "$deb_next"
refused "signed by another key" "NO_PUBKEY\|not signed"
publish "$key" "$deb_n" "$deb_next"
sed -i 's/^Suite: stable$/Suite: stab1e/' "$dist/InRelease" "$dist/Release"
refused "Release changed after signing" "BADSIG\|not signed"
publish "$key" "$deb_n" "$deb_next"
sed -i "s/^Version: $version_n\$/Version: 9:$version_n/" "$index/Packages"
gzip -9nc "$index/Packages" >"$index/Packages.gz"
refused "Packages changed after signing" "Hash Sum mismatch\|unexpected size"

say "version $version_next published: apt-get update && apt-get upgrade"
publish "$key" "$deb_n" "$deb_next"
apt update >"$work/update.log" 2>&1 || fail "apt-get update: $(cat "$work/update.log")"
apt upgrade >"$work/upgrade.log" 2>&1 || fail "apt-get upgrade: $(tail -n 20 "$work/upgrade.log")"
[ "$(installed)" = "installed $version_next" ] || fail "after the upgrade: $(installed)"

say "the repository back at $version_n: no downgrade"
publish "$key" "$deb_n"
apt update >"$work/update.log" 2>&1 || fail "apt-get update: $(cat "$work/update.log")"
apt upgrade >"$work/upgrade.log" 2>&1 || fail "apt-get upgrade: $(tail -n 20 "$work/upgrade.log")"
[ "$(installed)" = "installed $version_next" ] || fail "after the repository went back: $(installed)"
[ -z "$(in_root apt list --upgradable 2>/dev/null | grep talvero || true)" ] || fail "a downgrade is offered"

say "remove, then purge"
apt remove talvero-desktop >"$work/remove.log" 2>&1 || fail "apt-get remove: $(cat "$work/remove.log")"
grep -q "removed the APT source $source_file and the keyring $keyring" "$work/remove.log" ||
  fail "remove did not say what it removed: $(cat "$work/remove.log")"
[ ! -e "$root$source_file" ] && [ ! -e "$root$keyring" ] || fail "remove left the source or the keyring"
cp "$deb_next" "$root/tmp/next.deb"
apt install --no-install-recommends /tmp/next.deb >/dev/null 2>&1 || fail "installing $version_next again"
apt purge talvero-desktop >"$work/purge.log" 2>&1 || fail "apt-get purge: $(cat "$work/purge.log")"
grep -q "removed the APT source $source_file" "$work/purge.log" || fail "purge did not say what it removed"
[ ! -e "$root$source_file" ] && [ ! -e "$root$keyring" ] || fail "purge left the source or the keyring"
say "installed from a signed repository, upgraded by apt, tampering and other keys refused, no downgrade: fine"
