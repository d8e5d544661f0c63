// build/fli2png as a person uses it: PNGs of every frame with the palette in
// force, a one-line summary, and a clear error with a non-zero exit for what
// it cannot decode; and build/fli_encode on the pictures a person gives it.
// What only a POSIX system sets up (links, permissions, limits, signals) is
// in fli2png_test_posix.cpp.

#include <algorithm>
#include <cstring>

#include "tests/fli/fli2png_fixture.h"
#include "tools/fli/fields.h"
#include "tools/fli/sample_frames.h"

namespace {

using namespace fli2png_test;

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
    std::string arguments = shellWord((dir / "again.fli").string()) + " 3";
    for (int n = 1; n <= 12; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        arguments += ' ' + shellWord((dir / "frames" / name).string());
    }
    ASSERT_EQ(encode(arguments).exitCode, 0);
    EXPECT_TRUE(reference::readFile(dir / "again.fli") == original);
}

// Names beyond ASCII as a person types them: fli2png reads the file and
// makes the folder by those names, fli_encode reads the pictures and writes
// its file by them.
TEST_F(Fli2png, NamesBeyondAsciiAreThoseNames) {
    std::vector<uint8_t> original = encodeFli(sampleAnimation(2, 1), 5);
    std::string base = utf8Name(dir), fli = base + "/Ωτß.fli", frames = base + "/kuvat ≡°";
    reference::writeFile(utf8Path(fli), original);
    Outcome r = run(fli, utf8Path(frames));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(utf8Path(frames) / "frame0003.png"));  // the ring frame
    std::string arguments = shellWord(base + "/again ß.fli") + " 5";
    for (const char* name : {"frame0001.png", "frame0002.png"})
        arguments += ' ' + shellWord(utf8Name(utf8Path(frames) / name));
    r = encode(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(reference::readFile(utf8Path(base + "/again ß.fli")) == original);
}

// fli_encode reads interlaced pictures (Adam7) as whole pictures, and
// pictures of 1, 2 and 4 bits a pixel (as PNG optimisers write them) as the
// same pixels a byte each: each kind makes the file the encoder makes of the
// frames themselves.
TEST_F(Fli2png, FliEncodeReadsEveryKindOfIndexedPicture) {
    struct Case {
        int interlace, depth;
    } cases[] = {{PNG_INTERLACE_NONE, 8},
                 {PNG_INTERLACE_ADAM7, 8},
                 {PNG_INTERLACE_NONE, 1},
                 {PNG_INTERLACE_NONE, 2},
                 {PNG_INTERLACE_ADAM7, 4}};
    for (Case c : cases) {
        SCOPED_TRACE("interlace " + std::to_string(c.interlace) + ", depth " + std::to_string(c.depth));
        std::vector<FliFrame> frames = sampleAnimation(5, 2);
        for (FliFrame& f : frames) {
            for (uint8_t& p : f.pixels) p &= uint8_t((1 << c.depth) - 1);
            std::fill(f.palette.begin() + 3 * (1 << c.depth), f.palette.end(), 0);
        }
        std::string arguments = "out.fli 4";
        for (size_t n = 0; n < frames.size(); n++) {
            std::string png = "frame" + std::to_string(n) + ".png";
            writePng(dir / png, frames[n], c.interlace, c.depth);
            arguments += " " + png;
        }
        Outcome r = encode(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(reference::readFile(dir / "out.fli") == encodeFli(frames, 4));
    }
}

// Each row: a command line fli_encode refuses, with its one line and exit
// code, and no output made. libpng says nothing of its own.
TEST_F(Fli2png, FliEncodeRefusesInOneLine) {
    std::vector<FliFrame> frames = sampleAnimation(2, 3);
    writePng(dir / "good.png", frames[0], PNG_INTERLACE_NONE);
    std::vector<uint8_t> png = reference::readFile(dir / "good.png");
    reference::writeFile(dir / "cut.png",
                         std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
    reference::writeFile(dir / "text.png", {'h', 'i'});
    struct Case {
        const char* arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {"out.fli 3 good.png cut.png", 1, "fli_encode: cut.png: not a readable PNG\n"},
        {"out.fli 3 text.png", 1, "fli_encode: text.png: not a readable PNG\n"},
        {"out.fli 3 good.png missing.png", 1, "fli_encode: missing.png: No such file or directory\n"},
        {"out.fli 70000 good.png", 2, "fli_encode: speed must be 0 to 65535, not 70000\n"},
        {"nofolder/out.fli 3 good.png", 1,
         "fli_encode: cannot write nofolder/out.fli: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = encode(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.says);
        EXPECT_FALSE(fs::exists(dir / "out.fli"));
        EXPECT_TRUE(hiddenFiles(dir).empty());
    }
}

// The player's buffer takes 65,534 bytes of frame data: a frame of exactly
// that many is decoded, one more is refused. The frame is an FLI_COPY and a
// chunk of a type no one draws, filling the rest.
TEST_F(Fli2png, AFrameFillsThePlayersBufferExactly) {
    FliFrame picture = sampleAnimation(1, 6)[0];
    for (uint32_t dataSize : {65534u, 65535u}) {
        SCOPED_TRACE(dataSize);
        std::vector<uint8_t> copy =
            fliChunk(FLI_COPY, std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.end()));
        std::vector<uint8_t> filler = fliChunk(0x63, std::vector<uint8_t>(dataSize - copy.size() - 6, 0));
        copy.insert(copy.end(), filler.begin(), filler.end());
        std::vector<uint8_t> frames = fliFrame(2, copy), ring = fliFrame(0, {});
        frames.insert(frames.end(), ring.begin(), ring.end());
        fs::path fli = dir / "full.fli";
        reference::writeFile(fli, fliFile(1, 0, frames));
        Outcome r = run(fli.string(), dir / "out");
        if (dataSize == 65534) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Png png = readPng(dir / "out" / "frame0001.png");
            EXPECT_TRUE(png.pixels == std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.end()));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err,
                      "fli2png: " + fli.string() +
                          ": frame 1: 65535 bytes of data do not fit the player's 65,534-byte buffer\n");
        }
    }
}

// Frame names carry as many digits as the header's count (ring frame
// included) needs, at least four, so that sorted names are frames in order.
// The files hold four frames (three and the ring frame); larger counts end
// in a truncated fifth.
TEST_F(Fli2png, FrameNamesWidenWithTheCount) {
    std::vector<uint8_t> good = encodeFli(sampleAnimation(3, 1), 0);
    struct Case {
        uint16_t frames;
        const char* third;
    } cases[] = {
        {3, "frame0003.png"}, {9998, "frame0003.png"}, {9999, "frame00003.png"}, {65535, "frame00003.png"}};
    for (Case c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<uint8_t> bytes = good;
        bytes[6] = uint8_t(c.frames);
        bytes[7] = uint8_t(c.frames >> 8);
        reference::writeFile(dir / "count.fli", bytes);
        fs::remove_all(dir / "out");
        run((dir / "count.fli").string(), dir / "out");
        EXPECT_EQ(readPng(dir / "out" / c.third).width, 320u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 4);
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
    reference::writeFile(dir / "good.fli", good);
    reference::writeFile(dir / "file", {1});
    Outcome notADirectory = run((dir / "good.fli").string(), dir / "file");
    EXPECT_EQ(notADirectory.exitCode, 1);
    EXPECT_NE(notADirectory.err.find("cannot create"), std::string::npos) << notADirectory.err;
}

}  // namespace
