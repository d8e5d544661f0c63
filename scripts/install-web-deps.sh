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

# This release's name: its suites are the ones libxmp's source comes from.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

# "URI SUITE" for each Debian entry of the machine's own binary sources, from
# one-line lists and deb822 .sources files alike, for this release's suites.
debian_entries() {
    local f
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

# Runs apt-get with the private configuration: its own source list, package
# lists and cache, so the machine's state is neither read for sources nor changed.
apt_private() {
    local sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    apt-get -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" "${sandbox[@]}" "$@"
}

# libxmp for the page: the same version as the native build's. Only the
# loader of 31-instrument modules is listed in the copy's format table, so
# the linker leaves every other loader out; depackers and ProWizard are
# configured out.
xmp="$deps/libxmp"
if [ ! -f "$xmp/lib/libxmp.a" ]; then
    apt="$deps/apt"
    rm -rf "$apt" && mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    entries=$(debian_entries)
    [ -n "$entries" ] || entries="http://deb.debian.org/debian $codename"
    while read -r uri suite; do
        echo "deb-src [signed-by=$keyring] $uri $suite main"
    done <<<"$entries" >"$apt/sources.list"
    echo "fetching libxmp's source from: $(tr '\n' ';' <<<"$entries")" >&2
    apt_private update -qq

    version=$(dpkg-query -W -f='${Version}' libxmp-dev 2>/dev/null || true)
    src="$deps/src"
    rm -rf "$src" "$xmp" && mkdir -p "$src" "$xmp/lib" "$xmp/include"
    (cd "$src" && apt_private source -qq "libxmp${version:+=$version}" >/dev/null)
    dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name 'libxmp-*' | head -1)
    [ -n "$dir" ] || { echo "apt-get source libxmp gave no source tree" >&2; exit 1; }
    sed -i -E '/^\s*&libxmp_loader_/{/&libxmp_loader_mod,/!d}' "$dir/src/format.c"
    # --host: emcc's test programs are not run (this node cannot run them).
    (cd "$dir" && emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
        --disable-depackers --disable-prowizard >/dev/null && emmake make -j"$(nproc)" >/dev/null)
    cp "$dir/lib/libxmp.a" "$xmp/lib/" && cp "$dir/include/xmp.h" "$xmp/include/"
fi
