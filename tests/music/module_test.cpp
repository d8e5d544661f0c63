// The built-in module: its layout byte by byte, and what it sounds like when
// libxmp mixes it as the player does (10,000 Hz mono, no interpolation).

#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "intro/assets/assets.h"

namespace {

constexpr int Rate = 10000;
constexpr double RowSeconds = 0.1;  // speed 5 at tempo 125
constexpr double LoopSeconds = 3 * 64 * RowSeconds;

const uint8_t* const M = ModuleImage;
unsigned word(size_t at) { return M[at] << 8 | M[at + 1]; }

struct Cell {
    int sample, period, effect, param;
};
Cell cell(int pattern, int row, int channel) {
    const uint8_t* e = M + 1084 + pattern * 1024 + (row * 4 + channel) * 4;
    return {(e[0] & 0xF0) | e[2] >> 4, (e[0] & 0x0F) << 8 | e[1], e[2] & 0x0F, e[3]};
}

TEST(ModuleLayout, HeaderOrderAndTag) {
    EXPECT_EQ(sizeof ModuleImage, 56673u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(M + 1080), 4), "M.K.");
    EXPECT_EQ(M[950], 3);
    EXPECT_EQ(M[951], 120);
    EXPECT_EQ(M[952], 3);
    EXPECT_EQ(M[953], 5);
    EXPECT_EQ(M[954], 5);
    EXPECT_EQ(*std::max_element(M + 952, M + 1080), 5);
    for (int i = 3; i < 128; ++i) EXPECT_EQ(M[952 + i], 0) << "order " << i;
}

TEST(ModuleLayout, SampleHeaders) {
    struct Expected {
        int number;
        unsigned bytes, volume, loopStart, loopBytes;
    };
    const Expected samples[] = {
        {1, 15906, 64, 0, 15904}, {3, 7702, 64, 0, 2},  {8, 10596, 64, 0, 2},
        {9, 7588, 32, 0, 2},      {10, 7644, 64, 0, 2},
    };
    size_t dataBytes = 0;
    for (int n = 1; n <= 31; ++n) {
        size_t h = 20 + 30 * (n - 1);
        auto it = std::find_if(std::begin(samples), std::end(samples),
                               [n](const Expected& e) { return e.number == n; });
        SCOPED_TRACE("sample " + std::to_string(n));
        if (it == std::end(samples)) {
            EXPECT_EQ(word(h + 22), 0u);
            continue;
        }
        EXPECT_EQ(word(h + 22) * 2, it->bytes);
        EXPECT_EQ(M[h + 24], 0);  // finetune
        EXPECT_EQ(M[h + 25], it->volume);
        EXPECT_EQ(word(h + 26) * 2, it->loopStart);
        EXPECT_EQ(word(h + 28) * 2, it->loopBytes);
        dataBytes += it->bytes;
    }
    EXPECT_EQ(1084 + 6 * 1024 + dataBytes + 9, sizeof ModuleImage);
}

// No sample clicks: the one-shots begin with the silent word a tracker
// repeats after their end and fade to zero; the lead's loop runs on across
// its seam no more steeply than inside the loop.
TEST(ModuleLayout, SampleEdgesAreQuiet) {
    const uint8_t* data = M + 1084 + 6 * 1024;
    struct Data {
        int number;
        size_t bytes;
    };
    for (Data d : {Data{1, 15906}, Data{3, 7702}, Data{8, 10596}, Data{9, 7588}, Data{10, 7644}}) {
        SCOPED_TRACE("sample " + std::to_string(d.number));
        auto at = [&](size_t i) { return int(int8_t(data[i])); };
        if (d.number == 1) {
            int steepest = 0;
            for (size_t i = 1; i < 15904; ++i) steepest = std::max(steepest, std::abs(at(i) - at(i - 1)));
            EXPECT_LE(std::abs(at(0) - at(15903)), steepest);
            EXPECT_EQ(at(15904), at(0));
        } else {
            EXPECT_EQ(at(0), 0);
            EXPECT_EQ(at(1), 0);
            EXPECT_LE(std::abs(at(d.bytes - 1)), 1);
        }
        data += d.bytes;
    }
}

// In the played patterns the one effect is the speed 5 at row 0 of pattern 3;
// every note is a period of the three tracker octaves, with a sample that
// has data.
TEST(ModuleLayout, PlayedPatternsHoldOnlyTheSpeedEffect) {
    const std::set<int> periods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    const std::set<int> samples = {1, 3, 8, 9, 10};
    int effects = 0;
    for (int pattern : {3, 5})
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                Cell c = cell(pattern, row, ch);
                if (c.effect || c.param) {
                    ++effects;
                    EXPECT_EQ(pattern, 3);
                    EXPECT_EQ(row, 0);
                    EXPECT_EQ(c.effect, 0xF);
                    EXPECT_EQ(c.param, 5);
                }
                if (c.period) {
                    EXPECT_TRUE(periods.count(c.period)) << c.period;
                    EXPECT_TRUE(samples.count(c.sample)) << c.sample;
                }
            }
    EXPECT_EQ(effects, 1);
}

// The tonal samples sound C at C-2, so a note's name is its pitch class:
// every note of bass, lead and arpeggio lies in A harmonic minor.
TEST(ModuleLayout, PlayedNotesAreInAMinor) {
    const int c2Octave[12] = {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};
    const std::set<int> aHarmonicMinor = {9, 11, 0, 2, 4, 5, 8, 7};  // A B C D E F G# G
    for (int pattern : {3, 5})
        for (int row = 0; row < 64; ++row)
            for (int ch = 1; ch < 4; ++ch) {
                int p = cell(pattern, row, ch).period;
                if (!p) continue;
                while (p > 428 + 13) p /= 2;
                while (p < 226 - 7) p *= 2;
                int best =
                    int(std::min_element(std::begin(c2Octave), std::end(c2Octave),
                                         [p](int a, int b) { return std::abs(a - p) < std::abs(b - p); }) -
                        c2Octave);
                EXPECT_TRUE(aHarmonicMinor.count(best))
                    << "pattern " << pattern << " row " << row << " channel " << ch;
            }
}

// ---------------------------------------------------------------------------
// Rendered.

struct Player {
    xmp_context ctx = xmp_create_context();
    explicit Player(const uint8_t* image = ModuleImage) {
        EXPECT_EQ(xmp_load_module_from_memory(ctx, image, sizeof ModuleImage), 0);
        EXPECT_EQ(xmp_start_player(ctx, Rate, XMP_FORMAT_MONO), 0);
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    }
    ~Player() {
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    std::vector<int16_t> render(double seconds) {
        std::vector<int16_t> pcm(size_t(seconds * Rate));
        xmp_play_buffer(ctx, pcm.data(), int(pcm.size() * 2), 0);
        return pcm;
    }
};

double rms(const std::vector<int16_t>& pcm, double from, double seconds) {
    size_t a = size_t(from * Rate), b = size_t((from + seconds) * Rate);
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(b - a)) / 32768;
}

// The fundamental by autocorrelation: the shortest lag whose correlation
// comes close to the best one (so an octave below never wins), refined by a
// parabola through its neighbours.
double pitch(const std::vector<int16_t>& pcm, double from, double seconds) {
    size_t a = size_t(from * Rate), n = size_t(seconds * Rate);
    int minLag = Rate / 1500, maxLag = Rate / 60;
    std::vector<double> r(maxLag + 2);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t i = a; i < a + n; ++i) {
            s += double(pcm[i]) * pcm[i + lag];
            e0 += double(pcm[i]) * pcm[i];
            e1 += double(pcm[i + lag]) * pcm[i + lag];
        }
        r[lag] = s / std::sqrt(e0 * e1 + 1);
    }
    double best = *std::max_element(r.begin() + minLag, r.begin() + maxLag + 1);
    int lag = minLag;
    while (lag < maxLag && !(r[lag] > 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])) ++lag;
    double d = (r[lag - 1] - r[lag + 1]) / (2 * (r[lag - 1] - 2 * r[lag] + r[lag + 1]));
    return Rate / (lag + d);
}

TEST(ModulePlayback, LibxmpLoadsAFourChannelModule) {
    Player p;
    xmp_module_info info;
    xmp_get_module_info(p.ctx, &info);
    EXPECT_EQ(info.mod->chn, 4);
    EXPECT_EQ(info.mod->len, 3);
    EXPECT_EQ(info.mod->pat, 6);
    EXPECT_EQ(info.mod->ins, 31);
    EXPECT_EQ(info.mod->xxo[0], 3);
    EXPECT_EQ(info.mod->xxo[1], 5);
    EXPECT_EQ(info.mod->xxo[2], 5);
}

// Two passes of the song: positions 0, 1, 2 every 6.4 s, then position 0
// again at 19.2 s; no row is silent, nothing clips, and each position is
// clearly audible.
TEST(ModulePlayback, EveryPositionSoundsAndTheSongLoops) {
    Player p;
    std::vector<int> positions;
    std::vector<int16_t> pcm;
    for (int block = 0; block < int(2 * LoopSeconds / RowSeconds) + 4; ++block) {
        std::vector<int16_t> part = p.render(RowSeconds);
        pcm.insert(pcm.end(), part.begin(), part.end());
        xmp_frame_info fi;
        xmp_get_frame_info(p.ctx, &fi);
        positions.push_back(fi.pos);
    }
    for (int block = 0; block < int(2 * LoopSeconds / RowSeconds); ++block)
        EXPECT_EQ(positions[block], block / 64 % 3) << "at " << block * RowSeconds << " s";

    int16_t peak = 0;
    for (int16_t s : pcm) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
    EXPECT_LT(peak, 32000);
    for (int pos = 0; pos < 6; ++pos) EXPECT_GT(rms(pcm, pos * 6.4, 6.4), 0.08) << "position " << pos;
    for (double t = 0; t + RowSeconds <= 2 * LoopSeconds; t += RowSeconds)
        ASSERT_GT(rms(pcm, t, RowSeconds), 0.02) << "silent row at " << t << " s";
}

// The second pass repeats the first once the first rows have retriggered
// every channel: the loop keeps time and sound.
TEST(ModulePlayback, SecondPassRepeatsTheFirst) {
    Player p;
    std::vector<int16_t> pcm = p.render(2 * LoopSeconds);
    size_t loop = size_t(LoopSeconds * Rate);
    size_t differing = 0;
    for (size_t i = size_t(0.2 * Rate); i < loop; ++i) differing += pcm[i] != pcm[i + loop];
    EXPECT_LT(differing, loop / 100);
}

// The four patterns the song does not play are music too: a copy of the
// image whose order lists all six plays every one of them audibly.
TEST(ModulePlayback, UnplayedPatternsSoundToo) {
    std::vector<uint8_t> all(ModuleImage, ModuleImage + sizeof ModuleImage);
    all[950] = 6;
    for (int i = 0; i < 6; ++i) all[952 + i] = uint8_t(i);
    Player p(all.data());
    std::vector<int16_t> pcm = p.render(6 * 64 * 0.1 + 1);
    for (int pattern = 0; pattern < 6; ++pattern)
        EXPECT_GT(rms(pcm, pattern * 6.4, 6.4), 0.05) << "pattern " << pattern;
}

// Notes at their intended pitches, each channel heard alone.
TEST(ModulePlayback, NotesSoundAtTheirPitches) {
    struct Note {
        int channel;
        double at, seconds, hz;
        const char* name;
    };
    const Note notes[] = {
        {3, 0.02, 0.3, 659.26, "lead E5, bar 1"}, {3, 0.42, 0.15, 440.00, "lead A4"},
        {3, 8.02, 0.5, 783.99, "lead G5 over G"}, {3, 12.02, 0.5, 830.61, "lead G#5 over E"},
        {2, 0.01, 0.15, 110.00, "bass A2"},       {2, 0.21, 0.15, 220.00, "bass A3"},
        {2, 11.21, 0.15, 82.41, "bass E2"},       {4, 0.11, 0.08, 220.00, "arpeggio A3"},
        {4, 0.31, 0.08, 261.63, "arpeggio C4"},
    };
    for (const Note& n : notes) {
        Player p;
        for (int ch = 0; ch < 4; ++ch) xmp_channel_mute(p.ctx, ch, ch + 1 != n.channel);
        std::vector<int16_t> pcm = p.render(n.at + n.seconds + 0.1);
        EXPECT_NEAR(pitch(pcm, n.at, n.seconds), n.hz, n.hz * 0.015) << n.name;
    }
}

}  // namespace
