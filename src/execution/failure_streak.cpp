/*
 * Counts failures under one lock: only a streak's first failure and the first success after it
 * reach the system log and the extra sink.
 */
#include "execution/failure_streak.h"

#include "platform/event_log.h"

namespace orvalo {

void FailureStreak::failed(const std::string& reason) {
    MutexLock lock(mutex_);
    if (failures_++ != 0) return;
    writeEventLogError(failing_ + ": " + reason);
    if (also_) also_(failing_ + ": " + reason);
}

void FailureStreak::succeeded() {
    MutexLock lock(mutex_);
    if (failures_ == 0) return;
    // After three failures this reads recovered + " (3 failures)"; after one, " (1 failure)".
    const std::string line =
        recovered_ + " (" + std::to_string(failures_) + (failures_ == 1 ? " failure)" : " failures)");
    writeEventLogInfo(line);
    if (also_) also_(line);
    failures_ = 0;
}

bool FailureStreak::failing() const {
    MutexLock lock(mutex_);
    return failures_ > 0;
}

}  // namespace orvalo
