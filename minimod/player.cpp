// The kit's four calls over libxmp. playModule reads the module file through
// DOS into a block of DOS memory (which the kit holds until stopModule),
// hands it to libxmp and opens the machine's audio; from then on the audio
// device pulls samples from timerInterrupt, the kit's timer routine, in the
// device's own context. Nothing here blocks the program while it plays.

#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "machine/machine.h"
#include "minimod/minimod.h"
#include "minimod/output.h"

OutputDevice DeviceTable[16] = {
    {"PC speaker", true},
    {"D/A on LPT1", false},
    {"D/A on LPT2", false},
    {"D/A on LPT3", false},
    {"Stereo D/A on LPT1 and LPT2", false},
    {"Mono D/A on LPT1 and LPT2", false},
    {"reserved", false},
    {"Sound Blaster", false},
    {"Mono D/A at a user port", false},
    {"Stereo D/A at a user port", false},
    {"Stereo-on-1", false},
    {"Disney Sound Source on LPT1", false},
    {"Disney Sound Source on LPT2", false},
    {"Disney Sound Source on LPT3", false},
    {"Quad-on-one", false},
    {"No sound", true},
};

namespace {

constexpr int MaxNameLength = 52;
// The player's own records beside the module: 6 paragraphs (96 bytes).
constexpr uint32_t BookkeepingParagraphs = 6;
// How long stopModule waits for the audio device to play the stop ramp: two
// tick boundaries of the BIOS time of day, 55 to 110 ms.
constexpr uint32_t StopWaitTicks = 2;

struct Player {
    bool playing = false;
    bool audioOpen = false;
    uint8_t masterLevel = 0;
    uint8_t channelLevels[4] = {};
    char fileName[MaxNameLength + 1] = {};
    uint16_t memorySegment = 0;
    xmp_context xmp = nullptr;
    int loops = 0;           // libxmp's loop count: 0 for ever
    bool songEnded = false;  // touched by timerInterrupt only
    DeviceSound sound;       // likewise, once playing
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> silent{false};  // the stop ramp has been played
};
Player kit;

// The timer routine: mixes the next count samples of the song.
void timerInterrupt(int16_t* samples, int count) {
    if (kit.silent) {
        std::fill(samples, samples + count, int16_t(0));
        return;
    }
    if (kit.stopRequested && kit.sound.rampOut < 0) kit.sound.rampOut = RampSamples;
    if (kit.songEnded || xmp_play_buffer(kit.xmp, samples, count * 2, kit.loops) != 0) {
        kit.songEnded = true;
        std::fill(samples, samples + count, int16_t(0));
    }
    if (!shapeOutput(kit.sound, samples, count)) kit.silent = true;
}

uint16_t chooseDevice(uint16_t requested) {
    for (int i = 0; i < 16; ++i) {
        uint16_t d = uint16_t((requested + i) % 16);
        if (DeviceTable[d].available) return d;
    }
    return DeviceSpeaker;
}

// Reads the whole file into a fresh DOS block; returns a PlayResult.
uint16_t loadFile(uint32_t& size) {
    uint16_t handle;
    if (dosOpenFile(kit.fileName, 0, handle) != 0) return PlayFileError;
    uint16_t result = PlayFileError;
    uint32_t position;
    if (dosSeekFile(handle, 2, 0, size) == 0 && dosSeekFile(handle, 0, 0, position) == 0) {
        // In 64 bits: a file near 4 GiB must not wrap to a few paragraphs.
        uint64_t paragraphs = (uint64_t(size) + 15) / 16 + BookkeepingParagraphs;
        uint16_t largest;
        if (paragraphs > 0xFFFF || dosAllocate(uint16_t(paragraphs), kit.memorySegment, largest) != 0) {
            result = PlayNoMemory;
        } else {
            uint8_t* block = farPointer(kit.memorySegment, 0);
            uint32_t got = 0;
            uint16_t done = 1;
            while (got < size && done > 0) {
                uint16_t chunk = uint16_t(std::min<uint32_t>(size - got, 0x8000));
                if (dosReadFile(handle, block + got, chunk, done) != 0) break;
                got += done;
            }
            if (got == size)
                result = PlayStarted;
            else
                dosFree(kit.memorySegment);
        }
    }
    dosCloseFile(handle);
    return result;
}

void ignoreVolumeSlides(xmp_context xmp) {
    xmp_module_info info;
    xmp_get_module_info(xmp, &info);
    for (int t = 0; t < info.mod->trk; ++t) {
        xmp_track* track = info.mod->xxt[t];
        for (int r = 0; r < track->rows; ++r) {
            xmp_event& e = track->event[r];
            if (e.fxt == 0x0A) e.fxt = e.fxp = 0;
        }
    }
}

// Starts libxmp on the loaded block; false when it is no module libxmp plays.
bool startMixer(uint32_t size, uint16_t rate, uint16_t volumeSlideSwitch) {
    kit.xmp = xmp_create_context();
    if (xmp_load_module_from_memory(kit.xmp, farPointer(kit.memorySegment, 0), long(size)) != 0) {
        xmp_free_context(kit.xmp);
        return false;
    }
    if (xmp_start_player(kit.xmp, rate, XMP_FORMAT_MONO) != 0) {
        xmp_release_module(kit.xmp);
        xmp_free_context(kit.xmp);
        return false;
    }
    xmp_set_player(kit.xmp, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    if (volumeSlideSwitch == 1) ignoreVolumeSlides(kit.xmp);
    for (int ch = 0; ch < 4; ++ch) {
        int level = kit.channelLevels[ch] * kit.masterLevel / 255;
        xmp_channel_vol(kit.xmp, ch, (level * 100 + 127) / 255);
    }
    return true;
}

}  // namespace

void detectDevices() { DeviceTable[DeviceSoundBlaster].available = audioDeviceAvailable(); }

void setChannelLevels(uint16_t level1, uint16_t level2, uint16_t level3, uint16_t level4) {
    kit.masterLevel = 255;
    kit.channelLevels[0] = uint8_t(level1);
    kit.channelLevels[1] = uint8_t(level2);
    kit.channelLevels[2] = uint8_t(level3);
    kit.channelLevels[3] = uint8_t(level4);
}

void playModule(uint16_t& result, uint16_t device, uint16_t rate, uint16_t volumeSlideSwitch, uint16_t mode,
                const uint8_t* name) {
    if (kit.playing) {
        result = PlayAlreadyPlaying;
        return;
    }
    size_t length = std::min<size_t>(name[0], MaxNameLength);
    std::memcpy(kit.fileName, name + 1, length);
    kit.fileName[length] = 0;

    uint32_t size = 0;
    result = loadFile(size);
    if (result != PlayStarted) return;
    if (!startMixer(size, rate, volumeSlideSwitch)) {
        dosFree(kit.memorySegment);
        result = PlayFileError;
        return;
    }
    kit.loops = mode == PlayLoop ? 0 : 1;
    kit.songEnded = false;
    kit.sound = DeviceSound{};
    kit.sound.device = chooseDevice(device);
    kit.stopRequested = false;
    kit.silent = false;
    kit.playing = true;
    addExitProc(stopModule);
    // Without an audio output the module plays to no one; the machine says so.
    kit.audioOpen = audioOpen(rate, timerInterrupt);
}

void stopModule() {
    if (!kit.playing) return;
    if (kit.audioOpen) {
        kit.stopRequested = true;
        uint32_t start = biosTickCount();
        while (!kit.silent && biosTickCount() - start < StopWaitTicks) {
        }
        audioClose();
        kit.audioOpen = false;
    }
    xmp_end_player(kit.xmp);
    xmp_release_module(kit.xmp);
    xmp_free_context(kit.xmp);
    kit.xmp = nullptr;
    dosFree(kit.memorySegment);
    kit.playing = false;
}
