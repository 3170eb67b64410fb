/*
 * Tests the text form of a Schedule: sections opened by "# Schedule: ..." headers, each followed
 * by "key = value" lines that end in CR LF. scheduleToText is checked line for line for each
 * recurring kind. scheduleFromText is checked for leniency about blank lines, spacing, case,
 * weekday-set syntax, optional lines and plain millisecond numbers, and for the exact message of
 * each refused text. A round trip over generated schedules checks that writing, reading and
 * writing again gives the same text and that trigger counters are not carried over. The item-level
 * writeSchedule and readSchedule are checked to refuse active items and to leave the schedule
 * unchanged when a read fails.
 */
#include "schedule/schedule_text_store.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

#include "base/error.h"
#include "platform/main_loop.h"
#include "schedule/schedule_error.h"
#include "schedule/scheduled_events.h"
#include "schedule/scheduler_thread.h"
#include "schedule_generator.h"
#include "schedule_test_support.h"

namespace orvalo {
namespace {

using test::at;
using test::errorOf;
using test::hours;

// Joins lines with CR LF after each.
std::string lines(std::initializer_list<std::string_view> all) {
    std::string text;
    for (std::string_view line : all) {
        text += line;
        // Every line gets CR LF, the last one included, because the writer ends its final line the
        // same way.
        text += "\r\n";
    }
    return text;
}

// A single clock that every schedule, scheduler and engine in this file uses; no test here moves
// it.
const ManualClock kClock;

TEST(ScheduleText, WritesTheFortnightlyExampleLineForLine) {
    Schedule s(kClock);
    // Setting 8 o'clock as part of the start date is what makes Start.Time come out as
    // 08:00:00.000.
    s.setStartDate(at(2009, 3, 2, 8));
    s.setRecurringType(ScheduleRecurringKind::Weekly);
    s.dailyFreq().setStartTime(hours(8));
    s.dailyFreq().setEndTime(hours(17));
    s.dailyFreq().setInterval(hours(1));
    // The set of Monday and Friday is written as the comma-separated list "swdMonday, swdFriday".
    s.weekly().setDaysOfWeek(weekDaySet(ScheduleWeekDay::Monday) | weekDaySet(ScheduleWeekDay::Friday));
    s.weekly().setInterval(2);
    EXPECT_EQ(scheduleToText(s),
              lines({"# Schedule: Generic", "Start.Date = 2009/03/02", "Start.Time = 08:00:00.000",
                     "# Schedule: Recurring info", "Recur type = srkWeekly", "# Schedule: End info",
                     "End type = sekNone", "# Schedule: Day frequency", "Frequency start = 08:00:00.000",
                     "Frequency end = 17:00:00.000", "Frequency interval = 01:00:00.000", "# Schedule: Weekly info",
                     "Weekly days = swdMonday, swdFriday", "Weekly interval = 2"}));
}

TEST(ScheduleText, WritesEachKindsLines) {
    // A one-shot writes only the generic and recurring sections; 7 ms is written zero-padded as
    // ".007".
    Schedule oneShot(kClock);
    oneShot.setStartDate(at(2026, 12, 24, 18, 30, 5, 7));
    EXPECT_EQ(scheduleToText(oneShot),
              lines({"# Schedule: Generic", "Start.Date = 2026/12/24", "Start.Time = 18:30:05.007",
                     "# Schedule: Recurring info", "Recur type = srkOneShot"}));

    Schedule daily(kClock);
    daily.setStartDate(at(2026, 1, 1));
    daily.setRecurringType(ScheduleRecurringKind::Daily);
    // 6 h plus 30 × 60,000 ms is 06:30:00.000.
    daily.dailyFreq().setStartTime(hours(6) + 30 * 60'000);
    // In the expected text an interval of 0 appears as 00:00:00.001, and the end time, which is
    // never set, appears equal to the start.
    daily.dailyFreq().setInterval(0);
    daily.setEndType(ScheduleEndKind::TriggerCount);
    daily.setEndCount(10);
    EXPECT_EQ(scheduleToText(daily),
              lines({"# Schedule: Generic", "Start.Date = 2026/01/01", "Start.Time = 00:00:00.000",
                     "# Schedule: Recurring info", "Recur type = srkDaily", "# Schedule: End info",
                     "End type = sekTriggerCount", "End count = 10", "# Schedule: Day frequency",
                     "Frequency start = 06:30:00.000", "Frequency end = 06:30:00.000",
                     "Frequency interval = 00:00:00.001", "# Schedule: Daily info", "Daily every weekday = True"}));

    Schedule yearly(kClock);
    yearly.setStartDate(at(2026, 1, 1));
    yearly.setRecurringType(ScheduleRecurringKind::Yearly);
    yearly.yearly().setIndexKind(ScheduleIndexKind::WeekendDay);
    yearly.yearly().setIndexValue(-1);
    yearly.yearly().setMonth(3);
    yearly.setEndType(ScheduleEndKind::Date);
    yearly.setEndDate(at(2030, 12, 31, 23, 59, 59, 999));
    // Only substrings are checked here, so the test does not depend on the lines around the end
    // and yearly sections.
    const std::string text = scheduleToText(yearly);
    EXPECT_NE(text.find(lines({"End type = sekDate", "End.Date = 2030/12/31", "End.Time = 23:59:59.999"})),
              std::string::npos);
    EXPECT_NE(text.find(lines({"# Schedule: Yearly info", "Yearly index type = sikWeekendDay", "Yearly index = -1",
                               "Yearly month = 3", "Yearly interval = 1"})),
              std::string::npos);
}

TEST(ScheduleText, ReadsLenientlyAboutBlanksSpacesAndCase) {
    // The reader accepts a leading blank line, upper-case headers and keys, missing or extra
    // spaces around "=", a dashed date, frequency values given as plain milliseconds (28,800,000
    // is 8 h), a bracketed day list, and trailing text after the last section.
    const std::string text =
        "\r\n  # SCHEDULE: GENERIC  \r\n\r\n start.date=2009-03-02\r\nSTART.TIME   =   08:00:00.000\r\n"
        "# schedule: recurring info\r\nrecur TYPE = SRKWEEKLY\r\n# Schedule: End info\r\nEnd type = sekDayCount\r\n"
        "End count = 4\r\n# Schedule: Day frequency\r\nFrequency start = 28800000\r\nFrequency end = 17:00:00.000\r\n"
        "Frequency interval = 60000\r\n# Schedule: Weekly info\r\nWeekly days = [swdMonday,swdFriday]\r\n"
        "Weekly interval = 2\r\nanything after this is ignored";
    Schedule s = scheduleFromText(text, kClock);
    EXPECT_EQ(s.startDate(), at(2009, 3, 2, 8));
    EXPECT_EQ(s.recurringType(), ScheduleRecurringKind::Weekly);
    EXPECT_EQ(s.endType(), ScheduleEndKind::DayCount);
    EXPECT_EQ(s.endCount(), 4u);
    EXPECT_EQ(s.dailyFreq().startTime(), hours(8));
    EXPECT_EQ(s.dailyFreq().endTime(), hours(17));
    // "60000" is taken as a count of milliseconds, which is one minute.
    EXPECT_EQ(s.dailyFreq().interval(), 60'000u);
    EXPECT_EQ(s.weekly().daysOfWeek(), weekDaySet(ScheduleWeekDay::Monday) | weekDaySet(ScheduleWeekDay::Friday));
    EXPECT_EQ(s.weekly().interval(), 2u);
}

// A daily schedule whose text ends with the given lines after its day frequency.
std::string dailyText(std::initializer_list<std::string_view> tail, bool withFrequencyEnd = true) {
    std::string text = lines({"# Schedule: Generic", "Start.Date = 2009/03/02", "Start.Time = 00:00:00.000",
                              "# Schedule: Recurring info", "Recur type = srkDaily", "# Schedule: End info",
                              "End type = sekNone", "# Schedule: Day frequency", "Frequency start = 08:00:00.000"});
    // Without its end and interval lines, the day-frequency section holds only its start; this
    // lets tests check the defaults and the line order.
    if (withFrequencyEnd) text += lines({"Frequency end = 09:00:00.000", "Frequency interval = 00:30:00.000"});
    return text + lines(tail);
}

TEST(ScheduleText, DailyAndFrequencyLinesAreOptional) {
    // An empty daily section leaves every-weekday on.
    Schedule none = scheduleFromText(dailyText({"# Schedule: Daily info"}), kClock);
    EXPECT_TRUE(none.daily().everyWeekDay());
    // A "Daily interval" line turns every-weekday off even though the every-weekday line is
    // absent.
    Schedule third = scheduleFromText(dailyText({"# Schedule: Daily info", "Daily interval = 3"}), kClock);
    EXPECT_FALSE(third.daily().everyWeekDay());
    EXPECT_EQ(third.daily().interval(), 3u);
    // When both lines are present, the interval read last wins and every-weekday ends up off.
    Schedule both = scheduleFromText(
        dailyText({"# Schedule: Daily info", "Daily every weekday = True", "Daily interval = 3"}), kClock);
    EXPECT_FALSE(both.daily().everyWeekDay());
    EXPECT_EQ(both.daily().interval(), 3u);

    // A missing frequency end defaults to 86,399,999 ms (23:59:59.999), and a missing interval
    // defaults to 500 ms.
    Schedule noEnd = scheduleFromText(dailyText({"# Schedule: Daily info"}, false), kClock);
    EXPECT_EQ(noEnd.dailyFreq().startTime(), hours(8));
    EXPECT_EQ(noEnd.dailyFreq().endTime(), 86'399'999u);
    EXPECT_EQ(noEnd.dailyFreq().interval(), 500u);
}

TEST(ScheduleText, WeekdaySetSyntax) {
    // Each case pairs a day-list text with its bit mask: Monday is 0x01, Tuesday 0x02, up to
    // Sunday 0x40. A ".." range fills every bit between its ends, so Monday..Friday gives 0x1F.
    // Empty and repeated entries add nothing, so "swdSunday,,swdSunday" gives 0x40.
    const std::pair<const char*, ScheduleWeekDays> cases[] = {
        {"swdMonday, swdFriday", 0x11}, {"[swdMonday,swdFriday]", 0x11},      {"swdmonday , swdfriday", 0x11},
        {"swdMonday..swdFriday", 0x1F}, {"[swdSaturday .. swdSunday]", 0x60}, {"swdSunday,,swdSunday", 0x40},
        {"[swdTuesday]", 0x02},
    };
    for (const auto& [value, days] : cases) {
        std::string text = dailyText({});
        // The count of 8 is the length of "srkDaily", so only that word is swapped for
        // "srkWeekly".
        text.replace(text.find("srkDaily"), 8, "srkWeekly");
        text += lines({"# Schedule: Weekly info", std::string("Weekly days = ") + value, "Weekly interval = 1"});
        EXPECT_EQ(scheduleFromText(text, kClock).weekly().daysOfWeek(), days) << value;
    }
}

TEST(ScheduleText, RefusesBadTextsWithTheirMessages) {
    std::string weekly = dailyText({});
    weekly.replace(weekly.find("srkDaily"), 8, "srkWeekly");
    std::string monthly = dailyText({});
    monthly.replace(monthly.find("srkDaily"), 8, "srkMonthly");
    struct Case {
        std::string text;
        std::string message;
    };
    // Each text is refused with the message shown. A key with no "=" is reported as an incorrect
    // identifier. An impossible date such as Feb 30 fails at encoding. A negative count fails
    // integer parsing, and the only boolean accepted is True. A frequency interval placed where
    // the end line belongs breaks the structure. A monthly schedule of index kind sikNone expects
    // a day line, not an index line.
    const Case cases[] = {
        {"", "Incorrect structure found"},
        {"# Schedule: Generic\nStart.Date = 2009/03/02\n", "Incorrect structure found"},  // LF alone ends no line
        {lines({"# Schedule: Generic", "Begin.Date = 2009/03/02"}), "Incorrect identifier found"},
        {lines({"# Schedule: Generic", "Start.Date"}), "Incorrect identifier found"},
        {lines({"# Schedule: Generic", "Start.Date = 2009/02/30", "Start.Time = 00:00:00.000"}),
         "Invalid argument to date encode"},
        {lines({"# Schedule: Generic", "Start.Date = 20x9/03/02"}), "'20x9' is not a valid integer value"},
        {lines({"# Schedule: Generic", "Start.Date = 2009/03/02", "Start.Time = 25:00:00.000"}),
         "Invalid time specification"},
        {lines({"# Schedule: Generic", "Start.Date = 2009/03/02", "Start.Time = 00:00:00.000",
                "# Schedule: Recurring info", "Recur type = srkHourly"}),
         "Unknown identifier 'srkHourly'."},
        {dailyText({"# Schedule: Daily info", "Daily interval = 0"}), "Interval should be larger than 0"},
        {dailyText({"# Schedule: Daily info", "Daily interval = -3"}), "'-3' is not a valid integer value"},
        {dailyText({"# Schedule: Daily info", "Daily every weekday = Yes"}), "Unknown identifier 'Yes'."},
        {dailyText({"Frequency interval = 00:30:00.000"}, false), "Incorrect structure found"},
        {weekly + lines({"# Schedule: Weekly info", "Weekly days =", "Weekly interval = 1"}),
         "At least one day of the week should be specified"},
        {weekly + lines({"# Schedule: Weekly info", "Weekly days = swdMonday, swdFunday"}),
         "Unknown identifier 'swdFunday'."},
        {monthly + lines({"# Schedule: Monthly info", "Monthly index type = sikNone", "Monthly index = 2"}),
         "Incorrect identifier found"},
        {monthly + lines({"# Schedule: Monthly info", "Monthly index type = sikNone", "Monthly day = 32"}),
         "Day values should fall in the range 1 .. 31"},
    };
    // errorOf runs the read and returns the message it throws; the failing text is streamed out so
    // a broken case can be identified.
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { scheduleFromText(c.text, kClock); }), c.message) << c.text;

    std::string oneDigitHour = dailyText({"# Schedule: Daily info"}, false);
    // A one-digit hour does not match the HH:MM:SS.mmm form, so the value is parsed as a
    // millisecond integer and fails as one.
    oneDigitHour.replace(oneDigitHour.find("08:00:00.000"), 12, "8:00:00.000");
    EXPECT_EQ(errorOf([&] { scheduleFromText(oneDigitHour, kClock); }), "'8:00:00.000' is not a valid integer value");
}

TEST(ScheduleText, TheLastLineMayLackItsLineEnd) {
    std::string text = dailyText({"# Schedule: Daily info", "Daily interval = 2"});
    // Dropping the final CR LF leaves the last line unterminated, and it is still read.
    text.resize(text.size() - 2);
    EXPECT_EQ(scheduleFromText(text, kClock).daily().interval(), 2u);
}

TEST(ScheduleText, GeneratedSchedulesSurviveAWriteAndARead) {
    int compared = 0;
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        test::Generator g(seed);
        std::ostringstream log;
        Schedule original = g.schedule(kClock, log);
        if (original.recurringType() > ScheduleRecurringKind::Yearly) continue;  // such a schedule is never written
        // End kinds past DayCount are reset to None, so the comparison covers only end kinds up to
        // DayCount.
        if (original.endType() > ScheduleEndKind::DayCount) original.setEndType(ScheduleEndKind::None);
        // Counters are set on the original so that the checks below can show they are not stored
        // in the text.
        g.counters(original, log);
        const std::string text = scheduleToText(original);
        const Schedule back = scheduleFromText(text, kClock);
        ASSERT_TRUE(back.sameSettings(original)) << "seed " << seed << ": " << log.str() << "\n" << text;
        // Writing the read-back schedule must reproduce the first text exactly, which shows the
        // reader loses nothing that the writer emits.
        EXPECT_EQ(scheduleToText(back), text);
        EXPECT_EQ(back.triggerCount(), 0u);
        EXPECT_EQ(back.lastTriggered(), (ScheduleStamp{0, 0}));
        ++compared;
    }
    // More than 2,500 of the 3,000 seeds must reach the comparison, so the skip above cannot
    // quietly empty the test.
    EXPECT_GT(compared, 2500);
}

TEST(ScheduleText, ItemsMustBeInactiveAndKeepTheirScheduleOnFailure) {
    MainLoop loop;
    SchedulerThread scheduler(kClock);
    ScheduledEvents engine(scheduler, loop, kClock);
    EventCollectionItem& item = engine.events().add();
    item.schedule().setStartDate(at(2040, 1, 1));
    // A start in 2040 lies in the future, so activation leaves the item Waiting.
    item.activate();
    ASSERT_EQ(item.state(), EventItemState::Waiting);
    std::string out;
    EXPECT_EQ(errorOf([&] { writeSchedule(item, out); }),
              "Schedule is active. Storing of a schedule can only be done on inactive schedules");
    EXPECT_EQ(errorOf([&] { readSchedule(item, dailyText({"# Schedule: Daily info"})); }),
              "Schedule is active. Reading a new schedule can only be done on inactive schedules");
    // The refused write must not leave partial text in the output.
    EXPECT_TRUE(out.empty());

    item.deactivate();
    writeSchedule(item, out);
    // 21 is the length of "# Schedule: Generic" plus its CR LF, so the start-date line must come
    // directly after the header.
    EXPECT_EQ(out.find("Start.Date = 2040/01/01"), 21u);
    // The daily interval of 0 is refused while the item is inactive, and the item's earlier
    // one-shot schedule stays in place.
    EXPECT_THROW(readSchedule(item, dailyText({"# Schedule: Daily info", "Daily interval = 0"})), ScheduleError);
    EXPECT_EQ(item.schedule().startDate(), at(2040, 1, 1));
    EXPECT_EQ(item.schedule().recurringType(), ScheduleRecurringKind::OneShot);

    // The same text with a valid interval replaces the item's schedule.
    readSchedule(item, dailyText({"# Schedule: Daily info", "Daily interval = 2"}));
    EXPECT_EQ(item.schedule().recurringType(), ScheduleRecurringKind::Daily);
    EXPECT_EQ(item.schedule().daily().interval(), 2u);
}

}  // namespace
}  // namespace orvalo
