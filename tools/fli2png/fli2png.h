#pragma once
// The core of fli2png: reads an FLI held in memory frame by frame as the
// player does and decodes each frame with decodeFrame on the machine, handing
// every picture (ring frame included) to a callback. The machine must be
// ready (sim::reset); the core sets mode 13h itself, as the player does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct FliSummary {
    uint16_t frames = 0;                  // the header's count, the ring frame not counted
    uint16_t speed = 0;
    uint32_t decoded = 0;                 // frames decoded, ring frame included
    std::map<uint16_t, uint32_t> chunks;  // chunks met, by type
};

// Called after each frame with its number (1-based), the 64,000 pixels and
// the 768 6-bit DAC levels; returns false to stop with an error it reports
// itself.
using FrameSink = std::function<bool(uint32_t number, const uint8_t* pixels, const uint8_t* dac)>;

// Returns an empty string when every frame was decoded, else why the file
// cannot be, or could not all be, decoded (the frames before it were handed
// over).
std::string decodeFliFile(const uint8_t* file, size_t size, const FrameSink& sink, FliSummary& summary);

// "FLI_COLOR 3, FLI_BRUN 1, type 7 2": the tally in type order.
std::string chunkTally(const FliSummary& summary);

// An indexed 320 x 200 PNG with the palette's 6-bit levels widened as
// v << 2 | v >> 4. Returns an empty string or the error.
std::string writeIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* dac);
