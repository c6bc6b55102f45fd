/*
 * Runs queued work on one background thread, each piece no earlier than its due time. RunLater
 * puts the work into a map sorted by due time and wakes the thread, which the first call starts.
 * Run takes the earliest entry, waits until it is due and calls it. One mutex guards the queue,
 * the quit flag and the thread's start.
 */
#include "platform/mmsystem/completion_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform::mm {

namespace {

using Clock = std::chrono::steady_clock;

class CompletionThread {
public:
    ~CompletionThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        // Work still queued here is dropped: Run checks quit_ before each entry and finishes only
        // the one in hand.
        if (thread_.joinable())
            thread_.join();
    }

    void Add(uint64_t delayMicros, std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
            auto due = Clock::now() + std::chrono::microseconds(delayMicros);
            // Equal due times keep their order: the key adds a sequence number.
            queue_.emplace(std::make_pair(due, sequence_++), std::move(work));
        }
        wake_.notify_all();
    }

    bool IsCurrent() const { return std::this_thread::get_id() == id_.load(); }

private:
    void Run() {
        id_ = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = queue_.begin();
            if (first->first.first > Clock::now()) {
                // An Add during the wait ends it early, and the loop looks at the front again, so
                // work due sooner goes first.
                wake_.wait_until(lock, first->first.first);
                continue;
            }
            auto work = std::move(first->second);
            queue_.erase(first);
            // Unlocked during the call, so the work may itself use RunLater without deadlock.
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> queue_;
    uint64_t sequence_ = 0;
    bool quit_ = false;
    std::thread thread_;
    std::atomic<std::thread::id> id_{};
};

CompletionThread& Instance() {
    static CompletionThread instance;
    return instance;
}

} // namespace

void RunLater(uint64_t delayMicros, std::function<void()> work) {
    Instance().Add(delayMicros, std::move(work));
}

bool OnCompletionThread() {
    return Instance().IsCurrent();
}

} // namespace platform::mm
