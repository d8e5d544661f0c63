#pragma once
// MiniMod, the module-player kit: plays a 31-instrument module in the
// background, from the timer interrupt, on one of the PC's sound devices.
// Four calls, in this order:
//
//   detectDevices();                       // marks the available devices
//   setChannelLevels(255, 255, 255, 255);  // master and channel levels
//   playModule(result, device, 10000, 0, PlayLoop, name);
//   ...                                    // the program runs, the music plays
//   stopModule();                          // also run on every way out

#include <cstdint>

// playModule's result word.
enum : uint16_t {
    PlayStarted = 0,         // loaded and playing
    PlayFileError = 1,       // the file cannot be opened or read (or is no module)
    PlayAlreadyPlaying = 2,  // nothing was done
    PlayNoMemory = 4,        // DOS refused the module's memory
};

// Play mode 4: after the song's last position go on at position 0, for ever.
// Any other mode plays the song once and then stays silent.
constexpr uint16_t PlayLoop = 4;

// The output devices by the kit's numbers. The PC speaker and "No sound"
// (which plays through the speaker too) are always there; detectDevices adds
// the Sound Blaster when the machine has an audio output. A host has no
// printer ports, so no device on one is ever available.
struct OutputDevice {
    const char* name;
    bool available;
};
extern OutputDevice DeviceTable[16];
enum : uint16_t { DeviceSpeaker = 0, DeviceSoundBlaster = 7, DeviceNoSound = 15 };

void detectDevices();

// Levels 0 to 255 (the low bytes) of channels 1 to 4; also sets the master
// level to 255. Both start at 0: a module played without this call is silent.
void setChannelLevels(uint16_t level1, uint16_t level2, uint16_t level3, uint16_t level4);

// Loads the module file (read whole and closed before the call returns) into
// DOS memory and starts it on the first available device at or after the one
// asked for. rate: output samples a second. volumeSlideSwitch 1 ignores the
// plain volume slide (effect A). name: a length byte, then at most 52
// characters. result is always written.
void playModule(uint16_t& result, uint16_t device, uint16_t rate, uint16_t volumeSlideSwitch, uint16_t mode,
                const uint8_t* name);

// Stops the output (with a short fade) and gives back the device and the
// module's memory; does nothing when nothing plays.
void stopModule();
