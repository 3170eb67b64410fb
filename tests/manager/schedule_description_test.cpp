/*
 * Checks that describeSchedule turns a schedule into one English phrase, where the schedule is
 * parsed by scheduleFromText from sectioned "key = value" text. Each case joins a shared start
 * block with a recurrence type and the end, day-frequency and type sections that type reads. The
 * whole expected phrase is compared, so the wording, the order of the parts and the "; "
 * separators all matter. The one-shot case has no end or frequency sections, and its phrase holds
 * only the start stamp.
 */
#include "manager/core/schedule_description.h"

#include <gtest/gtest.h>

#include "../schedule/schedule_test_support.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {
namespace {

using test::at;

TEST(ScheduleDescription, SaysWhenInWords) {
    const ManualClock clock;
    struct Case {
        std::string text;
        std::string words;
    };
    // Generic start stamp and the recurring-info header shared by every case; each case appends
    // its own "Recur type" line after it.
    const std::string start =
        "# Schedule: Generic\r\nStart.Date = 2026/12/01\r\nStart.Time = 08:00:00.000\r\n"
        "# Schedule: Recurring info\r\n";
    // Runs from 08:00 to 17:00 every 01:30:00.000, which the phrase gives as "every 90 minutes",
    // since 1.5 h is 90 minutes.
    const std::string freq =
        "# Schedule: Day frequency\r\nFrequency start = 08:00:00.000\r\n"
        "Frequency end = 17:00:00.000\r\nFrequency interval = 01:30:00.000\r\n";
    // Start equals end and the interval is 1 ms, so the phrase shows a single time ("once at
    // 06:30:00") instead of a range.
    const std::string once =
        "# Schedule: Day frequency\r\nFrequency start = 06:30:00.000\r\n"
        "Frequency end = 06:30:00.000\r\nFrequency interval = 00:00:00.001\r\n";
    // In the monthly case, "Monthly index = -1" reads as "the last"; in the yearly case, "Yearly
    // month = 3" reads as "March".
    const Case cases[] = {
        {start + "Recur type = srkOneShot\r\n", "once, at 2026-12-01 08:00:00"},
        {start + "Recur type = srkDaily\r\n# Schedule: End info\r\nEnd type = sekNone\r\n" + freq +
             "# Schedule: Daily info\r\nDaily every weekday = True\r\n",
         "every weekday (Monday to Friday), every 90 minutes from 08:00:00 to 17:00:00; from 2026-12-01 08:00:00; no "
         "end"},
        {start + "Recur type = srkWeekly\r\n# Schedule: End info\r\nEnd type = sekTriggerCount\r\nEnd count = 5\r\n" +
             once + "# Schedule: Weekly info\r\nWeekly days = swdMonday, swdFriday\r\nWeekly interval = 2\r\n",
         "every 2 weeks on Monday, Friday, once at 06:30:00; from 2026-12-01 08:00:00; ends after 5 runs"},
        {start + "Recur type = srkMonthly\r\n# Schedule: End info\r\nEnd type = sekDayCount\r\nEnd count = 3\r\n" +
             once +
             "# Schedule: Monthly info\r\nMonthly index type = sikFriday\r\nMonthly index = -1\r\nMonthly interval = "
             "1\r\n",
         "the last Friday of every month, once at 06:30:00; from 2026-12-01 08:00:00; ends after 3 days"},
        {start +
             "Recur type = srkYearly\r\n# Schedule: End info\r\nEnd type = sekDate\r\nEnd.Date = 2030/12/31\r\n"
             "End.Time = 23:59:59.000\r\n" +
             once +
             "# Schedule: Yearly info\r\nYearly index type = sikNone\r\nYearly day = 15\r\nYearly month = 3\r\n"
             "Yearly interval = 1\r\n",
         "day 15 of March, every year, once at 06:30:00; from 2026-12-01 08:00:00; until 2030-12-31 23:59:59"},
    };
    // Each text is parsed before it is described, so a mismatch may come from reading the text as
    // well as from wording it.
    for (const auto& c : cases) EXPECT_EQ(describeSchedule(scheduleFromText(c.text, clock)), c.words);
}

}  // namespace
}  // namespace orvalo
