#!/usr/bin/env bash
# Installs the package into a clean Debian 12 root made by debootstrap, starts the
# program from its menu entry there (gtk-launch under Xvfb), checks the window's
# WM_CLASS against the entry's StartupWMClass and that the launcher's start-up
# notification completes, and checks that `apt-get remove` leaves no file behind.
#
#   sudo scripts/check-install.sh build/release/talvero-desktop_1.0.0_amd64.deb [root]
#
# Needs root, debootstrap and network access to Debian's package archive (the one this
# machine's apt sources name, or MIRROR: scripts/apt-mirror.sh). The root (default
# /var/tmp/talvero-install-root) is made once and reused: a fresh one is made when the
# folder is missing. Slow: several minutes.
set -euo pipefail

deb=$(realpath "${1:?usage: check-install.sh talvero-desktop_<version>_<arch>.deb [root]}")
root=${2:-/var/tmp/talvero-install-root}
mirror=$("$(dirname "$0")/apt-mirror.sh")
say() { echo "check-install: $*"; }
fail() { echo "check-install: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
"$(dirname "$0")/install-deps.sh" install-check

if [ ! -x "$root/usr/bin/apt-get" ]; then
  say "debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    fail "debootstrap: see $root.debootstrap.log"
fi

mounts=()
mount_in() {  # mount_in <what> <where> [options...]
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounts=("$root$2" "${mounts[@]}")
}
cleanup() {
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in proc /proc -t proc
mount_in /dev /dev --bind
mount_in devpts /dev/pts -t devpts
mount_in tmpfs /tmp -t tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600 "$@"; }

cp "$deb" "$root/tmp/package.deb"
say "apt-get install: the tools of the check, then the package with its dependencies"
apt update >/dev/null
apt install --no-install-recommends xvfb xauth x11-utils xdotool libgtk-3-bin >/dev/null
apt install --no-install-recommends /tmp/package.deb >/dev/null
# What is on disk with the dependencies but without the package: the state to come back to.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /root \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune -o -print | sort
}
apt remove talvero-desktop >/dev/null
before=$(snapshot)
apt install --no-install-recommends /tmp/package.deb >/dev/null
[ -x "$root/usr/bin/talvero-desktop" ] || fail "the program is not installed"

say "gtk-launch com.talvero.desktop.desktop under Xvfb"
entry="$root/usr/share/applications/com.talvero.desktop.desktop"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wm_class" ] || fail "the menu entry has no StartupWMClass"
cat >"$root/tmp/launch.sh" <<'SCRIPT'
#!/bin/sh
# Runs inside the root: a display, a watcher of the start-up notification messages on
# the root window, the launcher, then the facts of the program's window.
set -eu
export HOME=/tmp/home DISPLAY=:77 XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :77 -screen 0 1600x1000x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# Start-up notification messages go to the root window as client messages; xev lists them.
xev -root -event property >/tmp/xev.log 2>&1 &
sleep 0.5
# The entry's id is com.talvero.desktop.desktop: gtk-launch takes a name that already ends
# in ".desktop" for the whole file name, so the short form would name no entry.
gtk-launch com.talvero.desktop.desktop
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Talvero - Belgian Invoicing$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window"; exit 1; }
sleep 2
echo "WM_CLASS: $(xprop -id "$window" WM_CLASS)"
echo "pid: $(xdotool getwindowpid "$window")"
echo "startup id: $(tr '\0' '\n' </proc/"$(xdotool getwindowpid "$window")"/environ | sed -n 's/^DESKTOP_STARTUP_ID=//p')"
echo "startup messages: $(grep -c '_NET_STARTUP_INFO_BEGIN' /tmp/xev.log || true)"
kill "$(xdotool getwindowpid "$window")"
SCRIPT
chmod +x "$root/tmp/launch.sh"
report=$(in_root /tmp/launch.sh) || fail "launch: $report"
echo "$report" | sed 's/^/  /'
grep -q "^WM_CLASS: WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"\$" <<<"$report" ||
  fail "WM_CLASS is not the entry's StartupWMClass $wm_class"
grep -q '^startup id: .\+' <<<"$report" || fail "the launcher passed no start-up id"
# Two messages: "new:" from the launcher, "remove:" from the program once its window shows.
grep -q '^startup messages: [2-9]' <<<"$report" || fail "the start-up notification did not complete"

say "apt-get remove talvero-desktop"
apt remove talvero-desktop >/dev/null
after=$(snapshot)
left=$(comm -13 <(echo "$before") <(echo "$after"))
gone=$(comm -23 <(echo "$before") <(echo "$after"))
[ -z "$left$gone" ] || fail "remove left a different tree: left ${left:-nothing}; gone ${gone:-nothing}"
say "installed from the package, started from its menu entry, removed without a trace: fine"
