#pragma once
// The picture as the VGA shows it, for everything that draws one (the
// backends, the tools): what scan-out hands over at a frame boundary in
// either mode, a mode 13h picture kept as it was, and the DAC's 6-bit levels
// as today's screens show them.

#include <cstdint>

// What the monitor shows at one frame boundary, in whichever mode is set.
// Text mode is 80 x 25 cells of 9 x 16 dots. Its pixels are DAC indices as
// the VGA's attribute controller gives them with its default palette: text
// colour c is DAC entry TextDacIndex[c], which mode 03h's default DAC sets
// to TextColours[c]. So a backend draws both modes the same way, through dac.
struct ScanFrame {
    uint16_t width, height;  // 320 x 200 in mode 13h, 720 x 400 in text mode 03h
    const uint8_t* pixels;   // width * height DAC indices, row-major
    const uint8_t* dac;      // 768 bytes, 6-bit R, G, B for entries 0 to 255
    bool changed;            // the picture differs from the frame handed over before
    // The rows [changedTop, changedBottom) hold every dot that differs from
    // the frame handed over before, the first and the last among them: all
    // rows when changed comes from a mode set, a new size or new colours;
    // none when the frame is not changed.
    uint16_t changedTop, changedBottom;
};

constexpr int TextColumns = 80, TextRows = 25, CellWidth = 9, CellHeight = 16;
constexpr int TextWidth = TextColumns * CellWidth, TextHeight = TextRows * CellHeight;

// The attribute controller's default palette registers (mode 03h): text
// colour c (0 to 15) is shown as this DAC entry.
constexpr uint8_t TextDacIndex[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

struct Frame {
    uint8_t screen[320 * 200];
    uint8_t dac[768];  // R, G, B for entries 0 to 255, 6-bit levels
};

// The 16 colours of the text attributes, in attribute order (blue is 1), as
// 6-bit levels: what the text modes show, and mode 13h's first 16 DAC entries
// after its mode set.
constexpr uint8_t TextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// A DAC level (6 bits; the upper two ignored) as the 8-bit level a screen
// of today shows: the six bits repeated into the low two, so 63 is 255.
inline uint8_t dacLevelTo8(uint8_t level) {
    uint8_t v = level & 63;
    return uint8_t(v << 2 | v >> 4);
}
