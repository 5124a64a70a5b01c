#!/usr/bin/env bash
# Builds or updates a signed APT repository of talvero-desktop with Debian's own tools:
# the packages go to pool/main/t/talvero-desktop/ (those already there stay), then
# apt-ftparchive writes the Packages indexes and the Release file of the suite "stable"
# (component main), and gpg signs it as InRelease and Release.gpg with KEY.
#
#   scripts/make-apt-repository.sh [--only] REPOSITORY KEY [PACKAGE.deb...]
#
#   REPOSITORY  the folder that the web server publishes at the address the package was
#               built for (TALVERO_APT_REPOSITORY)
#   KEY         the signing key, as gpg names it (fingerprint, id or user id), from
#               GNUPGHOME when set; its public half must be the keyring the package
#               installs (TALVERO_APT_KEYRING)
#   --only      the pool holds the given packages alone (earlier ones are taken out)
set -euo pipefail

only=0
[ "${1:-}" = --only ] && { only=1; shift; }
repo=${1:?usage: make-apt-repository.sh [--only] REPOSITORY KEY [PACKAGE.deb...]}
key=${2:?usage: make-apt-repository.sh [--only] REPOSITORY KEY [PACKAGE.deb...]}
shift 2
fail() { echo "make-apt-repository: $*" >&2; exit 1; }
command -v apt-ftparchive >/dev/null || fail "needs apt-ftparchive (scripts/install-deps.sh apt-repository)"
command -v gpg >/dev/null || fail "needs gpg (scripts/install-deps.sh apt-repository)"
gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 || fail "no secret key $key to sign with"

pool=$repo/pool/main/t/talvero-desktop
mkdir -p "$pool"
[ "$only" -eq 1 ] && find "$pool" -name '*.deb' -delete
for deb in "$@"; do
  [ "$(dpkg-deb --field "$deb" Package)" = talvero-desktop ] || fail "$deb is no talvero-desktop package"
  # Under Debian's name for it, which apt-ftparchive goes by for the architecture.
  cp "$deb" "$pool/talvero-desktop_$(dpkg-deb --field "$deb" Version)_$(dpkg-deb --field "$deb" Architecture).deb"
done
[ -n "$(find "$pool" -name '*.deb')" ] || fail "no package in $pool"

cd "$repo"
suite=dists/stable
rm -rf "$suite"
architectures=$(find pool -name '*.deb' -exec dpkg-deb --field {} Architecture \; | sort -u | xargs)
for arch in $architectures; do
  index=$suite/main/binary-$arch
  mkdir -p "$index"
  apt-ftparchive --arch "$arch" packages pool >"$index/Packages"
  gzip -9nk "$index/Packages"
done
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=Talvero \
  -o APT::FTPArchive::Release::Label=Talvero \
  -o APT::FTPArchive::Release::Suite=stable \
  -o APT::FTPArchive::Release::Codename=stable \
  -o "APT::FTPArchive::Release::Architectures=$architectures" \
  -o APT::FTPArchive::Release::Components=main \
  -o "APT::FTPArchive::Release::Description=Talvero Desktop" \
  release "$suite" >"$suite/Release.new"
mv "$suite/Release.new" "$suite/Release"
gpg --batch --yes --local-user "$key" --clearsign --output "$suite/InRelease" "$suite/Release"
gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$suite/Release.gpg" "$suite/Release"
echo "make-apt-repository: $repo: $(find pool -name '*.deb' -printf '%f ' ) signed by $key"
