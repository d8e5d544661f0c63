// A small program on the host backend for the smoke tests. The first
// argument picks what it does:
//   pattern   mode 13h with a known picture and DAC until Escape is released
//             (or 20 s), then text mode; writes the scan codes it received
//   clockpattern  the same without waiting for retraces
//   readkey   text mode: one INT 16h 00h, then AX and port 60h
//   lateread  as readkey, a second after start
//   pending   text mode: polls port 60h for a second, reads nothing; writes
//             the values it saw change to
//   console   writes code page 437 bytes and an ANSI sequence; ends with the
//             DOS error of a failed write, or 3 when fewer bytes were taken
//   table     writes whether the functionality table offers mode 13h
//   mode13    sets mode 13h and waits for retraces
//   sparse    mode 13h, its picture changed every 8th frame for 4 s, as text
//             mode's cursor changes; writes how many changes the window showed
//   audio     opens the sound device for half a second
//   flood     writes lines on the console for ever, with no exit procedure
//   runtime   ends with run-time error 201
//   busy      never calls the machine again
// Every other run registers an exit procedure that writes "exit procedure" a
// tick after it starts.
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/host/host.h"
#include "machine/machine.h"
#include "vga/vga.h"

namespace {

InterruptHandler systemKeyboardHandler;
uint8_t received[256];
int receivedCount;
volatile bool escapeReleased;

void write(const std::string& text) {
    uint16_t done;
    dosWriteFile(StandardOutput, text.data(), uint16_t(text.size()), done);
}

void keyboardHook() {
    uint8_t code = inPort(0x60);
    if (receivedCount < 256) received[receivedCount++] = code;
    if (code == 0x81) escapeReleased = true;
    callInterruptHandler(systemKeyboardHandler);
}

void waitTicks(uint32_t ticks) {
    uint32_t start = biosTickCount();
    while (biosTickCount() - start < ticks) {
    }
}

// Takes a tick first, as an exit procedure that lets the sound fade does.
void sayExit() {
    waitTicks(1);
    write("exit procedure\r\n");
}

std::string hex(unsigned value, int digits) {
    char text[16];
    snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// 8 x 5 blocks of 40 x 40 pixels, colours 1 to 40; DAC entry n is
// (n mod 4, n / 4 mod 4, n / 16) x 21.
void drawPattern() {
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++)
            Screen[y * ScreenWidth + x] = uint8_t(1 + x / 40 + (y / 40) * 8);
    Palette palette{};
    for (int n = 0; n < 256; n++) {
        palette.rgb[n * 3] = uint8_t(n % 4 * 21);
        palette.rgb[n * 3 + 1] = uint8_t(n / 4 % 4 * 21);
        palette.rgb[n * 3 + 2] = uint8_t(n / 16 % 4 * 21);
    }
    writeDac(0, palette.rgb, 256);
}

// With retraces, each frame waits for one; without, the program polls the
// tick count as a player pacing itself by the clock does.
void pattern(bool retraces) {
    biosSetVideoMode(0x13);
    drawPattern();
    systemKeyboardHandler = dosGetVector(0x09);
    dosSetVector(0x09, keyboardHook);
    uint32_t start = biosTickCount();
    for (int frame = 0; frame < 20 * 70 && !escapeReleased; frame++)
        if (retraces) waitVerticalRetrace();
    while (!retraces && !escapeReleased && biosTickCount() - start < 20 * 18) {
    }
    dosSetVector(0x09, systemKeyboardHandler);
    biosSetVideoMode(0x03);
    std::string line = "keys:";
    for (int i = 0; i < receivedCount; i++) line.append(" ").append(hex(received[i], 2));
    write(line.append("\r\n"));
}

void readKey() {
    write("ready\r\n");
    uint16_t key = biosReadKey();
    write("key " + hex(key, 4) + " port " + hex(inPort(0x60), 2) + "\r\n");
}

void lateRead() {
    write("ready\r\n");
    waitTicks(18);
    readKey();
}

void pending() {
    write("ready\r\n");
    uint32_t start = biosTickCount();
    std::string seen = "seen";
    uint8_t last = inPort(0x60);
    while (biosTickCount() - start < 18) {
        uint8_t code = inPort(0x60);
        if (code != last) seen.append(" ").append(hex(code, 2));
        last = code;
    }
    write(seen.append("\r\n"));
}

void console() {
    static const uint8_t bytes[] = {0x01, 0x10, 0xB0, 0x7F, 0x1B, '[', '3',  '1',
                                    'm',  'A',  0x1B, '[',  '0',  'm', '\r', '\n'};
    uint16_t done;
    uint16_t error = dosWriteFile(StandardOutput, bytes, sizeof bytes, done);
    biosSetVideoMode(0x03);
    if (error) dosExit(uint8_t(error));
    if (done < sizeof bytes) dosExit(3);
}

void table() {
    uint8_t state[64];
    biosVideoState(0, state);
    uint32_t far;
    memcpy(&far, state, 4);
    write(std::string("mode 13h ") + ((farToPointer(far)[2] & 0x08) ? "offered" : "not offered") + "\r\n");
}

void mode13() {
    biosSetVideoMode(0x13);
    drawPattern();
    for (;;) waitVerticalRetrace();
}

void sparse() {
    biosSetVideoMode(0x13);
    drawPattern();
    for (int frame = 0; frame < 35; frame++) waitVerticalRetrace();  // the window up
    constexpr int Changes = 35;
    uint64_t before = hostFrameCounts().presented;
    for (int change = 1; change <= Changes; change++) {
        uint8_t rgb[3] = {uint8_t(change), 0, 0};
        writeDac(1, rgb, 1);
        for (int frame = 0; frame < 8; frame++) waitVerticalRetrace();
    }
    uint64_t shown = hostFrameCounts().presented - before;
    biosSetVideoMode(0x03);
    write("changes " + std::to_string(Changes) + " shown " + std::to_string(shown) + "\r\n");
}

void silence(int16_t* samples, int count) {
    for (int i = 0; i < count; i++) samples[i] = 0;
}

void audio() {
    bool open = audioOpen(10000, silence);
    write(open ? "sound on\r\n" : "silent on\r\n");
    waitTicks(9);
    audioClose();
}

void flood() {
    write("ready\r\n");
    for (;;) write(std::string(79, '.') + "\r\n");
}

// Computes without ever calling the machine.
void busy() {
    write("ready\r\n");
    volatile uint32_t count = 0;
    for (;;) count = count + 1;
}

struct Mode {
    const char* name;
    void (*run)();
};
const Mode Modes[] = {
    {"pattern", [] { pattern(true); }},
    {"clockpattern", [] { pattern(false); }},
    {"readkey", readKey},
    {"lateread", lateRead},
    {"pending", pending},
    {"console", console},
    {"table", table},
    {"mode13", mode13},
    {"sparse", sparse},
    {"audio", audio},
    {"flood", flood},
    {"runtime", [] { runtimeError(201, 1, 2); }},
    {"busy", busy},
};

void program() {
    std::string what = commandTail();
    if (what != "flood") addExitProc(sayExit);
    for (const Mode& mode : Modes)
        if (what == mode.name) return mode.run();
    dosExit(2);
}

}  // namespace

// It runs without a display too, for the terminal's cases.
int main(int argc, char** argv) { return hostMain(argc, argv, program, "hostcheck", false); }
