// The console's ANSI driver: DOS console output (handles 1 and 2) into the
// text cells at B800:0000, as a DOS ANSI driver writes them.
//
//   BEL          nothing to see
//   BS           the cursor one column left, not past the first
//   TAB          spaces up to the next column that is a multiple of 8
//   LF           the next row; at the bottom the screen scrolls up one row
//   CR           the first column
//   ESC [ ... c  a sequence, c one of:
//     m          colours: 0 grey on black, 1 bright, 5 blink, 7 reverse,
//                8 hidden, 30-37 foreground, 40-47 background (ANSI order,
//                red is 1); other numbers change nothing
//     H f        cursor to row;column (1-based, default 1)
//     A B C D    cursor up, down, right, left (default 1), stopping at the edge
//     J          2: clear the screen and home the cursor
//     K          clear from the cursor to the end of the row
//     s u        save and restore the cursor
//     h l        =7 / ?7 line wrap on and off; other modes change nothing
//   other bytes  a glyph, below 20h too; after column 80 the cursor goes to
//                the next row's start, as the BIOS teletype does
//
// Cleared cells and scrolled-in rows take the current attribute. The
// cursor is text mode's (text_mode.cpp), so a mode set homes it; the
// attribute and a sequence begun stay, as a driver's own state does.

#include <cstring>

#include "machine/core.h"
#include "machine/frame.h"

namespace {

constexpr uint8_t AnsiToAttribute[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int MaxParameters = 16;

enum class Parse : uint8_t { Text, Escape, Sequence };

struct Ansi {
    Parse parse = Parse::Text;
    int parameters[MaxParameters] = {};
    int count = 0;    // parameters begun
    char prefix = 0;  // '=' or '?' before the parameters
    uint8_t foreground = 7, background = 0;
    bool bright = false, blink = false, reverse = false, hidden = false;
    bool wrap = true;
    uint8_t savedRow = 0, savedColumn = 0;
};
Ansi ansi;

uint8_t attribute() {
    uint8_t fg = ansi.reverse ? ansi.background : ansi.foreground;
    uint8_t bg = ansi.reverse ? ansi.foreground : ansi.background;
    if (ansi.bright) fg |= 8;
    if (ansi.hidden) fg = bg;
    return uint8_t((ansi.blink ? 0x80 : 0) | bg << 4 | fg);
}

uint8_t* cell(int row, int column) { return textCells() + (row * TextColumns + column) * 2; }

void clearCells(int row, int column, int count) {
    uint8_t* p = cell(row, column);
    for (int i = 0; i < count; ++i) {
        p[i * 2] = ' ';
        p[i * 2 + 1] = attribute();
    }
}

void lineFeed() {
    int row = textCursorRow();
    if (row + 1 < TextRows) {
        textSetCursor(uint8_t(row + 1), textCursorColumn());
        return;
    }
    std::memmove(cell(0, 0), cell(1, 0), (TextRows - 1) * TextColumns * 2);
    clearCells(TextRows - 1, 0, TextColumns);
}

void glyph(uint8_t code) {
    int row = textCursorRow(), column = textCursorColumn();
    uint8_t* p = cell(row, column);
    p[0] = code;
    p[1] = attribute();
    if (column + 1 < TextColumns) {
        textSetCursor(uint8_t(row), uint8_t(column + 1));
    } else if (ansi.wrap) {
        textSetCursor(uint8_t(row), 0);
        lineFeed();
    }
}

int parameter(int i, int fallback) {
    return i < ansi.count && ansi.parameters[i] > 0 ? ansi.parameters[i] : fallback;
}

int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

void moveCursor(int row, int column) {
    textSetCursor(uint8_t(clamp(row, 0, TextRows - 1)), uint8_t(clamp(column, 0, TextColumns - 1)));
}

void setColours() {
    if (ansi.count == 0) ansi.count = 1;  // ESC [ m is ESC [ 0 m
    for (int i = 0; i < ansi.count; ++i) {
        int p = ansi.parameters[i];
        if (p == 0) {
            ansi.foreground = 7;
            ansi.background = 0;
            ansi.bright = ansi.blink = ansi.reverse = ansi.hidden = false;
        } else if (p == 1) {
            ansi.bright = true;
        } else if (p == 5) {
            ansi.blink = true;
        } else if (p == 7) {
            ansi.reverse = true;
        } else if (p == 8) {
            ansi.hidden = true;
        } else if (p >= 30 && p <= 37) {
            ansi.foreground = AnsiToAttribute[p - 30];
        } else if (p >= 40 && p <= 47) {
            ansi.background = AnsiToAttribute[p - 40];
        }
    }
}

void sequence(uint8_t command) {
    int row = textCursorRow(), column = textCursorColumn();
    switch (command) {
    case 'm': setColours(); break;
    case 'H':
    case 'f': moveCursor(parameter(0, 1) - 1, parameter(1, 1) - 1); break;
    case 'A': moveCursor(row - parameter(0, 1), column); break;
    case 'B': moveCursor(row + parameter(0, 1), column); break;
    case 'C': moveCursor(row, column + parameter(0, 1)); break;
    case 'D': moveCursor(row, column - parameter(0, 1)); break;
    case 'J':
        if (parameter(0, 0) != 2) break;
        for (int r = 0; r < TextRows; ++r) clearCells(r, 0, TextColumns);
        textSetCursor(0, 0);
        break;
    case 'K': clearCells(row, column, TextColumns - column); break;
    case 's':
        ansi.savedRow = uint8_t(row);
        ansi.savedColumn = uint8_t(column);
        break;
    case 'u': moveCursor(ansi.savedRow, ansi.savedColumn); break;
    case 'h':
    case 'l':
        if (ansi.prefix && parameter(0, 0) == 7) ansi.wrap = command == 'h';
        break;
    default: break;
    }
}

void control(uint8_t byte) {
    int row = textCursorRow(), column = textCursorColumn();
    switch (byte) {
    case 0x07: break;
    case 0x08:
        if (column > 0) textSetCursor(uint8_t(row), uint8_t(column - 1));
        break;
    case 0x09:
        do glyph(' ');
        while (textCursorColumn() % 8 != 0);
        break;
    case 0x0A: lineFeed(); break;
    case 0x0D: textSetCursor(uint8_t(row), 0); break;
    case 0x1B: ansi.parse = Parse::Escape; break;
    }
}

void put(uint8_t byte) {
    switch (ansi.parse) {
    case Parse::Text:
        if (byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D || byte == 0x1B)
            control(byte);
        else
            glyph(byte);
        return;
    case Parse::Escape:
        ansi.parse = Parse::Text;
        if (byte == '[') {
            ansi.parse = Parse::Sequence;
            ansi.count = 0;
            ansi.prefix = 0;
            std::memset(ansi.parameters, 0, sizeof ansi.parameters);
        } else {
            put(byte);  // ESC without [ is dropped
        }
        return;
    case Parse::Sequence:
        if (byte >= '0' && byte <= '9') {
            if (ansi.count == 0) ansi.count = 1;
            int& p = ansi.parameters[ansi.count - 1];
            p = p > 9999 ? p : p * 10 + (byte - '0');
        } else if (byte == ';') {
            if (ansi.count == 0) ansi.count = 1;
            if (ansi.count < MaxParameters) ++ansi.count;
        } else if ((byte == '=' || byte == '?') && ansi.count == 0) {
            ansi.prefix = char(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            ansi.parse = Parse::Text;
            sequence(byte);
        } else if (byte < 0x20 || byte > 0x7E) {
            ansi.parse = Parse::Text;  // not a sequence after all
            put(byte);
        }
        return;
    }
}

}  // namespace

void ansiReset() { ansi = Ansi{}; }

void ansiWrite(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) put(bytes[i]);
}
