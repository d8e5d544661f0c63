#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need.
#   --tests  also the tools of the tests, benchmarks, fuzzers and house
#            checks (clang-format, shellcheck, eslint into node_modules/)
#   --web    also what the web page's build and its browser tests need
#            (scripts/install-web-deps.sh)
#   --package  also what scripts/package.sh needs (dpkg-dev, lintian)
#   --windows  also what scripts/build-windows.sh needs (MinGW-w64, the tools
#              that fetch and build the libraries' sources, zip) and Wine for
#              its tests (where Wine cannot be installed, those tests skip)
# Idempotent: asks apt only for what is missing. apt-get as root, sudo otherwise.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)

tests=no web=no package=no windows=no
for arg in "$@"; do
    case "$arg" in
        --tests) tests=yes ;;
        --web) web=yes ;;
        --package) package=yes ;;
        --windows) windows=yes ;;
        *) echo "usage: ${0##*/} [--tests] [--web] [--package] [--windows]" >&2; exit 2 ;;
    esac
done

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libxmp-dev libpng-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)
if [ $tests = yes ]; then
    packages+=(
        libgtest-dev
        clang
        xvfb xauth xdotool imagemagick x11-utils
        ffmpeg
        tmux python3 sox console-data
        clang-format shellcheck
        man-db desktop-file-utils appstream lintian
    )
fi
if [ $package = yes ]; then
    packages+=(dpkg-dev lintian)
fi
if [ $windows = yes ]; then
    packages+=(g++-mingw-w64-x86-64-posix dpkg-dev make zip)
fi
install_missing "${packages[@]}"

# The fuzzers' sanitizer runtime is versioned as clang is: take the one of
# the clang that is installed.
if [ $tests = yes ]; then
    install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi

# eslint, for the house checks (scripts/lint.sh), into node_modules/.
if [ $tests = yes ]; then
    install_node
    npm_packages "$root"
fi

# Wine runs the Windows build's tests; a machine that cannot have it still
# builds the Windows folder, and those tests skip, saying so.
if [ $windows = yes ]; then
    install_missing wine wine64 || echo "${0##*/}: cannot install Wine: the Windows build's tests will not run" >&2
fi

if [ $web = yes ]; then
    "$root/scripts/install-web-deps.sh" --browser
fi
