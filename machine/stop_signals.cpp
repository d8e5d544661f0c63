// The stop signals (machine/stop_signals.h): the list, their blocking, the
// end by a signal's default action, and the tools' watching thread.
#ifndef __EMSCRIPTEN__
#include "machine/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The signals whose default ends the process and that come from outside it;
// SIGRTMIN to SIGRTMAX as well.
const int StopSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM,
                           SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

struct ToolStop {
    std::atomic<int> signal{0};
    void (*lastWords)() = nullptr;
    std::mutex lock;  // guards paths
    std::vector<std::string> paths;
};
ToolStop toolStop;

// The next signal read from fd, 0 if none arrived within timeoutMs (-1: no limit).
int nextSignal(int fd, int timeoutMs) {
    pollfd wanted{fd, POLLIN, 0};
    signalfd_siginfo info;
    if (poll(&wanted, 1, timeoutMs) <= 0 || read(fd, &info, sizeof info) != sizeof info) return 0;
    return int(info.ssi_signo);
}

void watch(int fd) {
    int first = 0;
    while (first == 0) first = nextSignal(fd, -1);
    toolStop.signal = first;
    auto graceMs = int(StopGraceNs / 1'000'000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || nextSignal(fd, int(left.count()) + 1) != 0) break;
    }
    endByStopSignal();
}

}  // namespace

bool ignoredAtStart(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

int blockStopSignals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : StopSignals)
        if (!ignoredAtStart(s)) sigaddset(&handled, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
        if (!ignoredAtStart(s)) sigaddset(&handled, s);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    return signalfd(-1, &handled, SFD_CLOEXEC);
}

void endAsSignalDoes(int signal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // a signal whose default does not end the process
}

void stopOnSignals(void (*lastWords)()) {
    toolStop.lastWords = lastWords;
    int fd = blockStopSignals();
    if (fd >= 0) std::thread(watch, fd).detach();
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
        for (;;) pause();
    }
    {
        std::lock_guard<std::mutex> guard(toolStop.lock);
        std::error_code ignored;
        for (const std::string& path : toolStop.paths) std::filesystem::remove_all(path, ignored);
    }
    if (toolStop.lastWords) toolStop.lastWords();
    endAsSignalDoes(toolStop.signal ? toolStop.signal.load() : SIGTERM);
}
#endif
