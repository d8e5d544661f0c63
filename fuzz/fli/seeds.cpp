// fli_fuzz_seeds OUTDIR: writes seed inputs made by the encoder: whole files
// to OUTDIR/file, each of their frames (in decode_frame_fuzzer's input form)
// to OUTDIR/frame.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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
            uint32_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
            // The chunk count, the paragraph offset (0), then the frame data.
            std::vector<uint8_t> input(3 + size - 16);
            input[0] = file[at + 6], input[1] = file[at + 7];
            std::copy(file.begin() + long(at + 16), file.begin() + long(at + size), input.begin() + 3);
            if (size > 16)
                write(out / "frame" / (std::string(s.name) + "-" + std::to_string(frameSeeds++)), input);
            at += size;
        }
    }
    return 0;
}
