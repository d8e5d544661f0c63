// The keyboard hook and the palette helpers.
#include "intro/control/keyboard.h"
#include "intro/control/random.h"
#include "intro/control/video.h"
#include "machine_fixture.h"
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Keys scheduled with sim::keyAtFrame arrive while this loop waits, so the number of waits decides
// which of them a test has seen.
void waitFrames(int n) {
    for (int i = 0; i < n; ++i) waitVerticalRetrace();
}

struct KeyCase {
    const char* what;
    std::vector<uint8_t> bytes;  // delivered one per frame while hooked
    // Counts interrupts, not keys: a press and its release make 2, and each E0 prefix adds one, so
    // cursor up pressed and released makes 4.
    int counted;
    uint16_t bufferedKey;  // the first key INT 16h finds afterwards (the a typed after the unhook
                           // when nothing was typed while hooked); 0: not checked
};
// The program runs through a plain function pointer, which a capturing lambda cannot become, so
// results pass through these globals.
KeyCase keyCase;
int counted, countedAfterUnhook;
uint16_t bufferedKey;

TEST(KeyboardHook, CountsEveryInterruptAndChainsToTheSystem) {
    for (const KeyCase& c : {
             KeyCase{"letter a", {0x1E, 0x9E}, 2, 0x1E61},
             KeyCase{"shift alone", {0x2A, 0xAA}, 2, 0x1E61},
             KeyCase{"cursor up (E0 prefix)", {0xE0, 0x48, 0xE0, 0xC8}, 4, 0},
             KeyCase{"release only", {0x9C}, 1, 0x1E61},
             KeyCase{"held key repeating", {0x1F, 0x1F, 0x1F, 0x9F}, 4, 0x1F73},
         }) {
        keyCase = c;
        sim::reset();
        clearIntroGlobals();
        // A key before the hook reaches the system only.
        sim::keyAtFrame(1, 0x39);
        sim::keyAtFrame(2, 0xB9);
        // The longest case ends at frame 13. The hook goes in after 3 waits and comes out after 20
        // more, so these bytes fall inside that span and the key at frame 30 falls after it.
        for (size_t i = 0; i < c.bytes.size(); ++i) sim::keyAtFrame(10 + i, c.bytes[i]);
        sim::keyAtFrame(30, 0x1E);  // after the unhook
        sim::keyAtFrame(31, 0x9E);
        sim::run([] {
            waitFrames(3);
            // Without this read the space would still head the BIOS buffer, and the final
            // biosReadKey would return it instead of the case's key.
            biosReadKey();  // the space typed before the hook
            hookKeyboard(keyboardHandler);
            exitRequested = 0;
            waitFrames(20);
            counted = exitRequested;
            unhookKeyboard();
            waitFrames(15);
            // The a from frames 30 and 31 has arrived by now; an unchanged count shows that the
            // handler no longer runs.
            countedAfterUnhook = exitRequested;
            // Scan code in the high byte, character in the low one: 0x1F73 is s. Finding it here
            // proves the hooked handler passed the byte on.
            bufferedKey = biosReadKey();
        });
        EXPECT_EQ(counted, c.counted) << c.what;
        EXPECT_EQ(countedAfterUnhook, c.counted) << c.what;
        if (c.bufferedKey) {
            EXPECT_EQ(bufferedKey, c.bufferedKey) << c.what;
        }
    }
}

TEST(KeyboardHook, UnhookPutsTheSystemHandlerBack) {
    runOnFreshMachine([] {
        InterruptHandler system = dosGetVector(0x09);
        hookKeyboard(keyboardHandler);
        EXPECT_EQ(dosGetVector(0x09), &keyboardHandler);
        EXPECT_EQ(savedKeyboardVector, system);
        unhookKeyboard();
        EXPECT_EQ(dosGetVector(0x09), system);
    });
}

TEST(KeyboardHook, CountWrapsAt256) {
    sim::reset();
    clearIntroGlobals();
    // Presses and releases alternate over frames 1 to 257, within the 260 waits below. The 256th
    // interrupt brings the count back to 0 and the 257th leaves 1.
    for (int i = 0; i < 257; ++i) sim::keyAtFrame(1 + i, i % 2 ? 0x9E : 0x1E);
    sim::run([] {
        hookKeyboard(keyboardHandler);
        waitFrames(260);
        counted = exitRequested;
        unhookKeyboard();
    });
    EXPECT_EQ(counted, 1);
}

std::vector<uint8_t> dacBefore, dacAfter;
std::vector<std::vector<uint8_t>> frames;

TEST(PaletteHelpers, EntryTableTouchesOnlyItsEntries) {
    runOnFreshMachine([] {
        biosSetVideoMode(0x13);
        // Taken after the mode is set, so that any difference in the second snapshot comes from
        // setPaletteEntries alone.
        dacBefore.assign(sim::dac(), sim::dac() + 768);
        setPaletteEntries();
        dacAfter.assign(sim::dac(), sim::dac() + 768);
    });
    auto at = [](const std::vector<uint8_t>& dac, int i) {
        // Entry i occupies three bytes from 3 * i; entry 200 is bytes 600 to 602.
        return std::vector<int>(dac.begin() + 3 * i, dac.begin() + 3 * i + 3);
    };
    for (int i = 0; i < 256; ++i) {
        bool inTable = (i >= 200 && i <= 214) || (i >= 240 && i <= 247);
        if (!inTable) {
            EXPECT_EQ(at(dacAfter, i), at(dacBefore, i)) << "entry " << i;
        }
    }
    EXPECT_EQ(at(dacAfter, 200), (std::vector<int>{63, 10, 10}));
    EXPECT_EQ(at(dacAfter, 213), (std::vector<int>{61, 10, 10}));
    EXPECT_EQ(at(dacAfter, 210), (std::vector<int>{35, 10, 10}));
    EXPECT_EQ(at(dacAfter, 240), (std::vector<int>{63, 63, 0}));
    EXPECT_EQ(at(dacAfter, 247), (std::vector<int>{21, 21, 0}));
}

TEST(PaletteHelpers, SetPaletteAndBlackPalette) {
    runOnFreshMachine([] {
        static Palette ramp;
        // Levels stay within the DAC's 0 to 63, and neighbouring bytes differ, so a shifted or
        // swapped byte would show: byte 10 holds 70 % 64 = 6.
        for (int i = 0; i < 768; ++i) ramp.rgb[i] = uint8_t((i * 7) % 64);
        setPalette(&ramp);
        dacBefore.assign(sim::dac(), sim::dac() + 768);
        blackPalette();
        dacAfter.assign(sim::dac(), sim::dac() + 768);
        EXPECT_EQ(std::memcmp(dacBefore.data(), ramp.rgb, 768), 0);
    });
    EXPECT_EQ(dacAfter, std::vector<uint8_t>(768, 0));
}

// Runs body on a fresh machine, keeping the DAC of every frame shown.
void runKeepingFrames(void (*body)()) {
    sim::reset();
    clearIntroGlobals();
    // The hook appends one copy per retrace, so frames left from an earlier test would spoil the
    // count.
    frames.clear();
    sim::onRetrace([](uint64_t, const uint8_t*, const uint8_t* dac) { frames.emplace_back(dac, dac + 768); });
    sim::run(body);
}

// Levels 63, 1 and 0, and every level in between, fall by one per frame.
TEST(PaletteHelpers, FadeTakes64FramesFromWhateverIsShown) {
    runKeepingFrames([] {
        biosSetVideoMode(0x13);
        static Palette start;
        for (int i = 0; i < 768; ++i) start.rgb[i] = uint8_t(i % 64);
        setPalette(&start);
        fadeToBlack();
        dacAfter.assign(sim::dac(), sim::dac() + 768);
    });
    // Stops the test here on a wrong count, since the loop below indexes 64 frames. Level 10 shows
    // as 10 in the first frame, reaches 0 in the eleventh and stays there; level 63 reaches 0 only
    // in the last.
    ASSERT_EQ(frames.size(), 64u);
    // The frame of step s shows the DAC of step s - 1.
    for (int s = 1; s <= 64; ++s)
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(frames[s - 1][i], std::max(0, i % 64 - (s - 1))) << "step " << s << " byte " << i;
    EXPECT_EQ(dacAfter, std::vector<uint8_t>(768, 0));
}

TEST(PaletteHelpers, FadeOfABlackDacStillTakes64Frames) {
    runKeepingFrames([] {
        biosSetVideoMode(0x13);
        blackPalette();
        fadeToBlack();
    });
    // The fade's length does not depend on the levels it starts from, and levels already at 0 must
    // not wrap below it.
    EXPECT_EQ(frames.size(), 64u);
    for (const auto& f : frames) EXPECT_EQ(f, std::vector<uint8_t>(768, 0));
}

}  // namespace
