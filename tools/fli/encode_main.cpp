// fli_encode OUT.fli SPEED FRAME.png...: makes an FLI from 320 x 200 indexed
// PNGs, one per frame in the order given, each with the palette it shows
// (8-bit levels become 6-bit DAC levels, v >> 2). The ring frame is added.

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/fli/fli_encoder.h"

namespace {

// Reads one picture into frame; returns an empty string or the error.
std::string readPng(FILE* in, FliFrame& frame) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
    else if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
        error = "not an 8-bit indexed picture";
    else if (!png_get_PLTE(png, info, &colours, &count))
        error = "no palette";
    if (error.empty()) {
        frame.palette.fill(0);
        for (int i = 0; i < count && i < 256; i++) {
            frame.palette[size_t(i) * 3] = uint8_t(colours[i].red >> 2);
            frame.palette[size_t(i) * 3 + 1] = uint8_t(colours[i].green >> 2);
            frame.palette[size_t(i) * 3 + 2] = uint8_t(colours[i].blue >> 2);
        }
        // png_read_image makes the passes of an interlaced picture (Adam7) into whole rows.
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

}  // namespace

int main(int argc, char** argv) {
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
    std::vector<FliFrame> frames(size_t(argc - 3));
    for (int i = 3; i < argc; i++) {
        std::string error = readFrame(argv[i], frames[size_t(i - 3)]);
        if (!error.empty()) {
            std::fprintf(stderr, "fli_encode: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> file = encodeFli(frames, uint16_t(speed));
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "fli_encode: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
