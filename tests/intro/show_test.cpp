// The whole show on the simulated PC, as a person would see it: frame by
// frame, screen and DAC.
#include "intro/assets/assets.h"
#include "intro/control/intro.h"
#include "machine_fixture.h"
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace {

struct Frame {
    std::vector<uint8_t> dac;
    uint64_t screenHash;
};

struct Show {
    int exitCode;
    std::vector<Frame> frames;                         // frames[k] was handed over at retrace k + 1
    std::map<uint64_t, std::vector<uint8_t>> screens;  // full screens of the retraces asked for
    StarDot placed[12];                                // the dots as the show begins
    std::vector<uint8_t> modes;
};

uint64_t hashOf(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

struct Key {
    uint64_t frame;
    uint8_t scanCode;
};

// A fresh machine whose user answers the question with N, pressed and
// released before the show begins.
void freshMachine() {
    sim::reset();
    sim::keyAtTime(0, 0x31);
    sim::keyAtTime(0, 0xB1);
}

// Runs the intro with the keys given; keeps every frame's DAC and a hash of
// its screen, and the full screen of the retraces named in keep.
Show runShow(std::vector<Key> keys, std::vector<uint64_t> keep = {}) {
    static Show show;
    show = Show{};
    freshMachine();
    for (Key k : keys) sim::keyAtFrame(k.frame, k.scanCode);
    static std::vector<uint64_t> kept;
    kept = keep;
    sim::onRetrace([](uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
        show.frames.push_back({std::vector<uint8_t>(dac, dac + 768), hashOf(screen, 64000)});
        if (retrace == 1) std::memcpy(show.placed, StarDots, sizeof StarDots);
        for (uint64_t k : kept)
            if (k == retrace) show.screens[k].assign(screen, screen + 64000);
    });
    sim::onVideoMode([](uint8_t mode) { show.modes.push_back(mode); });
    show.exitCode = runIntroProgram();
    return show;
}

// Runs the intro on the machine as the test has set it up; the time of
// every retrace.
std::vector<double> retraceTimes() {
    static std::vector<double> times;
    times.clear();
    sim::onRetrace([](uint64_t, const uint8_t*, const uint8_t*) { times.push_back(sim::seconds()); });
    EXPECT_EQ(runIntroProgram(), 0);
    return times;
}

// The passes of a show ended by a key at frame n: n passes, then 64 fade frames.
TEST(Show, AKeyEndsTheShowAfterTheCurrentPassAndFades) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        size_t passes;
    };
    for (const Case& c : {
             Case{"letter pressed", {{100, 0x1E}, {104, 0x9E}}, 100},
             Case{"release alone", {{50, 0x9E}}, 50},
             Case{"shift alone", {{50, 0x2A}}, 50},
             Case{"ctrl alone", {{50, 0x1D}}, 50},
             Case{"alt alone", {{50, 0x38}}, 50},
             Case{"first byte of an extended key", {{50, 0xE0}}, 50},
             Case{"interrupt waiting in the first pass", {{1, 0x1E}}, 1},
         }) {
        Show show = runShow(c.keys);
        EXPECT_EQ(show.exitCode, 0) << c.what;
        ASSERT_EQ(show.frames.size(), c.passes + 64) << c.what;
        EXPECT_EQ(show.modes, (std::vector<uint8_t>{0x13, 0x03})) << c.what;
        EXPECT_EQ(sim::videoMode(), 0x03) << c.what;
    }
}

TEST(Show, KeysBeforeTheCountIsClearedAreForgotten) {
    freshMachine();
    sim::keyAtTime(0, 0x1E);  // typed ahead with the answer
    sim::keyAtTime(0, 0x9E);
    sim::keyAtFrame(30, 0x1E);
    EXPECT_EQ(retraceTimes().size(), 30u + 64u);
}

// A key typed at the question is up once the program has read it, so the
// show runs on. A key held down from text mode into mode 13h came up, as on a
// PC, before the hook: its repeats and its release never reach the show.
TEST(Show, TheAnswerKeyStaysOutOfTheShow) {
    sim::reset();
    sim::typeKey(0x15);
    sim::keyAtFrame(200, 0x1E);
    EXPECT_EQ(retraceTimes().size(), 200u + 64u) << "typed answer";

    for (double releaseSeconds : {0.1, 0.4, 1.0}) {
        sim::reset();
        sim::keyDownAtTime(0, 0x15);
        for (double repeat = 0.5; repeat < releaseSeconds; repeat += 0.033) sim::keyDownAtTime(repeat, 0x15);
        sim::keyUpAtTime(releaseSeconds, 0x15);
        sim::keyAtFrame(200, 0x1E);
        EXPECT_EQ(retraceTimes().size(), 200u + 64u) << "held for " << releaseSeconds << " s";
    }
}

TEST(Show, FadeLowersEveryLevelByOnePerFrameToBlack) {
    Show show = runShow({{40, 0x1E}});
    ASSERT_EQ(show.frames.size(), 104u);
    const std::vector<uint8_t>& lastShown = show.frames[40].dac;  // the DAC of pass 40
    for (int s = 0; s < 64; ++s)
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(show.frames[40 + s].dac[i], std::max(0, lastShown[i] - s))
                << "fade frame " << s << " byte " << i;
    EXPECT_EQ(show.frames.back().dac, std::vector<uint8_t>(768, 0));
}

TEST(Show, TwoRunsAreIdenticalFrameByFrame) {
    Show first = runShow({{700, 0x1E}});
    Show second = runShow({{700, 0x1E}});
    ASSERT_EQ(first.frames.size(), second.frames.size());
    for (size_t k = 0; k < first.frames.size(); ++k) {
        ASSERT_EQ(first.frames[k].screenHash, second.frames[k].screenHash) << "retrace " << k + 1;
        ASSERT_EQ(first.frames[k].dac, second.frames[k].dac) << "retrace " << k + 1;
    }
}

// The picture palette shows first; after that the floor's entries come from
// the node of each pass.
TEST(Show, FirstFrameShowsPictureFloorAndCeiling) {
    Show show = runShow({{3, 0x1E}}, {1});
    EXPECT_EQ(std::memcmp(show.frames[0].dac.data(), PicturePalette, 768), 0);
    const std::vector<uint8_t>& screen = show.screens[1];
    auto at = [&](int r, int c) { return screen[320 * r + c]; };
    for (int c = 160; c <= 164; ++c) EXPECT_EQ(at(198, c), 1) << c;
    for (int c = 165; c <= 170; ++c) EXPECT_EQ(at(198, c), 2) << c;
    for (int c = 155; c <= 159; ++c) EXPECT_EQ(at(198, c), 16) << c;
    for (int c = 160; c <= 175; ++c) EXPECT_EQ(at(139, c), 65 + c - 160) << c;
    for (int c = 176; c <= 177; ++c) EXPECT_EQ(at(139, c), 65) << c;
    for (int c = 0; c <= 4; ++c) EXPECT_EQ(at(1, c), 13) << c;
    // The picture in front of the ceiling, unchanged where it is not background.
    for (int r = 0; r < 155; ++r)
        for (int c = 0; c < 320; ++c) {
            uint8_t p = PictureImage[320 * r + c];
            if (p != 0 || (r > 60 && r < 139)) {
                ASSERT_EQ(at(r, c), p) << r << ", " << c;
            }
        }
    for (int c = 0; c < 320; ++c) EXPECT_EQ(at(199, c), 0) << c;
}

// ---- The floor's motion, read back from the DAC ----

// The phase (row, column) of a floor palette, found by comparing with the
// checkerboard rule; (r, c) and (r + 8, c + 8) look the same, so c is 1 to 8.
struct Phase {
    int r, c;
};
Phase phaseOf(const uint8_t* dac) {
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 8; ++c) {
            bool match = true;
            for (int e = 0; e < 128 && match; ++e) {
                int p = e / 16, q = e % 16;
                bool light = ((p + r) % 16 < 8) == (((q - c) % 16 + 16) % 16 < 8);
                match = dac[3 + 3 * e] == (light ? 53 : 5);
            }
            if (match) return {r, c};
        }
    ADD_FAILURE() << "not a floor palette";
    return {0, 0};
}

// The one step (rows, columns) in -1 to 1 that leads from one phase to the next.
Phase stepBetween(Phase from, Phase to) {
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            int r = (from.r - 1 + dr + 16) % 16 + 1, c = (from.c - 1 + dc + 16) % 16 + 1;
            if (c > 8) r = (r + 7) % 16 + 1, c -= 8;
            if (r == to.r && c == to.c) return {dr, dc};
        }
    ADD_FAILURE() << "no single step";
    return {9, 9};
}

// The step codes of the draws, by the generator's rule from seed 0: the 24
// draws of the star dots come first, then one per direction.
std::vector<int> drawnStepCodes(int count) {
    uint32_t seed = 0;
    auto below = [&](uint32_t n) {
        seed = seed * 134775813u + 1u;
        return int((uint64_t(seed) * n) >> 32);
    };
    for (int dot = 0; dot < 12; ++dot) below(320), below(65);
    std::vector<int> codes;
    for (int i = 0; i < count; ++i) codes.push_back(1 + below(8));
    return codes;
}

// 490 passes draw every one of the eight codes.
TEST(Show, FloorHoldsStillFor7PassesThenTurnsEvery20) {
    constexpr int Passes = 490;
    Show show = runShow({{Passes, 0x1E}});
    // Step codes 1 to 8 as (rows, columns) per pass, clockwise from "away".
    const Phase codes[9] = {{0, 0}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};
    const std::vector<int> drawn = drawnStepCodes((Passes - 8) / 20 + 1);
    Phase phase = phaseOf(show.frames[1].dac.data());  // shown by pass 1
    EXPECT_EQ(phase.r, 1);
    EXPECT_EQ(phase.c, 1);
    std::set<int> walked;
    for (int pass = 2; pass < Passes; ++pass) {
        int code = pass < 8 ? 0 : drawn[(pass - 8) / 20];
        Phase next = phaseOf(show.frames[pass].dac.data());
        Phase step = stepBetween(phase, next);
        ASSERT_EQ(step.r, codes[code].r) << "pass " << pass << ", code " << code;
        ASSERT_EQ(step.c, codes[code].c) << "pass " << pass << ", code " << code;
        phase = next;
        walked.insert(code);
    }
    EXPECT_EQ(walked, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- Scroller and dots ----

// The scroller band once the given passes have run, from the ROM's glyphs by
// the strip's rule: pass p fed strip column j = 2(p - 1) mod 2384 + 1 at the
// right edge, and each later pass moved it one to the left. Column j shows
// glyph column j mod 8 of message position j / 8 + 1; a set pixel of glyph
// row r is colour 240 + r.
std::vector<uint8_t> expectedBand(int passes) {
    const uint8_t* rom = farPointer(GlyphTableSegment, GlyphTableOffset);
    std::vector<uint8_t> band(8 * 320, 0);
    for (int c = 0; c < 320; ++c) {
        int pass = passes - (319 - c);
        if (pass < 1) continue;
        int j = 2 * (pass - 1) % 2384 + 1;
        int position = j / 8 + 1;
        uint8_t code = position <= ScrollText[0] ? ScrollText[position] : 0;
        for (int r = 0; r < 8; ++r)
            if (rom[8 * code + r] & (0x80 >> (j % 8))) band[320 * r + c] = uint8_t(240 + r);
    }
    return band;
}

// Retraces 321 to 1281 show the whole cycle, 320 passes at a time.
TEST(Show, ScrollerShowsTheMessageAndRepeatsEvery1192Passes) {
    const std::vector<uint64_t> seen = {2, 321, 641, 961, 1281, 1601};
    std::vector<uint64_t> keep = seen;
    keep.push_back(409);
    Show show = runShow({{1700, 0x1E}}, keep);
    auto band = [&](uint64_t retrace) {
        const std::vector<uint8_t>& s = show.screens[retrace];
        return std::vector<uint8_t>(s.begin() + 320 * 126, s.begin() + 320 * 134);
    };
    EXPECT_EQ(band(409), band(1601));
    // Retrace n shows the band after pass n - 1; pass 1 fed the second column
    // of the first character at the right edge.
    for (uint64_t retrace : seen) {
        std::vector<uint8_t> shown = band(retrace), expected = expectedBand(int(retrace - 1));
        for (int i = 0; i < 8 * 320; ++i)
            ASSERT_EQ(shown[i], expected[i])
                << "retrace " << retrace << ", row " << 126 + i / 320 << ", column " << i % 320;
    }
}

TEST(Show, DotsStartOnBackgroundWhereTheDrawsPutThem) {
    const StarDot draws[12] = {{0, 72},   {275, 83}, {87, 113}, {101, 80}, {119, 97},  {26, 100},
                               {22, 124}, {19, 89},  {293, 93}, {247, 91}, {223, 124}, {229, 89}};
    Show show = runShow({{2, 0x1E}});
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(show.placed[n].y, draws[n].y) << "dot " << n + 1;
        // From the drawn column the dot moves right over the picture to the first background pixel.
        int x = show.placed[n].x;
        ASSERT_GE(x, draws[n].x) << "dot " << n + 1;
        for (int c = draws[n].x; c < x; ++c)
            EXPECT_NE(PictureImage[320 * draws[n].y + c], 0) << "dot " << n + 1;
        EXPECT_EQ(PictureImage[320 * draws[n].y + x], 0) << "dot " << n + 1;
    }
}

TEST(Show, EveryDotKeepsOnePixelInItsRow) {
    freshMachine();
    sim::keyAtFrame(1500, 0x1E);
    static int bad;
    bad = 0;
    sim::onRetrace([](uint64_t retrace, const uint8_t* screen, const uint8_t*) {
        if (retrace < 2 || retrace > 1501) return;
        int perRow[200] = {};
        for (const StarDot& d : StarDots) ++perRow[d.y];
        for (int r = 62; r < 126; ++r) {
            int count = 0;
            for (int c = 0; c < 320; ++c) count += screen[320 * r + c] == 160;
            if (count != perRow[r]) ++bad;
        }
    });
    runIntroProgram();
    EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

// The heap takes its 120,000 bytes first, so with less than that plus the
// module's 56,784 the music cannot start: the message, exit code 0, and the
// screen never leaves text mode. With exactly enough the show runs.
TEST(Show, HeapFirstThenTheMusicsMemory) {
    constexpr uint32_t Enough = 120000 + 56784;
    for (uint32_t freeBytes : {100000u, Enough - 16, Enough}) {
        freshMachine();
        sim::setConventionalMemory(freeBytes);
        sim::keyAtFrame(10, 0x1E);
        static std::vector<uint8_t> modes;
        modes.clear();
        sim::onVideoMode([](uint8_t mode) { modes.push_back(mode); });
        EXPECT_EQ(runIntroProgram(), 0) << freeBytes;
        bool plays = freeBytes >= Enough;
        EXPECT_EQ(modes.empty(), !plays) << freeBytes;
        EXPECT_EQ(sim::retraces() > 0, plays) << freeBytes;
        EXPECT_FALSE(sim::audioIsOpen()) << freeBytes;
        if (!plays) {
            EXPECT_EQ(sim::console(), "Sound Blaster (Y/N)\r\nNot Enough Free Memory For Sound\r\n")
                << freeBytes;
        }
        EXPECT_TRUE(std::filesystem::is_empty(sim::directory())) << freeBytes;
    }
}

}  // namespace
