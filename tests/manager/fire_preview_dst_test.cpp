// The preview (orvaloctl next, the window's list of fires) against the engine that
// fires, across every change of offset in 2027 of zones north and south of the
// equator, with 30- and 45-minute offsets, a change of 30 minutes and a negative
// one: the engine, driven minute by minute through a manual clock, fires at
// exactly the moments the preview lists, and those moments keep the rule README
// states: a local time the expression names, or the change itself for a time the
// change skipped; in order, and never two runs at one moment.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

#include "manager/core/fire_preview.h"
#include "platform/main_loop.h"
#include "platform/time_zone.h"
#include "schedule/scheduled_events.h"
#include "schedule/scheduler_thread.h"
#include "support/test_helpers.h"

namespace orvalo {
namespace {

using namespace std::chrono_literals;

// Sets the machine's zone (TZ) for the test and restores it.
class MachineZone {
public:
    MachineZone() {
        if (const char* old = std::getenv("TZ")) saved_ = old;
    }
    ~MachineZone() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    static void set(const std::string& zone) {
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

WallTime fromSeconds(std::int64_t s) { return WallTime(std::chrono::seconds(s)); }

// The moments in 2027 at which the zone's offset changes.
std::vector<WallTime> changesIn2027(const TimeZone& zone) {
    std::vector<WallTime> changes;
    const std::int64_t start = 1'798'761'600;  // 2027-01-01 00:00 UTC
    for (std::int64_t hour = start; hour < start + 365 * 86'400; hour += 3'600) {
        if (zone.offsetAt(hour) == zone.offsetAt(hour + 3'600)) continue;
        std::int64_t low = hour, high = hour + 3'600;  // the change lies in (low, high]
        while (high - low > 1) {
            const std::int64_t middle = (low + high) / 2;
            (zone.offsetAt(middle) == zone.offsetAt(hour) ? low : high) = middle;
        }
        changes.push_back(fromSeconds(high));
    }
    return changes;
}

std::string utcText(WallTime t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d %H:%M", &tm);
    return text;
}

class FirePreviewDstTest : public ::testing::Test {
protected:
    Schedule scheduleOf(const std::string& cron, const std::string& zone, WallTime from) {
        Schedule s(clock_);
        s.setStartDate({0, stampAt(from, nullptr).date - 2});
        s.setRecurringType(ScheduleRecurringKind::Cron);
        s.setCron(cron);
        s.setOptions({false, false, 0, zone});
        return s;
    }

    // The engine's fires of each job from `from` for `minutes`, scanning at each
    // whole minute exactly (the harshest moment: the local now is a trigger).
    std::vector<std::vector<WallTime>> engineFires(const std::vector<Schedule>& schedules, WallTime from, int minutes) {
        std::vector<std::vector<WallTime>> fired(schedules.size());
        moveClockTo(from);
        for (std::size_t i = 0; i < schedules.size(); ++i) {
            EventCollectionItem& item = engine_.events().add();
            item.setCountMissedEvents(true);
            item.schedule() = schedules[i];
            item.setOnExecute([&fired, this, i](EventCollectionItem&) { fired[i].push_back(clock_.now()); });
            item.activate();
        }
        for (int minute = 0; minute <= minutes; ++minute) {
            moveClockTo(from + std::chrono::minutes(minute));
            const unsigned long scans = scheduler_.scans();
            scheduler_.wake();
            test::pumpUntil(loop_, [&] { return scheduler_.scans() > scans; });
            loop_.runPending();
        }
        engine_.events().clear();
        return fired;
    }

    void moveClockTo(WallTime moment) {
        {
            MutexLock lock(scheduler_.lock());
            clock_.set(moment);
        }
        scheduler_.wake();
    }

    MachineZone machineZone_;
    ManualClock clock_;
    MainLoop loop_;
    SchedulerThread scheduler_{clock_};
    ScheduledEvents engine_{scheduler_, loop_, clock_};
};

TEST_F(FirePreviewDstTest, ThePreviewListsWhatTheEngineFiresAcrossEveryChange) {
    const std::vector<std::string> jobs = {"30 2 * * *",     "0 2-4 * * *", "*/15 2-3 * * *", "* * * * *",
                                           "0 3 * * *",      "15 1 * * *",  "45 2 * * *",     "*/20 * * * *",
                                           "0,30 0-5 * * *", "50 1-3 * * *"};
    const char* zones[] = {"Europe/Berlin",    "Australia/Sydney", "Pacific/Chatham",   "Australia/Lord_Howe",
                           "America/St_Johns", "Europe/Dublin",    "Africa/Casablanca", "America/Santiago"};
    int changes = 0, compared = 0;
    for (const char* zoneName : zones) {
        const TimeZone& zone = TimeZone::named(zoneName);
        for (const WallTime change : changesIn2027(zone)) {
            ++changes;
            const WallTime from = change - 4h, until = change + 4h;
            // The job's own zone under a machine in UTC (--tz), and the machine's own zone.
            for (const bool ownZone : {true, false}) {
                MachineZone::set(ownZone ? "UTC" : zoneName);
                std::vector<Schedule> schedules;
                for (const std::string& job : jobs) schedules.push_back(scheduleOf(job, ownZone ? zoneName : "", from));
                const std::vector<std::vector<WallTime>> fired = engineFires(schedules, from, 8 * 60);
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    const std::string where = std::string(zoneName) + (ownZone ? " (--tz)" : " (machine)") +
                                              ", change at " + utcText(change) + " UTC, " + jobs[i];
                    std::vector<std::string> engine, preview;
                    for (const WallTime t : fired[i]) engine.push_back(utcText(t));
                    for (const ScheduleStamp fire : upcomingFires(schedules[i], stampAt(from, nullptr), 600)) {
                        const WallTime t = toWallTime(fire);
                        if (t > until) break;
                        preview.push_back(utcText(t));
                    }
                    EXPECT_EQ(preview, engine) << where;
                    ++compared;

                    // The rule: each fire is at a local time the job names, or at the
                    // change when the job named a time it skipped; in order, once.
                    std::set<std::int32_t> named;  // local minutes of the day the job names
                    Schedule walk = schedules[i];
                    walk.clearCounters();
                    const TimeZone* local = ownZone ? &zone : nullptr;
                    ScheduleStamp bound = stampAt(until, local);
                    bound.date += 1;
                    for (ScheduleStamp s = walk.nextTriggerFrom(stampAt(from, local), false); !s.isEmpty() && s < bound;
                         s = walk.nextTrigger())
                        named.insert(s.time / 60'000);
                    for (std::size_t k = 0; k < fired[i].size(); ++k) {
                        const WallTime t = fired[i][k];
                        if (k > 0) {
                            EXPECT_LT(fired[i][k - 1], t) << where;
                        }
                        const bool atChange = t == change;
                        EXPECT_TRUE(atChange || named.count(stampAt(t, local).time / 60'000) != 0)
                            << where << ": fired at " << utcText(t) << " UTC";
                    }
                }
            }
        }
    }
    EXPECT_GE(changes, 12);  // Lord Howe, Chatham and the rest change twice a year
    RecordProperty("changes", changes);
    RecordProperty("compared", compared);
}

}  // namespace
}  // namespace orvalo
