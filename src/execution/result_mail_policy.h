// Which run results the "failure" result mail sends, per event: the first failure
// after a success (or after the program's start), the first success after
// failures, and, while an event keeps failing, a reminder at most once an hour.
// A failing every-minute event thus mails twice an hour, not sixty times. The
// "always" mode mails every run and does not ask. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include "base/mutex.h"
#include <optional>

namespace orvalo {

class ResultMailPolicy {
public:
    static constexpr std::chrono::hours kReminder{1};

    enum class Mail { None, Failed, StillFailing, Recovered };
    struct Decision {
        Mail mail = Mail::None;
        long long failedRuns = 0;         // StillFailing, Recovered: failed runs in the streak
        std::int64_t failingSinceMs = 0;  // StillFailing, Recovered: the streak's first failure
    };
    // Whether the event's run before this one succeeded, as the history knows it;
    // asked once per event (after a start), none when there was no such run.
    using Previous = std::function<std::optional<bool>()>;

    Decision onResult(long long event, bool succeeded, std::int64_t endMs, const Previous& previous);

private:
    struct Streak {
        bool failing = false;
        bool known = false;  // the streak began under this program: its start and runs are counted
        std::int64_t sinceMs = 0;
        long long runs = 0;
        std::int64_t lastMailMs = 0;
    };
    Mutex mutex_;
    std::map<long long, Streak> streaks_ GUARDED_BY(mutex_);
};

}  // namespace orvalo
