// What the intro's page must show, from the same program on the simulated PC:
//
//   web_reference FRAMES > intro.json
//
// The user answers N; a key ends the show at frame FRAMES. Written: for
// every frame shown before that key, the 32-bit FNV-1a hash of the picture
// as the page's canvas holds it (RGBA, 6-bit DAC levels widened as
// v << 2 | v >> 4, alpha 255), whole and by regions of rows (each a set),
// and the whole pictures' hashes in the order shown; then the
// console's lines written after the return to text mode, as a terminal shows
// them (colour sequences taken out, code page 437 as UTF-8, right-trimmed).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "intro/control/intro.h"
#include "machine/cp437.h"
#include "machine/frame.h"
#include "machine/sim/sim.h"

namespace {

struct Region {
    const char* name;
    int first, last;  // rows
};
// The show's parts: the picture's upper rows over the turned floor, the rest
// of the picture with the star dots, the scroller, the floor, the black row.
constexpr Region Regions[] = {
    {"whole", 0, 199}, {"mirror", 0, 60},   {"picture", 61, 125}, {"scroller", 126, 133},
    {"gap", 134, 138}, {"floor", 139, 198}, {"bottom", 199, 199},
};
constexpr int RegionCount = sizeof Regions / sizeof Regions[0];

std::set<uint32_t> hashes[RegionCount];
std::vector<uint32_t> order;  // the whole pictures' hashes, frame by frame
size_t closingStart = std::string::npos;

uint32_t fnv(uint32_t h, uint8_t byte) { return (h ^ byte) * 0x01000193u; }

void keepFrame(const uint8_t* screen, const uint8_t* dac) {
    for (int r = 0; r < RegionCount; r++) {
        uint32_t h = 0x811c9dc5u;
        for (int i = Regions[r].first * 320; i < (Regions[r].last + 1) * 320; i++) {
            const uint8_t* colour = dac + 3 * screen[i];
            for (int c = 0; c < 3; c++) h = fnv(h, dacLevelTo8(colour[c]));
            h = fnv(h, 255);
        }
        hashes[r].insert(h);
        if (r == 0) order.push_back(h);
    }
}

// Lines as the terminal shows them: CSI sequences are the terminal's, CR
// returns the cursor, LF ends a line.
std::vector<std::string> terminalLines(const std::string& bytes) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < bytes.size(); i++) {
        auto b = uint8_t(bytes[i]);
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) i++;
        } else if (b == '\n') {
            lines.emplace_back();
        } else if (b != '\r') {
            lines.back() += Cp437ToUtf8[b];
        }
    }
    for (auto& line : lines)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

void printJsonString(const std::string& s) {
    std::putchar('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20)
            std::printf("\\u%04x", c);
        else
            std::putchar(c);
    }
    std::putchar('"');
}

void printJsonStrings(const std::vector<std::string>& lines, const char* separator) {
    for (size_t i = 0; i < lines.size(); i++) {
        if (i) std::printf("%s", separator);
        printJsonString(lines[i]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    if (frames < 2) {
        std::fprintf(stderr, "usage: web_reference FRAMES (at least 2)\n");
        return 2;
    }
    sim::reset();
    sim::typeKey(0x31);  // N
    sim::keyAtFrame(frames, 0x39);
    sim::keyAtFrame(frames + 4, 0xB9);
    sim::onRetrace([frames](uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
        if (retrace < frames && sim::videoMode() == 0x13) keepFrame(screen, dac);
    });
    sim::onVideoMode([](uint8_t mode) {
        if (mode == 0x03) closingStart = sim::console().size();
    });
    int code = sim::run(introMain);
    std::printf("{\"exitCode\": %d, \"regions\": {", code);
    for (int r = 0; r < RegionCount; r++)
        std::printf("%s\"%s\": [%d, %d]", r ? ", " : "", Regions[r].name, Regions[r].first, Regions[r].last);
    std::printf("},\n\"frames\": {");
    for (int r = 0; r < RegionCount; r++) {
        std::printf("%s\n\"%s\": [", r ? "," : "", Regions[r].name);
        const char* separator = "";
        for (uint32_t h : hashes[r]) {
            std::printf("%s%u", separator, h);
            separator = ",";
        }
        std::printf("]");
    }
    std::printf("},\n\"order\": [");
    for (size_t i = 0; i < order.size(); i++) std::printf("%s%u", i ? "," : "", order[i]);
    std::printf("],\n\"console\": [");
    const std::string& console = sim::console();
    bool closed = closingStart != std::string::npos;
    printJsonStrings(terminalLines(console.substr(0, closed ? closingStart : console.size())), ", ");
    std::printf("],\n\"closing\": [");
    if (closed) printJsonStrings(terminalLines(console.substr(closingStart)), ",\n");
    std::printf("]}\n");
    return 0;
}
