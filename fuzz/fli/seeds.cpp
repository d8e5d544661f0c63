// fli_fuzz_seeds OUTDIR: writes seed inputs made by the encoder: whole files
// to OUTDIR/file, each of their frames (in decode_frame_fuzzer's input form)
// to OUTDIR/frame.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/fli/fields.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A frame whose FLI_BRUN line ends a copy of 17 bytes exactly at its
// segment's end, with packets still to come from the segment's start: a
// chunk of no drawn type carries the read position to near the end.
std::vector<uint8_t> segmentEndFrame() {
    std::vector<uint8_t> input = {2, 0, 0};  // two chunks, at the paragraph's start
    std::vector<uint8_t> data(0x10000, 0);
    const uint32_t brun = 0x10000 - 19 - 6;  // the FLI_BRUN chunk's header
    data[0] = uint8_t(brun), data[1] = uint8_t(brun >> 8), data[4] = 0x99;
    data[brun] = 6 + 19, data[brun + 4] = 15;
    data[brun + 6] = 32;            // packets in the first line
    data[brun + 7] = uint8_t(-17);  // a copy of 17 bytes, up to the segment's end
    input.insert(input.end(), data.begin(), data.end());
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fli_fuzz_seeds OUTDIR\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out / "file");
    std::filesystem::create_directories(out / "frame");
    struct Seed {
        const char* name;
        std::vector<FliFrame> frames;
    };
    const Seed seeds[] = {
        {"sample", sampleAnimation(16, 1)},
        {"dense", denseBrunAnimation(2, 1)},
        {"single", sampleAnimation(1, 2)},
    };
    int frameSeeds = 0;
    for (const Seed& s : seeds) {
        std::vector<uint8_t> file = encodeFli(s.frames, 4);
        write(out / "file" / (std::string(s.name) + ".fli"), file);
        for (size_t at = 128; at < file.size();) {
            uint32_t size = read32(&file[at]);
            // The chunk count, the paragraph offset (0), then the frame data.
            std::vector<uint8_t> input(3 + size - 16);
            input[0] = file[at + 6], input[1] = file[at + 7];
            std::copy(file.begin() + long(at + 16), file.begin() + long(at + size), input.begin() + 3);
            if (size > 16)
                write(out / "frame" / (std::string(s.name) + "-" + std::to_string(frameSeeds++)), input);
            at += size;
        }
    }
    write(out / "frame" / "segment-end", segmentEndFrame());
    return 0;
}
