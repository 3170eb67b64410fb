// Cron schedules against python3-croniter, an independent implementation:
// thousands of generated expressions, and the common ones by name; for each one a
// cron schedule fires at croniter's next 50 times from the same moments. Debian's
// cron, not croniter, decides one thing: a day field written "*/N" counts as "*" for
// the either-day rule, so no expression here has one beside a restricted other day
// field (cron_schedule_test.cpp holds that reading). Where both day fields are
// restricted, croniter also departs from cron in two more ways, and those
// expressions are left out: it reads a field naming every value ("0-6") as "*",
// and it finds nothing when no chosen month has a chosen day ("0 0 31 2 mon"),
// where cron fires on the weekdays.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "schedule/schedule.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

bool croniterDeparts(const CronExpression& e) {
    if (e.anyDay || e.anyWeekday) return false;
    bool allDays = true, anyDate = false;
    for (int day = 1; day <= 31; ++day) {
        allDays = allDays && e.days[static_cast<std::size_t>(day)];
        for (int month = 1; month <= 12; ++month)
            anyDate = anyDate || (e.days[static_cast<std::size_t>(day)] && e.months[static_cast<std::size_t>(month)] &&
                                  day <= longestMonthLength(month));
    }
    return e.weekdays.all() || allDays || !anyDate;
}

std::string stampText(const ScheduleStamp& s) {
    const CalendarDate d = calendarDate(s.date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, s.time / 3'600'000,
                  s.time / 60'000 % 60);
    return text;
}

// One field from the supported forms: *, */k, a, a-b, a-b/k, a list of two values.
std::string field(std::mt19937& random, int low, int high, bool allowStar) {
    const auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    switch (pick(allowStar ? 0 : 2, 6)) {
        case 0:
        case 1: return pick(0, 1) == 0 ? "*" : "*/" + std::to_string(pick(2, std::max(2, (high - low + 1) / 2)));
        case 2:
        case 3: return std::to_string(pick(low, high));
        case 4: {
            const int a = pick(low, high - 1);
            return std::to_string(a) + "-" + std::to_string(pick(a + 1, high));
        }
        case 5: {
            const int a = pick(low, high - 1);
            return std::to_string(a) + "-" + std::to_string(pick(a + 1, high)) + "/" + std::to_string(pick(2, 4));
        }
        default: {
            const int a = pick(low, high - 1);
            return std::to_string(a) + "," + std::to_string(pick(a + 1, high));
        }
    }
}

std::string generated(std::mt19937& random) {
    const bool dayRestricted = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    const bool weekdayRestricted = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    return field(random, 0, 59, true) + " " + field(random, 0, 23, true) + " " +
           (dayRestricted ? field(random, 1, 31, false) : "*") + " " + field(random, 1, 12, true) + " " +
           (weekdayRestricted ? field(random, 0, 6, false) : "*");
}

TEST(CronDifferential, CronSchedulesFireAtCroniterssTimes) {
    std::mt19937 random(20261211);
    std::vector<std::string> expressions = {"30 2 * * 1-5", "*/15 8-17 * * *", "5 4 * * sun", "@daily", "@hourly",
                                            "@weekly", "@monthly", "@yearly", "0 9,17 * * *", "5,20 * * * *",
                                            "0 0 1,15 * *", "0 0 1 */3 *", "0 0 1 1,2,6 *", "59 23 28 2 *",
                                            // Forms no set of calendar events could hold.
                                            "0 0 */2 * *", "0 0 31 * *", "0 0 15,30 * *", "0 0 28-31 * *", "0 * * 3 *",
                                            "30 4 1,15 * 5", "0 12 29 2 *", "*/7 */5 * * *", "0 0 1-7 * mon"};
    while (expressions.size() < 4000) expressions.push_back(generated(random));
    // A month end, a leap day, a year's end, and the days before both changes of
    // daylight saving time in 2027 (cron matches the local wall clock; what the
    // engine does in the skipped and the repeated hour is held to cron's rules in
    // clock_policy_test.cpp).
    const std::int32_t starts[] = {dateOf(2026, 12, 11), dateOf(2028, 2, 27), dateOf(2027, 12, 31), dateOf(2027, 3, 27),
                                   dateOf(2027, 10, 30)};
    const std::size_t count = 50;

    test::TempFolder folder;
    std::ofstream requests(folder / "requests.txt");
    std::vector<std::vector<ScheduleStamp>> ours;
    std::vector<std::string> asked;
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const std::int32_t today = starts[i % std::size(starts)];
        if (croniterDeparts(*parseCronSchedule(expressions[i]).expression)) continue;
        Schedule s;
        s.setStartDate({0, today});
        s.setRecurringType(ScheduleRecurringKind::Cron);
        s.setCron(expressions[i]);
        const ScheduleStamp from{10 * 3'600'000 + 30 * 60'000, today};
        std::vector<ScheduleStamp> all;
        // croniter's times are after the moment; the engine's from it on.
        ScheduleStamp next = s.nextTriggerFrom({from.time + 60'000, from.date}, true);
        for (std::size_t n = 0; n < count && !next.isEmpty(); ++n, next = s.nextTriggerFrom(next, true))
            all.push_back(next);
        ours.push_back(all);
        asked.push_back(expressions[i]);
        requests << expressions[i] << "\t" << stampText(from) << "\t" << count << "\n";
    }
    requests.close();
    const std::string command =
        "/usr/bin/python3 " + test::supportDir() + "/croniter_fires.py < " + (folder / "requests.txt").string();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0) << "python3-croniter is needed: " << output.substr(0, 300);
    std::istringstream lines(output);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::string theirs;
        ASSERT_TRUE(std::getline(lines, theirs)) << "croniter gave no line for " << asked[i];
        std::string mine;
        for (const ScheduleStamp& s : ours[i]) mine += (mine.empty() ? "" : " ") + stampText(s);
        EXPECT_EQ(mine, theirs) << asked[i];
        ++compared;
    }
    std::printf("compared %zu of %zu expressions with croniter\n", compared, expressions.size());
    EXPECT_GE(compared, expressions.size() * 9 / 10);
}

}  // namespace
}  // namespace orvalo
