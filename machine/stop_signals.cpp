// The tools' end by a stop signal (machine/stop_signals.h): the watching
// thread and the files that do not outlive such an end. The signals
// themselves are the system's: stop_signals_posix.cpp, stop_signals_windows.cpp.
#ifndef __EMSCRIPTEN__
#include "machine/stop_signals.h"
#include "machine/utf8_paths.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ToolStop {
    std::atomic<int> signal{0};
    void (*lastWords)() = nullptr;
    std::mutex lock;  // guards paths
    std::vector<std::string> paths;
};
ToolStop toolStop;

void watch() {
    int first = 0;
    while (first == 0) first = nextStopSignal(-1);
    toolStop.signal = first;
    auto graceMs = int(StopGraceNs / 1'000'000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || nextStopSignal(int(left.count()) + 1) != 0) break;
    }
    endByStopSignal();
}

}  // namespace

void stopOnSignals(void (*lastWords)()) {
    toolStop.lastWords = lastWords;
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);  // before the signals are caught: ignored at start, it stays so
#endif
    if (catchStopSignals()) std::thread(watch).detach();
}

int pendingStopSignal() { return toolStop.signal; }

void removeOnStop(const std::string& path) {
    std::lock_guard<std::mutex> guard(toolStop.lock);
    toolStop.paths.push_back(path);
}

void keepOnStop(const std::string& path) {
    std::lock_guard<std::mutex> guard(toolStop.lock);
    std::erase(toolStop.paths, path);
}

void endByStopSignal() {
    // The watching thread and the tool may both get here: one does the rest.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    {
        std::lock_guard<std::mutex> guard(toolStop.lock);
        std::error_code ignored;
        for (const std::string& path : toolStop.paths) std::filesystem::remove_all(utf8Path(path), ignored);
    }
    if (toolStop.lastWords) toolStop.lastWords();
    endAsSignalDoes(toolStop.signal ? toolStop.signal.load() : SIGTERM);
}
#endif
