// build/fli2png as a person uses it: PNGs of every frame with the palette in
// force, a one-line summary, and a clear error with a non-zero exit for what
// it cannot decode.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "tests/fli/reference.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::vector<uint8_t> bytes = reference::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

struct Fli2png : testing::Test {
    fs::path dir = fs::temp_directory_path() / ("fli2png-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::string& input, const fs::path& outDir) {
        std::string command = std::string("'") + FLI2PNG_PATH + "' '" + input + "' '" + outDir.string() + "' >'" +
            (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() + "'";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
    }
};

struct Png {
    uint32_t width = 0, height = 0;
    int colorType = -1;
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
};

Png readPng(const fs::path& path) {
    Png result;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return Png{};
    }
    png_init_io(png, in);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colorType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    result.palette.assign(colours, colours + count);
    result.pixels.resize(size_t(result.width) * result.height);
    for (uint32_t y = 0; y < result.height; y++)
        png_read_row(png, result.pixels.data() + y * result.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return result;
}

TEST_F(Fli2png, WritesEveryFrameWithItsPalette) {
    std::vector<FliFrame> frames = sampleAnimation(9, 4);
    fs::path fli = dir / "sample.fli";
    reference::writeFile(fli, encodeFli(frames, 7));
    Outcome r = run(fli.string(), dir / "frames");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, fli.string() + ": 10 frames (9 and the ring frame), speed 7; chunks: FLI_COLOR 5, FLI_LC 4, "
                                    "FLI_BLACK 1, FLI_BRUN 3, FLI_COPY 1\n");
    for (uint32_t n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04u.png", n);
        Png png = readPng(dir / "frames" / name);
        const FliFrame& f = frames[(n - 1) % frames.size()];
        ASSERT_EQ(png.width, 320u) << name;
        ASSERT_EQ(png.height, 200u) << name;
        ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE) << name;
        EXPECT_EQ(std::memcmp(png.pixels.data(), f.pixels.data(), 64000), 0) << name;
        ASSERT_EQ(png.palette.size(), 256u) << name;
        for (int i = 0; i < 256; i++) {
            auto widen = [](uint8_t v) { return uint8_t(v << 2 | v >> 4); };
            png_color c = png.palette[size_t(i)];
            ASSERT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                      (std::vector<int>{widen(f.palette[i * 3]), widen(f.palette[i * 3 + 1]), widen(f.palette[i * 3 + 2])}))
                << name << ", entry " << i;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame0011.png"));
}

// The pictures fli2png writes make the same file again through fli_encode:
// the palette's widening to 8 bits loses nothing.
TEST_F(Fli2png, ItsPicturesEncodeToTheSameFile) {
    std::vector<uint8_t> original = encodeFli(sampleAnimation(12, 9), 3);
    reference::writeFile(dir / "original.fli", original);
    ASSERT_EQ(run((dir / "original.fli").string(), dir / "frames").exitCode, 0);
    std::string command = std::string("'") + FLI_ENCODE_PATH + "' '" + (dir / "again.fli").string() + "' 3";
    for (int n = 1; n <= 12; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        command += " '" + (dir / "frames" / name).string() + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(reference::readFile(dir / "again.fli") == original);
}

// Each row: a file fli2png cannot decode, and the start of what it says.
TEST_F(Fli2png, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> good = encodeFli(sampleAnimation(3, 1), 0);
    auto withFrameSize = [&](uint32_t size) {
        std::vector<uint8_t> f = good;
        std::memcpy(&f[128], &size, 4);
        return f;
    };
    size_t ringAt = 128;
    for (int n = 0; n < 3; n++)
        ringAt += good[ringAt] | good[ringAt + 1] << 8 | good[ringAt + 2] << 16;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "not an FLI file: 0 bytes, shorter than the 128-byte header"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 127), "not an FLI file: 127 bytes"},
        {"wrong magic", [&] { auto f = good; f[5] = 0xAF; f[4] = 0x12; return f; }(), "not an FLI file: magic AF12h, expected AF11h"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 10), "frame 4: the file ends inside its data"},
        {"half a ring frame header", std::vector<uint8_t>(good.begin(), good.begin() + long(ringAt + 8)), "frame 4: the file ends before its header"},
        {"frame smaller than its header", withFrameSize(15), "frame 1: size 15 is smaller than its own header"},
        {"frame larger than the buffer", withFrameSize(65551), "frame 1: 65535 bytes of data do not fit"},
    };
    for (const Case& c : cases) {
        fs::path fli = dir / "bad.fli";
        reference::writeFile(fli, c.bytes);
        Outcome r = run(fli.string(), dir / "out");
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("fli2png: " + fli.string() + ": " + c.says, 0), 0u) << c.name << ": " << r.err;
    }
    // What a truncated file held before its end is still written.
    EXPECT_TRUE(fs::exists(dir / "out" / "frame0003.png"));

    Outcome missing = run((dir / "missing.fli").string(), dir / "out");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "fli2png: cannot read " + (dir / "missing.fli").string() + ": No such file or directory\n");
    Outcome directory = run(dir.string(), dir / "out");
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.err, "fli2png: " + dir.string() + ": is a directory\n");
    reference::writeFile(dir / "file", {1});
    Outcome notADirectory = run((dir / "bad.fli").string(), dir / "file");
    EXPECT_EQ(notADirectory.exitCode, 1);
    EXPECT_NE(notADirectory.err.find("cannot create"), std::string::npos) << notADirectory.err;
}

}  // namespace
