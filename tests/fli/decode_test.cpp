// decodeFrame on the sim: the format's edge cases as a table of small frames,
// reads and writes that wrap in their segments, data that never ends, and
// round trips of the encoder's files.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "flicplay/fli/fli.h"
#include "machine/sim/sim.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"
#include "tools/fli2png/fli2png.h"
#include "vga/vga.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so a chain of + goes on appending to one temporary, while a
// named vector on the left is copied and keeps its bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parentheses ask for n copies of v; braces would be read as a list of two elements.
Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }

// A chunk whose size field is 0, so that only the bytes its decoding
// consumes place the next chunk.
Bytes bare(uint16_t type, const Bytes& data) {
    return Bytes{0, 0, 0, 0, uint8_t(type), uint8_t(type >> 8)} + data;
}

// The counterpart of bare: the size field is filled in and counts the 6 header bytes too, so 8
// bytes of data give size 14.
Bytes sized(uint16_t type, const Bytes& data) { return fliChunk(type, data); }

// Sets one pixel of line 7, column 9, as a marker that the chunk before it
// ended where it should.
Bytes marker(uint8_t colour) { return bare(FLI_LC, {7, 0, 1, 0, 1, 9, 1, colour}); }

// A fresh sim in mode 13h for one decoding. The tests compare all 64 KiB of the video segment, not
// just the 64,000 visible pixels, so stray writes behind the picture show as well.
struct Machine {
    uint8_t* frameBuffer;
    Machine() {
        sim::reset();
        biosSetVideoMode(0x13);
        frameBuffer = static_cast<uint8_t*>(getMem(65534));
        // A period of 251 does not divide the line length, so pixels one line apart differ (offset
        // 0 holds 0, offset 320 holds 69) and a write on the wrong line is noticed.
        for (uint32_t i = 0; i < 0x10000; i++) Screen[i] = uint8_t(i % 251);
    }
    // decodeFrame gets no length, only the number of chunks, so the bytes of each chunk or its
    // size field must lead to the next one.
    void decode(const Bytes& frame, uint16_t chunks) {
        std::memcpy(frameBuffer, frame.data(), frame.size());
        decodeFrame(frameBuffer, chunks);
    }
    static Bytes dac() {
        Bytes rgb(768);
        readDac(0, rgb.data(), 256);
        return rgb;
    }
};

void setEntry(uint8_t* dac, int entry, uint8_t r, uint8_t g, uint8_t b) {
    dac[entry * 3] = r;
    dac[entry * 3 + 1] = g;
    dac[entry * 3 + 2] = b;
}

// Levels stay within the DAC's 0 to 63 and run on from entry to entry: from 5, entry 0 is 5, 6, 7
// and entry 1 is 8, 9, 10, so data landing one entry off is seen.
Bytes levels(int entries, int from) {
    Bytes out;
    for (int i = 0; i < entries * 3; i++) out.push_back(uint8_t((from + i) % 64));
    return out;
}

// frame starts at the first chunk's header, without a frame header. expect is a plain function
// pointer, so its lambdas cannot capture and must work out again whatever data the frame was built
// from.
struct EdgeCase {
    const char* name;
    Bytes frame;
    uint16_t chunks;
    // Turns the state before (whole video segment, DAC) into the state expected.
    void (*expect)(uint8_t* screen, uint8_t* dac);
};

// An expectation that leaves the screen or the DAC alone is a check too: the untouched part must
// come through the decoding unchanged.
const EdgeCase EdgeCases[] = {
    {"no chunks", {}, 0, [](uint8_t*, uint8_t*) {}},
    {"FLI_COLOR count 0 sets 256 entries and keeps the index",
     bare(FLI_COLOR, Bytes{2, 0, 0, 0} + levels(256, 0) + Bytes{0, 1, 1, 2, 3}) + marker(1), 2,
     [](uint8_t* s, uint8_t* d) {
         for (int i = 0; i < 768; i++) d[i] = uint8_t(i % 64);
         // 256 entries bring the index round to 0 again, so the second packet, with skip 0,
         // overwrites entry 0.
         setEntry(d, 0, 1, 2, 3);
         s[7 * 320 + 9] = 1;
     }},
    {"FLI_COLOR skip 10 at index 250 goes on at entry 4",
     bare(FLI_COLOR, Bytes{2, 0, 200, 50} + repeat(150, 9) + Bytes{10, 1, 4, 5, 6}) + marker(2), 2,
     [](uint8_t* s, uint8_t* d) {
         // Skip 200 and count 50 fill entries 200 to 249, bytes 600 to 749. The index is then 250,
         // and 250 + 10 = 260 wraps to entry 4.
         std::memset(d + 600, 9, 150);
         setEntry(d, 4, 4, 5, 6);
         s[7 * 320 + 9] = 2;
     }},
    {"two FLI_COLOR chunks each start at entry 0",
     bare(FLI_COLOR, {1, 0, 5, 1, 10, 11, 12}) + bare(FLI_COLOR, {1, 0, 5, 1, 20, 21, 22}), 2,
     [](uint8_t*, uint8_t* d) { setEntry(d, 5, 20, 21, 22); }},
    {"FLI_COLOR count 0 from entry 255 wraps round the DAC",
     bare(FLI_COLOR, Bytes{1, 0, 255, 0} + levels(256, 5)), 1,
     [](uint8_t*, uint8_t* d) {
         // The first triple goes to entry 255, at byte 765; the other 255 triples follow from
         // entry 0 on.
         Bytes l = levels(256, 5);
         std::memcpy(d + 765, l.data(), 3);
         std::memcpy(d, l.data() + 3, 765);
     }},
    {"FLI_LC size 0 writes nothing and consumes two bytes",
     bare(FLI_LC, {3, 0, 1, 0, 2, 10, 0, 0, 1, 0x55}) + marker(3), 2,
     [](uint8_t* s, uint8_t*) {
         // The empty packet's skip of 10 still counts, so the next packet, with skip 0, draws at
         // column 10.
         s[3 * 320 + 10] = 0x55;
         s[7 * 320 + 9] = 3;
     }},
    {"FLI_LC size -128 writes the byte 128 times", bare(FLI_LC, {0, 0, 1, 0, 1, 4, 0x80, 0x66}) + marker(4),
     2,
     [](uint8_t* s, uint8_t*) {
         // 128 does not fit a signed byte, so the negated size needs a wider type; the fill covers
         // columns 4 to 131.
         std::memset(s + 4, 0x66, 128);
         s[7 * 320 + 9] = 4;
     }},
    {"FLI_LC line count 0 changes nothing", bare(FLI_LC, {5, 0, 0, 0}) + marker(5), 2,
     [](uint8_t* s, uint8_t*) { s[7 * 320 + 9] = 5; }},
    {"FLI_LC changes only its band, lines 320 apart",
     bare(FLI_LC, {10, 0, 2, 0, 1, 0, 0xFB, 0x44, 1, 1, 0xFE, 0x45}) + marker(6), 2,
     [](uint8_t* s, uint8_t*) {
         // 0xFB is -5 and 0xFE is -2: in FLI_LC a negative size is a fill, the reverse of
         // FLI_BRUN.
         std::memset(s + 10 * 320, 0x44, 5);
         std::memset(s + 11 * 320 + 1, 0x45, 2);
         s[7 * 320 + 9] = 6;
     }},
    {"FLI_LC skips add up along a line, copies and fills advance the column",
     bare(FLI_LC, {20, 0, 1, 0, 3, 5, 2, 0xA1, 0xA2, 3, 0xFE, 0xA3, 0, 1, 0xA4}), 1,
     [](uint8_t* s, uint8_t*) {
         // The copy covers columns 5 and 6 and leaves the column at 7; skip 3 puts the fill at 10
         // and 11, and skip 0 the last byte at 12.
         uint8_t* line = s + 20 * 320;
         line[5] = 0xA1, line[6] = 0xA2, line[10] = line[11] = 0xA3, line[12] = 0xA4;
     }},
    {"FLI_LC line offsets wrap in the video segment",
     bare(FLI_LC, {204, 0, 1, 0, 1, 255, 0xFE, 0x33}) + bare(FLI_LC, {205, 0, 1, 0, 1, 0, 1, 0x31}), 2,
     [](uint8_t* s, uint8_t*) {
         s[65535] = s[0] = 0x33;  // 204 x 320 + 255 is the segment's last byte
         s[64] = 0x31;            // 205 x 320 = 65,600 is offset 64
     }},
    {"FLI_BRUN size 0 writes nothing and consumes two bytes; empty lines keep their pixels",
     bare(FLI_BRUN, Bytes{2, 0, 0x99, 3, 0x11} + repeat(199, 0)) + marker(7), 2,
     [](uint8_t* s, uint8_t*) {
         // FLI_BRUN has no line range and reads a packet count for each of the 200 lines, hence
         // the 199 zeros after the first line.
         std::memset(s, 0x11, 3);
         s[7 * 320 + 9] = 7;
     }},
    {"FLI_BRUN copies for negative sizes and starts each line 320 bytes on",
     [] {
         Bytes data{2, 0xFD, 0xB1, 0xB2, 0xB3, 2, 0xB4};
         // One fill of one pixel per line, holding the line's number, so a line drawn in the wrong
         // place is recognised.
         for (int line = 1; line < 200; line++) data = data + Bytes{1, 1, uint8_t(line)};
         return bare(FLI_BRUN, data) + marker(8);
     }(),
     2,
     [](uint8_t* s, uint8_t*) {
         s[0] = 0xB1, s[1] = 0xB2, s[2] = 0xB3, s[3] = s[4] = 0xB4;
         for (int line = 1; line < 200; line++) s[line * 320] = uint8_t(line);
         s[7 * 320 + 9] = 8;
     }},
    {"FLI_BRUN packets may run past a line's end into the next",
     bare(FLI_BRUN, Bytes{3, 127, 0xC1, 127, 0xC1, 127, 0xC2} + repeat(199, 0)), 1,
     [](uint8_t* s, uint8_t*) {
         std::memset(s, 0xC1, 254);
         std::memset(s + 254, 0xC2, 127);
     }},
    {"FLI_BLACK clears the picture and leaves the palette", bare(FLI_BLACK, {}) + marker(9), 2,
     [](uint8_t* s, uint8_t*) {
         // Only the 64,000 visible bytes are cleared; the 1,536 behind them in the segment keep
         // their pattern.
         std::memset(s, 0, 64000);
         s[7 * 320 + 9] = 9;
     }},
    {"FLI_COPY copies 64,000 bytes",
     [] {
         Bytes picture(64000);
         for (size_t i = 0; i < picture.size(); i++) picture[i] = uint8_t(i * 13 >> 4);
         return bare(FLI_COPY, picture) + marker(10);
     }(),
     2,
     [](uint8_t* s, uint8_t*) {
         for (size_t i = 0; i < 64000; i++) s[i] = uint8_t(i * 13 >> 4);
         s[7 * 320 + 9] = 10;
     }},
    {"another type consumes only its header when its size says no more",
     bare(7, {}) + sized(18, {}) + marker(11), 3, [](uint8_t* s, uint8_t*) { s[7 * 320 + 9] = 11; }},
    {"another type is skipped whole by its size", sized(7, repeat(40, 0xFF)) + marker(12), 2,
     [](uint8_t* s, uint8_t*) { s[7 * 320 + 9] = 12; }},
    {"a chunk padded to an even size: the next starts where the size says",
     [] {
         // Read from offset 13 instead of 14, the pad byte 0x0A would become the first byte of the
         // marker's size field and shift its whole header.
         Bytes color = sized(FLI_COLOR, {1, 0, 0, 1, 7, 8, 9, 0x0A});  // size 14, 13 bytes used
         return color + marker(13);
     }(),
     2,
     [](uint8_t* s, uint8_t* d) {
         setEntry(d, 0, 7, 8, 9);
         s[7 * 320 + 9] = 13;
     }},
    {"chunks beyond chunkCount are not read", marker(14) + marker(15), 1,
     [](uint8_t* s, uint8_t*) { s[7 * 320 + 9] = 14; }},
};

TEST(DecodeFrame, EdgeCases) {
    for (const EdgeCase& c : EdgeCases) {
        Machine m;
        // The state must be copied before decoding, since expect turns these copies into what the
        // decoder should leave.
        Bytes screen(Screen, Screen + 0x10000), dac = Machine::dac();
        c.expect(screen.data(), dac.data());
        m.decode(c.frame, c.chunks);
        EXPECT_EQ(std::memcmp(Screen, screen.data(), 0x10000), 0) << c.name;
        EXPECT_EQ(Machine::dac(), dac) << c.name;
    }
}

// Frame data reaching the end of its 64 KiB segment goes on at the
// segment's start, as a 16-bit read offset does.
TEST(DecodeFrame, ReadsWrapInTheFrameDataSegment) {
    Machine m;
    // The copy gives every pixel a known value, so the end of the later FLI_LC packet can be seen
    // against it.
    Bytes frame = sized(FLI_COPY, repeat(64000, 0x21));           // offsets 0 to 64,005
    for (int i = 0; i < 250; i++) frame = frame + bare(100, {});  // to 65,506
    frame = frame + bare(FLI_LC, {0, 0, 1, 0, 1, 0, 127});  // 65,519: 17 bytes of the copy, then offset 0 on
    // The offsets here are counted by hand: 64,006 + 250 x 6 + 13 = 65,519, which leaves 17 bytes
    // up to the segment's end.
    ASSERT_EQ(frame.size(), 65519u);
    for (size_t i = 0; i < 17; i++) frame.push_back(uint8_t(0xD0 + i));
    std::memcpy(m.frameBuffer, frame.data(), frame.size());
    uint8_t* segment = m.frameBuffer;  // getMem gives offset 0 of a segment
    segment[0xFFFF] = 0xEF;            // the byte behind the buffer, still in its segment
    decodeFrame(segment, 1 + 250 + 1);
    for (int i = 0; i < 16; i++) ASSERT_EQ(Screen[i], 0xD0 + i) << i;
    EXPECT_EQ(Screen[16], 0xEF);
    // Pixels 17 to 126 are read from the segment's start: first the copy chunk's 6 header bytes,
    // then its 0x21 pixels.
    for (int i = 17; i < 127; i++) ASSERT_EQ(Screen[i], frame[size_t(i - 17)]) << i;
    // The packet's 127 pixels end at offset 126, so this one still shows the copy.
    EXPECT_EQ(Screen[127], 0x21);
}

// Data that makes the reads go round the segment again is not a frame (no
// frame holds more than 65,534 bytes): decoding ends instead of drawing the
// same bytes over and over.
TEST(DecodeFrame, DataRunningRoundTheSegmentEndsTheFrame) {
    struct Case {
        const char* name;
        Bytes segment;
        // No chunk takes fewer than its 6 header bytes, so a segment has room for 10,922 whole
        // headers and one that crosses its end: 10,923 at most.
        uint32_t chunksAtMost;
    };
    Bytes heavyLines = bare(FLI_LC, {0, 0, 0xFF, 0xFF});  // 65,535 lines
    // Each line takes 1 + 255 x 3 = 766 bytes and draws 255 x 128 = 32,640 pixels, so all 65,535
    // lines would mean over two billion writes.
    while (heavyLines.size() < 0x10000)
        heavyLines = heavyLines + Bytes{255} + [] {
            Bytes p;
            for (int i = 0; i < 255; i++) p = p + Bytes{0, 0x80, 0x5A};
            return p;
        }();
    // The cut falls inside the 86th line, so reading on from there wraps to the chunk's own
    // header.
    heavyLines.resize(0x10000);
    const Case cases[] = {
        {"65,535 chunks of another type", repeat(0x10000, 0xFF), 0x10000 / 6 + 1},
        {"65,535 lines of 255 fills each", heavyLines, 1},
    };
    // Static, so that the lambda passed to decodeFrame can count in it without a capture; it is
    // set back to 0 for each case.
    static uint32_t met;
    for (const Case& c : cases) {
        Machine m;
        std::memcpy(m.frameBuffer, c.segment.data(), 0x10000);
        met = 0;
        decodeFrame(m.frameBuffer, 0xFFFF, [](uint16_t) { met++; });
        EXPECT_GE(met, 1u) << c.name;
        EXPECT_LE(met, c.chunksAtMost) << c.name;
    }
}

// Our encoder's files decode back to exactly the pictures and palettes that
// went in, ring frame included, frame by frame as the player reads them.
TEST(DecodeFrame, EncoderRoundTrips) {
    // The fixed seed gives the same frames on every run.
    std::mt19937 random(5);
    auto randomFrames = [&](int count) {
        std::vector<FliFrame> frames(static_cast<size_t>(count));
        for (int n = 0; n < count; n++) {
            FliFrame& f = frames[static_cast<size_t>(n)];
            // Each frame starts from the one before, so between the frames that are redrawn at
            // random (every third) only up to 2,999 pixels are touched.
            if (n > 0) f = frames[static_cast<size_t>(n - 1)];
            int changes = n % 3 == 0 ? 64000 : int(random() % 3000);
            for (int k = 0; k < changes; k++)
                f.pixels[random() % 64000] = uint8_t(random() % 4);  // few colours: runs as well as copies
            // Levels stay below 64 because encodeFli throws on a brighter palette.
            for (int k = int(random() % 20); k > 0; k--) f.palette[random() % 768] = uint8_t(random() % 64);
        }
        return frames;
    };
    struct Case {
        const char* name;
        std::vector<FliFrame> frames;
    };
    const Case cases[] = {
        {"structured", sampleAnimation(64, 11)},
        {"dense", denseBrunAnimation(3, 2)},
        {"dense deltas", denseLcAnimation(3, 2)},
        {"random", randomFrames(24)},
    };
    for (const Case& c : cases) {
        Bytes file = encodeFli(c.frames, 2);
        sim::reset();
        FliSummary summary;
        std::string error = decodeFliFile(
            file.data(), file.size(),
            [&](uint32_t n, const uint8_t* pixels, const uint8_t* dac) {
                // n counts from 1, and the ring frame must show the first picture again: with 24
                // frames, n = 25 gives index 0.
                const FliFrame& f = c.frames[(n - 1) % c.frames.size()];
                EXPECT_EQ(std::memcmp(pixels, f.pixels.data(), 64000), 0)
                    << c.name << ": pixels of frame " << n;
                EXPECT_EQ(std::memcmp(dac, f.palette.data(), 768), 0) << c.name << ": palette of frame " << n;
                return !testing::Test::HasFailure();
            },
            summary);
        EXPECT_EQ(error, "") << c.name;
        // Without this count, a decoding that stopped early would pass, as the callback checks
        // only the frames it is given.
        EXPECT_EQ(summary.decoded, c.frames.size() + 1) << c.name;
    }
}

}  // namespace
