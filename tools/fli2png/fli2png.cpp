/*
 * Decodes an FLI into pictures and writes a picture as a PNG. decodeFliStream checks the file
 * header, gets the frame buffer, sets the video mode and lets decodeFrames loop: read a frame's
 * header, read its data, decode it, pass pixels and palette to the sink. decodeFliFile takes the
 * same path over memory. Errors come back as text, empty for success. The summary fills as
 * decoding goes on, so a sink can already read the frame count from it.
 */
#include "tools/fli2png/fli2png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "flicplay/fli/fli.h"
#include "machine/frame.h"
#include "tools/fli/fields.h"
#include "tools/fli/output_file.h"
#include "tools/fli/quiet_png.h"
#include "vga/vga.h"

namespace {

constexpr uint32_t FrameBufferSize = 65534;  // the player's buffer: no frame holds more data

// A 4:3 screen shows 320 x 200 as 80 pixels per unit across and 66 2/3 down:
// a pixel is 1.2 times as tall as it is wide.
constexpr png_uint_32 PixelsPerUnitAcross = 6, PixelsPerUnitDown = 5;

// The summary that countChunk adds to: the callback gets just a chunk's type, so it finds the
// summary here. It is set for the length of one decodeFliStream call, so two decodes must not
// overlap.
FliSummary* tallying = nullptr;

void countChunk(uint16_t type) { tallying->chunks[type]++; }

std::string frameError(uint32_t number, const std::string& what) {
    return "frame " + std::to_string(number) + ": " + what;
}

// Reads count bytes; a short count is the end of the input.
bool readAll(const FliSource& source, uint8_t* to, size_t count) { return source(to, count) == count; }

std::string decodeFrames(const FliSource& source, uint8_t* frameBuffer, const FrameSink& sink,
                         FliSummary& summary) {
    // 32 bits wide, since 65,535 frames and the ring frame make 65,536.
    uint32_t total = uint32_t(summary.frames) + 1;
    uint8_t dac[768];
    for (uint32_t number = 1; number <= total; number++) {
        uint8_t header[sizeof(FliFrameHeader)];
        if (!readAll(source, header, sizeof header))
            return frameError(number, "the file ends before its header (truncated file)");
        uint32_t frameSize = read32(header);
        uint16_t chunks = read16(header + 6);
        // Tested before the unsigned subtraction below: a size of 0 would wrap there to a huge
        // number and be reported as too much data.
        if (frameSize < sizeof(FliFrameHeader))
            return frameError(number,
                              "size " + std::to_string(frameSize) + " is smaller than its own header");
        uint32_t dataSize = frameSize - sizeof(FliFrameHeader);
        if (dataSize > FrameBufferSize)
            return frameError(
                number,
                std::to_string(dataSize) + " bytes of data do not fit the player's 65,534-byte buffer");
        if (!readAll(source, frameBuffer, dataSize))
            return frameError(number, "the file ends inside its data (truncated file)");
        // A frame without data is not decoded, yet it counts, and the picture already on the
        // screen goes to the sink again.
        if (dataSize != 0) decodeFrame(frameBuffer, chunks, countChunk);
        summary.decoded = number;
        readDac(0, dac, 256);
        // dac is refilled for the next frame, so a sink that wants to keep the levels must copy
        // them during the call.
        if (!sink(number, Screen, dac)) return frameError(number, "stopped");
    }
    return "";
}

}  // namespace

std::string decodeFliStream(const FliSource& source, const FrameSink& sink, FliSummary& summary) {
    summary = FliSummary{};
    uint8_t header[sizeof(FliHeader)];
    size_t got = source(header, sizeof header);
    if (got < sizeof header)
        return "not an FLI file: " + std::to_string(got) + " bytes, shorter than the 128-byte header";
    uint16_t magic = read16(header + 4);
    if (magic != FliMagic) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04Xh", magic);
        return std::string("not an FLI file: magic ") + hex + ", expected AF11h";
    }
    summary.frames = read16(header + 6);
    summary.speed = read16(header + 16);
    auto* frameBuffer = static_cast<uint8_t*>(getMem(FrameBufferSize));
    if (!frameBuffer) return "no memory for the frame buffer";
    biosSetVideoMode(0x13);
    tallying = &summary;
    std::string error = decodeFrames(source, frameBuffer, sink, summary);
    tallying = nullptr;
    freeMem(frameBuffer, FrameBufferSize);
    return error;
}

std::string decodeFliFile(const uint8_t* file, size_t size, const FrameSink& sink, FliSummary& summary) {
    size_t at = 0;
    FliSource memory = [&](uint8_t* to, size_t count) {
        // at cannot pass size, so the subtraction does not wrap. A 100-byte file yields 100 bytes
        // for the 128-byte header, and decodeFliStream refuses it as too short.
        count = std::min(count, size - at);
        if (count != 0) std::memcpy(to, file + at, count);
        at += count;
        return count;
    };
    return decodeFliStream(memory, sink, summary);
}

std::string chunkTally(const FliSummary& summary) {
    std::string out;
    for (auto [type, count] : summary.chunks) {
        const char* name = type == FLI_COLOR ? "FLI_COLOR"
            : type == FLI_LC                 ? "FLI_LC"
            : type == FLI_BLACK              ? "FLI_BLACK"
            : type == FLI_BRUN               ? "FLI_BRUN"
            : type == FLI_COPY               ? "FLI_COPY"
                                             : nullptr;
        if (!out.empty()) out += ", ";
        out += (name ? std::string(name) : "type " + std::to_string(type)) + " " + std::to_string(count);
    }
    return out.empty() ? "none" : out;
}

std::string writeIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* dac) {
    OutputFile out;
    if (!openOutput(path, out)) return "cannot create " + path + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is tested first, because png_jmpbuf needs a png that exists. A libpng error further
    // down jumps back here through pngQuietError and enters this branch. Such a jump runs no
    // destructors, so the code from here to the last libpng call must not create objects that need
    // one; palette is a plain array.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::string reason = errno ? std::string(": ") + std::strerror(errno) : "";
        abandonOutput(out);
        return "cannot write " + path + reason;
    }
    // Clears what earlier calls left behind, so that a failure below gives a reason only if one
    // was set since; with 0 the message ends at the path.
    errno = 0;
    png_init_io(png, out.file);
    png_set_IHDR(png, info, ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {dacLevelTo8(dac[i * 3]), dacLevelTo8(dac[i * 3 + 1]), dacLevelTo8(dac[i * 3 + 2])};
    png_set_PLTE(png, info, palette, 256);
    png_set_pHYs(png, info, PixelsPerUnitAcross, PixelsPerUnitDown, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < ScreenHeight; y++) png_write_row(png, pixels + y * ScreenWidth);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can still show up here, after
    // libpng has reported no error.
    if (!finishOutput(out)) return "cannot write " + path + ": " + std::strerror(errno);
    return "";
}
