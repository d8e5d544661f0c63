#!/usr/bin/env bash
# The Windows folder: installs what is missing (MinGW-w64, Wine), builds the
# libraries from Debian's source packages with MinGW into build-windows-deps/
# (static: SDL2, zlib, libpng, GoogleTest; libxmp a DLL, for its LGPL),
# cross-builds the tree into build-windows/ (intro.exe, flicplay.exe,
# fli2png.exe, fli_encode.exe and the tests) and packs
# build-windows/<release>-windows-x64.zip.
#   scripts/build-windows.sh
#   WINDOWS_DEPS=FOLDER  the libraries built elsewhere by this script (its
#                        build-windows-deps/), not built again here
#   JOBS=N               parallel jobs (default: the processors)
# The generators run on this machine: they come from the native build in
# build/ (scripts/build.sh runs first when there is none). The tests run
# under Wine (cd build-windows && ctest) in Wine prefixes of the build's own,
# made here.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
"$root/scripts/install-deps.sh" --windows

triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
deps=${WINDOWS_DEPS:-$root/build-windows-deps}
deps=$(mkdir -p "$deps" && cd "$deps" && pwd)

# One library from its Debian source into $deps, once: a stamp in
# $deps/built/ names the source tree it was built from.
#   build_dep SOURCE-PACKAGE LICENCE-FILE COMMAND...
# COMMAND runs in the source tree; LICENCE-FILE (in that tree) is kept as
# $deps/licences/SOURCE-PACKAGE.txt for the zip.
build_dep() {
    local name=$1 licence=$2 dir
    shift 2
    [ -f "$deps/built/$name" ] && return 0
    [ -n "$source_apt_dir" ] || source_apt "$deps"
    dir=$(fetch_source "$name")
    echo "building $(basename "$dir") for Windows" >&2
    (cd "$dir" && quiet "$@")
    mkdir -p "$deps/licences" "$deps/built"
    cp "$dir/$licence" "$deps/licences/$name.txt"
    basename "$dir" >"$deps/built/$name"
}

# CMake projects with the tree's toolchain file, installed into $deps.
cmake_dep() {
    cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DWINDOWS_DEPS="$deps" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "$@" &&
        cmake --build build-mingw -j"$jobs" && cmake --install build-mingw
}

# Autotools projects, configured for the MinGW host, installed into $deps.
configure_dep() {
    ./configure --host=$triple --prefix="$deps" --disable-shared --enable-static \
        CC=$triple-gcc-posix CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib -static-libgcc -s" "$@" &&
        make -j"$jobs" && make install
}

# zlib: its library's fifteen files compiled here (Debian's source has no
# MinGW makefile), with the pkg-config file its own build would write.
zlib_dep() {
    local c
    for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
        trees uncompr zutil; do
        $triple-gcc-posix -O2 -Wall -c $c.c -o $c.o || return 1
    done
    mkdir -p "$deps/lib/pkgconfig" "$deps/include" &&
        $triple-ar rcs "$deps/lib/libz.a" ./*.o && cp zlib.h zconf.h "$deps/include/" &&
        printf '%s\n' "prefix=$deps" "Name: zlib" "Description: zlib compression library" \
            "Version: $(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' zlib.h)" \
            "Libs: -L\${prefix}/lib -lz" "Cflags: -I\${prefix}/include" >"$deps/lib/pkgconfig/zlib.pc"
}

if [ -z "${WINDOWS_DEPS:-}" ]; then
    build_dep zlib LICENSE zlib_dep
    build_dep libpng1.6 LICENSE configure_dep
    # libxmp 4.5 is LGPL-2.1: a DLL beside the programs, which a user may
    # replace with a build of their own.
    build_dep libxmp docs/COPYING.LIB configure_dep --enable-shared --disable-static
    build_dep libsdl2 LICENSE.txt cmake_dep -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
    build_dep googletest LICENSE cmake_dep
fi
for name in zlib libpng1.6 libxmp libsdl2 googletest; do
    [ -f "$deps/built/$name" ] || { echo "${0##*/}: $deps has no $name (built/$name)" >&2; exit 1; }
done
echo "libraries for Windows in $deps" >&2

# The generators, from the native build.
native="$root/build"
[ -f "$native/CMakeCache.txt" ] || "$root/scripts/build.sh"
quiet cmake --build "$native" -j"$jobs" --target module_gen picture_generator keldnfo_generator

out="$root/build-windows"
mkdir -p "$out"
# The build's own Wine prefixes, each made once before anything runs in it:
# wine/ for the test programs (the build runs them to list their tests),
# wine-window/ for the programs with a window (the smoke tests, the bench),
# whose desktop is then the display's they were started on. Mono and Gecko
# are not asked for: nothing here needs them.
if command -v wine >/dev/null; then
    for prefix in "$out/wine" "$out/wine-window"; do
        [ -f "$prefix/system.reg" ] && continue
        echo "making the Wine prefix $prefix" >&2
        WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" quiet wineboot -i
        WINEPREFIX="$prefix" wineserver -w
    done
fi
quiet cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DWINDOWS_DEPS="$deps" \
    -DNATIVE_DIR="$native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$out" -j"$jobs"
echo "built $(ls "$out"/*-windows-x64.zip)"
