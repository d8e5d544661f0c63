#!/usr/bin/env bash
# Checks the README's set-up where a new user runs it: makes a throwaway
# Debian 12 root (mmdebstrap, minbase, with git, ca-certificates and sudo;
# apt entries as a stock image has them: deb822 in sources.list.d, no
# sources.list), clones this checkout's current commit into it as a user with
# sudo, with ../shared beside it, and runs the README's two commands there:
# scripts/build.sh (then the intro, which without a display says so in one
# line) and scripts/test.sh (then the intro under Xvfb, to its question).
# Then the package: scripts/package.sh, apt-get install of the .deb, both
# menu entries under Xvfb with no terminal, the manual pages, and the purge,
# after which no file of the package is left.
# Prints a verdict with the time taken and removes the root. Root only.
#   scripts/check-fresh.sh [CTEST-ARGS...]
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "${0##*/}: must run as root (it makes and enters a chroot)" >&2; exit 1; }
install_missing mmdebstrap
start=$(date +%s)

work=$(mktemp -d /var/tmp/check-fresh.XXXXXX)
fresh="$work/root"
mounts=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "== making a fresh Debian 12 root in $fresh"
quiet mmdebstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$fresh"
rm -f "$fresh/etc/apt/sources.list"
cat >"$fresh/etc/apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
cp /etc/resolv.conf "$fresh/etc/resolv.conf"
echo "127.0.0.1 $(hostname)" >>"$fresh/etc/hosts"
# The network this machine is on may pass TLS through a local authority: the
# root trusts what this machine trusts, and npm reads the system's bundle as
# it does here.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$fresh/usr/local/share/ca-certificates/"
    quiet chroot "$fresh" update-ca-certificates
    echo "cafile=/etc/ssl/certs/ca-certificates.crt" >"$fresh/etc/npmrc"
fi
chroot "$fresh" useradd -m -s /bin/bash user
echo 'user ALL=(ALL) NOPASSWD: ALL' >"$fresh/etc/sudoers.d/user"
# mount with its arguments; the last is the mount point, taken away at the end.
mount_in_root() {
    mount "$@"
    mounts+=("${*: -1}")
}
mount_in_root -t proc proc "$fresh/proc"
mount_in_root -t sysfs sys "$fresh/sys"
mount_in_root --bind /dev "$fresh/dev"
mount_in_root -t devpts -o newinstance,ptmxmode=0666 devpts "$fresh/dev/pts"
mount_in_root -t tmpfs -o mode=1777 shm "$fresh/dev/shm"

home="$fresh/home/user"
git clone -q --no-local "$root" "$home/vgaport"
git -C "$home/vgaport" checkout -q "$(git -C "$root" rev-parse HEAD)"
[ -d "$root/../shared" ] && cp -r "$root/../shared" "$home/shared"
chroot "$fresh" chown -R user:user /home/user

as_user() { chroot "$fresh" su - user -c "cd ~/vgaport && $1"; }
verdict=FAILED
steps=()
step() {
    local name=$1 t0
    t0=$(date +%s)
    echo "== $name"
    if as_user "$2"; then steps+=("$name: ok ($(( $(date +%s) - t0 )) s)"); else steps+=("$name: FAILED"); exit 1; fi
}
report() {
    echo
    echo "check-fresh: $verdict in $(( $(date +%s) - start )) s on a fresh Debian 12 root (commit $(git -C "$root" rev-parse --short HEAD))"
    printf '  %s\n' "${steps[@]}"
}
trap 'report; cleanup' EXIT

step "scripts/build.sh" "scripts/build.sh"
step "build/intro without a display" \
    "out=\$(build/intro </dev/null 2>&1); echo \"\$out\"; echo \"\$out\" | grep -q 'no graphical display'"
step "scripts/test.sh" "scripts/test.sh $*"
step "build/intro under Xvfb, to its question" \
    "out=\$(echo n | xvfb-run -a timeout 10 build/intro 2>&1); echo \"\$out\" | head -3; echo \"\$out\" | grep -q 'Sound Blaster (Y/N)'"

# The package, installed as a user installs it, started from its menu
# entries, then removed: the files of the root outside the package manager's
# own records and caches are the same before and after.
files() {
    chroot "$fresh" find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /home -o -path /root -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
        -o -path /var/lib/dpkg -o -path /var/tmp \) -prune -o -print | sort
}
step "scripts/package.sh" "scripts/package.sh"
files >"$work/before"
step "apt-get install ./build/zynthra-vga_*.deb" \
    "sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./build/zynthra-vga_*.deb >/dev/null"
step "the menu entries under Xvfb, no terminal" \
    "xvfb-run -a -s '-screen 0 1280x1024x24' python3 tests/install/installed.py system /usr"
step "the manual pages by name" \
    "for page in zynthra-intro zynthra-flicplay zynthra-fli2png zynthra-fli_encode zynthra-record; do man -w \$page; done"
step "apt-get purge --autoremove zynthra-vga" \
    "sudo DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --autoremove zynthra-vga >/dev/null"
files >"$work/after"
if ! diff "$work/before" "$work/after"; then
    steps+=("removing the package left the files above: FAILED")
    exit 1
fi
steps+=("removing the package left nothing: ok")
verdict=passed
