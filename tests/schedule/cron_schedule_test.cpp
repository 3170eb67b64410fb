// Schedules of the cron kind: Debian's cron's readings the differential test cannot
// check against croniter, the fast walk over missed moments against the plain one,
// and the schedule text of the kind and of the options.
#include <gtest/gtest.h>

#include "schedule/schedule_error.h"
#include "schedule/schedule_names.h"
#include "schedule/schedule_text_store.h"
#include "schedule_test_support.h"

namespace orvalo {
namespace {

using test::at;

Schedule cronSchedule(const char* expression, ScheduleStamp start) {
    Schedule s;
    s.setStartDate(start);
    s.setRecurringType(ScheduleRecurringKind::Cron);
    s.setCron(expression);
    return s;
}

std::vector<ScheduleStamp> firstFires(Schedule s, int count) {
    std::vector<ScheduleStamp> fires;
    for (ScheduleStamp next = s.nextTrigger(); !next.isEmpty() && static_cast<int>(fires.size()) < count;
         next = s.nextTrigger())
        fires.push_back(next);
    return fires;
}

TEST(CronSchedule, DebiansReadingsHold) {
    // A day field starting with "*" makes both day fields needed, "*/2" too.
    EXPECT_EQ(firstFires(cronSchedule("0 0 */2 * fri", at(2027, 1, 1)), 3),
              (std::vector<ScheduleStamp>{at(2027, 1, 1), at(2027, 1, 15), at(2027, 1, 29)}));
    // Both restricted: either one, here the 13th and every Friday.
    EXPECT_EQ(
        firstFires(cronSchedule("0 12 13 * 5", at(2027, 1, 1)), 4),
        (std::vector<ScheduleStamp>{at(2027, 1, 1, 12), at(2027, 1, 8, 12), at(2027, 1, 13, 12), at(2027, 1, 15, 12)}));
    // A backward range names nothing, and a day no month has never comes.
    EXPECT_TRUE(firstFires(cronSchedule("10-5 * * * *", at(2027, 1, 1)), 1).empty());
    EXPECT_TRUE(firstFires(cronSchedule("0 0 30 2 *", at(2027, 1, 1)), 1).empty());
    EXPECT_TRUE(firstFires(cronSchedule("@reboot", at(2027, 1, 1)), 1).empty());
    // The start itself counts when it is a moment; the 31st only where months have it.
    EXPECT_EQ(firstFires(cronSchedule("0 0 31 * *", at(2027, 1, 31)), 3),
              (std::vector<ScheduleStamp>{at(2027, 1, 31), at(2027, 3, 31), at(2027, 5, 31)}));
    EXPECT_EQ(firstFires(cronSchedule("59 23 29 2 *", at(2027, 1, 1)), 2),
              (std::vector<ScheduleStamp>{at(2028, 2, 29, 23, 59), at(2032, 2, 29, 23, 59)}));
}

TEST(CronSchedule, AMistakeKeepsTheExpressionItHad) {
    Schedule s = cronSchedule("0 4 * * *", at(2027, 1, 1));
    EXPECT_THROW(s.setCron("0 4 * *"), ScheduleError);
    EXPECT_THROW(s.setCron("0 25 * * *"), ScheduleError);
    EXPECT_EQ(s.cronText(), "0 4 * * *");
}

TEST(CronSchedule, TheFastWalkOverMissedMomentsCountsAsThePlainOne) {
    const char* expressions[] = {"* * * * *", "*/7 */5 * * *", "0 0 */2 * *", "30 4 1,15 * 5",
                                 "0 * * 3 *", "15 10 * * 1-5", "0 0 31 * *"};
    Schedule ends[4];
    ends[1].setEndType(ScheduleEndKind::Date);
    ends[1].setEndDate(at(2027, 3, 20, 12));
    ends[2].setEndType(ScheduleEndKind::TriggerCount);
    ends[2].setEndCount(5000);
    ends[3].setEndType(ScheduleEndKind::DayCount);
    ends[3].setEndCount(40);
    const ScheduleStamp targets[] = {at(2027, 1, 1, 0, 1), at(2027, 2, 10, 13, 7), at(2027, 6, 1, 4, 30)};
    for (const char* expression : expressions) {
        for (const Schedule& end : ends) {
            for (const ScheduleStamp& target : targets) {
                Schedule fast = cronSchedule(expression, at(2026, 12, 30, 23, 58));
                fast.setEndType(end.endType());
                fast.setEndDate(end.endDate());
                fast.setEndCount(end.endCount());
                Schedule plain = fast;
                const ScheduleStamp a = fast.nextTriggerFrom(target, true);
                const ScheduleStamp b = plain.nextTriggerFromByWalk(target);
                const std::string what =
                    std::string(expression) + " end " + endKindName(end.endType()) + " target " + momentText(target);
                EXPECT_EQ(a, b) << what;
                EXPECT_EQ(fast.triggerCount(), plain.triggerCount()) << what;
                EXPECT_EQ(fast.dayCount(), plain.dayCount()) << what;
                EXPECT_EQ(fast.lastTriggered(), plain.lastTriggered()) << what;
            }
        }
    }
}

TEST(CronSchedule, TheTextKeepsTheExpressionAndTheOptions) {
    Schedule cron = cronSchedule("0 0 */2 * *", at(2027, 1, 1));
    cron.setEndType(ScheduleEndKind::TriggerCount);
    cron.setEndCount(10);
    cron.setOptions({true, true, 90, ""});
    const std::string text = scheduleToText(cron);
    EXPECT_NE(text.find("Recur type = srkCron\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# Schedule: Cron info\r\nCron = 0 0 */2 * *\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# Schedule: Options\r\nCatch up = True\r\nAt boot = True\r\nRandom delay = 90\r\n"),
              std::string::npos)
        << text;
    const Schedule back = scheduleFromText(text, SystemClock::instance());
    EXPECT_TRUE(back.sameSettings(cron));
    EXPECT_EQ(scheduleToText(back), text);

    // The options ride on the calendar kinds too, and a schedule without them is
    // written as before.
    Schedule daily;
    daily.setStartDate(at(2027, 1, 1, 2, 30));
    daily.setRecurringType(ScheduleRecurringKind::Daily);
    const std::string plain = scheduleToText(daily);
    EXPECT_EQ(plain.find("Options"), std::string::npos);
    daily.setOptions({false, false, 30, ""});
    EXPECT_EQ(scheduleToText(daily), plain + "# Schedule: Options\r\nRandom delay = 30\r\n");
    EXPECT_TRUE(scheduleFromText(scheduleToText(daily), SystemClock::instance()).sameSettings(daily));
    EXPECT_FALSE(scheduleFromText(plain, SystemClock::instance()).sameSettings(daily));

    // What a hand-edited list may hold is refused whole.
    for (const std::string& bad :
         {plain + "# Schedule: Options\r\nRandom delay = 100000\r\n", plain + "# Schedule: Options\r\nColour = red\r\n",
          std::string("# Schedule: Generic\r\nStart.Date = 2027/01/01\r\nStart.Time = "
                      "00:00:00.000\r\n# Schedule: Recurring info\r\nRecur type = srkCron\r\n"
                      "# Schedule: End info\r\nEnd type = sekNone\r\n# Schedule: Cron "
                      "info\r\nCron = 0 0 * *\r\n")})
        EXPECT_ANY_THROW(scheduleFromText(bad, SystemClock::instance())) << bad;
}

}  // namespace
}  // namespace orvalo
