// fli_encode OUT.fli SPEED FRAME.png...: makes an FLI from 320 x 200 indexed
// PNGs (1, 2, 4 or 8 bits a pixel), one per frame in the order given, each
// with the palette it shows (8-bit levels become 6-bit DAC levels, v >> 2).
// The ring frame is added. The pictures are read one at a time as they are
// encoded, so memory stays at a few pictures whatever their number; OUT is
// written beside its name and renamed onto it only once whole.

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "machine/stop_signals.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/output_file.h"
#include "tools/fli/quiet_png.h"
#include "tools/version.h"

namespace {

// Reads one picture into frame; returns an empty string or the error.
std::string readPng(FILE* in, FliFrame& frame) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string error;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "not a readable PNG";
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_image_width(png, info) != 320 || png_get_image_height(png, info) != 200)
        error = "not 320 x 200";
    else if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
        error = "not an indexed picture";
    else if (!png_get_PLTE(png, info, &colours, &count))
        error = "no palette";
    if (error.empty()) {
        frame.palette.fill(0);
        for (int i = 0; i < count && i < 256; i++) {
            frame.palette[size_t(i) * 3] = uint8_t(colours[i].red >> 2);
            frame.palette[size_t(i) * 3 + 1] = uint8_t(colours[i].green >> 2);
            frame.palette[size_t(i) * 3 + 2] = uint8_t(colours[i].blue >> 2);
        }
        // Pictures of 1, 2 or 4 bits a pixel come a byte a pixel, and
        // png_read_image makes the passes of an interlaced one (Adam7) into
        // whole rows.
        png_set_packing(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_bytep rows[200];
        for (int y = 0; y < 200; y++) rows[y] = frame.pixels.data() + y * 320;
        png_read_image(png, rows);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return error;
}

std::string readFrame(const char* path, FliFrame& frame) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return std::strerror(errno);
    std::string error = readPng(in, frame);
    std::fclose(in);
    return error;
}

// Writes the FLI of the pictures at paths to out: the header, each frame as
// it is read, the ring frame, then the header's size (65,536 frames of at
// most 64,800 bytes stay below 4 GiB). Returns false with error set to the
// line to say; an empty error is a failed write (errno).
bool writeFli(FILE* out, uint16_t speed, char** paths, size_t count, std::string& error) {
    std::vector<FliFrame> pictures(3);  // the first, the one before, the one read
    FliFrame &first = pictures[0], *previous = &pictures[1], *current = &pictures[2];
    uint32_t size = 0;
    auto put = [&](const std::vector<uint8_t>& bytes) {
        size += uint32_t(bytes.size());
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (!put(fliFile(uint16_t(count), speed, {}))) return false;
    for (size_t i = 0; i < count; i++) {
        if (pendingStopSignal()) return false;
        error = readFrame(paths[i], *current);
        if (!error.empty()) {
            error = std::string(paths[i]) + ": " + error;
            return false;
        }
        if (!put(encodeFliFrame(i == 0 ? nullptr : previous, *current))) return false;
        if (i == 0) first = *current;
        std::swap(previous, current);
    }
    if (!put(encodeFliFrame(previous, first))) return false;  // the ring frame
    uint8_t field[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    return std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(field, 1, 4, out) == 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (printVersion(argc, argv, "fli_encode")) return 0;
    if (argc < 4) {
        std::fprintf(stderr, "usage: fli_encode OUT.fli SPEED FRAME.png...\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long speed = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || speed > 65535) {
        std::fprintf(stderr, "fli_encode: speed must be 0 to 65535, not %s\n", argv[2]);
        return 2;
    }
    size_t count = size_t(argc - 3);
    if (count > MaxFliFrames) {
        std::fprintf(stderr, "fli_encode: %zu pictures; an FLI holds at most 65535 frames\n", count);
        return 2;
    }
    stopOnSignals();
    OutputFile out;
    if (!openOutput(argv[1], out)) {
        std::fprintf(stderr, "fli_encode: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string error;
    bool written = false;
    try {
        written = writeFli(out.file, uint16_t(speed), argv + 3, count, error) && finishOutput(out);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!written && pendingStopSignal()) {
        abandonOutput(out);
        endByStopSignal();
    }
    if (!written) {
        if (error.empty()) error = std::string("cannot write ") + argv[1] + ": " + std::strerror(errno);
        if (out.file) abandonOutput(out);
        std::fprintf(stderr, "fli_encode: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
