#pragma once
// The VGA's 80 x 25 text screen that the console's bytes (code page 437, ANSI
// sequences) leave, drawn as the monitor shows it: 720 x 400, 9 x 16 cells of
// the 8 x 16 font, the 16 text colours, blinking characters and cursor.
// libvterm is the ANSI driver.
#include <cstddef>
#include <cstdint>

#include "machine/cp437.h"
#include "tools/record/picture.h"

struct VTerm;
struct VTermScreen;

class TextScreen {
public:
    static constexpr int Columns = 80, Rows = 25, CellWidth = 9, CellHeight = 16;
    static constexpr int Width = Columns * CellWidth, Height = Rows * CellHeight;

    TextScreen();
    ~TextScreen();
    TextScreen(const TextScreen&) = delete;
    TextScreen& operator=(const TextScreen&) = delete;

    void write(const uint8_t* bytes, size_t count);
    // A mode set: blank screen, cursor home, attributes back to grey on black.
    void clear();
    // The screen during the display's frame number frame (counted on the
    // machine's clock, which sets the blink phases).
    void draw(uint64_t frame, Picture& out) const;
    // Frames of one phase of the cursor and the blinking text look the same.
    static uint64_t blinkPhase(uint64_t frame);

private:
    VTerm* vt;
    VTermScreen* screen;
    AnsiSequence sequence = AnsiSequence::None;  // where the console's bytes are

public:
    bool cursorVisible = true;  // set by libvterm (ESC [ ? 25 l / h)
};
