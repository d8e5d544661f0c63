// decodeFrame against libavcodec's FLIC decoder and against a plain copy,
// measured side by side in this run, with the plain decoder
// (decodeFramePlain) beside them; the figures are ratios.
//   fli_bench [FIGURE...]   only the figures named (a.fli, BRUN, LC, fixed, COPY)
//
//   a.fli        the frames of the real animation that carry chunks (when the
//                fixture is there); the player does not decode the others
//   dense BRUN   a file of our encoder where every frame is a full-screen FLI_BRUN
//   dense LC     one where every frame but the first is a full-screen FLI_LC,
//                measured on those; each frame changes other stretches
//   fixed LC     the same, with the same stretches changed in every frame: each
//                frame repeats one layout of packets, which the processor's
//                branch predictor learns within a few passes, libavcodec's
//                branches most of all
//   FLI_COPY     one full FLI_COPY frame against memcpy of 64,000 bytes
//
// Both decoders start from data already in memory: libavcodec from packets,
// decodeFrame from frame data laid out in real-mode memory. Each timing is
// the best of several rounds after a warm-up.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/clocks.h"
#include "flicplay/fli/fli.h"
#include "machine/sim/sim.h"
#include "tools/fli/fields.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"
#include "vga/vga.h"

namespace {

// Seconds per call of each function, each the best of `rounds` rounds of
// `calls` calls. The functions take turns, round by round, so that a change
// of the machine's speed during the run meets all alike.
template <typename... F>
std::array<double, sizeof...(F)> bestTimes(int calls, F... f) {
    (f(), ...);
    std::array<double, sizeof...(F)> best;
    best.fill(1e30);
    auto time = [&](auto g) {
        double start = seconds(CLOCK_MONOTONIC);
        for (int i = 0; i < calls; i++) g();
        return (seconds(CLOCK_MONOTONIC) - start) / calls;
    };
    for (int r = 0; r < 9; r++) {
        size_t i = 0;
        ((best[i] = std::min(best[i], time(f)), i++), ...);
    }
    return best;
}

struct Frame {
    const uint8_t* bytes;  // frame header and data
    uint32_t size;
};

// Whether a frame's first chunk is of the type.
bool firstChunkIs(const Frame& f, uint16_t type) {
    return f.size >= 16 + 6 && read16(f.bytes + 16 + 4) == type;
}

// The frames that carry chunks and that keep says to measure.
std::vector<Frame> framesOf(const std::vector<uint8_t>& file, bool (*keep)(const Frame&)) {
    std::vector<Frame> frames;
    for (size_t at = 128; at + 16 <= file.size();) {
        uint32_t size = read32(&file[at]);
        if (size < 16 || at + size > file.size()) break;
        Frame f{&file[at], size};
        if (read16(f.bytes + 6) != 0 && size > 16 && keep(f)) frames.push_back(f);
        at += size;
    }
    return frames;
}

// Frame data of every frame placed in conventional memory, each frame at the
// start of a paragraph, as decodeFrame wants it: inside one segment.
struct LaidOut {
    std::vector<const uint8_t*> data;
    std::vector<uint16_t> chunks;
};

LaidOut layOut(const std::vector<Frame>& frames) {
    LaidOut out;
    uint32_t linear = 0x10000;
    for (const Frame& f : frames) {
        uint32_t dataSize = f.size - 16;
        if (linear + dataSize > VideoMemory) {
            std::fprintf(stderr, "fli_bench: frames do not fit conventional memory\n");
            std::exit(1);
        }
        std::memcpy(RealMemory + linear, f.bytes + 16, dataSize);
        out.data.push_back(RealMemory + linear);
        out.chunks.push_back(read16(f.bytes + 6));
        linear = (linear + dataSize + 15) & ~15u;
    }
    return out;
}

void decodeAll(const LaidOut& frames, void (*decode)(const uint8_t*, uint16_t)) {
    for (size_t i = 0; i < frames.data.size(); i++) decode(frames.data[i], frames.chunks[i]);
}

struct Avcodec {
    AVCodecContext* context = nullptr;
    AVFrame* picture = nullptr;
    std::vector<AVPacket*> packets;

    Avcodec(const std::vector<uint8_t>& file, const std::vector<Frame>& frames) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLIC);
        context = avcodec_alloc_context3(codec);
        context->width = 320;
        context->height = 200;
        context->extradata = static_cast<uint8_t*>(av_mallocz(128 + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, file.data(), 128);
        context->extradata_size = 128;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            std::fprintf(stderr, "fli_bench: libavcodec's FLIC decoder does not open\n");
            std::exit(1);
        }
        picture = av_frame_alloc();
        for (const Frame& f : frames) {
            AVPacket* p = av_packet_alloc();
            av_new_packet(p, int(f.size));
            std::memcpy(p->data, f.bytes, f.size);
            packets.push_back(p);
        }
    }
    ~Avcodec() {
        for (AVPacket* p : packets) av_packet_free(&p);
        av_frame_free(&picture);
        avcodec_free_context(&context);
    }
    void decodeAll() {
        for (AVPacket* p : packets) {
            avcodec_send_packet(context, p);
            while (avcodec_receive_frame(context, picture) == 0) av_frame_unref(picture);
        }
    }
};

void compareDecoders(const char* name, const std::vector<uint8_t>& file, bool (*keep)(const Frame&),
                     double target) {
    std::vector<Frame> frames = framesOf(file, keep);
    sim::reset();
    biosSetVideoMode(0x13);
    LaidOut laidOut = layOut(frames);
    Avcodec avcodec(file, frames);
    int passes = std::max(1, int(20000 / frames.size()));
    if (file.size() > 200000) passes = std::max(1, passes / 10);
    void (*fast)(const uint8_t*, uint16_t) = decodeFrame;
    auto [ours, plain, theirs] = bestTimes(
        passes, [&] { decodeAll(laidOut, fast); }, [&] { decodeAll(laidOut, decodeFramePlain); },
        [&] { avcodec.decodeAll(); });
    double n = double(frames.size());
    std::printf(
        "%-10s %4zu frames: decodeFrame %8.0f frames/s, libavcodec %8.0f frames/s: %5.2fx libavcodec's rate "
        "(target at least %.0fx); plain decoder %8.0f frames/s, %5.2fx\n",
        name, frames.size(), n / ours, n / theirs, theirs / ours, target, n / plain, theirs / plain);
}

void compareCopy() {
    sim::reset();
    biosSetVideoMode(0x13);
    std::vector<uint8_t> picture(64000);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = uint8_t(i * 7 >> 3);
    std::vector<uint8_t> frame = fliChunk(FLI_COPY, picture);
    uint8_t* data = RealMemory + 0x10000;
    std::memcpy(data, frame.data(), frame.size());
    const uint8_t* source = data + 6;
    auto [ours, plain, copy] = bestTimes(
        2000, [&] { decodeFrame(data, 1); }, [&] { decodeFramePlain(data, 1); },
        [&] {
            std::memcpy(Screen, source, 64000);
            asm volatile("" ::: "memory");
        });
    std::printf(
        "FLI_COPY frame: decodeFrame %.2f us, memcpy of 64,000 bytes %.2f us: %.2fx the copy's time "
        "(target at most 1.2x); plain decoder %.2f us, %.2fx\n",
        ours * 1e6, copy * 1e6, ours / copy, plain * 1e6, plain / copy);
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    auto wanted = [&](const char* name) {
        if (argc == 1) return true;
        for (int i = 1; i < argc; i++)
            if (std::strstr(name, argv[i])) return true;
        return false;
    };
    std::filesystem::path fixture = std::filesystem::path(FIXTURES_DIR) / "a.fli";
    auto every = [](const Frame&) { return true; };
    auto lc = [](const Frame& f) { return firstChunkIs(f, FLI_LC); };
    if (wanted("a.fli")) {
        if (std::filesystem::exists(fixture))
            compareDecoders("a.fli", readFile(fixture), every, 5);
        else
            std::printf("a.fli: %s is absent, skipped\n", fixture.c_str());
    }
    if (wanted("dense BRUN"))
        compareDecoders("dense BRUN", encodeFli(denseBrunAnimation(10, 1), 0), every, 3);
    if (wanted("dense LC")) compareDecoders("dense LC", encodeFli(denseLcAnimation(10, 1), 0), lc, 3);
    if (wanted("fixed LC")) compareDecoders("fixed LC", encodeFli(denseLcAnimation(10, 1, true), 0), lc, 3);
    if (wanted("FLI_COPY")) compareCopy();
    return 0;
}
