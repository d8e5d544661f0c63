// fli2png FILE OUTDIR: writes every frame of an FLI, the ring frame included,
// as an indexed PNG with the palette in force, decoded by the player's own
// decodeFrame on the simulated machine. Frames are named frame0001.png on,
// with as many digits as the frame count needs (at least four), so that a
// sorted list of names is the frames in order.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "machine/sim/sim.h"
#include "machine/stop_signals.h"
#include "machine/utf8_paths.h"
#include "tools/fli2png/fli2png.h"
#include "tools/version.h"

namespace {

// The progress line is shown and not yet cleared.
std::atomic<bool> progressShown{false};

// Clears the progress line, once; async-signal-safe.
void endProgressLine() {
    if (progressShown.exchange(false)) (void)!write(STDERR_FILENO, "\r\033[K", 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (printVersion(argc, argv, "fli2png")) return 0;
    if (argc != 3) {
        std::fprintf(stderr, "usage: fli2png FILE OUTDIR\n");
        return 2;
    }
    stopOnSignals(endProgressLine);
    std::string input = argv[1], outDir = argv[2];  // UTF-8, as every name here
    std::error_code ec;
    if (std::filesystem::is_directory(utf8Path(input), ec)) {
        std::fprintf(stderr, "fli2png: %s: is a directory\n", input.c_str());
        return 1;
    }
    FILE* in = std::fopen(input.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "fli2png: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
        return 1;
    }
    int readError = 0;
    FliSource source = [&](uint8_t* to, size_t count) {
        size_t got = std::fread(to, 1, count, in);
        if (got < count && std::ferror(in)) readError = errno;
        return got;
    };
    // The folder is made at the first frame: a refused input leaves nothing behind.
    bool outDirMade = false;
    auto makeOutDir = [&] {
        std::filesystem::create_directories(utf8Path(outDir), ec);
        if (ec || !std::filesystem::is_directory(utf8Path(outDir)))
            return "cannot create " + outDir + ": " + (ec ? ec.message() : "not a directory");
        outDirMade = true;
        return std::string();
    };

    // Long files show their progress on a terminal; the count is known once the header is read.
    FliSummary summary;
    bool terminal = isatty(STDERR_FILENO);
    auto progress = [&] { return terminal && summary.frames >= 100; };
    std::string writeError;
    FrameSink sink = [&](uint32_t number, const uint8_t* pixels, const uint8_t* dac) {
        uint32_t total = uint32_t(summary.frames) + 1;
        if (pendingStopSignal()) return false;
        if (!outDirMade && !(writeError = makeOutDir()).empty()) return false;
        int digits = std::max<int>(4, int(std::to_string(total).size()));
        char name[32];
        std::snprintf(name, sizeof name, "frame%0*u.png", digits, number);
        writeError = writeIndexedPng(utf8Name(utf8Path(outDir) / name), pixels, dac);
        if (progress() && (number % 16 == 0 || number == total)) {
            std::fprintf(stderr, "\rfli2png: frame %u of %u", number, total);
            progressShown = true;
        }
        return writeError.empty();
    };

    try {
        sim::reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fli2png: %s\n", e.what());
        return 1;
    }
    std::string error = decodeFliStream(source, sink, summary);
    std::fclose(in);
    if (pendingStopSignal()) endByStopSignal();
    if (progressShown.exchange(false)) std::fprintf(stderr, "\r\033[K");
    if (readError != 0) {
        std::fprintf(stderr, "fli2png: cannot read %s: %s\n", input.c_str(), std::strerror(readError));
        return 1;
    }
    if (!writeError.empty()) error = writeError;
    if (!error.empty()) {
        std::fprintf(stderr, "fli2png: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %u frames (%u and the ring frame), speed %u; chunks: %s\n", input.c_str(),
                summary.decoded, summary.frames, summary.speed, chunkTally(summary).c_str());
    return 0;
}
