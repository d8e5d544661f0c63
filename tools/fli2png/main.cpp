// fli2png FILE OUTDIR: writes every frame of an FLI, the ring frame included,
// as an indexed PNG with the palette in force, decoded by the player's own
// decodeFrame on the simulated machine.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "machine/sim/sim.h"
#include "tools/fli2png/fli2png.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fli2png FILE OUTDIR\n");
        return 2;
    }
    std::string input = argv[1];
    std::filesystem::path outDir = argv[2];
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
        std::fprintf(stderr, "fli2png: %s: is a directory\n", input.c_str());
        return 1;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fli2png: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "fli2png: cannot read %s\n", input.c_str());
        return 1;
    }
    std::filesystem::create_directories(outDir, ec);
    if (ec || !std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "fli2png: cannot create %s: %s\n", outDir.c_str(), ec ? ec.message().c_str() : "not a directory");
        return 1;
    }

    uint32_t total = file.size() >= 8 ? uint32_t(file[6] | file[7] << 8) + 1 : 0;
    bool progress = isatty(STDERR_FILENO) && total > 100;
    std::string writeError;
    FrameSink sink = [&](uint32_t number, const uint8_t* pixels, const uint8_t* dac) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04u.png", number);
        writeError = writeIndexedPng((outDir / name).string(), pixels, dac);
        if (progress && (number % 16 == 0 || number == total))
            std::fprintf(stderr, "\rfli2png: frame %u of %u", number, total);
        return writeError.empty();
    };

    sim::reset();
    FliSummary summary;
    std::string error = decodeFliFile(file.data(), file.size(), sink, summary);
    if (progress && summary.decoded > 0)
        std::fprintf(stderr, "\r\033[K");
    if (!writeError.empty())
        error = writeError;
    if (!error.empty()) {
        std::fprintf(stderr, "fli2png: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %u frames (%u and the ring frame), speed %u; chunks: %s\n", input.c_str(), summary.decoded,
                summary.frames, summary.speed, chunkTally(summary).c_str());
    return 0;
}
