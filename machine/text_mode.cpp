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
// as the VGA's counter runs free. Two ways to the same dots: textFramePlain
// draws every cell, the definition; textFrame, which scan-out uses, draws
// again only the cells whose look can have changed since the frame before
// (their character or attribute, the cursor's old and new cell, the
// blinking ones when the blink turns) and so knows which dots changed.
// Its dots are DAC indices, so new colours draw nothing. tests/machine holds
// the two equal.

#include <cstring>

#include "machine/core.h"
#include "machine/frame.h"
#include "machine/glyphs.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t TextMemory = 0xB8000;
constexpr int Cells = TextColumns * TextRows;
constexpr uint64_t CursorPeriod = 16, BlinkPeriod = 32;
constexpr int CursorTop = 13, CursorBottom = 14;

// What a frame shows, beside the DAC.
struct TextView {
    uint8_t cells[Cells * 2];
    uint8_t cursorRow, cursorColumn;
    bool cursorOn, blinkOn;
};

struct TextMode {
    uint8_t cursorRow = 0, cursorColumn = 0;
    // What pixels show (textFrame), whatever was set and shown since: the
    // next text frame is drawn against it, after a mode set too.
    TextView drawn{};
    uint64_t drawnFrame = 0;  // the frame they are
    bool drawnValid = false;  // false: nothing drawn yet
    uint8_t pixels[TextWidth * TextHeight];
    uint8_t plainPixels[TextWidth * TextHeight];
};
TextMode text;

TextView viewAt(uint64_t frame) {
    TextView view;
    std::memcpy(view.cells, textCells(), sizeof view.cells);
    view.cursorRow = text.cursorRow;
    view.cursorColumn = text.cursorColumn;
    view.cursorOn = frame % CursorPeriod < CursorPeriod / 2;
    view.blinkOn = frame % BlinkPeriod < BlinkPeriod / 2;
    return view;
}

// The dot rows [top, bottom) that a drawing changed; none when top == bottom.
struct Rows {
    int top = TextHeight, bottom = 0;
    void add(int row) {
        if (row < top) top = row;
        if (row >= bottom) bottom = row + 1;
    }
};

// Draws one cell of view into pixels, adding the dot rows that changed to `changed`.
void drawCell(const TextView& view, int row, int column, uint8_t* pixels, Rows& changed) {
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
        uint8_t dots[CellWidth];
        for (int x = 0; x < 8; ++x) dots[x] = bits & (0x80 >> x) ? on : off;
        dots[8] = (lineGraphics || cursorLine) && (bits & 1) ? on : off;
        int dotRow = row * CellHeight + y;
        uint8_t* p = pixels + dotRow * TextWidth + column * CellWidth;
        if (std::memcmp(p, dots, CellWidth) == 0) continue;
        std::memcpy(p, dots, CellWidth);
        changed.add(dotRow);
    }
}

// The cell index of the cursor in view, or -1 where it shows on no cell.
int cursorCell(const TextView& view) {
    if (!view.cursorOn || view.cursorRow >= TextRows || view.cursorColumn >= TextColumns) return -1;
    return view.cursorRow * TextColumns + view.cursorColumn;
}

}  // namespace

uint8_t* textCells() { return RealMemory + TextMemory; }

void textSetCursor(uint8_t row, uint8_t column) {
    text.cursorRow = row;
    text.cursorColumn = column;
    RealMemory[0x450] = column;  // BIOS data: page 0's cursor
    RealMemory[0x451] = row;
}

void textModeReset() { textSetCursor(0, 0); }

uint8_t textCursorRow() { return text.cursorRow; }
uint8_t textCursorColumn() { return text.cursorColumn; }

const uint8_t* textFramePlain(uint64_t frame) {
    TextView view = viewAt(frame);
    Rows ignored;
    for (int row = 0; row < TextRows; ++row)
        for (int column = 0; column < TextColumns; ++column)
            drawCell(view, row, column, text.plainPixels, ignored);
    return text.plainPixels;
}

const uint8_t* textFrame(uint64_t frame, int& changedTop, int& changedBottom) {
    TextView view = viewAt(frame);
    const TextView& drawn = text.drawn;
    bool all = !text.drawnValid;
    bool blinkTurned = view.blinkOn != drawn.blinkOn;
    int cursorWas = cursorCell(drawn), cursorIs = cursorCell(view);
    Rows changed;
    for (int i = 0; i < Cells; ++i) {
        const uint8_t* now = view.cells + i * 2;
        const uint8_t* was = drawn.cells + i * 2;
        bool redraw = all || now[0] != was[0] || now[1] != was[1] || (blinkTurned && (now[1] & 0x80)) ||
            (cursorWas != cursorIs && (i == cursorWas || i == cursorIs));
        if (redraw) drawCell(view, i / TextColumns, i % TextColumns, text.pixels, changed);
    }
    text.drawn = view;
    text.drawnFrame = frame;
    text.drawnValid = true;
    changedTop = changed.top < changed.bottom ? changed.top : 0;
    changedBottom = changed.top < changed.bottom ? changed.bottom : 0;
    return text.pixels;
}

uint64_t textNextChange() {
    if (!text.drawnValid || text.cursorRow != text.drawn.cursorRow ||
        text.cursorColumn != text.drawn.cursorColumn ||
        std::memcmp(textCells(), text.drawn.cells, sizeof text.drawn.cells) != 0)
        return text.drawnFrame + 1;
    // The blink turns at every other turn of the cursor.
    constexpr uint64_t Turn = CursorPeriod / 2;
    return (text.drawnFrame / Turn + 1) * Turn;
}
