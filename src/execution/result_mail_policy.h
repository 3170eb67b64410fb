// Which run results the "failure" result mail sends, per event: the first failure
// after a success (or after the program's start), the first success after
// failures, and, while an event keeps failing, a reminder at most once an hour.
// A failing every-minute event thus mails twice an hour, not sixty times. A
// flapping event (failing and succeeding by turns) sends at most kMostChangeMails
// change mails an hour; the changes beyond are counted and told with the next mail,
// or in a summary at its first run once there is room again. The "always" mode
// mails every run and does not ask. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include "base/mutex.h"
#include <optional>

namespace orvalo {

class ResultMailPolicy {
public:
    static constexpr std::chrono::hours kReminder{1};
    static constexpr std::size_t kMostChangeMails = 4;
    static constexpr std::chrono::hours kChangeMailPeriod{1};

    // Summary: the changes not mailed, at a run that changed nothing.
    enum class Mail { None, Failed, StillFailing, Recovered, Summary };
    struct Decision {
        Mail mail = Mail::None;
        long long failedRuns = 0;          // StillFailing, Recovered: failed runs in the streak
        std::int64_t failingSinceMs = 0;   // StillFailing, Recovered: the streak's first failure
        long long unmailedChanges = 0;     // changes held back before this mail
        std::int64_t unmailedSinceMs = 0;  // the first of them
    };
    // Whether the event's run before this one succeeded, as the history knows it;
    // asked once per event (after a start), none when there was no such run.
    using Previous = std::function<std::optional<bool>()>;

    Decision onResult(long long event, bool succeeded, std::int64_t endMs, const Previous& previous);

private:
    // The mail the streak alone calls for.
    Decision decide(long long event, bool succeeded, std::int64_t endMs, const Previous& previous);

    struct Streak {
        bool failing = false;
        bool known = false;  // the streak began under this program: its start and runs are counted
        std::int64_t sinceMs = 0;
        long long runs = 0;
        std::int64_t lastMailMs = 0;
    };
    // The change mails an event sent in the last period, and what was held back.
    struct ChangeMails {
        std::deque<std::int64_t> sentMs;
        long long unmailed = 0;
        std::int64_t unmailedSinceMs = 0;
    };
    // Holds a change mail back when the period has had its share; a run's decision
    // that mails nothing becomes a summary once there is room for it.
    void limitChangeMails(ChangeMails& c, Decision& d, std::int64_t endMs);

    Mutex mutex_;
    std::map<long long, Streak> streaks_ GUARDED_BY(mutex_);
    std::map<long long, ChangeMails> changes_ GUARDED_BY(mutex_);
};

}  // namespace orvalo
