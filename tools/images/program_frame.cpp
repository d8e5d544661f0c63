// program_frame intro|flicplay SECONDS OUT.png [FLI]: the picture a program
// showed at SECONDS of its run on the simulated PC, as fli2png writes a frame
// (an indexed 320 x 200 PNG with the 4:3 pixel aspect). The intro's question
// is answered N at once; flicplay plays FLI, copied in as keldnfo.000. A key
// just after SECONDS ends the run. The menu's icons and the screenshots of
// the metainfo are made from these pictures.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flicplay/startup.h"
#include "intro/control/intro.h"
#include "machine/sim/sim.h"
#include "tools/fli2png/fli2png.h"

namespace {

constexpr uint8_t NMake = 0x31, SpaceMake = 0x39, SpaceBreak = 0xB9;

int fail(const std::string& why) {
    std::fprintf(stderr, "program_frame: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : "";
    bool intro = program == "intro";
    if ((argc != 4 || !intro) && (argc != 5 || program != "flicplay")) {
        std::fprintf(stderr,
                     "usage: program_frame intro SECONDS OUT.png\n"
                     "       program_frame flicplay SECONDS OUT.png FLI\n");
        return 2;
    }
    double at = std::atof(argv[2]);
    sim::reset();
    if (intro) {
        sim::typeKey(NMake);
    } else {
        std::error_code ec;
        std::filesystem::copy_file(argv[4], sim::directory() + "/keldnfo.000", ec);
        if (ec) return fail(std::string("cannot copy ") + argv[4] + ": " + ec.message());
    }
    sim::keyAtTime(at + 0.1, SpaceMake);
    sim::keyAtTime(at + 0.2, SpaceBreak);
    std::vector<uint8_t> pixels, dac;
    sim::onRetrace([&](uint64_t, const uint8_t* screen, const uint8_t* levels) {
        if (sim::seconds() > at || sim::videoMode() != 0x13) return;
        pixels.assign(screen, screen + 64000);
        dac.assign(levels, levels + 768);
    });
    sim::run(intro ? introMain : flicplayMain);
    if (pixels.empty()) return fail(program + " showed no picture by " + argv[2] + " s");
    std::string error = writeIndexedPng(argv[3], pixels.data(), dac.data());
    return error.empty() ? 0 : fail(error);
}
