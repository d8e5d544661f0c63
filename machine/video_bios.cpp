// The video BIOS (INT 10h) and its ROM.
//
//   AH=00h  set mode (AL): 13h 320 x 200 x 256, 03h 80 x 25 text. Bit 7 of
//           AL clear: video memory is cleared (A000h for both; B800h gets
//           blank white-on-black cells in text mode). The default DAC colours
//           are loaded and the display told.
//   AH=1Bh  BX=0: functionality and state information into a 64-byte buffer;
//           its first dword points to the static functionality table in ROM.
//
// ROM: the functionality table at F000:F900, the 8 x 8 glyphs for codes 0 to
// 127 at F000:FA6E. BIOS data: the current mode at 0040:0049.

#include <cstring>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/glyphs.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t FunctionalityOffset = 0xF900;
constexpr uint32_t TextMemory = 0xB8000;

// Bytes 0 to 2: the modes supported, one bit each for modes 00h to 13h.
const uint8_t FunctionalityTable[16] = {
    0xFF, 0xE0, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x07, 0x08, 0x02, 0xFF, 0x0E, 0x00, 0x00, 0x3F, 0x00,
};

struct VideoBios {
    uint8_t mode = 0x03;
};
VideoBios video;

uint8_t* functionalityTable() { return farPointer(0xF000, FunctionalityOffset); }

void clearVideoMemory(uint8_t mode) {
    std::memset(RealMemory + VideoMemory, 0, VideoMemorySize);
    if (mode != 0x03) return;
    for (uint32_t cell = 0; cell < 0x4000; ++cell) {
        RealMemory[TextMemory + cell * 2] = 0x20;
        RealMemory[TextMemory + cell * 2 + 1] = 0x07;
    }
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

void videoBiosReset() {
    std::memcpy(farPointer(GlyphTableSegment, GlyphTableOffset), BiosGlyphs8x8, sizeof BiosGlyphs8x8);
    std::memcpy(functionalityTable(), FunctionalityTable, sizeof FunctionalityTable);
    video.mode = 0x03;
    RealMemory[0x449] = video.mode;
    clearVideoMemory(video.mode);
    dacLoadDefault(video.mode);
    textModeReset();
}

uint8_t currentVideoMode() { return video.mode; }

void setMode13Supported(bool supported) {
    uint8_t& modes10to13 = functionalityTable()[2];
    modes10to13 = supported ? modes10to13 | 0x08 : modes10to13 & ~0x08;
}

void biosSetVideoMode(uint8_t mode) {
    serviceInterrupts();
    uint8_t number = mode & 0x7F;
    if (number != 0x13 && number != 0x03) return;
    video.mode = number;
    RealMemory[0x449] = number;
    if ((mode & 0x80) == 0) clearVideoMemory(number);
    dacLoadDefault(number);
    textModeReset();
    scanOutModeSet();
    backendVideoMode(number);
    scanOutAfterBlocking();
}

uint8_t biosVideoState(uint16_t bx, uint8_t* buffer) {
    serviceInterrupts();
    if (bx != 0) return 0;
    bool graphics = video.mode == 0x13;
    std::memset(buffer, 0, 64);
    put16(buffer, FunctionalityOffset);
    put16(buffer + 2, 0xF000);
    buffer[0x04] = video.mode;
    put16(buffer + 0x05, graphics ? 40 : 80);          // columns
    put16(buffer + 0x07, graphics ? 0x0000 : 0x1000);  // regen buffer length (0 = 64 KiB)
    put16(buffer + 0x1F, 0x03D4);                      // CRT controller port
    buffer[0x22] = 25;                                 // rows
    put16(buffer + 0x23, graphics ? 8 : 16);           // character height
    buffer[0x25] = 0x08;                               // VGA with colour display
    put16(buffer + 0x27, graphics ? 256 : 16);         // colours
    buffer[0x29] = graphics ? 1 : 8;                   // pages
    buffer[0x2A] = graphics ? 1 : 2;                   // 400 scan lines
    buffer[0x31] = 0x03;                               // 256 KiB of video memory
    return 0x1B;
}
