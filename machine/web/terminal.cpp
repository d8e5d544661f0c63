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

struct Terminal {
    AnsiSequence sequence = AnsiSequence::None;  // where the console is in an ANSI sequence
};
Terminal terminal;

EM_JS(void, pageConsole, (const char* text, size_t length), {
    Module.page.console(UTF8ToString(text, length));
});

}  // namespace
}  // namespace web

using namespace web;

long backendConsoleWrite(const uint8_t* data, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
        if (passesUnchanged(terminal.sequence, data[i])) text += char(data[i]);
        else text += Cp437ToUtf8[data[i]];
    }
    pageConsole(text.data(), text.size());
    return long(count);
}
