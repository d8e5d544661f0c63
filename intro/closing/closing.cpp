// The closing page: the group's logo, its members, boards and greetings,
// written line by line to standard output in ANSI colours, held still for
// 55 BIOS ticks (or until a key is down) after each screenful. Every line,
// blank line and colour sequence is one write of its own, tested at once.
#include "intro/closing/closing.h"

#include <string>
#include <string_view>

#include "intro/music/music.h"
#include "machine/machine.h"

namespace {

// The segment half of a run-time error's location in this unit; the offset
// is the source line of the failing statement.
constexpr uint16_t ClosingUnit = 4;
constexpr uint16_t ShortWriteError = 101;

constexpr uint16_t KeyboardData = 0x60;
constexpr uint8_t LastMakeCode = 0x6F;
constexpr double WaitTicks = 54.78;
// The BIOS tick count runs from 0 to 1800AFh and returns to 0 at midnight.
constexpr int32_t TicksPerDay = 0x1800B0;

// Code page 437 characters of the page.
constexpr char Space = ' ', FullStop = '.';
constexpr char SingleBar = '\xC4', DoubleBar = '\xCD', TripleBar = '\xF0';
constexpr char Bullet = '\xF9', SmallBullet = '\xFA';
constexpr char RightHead = '\x10', LeftHead = '\x11';
constexpr int ScreenCentre = 40;

// Drawn here with the glyphs the console shows for the bytes; blockArt turns
// them into those bytes.
const char* const LogoBlock[14] = {
    " ■ ░▒▓▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▓▒░ ■ ",
    " ██████████ ███    ███ ███▄   ███ ██████████ ███    ███ █████████▄  ▄██████▄  ",
    " ██████████ ███    ███ ████   ███ ██████████ ███    ███ ██████████ ██████████ ",
    "       ▄███ ▀██▄  ▄██▀ ████▄  ███    ████    ███    ███ ███    ███ ███    ███ ",
    "      ▄███   ▀██▄▄██▀  ███▀█  ███    ████    ███    ███ ███    ███ ███    ███ ",
    "     ▄███     ▀████▀   ███ █▄ ███    ████    ███▄▄▄▄███ ███▄▄▄▄███ ███▄▄▄▄███ ",
    "    ▄███       ████    ███ ▀█ ███    ████    ██████████ █████████▀ ██████████ ",
    "   ▄███        ████    ███  █▄███    ████    ███▀▀▀▀███ ███▀▀▀███▄ ███▀▀▀▀███ ",
    "  ▄▓▓▓         ▓▓▓▓    ▓▓▓  ▀▓▓▓▓    ▓▓▓▓    ▓▓▓    ▓▓▓ ▓▓▓    ▓▓▓ ▓▓▓    ▓▓▓ ",
    " ▄▓▓▓          ▓▓▓▓    ▓▓▓   ▓▓▓▓    ▓▓▓▓    ▓▓▓    ▓▓▓ ▓▓▓    ▓▓▓ ▓▓▓    ▓▓▓ ",
    " ▒▒▒▒▒▒▒▒▒▒    ▒▒▒▒    ▒▒▒   ▀▒▒▒    ▒▒▒▒    ▒▒▒    ▒▒▒ ▒▒▒    ▒▒▒ ▒▒▒    ▒▒▒ ",
    " ▒▒▒▒▒▒▒▒▒▒    ▒▒▒▒    ▒▒▒    ▒▒▒    ▒▒▒▒    ▒▒▒    ▒▒▒ ▒▒▒    ▒▒▒ ▒▒▒    ▒▒▒ ",
    " ░░░░░░░░░░    ░░░░    ░░░    ░░░    ░░░░    ░░░    ░░░ ░░░    ░░░ ░░░    ░░░ ",
    " ■ ░▒▓▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▓▒░ ■ ",
};

struct BoardEntry {
    const char* name;
    const char* sysop;
    const char* areaCode;
};

const BoardEntry MemberBoards[4] = {
    {"Glasswing Keep [WHQ]", "Orvandel", "503"},
    {"Obsidian Loom [USHQ]", "Kastrin", "614"},
    {"Quorvane Deep [EHQ]", "Mirevane", "031"},
    {"Nightmarrow [CHQ]", "Tharnquist", "416"},
};

const BoardEntry DistroSites[10] = {
    {"Saltpeter Spire", "Grimwold", "206"},   {"Vesper Quay", "Talvek", "305"},
    {"Hexmoor Vault", "Brindlecroft", "512"}, {"Cobalt Reliquary", "Yssandre", "702"},
    {"Ninefold Gate", "Drummerick", "919"},   {"Amber Sepulchre", "Kelthorne", "804"},
    {"Thornwick Array", "Osgrave", "408"},    {"Lantern Marsh", "Quillaby", "612"},
    {"Frostvein Node", "Marlowen", "303"},    {"Umbral Orchard", "Sevrik Dane", "617"},
};

// ---- Output: one write per statement, its result tested there ----

// The output statements written so far: a failed one is reported at
// ClosingUnit and its number, counted from the page's first (1), whatever
// the source around it.
uint16_t statementNumber;

[[noreturn]] void writeFailed(uint16_t error) {
    // The player holds the timer until it is stopped; the run-time error
    // exit restores nothing of the program's own.
    stopMusic();
    runtimeError(error, ClosingUnit, statementNumber);
}

void writeStatement(const std::string& bytes) {
    ++statementNumber;
    uint16_t written = 0;
    uint16_t error = dosWriteFile(StandardOutput, bytes.data(), uint16_t(bytes.size()), written);
    if (error == 0 && written != bytes.size()) error = ShortWriteError;
    if (error != 0) writeFailed(error);
}

void writeLine(const std::string& text) { writeStatement(text + "\r\n"); }

void blankLine() { writeStatement("\r\n"); }

// ---- The kinds of line ----

std::string repeated(char c, int count) { return std::string(size_t(count), c); }

std::string blockArt(const char* drawn) {
    static const struct {
        const char* glyph;
        char byte;
    } Blocks[] = {
        {"\u2591", '\xB0'}, {"\u2592", '\xB1'}, {"\u2593", '\xB2'}, {"\u2588", '\xDB'}, {"\u2584", '\xDC'},
        {"\u258C", '\xDD'}, {"\u2590", '\xDE'}, {"\u2580", '\xDF'}, {"\u25A0", '\xFE'},
    };
    std::string bytes;
    for (std::string_view rest = drawn; !rest.empty();) {
        char byte = rest[0];
        size_t length = 1;
        for (const auto& block : Blocks) {
            if (rest.starts_with(block.glyph)) {
                byte = block.byte;
                length = std::char_traits<char>::length(block.glyph);
            }
        }
        bytes += byte;
        rest.remove_prefix(length);
    }
    return bytes;
}

// Capitals with letterGap spaces between letters and wordGap between words.
std::string spacedOut(const char* words, int letterGap, int wordGap) {
    std::string text;
    for (const char* p = words; *p != 0; p++) {
        if (*p == Space) continue;
        if (!text.empty()) text += repeated(Space, p[-1] == Space ? wordGap : letterGap);
        text += *p;
    }
    return text;
}

// The 1-based column at which text centred on the screen's column 40 starts
// (half a column to the right when its length is even).
int centredStart(size_t length) { return ScreenCentre - int(length - 1) / 2; }

std::string centred(const std::string& text) { return repeated(Space, centredStart(text.size()) - 1) + text; }

std::string rosterLine(std::initializer_list<const char*> names, const std::string& separator) {
    std::string text;
    for (const char* name : names) text += (text.empty() ? "" : separator) + name;
    return centred(text);
}

std::string memberLine(std::initializer_list<const char*> names) {
    return rosterLine(names, std::string("  ") + Bullet + "  ");
}

std::string greetingsLine(std::initializer_list<const char*> names) {
    return rosterLine(names, std::string(" ") + SmallBullet + " ");
}

std::string subtitleLine(const char* word) {
    return repeated(Space, 29) + repeated(SingleBar, 4) + TripleBar + "  " + spacedOut(word, 2, 2) + "  " +
        TripleBar + repeated(SingleBar, 4);
}

std::string mottoLine(const char* sentence) {
    return repeated(Space, 14) + repeated(SingleBar, 6) + TripleBar + "  " + sentence + "  " + TripleBar +
        repeated(SingleBar, 6);
}

const std::string RuleLine =
    repeated(Space, 5) + repeated(SingleBar, 4) + repeated(DoubleBar, 61) + repeated(SingleBar, 4);

std::string sectionHeading(const char* title) {
    std::string arrows = std::string(1, RightHead) + "  " + spacedOut(title, 1, 3) + "  " + LeftHead;
    std::string line = repeated(Space, 5) + TripleBar + repeated(Space, 67) + TripleBar;
    line.replace(size_t(centredStart(arrows.size()) - 1), arrows.size(), arrows);
    return line;
}

std::string dotted(const char* text, size_t width) {
    std::string padded = text;
    padded.resize(width, FullStop);
    return padded;
}

std::string boardLine(const BoardEntry& board) {
    return repeated(Space, 8) + dotted(board.name, 24) + dotted(board.sysop, 26) + "[" + board.areaCode +
        "]XXX-XXXX";
}

std::string noticeLine(const char* sentence) { return repeated(Space, 6) + sentence; }

std::string creditLine(const char* sentence) { return repeated(Space, 19) + "-= " + sentence + " =-"; }

// A section opens with its heading between two rules in the rules' colour;
// what follows it is in the text colour.
void frame(const char* title) {
    setTextColour(34, 1);
    writeLine(RuleLine);
    writeLine(sectionHeading(title));
    writeLine(RuleLine);
    setTextColour(33, 1);
    blankLine();
}

void blankLines(int count) {
    for (int i = 0; i < count; i++) blankLine();
}

}  // namespace

void setTextColour(uint8_t colour, uint8_t attribute) {
    writeStatement("\x1B[" + std::to_string(colour) + ";" + std::to_string(attribute) + "m");
}

void waitTicksOrKey() {
    int32_t startCount = int32_t(biosTickCount());
    int32_t lastCount = startCount;
    for (;;) {
        if (inPort(KeyboardData) <= LastMakeCode) return;
        int32_t count = int32_t(biosTickCount());
        // Past midnight the count starts again from 0: count on from the
        // start as if the day went on, so the wait stays 55 ticks long.
        if (count < lastCount) startCount -= TicksPerDay;
        lastCount = count;
        if (count > startCount + WaitTicks) return;
    }
}

void showClosingScreen() {
    statementNumber = 0;
    // Group 1: the logo at the top of the cleared screen.
    setTextColour(34, 1);
    for (const char* line : LogoBlock) writeLine(blockArt(line));
    writeLine(subtitleLine("HORIZONS"));
    blankLines(3);
    setTextColour(33, 1);
    writeLine(mottoLine("Forged in silicon, bound by code."));
    blankLines(4);
    waitTicksOrKey();

    // Group 2: the members.
    frame("FOUNDER");
    writeLine(memberLine({"Orvandel"}));
    blankLine();
    frame("SENIOR STAFF");
    writeLine(memberLine({"Kastrin", "Mirevane", "Tharnquist"}));
    blankLine();
    frame("COURIERING TEAM");
    writeLine(memberLine({"Skarrow", "Velquin", "Drassikor", "Nyloxis", "Ombrecht"}));
    writeLine(memberLine({"Halbrynn", "Quistelle", "Morvayne", "Ixtabel", "Vantrosk"}));
    blankLines(6);
    waitTicksOrKey();

    // Group 3: the boards.
    frame("MEMBER BOARDS");
    for (const BoardEntry& board : MemberBoards) writeLine(boardLine(board));
    blankLine();
    frame("DISTRO SITES");
    for (const BoardEntry& board : DistroSites) writeLine(boardLine(board));
    blankLine();
    waitTicksOrKey();

    // Group 4: the VGA division, the greetings and the notice.
    blankLines(2);
    frame("ZYNTHRA VGA DIVISION");
    writeLine(centred("COORDINATOR:  Halvyre"));
    blankLine();
    writeLine(memberLine({"Pyrelith", "Soraquin", "Veldrane", "Zumbric"}));
    writeLine(memberLine({"Lumivex", "Brannoch", "Tesselin"}));
    blankLine();
    frame("GREETS");
    writeLine(greetingsLine({"Noctyx", "Ostrakon", "Kelvane", "Morrowglass", "Sylvex", "Corvantis"}));
    blankLine();
    writeLine(centred("Home of SKORVANET"));
    blankLine();
    setTextColour(34, 1);
    writeLine(RuleLine);
    setTextColour(33, 1);
    blankLine();
    writeLine(noticeLine("ZYNTHRA releases are free to copy and to spread exactly as they are."));
    writeLine(noticeLine("Selling them, altering them or adding adverts to them isn't allowed."));
    writeLine(noticeLine("Boards wishing to join the distro network may ask any senior staff."));
    blankLine();
    setTextColour(34, 1);
    writeLine(RuleLine);
    waitTicksOrKey();

    // Group 5: the last lines, then the console's own colours again.
    blankLine();
    setTextColour(33, 1);
    writeLine(centred("Personal Greets"));
    writeLine(greetingsLine({"Ilsabet", "Crowmere", "Hollisant"}));
    setTextColour(32, 1);
    blankLines(2);
    writeLine(creditLine("Closing screen drawn by Tharnquist"));
    blankLine();
    setTextColour(2, 0);
}
