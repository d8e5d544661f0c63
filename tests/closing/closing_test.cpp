// The closing page on the simulated PC: its text against the transcript in
// page.txt, the rules of each kind of line, colours and waits as the console
// receives them, the keys that cut the waits short, and the way out when the
// console fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "intro/closing/closing.h"
#include "intro/control/intro.h"
#include "intro/music/music.h"
#include "machine/cp437.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/intro/intro_program.h"

namespace {

constexpr double Tick = 1 / 18.2065;
constexpr double Wait = 55 * Tick;
const std::string Question = "Sound Blaster (Y/N)\r\n";

// ---- The console's bytes as statements: colour sequences and lines ----

struct Statement {
    bool colour;
    std::string text;  // the sequence's parameters ("34;1"), or the line without CR LF
};

std::vector<Statement> statementsOf(const std::string& bytes) {
    std::vector<Statement> statements;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == '\x1B') {
            size_t end = bytes.find('m', at);
            EXPECT_EQ(bytes.substr(at, 2), "\x1B[") << "at byte " << at;
            if (end == std::string::npos) break;
            statements.push_back({true, bytes.substr(at + 2, end - at - 2)});
            at = end + 1;
            continue;
        }
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no CR LF after byte " << at;
            break;
        }
        statements.push_back({false, bytes.substr(at, end - at)});
        at = end + 2;
    }
    return statements;
}

// ---- The page as written down (page.txt), its text in code page 437 ----

struct Entry {
    std::string kind;  // "colour", "wait", "blank" or the kind of line
    std::string text;  // the colour's parameters, or the line's bytes
};

// One character of the console as its glyph in UTF-8, back to its byte.
char byteOfGlyph(const std::string& glyph) {
    for (int byte = 1; byte < 256; byte++)
        if (glyph == Cp437ToUtf8[byte]) return char(byte);
    ADD_FAILURE() << "no code page 437 glyph " << glyph;
    return '?';
}

std::string codePage437(const std::string& utf8) {
    std::string bytes;
    for (size_t at = 0; at < utf8.size();) {
        uint8_t lead = uint8_t(utf8[at]);
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        bytes += byteOfGlyph(utf8.substr(at, length));
        at += length;
    }
    return bytes;
}

const std::vector<Entry>& transcript() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> read;
        std::ifstream file(CLOSING_PAGE);
        EXPECT_TRUE(file) << CLOSING_PAGE;
        for (std::string line; std::getline(file, line);) {
            if (line.empty() || line[0] == '#') continue;
            size_t open = line.find('|'), close = line.rfind('|');
            if (open == std::string::npos) {
                size_t space = line.find(' ');
                read.push_back(
                    {line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
            } else {
                read.push_back(
                    {line.substr(0, line.find(' ')), codePage437(line.substr(open + 1, close - open - 1))});
            }
        }
        return read;
    }();
    return entries;
}

// The transcript's statements: what the console receives, waits left out.
std::vector<Entry> transcriptStatements() {
    std::vector<Entry> statements;
    for (const Entry& e : transcript())
        if (e.kind != "wait") statements.push_back(e);
    return statements;
}

// ---- The rules of each kind of line ----

bool matches(const std::string& line, const std::string& pattern) {
    return std::regex_match(line, std::regex(pattern));
}

// The column (1-based) halfway between the first and the last character.
double centreOf(const std::string& line) {
    size_t first = line.find_first_not_of(' ');
    return (double(first + 1) + double(line.size())) / 2;
}

const std::string Name = "[^ \xF9\xFA]+( [^ \xF9\xFA]+)*";
const std::string Words = "[!-~]([ -~]*[!-~])?";
const std::string Title = "[A-Z]( [A-Z])*(   [A-Z]( [A-Z])*)*";

// Text after leading spaces, the line centred on column 40 to within two.
void checkCentred(const std::string& line, const std::string& text) {
    EXPECT_TRUE(matches(line, " +(" + text + ")"));
    EXPECT_NEAR(centreOf(line), 40, 2);
}

void checkWidth(const std::string& line, size_t width) { EXPECT_EQ(line.size(), width); }

void checkLine(const std::string& kind, const std::string& line) {
    if (kind == "blank") {
        EXPECT_EQ(line, "");
    } else if (kind == "logo") {
        checkWidth(line, 78);
        EXPECT_TRUE(matches(line, "[ \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\xFE]*"));
        EXPECT_NE(line.find_first_not_of(' '), std::string::npos);
    } else if (kind == "subtitle") {
        checkWidth(line, 65);
        EXPECT_TRUE(matches(line, " {29}\xC4{4}\xF0  [A-Z](  [A-Z])*  \xF0\xC4{4}"));
    } else if (kind == "motto") {
        checkWidth(line, 65);
        EXPECT_TRUE(matches(line, " {14}\xC4{6}\xF0  " + Words + "  \xF0\xC4{6}"));
    } else if (kind == "rule") {
        EXPECT_EQ(
            line,
            std::string(5, ' ') + std::string(4, '\xC4') + std::string(61, '\xCD') + std::string(4, '\xC4'));
    } else if (kind == "heading") {
        checkWidth(line, 74);
        EXPECT_TRUE(matches(line, " {5}\xF0 +\x10  " + Title + "  \x11 +\xF0"));
        double centre = (double(line.find('\x10') + 1) + double(line.find('\x11') + 1)) / 2;
        EXPECT_NEAR(centre, 40, 1);
    } else if (kind == "roster") {
        checkCentred(line, Name + "(  [\xF9\xFA]  " + Name + ")*|" + Name + "( [\xF9\xFA] " + Name + ")+");
    } else if (kind == "coordinator") {
        checkCentred(line, "[A-Z]+:  " + Name);
    } else if (kind == "centred") {
        checkCentred(line, Words);
    } else if (kind == "board") {
        checkWidth(line, 71);
        EXPECT_TRUE(matches(line.substr(0, 8), " {8}"));
        EXPECT_TRUE(matches(line.substr(8, 24), "[^ .]([ -~]*[^ .])?\\.*")) << "board";
        EXPECT_TRUE(matches(line.substr(32, 26), "[^ .]([ -~]*[^ .])?\\.*")) << "operator";
        EXPECT_TRUE(matches(line.substr(58), "\\[[0-9]{3}\\]XXX-XXXX"));
    } else if (kind == "notice") {
        EXPECT_TRUE(line.size() == 73 || line.size() == 74) << line.size();
        EXPECT_TRUE(matches(line, " {6}" + Words));
    } else if (kind == "credit") {
        checkWidth(line, 59);
        EXPECT_TRUE(matches(line, " {19}-= " + Words + " =-"));
    } else {
        ADD_FAILURE() << "no such kind of line: " << kind;
    }
}

// The colour each kind of line is written in.
std::string colourOf(const std::string& kind) {
    if (kind == "logo" || kind == "subtitle" || kind == "rule" || kind == "heading") return "34;1";
    if (kind == "credit") return "32;1";
    return "33;1";
}

// The page on its own, as the intro's shut-down calls it: the last byte
// from the keyboard is the release of the key that answered the question.
int runPage() {
    sim::keyAtTime(0, 0x9C);
    return sim::run(showClosingScreen);
}

// The page as the program writes it, each statement with the kind the
// transcript gives it.
std::vector<Entry> writtenPage() {
    sim::reset();
    EXPECT_EQ(runPage(), 0);
    std::vector<Statement> written = statementsOf(sim::console());
    std::vector<Entry> page = transcriptStatements();
    EXPECT_EQ(written.size(), page.size());
    page.resize(std::min(page.size(), written.size()));
    for (size_t i = 0; i < page.size(); i++) {
        EXPECT_EQ(written[i].colour, page[i].kind == "colour") << "statement " << i + 1;
        page[i].text = written[i].text;
    }
    return page;
}

std::string bytesOf(const std::vector<Statement>& statements, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; i++)
        bytes += statements[i].colour ? "\x1B[" + statements[i].text + "m" : statements[i].text + "\r\n";
    return bytes;
}

// ---- The page ----

TEST(ClosingScreen, WritesTheTranscriptStatementByStatement) {
    sim::reset();
    ASSERT_EQ(runPage(), 0);
    std::vector<Statement> written = statementsOf(sim::console());
    std::vector<Entry> expected = transcriptStatements();
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("statement " + std::to_string(i + 1) + ": " + expected[i].kind);
        EXPECT_EQ(written[i].colour, expected[i].kind == "colour");
        EXPECT_EQ(written[i].text, expected[i].text);
    }
}

// Each line has its kind's width, indent and characters and is written in
// its kind's colour; every heading stands in a frame; the page opens with a
// colour and ends with the pair that gives the console its own colours back.
TEST(ClosingScreen, EveryLineFollowsTheRulesOfItsKind) {
    std::vector<Entry> page = writtenPage();
    ASSERT_GE(page.size(), 2u);
    EXPECT_EQ(page.front().kind, "colour");
    EXPECT_EQ(page.back().kind, "colour");
    EXPECT_EQ(page.back().text, "2;0");
    std::string colour;
    for (size_t i = 0; i + 1 < page.size(); i++) {
        const Entry& e = page[i];
        SCOPED_TRACE("statement " + std::to_string(i + 1) + ": " + e.kind);
        if (e.kind == "colour") {
            EXPECT_TRUE(e.text == "34;1" || e.text == "33;1" || e.text == "32;1") << e.text;
            colour = e.text;
            continue;
        }
        checkLine(e.kind, e.text);
        if (e.kind != "blank") {
            EXPECT_EQ(colour, colourOf(e.kind));
        }
        if (e.kind == "heading") {
            ASSERT_TRUE(i >= 2 && i + 3 < page.size());
            const std::string frame[] = {page[i - 2].kind, page[i - 1].kind, page[i + 1].kind,
                                         page[i + 2].kind + " " + page[i + 2].text, page[i + 3].kind};
            EXPECT_EQ(std::vector<std::string>(std::begin(frame), std::end(frame)),
                      (std::vector<std::string>{"colour", "rule", "rule", "colour 33;1", "blank"}));
        }
    }
}

TEST(ClosingScreen, WritesRawBytesWithCrLfAndEndsWithTheResetPair) {
    sim::reset();
    ASSERT_EQ(runPage(), 0);
    const std::string& bytes = sim::console();
    int lineEnds = 0, sequences = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\n') {
            EXPECT_EQ(bytes[i - 1], '\r') << "at byte " << i;
            lineEnds++;
        }
        if (bytes[i] == '\r') {
            EXPECT_EQ(bytes[i + 1], '\n') << "at byte " << i;
        }
        if (bytes[i] == '\x1B') sequences++;
    }
    EXPECT_EQ(lineEnds, 104);
    EXPECT_EQ(sequences, 22);
    EXPECT_EQ(bytes.substr(0, 7), "\x1B[34;1m");
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "\r\n\x1B[2;0m");
}

// The page waits after each screenful: groups of 23, 24, 24 and 26 lines,
// then the last 7. At a wait the 25-row screen shows the group's last 24
// lines with the cursor on the bottom row; what has scrolled away of the
// group is blank.
TEST(ClosingScreen, EachWaitHoldsAScreenful) {
    std::vector<int> groups{0};
    std::vector<std::string> group;
    for (const Entry& e : transcript()) {
        if (e.kind == "wait") {
            for (size_t i = 0; i + 24 < group.size(); i++)
                EXPECT_EQ(group[i], "blank") << "group " << groups.size();
            groups.push_back(0);
            group.clear();
        } else if (e.kind != "colour") {
            groups.back()++;
            group.push_back(e.kind);
        }
    }
    EXPECT_EQ(groups, (std::vector<int>{23, 24, 24, 26, 7}));
}

// Where the waits fall: statement n is written after as many waits as the
// transcript has before it. A console that fails from statement n on ends
// the run there, so the time then is the time at which n was written.
TEST(ClosingScreen, WaitsFallAfterEachScreenful) {
    int statement = 0, waits = 0;
    for (const Entry& e : transcript()) {
        if (e.kind == "wait") {
            waits++;
            continue;
        }
        statement++;
        sim::reset();
        sim::failConsole(DosWriteFault, statement);
        ASSERT_EQ(runPage(), DosWriteFault);
        EXPECT_NEAR(sim::seconds() / Wait, waits, 0.05) << "statement " << statement;
    }
    EXPECT_EQ(waits, 4);
}

TEST(ClosingScreen, SetTextColourWritesOneSequence) {
    struct Case {
        uint8_t colour, attribute;
        const char* bytes;
    };
    static const Case cases[] = {
        {34, 1, "\x1B[34;1m"},       {2, 0, "\x1B[2;0m"},   {0, 0, "\x1B[0;0m"},
        {255, 100, "\x1B[255;100m"}, {7, 10, "\x1B[7;10m"},
    };
    static Case current;
    for (const Case& c : cases) {
        current = c;
        sim::reset();
        ASSERT_EQ(sim::run([] { setTextColour(current.colour, current.attribute); }), 0);
        EXPECT_EQ(sim::console(), c.bytes);
    }
}

// ---- The screen ----

// The 80 x 25 cells as text and attributes.
struct Screen25 {
    std::vector<std::string> rows;
    std::vector<std::string> attributes;
    int cursorRow, cursorColumn;
};

Screen25 screenNow() {
    Screen25 s{{}, {}, sim::cursorRow(), sim::cursorColumn()};
    for (int r = 0; r < 25; ++r) {
        std::string text, attributes;
        for (int c = 0; c < 80; ++c) {
            text += char(sim::textCells()[(r * 80 + c) * 2]);
            attributes += char(sim::textCells()[(r * 80 + c) * 2 + 1]);
        }
        s.rows.push_back(text);
        s.attributes.push_back(attributes);
    }
    return s;
}

// The screen a DOS console shows after these lines, each with its
// attribute, the cursor at the start of the row below the last: the last 25
// rows of them. Checked as a person sees it: every character, the colour of
// every one that is not a space, and a black background.
void expectScreen(const Screen25& screen, const std::vector<std::pair<std::string, uint8_t>>& lines) {
    std::vector<std::pair<std::string, uint8_t>> rows = lines;
    rows.push_back({"", 0x07});  // the cursor's row
    size_t first = rows.size() > 25 ? rows.size() - 25 : 0;
    EXPECT_EQ(screen.cursorRow, int(rows.size() - 1 - first));
    EXPECT_EQ(screen.cursorColumn, 0);
    for (size_t r = 0; r < 25; ++r) {
        SCOPED_TRACE("row " + std::to_string(r + 1));
        std::string text = first + r < rows.size() ? rows[first + r].first : "";
        uint8_t attribute = first + r < rows.size() ? rows[first + r].second : 0x07;
        EXPECT_EQ(screen.rows[r], text + std::string(80 - text.size(), ' '));
        for (size_t c = 0; c < 80; ++c) {
            uint8_t shown = uint8_t(screen.attributes[r][c]);
            EXPECT_EQ(shown >> 4, 0) << "column " << c + 1;
            if (screen.rows[r][c] != ' ') EXPECT_EQ(shown, attribute) << "column " << c + 1;
        }
    }
}

uint8_t attributeOf(const std::string& colour) {
    if (colour == "34;1") return 0x09;
    if (colour == "33;1") return 0x0E;
    if (colour == "32;1") return 0x0A;
    ADD_FAILURE() << "no attribute for " << colour;
    return 0;
}

// The whole intro on the simulated PC's screen: the question, then each
// screenful of the page as the page's waits hold it, then the last, as
// page.txt has them, in its colours.
TEST(ClosingScreen, TheScreenShowsEachScreenfulInItsColours) {
    static std::vector<Screen25> screens;  // each text screen that time passed on
    screens.clear();
    sim::reset();
    sim::keyAtTime(0, 0x15);
    sim::keyAtFrame(100, 0x1E);
    sim::keyAtFrame(103, 0x9E);
    static std::vector<uint8_t> cells;
    cells.clear();
    sim::onTimePassing([](uint64_t, uint64_t) {
        if (sim::videoMode() != 0x03) return;
        if (cells.size() && std::equal(cells.begin(), cells.end(), sim::textCells())) return;
        cells.assign(sim::textCells(), sim::textCells() + 4000);
        Screen25 now = screenNow();
        bool blank = now.rows[0] == std::string(80, ' ') && now.cursorRow == 0;
        if (!blank && (screens.empty() || screens.back().rows != now.rows)) screens.push_back(now);
    });
    ASSERT_EQ(runIntroProgram(introMain), 0);
    if (screens.back().rows != screenNow().rows) screens.push_back(screenNow());

    std::vector<std::vector<std::pair<std::string, uint8_t>>> expected{{{"Sound Blaster (Y/N)", 0x07}}};
    std::vector<std::pair<std::string, uint8_t>> lines;
    uint8_t attribute = 0x07;
    for (const Entry& e : transcript()) {
        if (e.kind == "colour") {
            if (e.text != "2;0") attribute = attributeOf(e.text);
        } else if (e.kind == "wait") {
            expected.push_back(lines);
        } else {
            lines.push_back({e.kind == "blank" ? "" : e.text, attribute});
        }
    }
    expected.push_back(lines);
    ASSERT_EQ(screens.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n == 0 ? std::string("the question") : "screenful " + std::to_string(n));
        expectScreen(screens[n], expected[n]);
    }
}

// ---- Waits and keys ----

// Port 60h at the start of a wait: a make code (6Fh or less) ends it at
// once, anything else lets it run its 55 ticks; with the byte left in the
// port, all four waits behave alike.
TEST(ClosingScreen, LastKeyboardByteDecidesEveryWait) {
    struct Case {
        uint8_t scanCode;
        double pageSeconds;
    };
    static const Case cases[] = {
        {0x1E, 0}, {0x01, 0}, {0x6F, 0}, {0x70, 4 * Wait}, {0x9E, 4 * Wait}, {0xE0, 4 * Wait},
    };
    for (const Case& c : cases) {
        sim::reset();
        sim::keyAtTime(0, c.scanCode);
        ASSERT_EQ(sim::run(showClosingScreen), 0);
        EXPECT_NEAR(sim::seconds(), c.pageSeconds, Tick) << "scan code " << int(c.scanCode);
    }
}

TEST(ClosingScreen, HeldKeyRunsThePageThroughAndStaysUnread) {
    sim::reset();
    ASSERT_EQ(runPage(), 0);
    const std::string whole = sim::console();
    static uint16_t key;
    sim::reset();
    sim::keyAtTime(0, 0x1E);
    ASSERT_EQ(sim::run([] {
                  showClosingScreen();
                  key = biosReadKey();
              }),
              0);
    EXPECT_LT(sim::seconds(), Tick);
    EXPECT_EQ(sim::console(), whole);
    EXPECT_EQ(key, 0x1E61) << "the A key is still in the BIOS buffer";
}

// Two waits with the time the console takes between them: a key released
// by the time the second wait begins does not end it.
double waitEnds[2];
void twoWaits() {
    waitTicksOrKey();
    waitEnds[0] = sim::seconds();
    uint32_t written = biosTickCount();
    while (biosTickCount() < written + 4) {
    }
    waitTicksOrKey();
    waitEnds[1] = sim::seconds();
}

TEST(ClosingScreen, PressAndReleaseEndsOneWaitOnly) {
    struct Case {
        const char* what;
        double press, release;
        double firstEnd;
        double secondLength;  // from the end of the first wait plus the gap
    };
    static const Case cases[] = {
        {"no key", -1, -1, Wait, Wait},
        {"tap in the first wait", 1.0, 1.1, 1.0, Wait},
        {"key held into the second", 1.0, 1.5, 1.0, 0},
        {"tap between the waits", Wait + 0.05, Wait + 0.1, Wait, Wait},
    };
    const double gap = 4 * Tick;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        sim::keyAtTime(0, 0x9C);
        if (c.press >= 0) {
            sim::keyAtTime(c.press, 0x39);
            sim::keyAtTime(c.release, 0xB9);
        }
        ASSERT_EQ(sim::run(twoWaits), 0);
        EXPECT_NEAR(waitEnds[0], c.firstEnd, Tick);
        EXPECT_NEAR(waitEnds[1] - waitEnds[0], gap + c.secondLength, Tick);
    }
}

// The tick count returns to 0 at midnight; a wait across it still lasts
// 55 ticks.
TEST(ClosingScreen, WaitAcrossMidnightLasts55Ticks) {
    // The moment the count reaches 1800B0h and starts again from 0.
    const double midnight = 0x1800B0 / (1193182.0 / 65536);
    static const double startsBeforeMidnight[] = {0.01, 1.0, 2.9, 3.5, -0.01};
    for (double before : startsBeforeMidnight) {
        SCOPED_TRACE(std::to_string(before) + " s before midnight");
        sim::reset();
        sim::setTimeOfDay(midnight - before);
        sim::keyAtTime(0, 0x9C);
        ASSERT_EQ(sim::run(waitTicksOrKey), 0);
        EXPECT_GT(sim::seconds(), 54 * Tick);
        EXPECT_LE(sim::seconds(), 55 * Tick + 0.001);
    }
}

// ---- A failing console ----

// The run-time error's own message goes to the failing console too: a
// short write leaves all but its last byte, a DOS error nothing.
TEST(ClosingScreen, FailedWriteEndsWithTheRunTimeError) {
    struct Case {
        uint16_t dosError;
        int statement;
        int exitCode;
    };
    static const Case cases[] = {
        {DosWriteFault, 1, 29},     {0, 1, 101}, {DosAccessDenied, 60, 5}, {0, 60, 101},
        {DosInvalidHandle, 126, 6},
    };
    sim::reset();
    ASSERT_EQ(runPage(), 0);
    const std::vector<Statement> whole = statementsOf(sim::console());
    ASSERT_EQ(whole.size(), 126u);
    for (const Case& c : cases) {
        SCOPED_TRACE("failing from statement " + std::to_string(c.statement));
        sim::reset();
        sim::failConsole(c.dosError, c.statement);
        EXPECT_EQ(runPage(), c.exitCode);
        std::string before = bytesOf(whole, size_t(c.statement - 1));
        if (c.dosError != 0) {
            EXPECT_EQ(sim::console(), before);
            continue;
        }
        std::string failing = bytesOf(whole, size_t(c.statement)).substr(before.size());
        // Located at the page's unit and the failing statement's number.
        char location[16];
        std::snprintf(location, sizeof location, "0004:%04X.\r", unsigned(c.statement));
        std::string expected =
            before + failing.substr(0, failing.size() - 1) + "Runtime error 101 at " + location;
        EXPECT_EQ(sim::console(), expected);
    }
}

// With the music playing, as in the intro: the player is stopped on the way
// out and its memory given back.
void musicThenPage() {
    startMusic();
    showClosingScreen();
    stopMusic();
}

TEST(ClosingScreen, FailedWriteStopsTheMusic) {
    sim::reset();
    ASSERT_EQ(runPage(), 0);
    const std::vector<Statement> whole = statementsOf(sim::console());
    for (int statement : {1, 40, 126}) {
        SCOPED_TRACE("failing from statement " + std::to_string(statement));
        sim::reset();
        uint32_t free = sim::conventionalFree();
        sim::typeKey(0x15);
        sim::failConsole(DosWriteFault, 1 + statement);
        EXPECT_EQ(sim::run(musicThenPage), DosWriteFault);
        EXPECT_EQ(sim::console(), Question + bytesOf(whole, size_t(statement - 1)));
        EXPECT_FALSE(sim::audioIsOpen());
        EXPECT_EQ(sim::conventionalFree(), free);
    }
}

// A resident keyboard handler in front of the system's, there before the
// intro starts: every key it is given notes what the intro has in place.
struct Moment {
    double seconds;
    uint8_t mode;
    bool music;
    bool introHandlerFirst;  // the key came through the intro's hook
};
std::vector<Moment> moments;

void residentHandler() {
    bool throughTheHook = dosGetVector(0x09) != residentHandler;
    moments.push_back({sim::seconds(), sim::videoMode(), sim::audioIsOpen(), throughTheHook});
    callInterruptHandler(biosKeyboardHandler);
}

void introAfterAResidentHandler() {
    dosSetVector(0x09, residentHandler);
    introMain();
}

// The whole intro: the question, the show, a key, then the page in text
// mode with its four waits. The music plays on through the fade and the
// page, with the keyboard back on the handler it had before the show:
// releases that cut no wait short look in during the fade and in each wait.
TEST(ClosingScreen, FollowsTheShowInTextMode) {
    sim::reset();
    ASSERT_EQ(runPage(), 0);
    const std::string page = sim::console();

    static double textModeAt;
    textModeAt = -1;
    moments.clear();
    sim::reset();
    sim::keyAtTime(0, 0x15);  // Y, held from before the question
    sim::keyAtFrame(300, 0x1E);
    sim::keyAtFrame(303, 0x9E);
    for (double seconds : {7.0, 10.0, 13.0, 16.0}) sim::keyAtTime(seconds, 0xAA);
    sim::onVideoMode([](uint8_t mode) {
        if (mode == 0x03 && sim::retraces() > 0) textModeAt = sim::seconds();
    });
    EXPECT_EQ(runIntroProgram(introAfterAResidentHandler), 0);
    EXPECT_EQ(sim::console(), Question + page);
    EXPECT_GE(sim::retraces(), 300u + 64) << "the show ran to its key, then the fade";
    ASSERT_GE(textModeAt, 0);
    EXPECT_NEAR(sim::seconds() - textModeAt, 4 * Wait, 0.2);
    EXPECT_FALSE(sim::audioIsOpen());
    EXPECT_EQ(dosGetVector(0x09), &residentHandler);

    ASSERT_EQ(moments.size(), 6u);
    for (size_t n = 0; n < moments.size(); ++n) {
        const Moment& m = moments[n];
        SCOPED_TRACE("key " + std::to_string(n + 1) + " at " + std::to_string(m.seconds) + " s");
        bool onPage = n >= 2;
        EXPECT_EQ(m.mode, onPage ? 0x03 : 0x13);
        EXPECT_EQ(m.seconds > textModeAt, onPage);
        EXPECT_TRUE(m.music);
        EXPECT_EQ(m.introHandlerFirst, n == 0) << "only the key that ends the show comes through the hook";
    }
}

}  // namespace
