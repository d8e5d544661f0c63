// Text mode: the console's ANSI driver writing the cells at B800:0000, and
// scan-out drawing them through the 9 x 16 font, with the cursor and
// blinking text, and its one answer to whether a frame changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/frame.h"
#include "machine/glyphs.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {

class TextMode : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

void write(const std::string& bytes) {
    uint16_t done = 0;
    ASSERT_EQ(dosWriteFile(1, bytes.data(), uint16_t(bytes.size()), done), 0);
    ASSERT_EQ(done, bytes.size());
}

std::string row(int r) {
    const uint8_t* cells = sim::textCells() + r * TextColumns * 2;
    std::string text;
    for (int c = 0; c < TextColumns; ++c) text += char(cells[c * 2]);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

uint8_t attributeAt(int r, int c) { return sim::textCells()[(r * TextColumns + c) * 2 + 1]; }

std::string numbered(int n) { return "line " + std::to_string(n) + "\r\n"; }

// What the console's bytes leave on the screen: rows, attributes at a few
// cells and the cursor. The bytes go on to the backend unchanged.
TEST_F(TextMode, TheAnsiDriverWritesTheCells) {
    struct Cell {
        int row, column;
        uint8_t attribute;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> rows;  // from the top
        std::vector<Cell> cells;
        int cursorRow, cursorColumn;
    };
    std::string eighty(80, 'x'), lines;
    for (int n = 1; n <= 26; ++n) lines += numbered(n);
    const std::vector<Case> cases = {
        {"CR LF", "ab\r\ncd", {"ab", "cd"}, {{0, 0, 0x07}}, 1, 2},
        {"CR alone", "abc\rX", {"Xbc"}, {}, 0, 1},
        {"LF keeps the column", "ab\ncd", {"ab", "  cd"}, {}, 1, 4},
        {"BS moves back without erasing", "ab\bc\b", {"ac"}, {}, 0, 1},
        {"BS stops at the first column", "\b\bA", {"A"}, {}, 0, 1},
        {"TAB to the next multiple of 8", "a\tb\tc", {"a       b       c"}, {}, 0, 17},
        {"BEL shows nothing", "a\ab", {"ab"}, {}, 0, 2},
        {"other controls are glyphs",
         std::string("\x01\x10\x11\x1A\x7F\x00", 6),
         {std::string("\x01\x10\x11\x1A\x7F\x00", 6)},
         {},
         0,
         6},
        {"a line of 80 wraps at once", eighty + "y", {eighty, "y"}, {}, 1, 1},
        {"an 80-character line and CR LF leave a blank row", eighty + "\r\nz", {eighty, "", "z"}, {}, 2, 1},
        {"26 lines scroll the first two away", lines, {"line 3", "line 4"}, {}, 24, 0},
        {"bright blue, then bright yellow: bright stays",
         "\x1B[34;1mA\x1B[33mB\x1B[0mC",
         {"ABC"},
         {{0, 0, 0x09}, {0, 1, 0x0E}, {0, 2, 0x07}},
         0,
         3},
        {"background, reverse, blink, hidden",
         "\x1B[41;37mA\x1B[0;7mB\x1B[0;5;32mC\x1B[0;8mD\x1B[mE",
         {"ABCDE"},
         {{0, 0, 0x47}, {0, 1, 0x70}, {0, 2, 0x82}, {0, 3, 0x00}, {0, 4, 0x07}},
         0,
         5},
        {"the page's last pair gives back grey on black",
         "\x1B[32;1m\x1B[2;0mA",
         {"A"},
         {{0, 0, 0x07}},
         0,
         1},
        {"cursor position, 1-based", "\x1B[3;5HX\x1B[HY\x1B[2;2fZ", {"Y", " Z", "    X"}, {}, 1, 2},
        {"cursor moves stop at the edges",
         "\x1B[2;2H\x1B[5A\x1B[99C\x1B[3B\x1B[2DX",
         {"", "", "", std::string(77, ' ') + "X"},
         {},
         3,
         78},
        {"clear screen homes the cursor", "abc\r\ndef\x1B[2Jg", {"g"}, {}, 0, 1},
        {"clear to the end of the row", "abcdef\x1B[1;3H\x1B[Kx", {"abx"}, {}, 0, 3},
        {"save and restore the cursor", "ab\x1B[s\r\ncd\x1B[uX", {"abX", "cd"}, {}, 0, 3},
        {"ESC without [ is dropped",
         "a\x1B"
         "bc",
         {"abc"},
         {},
         0,
         3},
        {"wrap off keeps the last column",
         "\x1B[?7l" + eighty + "yz",
         {eighty.substr(0, 79) + "z"},
         {},
         0,
         79},
        {"scrolled-in rows take the attribute",
         "\x1B[44m" + lines,
         {"line 3"},
         {{24, 0, 0x17}, {24, 79, 0x17}},
         24,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        write(c.bytes);
        EXPECT_EQ(sim::console(), c.bytes);
        for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row(int(r)), c.rows[r]) << "row " << r;
        for (const Cell& cell : c.cells)
            EXPECT_EQ(attributeAt(cell.row, cell.column), cell.attribute) << cell.row << ", " << cell.column;
        EXPECT_EQ(sim::cursorRow(), c.cursorRow);
        EXPECT_EQ(sim::cursorColumn(), c.cursorColumn);
    }
}

TEST_F(TextMode, ScrollingKeepsTheLastTwentyFiveRows) {
    for (int n = 1; n <= 100; ++n) write(numbered(n));
    for (int r = 0; r < 24; ++r) EXPECT_EQ(row(r), "line " + std::to_string(77 + r));
    EXPECT_EQ(row(24), "");
    // Wrapping at the bottom right scrolls too.
    write("\x1B[25;80HX");
    EXPECT_EQ(row(23), std::string(79, ' ') + "X");
    EXPECT_EQ(row(0), "line 78");
    EXPECT_EQ(sim::cursorRow(), 24);
    EXPECT_EQ(sim::cursorColumn(), 0);
}

// A mode set clears the cells to grey blanks, homes the cursor and loads
// the default colours: text colour c is DAC entry TextDacIndex[c], holding
// TextColours[c].
TEST_F(TextMode, ModeSetClearsTheScreen) {
    write("\x1B[35mhello\r\nworld");
    biosSetVideoMode(0x13);
    biosSetVideoMode(0x03);
    for (int cell = 0; cell < TextColumns * TextRows; ++cell) {
        ASSERT_EQ(sim::textCells()[cell * 2], ' ') << cell;
        ASSERT_EQ(sim::textCells()[cell * 2 + 1], 0x07) << cell;
    }
    EXPECT_EQ(sim::cursorRow(), 0);
    EXPECT_EQ(sim::cursorColumn(), 0);
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(sim::dac()[TextDacIndex[c] * 3 + k], TextColours[c][k]) << c;
    write("x");
    EXPECT_EQ(attributeAt(0, 0), 0x05) << "the driver keeps its colours";
}

// ---- Scan-out ----

struct Shown {
    uint64_t retrace, machineFrame;
    std::vector<uint8_t> pixels, dac;
    int width, height;
    bool changed;
};
std::vector<Shown> shown;

void recordFrames() {
    shown.clear();
    sim::onScanFrame([](uint64_t n, const ScanFrame& f) {
        size_t count = size_t(f.width) * f.height;
        shown.push_back({n,
                         frameAtClock(sim::clock()),
                         {f.pixels, f.pixels + count},
                         {f.dac, f.dac + 768},
                         f.width,
                         f.height,
                         f.changed});
    });
}

// The dots of one cell as the font, the colours and the ninth-dot rule give them.
std::vector<uint8_t> expectedCell(uint8_t code, uint8_t attribute, bool glyphShown) {
    uint8_t fg = TextDacIndex[attribute & 15], bg = TextDacIndex[attribute >> 4 & 7];
    std::vector<uint8_t> dots;
    for (int y = 0; y < CellHeight; ++y) {
        uint8_t bits = glyphShown ? VgaGlyphs8x16[code][y] : 0;
        for (int x = 0; x < 8; ++x) dots.push_back(bits & (0x80 >> x) ? fg : bg);
        bool repeats = code >= 0xC0 && code <= 0xDF;
        dots.push_back(repeats && (bits & 1) ? fg : bg);
    }
    return dots;
}

std::vector<uint8_t> cellOf(const Shown& frame, int r, int c) {
    std::vector<uint8_t> dots;
    for (int y = 0; y < CellHeight; ++y)
        for (int x = 0; x < CellWidth; ++x)
            dots.push_back(frame.pixels[size_t(r * CellHeight + y) * TextWidth + size_t(c * CellWidth + x)]);
    return dots;
}

void idle(double seconds) { waitUntil(backendClock() + uint64_t(seconds * TimerInputHz)); }

// Cells drawn as the font's dots in their colours: the ninth dot repeats
// the eighth for C0h to DFh (lines and blocks), else it is the background;
// blinking text is shown for 16 frames and hidden for 16.
TEST_F(TextMode, FramesAreTheFontsDots) {
    struct Case {
        uint8_t code, attribute;
    };
    static const Case cases[] = {{'A', 0x1E},  {0xB3, 0x07}, {0xC0, 0x0A}, {0xC4, 0x09}, {0xDA, 0x4F},
                                 {0xDB, 0x0C}, {0xDC, 0x07}, {0xDF, 0x0B}, {0xE0, 0x07}, {0xB0, 0x8E}};
    recordFrames();
    sim::run([] {
        for (int i = 0; i < 10; ++i) {
            const Case& c = cases[i];
            uint8_t* cell = textCells() + (2 * TextColumns + 3 + i) * 2;
            cell[0] = c.code;
            cell[1] = c.attribute;
        }
        textSetCursor(20, 0);
        idle(1);
    });
    ASSERT_GE(shown.size(), 64u);
    for (const Shown& frame : shown) {
        ASSERT_EQ(frame.width, TextWidth);
        ASSERT_EQ(frame.height, TextHeight);
    }
    for (size_t k = 0; k < 64; ++k) {
        const Shown& frame = shown[k];
        bool blinkOn = frame.machineFrame % 32 < 16;
        for (int i = 0; i < 10; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE("code " + std::to_string(c.code) + " in frame " + std::to_string(frame.retrace));
            bool glyphShown = !(c.attribute & 0x80) || blinkOn;
            EXPECT_EQ(cellOf(frame, 2, 3 + i), expectedCell(c.code, c.attribute, glyphShown));
        }
    }
}

// The cursor: scan lines 13 and 14 of its cell, all nine dots in the
// cell's foreground, on for 8 frames and off for 8.
TEST_F(TextMode, CursorBlinksEverySixteenFrames) {
    recordFrames();
    sim::run([] {
        write("\x1B[32mab\x1B[D");
        idle(1);
    });
    ASSERT_GE(shown.size(), 64u);
    for (const Shown& frame : shown) {
        bool on = frame.machineFrame % 16 < 8;
        std::vector<uint8_t> expected = expectedCell('b', 0x02, true);
        if (on)
            for (int y = 13; y <= 14; ++y)
                for (int x = 0; x < CellWidth; ++x) expected[y * CellWidth + x] = TextDacIndex[2];
        EXPECT_EQ(cellOf(frame, 0, 1), expected) << "frame " << frame.retrace;
    }
}

// A backend draws only frames marked changed: what it shows is then the
// frame itself at every boundary, and no frame is marked that equals the one
// before. Text written as the cursor blinks on and off, a cell written
// straight into video memory, blinking text, a mode set and pictures and
// colours in mode 13h.
TEST_F(TextMode, ChangedSaysExactlyWhenThePictureDiffers) {
    recordFrames();
    // Each text frame shows the cells as they are (row 2's first, written
    // straight into video memory, has no cursor and does not blink).
    static int stale;
    stale = 0;
    sim::onScanFrame([](uint64_t, const ScanFrame& f) {
        if (f.width != TextWidth) return;
        Shown frame{0,        0,        {f.pixels, f.pixels + size_t(TextWidth) * TextHeight}, {}, f.width,
                    f.height, f.changed};
        stale += cellOf(frame, 1, 0) != expectedCell(sim::textCells()[160], sim::textCells()[161], true);
    });
    sim::run([] {
        write("\x1B[5mblink\x1B[0m ");
        idle(0.3);
        for (int i = 0; i < 12; ++i) {
            idle(1.0 / 70 * (i % 5 + 3));
            write(std::string(1, char('a' + i)));
        }
        idle(0.2);
        // Into video memory, the cursor where it was: three frames apart, so
        // that at least one lands in the middle of a cursor phase.
        for (char c : {'X', 'Y', 'Z'}) {
            farPointer(0xB800, 160)[0] = uint8_t(c);
            idle(3.0 / 70);
        }
        idle(0.2);
        biosSetVideoMode(0x13);
        idle(0.1);
        Screen[100] = 7;
        idle(0.1);
        uint8_t red[3] = {63, 0, 0};
        writeDac(7, red, 1);
        idle(0.1);
        writeDac(200, red, 1);  // a colour no dot shows: the DAC still changed
        idle(0.1);
        biosSetVideoMode(0x03);
        write("end");
        idle(0.3);
    });
    ASSERT_GT(shown.size(), 120u);
    const Shown* drawn = nullptr;
    int changes = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        const Shown& frame = shown[k];
        SCOPED_TRACE("frame " + std::to_string(frame.retrace));
        if (k > 0) {
            const Shown& before = shown[k - 1];
            bool differs = frame.width != before.width || frame.height != before.height ||
                frame.pixels != before.pixels || frame.dac != before.dac;
            EXPECT_EQ(frame.changed, differs);
        } else {
            EXPECT_TRUE(frame.changed);
        }
        if (frame.changed) {
            drawn = &frame;
            ++changes;
        }
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(drawn->width == frame.width && drawn->pixels == frame.pixels && drawn->dac == frame.dac);
    }
    EXPECT_LT(changes, int(shown.size()) / 3);
    EXPECT_EQ(stale, 0) << "frames that showed cells as they were before";
}

// ---- The changed cells against every cell ----

std::mt19937 chance;
int below(int n) { return int(chance() % uint32_t(n)); }

// One of the things that change a text screen, or time passing.
void randomStep() {
    static const char* const Colours[] = {"\x1B[0m", "\x1B[5m",  "\x1B[1m",  "\x1B[7m",
                                          "\x1B[8m", "\x1B[31m", "\x1B[44m", "\x1B[0;5;36;41m"};
    static const uint8_t Entries[] = {0x00, 0x01, 0x02, 0x07, 0x14, 0x38, 0x3C, 0x3F, 0x80, 0xFF};
    switch (below(10)) {
    case 0:
    case 1: {  // console text: glyphs, controls, colours
        std::string bytes;
        for (int i = below(30); i >= 0; --i) {
            int what = below(20);
            if (what == 0)
                bytes += Colours[below(8)];
            else if (what == 1)
                bytes += "\r\n\b\t\a"[below(5)];
            else
                bytes += char(below(256) | (what < 10 ? 0x20 : 0x00));
        }
        write(bytes);
        break;
    }
    case 2: {  // straight into video memory, now and then what is there already
        uint8_t* cell = textCells() + below(TextColumns * TextRows) * 2;
        if (below(4) > 0) cell[below(2)] = uint8_t(below(256));
        break;
    }
    case 3:  // the cursor moves: through the driver, the core, BS and CR
        if (below(2) == 0)
            write("\x1B[" + std::to_string(below(27)) + ";" + std::to_string(below(82)) + "H");
        else
            textSetCursor(uint8_t(below(TextRows)), uint8_t(below(TextColumns)));
        break;
    case 4:  // scrolling at the bottom, or a cleared screen
        write(below(4) == 0 ? std::string("\x1B[2J")
                            : "\x1B[25;1H" + std::string(size_t(1 + below(3)), '\n'));
        break;
    case 5: {  // a colour of the DAC, one that text shows or not, now and then the same again
        uint8_t entry = Entries[below(10)], rgb[3];
        readDac(entry, rgb, 1);
        if (below(5) > 0) rgb[below(3)] = uint8_t(below(64));
        writeDac(entry, rgb, 1);
        break;
    }
    case 6:  // to mode 13h, a few dots drawn a frame or two apart, and back, the cells cleared or kept
        if (below(6) > 0) break;
        biosSetVideoMode(0x13);
        for (int dots = below(4); dots >= 0; --dots) {
            Screen[below(320 * 200)] = uint8_t(below(256));
            idle(below(3) / 70.0);
        }
        biosSetVideoMode(below(2) ? 0x03 : 0x83);
        break;
    default:  // frames pass: both blink phases, a frame at a time, or none
        idle(below(3) == 0 ? below(40) / 70.0 : below(100) / 7000.0);
    }
}

// textFrame draws only the cells that can look different since the frame
// before; textFramePlain draws every cell. Over a long random run of what
// changes the screen, every text frame scanned out is the plain drawing, and
// every frame is marked changed exactly when it differs from the one before
// (always after a mode set), with the rows from the first to the last that
// differ (all of a new picture or new colours).
TEST_F(TextMode, FramesOfTheChangedCellsAreThoseOfEveryCell) {
    struct Check {
        std::vector<uint8_t> pixels, dac;
        int width = 0;
        bool modeSet = false;  // since the last frame: the next is changed whatever it shows
        int textFrames = 0, dotsChanged = 0, coloursOnly = 0, graphicsFrames = 0, graphicsDots = 0;
        std::vector<std::string> failures;
    };
    static Check check;
    check = Check{};
    sim::onVideoMode([](uint8_t) { check.modeSet = true; });
    sim::onScanFrame([](uint64_t n, const ScanFrame& f) {
        size_t count = size_t(f.width) * f.height;
        std::vector<uint8_t> pixels(f.pixels, f.pixels + count), dac(f.dac, f.dac + 768);
        if (f.width == TextWidth) {
            ++check.textFrames;
            const uint8_t* plain = textFramePlain(frameAtClock(sim::clock()));
            auto [dot, _] = std::mismatch(pixels.begin(), pixels.end(), plain);
            if (dot != pixels.end()) {
                size_t at = size_t(dot - pixels.begin());
                check.failures.push_back("frame " + std::to_string(n) + ": row " +
                                         std::to_string(at / TextWidth / CellHeight) + ", column " +
                                         std::to_string(at % TextWidth / CellWidth) +
                                         " is not every cell's drawing");
            }
        } else {
            ++check.graphicsFrames;
        }
        bool sameDots = f.width == check.width && pixels == check.pixels;
        bool differs = check.modeSet || !sameDots || dac != check.dac;
        if (f.changed != differs)
            check.failures.push_back(
                "frame " + std::to_string(n) +
                (f.changed ? " marked changed, but is the same" : " differs, but is not marked changed"));
        // The rows from the first to the last that differ; all of a new picture or new colours.
        int top = 0, bottom = 0;
        if (check.modeSet || f.width != check.width || dac != check.dac) {
            bottom = f.height;
        } else if (!sameDots) {
            auto rowDiffers = [&](int r) {
                return !std::equal(&pixels[size_t(r) * f.width], &pixels[size_t(r + 1) * f.width],
                                   &check.pixels[size_t(r) * f.width]);
            };
            for (top = 0; !rowDiffers(top);) ++top;
            for (bottom = f.height; !rowDiffers(bottom - 1);) --bottom;
        }
        if (f.changedTop != top || f.changedBottom != bottom)
            check.failures.push_back("frame " + std::to_string(n) + ": rows " + std::to_string(f.changedTop) +
                                     " to " + std::to_string(f.changedBottom) + " marked, " +
                                     std::to_string(top) + " to " + std::to_string(bottom) + " changed");
        check.dotsChanged += f.width == TextWidth && !sameDots;
        check.graphicsDots += f.width == 320 && !sameDots && !check.modeSet;
        check.coloursOnly += sameDots && dac != check.dac;
        check.modeSet = false;
        check.width = f.width;
        check.pixels = std::move(pixels);
        check.dac = std::move(dac);
    });
    chance.seed(26);
    sim::run([] {
        for (int step = 0; step < 3000; ++step) randomStep();
    });
    for (size_t i = 0; i < std::min<size_t>(check.failures.size(), 5); ++i)
        ADD_FAILURE() << check.failures[i];
    EXPECT_EQ(check.failures.size(), 0u);
    // The run went through what it is for (6,495 text frames, 917 of them
    // new dots, 38 new colours alone, 142 frames of mode 13h, 40 of them new
    // dots).
    EXPECT_GT(check.textFrames, 3000);
    EXPECT_GT(check.dotsChanged, 400);
    EXPECT_GT(check.coloursOnly, 15);
    EXPECT_GT(check.graphicsFrames, 60);
    EXPECT_GT(check.graphicsDots, 15);
}

// While the program waits, the text screen changes by itself only where the
// cursor's blink turns, every 8 frames; whatever is new on it (cells, the
// cursor, colours) and mode 13h's pictures are due at the next boundary.
TEST_F(TextMode, TheNextScreenChangeIsTheCursorsTurnUnlessSomethingIsNew) {
    struct Case {
        const char* what;
        void (*change)();
        bool nextBoundary;
    };
    static const Case cases[] = {
        {"nothing", [] {}, false},
        {"console text", [] { write("a"); }, true},
        {"a cell in video memory", [] { farPointer(0xB800, 3998)[0] = 'x'; }, true},
        {"an attribute in video memory", [] { farPointer(0xB800, 1)[0] = 0x70; }, true},
        {"the cursor moved", [] { textSetCursor(0, 1); }, true},
        {"a colour",
         [] {
             uint8_t grey[3] = {9, 9, 9};
             writeDac(200, grey, 1);
         },
         true},
        {"mode 13h", [] { biosSetVideoMode(0x13); }, true},
        {"mode 13h a while",
         [] {
             biosSetVideoMode(0x13);
             idle(0.1);
         },
         true},
        {"text mode again, its first frame still to come", [] { biosSetVideoMode(0x03); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static const Case* current;
        static uint64_t frame, next, afterwards;
        current = &c;
        sim::reset();
        sim::run([] {
            write("\x1B[2J");
            // Into the fourth frame of a cursor phase, its blink's first.
            uint64_t now = frameAtClock(backendClock());
            waitUntil(frameStartClock(now + 19 - now % 16));
            current->change();
            frame = frameAtClock(backendClock());
            next = nextScreenChange();
            // Once the frame after has been scanned out, the cursor's next turn again.
            waitUntil(frameStartClock(frame + 1));
            afterwards = nextScreenChange();
        });
        uint64_t turn = frameStartClock(frame + 5);
        EXPECT_EQ(next, c.nextBoundary ? frameStartClock(frame + 1) : turn);
        if (sim::videoMode() == 0x03) {
            EXPECT_EQ(afterwards, turn);
        }
    }
}

// A program that waits on the BIOS tick count, as the closing page does:
// the backend may sleep to the next tick or to the cursor's next turn,
// whichever comes first, past the frame boundaries in between.
TEST_F(TextMode, AWaitOnTheTickCountSleepsToTheTickOrTheCursorsTurn) {
    static int polls, late, pastBoundaries;
    polls = late = pastBoundaries = 0;
    sim::onPollingUntil([](uint64_t now, uint64_t t) {
        ++polls;
        uint64_t frame = frameAtClock(now);
        uint64_t tick = ((now >> 16) + 1) << 16, turn = frameStartClock((frame / 8 + 1) * 8);
        late += t != std::min(tick, turn);
        pastBoundaries += t > frameStartClock(frame + 1);
    });
    sim::run([] {
        write("waiting");
        idle(1.0 / 70);  // shown
        for (uint32_t start = biosTickCount(); biosTickCount() < start + 18;) {
        }
    });
    EXPECT_GT(polls, 18);
    EXPECT_EQ(late, 0) << "sleeps that end elsewhere than at the tick or the cursor's turn";
    EXPECT_GT(pastBoundaries, 9) << "sleeps through frame boundaries";
}

// A program waiting for a key in INT 16h: the display goes on, a frame at
// every boundary, the cursor blinking.
TEST_F(TextMode, AKeyWaitShowsEveryFrame) {
    recordFrames();
    sim::typeKey(0x1E, 1.0);
    sim::run([] { biosReadKey(); });
    EXPECT_NEAR(double(shown.size()), FrameRateMilliHz / 1000.0, 1.0);
    int changes = 0;
    for (const Shown& frame : shown) changes += frame.changed;
    EXPECT_NEAR(changes, 70 / 8, 2) << "the cursor's phases";
}

// The committed glyphs are the console-data font's, where that package is installed.
TEST(TextFont, GlyphsAreConsoleDatasDefault8x16) {
    const char* font = "/usr/share/consolefonts/default8x16.psf.gz";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << font << " is not installed (Debian package console-data)";
    std::string psf;
    FILE* pipe = popen((std::string("gzip -dc ") + font).c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) psf.append(buffer, n);
    pclose(pipe);
    if (psf.empty())
        GTEST_SKIP() << "gzip gave nothing of " << font;  // a Windows build under Wine sees the file
    ASSERT_GE(psf.size(), 4u + 4096u);
    EXPECT_EQ(psf.substr(0, 4),
              std::string("\x36\x04\x02\x10", 4));  // PSF1, 256 glyphs and a table, 16 lines
    EXPECT_EQ(std::memcmp(psf.data() + 4, VgaGlyphs8x16, 4096), 0);
}

}  // namespace
