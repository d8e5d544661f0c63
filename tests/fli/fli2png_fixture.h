#pragma once
// The fixture of fli2png's and fli_encode's tests (fli2png_test.cpp, and
// fli2png_test_posix.cpp for what only a POSIX system sets up): the tools
// run by the system's shell in a folder of the test's own, and the PNGs
// they read and write, through libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flicplay/fli/fli.h"
#include "machine/utf8_paths.h"
#include "tests/fli/reference.h"
#include "tests/fli/tool_runs.h"
#include "tools/fli/fli_encoder.h"

namespace fli2png_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::vector<uint8_t> bytes = reference::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

struct Fli2png : testing::Test {
    fs::path dir = fs::temp_directory_path() / ("fli2png-test-" + std::to_string(::getpid()));
    std::string fli2png = programPath(FLI2PNG_PATH), fliEncode = programPath(FLI_ENCODE_PATH);
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command of the system's shell in dir, capturing what it writes.
    Outcome shell(const std::string& command) { return runInShell(dir, command); }
    // limits, when given, are shell commands run first (ulimit).
    Outcome run(const std::string& input, const fs::path& outDir, const std::string& limits = "") {
        return shell(limits + shellWord(fli2png) + " " + shellWord(input) + " " +
                     shellWord(utf8Name(outDir)));
    }
    // fli_encode with arguments as the shell is to take them.
    Outcome encode(const std::string& arguments, const std::string& limits = "") {
        return shell(limits + shellWord(fliEncode) + " " + arguments);
    }
};

// The hidden files in folder: what a tool that writes beside its outputs may
// have left.
inline std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (std::string name = utf8Name(e.path().filename()); name[0] == '.') names.push_back(name);
    return names;
}

// A 6-bit DAC level as an 8-bit PNG level.
inline uint8_t widen(uint8_t v) { return uint8_t(v << 2 | v >> 4); }

struct Png {
    uint32_t width = 0, height = 0;
    int colorType = -1;
    png_uint_32 pixelsPerUnitX = 0, pixelsPerUnitY = 0;
    int unit = -1;  // -1: no pHYs chunk
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
};

// Reads in into result; false (and result half filled) when libpng gives up.
inline bool readPngFrom(FILE* in, Png& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colorType = png_get_color_type(png, info);
    png_get_pHYs(png, info, &result.pixelsPerUnitX, &result.pixelsPerUnitY, &result.unit);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    result.palette.assign(colours, colours + count);
    result.pixels.resize(size_t(result.width) * result.height);
    for (uint32_t y = 0; y < result.height; y++)
        png_read_row(png, result.pixels.data() + y * result.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

inline Png readPng(const fs::path& path) {
    Png result;
    FILE* in = std::fopen(path.string().c_str(), "rb");
    if (!in) return result;
    if (!readPngFrom(in, result)) result = Png{};
    std::fclose(in);
    return result;
}

// frame as an indexed PNG of libpng's own making, its 6-bit levels widened:
// depth bits a pixel (pixels below 2^depth), a palette of 2^depth entries.
inline void writePng(const fs::path& path, const FliFrame& frame, int interlace, int depth = 8) {
    FILE* out = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, 320, 200, depth, PNG_COLOR_TYPE_PALETTE, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {widen(frame.palette[i * 3]), widen(frame.palette[i * 3 + 1]),
                      widen(frame.palette[i * 3 + 2])};
    png_set_PLTE(png, info, palette, 1 << depth);
    png_bytep rows[200];
    for (int y = 0; y < 200; y++) rows[y] = const_cast<png_bytep>(frame.pixels.data() + y * 320);
    png_set_rows(png, info, rows);
    png_write_png(png, info, depth < 8 ? PNG_TRANSFORM_PACKING : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

}  // namespace fli2png_test
