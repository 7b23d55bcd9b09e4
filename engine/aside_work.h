// Work begun on a thread of its own while its caller goes on, and waited for later: the
// decoder's one-time set-up, and the first module loaded made live.
#pragma once
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// Keep it where exit() does not destroy it: exit may come before its thread is joined.
class AsideWork {
   public:
    // Begins `work` on a thread of its own, after any work begun before was waited for;
    // false, and nothing begun, when no thread is to be had.
    template <class Work>
    bool Begin(Work work) {
        std::lock_guard guard(lock);
        try {
            thread = std::thread([this, work] {
                work();
                std::lock_guard done(lock);
                running = false;
                over.notify_all();
            });
        } catch (const std::exception &) {
            return false;
        }
        running = true;
        return true;
    }

    // Until the work begun is over, from any thread but its own; at once when none was.
    void Wait() {
        std::unique_lock guard(lock);
        over.wait(guard, [this] { return !running; });
        std::thread done = std::move(thread);
        guard.unlock();
        if (done.joinable()) done.join();
    }

   private:
    std::mutex lock;
    std::condition_variable over;  // running has become false
    bool running = false;
    std::thread thread;  // joined by the first Wait after the work is over
};
