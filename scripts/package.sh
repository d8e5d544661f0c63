#!/usr/bin/env bash
# Builds the Debian package build/zynthra-vga_VERSION_ARCH.deb with CPack's
# DEB generator: a Release build of its own in build-deb/ with Debian's build
# flags (dpkg-buildflags, every hardening feature), of only what is
# installed, packaged from the same install rules as `cmake --install`, with
# the shared-library dependencies from dpkg-shlibdeps. Then lintian checks
# it: an error fails the script; warnings are shown.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
quiet cmake -S "$root" -B "$root/build-deb" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$root/build-deb" -j"$(nproc)" --target installed_files
(cd "$root/build-deb" && quiet cpack -G DEB)
mkdir -p "$root/build"
deb=$(cd "$root/build-deb" && ls zynthra-vga_*.deb)
mv "$root/build-deb/$deb" "$root/build/$deb"
echo "package.sh: build/$deb"
lintian --fail-on error --display-info "$root/build/$deb"
echo "package.sh: lintian found no error"
