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
