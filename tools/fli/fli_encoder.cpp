/*
 * Builds an FLI file from the inside out, as byte vectors: encoded lines make a chunk's data,
 * chunks make a frame, frames make the file. encodeFli hands each picture and the one before it to
 * encodeFliFrame, which writes the palette chunk first and then the pixel chunk that pixelChunk
 * picks by size. The size field of a chunk, frame or file counts its own header, so the contents
 * are finished before the header is written. Packet counts are reserved as zeros and filled in
 * afterwards.
 */
#include "tools/fli/fli_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "flicplay/fli/fli.h"

namespace {

constexpr int Width = 320, Height = 200, Pixels = Width * Height;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Starts at 1 without looking at the array, so from must be below end. Callers that just ask
// whether a run is long enough pass that length as limit, which keeps the scan short.
int runLength(const uint8_t* p, int from, int end, int limit) {
    int n = 1;
    while (from + n < end && n < limit && p[from + n] == p[from]) n++;
    return n;
}

// One changed stretch [from, end) of a line as FLI_LC packets: runs of five
// or more equal pixels as fills (3 bytes), the rest as copies. The first
// packet carries skip; the others follow with skip 0.
void lcStretch(std::vector<uint8_t>& out, int& packets, const uint8_t* line, int from, int end, int skip) {
    int x = from;
    while (x < end) {
        // A fill's count is stored negated in one signed byte, so 128 is the longest. A run of 130
        // gives a fill of 128 and leaves 2 pixels to a copy.
        int run = runLength(line, x, end, 128);
        if (run >= 5) {
            out.push_back(uint8_t(skip));
            out.push_back(uint8_t(-run));
            out.push_back(line[x]);
            x += run;
        } else {
            // The copy ends before the next run worth a fill, or at 127, the largest signed byte.
            // No such run starts at x, so it takes at least one pixel and the outer loop advances.
            int copyEnd = x;
            while (copyEnd < end && copyEnd - x < 127 && runLength(line, copyEnd, end, 5) < 5) copyEnd++;
            out.push_back(uint8_t(skip));
            out.push_back(uint8_t(copyEnd - x));
            out.insert(out.end(), line + x, line + copyEnd);
            x = copyEnd;
        }
        skip = 0;
        packets++;
    }
}

// One line of FLI_LC: the packet count, then packets reaching every changed pixel.
void lcLine(std::vector<uint8_t>& out, const uint8_t* before, const uint8_t* line) {
    // An index, not a pointer: the count is filled in last, and push_back may have moved the
    // storage by then.
    size_t countAt = out.size();
    out.push_back(0);
    int packets = 0, column = 0, x = 0;
    while (x < Width) {
        while (x < Width && before[x] == line[x]) x++;
        if (x == Width) break;
        // Gaps of up to two unchanged pixels cost no more inside a copy than a new packet.
        int end = x;
        // end stays one past the last changed pixel while gap counts the unchanged ones behind it;
        // three in a row close the stretch. With changes at 10 and 13, end becomes 11, then 11 + 2
        // + 1 = 14. A change at 14 instead of 13 would start a new stretch.
        for (int gap = 0; end + gap < Width && gap <= 2;) {
            if (before[end + gap] != line[end + gap]) {
                end += gap + 1;
                gap = 0;
            } else {
                gap++;
            }
        }
        int skip = x - column;
        // One empty copy is enough: a skip is at most 319, which leaves 64 for the real packet.
        if (skip > 255) {
            out.push_back(255);  // a skip beyond one byte: an empty copy moves the column on
            out.push_back(0);
            packets++;
            skip -= 255;
        }
        lcStretch(out, packets, line, x, end, skip);
        column = end;
        x = end;
    }
    if (packets > 255) throw std::logic_error("FLI_LC line with more than 255 packets");
    out[countAt] = uint8_t(packets);
}

// One line of FLI_BRUN: runs of three or more as fills, the rest as copies.
void brunLine(std::vector<uint8_t>& out, const uint8_t* line) {
    size_t countAt = out.size();
    out.push_back(0);
    int packets = 0, x = 0;
    while (x < Width) {
        // The signs are the reverse of FLI_LC: a positive count is a fill, up to 127, a negative
        // one a copy, up to 128.
        int run = runLength(line, x, Width, 127);
        if (run >= 3) {
            out.push_back(uint8_t(run));
            out.push_back(line[x]);
            x += run;
        } else {
            int copyEnd = x;
            while (copyEnd < Width && copyEnd - x < 128 && runLength(line, copyEnd, Width, 3) < 3) copyEnd++;
            out.push_back(uint8_t(-(copyEnd - x)));
            out.insert(out.end(), line + x, line + copyEnd);
            x = copyEnd;
        }
        packets++;
    }
    if (packets > 255) throw std::logic_error("FLI_BRUN line with more than 255 packets");
    out[countAt] = uint8_t(packets);
}

// The pixel chunk of a frame (type and data), the smallest that turns
// previous (null: unknown) into pixels; type 0 when no chunk is needed.
uint16_t pixelChunk(const uint8_t* previous, const uint8_t* pixels, std::vector<uint8_t>& data) {
    // Equal pictures must leave here: encodeLcChunk returns an empty vector for them, which would
    // win the size comparison below.
    if (previous && std::memcmp(previous, pixels, Pixels) == 0) return 0;
    if (std::all_of(pixels, pixels + Pixels, [](uint8_t p) { return p == 0; })) {
        data.clear();
        return FLI_BLACK;
    }
    // FLI_COPY sets the size to beat, 64,000 bytes. Another type must be strictly smaller to
    // replace it, so the data cannot grow beyond that.
    uint16_t type = FLI_COPY;
    data.assign(pixels, pixels + Pixels);
    std::vector<uint8_t> brun = encodeBrunChunk(pixels);
    if (brun.size() < data.size()) {
        type = FLI_BRUN;
        data = std::move(brun);
    }
    if (previous) {
        std::vector<uint8_t> lc = encodeLcChunk(previous, pixels);
        if (lc.size() < data.size()) {
            type = FLI_LC;
            data = std::move(lc);
        }
    }
    return type;
}

}  // namespace

// Writes one packet (skip, count, colours) per stretch of changed entries, with the skip counted
// from the end of the packet before. If entries 3, 10 and 11 changed, the packets are skip 3,
// count 1 and skip 6, count 2. Without previous, a single packet holds all 256.
std::vector<uint8_t> encodeColorChunk(const uint8_t* previous, const uint8_t* palette) {
    std::vector<uint8_t> out;
    put16(out, 0);
    uint16_t packets = 0;
    int index = 0;  // the decoder's running index
    int entry = 0;
    while (entry < 256) {
        auto same = [&](int e) { return previous && std::memcmp(previous + 3 * e, palette + 3 * e, 3) == 0; };
        while (entry < 256 && same(entry)) entry++;
        if (entry == 256) break;
        int end = entry;
        while (end < 256 && !same(end)) end++;
        out.push_back(uint8_t(entry - index));
        out.push_back(uint8_t(end - entry));  // 256 becomes 0
        out.insert(out.end(), palette + 3 * entry, palette + 3 * end);
        packets++;
        index = end;
        entry = end;
    }
    if (packets == 0) return {};
    out[0] = uint8_t(packets);
    out[1] = uint8_t(packets >> 8);
    return out;
}

std::vector<uint8_t> encodeLcChunk(const uint8_t* previous, const uint8_t* pixels) {
    int first = 0, last = Height - 1;
    while (first < Height && std::memcmp(previous + first * Width, pixels + first * Width, Width) == 0)
        first++;
    // The loop below has no bound of its own; past this return, line first is known to differ and
    // stops it.
    if (first == Height) return {};
    while (std::memcmp(previous + last * Width, pixels + last * Width, Width) == 0) last--;
    std::vector<uint8_t> out;
    put16(out, uint16_t(first));
    put16(out, uint16_t(last - first + 1));
    for (int y = first; y <= last; y++) lcLine(out, previous + y * Width, pixels + y * Width);
    return out;
}

std::vector<uint8_t> encodeBrunChunk(const uint8_t* pixels) {
    std::vector<uint8_t> out;
    for (int y = 0; y < Height; y++) brunLine(out, pixels + y * Width);
    return out;
}

std::vector<uint8_t> fliChunk(uint16_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    put32(out, uint32_t(sizeof(FliChunkHeader) + data.size()));
    put16(out, type);
    append(out, data);
    return out;
}

std::vector<uint8_t> fliFrame(uint16_t chunks, const std::vector<uint8_t>& chunkBytes) {
    std::vector<uint8_t> out;
    put32(out, uint32_t(sizeof(FliFrameHeader) + chunkBytes.size()));
    put16(out, FliFrameMagic);
    put16(out, chunks);
    // Eight bytes are written so far; the rest of the header is filled with zeros, so the chunks
    // start right behind it.
    out.resize(sizeof(FliFrameHeader), 0);
    append(out, chunkBytes);
    return out;
}

std::vector<uint8_t> fliFile(uint16_t frames, uint16_t speed, const std::vector<uint8_t>& frameBytes) {
    std::vector<uint8_t> out;
    put32(out, uint32_t(sizeof(FliHeader) + frameBytes.size()));
    put16(out, FliMagic);
    // The count leaves out the ring frame, although frameBytes from encodeFli and the size above
    // include it.
    put16(out, frames);
    put16(out, Width);
    put16(out, Height);
    put16(out, 8);  // bits per pixel
    put16(out, 0);  // flags
    put16(out, speed);
    out.resize(sizeof(FliHeader), 0);
    append(out, frameBytes);
    return out;
}

std::vector<uint8_t> encodeFliFrame(const FliFrame* previous, const FliFrame& frame) {
    if (std::any_of(frame.palette.begin(), frame.palette.end(), [](uint8_t v) { return v > 63; }))
        throw std::invalid_argument("encodeFliFrame: palette level above 63 (levels are 6-bit)");
    std::vector<uint8_t> chunks;
    uint16_t count = 0;
    // Without a previous frame, the null pointers make encodeColorChunk write the whole palette
    // and pixelChunk pass over FLI_LC.
    std::vector<uint8_t> color =
        encodeColorChunk(previous ? previous->palette.data() : nullptr, frame.palette.data());
    if (!color.empty()) {
        append(chunks, fliChunk(FLI_COLOR, color));
        count++;
    }
    std::vector<uint8_t> data;
    uint16_t type = pixelChunk(previous ? previous->pixels.data() : nullptr, frame.pixels.data(), data);
    if (type != 0) {
        append(chunks, fliChunk(type, data));
        count++;
    }
    // The player reads a frame's data into one 65,534-byte buffer; a full
    // palette and FLI_COPY, the largest frame written, take 64,784.
    if (chunks.size() > 65534) throw std::logic_error("FLI frame larger than the player's buffer");
    return fliFrame(count, chunks);
}

std::vector<uint8_t> encodeFli(const std::vector<FliFrame>& frames, uint16_t speed) {
    if (frames.empty()) throw std::invalid_argument("encodeFli: no frames");
    if (frames.size() > MaxFliFrames) throw std::invalid_argument("encodeFli: more than 65,535 frames");
    std::vector<uint8_t> body;
    for (size_t i = 0; i < frames.size(); i++)
        append(body, encodeFliFrame(i == 0 ? nullptr : &frames[i - 1], frames[i]));
    // A single picture is compared with itself here, so its ring frame is a bare header with no
    // chunks.
    append(body, encodeFliFrame(&frames.back(), frames.front()));  // the ring frame
    return fliFile(uint16_t(frames.size()), speed, body);
}
