// decodeFrame against decodeFramePlain, the plain rules it must follow, in
// pixels and DAC entries: lines of as many packets as where the fast ways
// change or have changed (15, 16, 40 and 41 FLI_LC packets, 31 and 32
// FLI_BRUN), lines that end at or run past column 320, an empty copy behind
// a long packet, and lines around the
// distance from either segment's end where the fast way stops.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "flicplay/fli/fast_lines.h"
#include "flicplay/fli/fli.h"
#include "machine/sim/sim.h"
#include "tools/fli/fli_encoder.h"
#include "vga/vga.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Sizes of the packets of a line whose pixels end at column `end`: `packets`
// stretches of at least one pixel, at random otherwise.
std::vector<int> spans(int packets, int end, std::mt19937& random) {
    std::vector<int> out(size_t(packets), 1);
    for (int left = end - packets; left > 0; left--) out[random() % out.size()]++;
    return out;
}

// A copy of `count` bytes of random data, or a fill, by the line's rules.
Bytes lcPacket(int skip, int count, bool fill, std::mt19937& random) {
    if (fill) return {uint8_t(skip), uint8_t(-count), uint8_t(random())};
    Bytes p{uint8_t(skip), uint8_t(count)};
    for (int i = 0; i < count; i++) p.push_back(uint8_t(random()));
    return p;
}

// An FLI_LC line of `packets` packets ending at column `end`: skips of 0 to
// 3, the rest copies and fills; stretches above 127 pixels are split.
Bytes lcLine(int packets, int end, std::mt19937& random) {
    Bytes line{uint8_t(packets)};
    for (int span : spans(packets, end, random)) {
        int skip = span > 1 ? int(random() % std::min(4, span)) : 0;
        int count = std::min(span - skip, 127);
        append(line, lcPacket(span - count, count, random() % 3 == 0, random));
    }
    return line;
}

// An FLI_BRUN line of `packets` packets ending at column `end`; a packet of
// size 0 (two bytes, no pixels) at `empty` when it is not -1.
Bytes brunLine(int packets, int end, std::mt19937& random, int empty = -1) {
    Bytes line{uint8_t(packets)};
    std::vector<int> sizes = spans(packets - (empty >= 0), end, random);
    if (empty >= 0) sizes.insert(sizes.begin() + empty, 0);
    for (int count : sizes) {
        count = std::min(count, 127);
        if (count == 0 || random() % 3 == 0) {
            append(line, {uint8_t(count), uint8_t(random())});
        } else {
            line.push_back(uint8_t(-count));
            for (int i = 0; i < count; i++) line.push_back(uint8_t(random()));
        }
    }
    return line;
}

// An FLI_LC chunk: `lines` lines from `firstLine` on, each made by `line`.
template <typename Line>
Bytes lcChunk(int firstLine, int lines, Line line) {
    Bytes data{uint8_t(firstLine), uint8_t(firstLine >> 8), uint8_t(lines), uint8_t(lines >> 8)};
    for (int i = 0; i < lines; i++) append(data, line(i));
    return fliChunk(FLI_LC, data);
}

template <typename Line>
Bytes brunChunk(Line line) {
    Bytes data;
    for (int i = 0; i < ScreenHeight; i++) append(data, line(i));
    return fliChunk(FLI_BRUN, data);
}

// A frame segment: a chunk of no drawn type whose size carries the read
// position to `at`, then `frame` from there up to the segment's end. Reads
// that go on past the end meet the segment's first bytes, as they wrap.
struct Layout {
    std::string name;
    Bytes frame;
    uint32_t at = 0;
};

Bytes segmentOf(const Layout& l, uint16_t& chunks) {
    Bytes segment(0x10000, 0);
    chunks = 1;
    if (l.at != 0) {
        Bytes skip = fliChunk(99, {});
        skip[0] = uint8_t(l.at), skip[1] = uint8_t(l.at >> 8), skip[2] = uint8_t(l.at >> 16);
        std::copy(skip.begin(), skip.end(), segment.begin());
        chunks = 2;
    }
    for (size_t i = 0; i < l.frame.size() && l.at + i < 0x10000; i++) segment[l.at + i] = l.frame[i];
    return segment;
}

std::vector<Layout> layouts() {
    std::mt19937 random(20);
    std::vector<Layout> out;
    auto lc = [&](int packets, int end) {
        return [&, packets, end](int) { return lcLine(packets, end, random); };
    };
    for (int packets : {15, 16, 40, 41, 255})
        for (int end : {packets, 200, 320}) {
            if (end < packets) continue;
            out.push_back({"FLI_LC lines of " + std::to_string(packets) + " packets ending at column " +
                               std::to_string(end),
                           lcChunk(10, 30, lc(packets, end))});
        }
    out.push_back({"FLI_LC lines of 16 packets running past column 320", lcChunk(10, 30, lc(16, 330))});
    out.push_back({"FLI_LC lines of 5 packets running past column 320", lcChunk(10, 30, lc(5, 400))});
    out.push_back({"FLI_LC lines of 15, 16, 40 and 41 packets mixed", lcChunk(0, 200, [&](int i) {
                       static const int counts[] = {15, 16, 40, 41, 3, 0};
                       return lcLine(counts[i % 6], counts[i % 6] == 0 ? 0 : 320, random);
                   })});
    out.push_back(
        {"FLI_LC lines reaching the video segment's end and wrapping", lcChunk(198, 10, lc(20, 320))});
    // A copy of size 0 (the encoder's way to skip more than 255 pixels)
    // behind a packet too long for a piece.
    out.push_back(
        {"FLI_LC lines with an empty copy after a packet of more than 16 pixels", lcChunk(10, 30, [&](int i) {
             Bytes line{4};
             append(line, lcPacket(1, 17 + i % 5, i % 2 == 1, random));
             append(line, {uint8_t(100 + i), 0});
             append(line, lcPacket(3, 5, false, random));
             append(line, lcPacket(2, 4, true, random));
             return line;
         })});
    for (int packets : {31, 32, 90})
        for (int end : {320, 321}) {
            out.push_back({"FLI_BRUN lines of " + std::to_string(packets) + " packets ending at column " +
                               std::to_string(end),
                           brunChunk([&, packets, end](int) { return brunLine(packets, end, random); })});
        }
    out.push_back({"FLI_BRUN lines of 32 and 40 packets, one of size 0, last on every third line",
                   brunChunk([&](int i) {
                       int packets = i % 2 ? 32 : 40;
                       return brunLine(packets, 320, random, i % 3 ? i % 7 : packets - 1);
                   })});
    // The lines' data crossing the frame segment's end, the band's first line
    // (10 bytes into an FLI_LC chunk, 6 into FLI_BRUN) at and around the
    // distance where lines stop taking the fast way.
    for (uint32_t before : {30u, 300u, LineDataReach - 1, LineDataReach, LineDataReach + 1, 1200u}) {
        out.push_back(
            {"FLI_LC band whose first line is " + std::to_string(before) + " bytes before the segment's end",
             lcChunk(40, 40, [&](int i) { return lcLine(i % 2 ? 16 : 6, 320, random); }),
             0x10000 - before - 10});
        out.push_back(
            {"FLI_BRUN whose first line is " + std::to_string(before) + " bytes before the segment's end",
             brunChunk([&](int i) { return brunLine(i % 2 ? 32 : 6, 320, random); }), 0x10000 - before - 6});
    }
    return out;
}

struct State {
    Bytes screen, dac;
};

State state() {
    State s{Bytes(Screen, Screen + 0x10000), Bytes(768)};
    readDac(0, s.dac.data(), 256);
    return s;
}

void restore(const State& s) {
    std::memcpy(Screen, s.screen.data(), 0x10000);
    writeDac(0, s.dac.data(), 256);
}

TEST(FastPaths, DrawWhatThePlainRulesDraw) {
    sim::reset();
    biosSetVideoMode(0x13);
    uint8_t* segment = static_cast<uint8_t*>(getMem(65534));  // offset 0 of its segment
    std::mt19937 random(3);
    for (const Layout& l : layouts()) {
        for (uint32_t i = 0; i < 0x10000; i++) Screen[i] = uint8_t(random());
        uint16_t chunks;
        Bytes bytes = segmentOf(l, chunks);
        std::memcpy(segment, bytes.data(), bytes.size());
        State before = state();
        decodeFramePlain(segment, chunks);
        State plain = state();
        restore(before);
        decodeFrame(segment, chunks);
        State fast = state();
        EXPECT_NE(plain.screen, before.screen) << l.name << ": draws nothing";
        for (uint32_t i = 0; i < 0x10000; i++)
            if (fast.screen[i] != plain.screen[i]) {
                ADD_FAILURE() << l.name << ": first differing pixel at offset " << i;
                break;
            }
        EXPECT_EQ(fast.dac, plain.dac) << l.name;
    }
}

}  // namespace
