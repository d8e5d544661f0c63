// The module-player kit with a small module made here: one looped square
// wave on channel 1 at row 0, optionally with a fast volume slide down. What a listener
// hears tells whether slides, levels and play modes work.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "minimod/minimod.h"

namespace {

std::vector<uint8_t> squareModule(uint8_t slide) {
    std::vector<uint8_t> m(1084 + 1024 + 64, 0);
    m[20 + 22 + 1] = 32;  // sample 1: 32 words
    m[20 + 25] = 64;      // volume
    m[20 + 29] = 32;      // loop over all of it
    m[950] = 1;
    m[951] = 127;
    std::copy_n("M.K.", 4, m.begin() + 1080);
    uint8_t* row0 = &m[1084];
    row0[0] = 0x01;  // sample 1, period 428 (C-2)
    row0[1] = 0xAC;
    row0[2] = 0x10 | (slide ? 0x0A : 0);
    row0[3] = slide;
    for (int i = 0; i < 64; ++i) m[1084 + 1024 + i] = i < 32 ? 0x60 : 0xA0;
    return m;
}

struct Setting {
    uint16_t levels[4];
    uint16_t volumeSlideSwitch, mode;
} setting;
// RMS over 20 ms from 0.02 s, 1 s and 7.72 s (the song ends at 7.68 s).
std::vector<double> loudness;
uint16_t result;

double rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size())) / 32768;
}

void playSquare() {
    const uint8_t name[] = {5, 't', '.', 'm', 'o', 'd'};
    detectDevices();
    setChannelLevels(setting.levels[0], setting.levels[1], setting.levels[2], setting.levels[3]);
    playModule(result, DeviceSoundBlaster, 10000, setting.volumeSlideSwitch, setting.mode, name);
    loudness.clear();
    int at = 0;
    for (int from : {200, 10000, 77200}) {
        sim::pullAudio(from - at);
        loudness.push_back(rms(sim::pullAudio(200)));
        at = from + 200;
    }
    stopModule();
    dosExit(0);
}

TEST(MiniMod, SlidesLevelsAndModes) {
    struct Case {
        const char* what;
        Setting setting;
        uint8_t slide;
        bool heard[3];
    } cases[] = {
        {"slide played", {{255, 255, 255, 255}, 0, PlayLoop}, 0x0F, {true, false, true}},
        {"slide ignored", {{255, 255, 255, 255}, 1, PlayLoop}, 0x0F, {true, true, true}},
        {"no slide, looping", {{255, 255, 255, 255}, 0, PlayLoop}, 0, {true, true, true}},
        {"played once", {{255, 255, 255, 255}, 0, 0}, 0, {true, true, false}},
        {"channel 1 at level 0", {{0, 255, 255, 255}, 0, PlayLoop}, 0, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        std::vector<uint8_t> m = squareModule(c.slide);
        std::ofstream(sim::directory() + "/t.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
        setting = c.setting;
        EXPECT_EQ(sim::run(playSquare), 0);
        EXPECT_EQ(result, PlayStarted);
        ASSERT_EQ(loudness.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(loudness[i] > 0.05, c.heard[i]) << "point " << i << ": " << loudness[i];
    }
}

// The first available device at or after the one asked for, wrapping from
// 15 to 0: on a host the Sound Blaster (8-bit) when the machine has audio
// output, else the speaker devices 15 and 0 (a few levels).
uint16_t requested;
bool soundBlasterFound;
size_t levelsHeard;

void playOnDevice() {
    const uint8_t name[] = {5, 't', '.', 'm', 'o', 'd'};
    detectDevices();
    DeviceTable[DeviceSoundBlaster].available = soundBlasterFound;
    setChannelLevels(255, 255, 255, 255);
    playModule(result, requested, 10000, 0, PlayLoop, name);
    std::vector<int16_t> s = sim::pullAudio(5000);
    levelsHeard = std::set<int16_t>(s.begin(), s.end()).size();
    stopModule();
    dosExit(0);
}

TEST(MiniMod, DeviceChoice) {
    struct Case {
        uint16_t requested;
        bool soundBlaster;
        bool eightBit;
    } cases[] = {
        {0, true, false}, {3, true, true},   {3, false, false}, {7, true, true},
        {8, true, false}, {14, true, false}, {15, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("device " + std::to_string(c.requested) + (c.soundBlaster ? " with" : " without") +
                     " Sound Blaster");
        sim::reset();
        std::vector<uint8_t> m = squareModule(0);
        m[1084 + 1024 + 5] = 0x10;  // a step inside the square, so that 8 bits show
        std::ofstream(sim::directory() + "/t.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
        requested = c.requested;
        soundBlasterFound = c.soundBlaster;
        EXPECT_EQ(sim::run(playOnDevice), 0);
        EXPECT_EQ(result, PlayStarted);
        if (c.eightBit)
            EXPECT_GT(levelsHeard, 16u);
        else
            EXPECT_LE(levelsHeard, 16u);
    }
}

// Not a module, or no file: result 1, nothing held.
TEST(MiniMod, WhatIsNoModuleIsRefused) {
    for (const char* content : {"", "hello, this is not a module at all"}) {
        sim::reset();
        uint32_t free = sim::conventionalFree();
        std::ofstream(sim::directory() + "/t.mod", std::ios::binary) << content;
        setting = {{255, 255, 255, 255}, 0, PlayLoop};
        EXPECT_EQ(sim::run(playSquare), 0);
        EXPECT_EQ(result, PlayFileError);
        EXPECT_EQ(sim::conventionalFree(), free);
    }
    sim::reset();
    EXPECT_EQ(sim::run(playSquare), 0);
    EXPECT_EQ(result, PlayFileError);
}

// A file larger than DOS memory can hold is refused before anything is read,
// also one so large that its paragraph count would not fit 32 bits.
void playNamed() {
    const uint8_t name[] = {5, 't', '.', 'm', 'o', 'd'};
    detectDevices();
    setChannelLevels(255, 255, 255, 255);
    playModule(result, DeviceSoundBlaster, 10000, 0, PlayLoop, name);
    dosExit(0);
}

TEST(MiniMod, FileLargerThanMemoryIsRefused) {
    for (uintmax_t size : {uintmax_t(0x10000) * 16, uintmax_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(size);
        sim::reset();
        uint32_t free = sim::conventionalFree();
        std::string path = sim::directory() + "/t.mod";
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);  // sparse where the file system can: no disk used
        EXPECT_EQ(sim::run(playNamed), 0);
        EXPECT_EQ(result, PlayNoMemory);
        EXPECT_EQ(sim::conventionalFree(), free);
        EXPECT_FALSE(sim::audioIsOpen());
    }
}

// Each channel plays at its own level: the square moved to the channel
// given is heard in proportion to that channel's level (its low byte) and
// to no other's, against the same note with every level at 255.
TEST(MiniMod, EachChannelPlaysAtItsOwnLevel) {
    using Levels = std::array<uint16_t, 4>;
    struct Case {
        int channel;  // 1 to 4
        Levels levels;
        double share;  // of the loudness at full level
    } cases[] = {
        {1, {128, 255, 255, 255}, 0.5},    // half its level
        {1, {0x180, 255, 255, 255}, 0.5},  // the low byte is the level
        {2, {255, 64, 255, 255}, 0.25},    // channel 2 at a level other than channel 1's
        {2, {64, 255, 255, 255}, 1},       // channel 1's level does not reach channel 2
        {3, {255, 255, 0, 255}, 0},        // silenced
        {3, {255, 255, 192, 0}, 0.75},     // not channel 4's level
        {4, {0, 0, 0, 255}, 1},            // the other channels' levels do not count
        {4, {255, 255, 255, 32}, 0.125},   // an eighth
    };
    auto loudnessAt = [](int channel, const Levels& levels) {
        sim::reset();
        std::vector<uint8_t> m = squareModule(0);
        std::swap_ranges(m.begin() + 1084, m.begin() + 1088, m.begin() + 1084 + 4 * (channel - 1));
        std::ofstream(sim::directory() + "/t.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
        setting = {{levels[0], levels[1], levels[2], levels[3]}, 0, PlayLoop};
        EXPECT_EQ(sim::run(playSquare), 0);
        EXPECT_EQ(result, PlayStarted);
        return loudness.size() == 3 ? loudness[1] : 0.0;
    };
    for (const Case& c : cases) {
        std::string trace = "note on channel " + std::to_string(c.channel) + ", levels";
        for (uint16_t level : c.levels) trace.append(" ").append(std::to_string(level));
        SCOPED_TRACE(trace);
        double full = loudnessAt(c.channel, {255, 255, 255, 255});
        ASSERT_GT(full, 0.05);
        EXPECT_NEAR(loudnessAt(c.channel, c.levels) / full, c.share, 0.03);
    }
}

}  // namespace
