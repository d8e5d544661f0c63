// The host's clock and the CPU thread's sleep (clock.cpp and the system's
// clock_posix.cpp or clock_windows.cpp): the timer's input clock from the
// local time of day, a wait that ends once the clock has reached its time,
// and a wake from another thread that ends a sleep at once.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace {

class HostClock : public ::testing::Test {
protected:
    static void SetUpTestSuite() { host::clockStart(); }
};

// Seconds since the local midnight, as the C library has them.
double localSeconds() {
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

TEST_F(HostClock, CountsTheTimersInputFromTheLocalMidnight) {
    double before = localSeconds();
    double clock = double(backendClock()) / TimerInputHz;
    double after = localSeconds();
    // Around midnight either side may have wrapped.
    if (after < before) GTEST_SKIP() << "the day changed during the test";
    EXPECT_GE(clock, before - 1);
    EXPECT_LE(clock, after + 1);
}

TEST_F(HostClock, AWaitEndsOnceTheClockHasReachedItsTime) {
    // Frame boundaries, as the core waits for them; and a wait of under a
    // timer step, where a coarse timer would round.
    uint64_t frame = frameAtClock(backendClock()) + 1;
    for (int i = 0; i < 8; i++, frame++) {
        backendWaitUntil(frameStartClock(frame));
        ASSERT_GE(backendClock(), frameStartClock(frame)) << "frame " << frame;
    }
    uint64_t soon = backendClock() + TimerInputHz / 3000;
    backendWaitUntil(soon);
    EXPECT_GE(backendClock(), soon);
}

TEST_F(HostClock, AWakeFromAnotherThreadEndsASleep) {
    // Pending from before the sleep, or arriving during it: either ends it.
    auto slept = [](bool wakeFirst) {
        if (wakeFirst) host::wakeCpu();
        std::thread waker;
        if (!wakeFirst)
            waker = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                host::wakeCpu();
            });
        int64_t start = host::nowNs();
        host::sleepUntil(start + 30'000'000'000);
        int64_t took = host::nowNs() - start;
        if (waker.joinable()) waker.join();
        return took;
    };
    EXPECT_LT(slept(true), 10'000'000'000);
    EXPECT_LT(slept(false), 10'000'000'000);
}

}  // namespace
