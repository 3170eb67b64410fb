/*
 * Keeps a list of test threads under one mutex, each with a shared done flag that the thread sets
 * as its last step, after onEnd returns. start() reaps finished threads, active() scans the flags,
 * and the destructor signals the wake event so every wait inside runTestAction ends early, then
 * joins all threads.
 */
#include "manager/core/test_actions.h"

#include <optional>

#include "platform/wake_event.h"

namespace orvalo {

TestActions::TestActions() = default;

TestActions::~TestActions() {
    beginStop();
    join();
}

void TestActions::start(TestAction action, std::chrono::milliseconds testTime, OnEnd onEnd) {
    MutexLock lock(mutex_);
    if (stopping_) return;
    // Finished runs are let go here, so the list holds only what still runs.
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (*it->done) {
            // The flag is set as the thread's last step, so this join returns almost at once.
            it->thread.join();
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<bool>(false);
    runs_.push_back({std::thread([this, action = std::move(action), testTime, onEnd = std::move(onEnd), done] {
                         std::optional<TestOutcome> outcome;
                         std::string error;
                         try {
                             outcome = runTestAction(action, defaults_, testTime, stop_.fd(), history_, outputBytes_);
                         } catch (const std::exception& e) {
                             // A failure to run reaches onEnd as its text with a null outcome.
                             error = e.what();
                         }
                         // onEnd is called without the mutex held; the lock is taken only to set
                         // the flag.
                         if (onEnd) onEnd(outcome ? &*outcome : nullptr, error);
                         MutexLock guard(mutex_);
                         *done = true;
                     }),
                     done});
}

bool TestActions::active() const {
    MutexLock lock(mutex_);
    for (const Run& run : runs_)
        if (!*run.done) return true;
    return false;
}

void TestActions::beginStop() {
    MutexLock lock(mutex_);
    stopping_ = true;
    stop_.signal();
}

void TestActions::join() {
    std::list<Run> runs;
    {
        MutexLock lock(mutex_);
        // The list is taken out under the lock and joined outside it, since each thread needs the
        // mutex to set its flag.
        runs.swap(runs_);
    }
    for (Run& run : runs) run.thread.join();
}

}  // namespace orvalo
