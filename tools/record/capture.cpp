// The sim's observers drive the capture. Time passing (onTimePassing) is the
// moment for what the program did since: new console bytes go to the text
// screen, the sound of the span is pulled from the kit, and in text mode each
// frame boundary in the span is a frame of the text screen. In mode 13h the
// frames come from the scan-out (onRetrace); boundaries it skipped while the
// machine was blocked show the picture it scanned out next, as video memory
// did not change meanwhile.
#include "tools/record/capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cstring>
#include <vector>

#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tools/record/text_screen.h"

namespace {

struct Capture {
    VideoFile* file = nullptr;
    const CaptureSettings* settings = nullptr;
    std::string error;
    bool ending = false;  // the program is being ended after an error

    uint64_t frameBase = 0;   // the machine's frame number at the run's start
    uint64_t videoStart = 0;  // the clock of the run's first frame boundary: the file's time 0
    uint64_t emitted = 0;     // frames handed on, numbered as the sim does (1 first)
    bool graphics = false;
    TextScreen* text = nullptr;
    size_t consoleRead = 0;
    bool textChanged = true;
    uint64_t drawnPhase = ~0ull;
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

void feedConsole() {
    const std::string& bytes = sim::console();
    if (bytes.size() == capture.consoleRead) return;
    capture.text->write(reinterpret_cast<const uint8_t*>(bytes.data()) + capture.consoleRead,
                        bytes.size() - capture.consoleRead);
    capture.consoleRead = bytes.size();
    capture.textChanged = true;
}

// Text-mode frames for the boundaries up to clock t.
void emitTextFrames(uint64_t t) {
    uint64_t last = frameAtClock(t) - capture.frameBase;
    for (uint64_t n = capture.emitted + 1; n <= last; ++n) {
        uint64_t frame = capture.frameBase + n;
        uint64_t phase = TextScreen::blinkPhase(frame);
        if (capture.textChanged || phase != capture.drawnPhase) {
            capture.text->draw(frame, capture.picture);
            capture.drawn = true;
            capture.textChanged = false;
            capture.drawnPhase = phase;
        }
        emit(n);
    }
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
        dosExit(1);
    }
    feedConsole();
    if (sim::audioIsOpen() != capture.soundOpen) sim::audioIsOpen() ? openSound(from) : closeSound();
    if (capture.soundOpen)
        soundUntil(to);
    else
        silenceUntil(to);
    if (!capture.graphics) emitTextFrames(to);
}

void scannedOut(uint64_t n, const uint8_t* screen, const uint8_t* dac) {
    if (capture.ending) return;
    drawMode13(screen, dac, capture.picture);
    capture.drawn = true;
    emitThrough(n);
}

void modeSet(uint8_t mode) {
    if (capture.ending) return;
    feedConsole();
    // Boundaries since the last scan-out showed its picture.
    if (capture.graphics) emitThrough(frameAtClock(sim::clock()) - capture.frameBase);
    capture.graphics = mode == 0x13;
    if (!capture.graphics) {
        capture.text->clear();
        capture.textChanged = true;
    }
}

}  // namespace

std::string captureRun(void (*program)(), VideoFile& file, const CaptureSettings& settings, int& exitCode) {
    TextScreen text;
    capture = Capture{};
    capture.file = &file;
    capture.settings = &settings;
    capture.text = &text;
    capture.graphics = sim::videoMode() == 0x13;
    sim::onTimePassing(timePassing);
    sim::onRetrace(scannedOut);
    sim::onVideoMode(modeSet);
    // The run starts when program is entered: its clock is then the sim's now.
    capture.frameBase = frameAtClock(sim::clock());
    capture.videoStart = frameStartClock(capture.frameBase + 1);
    exitCode = sim::run(program);
    if (!capture.ending) {
        feedConsole();
        if (capture.soundOpen) closeSound();
    }
    if (capture.resampler) swr_free(&capture.resampler);
    capture.text = nullptr;
    return capture.error;
}
