#!/usr/bin/env bash
# Checks a built talvero-desktop .deb: its name, control fields and the files it installs,
# then Debian's own checker, lintian, which must find no error and no warning.
set -euo pipefail

deb=${1:?usage: check-package.sh talvero-desktop_<version>_<arch>.deb}
fail() { echo "check-package: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
# The project's version (CMakeLists.txt), which the package carries.
version=$(sed -n 's/^project(talvero_desktop VERSION \([^ ]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
[ "$(basename "$deb")" = "talvero-desktop_${version}_${arch}.deb" ] || fail "unexpected file name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = talvero-desktop ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libsoup-3.0-0 libc6 libstdc++6 \
              "libayatana-appindicator3-1 | libappindicator3-1" xdg-utils; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
recommends=$(field Recommends)
for dictionary in hunspell-nl hunspell-fr hunspell-de-de hunspell-en-us; do
  [[ "$recommends" == *"$dictionary"* ]] || fail "Recommends lacks $dictionary: $recommends"
done

# Regular files of the package, and its maintainer scripts: postinst and postrm alone,
# which put the AppArmor profile in /etc/apparmor.d and take it away.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort)
expected=$(sort <<'LIST'
/usr/bin/talvero-desktop
/usr/share/applications/com.talvero.desktop.desktop
/usr/share/doc/talvero-desktop/changelog.gz
/usr/share/doc/talvero-desktop/copyright
/usr/share/icons/hicolor/128x128/apps/com.talvero.desktop.png
/usr/share/icons/hicolor/256x256/apps/com.talvero.desktop.png
/usr/share/icons/hicolor/32x32/apps/com.talvero.desktop.png
/usr/share/icons/hicolor/64x64/apps/com.talvero.desktop.png
/usr/share/icons/hicolor/scalable/apps/com.talvero.desktop.svg
/usr/share/icons/hicolor/128x128/apps/talvero-desktop.png
/usr/share/icons/hicolor/256x256/apps/talvero-desktop.png
/usr/share/icons/hicolor/32x32/apps/talvero-desktop.png
/usr/share/icons/hicolor/64x64/apps/talvero-desktop.png
/usr/share/icons/hicolor/scalable/apps/talvero-desktop.svg
/usr/share/locale/de/LC_MESSAGES/talvero-desktop.mo
/usr/share/locale/en/LC_MESSAGES/talvero-desktop.mo
/usr/share/locale/fr/LC_MESSAGES/talvero-desktop.mo
/usr/share/locale/nl/LC_MESSAGES/talvero-desktop.mo
/usr/share/man/man1/talvero-desktop.1.gz
/usr/share/metainfo/com.talvero.desktop.metainfo.xml
/usr/share/talvero-desktop/apparmor/talvero-desktop
LIST
)
# A package built for a repository (TALVERO_APT_REPOSITORY) brings its APT source and
# the keyring that the source names.
if [[ "$files" == *"/usr/share/talvero-desktop/apt/talvero-desktop.sources"* ]]; then
  expected=$(sort <<<"$expected"$'\n'"/usr/share/keyrings/talvero-desktop-archive-keyring.gpg"$'\n'"/usr/share/talvero-desktop/apt/talvero-desktop.sources")
fi
[ "$files" = "$expected" ] || fail "files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files") || true)"
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' | sed 's|^\./||' | sort | xargs)
[ "$scripts" = "postinst postrm" ] || fail "maintainer scripts: $scripts"
dpkg-deb --info "$deb" postinst | grep -q "/etc/apparmor.d/talvero-desktop" || fail "postinst does not install the profile"
# Tags of the levels error and warning fail; info and pedantic tags are only shown.
status=0
report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
report=$(grep -v "running with root privileges" <<<"$report" || true)
[ "$status" -eq 0 ] || fail "lintian:"$'\n'"$report"
[ -z "$report" ] || echo "$report"
echo "check-package: $deb is fine (lintian: no error, no warning)"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
