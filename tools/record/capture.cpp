// The sim's observers drive the capture. The frames, in either mode, come
// from the core's scan-out (onScanFrame), drawn through the DAC when the
// core says the picture changed; boundaries it skipped while the machine was
// blocked show the picture it scanned out next, as video memory did not
// change meanwhile. Time passing (onTimePassing) is the moment to pull the
// sound of the span from the kit. After the program's end the display goes
// on for the tail (sim::keepShowing), its last screen held.
#include "tools/record/capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "machine/backend.h"
#include "machine/frame.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"

namespace {

struct Capture {
    VideoFile* file = nullptr;
    const CaptureSettings* settings = nullptr;
    std::string error;
    bool ending = false;  // the program is being ended after an error
    bool tail = false;    // the program has ended: the last screen is held

    uint64_t frameBase = 0;   // the machine's frame number at the run's start
    uint64_t videoStart = 0;  // the clock of the run's first frame boundary: the file's time 0
    uint64_t emitted = 0;     // frames handed on, numbered as the sim does (1 first)
    Picture picture;
    bool drawn = true;  // picture was drawn since it was last handed on

    bool soundOpen = false;
    uint64_t soundOpenClock = 0;
    int soundRate = 0;
    int64_t kitSamples = 0;    // pulled from the kit since it opened
    int64_t soundWritten = 0;  // samples at 48 kHz handed to the file
    SwrContext* resampler = nullptr;

    std::chrono::steady_clock::time_point lastProgress;
};
Capture capture;

void check(const std::string& why) {
    if (!why.empty() && capture.error.empty()) capture.error = why;
}

// The picture as the file's next frame; one not drawn again since is the
// same, and the file need not compare it.
void addPicture() {
    check(capture.drawn ? capture.file->addFrame(capture.picture) : capture.file->addFrameAgain());
    capture.drawn = false;
}

// Native frame n (1-based) goes to the file once, or as the 60 Hz frames whose moment falls in it.
void emit(uint64_t n) {
    if (!capture.error.empty()) return;
    capture.emitted = n;
    if (!capture.settings->fps60) {
        addPicture();
    } else {
        // Output frame j at j/60 s shows the native frame n with (n-1)/rate <= j/60 < n/rate.
        auto firstAt = [](uint64_t k) { return (k * 60 * 1000 + FrameRateMilliHz - 1) / FrameRateMilliHz; };
        for (uint64_t j = firstAt(n - 1); j < firstAt(n) && capture.error.empty(); ++j) addPicture();
    }
    if (!capture.settings->progress) return;
    auto now = std::chrono::steady_clock::now();
    if (now - capture.lastProgress > std::chrono::milliseconds(250)) {
        capture.lastProgress = now;
        capture.settings->progress(double(n) * 1000.0 / double(FrameRateMilliHz), int64_t(n),
                                   capture.file->bytes());
    }
}

// The frames not yet handed on, up to n, all showing the picture as it is.
void emitThrough(uint64_t n) {
    for (uint64_t k = capture.emitted + 1; k <= n; ++k) emit(k);
}

void addSound(const int16_t* samples, int count) {
    check(capture.file->addSound(samples, count));
    capture.soundWritten += count;
}

// Silence up to clock t where the kit plays nothing.
void silenceUntil(uint64_t t) {
    if (t <= capture.videoStart) return;
    int64_t due = int64_t((t - capture.videoStart) * VideoFile::SoundRate / TimerInputHz);
    std::vector<int16_t> zeros(size_t(std::max<int64_t>(0, due - capture.soundWritten)));
    if (!zeros.empty()) addSound(zeros.data(), int(zeros.size()));
}

void resample(const int16_t* samples, int count) {
    int room = swr_get_out_samples(capture.resampler, count);
    if (room <= 0) return;
    std::vector<int16_t> out(static_cast<size_t>(room));
    uint8_t* to[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const uint8_t* from[1] = {reinterpret_cast<const uint8_t*>(samples)};
    int made = swr_convert(capture.resampler, to, room, samples ? from : nullptr, count);
    if (made > 0) addSound(out.data(), made);
}

void openSound(uint64_t at) {
    silenceUntil(at);
    capture.soundOpen = true;
    capture.soundOpenClock = at;
    capture.soundRate = sim::audioRate();
    capture.kitSamples = 0;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    swr_alloc_set_opts2(&capture.resampler, &mono, AV_SAMPLE_FMT_S16, VideoFile::SoundRate, &mono,
                        AV_SAMPLE_FMT_S16, capture.soundRate, 0, nullptr);
    swr_init(capture.resampler);
}

void closeSound() {
    resample(nullptr, 0);  // what the resampler still holds
    swr_free(&capture.resampler);
    capture.soundOpen = false;
}

// The kit's samples due by clock t.
void soundUntil(uint64_t t) {
    int64_t due = int64_t((t - capture.soundOpenClock) * uint64_t(capture.soundRate) / TimerInputHz);
    if (due <= capture.kitSamples) return;
    std::vector<int16_t> samples = sim::pullAudio(int(due - capture.kitSamples));
    capture.kitSamples = due;
    resample(samples.data(), int(samples.size()));
}

void timePassing(uint64_t from, uint64_t to) {
    if (capture.ending) return;
    if (capture.settings->stopped && capture.settings->stopped()) check("stopped by a signal");
    if (!capture.error.empty()) {
        capture.ending = true;
        if (capture.tail) return;  // no program left to end
        dosExit(1);
    }
    if (sim::audioIsOpen() != capture.soundOpen) sim::audioIsOpen() ? openSound(from) : closeSound();
    if (capture.soundOpen)
        soundUntil(to);
    else
        silenceUntil(to);
}

void scannedOut(uint64_t n, const ScanFrame& frame) {
    if (capture.ending) return;
    if (frame.changed) {
        drawScanFrame(frame, capture.picture);
        capture.drawn = true;
    }
    emitThrough(n);
}

}  // namespace

std::string captureRun(void (*program)(), VideoFile& file, const CaptureSettings& settings, int& exitCode) {
    capture = Capture{};
    capture.file = &file;
    capture.settings = &settings;
    sim::onTimePassing(timePassing);
    sim::onScanFrame(scannedOut);
    // The run starts when program is entered: its clock is then the sim's now.
    capture.frameBase = frameAtClock(sim::clock());
    capture.videoStart = frameStartClock(capture.frameBase + 1);
    exitCode = sim::run(program);
    capture.tail = true;
    // The tail in steps of a quarter second, so that a stop signal or a
    // failed write ends it at once rather than after the whole tail.
    for (double held = 0; held < settings.tailSeconds && !capture.ending && capture.error.empty();
         held += 0.25)
        sim::keepShowing(std::min(0.25, settings.tailSeconds - held));
    if (!capture.ending && capture.soundOpen) closeSound();
    if (capture.resampler) swr_free(&capture.resampler);
    return capture.error;
}
