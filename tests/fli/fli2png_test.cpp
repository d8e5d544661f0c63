// build/fli2png as a person uses it: PNGs of every frame with the palette in
// force, a one-line summary, and a clear error with a non-zero exit for what
// it cannot decode; and build/fli_encode on the pictures a person gives it.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "tests/fli/reference.h"
#include "tools/fli/fields.h"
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

    // limits, when given, are shell commands run first (ulimit).
    Outcome run(const std::string& input, const fs::path& outDir, const std::string& limits = "") {
        std::string command = limits + std::string("'") + FLI2PNG_PATH + "' '" + input + "' '" +
            outDir.string() + "' >'" + (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() + "'";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
    }
};

// A 6-bit DAC level as an 8-bit PNG level.
uint8_t widen(uint8_t v) { return uint8_t(v << 2 | v >> 4); }

struct Png {
    uint32_t width = 0, height = 0;
    int colorType = -1;
    png_uint_32 pixelsPerUnitX = 0, pixelsPerUnitY = 0;
    int unit = -1;  // -1: no pHYs chunk
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
};

// Reads in into result; false (and result half filled) when libpng gives up.
bool readPngFrom(FILE* in, Png& result) {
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

Png readPng(const fs::path& path) {
    Png result;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return result;
    if (!readPngFrom(in, result)) result = Png{};
    std::fclose(in);
    return result;
}

// frame as an indexed PNG of libpng's own making, its 6-bit levels widened.
void writePng(const fs::path& path, const FliFrame& frame, int interlace) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {widen(frame.palette[i * 3]), widen(frame.palette[i * 3 + 1]),
                      widen(frame.palette[i * 3 + 2])};
    png_set_PLTE(png, info, palette, 256);
    png_bytep rows[200];
    for (int y = 0; y < 200; y++) rows[y] = const_cast<png_bytep>(frame.pixels.data() + y * 320);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

TEST_F(Fli2png, WritesEveryFrameWithItsPalette) {
    std::vector<FliFrame> frames = sampleAnimation(9, 4);
    fs::path fli = dir / "sample.fli";
    reference::writeFile(fli, encodeFli(frames, 7));
    Outcome r = run(fli.string(), dir / "frames");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              fli.string() +
                  ": 10 frames (9 and the ring frame), speed 7; chunks: FLI_COLOR 5, FLI_LC 4, "
                  "FLI_BLACK 1, FLI_BRUN 3, FLI_COPY 1\n");
    for (uint32_t n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04u.png", n);
        Png png = readPng(dir / "frames" / name);
        const FliFrame& f = frames[(n - 1) % frames.size()];
        ASSERT_EQ(png.width, 320u) << name;
        ASSERT_EQ(png.height, 200u) << name;
        ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE) << name;
        // 320 x 200 on a 4:3 screen: 80 pixels per unit across, 66 2/3 down.
        EXPECT_EQ((std::vector<png_uint_32>{png.pixelsPerUnitX, png.pixelsPerUnitY}),
                  (std::vector<png_uint_32>{6, 5}))
            << name;
        EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN) << name;
        EXPECT_EQ(std::memcmp(png.pixels.data(), f.pixels.data(), 64000), 0) << name;
        ASSERT_EQ(png.palette.size(), 256u) << name;
        for (int i = 0; i < 256; i++) {
            png_color c = png.palette[size_t(i)];
            ASSERT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                      (std::vector<int>{widen(f.palette[i * 3]), widen(f.palette[i * 3 + 1]),
                                        widen(f.palette[i * 3 + 2])}))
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

// fli_encode reads interlaced pictures (Adam7) as whole pictures: both kinds
// make the file the encoder makes of the frames themselves.
TEST_F(Fli2png, FliEncodeReadsInterlacedPictures) {
    std::vector<FliFrame> frames = sampleAnimation(5, 2);
    std::vector<uint8_t> expected = encodeFli(frames, 4);
    for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        std::string command = std::string("'") + FLI_ENCODE_PATH + "' '" + (dir / "out.fli").string() + "' 4";
        for (size_t n = 0; n < frames.size(); n++) {
            fs::path png = dir / ("frame" + std::to_string(n) + ".png");
            writePng(png, frames[n], interlace);
            command += " '" + png.string() + "'";
        }
        ASSERT_EQ(std::system(command.c_str()), 0) << "interlace " << interlace;
        EXPECT_TRUE(reference::readFile(dir / "out.fli") == expected) << "interlace " << interlace;
    }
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
    for (int n = 0; n < 3; n++) ringAt += read32(&good[ringAt]);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "not an FLI file: 0 bytes, shorter than the 128-byte header"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 127), "not an FLI file: 127 bytes"},
        {"wrong magic",
         [&] {
             auto f = good;
             f[5] = 0xAF;
             f[4] = 0x12;
             return f;
         }(),
         "not an FLI file: magic AF12h, expected AF11h"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 10),
         "frame 4: the file ends inside its data"},
        {"half a ring frame header", std::vector<uint8_t>(good.begin(), good.begin() + long(ringAt + 8)),
         "frame 4: the file ends before its header"},
        {"frame smaller than its header", withFrameSize(15),
         "frame 1: size 15 is smaller than its own header"},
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
    EXPECT_EQ(missing.err,
              "fli2png: cannot read " + (dir / "missing.fli").string() + ": No such file or directory\n");
    Outcome directory = run(dir.string(), dir / "out");
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.err, "fli2png: " + dir.string() + ": is a directory\n");
    // An endless input that is not an FLI is refused at its header, under a
    // memory limit that reading it whole would break.
    Outcome endless = run("/dev/zero", dir / "out", "ulimit -v 300000; ");
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.err, "fli2png: /dev/zero: not an FLI file: magic 0000h, expected AF11h\n");
    run("/dev/zero", dir / "fresh");
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "a refused input leaves no folder";
    reference::writeFile(dir / "good.fli", good);
    reference::writeFile(dir / "file", {1});
    Outcome notADirectory = run((dir / "good.fli").string(), dir / "file");
    EXPECT_EQ(notADirectory.exitCode, 1);
    EXPECT_NE(notADirectory.err.find("cannot create"), std::string::npos) << notADirectory.err;
}

}  // namespace
