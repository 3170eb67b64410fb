/*
 * Decides per event which result mails a run calls for, in two steps under one mutex: decide()
 * follows the event's failure streak and picks Failed, StillFailing or Recovered, then
 * limitChangeMails() caps Failed and Recovered mails per period, holding the surplus back and
 * reporting its count with the next mail that goes out.
 */
#include "execution/result_mail_policy.h"

namespace orvalo {

void ResultMailPolicy::limitChangeMails(ChangeMails& c, Decision& d, std::int64_t endMs) {
    const std::int64_t period = std::chrono::duration_cast<std::chrono::milliseconds>(kChangeMailPeriod).count();
    while (!c.sentMs.empty() && endMs - c.sentMs.front() >= period) c.sentMs.pop_front();
    const bool change = d.mail == Mail::Failed || d.mail == Mail::Recovered;
    // StillFailing passes untouched; None goes on only when changes are held back, to become a
    // summary.
    if (!change && !(d.mail == Mail::None && c.unmailed > 0)) return;
    if (c.sentMs.size() >= kMostChangeMails) {
        // Over the cap the change is counted and cleared to None; the first held change's time is
        // kept. For example, with 4 mails in the last hour, a fifth Failed becomes None and
        // unmailed becomes 1.
        if (change && c.unmailed++ == 0) c.unmailedSinceMs = endMs;
        d = Decision{};
        return;
    }
    if (!change) d.mail = Mail::Summary;
    c.sentMs.push_back(endMs);
    d.unmailedChanges = c.unmailed;
    d.unmailedSinceMs = c.unmailedSinceMs;
    c.unmailed = 0;
}

ResultMailPolicy::Decision ResultMailPolicy::onResult(long long event, bool succeeded, std::int64_t endMs,
                                                      const Previous& previous) {
    Decision d = decide(event, succeeded, endMs, previous);
    MutexLock lock(mutex_);
    limitChangeMails(changes_[event], d, endMs);
    return d;
}

ResultMailPolicy::Decision ResultMailPolicy::decide(long long event, bool succeeded, std::int64_t endMs,
                                                    const Previous& previous) {
    MutexLock lock(mutex_);
    auto it = streaks_.find(event);
    if (it == streaks_.end()) {
        // try_emplace keeps a streak that another thread added while the lock was released.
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
    // A first failure, or one after a failure from before the start, begins a counted streak at
    // endMs with one run and lastMailMs set to endMs.
    if (!s.failing || !s.known) {
        s = Streak{true, true, endMs, 1, endMs};
        d.mail = Mail::Failed;
        return d;
    }
    ++s.runs;
    // A reminder goes out once kReminder has passed since the streak's last mail.
    if (endMs - s.lastMailMs >= std::chrono::duration_cast<std::chrono::milliseconds>(kReminder).count()) {
        s.lastMailMs = endMs;
        d.mail = Mail::StillFailing;
        d.failedRuns = s.runs;
        d.failingSinceMs = s.sinceMs;
    }
    return d;
}

}  // namespace orvalo
