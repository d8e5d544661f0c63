#pragma once
// The core of fli2png: reads an FLI frame by frame as the player does (the
// header, then each frame's header and its data, at most 65,534 bytes) and
// decodes each frame with decodeFrame on the machine, handing every picture
// (ring frame included) to a callback. The machine must be ready
// (sim::reset); the core sets mode 13h itself, as the player does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct FliSummary {
    uint16_t frames = 0;  // the header's count, the ring frame not counted
    uint16_t speed = 0;
    uint32_t decoded = 0;                 // frames decoded, ring frame included
    std::map<uint16_t, uint32_t> chunks;  // chunks met, by type
};

// Called after each frame with its number (1-based), the 64,000 pixels and
// the 768 6-bit DAC levels; returns false to stop with an error it reports
// itself.
using FrameSink = std::function<bool(uint32_t number, const uint8_t* pixels, const uint8_t* dac)>;

// Reads up to count bytes into to and returns how many it read: fewer only at
// the end of the input (or on a read error, which the caller tells apart).
using FliSource = std::function<size_t(uint8_t* to, size_t count)>;

// Returns an empty string when every frame was decoded, else why the file
// cannot be, or could not all be, decoded (the frames before it were handed
// over). Nothing is read beyond the frame being decoded, so an input that is
// not an FLI is refused after its first 128 bytes.
std::string decodeFliStream(const FliSource& source, const FrameSink& sink, FliSummary& summary);

// The same over a file held in memory.
std::string decodeFliFile(const uint8_t* file, size_t size, const FrameSink& sink, FliSummary& summary);

// "FLI_COLOR 3, FLI_BRUN 1, type 7 2": the tally in type order.
std::string chunkTally(const FliSummary& summary);

// An indexed 320 x 200 PNG with the palette's 6-bit levels widened as
// v << 2 | v >> 4, and the pixel aspect of a 4:3 screen (pHYs 6 : 5 per unit,
// unit unknown) so that viewers show it unsquashed. It is written beside path
// and renamed onto it (tools/fli/output_file.h). Returns an empty string or
// the error.
std::string writeIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* dac);
