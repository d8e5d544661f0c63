// Each console byte that the ANSI driver shows as a glyph goes to libvterm as
// the private-use character U+E000 + byte, so a cell's character is the code
// page 437 byte itself; BEL, BS, TAB, LF, CR, ESC and the bytes of a sequence
// go as they are (passesUnchanged, as the host's terminal gets them).
#include "tools/record/text_screen.h"

#include <vterm.h>

#include <string>
#include <utility>

#include "machine/cp437.h"
#include "machine/frame.h"
#include "machine/glyphs.h"

namespace {

constexpr uint32_t GlyphBase = 0xE000;

// ANSI colour numbers (red is 1) to attribute colours.
constexpr uint8_t AnsiToAttribute[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA blinks the cursor every 16 frames and blinking text every 32.
constexpr uint64_t CursorPeriod = 16, BlinkPeriod = 32;
// The cursor: scan lines 13 and 14 of the cell, as mode 03h sets it.
constexpr int CursorTop = 13, CursorBottom = 14;

uint8_t attributeColour(const VTermColor& c, uint8_t fallback) {
    if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;
    uint8_t i = c.indexed.idx;
    return i < 8 ? AnsiToAttribute[i] : i < 16 ? uint8_t(AnsiToAttribute[i - 8] + 8) : fallback;
}

int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<TextScreen*>(user)->cursorVisible = value->boolean;
    return 1;
}

VTermScreenCallbacks callbacks() {
    VTermScreenCallbacks c{};
    c.settermprop = settermprop;
    return c;
}
const VTermScreenCallbacks Callbacks = callbacks();

}  // namespace

TextScreen::TextScreen() : vt(vterm_new(Rows, Columns)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &Callbacks, this);
    vterm_state_set_bold_highbright(vterm_obtain_state(vt), 1);
    vterm_screen_reset(screen, 1);
}

TextScreen::~TextScreen() { vterm_free(vt); }

void TextScreen::write(const uint8_t* bytes, size_t count) {
    std::string input;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (passesUnchanged(sequence, b)) {
            input += char(b);
            continue;
        }
        uint32_t u = GlyphBase + b;  // three bytes of UTF-8
        input += char(0xE0 | u >> 12);
        input += char(0x80 | (u >> 6 & 0x3F));
        input += char(0x80 | (u & 0x3F));
    }
    vterm_input_write(vt, input.data(), input.size());
}

void TextScreen::clear() {
    vterm_screen_reset(screen, 1);
    cursorVisible = true;
    sequence = AnsiSequence::None;
}

uint64_t TextScreen::blinkPhase(uint64_t frame) { return frame % BlinkPeriod / (CursorPeriod / 2); }

void TextScreen::draw(uint64_t frame, Picture& out) const {
    out.resize(Width, Height);
    bool blinkOn = frame % BlinkPeriod < BlinkPeriod / 2;
    bool cursorOn = cursorVisible && frame % CursorPeriod < CursorPeriod / 2;
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    auto* pixels = reinterpret_cast<uint32_t*>(out.rgb0.data());
    for (int row = 0; row < Rows; ++row) {
        for (int col = 0; col < Columns; ++col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
            uint32_t ch = cell.chars[0];
            uint8_t code = ch >= GlyphBase && ch < GlyphBase + 256 ? uint8_t(ch - GlyphBase)
                : ch < 128                                         ? uint8_t(ch)
                                                                   : '?';
            uint8_t fg = attributeColour(cell.fg, 7), bg = attributeColour(cell.bg, 0);
            if (cell.attrs.bold && fg < 8) fg += 8;
            if (cell.attrs.reverse) std::swap(fg, bg);
            bool hidden = cell.attrs.blink && !blinkOn;
            uint32_t on = rgb0Pixel(TextColours[fg]), off = rgb0Pixel(TextColours[bg]);
            bool lineGraphics = code >= 0xC0 && code <= 0xDF;  // the ninth dot repeats the eighth
            bool cursorHere = cursorOn && row == cursor.row && col == cursor.col;
            for (int y = 0; y < CellHeight; ++y) {
                uint8_t bits = hidden ? 0 : VgaGlyphs8x16[code][y];
                bool cursorLine = cursorHere && y >= CursorTop && y <= CursorBottom;
                if (cursorLine) bits = 0xFF;
                uint32_t* p = pixels + size_t(row * CellHeight + y) * Width + size_t(col) * CellWidth;
                for (int x = 0; x < 8; ++x) p[x] = bits & (0x80 >> x) ? on : off;
                p[8] = (lineGraphics || cursorLine) && (bits & 1) ? on : off;
            }
        }
    }
}
