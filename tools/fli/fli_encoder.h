#pragma once
// An FLI encoder: turns a sequence of 320 x 200 indexed pictures with their
// palettes into an FLI file (magic AF11h) that decodeFrame plays, ring frame
// included. Each frame carries FLI_COLOR with only the entries that changed
// and the smallest of FLI_BRUN, FLI_LC, FLI_COPY and FLI_BLACK for its pixels
// (no pixel chunk at all when nothing changed). Chunks carry no padding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct FliFrame {
    std::array<uint8_t, 64000> pixels{};  // colour indices, row-major, 320 per row
    std::array<uint8_t, 768> palette{};   // R, G, B per entry, 6-bit levels 0 to 63
};

constexpr size_t MaxFliFrames = 0xFFFF;  // the header's 16-bit count; the ring frame comes on top

// The whole file. speed is the header's delay field. Throws
// std::invalid_argument for an empty sequence, more than MaxFliFrames or a
// palette level above 63.
std::vector<uint8_t> encodeFli(const std::vector<FliFrame>& frames, uint16_t speed);

// One frame with its header: frame drawn over previous (null: the first
// frame, over nothing known). The file is a header (fliFile below), each
// frame over the one before, then the ring frame: the first over the last.
// Throws std::invalid_argument for a palette level above 63.
std::vector<uint8_t> encodeFliFrame(const FliFrame* previous, const FliFrame& frame);

// The pieces, for tests and tools that build files by hand. Each returns the
// chunk's data without its 6-byte header; an empty result means no chunk is
// needed (nothing changed).
std::vector<uint8_t> encodeColorChunk(const uint8_t* previous,
                                      const uint8_t* palette);  // previous may be null: all 256
std::vector<uint8_t> encodeLcChunk(const uint8_t* previous, const uint8_t* pixels);
std::vector<uint8_t> encodeBrunChunk(const uint8_t* pixels);

// A chunk with its header (size = 6 + data, no padding); a frame with its
// header around chunks already joined; a file header for the frames behind it.
std::vector<uint8_t> fliChunk(uint16_t type, const std::vector<uint8_t>& data);
std::vector<uint8_t> fliFrame(uint16_t chunks, const std::vector<uint8_t>& chunkBytes);
std::vector<uint8_t> fliFile(uint16_t frames, uint16_t speed, const std::vector<uint8_t>& frameBytes);
