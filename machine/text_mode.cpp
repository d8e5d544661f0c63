// The VGA in text mode 03h: 80 x 25 cells at B800:0000, each a character
// and an attribute byte, shown through the 9 x 16 font.
//
//   attribute   bits 0-3 foreground colour, bits 4-6 background, bit 7 blink
//   cursor      scan lines 13 and 14 of its cell, in the cell's foreground;
//               on for 8 frames, off for 8
//   blink       blinking characters show for 16 frames, then 16 frames of
//               their background
//   ninth dot   the background, except for C0h to DFh (the line and block
//               characters) where it repeats the eighth, so that lines join
//
// The blink phases follow the display's frame count on the machine's clock,
// as the VGA's counter runs free. A frame is drawn again only when what it
// shows can have changed: the cells, the cursor or a phase that shows.

#include <cstring>

#include "machine/core.h"
#include "machine/frame.h"
#include "machine/glyphs.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t TextMemory = 0xB8000;
constexpr uint32_t CellBytes = TextColumns * TextRows * 2;
constexpr uint64_t CursorPeriod = 16, BlinkPeriod = 32;
constexpr int CursorTop = 13, CursorBottom = 14;

// What a drawn frame depends on, beside the DAC.
struct TextView {
    uint8_t cells[CellBytes];
    uint8_t cursorRow, cursorColumn;
    bool cursorOn, blinkOn;
    bool operator==(const TextView& o) const {
        return std::memcmp(cells, o.cells, sizeof cells) == 0 && cursorRow == o.cursorRow &&
            cursorColumn == o.cursorColumn && cursorOn == o.cursorOn && blinkOn == o.blinkOn;
    }
};

struct TextMode {
    uint8_t cursorRow = 0, cursorColumn = 0;
    TextView drawn{};
    bool drawnValid = false;
    uint8_t pixels[TextWidth * TextHeight];
};
TextMode text;

void drawCell(const TextView& view, int row, int column) {
    const uint8_t* cell = view.cells + (row * TextColumns + column) * 2;
    uint8_t code = cell[0], attribute = cell[1];
    uint8_t on = TextDacIndex[attribute & 0x0F], off = TextDacIndex[attribute >> 4 & 0x07];
    bool hidden = (attribute & 0x80) && !view.blinkOn;
    bool lineGraphics = code >= 0xC0 && code <= 0xDF;
    bool cursorHere = view.cursorOn && row == view.cursorRow && column == view.cursorColumn;
    for (int y = 0; y < CellHeight; ++y) {
        uint8_t bits = hidden ? 0 : VgaGlyphs8x16[code][y];
        bool cursorLine = cursorHere && y >= CursorTop && y <= CursorBottom;
        if (cursorLine) bits = 0xFF;
        uint8_t* p = text.pixels + (row * CellHeight + y) * TextWidth + column * CellWidth;
        for (int x = 0; x < 8; ++x) p[x] = bits & (0x80 >> x) ? on : off;
        p[8] = (lineGraphics || cursorLine) && (bits & 1) ? on : off;
    }
}

}  // namespace

uint8_t* textCells() { return RealMemory + TextMemory; }

void textSetCursor(uint8_t row, uint8_t column) {
    text.cursorRow = row;
    text.cursorColumn = column;
    RealMemory[0x450] = column;  // BIOS data: page 0's cursor
    RealMemory[0x451] = row;
}

void textModeReset() {
    textSetCursor(0, 0);
    text.drawnValid = false;
}

uint8_t textCursorRow() { return text.cursorRow; }
uint8_t textCursorColumn() { return text.cursorColumn; }

const uint8_t* textFrame(uint64_t frame, bool& redrawn) {
    TextView view;
    std::memcpy(view.cells, textCells(), CellBytes);
    view.cursorRow = text.cursorRow;
    view.cursorColumn = text.cursorColumn;
    view.cursorOn = frame % CursorPeriod < CursorPeriod / 2;
    view.blinkOn = frame % BlinkPeriod < BlinkPeriod / 2;
    redrawn = !text.drawnValid || !(view == text.drawn);
    if (redrawn) {
        for (int row = 0; row < TextRows; ++row)
            for (int column = 0; column < TextColumns; ++column) drawCell(view, row, column);
        text.drawn = view;
        text.drawnValid = true;
    }
    return text.pixels;
}
