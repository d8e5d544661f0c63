#pragma once
// The tools' --version: "NAME (zynthra-vga) VERSION", the release's version
// from the build (RELEASE_VERSION, tools/CMakeLists.txt).
#include <cstdio>
#include <cstring>

// True, once the line is printed, when the only argument is --version.
inline bool printVersion(int argc, char** argv, const char* name) {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
    std::printf("%s (zynthra-vga) %s\n", name, RELEASE_VERSION);
    return true;
}
