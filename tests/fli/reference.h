#pragma once
// ffmpeg's FLI decoder as an independent reference: runs the ffmpeg command
// on a file and returns every frame it decodes as 320 x 200 rgb24.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace reference {

constexpr size_t FrameBytes = 320 * 200 * 3;

inline bool ffmpegAvailable() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// All frames, concatenated; nullopt when ffmpeg fails.
inline std::optional<std::vector<uint8_t>> decodeWithFfmpeg(const std::filesystem::path& fli) {
    std::filesystem::path out = std::filesystem::temp_directory_path() /
        ("fli-ref-" + std::to_string(::getpid()) + "-" + fli.filename().string() + ".rgb");
    std::string command = "ffmpeg -v error -nostdin -y -i '" + fli.string() +
        "' -vsync passthrough -f rawvideo -pix_fmt rgb24 '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    return rgb;
}

// A frame of colour indices and 6-bit levels as rgb24, levels widened as v << 2 | v >> 4.
inline std::vector<uint8_t> toRgb(const uint8_t* pixels, const uint8_t* palette) {
    std::vector<uint8_t> rgb(FrameBytes);
    for (size_t i = 0; i < 64000; i++)
        for (int c = 0; c < 3; c++) {
            uint8_t v = palette[pixels[i] * 3 + c] & 63;
            rgb[i * 3 + c] = uint8_t(v << 2 | v >> 4);
        }
    return rgb;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace reference
