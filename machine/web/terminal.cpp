// The console: DOS handle 1 is the page's terminal (xterm.js, the ANSI
// driver). As on the host's terminal, each code page 437 byte becomes its
// UTF-8 glyph, except BEL, BS, TAB, LF, CR and ESC, which act as controls, and
// the bytes of an ANSI sequence, which pass unchanged.
#include <emscripten.h>
#include <string>

#include "machine/backend.h"
#include "machine/cp437.h"
#include "machine/web/internal.h"

namespace web {
namespace {

enum class Sequence { None, Escape, Csi };

struct Terminal {
    Sequence sequence = Sequence::None;  // where the console is in an ANSI sequence
};
Terminal terminal;

bool passesUnchanged(uint8_t byte) {
    Sequence& sequence = terminal.sequence;
    switch (sequence) {
    case Sequence::None:
        if (byte == 0x1B) sequence = Sequence::Escape;
        return byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D || byte == 0x1B;
    case Sequence::Escape:
        sequence = byte == '[' ? Sequence::Csi : Sequence::None;
        return byte >= 0x20 && byte < 0x7F;
    case Sequence::Csi:
        if (byte >= 0x20 && byte <= 0x3F) return true;
        sequence = Sequence::None;
        return byte >= 0x40 && byte <= 0x7E;
    }
    return false;
}

EM_JS(void, pageConsole, (const char* text, size_t length), {
    Module.page.console(UTF8ToString(text, length));
});

}  // namespace
}  // namespace web

using namespace web;

long backendConsoleWrite(const uint8_t* data, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
        if (passesUnchanged(data[i])) text += char(data[i]);
        else text += Cp437ToUtf8[data[i]];
    }
    pageConsole(text.data(), text.size());
    return long(count);
}
