#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
#   install-deps.sh         what make run, make test and make package need
#   install-deps.sh fuzz    also clang and libFuzzer, for make fuzz
#   install-deps.sh icons   also the icon tools of icons/make-icons.sh
#   install-deps.sh package also lintian, for make package-check
#   install-deps.sh install-check  also debootstrap, for scripts/check-install.sh
#   install-deps.sh apt-repository  also apt-utils and gnupg, for make apt-repository
#   install-deps.sh upgrade-check   also those and debootstrap, for make upgrade-check
# Idempotent: does nothing when everything is there. Uses sudo when not root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev
  # the SVG loader of GdkPixbuf: the theme's symbolic icons and the pages' SVG images
  librsvg2-common
  # tray icon, loaded at run time
  libayatana-appindicator3-1
  # the opener that open_downloads_folder starts
  xdg-utils
  # the engine's sandbox of the web content: bubblewrap and the D-Bus proxy
  bubblewrap xdg-dbus-proxy
  # spelling dictionaries: Dutch, French, German, English
  hunspell-nl hunspell-fr hunspell-de-de hunspell-en-us
  # the translations: msgfmt builds the catalogues, the menu entry and the AppStream
  # metadata from po/; xgettext checks that every text is in the template
  gettext
  # the locale sources from which the language tests compile their locales (localedef)
  locales
  # the .deb (make package) and the checks of installed files
  dpkg-dev file desktop-file-utils appstream
  # tests: display, bus, window tools, test platform and D-Bus peers
  libgtest-dev xvfb xauth x11-utils xdotool dbus-daemon python3 python3-pytest python3-gi gir1.2-glib-2.0
  python3-pytest-xdist  # parallel end-to-end workers (tests/e2e/run.py)
  gir1.2-gdkpixbuf-2.0  # the tray test reads the tray icon image
  gir1.2-gtk-3.0  # the drag source of the drag-and-drop tests
  weston       # a headless Wayland compositor: the end-to-end tests under Wayland
  openbox      # a small window manager, for the tests of maximised and minimised windows
  xsettingsd   # changes GTK settings of a running program in the theme test
  gnome-themes-extra-data  # the theme named Adwaita-dark, which the theme tests choose by name
  openssl  # a self-signed certificate for the TLS-error test
  poppler-utils  # pdftotext reads what the printing tests printed to a file
  nodejs   # runs the shipped page scripts in the command cross-check (unit tests)
  clang    # the core compiles with clang++ as well (unit tests), as the fuzz build needs
  # the emoji that starts the download notice (the package depends on it as well)
  fonts-noto-color-emoji
  # the window's texts as a screen reader reads them: a private accessibility bus and its
  # registry, and Atspi for python3-gi (tests/e2e/accessibility.py)
  at-spi2-core gir1.2-atspi-2.0
)
for group in "$@"; do
  case $group in
    # the libFuzzer binaries: clang with its libFuzzer and sanitizer runtimes
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # icon drawing (icons/make-icons.sh); the build uses the committed icons
    icons) packages+=(librsvg2-bin icnsutils icoutils) ;;
    # Debian's own package checks (make package-check)
    package) packages+=(lintian) ;;
    # a clean Debian 12 root to install the package into (scripts/check-install.sh)
    install-check) packages+=(debootstrap) ;;
    # a signed APT repository: apt-ftparchive writes its indexes, gpg signs them
    apt-repository) packages+=(apt-utils gnupg) ;;
    # the upgrade check in a clean Debian 12 root (scripts/check-upgrade.sh)
    upgrade-check) packages+=(debootstrap apt-utils gnupg) ;;
    *) echo "install-deps.sh: unknown group $group (fuzz, icons, package, install-check, apt-repository, upgrade-check)" >&2
       exit 2 ;;
  esac
done

# One dpkg-query for all of them: make unit and make test start here every time.
installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
            sed -n 's/^installed //p' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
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
