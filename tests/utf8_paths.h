#pragma once
// The machine names files in UTF-8; a test that reads or writes one of them
// itself goes through these, since a std::string path is taken in the ANSI
// code page on Windows (UTF-8 on Linux, where these change nothing).
#include <filesystem>
#include <string>

inline std::filesystem::path utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string utf8Name(const std::filesystem::path& path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}
