/*
 * Tests Schedule's walk over triggers and its rules. Worked examples chain stepFrom calls and
 * compare printed stamps step by step, and nextTriggerFrom is checked for counting missed
 * triggers. Other tests cover the values of a new schedule, setter validation messages, which
 * parts each recurring type may use, and values outside the enumerations or the calendar. A final
 * table checks targetDay against March 2009, a month that starts on a Sunday.
 */
#include "schedule/schedule.h"

#include <functional>
#include <gtest/gtest.h>

#include "support/test_helpers.h"
#include <optional>

#include "schedule/schedule_error.h"
#include "schedule_test_support.h"

namespace orvalo {
namespace {

using test::at;
using test::errorOf;
using test::hours;

// The empty stamp serves as "no trigger" in results and as "start from the beginning" when passed
// to stepFrom.
constexpr ScheduleStamp kEmpty = ScheduleStamp::empty();

// Stamps are compared as text, so a failure shows readable dates down to the millisecond.
std::string show(ScheduleStamp s) {
    if (s.isEmpty()) return "(empty)";
    const LocalDateTime t = toLocalDateTime(s);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

// One step of an example: stepFrom(from) must give expected; no from means the
// previous step's result.
struct Step {
    // std::nullopt, written {} in the tables, chains from the previous result, while kEmpty is an
    // explicit empty start.
    std::optional<ScheduleStamp> from;
    ScheduleStamp expected;
};

struct Example {
    const char* name;
    std::function<void(Schedule&)> setUp;
    std::vector<Step> steps;
};

// Fires each hour from 08:00 to 18:00 inclusive, 11 times a day.
void hourly8to18(Schedule& s) {
    s.dailyFreq().setStartTime(hours(8));
    s.dailyFreq().setEndTime(hours(18));
    s.dailyFreq().setInterval(hours(1));
}

const std::vector<Example>& examples() {
    // Each example runs on a fresh Schedule. The two one-shot examples show that stepFrom(kEmpty)
    // gives 12:00 before the shot is handed out and empty after it, so a result depends on earlier
    // calls.
    static const std::vector<Example> all = {
        {"daily every weekday, hourly 08 to 18, from a Wednesday 10:30 start",
         [](Schedule& s) {
             // A new daily schedule defaults to every weekday. From the 10:30 start the next hour
             // on the grid is 11:00, and after Friday 18:00 the weekend is skipped to Monday
             // 08:00.
             s.setStartDate(at(2009, 3, 4, 10, 30));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             hourly8to18(s);
         },
         {{kEmpty, at(2009, 3, 4, 11)},
          {at(2009, 3, 4, 18), at(2009, 3, 5, 8)},
          {at(2009, 3, 6, 18), at(2009, 3, 9, 8)}}},
        {"weekly on Monday: the time found on the Wednesday start stays",
         [](Schedule& s) {
             // A new weekly schedule defaults to Monday. The start's 14:00 carries over to the
             // first Monday, 2009-03-09, and the hours after it run to 18:00.
             s.setStartDate(at(2009, 3, 4, 14));
             s.setRecurringType(ScheduleRecurringKind::Weekly);
             hourly8to18(s);
         },
         {{kEmpty, at(2009, 3, 9, 14)},
          {{}, at(2009, 3, 9, 15)},
          {{}, at(2009, 3, 9, 16)},
          {{}, at(2009, 3, 9, 17)},
          {{}, at(2009, 3, 9, 18)},
          {{}, at(2009, 3, 16, 8)}}},
        {"fortnightly on Monday and Friday, once a day",
         [](Schedule& s) {
             // Starting Wednesday 2009-03-04, the fires are Friday the 6th and Monday the 9th,
             // then a week is skipped to the 20th and 23rd. With an interval of 0 each day fires
             // once at 00:00.
             s.setStartDate(at(2009, 3, 4));
             s.setRecurringType(ScheduleRecurringKind::Weekly);
             s.weekly().setDaysOfWeek(weekDaySet(ScheduleWeekDay::Monday) | weekDaySet(ScheduleWeekDay::Friday));
             s.weekly().setInterval(2);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 3, 6)},
          {{}, at(2009, 3, 9)},
          {{}, at(2009, 3, 20)},
          {{}, at(2009, 3, 23)},
          {{}, at(2009, 4, 3)},
          {{}, at(2009, 4, 6)}}},
        {"every third day",
         [](Schedule& s) {
             // Days are counted from the start, not from the asked moment: asking from the 5th
             // still gives the 7th (4, 7, 10).
             s.setStartDate(at(2009, 3, 4));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.daily().setInterval(3);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 3, 4)}, {{}, at(2009, 3, 7)}, {{}, at(2009, 3, 10)}, {at(2009, 3, 5), at(2009, 3, 7)}}},
        {"a day-frequency interval of 0 fires once per day at the start time",
         [](Schedule& s) {
             // With an interval of 0 the end time drops to the start time, so each day fires only
             // at 09:00.
             s.setStartDate(at(2009, 3, 4));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.daily().setEveryWeekDay(false);
             s.dailyFreq().setStartTime(hours(9));
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 3, 4, 9)}, {{}, at(2009, 3, 5, 9)}, {{}, at(2009, 3, 6, 9)}}},
        {"one shot",
         [](Schedule& s) { s.setStartDate(at(2009, 3, 4, 12)); },
         {{at(2009, 3, 4, 11), at(2009, 3, 4, 12)}, {{}, kEmpty}, {kEmpty, kEmpty}}},
        {"one shot asked after its start",
         [](Schedule& s) { s.setStartDate(at(2009, 3, 4, 12)); },
         {{at(2009, 3, 4, 13), kEmpty}, {kEmpty, at(2009, 3, 4, 12)}}},
        {"three triggers, then the count ends it",
         [](Schedule& s) {
             // The default step of 500 ms from 00:00 gives 00:00:00.000, .500 and 00:00:01.000;
             // the fourth step is stopped by the count of 3.
             s.setStartDate(at(2009, 3, 4));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.setEndType(ScheduleEndKind::TriggerCount);
             s.setEndCount(3);
         },
         {{kEmpty, at(2009, 3, 4)}, {{}, at(2009, 3, 4, 0, 0, 0, 500)}, {{}, at(2009, 3, 4, 0, 0, 1)}, {{}, kEmpty}}},
        {"a trigger count of 0 gives none",
         [](Schedule& s) {
             // The end count stays at its default, 0, so not even the first trigger is given.
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.setEndType(ScheduleEndKind::TriggerCount);
         },
         {{kEmpty, kEmpty}}},
        {"a day count of 1 gives the whole first day and nothing after it",
         [](Schedule& s) {
             // Starting at 16:00 with one day allowed gives 16:00, 17:00 and 18:00, then nothing.
             s.setStartDate(at(2009, 3, 4, 16));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.daily().setEveryWeekDay(false);
             hourly8to18(s);
             s.setEndType(ScheduleEndKind::DayCount);
             s.setEndCount(1);
         },
         {{kEmpty, at(2009, 3, 4, 16)}, {{}, at(2009, 3, 4, 17)}, {{}, at(2009, 3, 4, 18)}, {{}, kEmpty}}},
        {"an end date: the trigger exactly on it is the last",
         [](Schedule& s) {
             s.setStartDate(at(2009, 3, 4));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.daily().setEveryWeekDay(false);
             s.dailyFreq().setStartTime(hours(10));
             s.dailyFreq().setInterval(0);
             s.setEndType(ScheduleEndKind::Date);
             // The end is inclusive: a trigger exactly at the end date still fires.
             s.setEndDate(at(2009, 3, 5, 10));
         },
         {{kEmpty, at(2009, 3, 4, 10)}, {{}, at(2009, 3, 5, 10)}, {{}, kEmpty}}},
        {"monthly on day 31 takes the last day of shorter months",
         [](Schedule& s) {
             s.setStartDate(at(2009, 1, 1));
             s.setRecurringType(ScheduleRecurringKind::Monthly);
             // Day 31 is clamped to each month's length: 28 in February 2009, 30 in April and 29
             // in leap-year February 2012.
             s.monthly().setDay(31);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 1, 31)},
          {{}, at(2009, 2, 28)},
          {{}, at(2009, 3, 31)},
          {{}, at(2009, 4, 30)},
          {at(2012, 1, 31), at(2012, 2, 29)}}},
        {"monthly on the last-but-one day",
         [](Schedule& s) {
             s.setStartDate(at(2009, 1, 1));
             s.setRecurringType(ScheduleRecurringKind::Monthly);
             s.monthly().setIndexKind(ScheduleIndexKind::Day);
             // An index of -2 counts back from the end: 30 of 31 in January, 27 of 28 in February.
             s.monthly().setIndexValue(-2);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 1, 30)}, {{}, at(2009, 2, 27)}, {{}, at(2009, 3, 30)}}},
        {"monthly on the second weekend day, in a month that starts on a Sunday",
         [](Schedule& s) {
             // March 2009's weekend days begin Sunday the 1st, then Saturday the 7th, so the 7th
             // is the second. April starts on a Wednesday, so its weekend days are the 4th and
             // 5th, giving the 5th.
             s.setStartDate(at(2009, 3, 1));
             s.setRecurringType(ScheduleRecurringKind::Monthly);
             s.monthly().setIndexKind(ScheduleIndexKind::WeekendDay);
             s.monthly().setIndexValue(2);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 3, 7)}, {{}, at(2009, 4, 5)}}},
        {"every 12 months on the 15th",
         [](Schedule& s) {
             s.setStartDate(at(2009, 12, 15));
             s.setRecurringType(ScheduleRecurringKind::Monthly);
             s.monthly().setDay(15);
             // An interval of 12 months from December 2009 gives December 2010.
             s.monthly().setInterval(12);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(2009, 12, 15)}, {{}, at(2010, 12, 15)}}},
        {"yearly on March 15",
         [](Schedule& s) {
             // Asked from 2010-01-10, the first match is March 15 of that year, then one year on.
             s.setStartDate(at(2009, 3, 4));
             s.setRecurringType(ScheduleRecurringKind::Yearly);
             s.yearly().setMonth(3);
             s.yearly().setDay(15);
             s.dailyFreq().setInterval(0);
         },
         {{at(2010, 1, 10), at(2010, 3, 15)}, {{}, at(2011, 3, 15)}}},
        {"a moment on the start day before the start time is not moved to the start",
         [](Schedule& s) {
             // Asked from 09:00 on the start day, the next hour on the grid is 10:00; it is not
             // moved to the 10:30 start.
             s.setStartDate(at(2009, 3, 4, 10, 30));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             hourly8to18(s);
         },
         {{at(2009, 3, 4, 9), at(2009, 3, 4, 10)}}},
        {"the calendar ends at 9999-12-31",
         [](Schedule& s) {
             // Stepping past 9999-12-31 gives empty rather than a date outside the calendar.
             s.setStartDate(at(9999, 12, 30));
             s.setRecurringType(ScheduleRecurringKind::Daily);
             s.daily().setEveryWeekDay(false);
             s.dailyFreq().setInterval(0);
         },
         {{kEmpty, at(9999, 12, 30)}, {{}, at(9999, 12, 31)}, {{}, kEmpty}}},
    };
    return all;
}

TEST(Schedule, WorkedExamples) {
    // The clock only feeds default start dates; every example sets its own start.
    const ManualClock clock(std::chrono::system_clock::now());
    for (const Example& example : examples()) {
        Schedule schedule(clock);
        example.setUp(schedule);
        ScheduleStamp previous = kEmpty;
        int index = 0;
        for (const Step& step : example.steps) {
            // Missing from-values chain from the previous result, which starts as kEmpty.
            const ScheduleStamp from = step.from.value_or(previous);
            previous = schedule.stepFrom(from);
            EXPECT_EQ(show(previous), show(step.expected))
                << example.name << ", step " << index << " from " << show(from);
            ++index;
        }
    }
}

// Starting 2026-12-08 at 09:00 with now at 2026-12-11 15:00, the 8th to the 11th were missed
// (four) and the 12th is next. Counting all of them makes five triggers over five days.
TEST(Schedule, CountMissedHandsOutEveryMissedTrigger) {
    // Now is 2026-12-11 15:00; a once-a-day schedule at 09:00 started three days ago.
    ManualClock clock;
    clock.set(std::chrono::system_clock::now());
    Schedule schedule(clock);
    const ScheduleStamp now = at(2026, 12, 11, 15);
    schedule.setStartDate(at(2026, 12, 8, 9));
    schedule.setRecurringType(ScheduleRecurringKind::Daily);
    schedule.daily().setEveryWeekDay(false);
    schedule.dailyFreq().setStartTime(hours(9));
    schedule.dailyFreq().setInterval(0);
    schedule.clearCounters();
    EXPECT_EQ(show(schedule.nextTriggerFrom(now, true)), show(at(2026, 12, 12, 9)));
    EXPECT_EQ(schedule.triggerCount(), 5u);
    EXPECT_EQ(schedule.dayCount(), 5u);
    EXPECT_EQ(schedule.lastTriggered(), at(2026, 12, 12, 9));

    // Without counting, only the next one is handed out.
    schedule.clearCounters();
    // Without counting only the returned trigger is counted, so the count is 1 and lastTriggered
    // is the 12th.
    EXPECT_EQ(show(schedule.nextTriggerFrom(now, false)), show(at(2026, 12, 12, 9)));
    EXPECT_EQ(schedule.triggerCount(), 1u);
    // nextTrigger steps from the last trigger.
    EXPECT_EQ(show(schedule.nextTrigger()), show(at(2026, 12, 13, 9)));
}

// The shot at 12:00 has passed when asked from 13:00. It is still counted and recorded as
// lastTriggered before the walk returns empty.
TEST(Schedule, OneShotWalkCountsItBeforeGivingUp) {
    const ManualClock clock;
    Schedule schedule(clock);
    schedule.setStartDate(at(2009, 3, 4, 12));
    schedule.clearCounters();
    EXPECT_EQ(schedule.nextTriggerFrom(at(2009, 3, 4, 13), true), kEmpty);
    EXPECT_EQ(schedule.triggerCount(), 1u);
    EXPECT_EQ(schedule.lastTriggered(), at(2009, 3, 4, 12));
}

TEST(Schedule, NewScheduleValues) {
    ManualClock clock;
    // 1,800,000,000 s plus 789 ms. The default start drops the 789 ms, so it is now's time minus
    // 789.
    clock.set(std::chrono::system_clock::from_time_t(1'800'000'000) + std::chrono::milliseconds(789));
    Schedule s(clock);
    const ScheduleStamp now = nowStamp(clock);
    EXPECT_EQ(s.startDate().date, now.date);
    EXPECT_EQ(s.startDate().time, now.time - 789);
    EXPECT_EQ(s.recurringType(), ScheduleRecurringKind::OneShot);
    EXPECT_EQ(s.endType(), ScheduleEndKind::None);
    EXPECT_EQ(s.endDate(), (ScheduleStamp{0, 0}));
    EXPECT_EQ(s.lastTriggered(), (ScheduleStamp{0, 0}));
    EXPECT_EQ(s.dailyFreq().startTime(), 0u);
    EXPECT_EQ(s.dailyFreq().endTime(), 86'399'999u);
    EXPECT_EQ(s.dailyFreq().interval(), 500u);
    s.setRecurringType(ScheduleRecurringKind::Daily);
    EXPECT_TRUE(s.daily().everyWeekDay());
    EXPECT_EQ(s.daily().interval(), 0u);  // reads 0 while every weekday
    s.setRecurringType(ScheduleRecurringKind::Weekly);
    EXPECT_EQ(s.weekly().daysOfWeek(), weekDaySet(ScheduleWeekDay::Monday));
    s.setRecurringType(ScheduleRecurringKind::Yearly);
    EXPECT_EQ(s.yearly().month(), 1);
    EXPECT_EQ(s.yearly().day(), 1);
    EXPECT_EQ(s.yearly().indexKind(), ScheduleIndexKind::None);
}

TEST(Schedule, WriteRules) {
    const ManualClock clock;
    Schedule s(clock);
    // freq is used for every check below, and they read back through it.
    auto freq = s.dailyFreq();
    EXPECT_EQ(errorOf([&] { freq.setStartTime(86'400'000); }), "Invalid time specification");
    freq.setEndTime(hours(10));
    freq.setStartTime(hours(12));
    // Setting a start after the end raises the end, but lowering the end below the start
    // afterwards is refused.
    EXPECT_EQ(freq.endTime(), hours(12));  // raised to the new start
    EXPECT_EQ(errorOf([&] { freq.setEndTime(hours(11)); }), "End time can not be before start time");
    EXPECT_EQ(errorOf([&] { freq.setEndTime(86'400'000); }), "Invalid time specification");
    EXPECT_EQ(errorOf([&] { freq.setInterval(86'400'000); }), "Invalid time specification");
    freq.setEndTime(hours(20));
    // An interval of 0 reads back as 1 and pulls the end down to the start, so the earlier end of
    // 20:00 becomes 12:00.
    freq.setInterval(0);
    EXPECT_EQ(freq.endTime(), hours(12));
    EXPECT_EQ(freq.interval(), 1u);

    s.setRecurringType(ScheduleRecurringKind::Daily);
    EXPECT_EQ(errorOf([&] { s.daily().setInterval(0); }), "Interval should be larger than 0");
    s.daily().setInterval(4);
    EXPECT_FALSE(s.daily().everyWeekDay());
    EXPECT_EQ(s.daily().interval(), 4u);

    s.setRecurringType(ScheduleRecurringKind::Weekly);
    EXPECT_EQ(errorOf([&] { s.weekly().setDaysOfWeek(0); }), "At least one day of the week should be specified");
    EXPECT_EQ(errorOf([&] { s.weekly().setDaysOfWeek(0x80); }), "At least one day of the week should be specified");
    EXPECT_EQ(errorOf([&] { s.weekly().setInterval(0); }), "Interval should be larger than 0");

    // Both kinds run the same checks through MonthlySchedule. Under the default index kind None
    // the index value is refused, and under a weekday kind the day is refused.
    for (ScheduleRecurringKind kind : {ScheduleRecurringKind::Monthly, ScheduleRecurringKind::Yearly}) {
        s.setRecurringType(kind);
        MonthlySchedule part =
            kind == ScheduleRecurringKind::Monthly ? s.monthly() : static_cast<MonthlySchedule>(s.yearly());
        EXPECT_EQ(errorOf([&] { part.indexValue(); }), "Property IndexValue not supported for current IndexKind");
        EXPECT_EQ(errorOf([&] { part.setIndexValue(2); }), "Property IndexValue not supported for current IndexKind");
        EXPECT_EQ(errorOf([&] { part.setDay(0); }), "Day values should fall in the range 1 .. 31");
        EXPECT_EQ(errorOf([&] { part.setDay(32); }), "Day values should fall in the range 1 .. 31");
        EXPECT_EQ(errorOf([&] { part.setInterval(0); }), "Interval should be larger than 0");
        part.setIndexKind(ScheduleIndexKind::Friday);
        EXPECT_EQ(errorOf([&] { part.setIndexValue(0); }), "IndexValue can not be 0");
        EXPECT_EQ(errorOf([&] { part.setDay(5); }), "Property Day not supported for current IndexKind");
        // A refused index kind leaves the previous one, Friday, in place.
        EXPECT_EQ(errorOf([&] { part.setIndexKind(static_cast<ScheduleIndexKind>(11)); }),
                  "IndexKind 11 is not one of sikNone .. sikSunday");
        EXPECT_EQ(part.indexKind(), ScheduleIndexKind::Friday);
    }
    EXPECT_EQ(errorOf([&] { s.yearly().setMonth(13); }), "Month values should fall in the range 1 .. 12");
    EXPECT_EQ(errorOf([&] { s.yearly().setMonth(0); }), "Month values should fall in the range 1 .. 12");
}

// Each kind-specific part throws unless the schedule has that recurring type; dailyFreq serves
// every type.
TEST(Schedule, PartsRefuseAccessUnderAnotherRecurringType) {
    const ManualClock clock;
    Schedule s(clock);
    s.setRecurringType(ScheduleRecurringKind::Weekly);
    EXPECT_EQ(errorOf([&] { s.daily().everyWeekDay(); }),
              "The srkDaily settings do not apply to a schedule of type srkWeekly");
    EXPECT_EQ(errorOf([&] { s.monthly().setDay(3); }),
              "The srkMonthly settings do not apply to a schedule of type srkWeekly");
    EXPECT_EQ(errorOf([&] { s.yearly().month(); }),
              "The srkYearly settings do not apply to a schedule of type srkWeekly");
    EXPECT_NO_THROW(s.dailyFreq().setStartTime(5));  // the day frequency serves every kind
    s.setRecurringType(ScheduleRecurringKind::Monthly);
    s.monthly().setDay(3);
    s.setRecurringType(ScheduleRecurringKind::Yearly);
    EXPECT_EQ(s.yearly().day(), 1);  // the monthly and yearly parts are separate
}

TEST(Schedule, ValuesOutsideTheEnumerations) {
    const ManualClock clock;
    Schedule s(clock);
    s.setStartDate(at(2009, 3, 4));
    // A kind outside the enumeration gives no trigger and counts nothing.
    s.setRecurringType(static_cast<ScheduleRecurringKind>(9));
    EXPECT_EQ(s.stepFrom(kEmpty), kEmpty);
    EXPECT_EQ(s.nextTriggerFrom(at(2010, 1, 1), true), kEmpty);
    EXPECT_EQ(s.triggerCount(), 0u);

    s.setRecurringType(ScheduleRecurringKind::OneShot);
    // An end kind outside the enumeration applies no end, so the one-shot still fires at its
    // start.
    s.setEndType(static_cast<ScheduleEndKind>(7));  // no end check
    EXPECT_EQ(s.stepFrom(kEmpty), at(2009, 3, 4));
}

TEST(Schedule, StartDatesOutsideTheCalendarGiveNoTrigger) {
    const ManualClock clock;
    for (ScheduleRecurringKind kind : {ScheduleRecurringKind::Daily, ScheduleRecurringKind::Weekly,
                                       ScheduleRecurringKind::Monthly, ScheduleRecurringKind::Yearly}) {
        // The cases are dates before the calendar, dates after kLastDate, and times far outside
        // the day. Together with intervals of UINT32_MAX, none of them may throw.
        for (ScheduleStamp start : {ScheduleStamp{0, -5}, ScheduleStamp{0, kLastDate + 10},
                                    ScheduleStamp{INT32_MIN, INT32_MAX}, ScheduleStamp{INT32_MAX, kLastDate}}) {
            Schedule s(clock);
            s.setStartDate(start);
            s.setRecurringType(kind);
            if (kind == ScheduleRecurringKind::Monthly) s.monthly().setInterval(UINT32_MAX);
            if (kind == ScheduleRecurringKind::Yearly) s.yearly().setInterval(UINT32_MAX);
            EXPECT_NO_THROW(s.stepFrom(kEmpty));
            EXPECT_NO_THROW(s.nextTriggerFrom({0, kLastDate}, true));
        }
    }
}

TEST(Schedule, TargetDays) {
    const ManualClock clock;
    Schedule s(clock);
    s.setRecurringType(ScheduleRecurringKind::Monthly);
    auto m = s.monthly();
    struct Case {
        ScheduleIndexKind kind;
        std::int32_t value;
        int expected;  // in March 2009: starts on a Sunday, 31 days
    };
    // In March 2009 the index is clamped to the matches that exist. Day 40 gives 31, while -40 and
    // INT32_MIN give 1. There are only four Wednesdays (4–25) and four Fridays (6–27), so
    // Wednesday 5 gives the 25th and Friday -5 the 6th. Weekend days number nine, ending on the
    // 29th, so index 9 gives 29 and -2 gives 28. WeekDay 1 is Monday the 2nd because the 1st is a
    // Sunday.
    const Case cases[] = {
        {ScheduleIndexKind::Day, 1, 1},         {ScheduleIndexKind::Day, -1, 31},
        {ScheduleIndexKind::Day, 40, 31},       {ScheduleIndexKind::Day, -2, 30},
        {ScheduleIndexKind::Day, -31, 1},       {ScheduleIndexKind::Day, -40, 1},
        {ScheduleIndexKind::Day, INT32_MIN, 1}, {ScheduleIndexKind::WeekDay, 1, 2},
        {ScheduleIndexKind::WeekDay, -1, 31},   {ScheduleIndexKind::WeekDay, 5, 6},
        {ScheduleIndexKind::WeekDay, 30, 31},   {ScheduleIndexKind::WeekDay, -30, 2},
        {ScheduleIndexKind::WeekendDay, 2, 7},  {ScheduleIndexKind::WeekendDay, -2, 28},
        {ScheduleIndexKind::WeekendDay, 9, 29}, {ScheduleIndexKind::Monday, 4, 23},
        {ScheduleIndexKind::Monday, 5, 30},     {ScheduleIndexKind::Tuesday, 5, 31},
        {ScheduleIndexKind::Wednesday, 5, 25},  {ScheduleIndexKind::Sunday, 1, 1},
        {ScheduleIndexKind::Saturday, -1, 28},  {ScheduleIndexKind::Friday, -5, 6},
        {ScheduleIndexKind::Thursday, 2, 12},
    };
    for (const auto& c : cases) {
        m.setIndexKind(c.kind);
        m.setIndexValue(c.value);
        // targetDay reads the index rule that was just set on the schedule's monthly part through
        // m.
        EXPECT_EQ(s.targetDay(2009, 3), c.expected) << int(c.kind) << " " << c.value;
    }
}

}  // namespace
}  // namespace orvalo
