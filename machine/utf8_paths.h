#pragma once
// The machine and the tools name files in UTF-8; where such a name meets
// std::filesystem it goes through these, since libstdc++ takes a
// std::string path byte by byte on Windows whatever the code page (on
// Linux these change nothing).
#include <filesystem>
#include <string>

inline std::filesystem::path utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string utf8Name(const std::filesystem::path& path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}
