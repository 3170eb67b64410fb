// A kind of failure that may repeat many times a minute (a full disk under every
// run's log line and list save) is reported to the system log once when it begins
// and once when it ends, never on every occurrence. Thread-safe.
#pragma once

#include "base/mutex.h"
#include <functional>
#include <string>

namespace orvalo {

class FailureStreak {
public:
    // The first failure of a streak reports failing + ": " + its reason, the first
    // success after it recovered + " (N failures)".
    FailureStreak(std::string failing, std::string recovered)
        : failing_(std::move(failing)), recovered_(std::move(recovered)) {}

    // Where the two lines go as well (a program's own log); set before use.
    void alsoTo(std::function<void(const std::string&)> sink) { also_ = std::move(sink); }

    void failed(const std::string& reason);
    void succeeded();
    bool failing() const;

private:
    std::string failing_;
    std::string recovered_;
    std::function<void(const std::string&)> also_;
    mutable Mutex mutex_;
    long long failures_ GUARDED_BY(mutex_) = 0;
};

}  // namespace orvalo
