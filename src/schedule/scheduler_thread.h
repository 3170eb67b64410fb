// The one background thread that watches every registered collection of scheduled
// events. It sleeps on a condition variable until the earliest next fire time of
// any waiting item, or until it is woken because an item, a collection or the clock
// changed; then it marks the due items EventItemState::Triggered and posts them to their owners,
// components from the last registered to the first and items in index order. No
// schedule arithmetic runs here. Thread-safe; the destructor stops and joins it.
#pragma once

#include <condition_variable>
#include "base/mutex.h"
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace orvalo {

class ScheduledEvents;

class SchedulerThread {
public:
    explicit SchedulerThread(const Clock& clock = SystemClock::instance());
    ~SchedulerThread();
    SchedulerThread(const SchedulerThread&) = delete;
    SchedulerThread& operator=(const SchedulerThread&) = delete;

    void registerEvents(ScheduledEvents& component);
    void unregisterEvents(ScheduledEvents& component);
    // Look at every fire time again now (something changed).
    void wake();
    // Held for each scan; collections take it while they change.
    Mutex& lock() RETURN_CAPABILITY(mutex_) { return mutex_; }
    // Number of scans so far, for tests and measurements.
    unsigned long scans() const;
    // The latest wall time a scan has seen since the last call, which starts the
    // next span at now: how far a setting of the clock took it back.
    WallTime takeLatestSeen(WallTime now);

    // Longest sleep between scans, so that even a missed wake-up costs little.
    static constexpr std::chrono::seconds kLongestSleep{10};

private:
    void loop();
    // One scan under the lock; returns how long to sleep.
    std::chrono::steady_clock::duration scan() REQUIRES(mutex_);

    const Clock& clock_;
    mutable Mutex mutex_;
    std::condition_variable changed_;
    bool wakeRequested_ GUARDED_BY(mutex_) = false;
    bool stop_ GUARDED_BY(mutex_) = false;
    unsigned long scans_ GUARDED_BY(mutex_) = 0;
    WallTime latestSeen_ GUARDED_BY(mutex_);
    std::vector<ScheduledEvents*> components_ GUARDED_BY(mutex_);
    std::thread thread_;
};

}  // namespace orvalo
