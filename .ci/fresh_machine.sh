#!/usr/bin/env bash
# The README followed on a fresh machine: a minimal Debian 12 root made with
# debootstrap, a clone of this repository in it, and the README's own install
# lines and commands run verbatim, in order, as root with sudo (as a reader
# types them). Then, inside that root, the .deb is linted, installed, run,
# and removed, and packages built from `git archive` output must equal those
# built from the checkout.
#
#   .ci/fresh_machine.sh [WORK_DIR]      (default: build-fresh; needs root)
#
# The base root is cached by date under /var/cache/romsift-ci, so that runs on
# one day share it and a new day starts from the mirror again.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
work=$(realpath -m "${1:-build-fresh}")
root=$work/root
suite=bookworm

# The Debian mirror apt already uses for this suite, read from its sources:
# one-line ("deb URL SUITE ...") and deb822 ("URIs:" with "Suites:") forms.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk -v suite="$suite" '
    /^deb / { sub(/\[[^]]*\] /, ""); if ($3 == suite) { print $2; exit } }
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uris != "") { print uris; exit } }
    /^$/ { uris = "" }' || true)
[ -n "$mirror" ] || { echo "fresh_machine: no Debian mirror for $suite in apt's sources" >&2; exit 1; }
echo "mirror: $mirror"

# Mounts under the root are undone in the reverse order, and the root is
# removed only when nothing is mounted under it any more, and then without
# leaving its own file system: a bind mount that survived would otherwise
# lead rm into the host's /dev or /sys.
mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || echo "fresh_machine: cannot unmount ${mounted[i]}" >&2
  done
  mounted=()
}
mounts_under() { awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts; }
remove_root() {
  local left
  left=$(mounts_under "$root")
  if [ -n "$left" ]; then
    echo "fresh_machine: still mounted under $root, not removing it: $left" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
}
trap unmount_all EXIT

cache=/var/cache/romsift-ci/$suite-minbase-$(date -u +%F).tar
if [ ! -f "$cache" ]; then
  rm -rf "$work/base" && mkdir -p "$work/base" "$(dirname "$cache")"
  rm -f /var/cache/romsift-ci/$suite-minbase-*.tar # an older day's root
  debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -30 "$work/debootstrap.log"; exit 1; }
  tar -C "$work/base" -cf "$cache.part" . && mv "$cache.part" "$cache"
  rm -rf "$work/base"
fi
# What an interrupted earlier run left mounted, deepest first.
mounts_under "$root" | sort -r | while read -r path; do umount "$path"; done
remove_root
mkdir -p "$root"
tar -C "$root" -xf "$cache"

for path in /proc /sys /dev /dev/pts; do
  mount --bind "$path" "$root$path"
  mounted+=("$root$path")
done
cp /etc/resolv.conf /etc/hosts "$root/etc/"

# A reader's machine has sudo; apt-get's question is answered as a reader
# would answer it.
in_root() {
  chroot "$root" env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -euo pipefail -c "$1"
}
in_root "apt-get update -q && apt-get install -y -q sudo >/dev/null"
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90answer-yes"

# The real program of ../shared/testdata, for the round trip below.
real_program=$repo/../shared/testdata/tetris.bin
[ -f "$real_program" ] || { echo "fresh_machine: $real_program is missing: no real program to pack" >&2; exit 1; }
cp "$real_program" "$root/tmp/tetris.bin"

git clone -q "$repo" "$root/src/romsift"
mkdir -p "$root/src/romsift-archive"
git -C "$repo" archive HEAD | tar -x -C "$root/src/romsift-archive"

for block in install-build example own-card install-tests tests install-page page install-packages packages; do
  commands=$(.ci/readme_block.sh "$block")
  printf '\n---- README, %s:\n%s\n' "$block" "$commands"
  in_root "cd /src/romsift && $commands"
done

printf '\n---- the .deb, as a user installs it\n'
# shellcheck disable=SC2016 # expanded in the root's shell, not here
in_root '
  cd /src/romsift
  deb=$(ls build-release/romsift_*_amd64.deb)
  .ci/check_deb.sh "$deb"
  sudo apt-get install -q man-db >/dev/null # for man -w, below
  sudo dpkg -i "$deb"
  [ "$(command -v romsift)" = /usr/bin/romsift ] && [ "$(command -v romsift-pack)" = /usr/bin/romsift-pack ]
  [ "$(command -v romsift-unpack)" = /usr/bin/romsift-unpack ]
  romsift build/example.gme /tmp/example.bin
  romsift-pack /tmp/example.bin /tmp/example-card.gme
  man -w romsift && man -w romsift-pack && man -w romsift-unpack
  # Every program of a card: the real program and the one of the example card,
  # on one card, unpack into two files, which pack into a card that unpacks
  # into the same two files, names and bytes.
  romsift-pack /tmp/tetris.bin build/example.gme /tmp/two.gme
  romsift-unpack /tmp/two.gme /tmp/two
  [ "$(ls /tmp/two | wc -l)" -eq 2 ]
  romsift-pack /tmp/two/*.bin /tmp/again.mcr
  romsift-unpack /tmp/again.mcr /tmp/again
  diff -r /tmp/two /tmp/again
  # The round trip on a real program, through both card forms: romsift gives
  # back the program as packed (its last bytes are zeros, which the padding
  # to 16 restores).
  for card in /tmp/tetris.gme /tmp/tetris.mcr; do
    romsift-pack /tmp/tetris.bin "$card"
    romsift "$card" "$card.bin"
    cmp "$card.bin" /tmp/tetris.bin
  done
  # Your own card, with the real program: added to the example card beside
  # its saves, replaced by a newer build in one step, moved as a .mcs onto a
  # card of its own, and cut back out by romsift, byte for byte.
  romsift-pack --onto build/example.gme /tmp/tetris.bin /tmp/own.gme
  romsift-unpack --list /tmp/own.gme | grep -qx "BISCPSP57132: live program, block 1: てとりす"
  romsift-unpack --list /tmp/own.gme | grep -qx "BESLES-00000NOTES: live save, block 6: NOTES"
  romsift-pack --onto /tmp/own.gme --remove BISCPSP57132 /tmp/tetris.bin /tmp/own.gme
  romsift-unpack --list /tmp/own.gme | grep -qx "BISCPSP57132: deleted program, block 1: てとりす"
  romsift-unpack --list /tmp/own.gme | grep -qx "BISCPSP57132: live program, block 2: てとりす"
  romsift-unpack --mcs /tmp/own.gme /tmp/own-saves
  romsift-pack /tmp/own-saves/BISCPSP57132.mcs /tmp/moved.mcr
  romsift /tmp/moved.mcr /tmp/moved.bin
  cmp /tmp/moved.bin /tmp/tetris.bin
  if romsift-pack /tmp/tetris.bin /tmp/own.gme; then
    echo "romsift-pack replaced a card of game saves"; exit 1
  fi
  sudo dpkg -r romsift
  hash -r
  if command -v romsift || command -v romsift-pack || command -v romsift-unpack || [ -e /usr/share/man/man1/romsift.1.gz ]; then
    echo "dpkg -r left romsift behind"; exit 1
  fi'

printf '\n---- packages from git archive output equal those from the checkout\n'
in_root "cd /src/romsift-archive && $(.ci/readme_block.sh packages) >/dev/null"
cat "$root/src/romsift/build-release/SHA256SUMS"
cmp "$root/src/romsift/build-release/SHA256SUMS" "$root/src/romsift-archive/build-release/SHA256SUMS" ||
  { echo "packages from git archive output differ from the checkout's"; exit 1; }
unmount_all
remove_root
echo "the README holds on a fresh machine"
