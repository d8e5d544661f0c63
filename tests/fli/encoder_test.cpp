// The encoder: what it chooses for each kind of change, and that ffmpeg's
// independent decoder shows exactly the pictures that went in.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "flicplay/fli/fli.h"
#include "tests/fli/reference.h"
#include "tools/fli/fields.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace {

struct Chunk {
    uint16_t type;
    uint32_t size;
};

// The chunks of every frame, ring frame included, walked by the size fields.
std::vector<std::vector<Chunk>> chunksOf(const std::vector<uint8_t>& file) {
    std::vector<std::vector<Chunk>> frames;
    size_t at = 128;
    while (at < file.size()) {
        uint32_t size = read32(&file[at]);
        EXPECT_EQ(read16(&file[at + 4]), FliFrameMagic);
        EXPECT_LE(size - 16, 65534u) << "frame too large for the player's buffer";
        std::vector<Chunk> chunks;
        size_t c = at + 16;
        for (int n = read16(&file[at + 6]); n > 0; n--) {
            chunks.push_back({read16(&file[c + 4]), read32(&file[c])});
            c += read32(&file[c]);
        }
        EXPECT_EQ(c, at + size) << "chunks fill the frame exactly";
        frames.push_back(chunks);
        at += size;
    }
    EXPECT_EQ(at, file.size());
    return frames;
}

FliFrame flat(uint8_t colour) {
    FliFrame f;
    f.pixels.fill(colour);
    for (int i = 0; i < 768; i++) f.palette[i] = uint8_t(i % 64);
    return f;
}

TEST(FliEncoder, HeaderAndRingFrame) {
    std::vector<uint8_t> file = encodeFli({flat(1), flat(2), flat(3)}, 5);
    EXPECT_EQ(read32(&file[0]), file.size());
    EXPECT_EQ(read16(&file[4]), 0xAF11);
    EXPECT_EQ(read16(&file[6]), 3);
    EXPECT_EQ(read16(&file[8]), 320);
    EXPECT_EQ(read16(&file[10]), 200);
    EXPECT_EQ(read16(&file[16]), 5);
    EXPECT_EQ(chunksOf(file).size(), 4u) << "three frames and the ring frame";

    // One frame: the ring frame changes nothing and is a bare header.
    std::vector<uint8_t> single = encodeFli({flat(9)}, 0);
    ASSERT_EQ(chunksOf(single).size(), 2u);
    EXPECT_TRUE(chunksOf(single)[1].empty());
    EXPECT_EQ(read32(&single[single.size() - 16]), 16u);
}

// Each row: what the second frame changes, and the pixel chunk expected for it.
TEST(FliEncoder, ChoosesTheSmallestPixelChunk) {
    struct Case {
        const char* name;
        void (*change)(FliFrame&);
        uint16_t expected;  // 0: no pixel chunk
    };
    const Case cases[] = {
        {"unchanged", [](FliFrame&) {}, 0},
        {"all black", [](FliFrame& f) { f.pixels.fill(0); }, FLI_BLACK},
        {"one pixel", [](FliFrame& f) { f.pixels[12345] = 77; }, FLI_LC},
        {"last pixel", [](FliFrame& f) { f.pixels[63999] = 77; }, FLI_LC},
        {"new flat picture", [](FliFrame& f) { f.pixels.fill(200); }, FLI_BRUN},
        {"noise",
         [](FliFrame& f) {
             for (size_t i = 0; i < 64000; i++) f.pixels[i] = uint8_t(i * 2654435761u >> 13);
         },
         FLI_COPY},
    };
    for (const Case& c : cases) {
        FliFrame second = flat(4);
        c.change(second);
        auto frames = chunksOf(encodeFli({flat(4), second}, 1));
        ASSERT_EQ(frames.size(), 3u);
        std::vector<Chunk>& chunks = frames[1];
        if (c.expected == 0) {
            EXPECT_TRUE(chunks.empty()) << c.name;
        } else {
            ASSERT_EQ(chunks.size(), 1u) << c.name;
            EXPECT_EQ(chunks[0].type, c.expected) << c.name;
        }
    }
}

// The dense animations the benchmark measures are what their names promise:
// from the first frame that can be one on, every frame is one chunk of the
// type with over 100 bytes a line; the ring frame too where the same pixels
// change throughout. The moving deltas change other pixels in each frame.
TEST(FliEncoder, DenseAnimationsAreOneChunkTypeThroughout) {
    struct Case {
        const char* name;
        std::vector<FliFrame> frames;
        uint16_t type;
        size_t from, to;  // the frames of that type (FLI_LC needs a picture before it)
    };
    const Case cases[] = {
        {"dense", denseBrunAnimation(6, 5), FLI_BRUN, 0, 7},
        {"dense deltas", denseLcAnimation(6, 5), FLI_LC, 1, 6},
        {"dense fixed deltas", denseLcAnimation(6, 5, true), FLI_LC, 1, 7},
    };
    for (const Case& c : cases) {
        auto frames = chunksOf(encodeFli(c.frames, 0));
        ASSERT_EQ(frames.size(), 7u) << c.name;
        for (size_t n = c.from; n < c.to; n++) {
            std::vector<Chunk>& chunks = frames[n];
            ASSERT_FALSE(chunks.empty()) << c.name << ": frame " << n + 1;
            EXPECT_EQ(chunks.back().type, c.type) << c.name << ": frame " << n + 1;
            EXPECT_GT(chunks.back().size, 200u * 100)
                << c.name << ": frame " << n + 1 << " holds 100 bytes a line";
        }
    }
    auto changedPixels = [](const FliFrame& a, const FliFrame& b) {
        std::vector<bool> changed(64000);
        for (size_t i = 0; i < changed.size(); i++) changed[i] = a.pixels[i] != b.pixels[i];
        return changed;
    };
    for (bool same : {false, true}) {
        auto f = denseLcAnimation(3, 5, same);
        EXPECT_EQ(changedPixels(f[0], f[1]) == changedPixels(f[1], f[2]), same) << "same stretches " << same;
    }
}

TEST(FliEncoder, ColorChunkCarriesOnlyChangedEntries) {
    FliFrame a = flat(1), b = a;
    auto colorChunkOf = [](const FliFrame* previous, const FliFrame& f) {
        return encodeColorChunk(previous ? previous->palette.data() : nullptr, f.palette.data());
    };
    EXPECT_TRUE(colorChunkOf(&a, b).empty());
    // The first frame sets all 256 entries in one packet of count 0.
    std::vector<uint8_t> all = colorChunkOf(nullptr, a);
    ASSERT_EQ(all.size(), 4u + 768);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    // Entries 5, 6 and 255: two packets, the second skipping from 7 to 255.
    b.palette[15] = 0;
    b.palette[20] = 0;
    b.palette[767] = 0;
    std::vector<uint8_t> some = colorChunkOf(&a, b);
    ASSERT_EQ(some.size(), 2u + 2 + 6 + 2 + 3);
    EXPECT_EQ(read16(&some[0]), 2);
    EXPECT_EQ(some[2], 5);
    EXPECT_EQ(some[3], 2);
    EXPECT_EQ(some[10], 255 - 7);
    EXPECT_EQ(some[11], 1);
}

TEST(FliEncoder, RefusesWhatItCannotWrite) {
    EXPECT_THROW(encodeFli({}, 0), std::invalid_argument);
    FliFrame bright = flat(0);
    bright.palette[100] = 64;
    EXPECT_THROW(encodeFli({bright}, 0), std::invalid_argument);
}

// ffmpeg's decoder reads our files back to exactly the pictures and
// palettes given, the ring frame showing the first picture again.
TEST(FliEncoder, FfmpegDecodesWhatWentIn) {
    if (!reference::ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg not found; the comparison with an independent decoder is skipped";
    struct Case {
        const char* name;
        std::vector<FliFrame> frames;
    };
    const Case cases[] = {
        {"sample", sampleAnimation(40, 7)},
        {"dense", denseBrunAnimation(4, 3)},
        {"dense deltas", denseLcAnimation(4, 3)},
        {"single", {flat(5)}},
    };
    for (const Case& c : cases) {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
            ("fli-encoder-" + std::to_string(::getpid()) + "-" + c.name + ".fli");
        reference::writeFile(path, encodeFli(c.frames, 3));
        auto rgb = reference::decodeWithFfmpeg(path);
        std::filesystem::remove(path);
        ASSERT_TRUE(rgb) << c.name;
        ASSERT_EQ(rgb->size(), (c.frames.size() + 1) * reference::FrameBytes) << c.name;
        for (size_t n = 0; n <= c.frames.size(); n++) {
            const FliFrame& f = c.frames[n % c.frames.size()];
            std::vector<uint8_t> expected = reference::toRgb(f.pixels.data(), f.palette.data());
            ASSERT_EQ(
                std::memcmp(rgb->data() + n * reference::FrameBytes, expected.data(), reference::FrameBytes),
                0)
                << c.name << ": frame " << n + 1;
        }
    }
}

}  // namespace
