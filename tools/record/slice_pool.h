#pragma once
// One set of threads for the slices of every FFV1 encoder. FFV1 cuts each
// frame into slices and runs them through its codec context's execute(),
// which the caller may replace. An encoder's own slice threads serve it
// alone and wait at the end of every frame for its slowest slice; here the
// slices of all the encoders share the threads, so while one frame finishes
// the others keep the cores busy.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;

class SlicePool {
public:
    explicit SlicePool(int threads);
    ~SlicePool();
    SlicePool(const SlicePool&) = delete;
    SlicePool& operator=(const SlicePool&) = delete;

    // Makes an opened encoder (of one thread of its own) run its slices here.
    void serve(AVCodecContext* codec);

private:
    struct Task {
        int (*run)(AVCodecContext*, void*);
        AVCodecContext* codec;
        void* arg;
        int* result;
        int* left;  // the slices of its frame not yet done
    };
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable taskReady, frameDone;
    std::deque<Task> tasks;
    bool stopping = false;

    static int execute(AVCodecContext* codec, int (*run)(AVCodecContext*, void*), void* args, int* results,
                       int count, int size);
    void runOne(std::unique_lock<std::mutex>& guard);
};
