#!/usr/bin/env bash
# Runs a command on a fresh Debian 12 machine of its own: a minimal root made by
# debootstrap, a clone of this repository in it, entered as a small container with mount
# and process namespaces of its own (pivot_root, not chroot, so that user namespaces, the
# test workers' namespaces and the engine's sandbox work inside as on a machine of its
# own). It prints the wall time of each run and, for the default command, where it went.
#
#   sudo scripts/fresh-root.sh [--root DIR] [--reuse] [--runs N] [COMMAND...]
#
#   COMMAND     run in the clone, default `make test`; for the default, each run is timed
#               as packages (make, then scripts/install-deps.sh), build (make test-build)
#               and tests (make test with the build up to date)
#   --root DIR  where the root is made (default /var/tmp/talvero-fresh-root)
#   --reuse     keep the root, the clone's build and the installed packages from an earlier
#               call (the clone is moved to this repository's HEAD); without it, any earlier
#               root is removed and a new one made from zero
#   --runs N    run the command N times in a row, stopping at the first failure (default 1)
#
# Needs root, debootstrap (installed when missing) and Debian's package archive (the one
# this machine's apt sources name, or MIRROR: scripts/apt-mirror.sh). Every mount is made
# inside the container's own mount namespace, so all of them go with it on any exit. Each
# run's output is kept in <root>/root/fresh-root-logs/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here/.." rev-parse --show-toplevel)
root=/var/tmp/talvero-fresh-root
reuse=0
runs=1
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=${2:?--root needs a folder}; shift 2 ;;
    --reuse) reuse=1; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --help|-h) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) echo "fresh-root.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "fresh-root.sh: --runs takes a positive number, not $runs" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root.sh: needs root (debootstrap, mount and process namespaces, pivot_root); try: sudo $0 $*" >&2
  exit 1
fi
say() { echo "fresh-root: $*"; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

"$here/install-deps.sh" install-check >/dev/null
mirror=$("$here/apt-mirror.sh")

if [ "$reuse" -eq 0 ] || [ ! -x "$root/usr/bin/apt-get" ]; then
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  say "debootstrap bookworm (minbase) into $root"
  start=$(now)
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { echo "fresh-root.sh: debootstrap failed, see $root.debootstrap.log" >&2; exit 1; }
  say "root made in $(seconds "$start" "$(now)") s"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
clone=$root/root/talvero
if [ -d "$clone/.git" ]; then
  git -C "$clone" fetch -q "$repo" HEAD
  git -C "$clone" reset -q --hard FETCH_HEAD
else
  git clone -q "$repo" "$clone"
fi
# The project's shared notes sit beside the clone as they sit beside this repository.
[ -d "$repo/../shared" ] && { rm -rf "$root/root/shared"; cp -r "$repo/../shared" "$root/root/shared"; }
say "clone of $(git -C "$clone" log -1 --format='%h %s')"
mkdir -p "$root/root/fresh-root-logs"

# The script that runs inside: each run in turn, its time, its log.
default=0
[ $# -eq 0 ] && default=1
printf '%q ' "$@" >"$root/root/fresh-root-command"
cat >"$root/root/fresh-root-run.sh" <<'INNER'
#!/bin/bash
set -uo pipefail
runs=$1 default=$2
cd /root/talvero
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }
# make itself first, for any command: a minimal root has none.
have_make() {
  command -v make >/dev/null || { apt-get -q update && apt-get install -y -q --no-install-recommends make; }
}
for i in $(seq "$runs"); do
  log=/root/fresh-root-logs/run-$i.log
  start=$(now)
  if [ "$default" -eq 1 ]; then
    have_make >"$log" 2>&1 && scripts/install-deps.sh >>"$log" 2>&1
    status=$?; packaged=$(now)
    [ $status -eq 0 ] && { make test-build >>"$log" 2>&1; status=$?; }
    built=$(now)
    [ $status -eq 0 ] && { make test >>"$log" 2>&1; status=$?; }
    done_at=$(now)
    times="packages $(seconds "$start" "$packaged") s, build $(seconds "$packaged" "$built") s, tests $(seconds "$built" "$done_at") s"
  else
    have_make >"$log" 2>&1 && eval "$(cat /root/fresh-root-command)" >>"$log" 2>&1
    status=$?; done_at=$(now); times=""
  fi
  verdict=green; [ $status -eq 0 ] || verdict="FAILED (status $status)"
  echo "fresh-root: run $i of $runs: $verdict in $(seconds "$start" "$done_at") s${times:+ ($times)}"
  if [ $status -ne 0 ]; then tail -n 40 "$log"; exit $status; fi
done
INNER

# The container: mount and process namespaces of its own, the root as its file system.
unshare --mount --pid --fork --propagation private -- /bin/bash -euc '
  root=$1; shift
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  cd "$root"
  mkdir -p .old-root
  pivot_root . .old-root
  cd /
  umount -l /.old-root
  rmdir /.old-root
  exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM=dumb bash /root/fresh-root-run.sh "$@"
' fresh-root "$root" "$runs" "$default" || status=$?
say "each run's output: $root/root/fresh-root-logs/"
exit "${status:-0}"
