#include "schedule/scheduler_thread.h"

#include <algorithm>
#include <optional>
#include <vector>
#include <utility>

#include "schedule/schedule_stamp.h"
#include "platform/timer_slack.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

SchedulerThread::SchedulerThread(const Clock& clock)
    : clock_(clock), latestSeen_(clock.now()), thread_([this] { loop(); }) {}

SchedulerThread::~SchedulerThread() {
    {
        MutexLock lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SchedulerThread::registerEvents(ScheduledEvents& component) {
    {
        MutexLock lock(mutex_);
        if (std::find(components_.begin(), components_.end(), &component) == components_.end())
            components_.push_back(&component);
        wakeRequested_ = true;
    }
    changed_.notify_all();
}

void SchedulerThread::unregisterEvents(ScheduledEvents& component) {
    MutexLock lock(mutex_);
    std::erase(components_, &component);
}

void SchedulerThread::wake() {
    {
        MutexLock lock(mutex_);
        wakeRequested_ = true;
    }
    changed_.notify_all();
}

unsigned long SchedulerThread::scans() const {
    MutexLock lock(mutex_);
    return scans_;
}

WallTime SchedulerThread::takeLatestSeen(WallTime now) {
    MutexLock lock(mutex_);
    return std::exchange(latestSeen_, now);
}

// The clock policy. Fire times are local moments (a date and a time of day), and
// a scan fires every waiting item whose fire time the local now has reached; a
// fired item's next fire time is the first trigger after the local now, the ones
// passed over counted (for end counts) but not run. clockChanged() (a setting of
// the clock, seen by a timerfd, or a change of time zone) restarts the items that
// are triggered, executing or paused from the new now and wakes the scan; a
// setting more than kFarSetBack back (measured from the latest now a scan saw)
// restarts the waiting items too, as cron re-plans after such a jump.
//
//   what happens              waiting item                  triggered, executing or paused item
//   clock set forward         runs once at once; next       restarted: next trigger from the new
//                             trigger from the new now      now, counters from the start
//   clock set back by up to   keeps its fire time: runs     restarted as above
//   3 hours                   when that local time comes;
//                             nothing runs twice
//   clock set back by more    restarted: next trigger from  restarted as above
//   than 3 hours              the new now, counters from
//                             the start (not silent for the
//                             size of the jump)
//   time zone changed         keeps its local fire time:    restarted as above
//                             runs at that local time of
//                             the new zone
//   repeated hour (daylight   runs at the first pass of     not restarted (no clock setting)
//   saving ends)              its local time only; the
//                             second pass runs nothing
//   skipped hour (daylight    a time in the gap runs at     not restarted
//   saving begins)            the first moment after it
//   suspend and resume        runs once within the longest  not restarted: they carry on
//                             sleep after the resume, as
//                             for a clock set forward
//   the clock passes 2038     no change: the clock watch    as for any setting
//                             re-arms its timer before it
//                             ends and still sees settings
//
// Tests: tests/schedule/clock_policy_test.cpp, one per line.
std::chrono::steady_clock::duration SchedulerThread::scan() {
    ++scans_;
    // The latest, not the last: a scan between a setting of the clock and its
    // report must not hide how far back it went.
    latestSeen_ = std::max(latestSeen_, clock_.now());
    // Fire times are local moments of the machine's zone, or of the item's own: the
    // machine's are compared as stamps, each other zone's now is read once a scan.
    bool anyWaiting = false;
    ScheduleStamp earliest{};
    std::optional<WallTime> earliestZoned;
    std::vector<std::pair<const TimeZone*, ScheduleStamp>> zoneNows;
    const WallTime wallNow = clock_.now();
    const auto nowIn = [&](const TimeZone* zone) {
        for (const auto& [known, stamp] : zoneNows)
            if (known == zone) return stamp;
        zoneNows.emplace_back(zone, stampAt(wallNow, zone));
        return zoneNows.back().second;
    };
    for (auto component = components_.rbegin(); component != components_.rend(); ++component) {
        ScheduledEvents& events = **component;
        const ScheduleStamp now = nowStamp(clock_);
        for (const auto& item : events.events_.items_) {
            if (item->state() != EventItemState::Waiting) continue;
            const ScheduleStamp due = item->nextFireTime();
            const TimeZone* zone = item->zone();
            if ((zone == nullptr ? now : nowIn(zone)) < due) {
                if (zone != nullptr) {
                    const WallTime at = dueMoment(due, zone, wallNow);
                    if (!earliestZoned || at < *earliestZoned) earliestZoned = at;
                } else {
                    if (!anyWaiting || due < earliest) earliest = due;
                    anyWaiting = true;
                }
            } else if (item->markTriggered()) {
                // Only a weak reference travels: an item freed meanwhile is dropped.
                events.owner_.post(
                    [weak = std::weak_ptr<EventCollectionItem>(item)] { ScheduledEvents::runDue(weak); });
            }
        }
    }
    std::chrono::steady_clock::duration sleep = kLongestSleep;
    const auto sleepUntil = [&](WallTime at) {
        sleep = std::min<std::chrono::steady_clock::duration>(
            sleep, std::clamp<std::chrono::steady_clock::duration>(
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(at - clock_.now()),
                       std::chrono::steady_clock::duration::zero(), kLongestSleep));
    };
    if (anyWaiting) {
        // Local fire times become real moments through the time zone, so a change
        // of daylight saving time does not shift them.
        try {
            sleepUntil(dueMoment(earliest, nullptr, wallNow));
        } catch (const std::exception&) {
            // A fire time the calendar cannot place: look again after the longest sleep.
        }
    }
    if (earliestZoned) sleepUntil(*earliestZoned);
    return sleep;
}

void SchedulerThread::loop() {
    endTimedWaitsOnTime();  // it wakes at the fire times themselves
    MutexLock lock(mutex_);
    while (!stop_) {
        const auto sleep = scan();
        if (!wakeRequested_)
            changed_.wait_for(lock.native(), sleep, [this]() REQUIRES(mutex_) { return wakeRequested_ || stop_; });
        wakeRequested_ = false;
    }
}

}  // namespace orvalo
