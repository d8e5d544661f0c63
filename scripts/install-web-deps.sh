#!/usr/bin/env bash
# Installs what the web page's build needs, asking only for what is missing:
# Debian's emscripten, libxmp compiled with emcc from Debian's own source
# package (into build-web-deps/).
#   scripts/install-web-deps.sh [--browser]
#     --browser  also what the browser tests need: chromium and puppeteer-core
#                (tests/web/node_modules)
# apt-get as root, sudo otherwise. Nothing is written under /etc/apt: the
# source package is fetched with a private apt configuration in build-web-deps/.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build-web-deps"
browser=no
case "${1:-}" in
    --browser) browser=yes ;;
    "") ;;
    *) echo "usage: ${0##*/} [--browser]" >&2; exit 2 ;;
esac

install_node
install_missing dpkg-dev make

# The two that some machines cannot have: say so, and let the caller decide.
cannot=()
install_missing emscripten || cannot+=(emscripten)
if [ $browser = yes ]; then
    # chromium-sandbox (which Debian recommends with chromium) lets chromium
    # keep its sandbox where user namespaces are not allowed, as in a chroot.
    install_missing chromium chromium-sandbox || cannot+=(chromium)
    npm_packages "$root/tests/web"
fi
if [ ${#cannot[@]} -gt 0 ]; then
    echo "${0##*/}: cannot install ${cannot[*]}" >&2
    exit 1
fi

# Debian's emcc finds its JavaScript parser (acorn) only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs

# Earlier versions added a deb-src entry to the machine's own list; take it
# away if it is still there and is the one they wrote.
old=/etc/apt/sources.list.d/vgaport-deb-src.sources
if [ -f "$old" ] && [ "$(sed -n 1p "$old")" = "Types: deb-src" ] && [ "$(wc -l <"$old")" -eq 5 ] &&
   grep -qx 'Components: main' "$old"; then
    echo "removing $old (written by an earlier version of this script)" >&2
    if [ "$(id -u)" -eq 0 ]; then rm -f "$old"; else sudo rm -f "$old"; fi
fi

# libxmp for the page: the same version as the native build's. Only the
# loader of 31-instrument modules is listed in the copy's format table, so
# the linker leaves every other loader out; depackers and ProWizard are
# configured out.
xmp="$deps/libxmp"
if [ ! -f "$xmp/lib/libxmp.a" ]; then
    source_apt "$deps"
    version=$(dpkg-query -W -f='${Version}' libxmp-dev 2>/dev/null || true)
    rm -rf "$xmp" && mkdir -p "$xmp/lib" "$xmp/include"
    dir=$(fetch_source "libxmp${version:+=$version}")
    sed -i -E '/^\s*&libxmp_loader_/{/&libxmp_loader_mod,/!d}' "$dir/src/format.c"
    # --host: emcc's test programs are not run (this node cannot run them).
    (cd "$dir" && emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
        --disable-depackers --disable-prowizard >/dev/null && emmake make -j"$(nproc)" >/dev/null)
    cp "$dir/lib/libxmp.a" "$xmp/lib/" && cp "$dir/include/xmp.h" "$xmp/include/"
fi
