#pragma once
// The FLI animation format (magic AF11h), 320 x 200, 256 colours.
// All numbers are little-endian; the records are read straight from the bytes.

#include <cstdint>

#pragma pack(push, 1)
struct FliHeader {                         // 128 bytes at offset 0
    uint32_t size;                         // length of the whole file
    uint16_t magic;                        // AF11h
    uint16_t frames;                       // frames, the ring frame not counted
    uint16_t width, height, depth, flags;  // not read by the player
    uint16_t speed;                        // delay between frames, in steps of 65 fine-clock units
    uint8_t reserved[110];
};
struct FliFrameHeader {  // 16 bytes at the start of every frame
    uint32_t size;       // bytes in the frame, this header included
    uint16_t magic;      // F1FAh; ignored
    uint16_t chunks;     // chunks in the frame data
    uint8_t reserved[8];
};
struct FliChunkHeader {  // 6 bytes before each chunk's data
    uint32_t size;       // bytes in the chunk, this header included: a padded chunk is skipped whole
    uint16_t type;
};
#pragma pack(pop)
static_assert(sizeof(FliHeader) == 128 && sizeof(FliFrameHeader) == 16 && sizeof(FliChunkHeader) == 6);

constexpr uint16_t FliMagic = 0xAF11;
constexpr uint16_t FliFrameMagic = 0xF1FA;

enum : uint16_t {
    FLI_COLOR = 11,  // packets of palette entries
    FLI_LC = 12,     // a band of lines, packets per line: delta from the previous picture
    FLI_BLACK = 13,  // every pixel colour 0
    FLI_BRUN = 15,   // 200 lines of byte runs: a whole picture
    FLI_COPY = 16,   // 64,000 bytes: a whole picture, uncompressed
};

// Applies chunkCount chunks of one frame to Screen and the DAC, in file order,
// with interrupts disabled. frameData is the first chunk header, in
// RealMemory; reads wrap within the 64 KiB segment of its far address and
// writes within the video segment, so no other byte is touched on any input.
void decodeFrame(const uint8_t* frameData, uint16_t chunkCount);
// The same, calling onChunk with each chunk's type as it is met (for tools
// that tally the chunks of a file the way the player reads them).
void decodeFrame(const uint8_t* frameData, uint16_t chunkCount, void (*onChunk)(uint16_t type));
// The same by the plain rules alone, without the fast line paths: the
// definition that the tests and the frame fuzzer hold decodeFrame to.
void decodeFramePlain(const uint8_t* frameData, uint16_t chunkCount);
