# shellcheck shell=bash
# Sourced by the set-up scripts: strict mode, a report of the failing step,
# and one way to install Debian packages.

set -euo pipefail
set -o errtrace

# Any failing command ends the script with the command, its script and line.
# shellcheck disable=SC2154  # status is set inside the trap's own text
trap 'status=$?; echo "${0##*/}: failed (status $status) at ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND" >&2; exit $status' ERR

# The packages of those named that dpkg does not list as installed.
missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# Runs apt-get as root, through sudo otherwise (without a password prompt
# when there is no terminal to answer it).
apt_get() {
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
        [ -t 0 ] || sudo+=(-n)
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "$@"
}

# Installs those of the named packages that are missing; returns non-zero,
# with apt-get's own messages, when that fails.
install_missing() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Node.js and npm. A Node.js that comes with its own npm (as NodeSource's
# does) needs no Debian npm, which would conflict with it.
install_node() {
    local node=(nodejs)
    command -v npm >/dev/null || node+=(npm)
    install_missing "${node[@]}"
}

# npm ci in a folder whose packages are missing or older than its lock file.
npm_packages() {
    if [ ! -f "$1/node_modules/.package-lock.json" ] || [ "$1/package-lock.json" -nt "$1/node_modules/.package-lock.json" ]; then
        (cd "$1" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# Runs a command with its output held back, showing it only when it fails.
quiet() {
    local log
    if ! log=$("$@" 2>&1); then
        echo "$log" >&2
        echo "${0##*/}: failed: $* (its output above)" >&2
        return 1
    fi
}

# Debian source packages, fetched with a private apt configuration: its own
# source list, package lists and cache in a folder of the caller's, so the
# machine's state is neither read for sources nor changed. Its entries are
# deb-src twins of the machine's own Debian entries for this release.
#   source_apt DIR              makes the configuration in DIR/apt and
#                               fetches its package lists
#   fetch_source NAME[=VERSION] unpacks that source package under DIR/src and
#                               prints its tree's path
source_apt_dir=

# This release's name: its suites are the ones the sources come from.
release_codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}"); }

# "URI SUITE" for each Debian entry of the machine's own binary sources, from
# one-line lists and deb822 .sources files alike, for this release's suites.
debian_entries() {
    local f codename
    codename=$(release_codename)
    {
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' "$f"
        done
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            awk 'BEGIN { RS = "" }
                 { types = uris = suites = ""; enabled = "yes"
                   n = split($0, lines, "\n")
                   for (j = 1; j <= n; j++) {
                     line = lines[j]
                     if (line ~ /^#/) continue
                     key = tolower(line); sub(/:.*/, "", key); value = line; sub(/^[^:]*:[ \t]*/, "", value)
                     if (key == "types") types = value
                     else if (key == "uris") uris = value
                     else if (key == "suites") suites = value
                     else if (key == "enabled") enabled = tolower(value)
                   }
                   if (enabled == "no" || (" " types " ") !~ / deb /) next
                   nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
                   for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b] }' "$f"
        done
    } | awk -v c="$codename" '$1 ~ /^https?:/ && ($2 == c || index($2, c "-") == 1)' | sort -u
}

# apt-get with the private configuration of source_apt.
apt_private() {
    local apt=$source_apt_dir/apt sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    apt-get -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" "${sandbox[@]}" "$@"
}

source_apt() {
    local apt=$1/apt keyring=/usr/share/keyrings/debian-archive-keyring.gpg entries uri suite
    source_apt_dir=$1
    rm -rf "$apt" && mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    entries=$(debian_entries)
    [ -n "$entries" ] || entries="http://deb.debian.org/debian $(release_codename)"
    while read -r uri suite; do
        echo "deb-src [signed-by=$keyring] $uri $suite main"
    done <<<"$entries" >"$apt/sources.list"
    echo "fetching Debian sources from: $(tr '\n' ';' <<<"$entries")" >&2
    apt_private update -qq
}

fetch_source() {
    local src=$source_apt_dir/src name=${1%%=*} dir
    mkdir -p "$src"
    rm -rf "${src:?}/$name"-* "${src:?}/$name"_*
    (cd "$src" && apt_private source -qq "$1" >/dev/null)
    dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$name-*" | head -1)
    [ -n "$dir" ] || { echo "apt-get source $1 gave no source tree" >&2; return 1; }
    echo "$dir"
}
