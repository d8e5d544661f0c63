// Held-back wake-ups, for the window cases of smoke.py (LD_PRELOAD). What a
// thread other than the main thread writes to a socket reaches it 300 ms
// later, the call returning at once; a write or close of the main thread on
// that socket first waits for it, so that each connection keeps its order.
// In the host backend the only such writes are SDL's wake-ups of the main
// thread: SDL_PushEvent on the CPU thread sends an X event to the window
// over a connection of SDL's own. Held back, they reach the X server after
// whatever the main thread has sent since (the window's destruction among
// it), as they may on a busy server that takes its clients in another order.
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr auto HeldFor = std::chrono::milliseconds(300);

using Writev = ssize_t (*)(int, const iovec*, int);
using Close = int (*)(int);

struct Held {
    int fd;
    std::string bytes;
    std::chrono::steady_clock::time_point due;
};

struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Held> held;
    bool delivering = false;  // the thread that writes them has started
};
// Never destroyed: the thread that delivers waits on it until the process ends.
Queue& queue = *new Queue;

Writev realWritev() {
    static Writev next = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
    return next;
}

bool isSocket(int fd) {
    struct stat s;
    return fstat(fd, &s) == 0 && S_ISSOCK(s.st_mode);
}

void writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        iovec v{const_cast<char*>(bytes.data() + done), bytes.size() - done};
        ssize_t n = realWritev()(fd, &v, 1);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

void deliver() {
    std::unique_lock hold(queue.lock);
    for (;;) {
        queue.changed.wait(hold, [] { return !queue.held.empty(); });
        auto due = queue.held.front().due;
        hold.unlock();
        std::this_thread::sleep_until(due);
        hold.lock();
        writeAll(queue.held.front().fd, queue.held.front().bytes);
        queue.held.pop_front();
        queue.changed.notify_all();
    }
}

// The main thread's turn on fd comes once nothing is held back for it.
void waitForHeld(int fd) {
    std::unique_lock hold(queue.lock);
    queue.changed.wait(hold, [fd] {
        return std::none_of(queue.held.begin(), queue.held.end(), [fd](const Held& h) { return h.fd == fd; });
    });
}

}  // namespace

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
    bool mainThread = gettid() == getpid();
    if (mainThread) waitForHeld(fd);
    if (mainThread || !isSocket(fd)) return realWritev()(fd, parts, count);
    std::string bytes;
    for (int i = 0; i < count; i++)
        bytes.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
    std::lock_guard hold(queue.lock);
    if (!queue.delivering) std::thread(deliver).detach();
    queue.delivering = true;
    queue.held.push_back({fd, bytes, std::chrono::steady_clock::now() + HeldFor});
    queue.changed.notify_all();
    return ssize_t(bytes.size());
}

extern "C" int close(int fd) {
    static Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    if (gettid() == getpid()) waitForHeld(fd);
    return next(fd);
}
