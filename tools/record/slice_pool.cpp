/*
 * Runs the slices of several encoders on one set of threads through a shared queue. An encoder's
 * execute call queues its slices, then takes tasks from the front like the pool's threads, perhaps
 * another encoder's, and returns once its own count reaches zero. One mutex guards the queue, the
 * counts and the stop flag.
 */
#include "tools/record/slice_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

SlicePool::SlicePool(int count) {
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([this] {
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                taskReady.wait(guard, [&] { return stopping || !tasks.empty(); });
                // Tasks still queued are dropped here, so no execute call may be under way when
                // the pool is destroyed.
                if (stopping) return;
                runOne(guard);
            }
        });
}

SlicePool::~SlicePool() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    taskReady.notify_all();
    for (std::thread& t : threads) t.join();
}

void SlicePool::serve(AVCodecContext* codec) {
    codec->opaque = this;
    codec->execute = execute;
}

// The encoder's call: its slices join the queue, and the calling thread
// works through the queue with the others until its own are done.
int SlicePool::execute(AVCodecContext* codec, int (*run)(AVCodecContext*, void*), void* args, int* results,
                       int count, int size) {
    auto* pool = static_cast<SlicePool*>(codec->opaque);
    // On this call's stack: the tasks' pointers to it hold because the call returns only at zero.
    int left = count;
    std::unique_lock<std::mutex> guard(pool->lock);
    for (int i = 0; i < count; ++i)
        pool->tasks.push_back({run, codec, static_cast<char*>(args) + size_t(i) * size_t(size),
                               results ? results + i : nullptr, &left});
    pool->taskReady.notify_all();
    while (left > 0) {
        if (pool->tasks.empty())
            pool->frameDone.wait(guard);
        else
            pool->runOne(guard);
    }
    return 0;
}

// Runs the first task in the queue, without the lock.
void SlicePool::runOne(std::unique_lock<std::mutex>& guard) {
    Task task = tasks.front();
    tasks.pop_front();
    guard.unlock();
    int result = task.run(task.codec, task.arg);
    guard.lock();
    if (task.result) *task.result = result;
    // Wakes all, since calls for different frames wait on frameDone and each checks its own count.
    if (--*task.left == 0) frameDone.notify_all();
}
