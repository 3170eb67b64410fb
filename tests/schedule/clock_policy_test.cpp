// The clock policy of the engine, one test per line of its table (see
// scheduler_thread.cpp): what a clock set forward or back, a new time zone, the
// repeated and the skipped hour of daylight saving, and a suspend do to items.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "platform/main_loop.h"
#include "schedule/scheduled_events.h"
#include "schedule/scheduler_thread.h"
#include "schedule_test_support.h"
#include "support/test_helpers.h"

namespace orvalo {
namespace {

using namespace std::chrono_literals;
using test::at;

// Sets TZ for the test and restores it.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        set(zone);
    }
    ~ZoneForTest() {
        if (saved_) set(saved_->c_str());
        else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }
    static void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// A real moment given in UTC.
WallTime utc(int year, int month, int day, int hour, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::from_time_t(::timegm(&tm)));
}

class ClockPolicyTest : public ::testing::Test {
protected:
    ClockPolicyTest() : zone_("UTC0") { clock_.set(toWallTime(at(2026, 12, 11, 12, 30))); }

    void moveClockTo(WallTime moment) {
        {
            MutexLock lock(scheduler_.lock());
            clock_.set(moment);
        }
        scheduler_.wake();
    }
    // A setting of the clock as the clock watch reports it: the engine hears of it
    // before the scheduler scans at the new time (a wake-up in between would make
    // the waiting item a triggered one, which the change then restarts).
    void setClockTo(WallTime moment) {
        {
            MutexLock lock(scheduler_.lock());
            clock_.set(moment);
        }
        engine_.clockChanged();
    }
    // Lets the scheduler scan and the loop run what it posted.
    void settle() {
        const unsigned long scans = scheduler_.scans();
        scheduler_.wake();
        test::pumpUntil(loop_, [&] { return scheduler_.scans() > scans; });
        loop_.runPending();
    }
    // Every `minutes` from the start's time of day to the day's end, or (0) once a
    // day at that time; each fire noted with the local now.
    EventCollectionItem& every(int minutes, ScheduleStamp start) {
        EventCollectionItem& item = engine_.events().add();
        item.setCountMissedEvents(true);
        Schedule& s = item.schedule();
        s.setStartDate(start);
        s.setRecurringType(ScheduleRecurringKind::Daily);
        s.daily().setEveryWeekDay(false);
        s.dailyFreq().setStartTime(static_cast<std::uint32_t>(start.time));
        s.dailyFreq().setEndTime(kMillisecondsPerDay - 1);
        s.dailyFreq().setInterval(static_cast<std::uint32_t>(minutes) * 60'000);
        item.setOnExecute([this](EventCollectionItem&) { fires_.push_back(nowStamp(clock_)); });
        return item;
    }

    ZoneForTest zone_;
    ManualClock clock_;
    MainLoop loop_;
    SchedulerThread scheduler_{clock_};
    ScheduledEvents engine_{scheduler_, loop_, clock_};
    std::vector<ScheduleStamp> fires_;
    std::vector<std::string> firedTimes_;
};

TEST_F(ClockPolicyTest, AClockSetForwardRunsAWaitingItemOnceAndCountsWhatItPassedOver) {
    EventCollectionItem& hourly = every(60, at(2026, 12, 11, 0));
    hourly.activate();
    const std::uint32_t counted = hourly.schedule().triggerCount();
    EXPECT_EQ(hourly.nextFireTime(), at(2026, 12, 11, 13));
    setClockTo(toWallTime(at(2026, 12, 11, 17, 10)));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 1; }));
    settle();
    EXPECT_EQ(fires_.size(), 1u);  // once, not five times
    EXPECT_EQ(hourly.nextFireTime(), at(2026, 12, 11, 18));
    EXPECT_EQ(hourly.schedule().triggerCount(), counted + 5);  // 13:00 to 17:00 counted, 18:00 handed out
}

TEST_F(ClockPolicyTest, AClockSetBackKeepsAWaitingFireTimeAndRunsNothingTwice) {
    EventCollectionItem& hourly = every(60, at(2026, 12, 11, 0));
    hourly.activate();
    moveClockTo(toWallTime(at(2026, 12, 11, 13)));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 1; }));
    EXPECT_EQ(hourly.nextFireTime(), at(2026, 12, 11, 14));
    setClockTo(toWallTime(at(2026, 12, 11, 10, 30)));  // an hour and a half back
    settle();
    EXPECT_EQ(hourly.nextFireTime(), at(2026, 12, 11, 14));
    moveClockTo(toWallTime(at(2026, 12, 11, 13, 0, 30)));  // 13:00 again: not run a second time
    settle();
    EXPECT_EQ(fires_.size(), 1u);
    moveClockTo(toWallTime(at(2026, 12, 11, 14)));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 2; }));
}

// cron re-plans after a jump back of more than 3 hours; keeping the fire time
// would leave the event silent for the size of the jump.
TEST_F(ClockPolicyTest, AClockSetFarBackPlansAWaitingItemFromTheNewTime) {
    EventCollectionItem& hourly = every(60, at(2026, 12, 11, 0));
    hourly.activate();
    moveClockTo(toWallTime(at(2026, 12, 11, 13)));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 1; }));
    settle();                                         // a scan at the new time, as happens before the setting
    setClockTo(toWallTime(at(2026, 12, 11, 8, 30)));  // four and a half hours back
    settle();
    EXPECT_EQ(hourly.nextFireTime(), at(2026, 12, 11, 9));
    moveClockTo(toWallTime(at(2026, 12, 11, 9)));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 2; }));
    EXPECT_EQ(fires_.back(), at(2026, 12, 11, 9));
}

TEST_F(ClockPolicyTest, ANewTimeZoneKeepsTheLocalFireTime) {
    EventCollectionItem& daily = every(0, at(2026, 12, 11, 13));
    daily.activate();
    EXPECT_EQ(daily.nextFireTime(), at(2026, 12, 11, 13));
    moveClockTo(utc(2026, 12, 11, 11, 30));
    ZoneForTest::set("CET-1");  // 12:30 local now
    engine_.clockChanged();
    settle();
    EXPECT_EQ(daily.nextFireTime(), at(2026, 12, 11, 13));  // 13:00 local, 12:00 UTC
    moveClockTo(utc(2026, 12, 11, 11, 59));
    settle();
    EXPECT_TRUE(fires_.empty());
    moveClockTo(utc(2026, 12, 11, 12, 0));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 1; }));
}

// Daylight saving ends on 2026-10-25 at 03:00 CEST: 02:00 to 03:00 comes twice.
TEST_F(ClockPolicyTest, TheRepeatedHourRunsEachLocalTimeOnce) {
    ZoneForTest::set("CET-1CEST,M3.5.0,M10.5.0/3");
    moveClockTo(utc(2026, 10, 24, 23, 50));  // 01:50 CEST
    EventCollectionItem& half = every(30, at(2026, 10, 25, 0));
    half.activate();
    for (const WallTime moment : {utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 0, 30)}) {  // 02:00, 02:30 CEST
        moveClockTo(moment);
        settle();
    }
    EXPECT_EQ(fires_.size(), 2u);
    for (const WallTime moment : {utc(2026, 10, 25, 1, 0), utc(2026, 10, 25, 1, 30)}) {  // 02:00, 02:30 CET
        moveClockTo(moment);
        settle();
    }
    EXPECT_EQ(fires_.size(), 2u);          // the second pass runs nothing
    moveClockTo(utc(2026, 10, 25, 2, 0));  // 03:00 CET
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 3; }));
    EXPECT_EQ(fires_.back(), at(2026, 10, 25, 3));
}

// Daylight saving begins on 2026-03-29 at 02:00 CET: 02:00 to 03:00 does not exist.
TEST_F(ClockPolicyTest, ATimeInTheSkippedHourRunsAtTheFirstMomentAfterIt) {
    ZoneForTest::set("CET-1CEST,M3.5.0,M10.5.0/3");
    moveClockTo(utc(2026, 3, 29, 0, 50));                           // 01:50 CET
    EventCollectionItem& daily = every(0, at(2026, 3, 29, 2, 30));  // 02:30, which never comes
    daily.activate();
    moveClockTo(utc(2026, 3, 29, 0, 59));
    settle();
    EXPECT_TRUE(fires_.empty());
    moveClockTo(utc(2026, 3, 29, 1, 0));  // 03:00 CEST
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 1; }));
    settle();
    EXPECT_EQ(fires_.size(), 1u);
}

// Jobs taken from a crontab, run across both changes of daylight saving time in
// Europe/Berlin minute by minute (each scan 5 ms after the minute), fire at the
// real moments Debian's cron runs them (cron(8): a job at a fixed time in the
// skipped hour runs just after the change, one in the repeated hour does not run
// again, wildcard jobs run by the new time), but for two differences: a wildcard
// job runs each local time of the repeated hour once, where cron runs it again;
// a job due in the skipped hour and again at its end runs once there, not twice.
TEST_F(ClockPolicyTest, CrontabJobsAcrossDaylightSavingRunWhenCronRunsThem) {
    ZoneForTest::set("Europe/Berlin");
    const char* jobs[] = {"30 2 * * *", "*/20 * * * *", "0 3 * * *", "15 1 * * *", "0 2-4 * * *"};
    const auto run = [&](WallTime from, int minutes) {
        std::vector<std::string> fired[std::size(jobs)];
        moveClockTo(from);
        for (std::size_t i = 0; i < std::size(jobs); ++i) {
            Schedule schedule(clock_);
            schedule.setStartDate({0, nowStamp(clock_).date - 1});
            schedule.setRecurringType(ScheduleRecurringKind::Cron);
            schedule.setCron(jobs[i]);
            EventCollectionItem& item = engine_.events().add();
            item.setCountMissedEvents(true);
            item.schedule() = schedule;
            item.setOnExecute([&fired, this, i](EventCollectionItem&) {
                const std::time_t seconds = std::chrono::system_clock::to_time_t(clock_.now());
                std::tm tm{};
                ::gmtime_r(&seconds, &tm);
                char text[16];
                std::strftime(text, sizeof text, "%H:%M", &tm);
                fired[i].push_back(text);
            });
            item.activate();
        }
        for (int minute = 1; minute <= minutes; ++minute) {
            moveClockTo(from + std::chrono::minutes(minute) + 5ms);
            settle();
        }
        for (std::size_t i = 0; i < std::size(jobs); ++i) {
            std::string times;
            for (const std::string& t : fired[i]) times += t + " ";
            RecordProperty(jobs[i], times);
            firedTimes_.push_back(times);
        }
        engine_.events().clear();
    };
    // Spring, 2027-03-28: at 01:00 UTC, 02:00 CET becomes 03:00 CEST. UTC times below.
    run(utc(2027, 3, 27, 23, 50), 140);
    // Autumn, 2027-10-31: at 01:00 UTC, 03:00 CEST becomes 02:00 CET.
    run(utc(2027, 10, 30, 22, 50), 200);
    const std::vector<std::string> expected = {
        "01:00 ",                                      // 02:30 skipped: just after the change
        "00:00 00:20 00:40 01:00 01:20 01:40 02:00 ",  // 01:00..01:40 CET, 03:00..04:00 CEST
        "01:00 ",                                      // 03:00 CEST
        "00:15 ",                                      // 01:15 CET
        "01:00 02:00 ",                                // cron: 02:00 and 03:00 both at 03:00 CEST
        "00:30 ",                                      // 02:30 CEST, not again at 02:30 CET
        "23:00 23:20 23:40 00:00 00:20 00:40 02:00 ",  // cron: also 01:00 01:20 01:40 (02:xx CET)
        "02:00 ",                                      // 03:00 CET
        "23:15 ",                                      // 01:15 CEST
        "00:00 02:00 ",                                // 02:00 CEST, 03:00 CET
    };
    EXPECT_EQ(firedTimes_, expected);
}

// A suspend moves the clock on without a setting of it: the scan, at the latest
// after its longest sleep, finds the waiting item due and runs it once; an item
// that is executing carries on and is not restarted.
TEST_F(ClockPolicyTest, AfterASuspendAWaitingItemRunsOnceAndABusyOneCarriesOn) {
    EventCollectionItem& hourly = every(60, at(2026, 12, 11, 0));
    hourly.activate();
    EventCollectionItem& busy = every(60, at(2026, 12, 11, 0, 45));
    bool resumed = false;
    ScheduleStamp busyNext;
    busy.setOnExecute([&](EventCollectionItem& sender) {
        if (resumed) return;
        // Suspended while this handler runs; no clock change is reported.
        clock_.set(toWallTime(at(2026, 12, 11, 20, 10)));
        busyNext = sender.nextFireTime();
        resumed = true;
    });
    busy.activate();
    moveClockTo(toWallTime(at(2026, 12, 11, 12, 45)));
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return resumed; }));
    EXPECT_EQ(busyNext, at(2026, 12, 11, 13, 45));  // computed before the suspend, kept
    scheduler_.wake();                              // what the longest sleep does by itself
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return fires_.size() == 1; }));
    settle();
    EXPECT_EQ(fires_.size(), 1u);  // the hourly item, once
    EXPECT_EQ(hourly.nextFireTime(), at(2026, 12, 11, 21));
}

// An item whose schedule names a time zone fires at that zone's local time, also
// across that zone's change of daylight saving time, whatever the machine's zone.
TEST_F(ClockPolicyTest, AnItemOfAnotherZoneFiresAtThatZonesTime) {
    ZoneForTest::set("Europe/Berlin");
    moveClockTo(utc(2027, 3, 13, 12, 0));
    EventCollectionItem& item = engine_.events().add();
    item.setCountMissedEvents(true);
    Schedule& s = item.schedule();
    s.setStartDate({0, dateOf(2027, 3, 1)});
    s.setRecurringType(ScheduleRecurringKind::Cron);
    s.setCron("0 9 * * *");
    s.setOptions({false, false, 0, "America/New_York"});
    std::vector<WallTime> fired;
    item.setOnExecute([&](EventCollectionItem&) { fired.push_back(clock_.now()); });
    item.activate();
    // 09:00 in New York: 14:00 UTC before its change on March 14, 13:00 after.
    for (const WallTime step :
         {utc(2027, 3, 13, 13, 59), utc(2027, 3, 13, 14, 0), utc(2027, 3, 14, 12, 59), utc(2027, 3, 14, 13, 0)}) {
        moveClockTo(step + 5ms);
        settle();
    }
    EXPECT_EQ(fired, (std::vector<WallTime>{utc(2027, 3, 13, 14, 0) + 5ms, utc(2027, 3, 14, 13, 0) + 5ms}));
}

}  // namespace
}  // namespace orvalo
