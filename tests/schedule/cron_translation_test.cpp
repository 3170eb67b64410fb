/*
 * Tests the translation of a parsed cron expression into one or more calendar schedules. cronFires
 * is the reference: it walks days forward from a moment and applies the cron rules directly.
 * scheduleFires collects what a translated schedule hands out from the same moment, and the two
 * are compared over the next 50 fires from several start days. Expressions that no single
 * schedule, or no set of them, can express are checked by the exact whyNot text, with no schedule
 * made.
 */
#include "schedule/cron_translation.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace orvalo {
namespace {

// cron's own reading of an expression, minute by minute from a moment on: the
// reference the translated schedules are held to.
std::vector<ScheduleStamp> cronFires(const CronExpression& e, ScheduleStamp from, std::size_t count) {
    std::vector<ScheduleStamp> fires;
    // The walk stops after 366 * 60 days, about sixty years, so an expression whose days never
    // come returns fewer than count fires instead of looping.
    for (std::int32_t date = from.date; fires.size() < count && date < from.date + 366 * 60; ++date) {
        const CalendarDate d = calendarDate(date);
        // ISO numbers Monday 1 to Sunday 7, so % 7 turns Sunday into 0, the index the weekday bits
        // use.
        const int weekday = isoWeekday(date) % 7;  // 0 Sunday
        const bool dom = e.days[static_cast<std::size_t>(d.day)];
        const bool dow = e.weekdays[static_cast<std::size_t>(weekday)];
        const bool day = (!e.anyDay && !e.anyWeekday) ? (dom || dow) : (dom && dow);
        if (!day || !e.months[static_cast<std::size_t>(d.month)]) continue;
        for (int hour = 0; hour < 24; ++hour)
            for (int minute = 0; minute < 60; ++minute) {
                if (!e.hours[static_cast<std::size_t>(hour)] || !e.minutes[static_cast<std::size_t>(minute)]) continue;
                const ScheduleStamp at{(hour * 60 + minute) * 60'000, date};
                // Moments earlier on the first day are skipped, and the start itself counts when
                // it matches.
                if (at >= from && fires.size() < count) fires.push_back(at);
            }
    }
    return fires;
}

// The fires of a schedule activated at a moment, as the engine hands them out.
std::vector<ScheduleStamp> scheduleFires(Schedule s, ScheduleStamp from, std::size_t count) {
    std::vector<ScheduleStamp> fires;
    // s is a copy taken by value, so clearing its counters here leaves the caller's schedule as it
    // was.
    s.clearCounters();
    // Collecting stops at count or at the first empty stamp, the point where the schedule has no
    // further fire.
    for (ScheduleStamp next = s.nextTriggerFrom(from, true); !next.isEmpty() && fires.size() < count;
         next = s.nextTriggerFrom(next, true))
        fires.push_back(next);
    return fires;
}

// Each expression that one schedule fits fires, as that schedule, at cron's moments:
// the next 50 from moments across month ends, a leap day and a year's end.
TEST(CronTranslation, OneScheduleFiresAtCronsMoments) {
    const char* fitting[] = {"30 2 * * 1-5", "*/15 8-17 * * *", "5 4 * * sun", "@daily", "@hourly", "@weekly",
                             "@monthly",     "@yearly",         "0 9,17 * * *", "*/5 * * * *", "0 0 1 */3 *",
                             "15 6 28 2-12/2 *", "0 12 * * 0,6", "59 23 31 12 *", "0 0 29 2 *", "0 0 13 * 5",
                             "0-59/20 0-23/6 * * *", "7 7 * * 1,2,3", "0 */2 * * *"};
    // The start days are a month end, the end of February in a common year, February 28 of a leap
    // year, and a year's end.
    const std::int32_t starts[] = {dateOf(2026, 12, 11), dateOf(2027, 2, 27), dateOf(2028, 2, 28), dateOf(2027, 12, 31)};
    int compared = 0;
    for (const char* text : fitting) {
        const CronExpression e = *parseCronSchedule(text).expression;
        for (const std::int32_t today : starts) {
            const CronTranslation t = scheduleForCron(e, today);
            if (!t.schedule) {
                // Only the forms it cannot express exactly are refused.
                const std::string refused = text;
                // Any refusal outside these three fails the test. Refused pairs are skipped
                // uncounted: 19 expressions × 4 starts = 76 pairs, minus at most 12 refused,
                // leaves 64, so at least 60 compared.
                EXPECT_TRUE(refused == "0 0 29 2 *" || refused == "0 0 13 * 5" || refused == "0-59/20 0-23/6 * * *")
                    << text << ": " << t.whyNot;
                continue;
            }
            // 10:30 is 37,800,000 ms after midnight.
            const ScheduleStamp from{10 * 3'600'000 + 30 * 60'000, today};  // 10:30 that day
            EXPECT_EQ(scheduleFires(*t.schedule, from, 50), cronFires(e, from, 50)) << text << " from day " << today;
            ++compared;
        }
    }
    EXPECT_GE(compared, 60);
}

TEST(CronTranslation, WhatNeedsSeveralEventsSaysWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"0,10,30 * * * *", "it needs 3 events; orvaloctl import-crontab makes them from a crontab line"},
        {"0 0 1,15 * *", "it needs 2 events; orvaloctl import-crontab makes them from a crontab line"},
        {"0 0 1 1,2,6 *", "it needs 3 events; orvaloctl import-crontab makes them from a crontab line"},
        {"0 0 31 * *", "day 31 is missing from some of its months, which cron then skips"},
    };
    // No schedule may be made, and the reason must match word for word.
    for (const auto& [text, why] : cases) {
        const CronTranslation t = scheduleForCron(*parseCronSchedule(text).expression, dateOf(2026, 12, 11));
        EXPECT_FALSE(t.schedule.has_value()) << text;
        EXPECT_EQ(t.whyNot, why) << text;
    }
}

// The events made for an expression fire together at cron's moments, each once: the
// union of their next 50 fires, duplicates kept, is cron's next 50.
TEST(CronTranslation, SeveralSchedulesTogetherFireAtCronsMomentsEachOnce) {
    // Each pair holds an expression and the number of events it must yield; only the months differ
    // between "45 23 28,1 2,8 *" (2 events) and "45 23 28,1 2,9 *" (4 events).
    const std::pair<const char*, std::size_t> cases[] = {
        {"0 9,17 * * *", 1},        {"5,20 * * * *", 2},      {"0 0 1,15 * *", 2},     {"0,10,30 8 * * 1-5", 3},
        {"0 0 1 1,2,6 *", 3},       {"0 6,7,9 * * *", 3},     {"15 3 5,10 */6 *", 2},  {"0,30 1,2,4 * * *", 3},
        {"@daily", 1},              {"30 2 * * 1-5", 1},      {"0 12 13 * *", 1},      {"45 23 28,1 2,8 *", 2}, {"45 23 28,1 2,9 *", 4},
    };
    const std::int32_t starts[] = {dateOf(2026, 12, 11), dateOf(2027, 2, 27), dateOf(2028, 2, 28)};
    for (const auto& [text, events] : cases) {
        const CronExpression e = *parseCronSchedule(text).expression;
        for (const std::int32_t today : starts) {
            const CronSchedules made = schedulesForCron(e, today);
            ASSERT_EQ(made.schedules.size(), events) << text << ": " << made.whyNot;
            const ScheduleStamp from{10 * 3'600'000 + 30 * 60'000, today};
            std::vector<ScheduleStamp> all;
            for (const Schedule& s : made.schedules) {
                const auto fires = scheduleFires(s, from, 50);
                all.insert(all.end(), fires.begin(), fires.end());
            }
            // The union is sorted and cut to 50. Duplicates are kept, so two events firing at the
            // same moment show up as a repeat that cron's list lacks.
            std::sort(all.begin(), all.end());
            all.resize(std::min<std::size_t>(all.size(), 50));
            EXPECT_EQ(all, cronFires(e, from, 50)) << text << " from day " << today;
        }
    }
}

// The last case is 6 minutes × 5 hours = 30 separate moments of the day, past the limit of 24.
TEST(CronTranslation, WhatNoSetOfEventsExpressesSaysWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"0 0 1 * mon", "it fires on the days of its day-of-month field or of its day-of-week field, and events for each "
                        "would both fire on a day that is in both"},
        {"0 0 * 1-6 *", "it fires on every day or weekday of only some months, which no event does"},
        // The 30th and 31st never come in February, so only its Mondays would fire.
        {"0 0 30,31 2 mon", "it fires on every day or weekday of only some months, which no event does"},
        {"0 0 */2 * */2", "it fires on days that are both one of its days of the month and one of its weekdays, which no "
                          "event does"},
        {"0 0 30 * *", "day 30 is missing from some of its months, which cron then skips"},
        {"1,2,4,8,16,32 0,1,3,7,15 * * *", "it needs 30 events; at most 24 are made for one expression"},
    };
    for (const auto& [text, why] : cases) {
        // Here the reason comes with an empty list rather than a partial set of schedules.
        const CronSchedules made = schedulesForCron(*parseCronSchedule(text).expression, dateOf(2026, 12, 11));
        EXPECT_TRUE(made.schedules.empty()) << text;
        EXPECT_EQ(made.whyNot, why) << text;
    }
}

}  // namespace
}  // namespace orvalo
