// The host's clocks and sleeps on Windows: the performance counter, the
// local time, and a sleep on a waitable timer or a wake event, which
// wakeCpu sets. The timer is a high-resolution one where Windows has them
// (Windows 10 1803 on); elsewhere a plain one, with the system's timer at
// 1 ms (timeBeginPeriod), since its default step of 15.6 ms is longer than
// a frame (14.27 ms). Either way nothing spins: the CPU thread sleeps in
// WaitForMultipleObjects until its deadline.
#include <windows.h>

#include <mmsystem.h>

#include "machine/host/internal.h"

namespace host {
namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which MinGW's headers lack.
constexpr DWORD HighResolutionTimer = 0x00000002;

struct Sleeper {
    HANDLE timer = nullptr, wake = nullptr;
};
Sleeper sleeper;

int64_t counterFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return frequency;
}

}  // namespace

int64_t nowNs() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    int64_t f = counterFrequency();
    return count.QuadPart / f * 1'000'000'000 + count.QuadPart % f * 1'000'000'000 / f;
}

int64_t localTimeOfDayNs() {
    FILETIME utc, local;  // 100 ns steps
    GetSystemTimePreciseAsFileTime(&utc);
    FileTimeToLocalFileTime(&utc, &local);
    uint64_t steps = uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime;
    return int64_t(steps % (86'400ull * 10'000'000)) * 100;
}

void sleepStart() {
    sleeper.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    sleeper.timer = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimer, TIMER_ALL_ACCESS);
    if (!sleeper.timer) {
        sleeper.timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        timeBeginPeriod(1);
    }
}

void wakeCpu() {
    if (sleeper.wake) SetEvent(sleeper.wake);
}

void sleepUntil(int64_t deadlineNs) {
    int64_t left = deadlineNs - nowNs();
    if (left <= 0) return;
    LARGE_INTEGER due;
    due.QuadPart = -((left + 99) / 100);  // relative, in 100 ns steps
    HANDLE both[2] = {sleeper.wake, sleeper.timer};
    if (sleeper.wake && sleeper.timer && SetWaitableTimer(sleeper.timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForMultipleObjects(2, both, FALSE, INFINITE);
    else
        Sleep(DWORD(left / 1'000'000) + 1);
}

}  // namespace host
