/*
 * Checks that crontabSchedule and systemdCalendar turn a Schedule into calendar lines, or into no
 * lines with a whyNot reason, judged against the fixed moment kNow. Cron-typed schedules come from
 * fromCron, and the others come from made, which takes a recurring kind and a window inside the
 * day. Each test compares the lines from both exporters and, where one refuses, its exact reason
 * text. Together the cases show three things: a rule may split across several lines, systemd can
 * express some rules cron cannot, and a refusal always comes with empty lines.
 */
#include "schedule/schedule_export.h"

#include <functional>
#include <gtest/gtest.h>

#include "schedule/cron_expression.h"

namespace orvalo {
namespace {

using Lines = std::vector<std::string>;
// The time is in milliseconds since midnight: (10*3600 + 20*60 + 30) * 1000 = 37,230,000 ms, which
// is 10:20:30 on 2027-01-15. The refusal texts depend on this moment, for example "later than now"
// and "which has passed".
const ScheduleStamp kNow{(10 * 3600 + 20 * 60 + 30) * 1000, dateOf(2027, 1, 15)};

// The start is midnight ten days before kNow, so it has already passed and the later-start refusal
// cannot apply; the cron expression alone decides the lines.
Schedule fromCron(const char* expression) {
    Schedule s;
    s.setStartDate({0, kNow.date - 10});
    s.setRecurringType(ScheduleRecurringKind::Cron);
    s.setCron(expression);
    return s;
}

// A schedule started long ago at midnight, shaped by the given change.
Schedule made(ScheduleRecurringKind kind, std::uint32_t start, std::uint32_t end, std::uint32_t step,
              const std::function<void(Schedule&)>& shape = {}) {
    Schedule s;
    // A start on 2026-01-01 lies well before kNow, so the schedule's first day is over and a
    // partial first day cannot block export.
    s.setStartDate({0, dateOf(2026, 1, 1)});
    // The kind is set before shape runs, because a part such as daily() or weekly() refuses access
    // under another recurring type.
    s.setRecurringType(kind);
    s.dailyFreq().setStartTime(start);
    s.dailyFreq().setEndTime(end);
    // start, end and step are milliseconds since midnight. A step of 0 pulls the end back to the
    // start, so the schedule fires once a day at start.
    s.dailyFreq().setInterval(step);
    if (shape) shape(s);
    return s;
}

// Both are in milliseconds, the unit that dailyFreq times use.
constexpr std::uint32_t kHour = 3'600'000, kMinute = 60'000;

// The lines both formats give for cron schedules: the expression as written for
// cron; for systemd, whose day fields must both match, two lines for cron's
// either-day rule.
TEST(ScheduleExport, CronShapedSchedulesComeOutAsTheirLines) {
    // Each case holds a cron expression and the lines each exporter should give. An empty vector
    // means that exporter refuses, as both do for @reboot, which names no calendar moment.
    const struct {
        const char* cron;
        Lines crontab;
        Lines systemd;
    } cases[] = {
        {"30 2 * * 1-5", {"30 2 * * 1-5"}, {"Mon..Fri *-*-* 02:30:00"}},
        {"*/15 8-17 * * *", {"*/15 8-17 * * *"}, {"*-*-* 08..17:00/15:00"}},
        {"5 4 * * sun", {"5 4 * * sun"}, {"Sun *-*-* 04:05:00"}},
        {"0 0 * * 0,6", {"0 0 * * 0,6"}, {"Sat,Sun *-*-* 00:00:00"}},
        {"@monthly", {"@monthly"}, {"*-*-01 00:00:00"}},
        {"0 0 1 */3 *", {"0 0 1 */3 *"}, {"*-01/3-01 00:00:00"}},
        {"0 12 15 6 *", {"0 12 15 6 *"}, {"*-06-15 12:00:00"}},
        {"* * * * *", {"* * * * *"}, {"*-*-* *:*:00"}},
        {"0 0 */2 * *", {"0 0 */2 * *"}, {"*-*-01/2 00:00:00"}},
        {"0 0 */2 * fri", {"0 0 */2 * fri"}, {"Fri *-*-01/2 00:00:00"}},
        {"30 4 1,15 * 5", {"30 4 1,15 * 5"}, {"Mon..Thu,Sat,Sun *-*-01,15 04:30:00", "Fri *-*-* 04:30:00"}},
        {"0 * * 3 *", {"0 * * 3 *"}, {"*-03-* *:00:00"}},
        {"@reboot", {}, {}},
    };
    // Each failure message appends whyNot, so a refusal shows its reason next to the lines that
    // were expected. Crontab lines repeat the expression as written, including "@monthly" and
    // "sun".
    for (const auto& c : cases) {
        const Schedule s = fromCron(c.cron);
        EXPECT_EQ(crontabSchedule(s, kNow).lines, c.crontab) << c.cron << ": " << crontabSchedule(s, kNow).whyNot;
        EXPECT_EQ(systemdCalendar(s, kNow).lines, c.systemd) << c.cron << ": " << systemdCalendar(s, kNow).whyNot;
    }
}

// Where one line cannot hold the times or days, several do, each moment in one.
TEST(ScheduleExport, TimesAndDaysThatNeedSeveralLines) {
    // This fires every 90 minutes from 00:00 to 23:59:59.999, giving 00:00, 01:30, 03:00 and so
    // on. Minute 0 falls on hours 0, 3, …, 21 and minute 30 on hours 1, 4, …, 22, which takes two
    // cron lines stepping by 3 hours.
    const Schedule every90 =
        made(ScheduleRecurringKind::Daily, 0, 86'399'999, 90 * kMinute, [](Schedule& s) { s.daily().setInterval(1); });
    EXPECT_EQ(crontabSchedule(every90, kNow).lines, (Lines{"0 */3 * * *", "30 1-23/3 * * *"}));
    EXPECT_EQ(systemdCalendar(every90, kNow).lines, (Lines{"*-*-* 00/3:00:00", "*-*-* 01/3:30:00"}));
    // February has no 30th, so the schedule takes February's last day. Every other month has a
    // 30th and shares one line, while "*-02~01" covers February.
    const Schedule day30 =
        made(ScheduleRecurringKind::Monthly, 9 * kHour, 9 * kHour, 0, [](Schedule& s) { s.monthly().setDay(30); });
    EXPECT_EQ(systemdCalendar(day30, kNow).lines, (Lines{"*-01,03..12-30 09:00:00", "*-02~01 09:00:00"}));
}

// systemd reaches where cron's fields do not: seconds, last days, the n-th weekday
// of a month, one moment.
TEST(ScheduleExport, SystemdSaysWhatCronCannot) {
    // Builds a monthly schedule that fires once at 18:00, with its day rule set by the given
    // function on the schedule's monthly part.
    const auto monthly = [](const std::function<void(MonthlySchedule)>& day) {
        return made(ScheduleRecurringKind::Monthly, 18 * kHour, 18 * kHour, 0, [&](Schedule& s) { day(s.monthly()); });
    };
    Schedule once;
    // The recurring kind is left at its default, OneShot, starting 2027-03-05 10:00, after kNow,
    // so it names a single moment that is still ahead.
    once.setStartDate({10 * kHour, dateOf(2027, 3, 5)});
    const struct {
        const char* what;
        Schedule schedule;
        Lines systemd;
        const char* cronReason;
    } cases[] = {
        {"every 10 s for an hour",
         made(ScheduleRecurringKind::Daily, 8 * kHour, 8 * kHour + 59 * kMinute + 50'000, 10'000,
              [](Schedule& s) { s.daily().setInterval(1); }),
         {"*-*-* 08:*:00/10"},
         "it fires at seconds within the minute, and cron at whole minutes"},
        {"day 31, the last day of shorter months",
         monthly([](MonthlySchedule m) { m.setDay(31); }),
         {"*-*~01 18:00:00"},
         "it fires on the last days of shorter months, which cron's fields cannot say"},
        {"the last Friday",
         monthly([](MonthlySchedule m) {
             m.setIndexKind(ScheduleIndexKind::Friday);
             m.setIndexValue(-1);
         }),
         {"Fri *-*~01..07 18:00:00"},
         "it fires on a weekday counted in the month, which cron's fields cannot say (a day of the month beside a "
         "weekday means either of them)"},
        {"the second Monday",
         monthly([](MonthlySchedule m) {
             m.setIndexKind(ScheduleIndexKind::Monday);
             m.setIndexValue(2);
         }),
         {"Mon *-*-08..14 18:00:00"},
         "it fires on a weekday counted in the month, which cron's fields cannot say (a day of the month beside a "
         "weekday means either of them)"},
        {"the third day from the end",
         monthly([](MonthlySchedule m) {
             m.setIndexKind(ScheduleIndexKind::Day);
             m.setIndexValue(-3);
         }),
         {"*-*~03 18:00:00"},
         "it fires on the last days of shorter months, which cron's fields cannot say"},
        {"once",
         once,
         {"2027-03-05 10:00:00"},
         "it fires once, at 2027-03-05 10:00:00, and a crontab line fires every year"},
    };
    // For each case systemd must give exactly the expected lines, and cron must give no lines and
    // exactly the stated reason.
    for (const auto& c : cases) {
        EXPECT_EQ(systemdCalendar(c.schedule, kNow).lines, c.systemd)
            << c.what << ": " << systemdCalendar(c.schedule, kNow).whyNot;
        EXPECT_EQ(crontabSchedule(c.schedule, kNow).whyNot, c.cronReason) << c.what;
        EXPECT_TRUE(crontabSchedule(c.schedule, kNow).lines.empty()) << c.what;
    }
}

// What neither format can say gets its reason, and no lines.
TEST(ScheduleExport, RefusedWithTheReason) {
    Schedule later = fromCron("@daily");
    // kNow.date + 3 is 2027-01-18, the start that the "later start" reason names.
    later.setStartDate({0, kNow.date + 3});
    Schedule counted = fromCron("@daily");
    counted.setEndType(ScheduleEndKind::TriggerCount);
    // An end after 5 triggers has no calendar form, so both exporters must refuse.
    counted.setEndCount(5);
    Schedule passed;
    // A one-shot in 2026 has already passed at kNow; only systemd's wording is checked, at the end
    // of the test.
    passed.setStartDate({10 * kHour, dateOf(2026, 3, 5)});
    // Started at 12:00 on a Thursday: its first Sunday, still ahead,
    // fires from 12:00 on only.
    Schedule startedMidday = made(ScheduleRecurringKind::Weekly, 0, 23 * kHour, kHour,
                                  [](Schedule& s) { s.weekly().setDaysOfWeek(weekDaySet(ScheduleWeekDay::Sunday)); });
    // The start time of 12:00 carries over to the first matching day, Sunday 2027-01-17, which is
    // after kNow. That day therefore lacks its morning hours and no single line fits it.
    startedMidday.setStartDate({12 * kHour, dateOf(2027, 1, 14)});
    const Schedule sevenSeconds =
        made(ScheduleRecurringKind::Daily, 0, 86'399'999, 7'000, [](Schedule& s) { s.daily().setInterval(1); });
    const struct {
        const char* what;
        Schedule schedule;
        std::string reason;  // the systemd timer's; cron's says "cron" instead
    } cases[] = {
        {"every 2 days", made(ScheduleRecurringKind::Daily, 0, 0, 0, [](Schedule& s) { s.daily().setInterval(2); }),
         "it fires every 2 days, counted across month ends, which a systemd timer cannot count"},
        {"every 2 weeks", made(ScheduleRecurringKind::Weekly, 0, 0, 0, [](Schedule& s) { s.weekly().setInterval(2); }),
         "it fires every 2 weeks, which a systemd timer cannot count"},
        {"every 5 months",
         made(ScheduleRecurringKind::Monthly, 0, 0, 0, [](Schedule& s) { s.monthly().setInterval(5); }),
         "it fires every 5 months, counted across year ends, which a systemd timer cannot count"},
        {"an end count", counted, "it ends after 5 runs, and a systemd timer has none"},
        {"a later start", later, "it starts at 2027-01-18 00:00:00, later than now, and a systemd timer has none"},
        {"the first day", startedMidday,
         "on its first day, 2027-01-17, it fires from 12:00:00 on only; export it after that day"},
        {"every 7 seconds all day", sevenSeconds, "it needs 49 lines; at most 48 are written for one event"},
        {"every 500 ms",
         made(ScheduleRecurringKind::Daily, 0, kHour, 500, [](Schedule& s) { s.daily().setInterval(1); }),
         "it fires at fractions of a second, and a systemd timer at whole seconds"},
    };
    // Only systemd's reason is compared word for word. Cron's wording differs, so the test just
    // checks that cron gives a reason and no lines.
    for (const auto& c : cases) {
        const ScheduleExport systemd = systemdCalendar(c.schedule, kNow);
        EXPECT_TRUE(systemd.lines.empty()) << c.what;
        EXPECT_EQ(systemd.whyNot, c.reason) << c.what;
        EXPECT_TRUE(crontabSchedule(c.schedule, kNow).lines.empty()) << c.what;
        EXPECT_FALSE(crontabSchedule(c.schedule, kNow).whyNot.empty()) << c.what;
    }
    // The passed one-shot gets its own reason, quoting the moment it fired.
    EXPECT_EQ(systemdCalendar(passed, kNow).whyNot, "it fired once, at 2026-03-05 10:00:00, which has passed");
}

}  // namespace
}  // namespace orvalo
