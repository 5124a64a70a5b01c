#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: does nothing when everything is there. Uses sudo when not root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev
  # tray icon, loaded at run time
  libayatana-appindicator3-1
  # the opener that open_downloads_folder starts
  xdg-utils
  # spelling dictionaries: Dutch, French, German, English
  hunspell-nl hunspell-fr hunspell-de-de hunspell-en-us
  # the .deb (make package) and the checks of installed files
  dpkg-dev file desktop-file-utils appstream
  lintian      # Debian's own package checks (make package-check)
  debootstrap  # scripts/check-install.sh: a clean Debian 12 root to install the package into
  # tests: display, bus, window tools, test platform and D-Bus peers
  libgtest-dev xvfb xauth x11-utils xdotool dbus-daemon python3 python3-pytest python3-gi gir1.2-glib-2.0
  gir1.2-gdkpixbuf-2.0  # the tray test reads the tray icon image
  gir1.2-gtk-3.0  # the drag source of the drag-and-drop tests
  # fuzz targets: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  weston       # a headless Wayland compositor: the end-to-end tests under Wayland
  openbox      # a small window manager, for the tests of maximised and minimised windows
  xsettingsd   # changes GTK settings of a running program in the theme test
  openssl  # a self-signed certificate for the TLS-error test
  # icon drawing (icons/make-icons.sh)
  librsvg2-bin icnsutils icoutils
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt run (an unattended upgrade, a parallel build) instead of failing.
apt=(apt-get -o DPkg::Lock::Timeout=600)
$sudo "${apt[@]}" update -q
$sudo "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
