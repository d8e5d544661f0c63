// Renders the intro's module as the player mixes it (libxmp, 10,000 Hz mono,
// no interpolation) to a 16-bit WAV file, for listening and for sox.
//
//   module_render OUT.wav [SECONDS [CHANNEL [DEVICE]]]
//
// With CHANNEL 1 to 4 only that channel sounds (0: all). DEVICE "sb" or
// "speaker" renders what the player's Sound Blaster or PC speaker puts out.

#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cstring>

#include "intro/assets/assets.h"
#include "minimod/minimod.h"
#include "minimod/output.h"

namespace {

void put32(std::FILE* f, uint32_t v) {
    for (int i = 0; i < 4; ++i) std::fputc(int(v >> 8 * i) & 255, f);
}
void put16(std::FILE* f, uint16_t v) {
    for (int i = 0; i < 2; ++i) std::fputc(int(v >> 8 * i) & 255, f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: module_render OUT.wav [SECONDS [CHANNEL [sb|speaker]]]\n");
        return 2;
    }
    const int rate = 10000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 40;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, ModuleImage, sizeof ModuleImage) != 0) {
        std::fprintf(stderr, "module_render: libxmp refuses the module\n");
        return 1;
    }
    xmp_start_player(ctx, rate, XMP_FORMAT_MONO);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    if (argc > 3 && std::atoi(argv[3]) != 0)
        for (int ch = 0; ch < 4; ++ch) xmp_channel_mute(ctx, ch, ch + 1 != std::atoi(argv[3]));
    std::vector<int16_t> pcm(size_t(seconds * rate));
    xmp_play_buffer(ctx, pcm.data(), int(pcm.size() * 2), 0);
    if (argc > 4) {
        DeviceSound sound;
        sound.device = std::strcmp(argv[4], "sb") == 0 ? DeviceSoundBlaster : DeviceSpeaker;
        shapeOutput(sound, pcm.data(), int(pcm.size()));
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    uint32_t bytes = uint32_t(pcm.size() * 2);
    std::fputs("RIFF", f);
    put32(f, 36 + bytes);
    std::fputs("WAVEfmt ", f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, rate);
    put32(f, rate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fputs("data", f);
    put32(f, bytes);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
