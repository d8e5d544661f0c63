#pragma once
// How each device sounds: the kit's mixer renders 16-bit samples, and the
// device turns them into what its hardware could put out.

#include <cstdint>

struct DeviceSound {
    uint16_t device = 0;
    int rampIn = 0;           // samples of the start ramp played so far
    int rampOut = -1;         // samples of the stop ramp left, -1 while not stopping
    int32_t speakerCone = 0;  // the speaker's low-pass state
};

// Samples of the ramps at start and stop (about 20 ms at 10,000 Hz).
constexpr int RampSamples = 200;

// Applies the ramps and the device's resolution to count samples in place.
// Returns false once the stop ramp has ended (the rest is silence).
bool shapeOutput(DeviceSound& sound, int16_t* samples, int count);
