#include "execution/result_mail_policy.h"

namespace orvalo {

ResultMailPolicy::Decision ResultMailPolicy::onResult(long long event, bool succeeded, std::int64_t endMs,
                                                      const Previous& previous) {
    MutexLock lock(mutex_);
    auto it = streaks_.find(event);
    if (it == streaks_.end()) {
        lock.unlock();  // the history may take its time
        const std::optional<bool> before = previous ? previous() : std::nullopt;
        lock.lock();
        Streak streak;
        streak.failing = before == false;  // a failure before the start is a streak of unknown length
        it = streaks_.try_emplace(event, streak).first;
    }
    Streak& s = it->second;
    Decision d;
    if (succeeded) {
        if (s.failing) {
            d.mail = Mail::Recovered;
            d.failedRuns = s.known ? s.runs : 0;
            d.failingSinceMs = s.known ? s.sinceMs : 0;
        }
        s = Streak{};
        return d;
    }
    if (!s.failing || !s.known) {
        s = Streak{true, true, endMs, 1, endMs};
        d.mail = Mail::Failed;
        return d;
    }
    ++s.runs;
    if (endMs - s.lastMailMs >= std::chrono::duration_cast<std::chrono::milliseconds>(kReminder).count()) {
        s.lastMailMs = endMs;
        d.mail = Mail::StillFailing;
        d.failedRuns = s.runs;
        d.failingSinceMs = s.sinceMs;
    }
    return d;
}

}  // namespace orvalo
