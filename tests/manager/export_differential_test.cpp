// Exported schedules against the schedulers that read them: for thousands of
// generated schedules, systemd's own calendar (systemd-analyze calendar) and
// python3-croniter give, for the exported lines together, the schedule's next 50
// fire times from the same moment, across month ends and leap days. Refusals are
// counted by reason so a change that refuses more shows.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#include "manager/core/fire_preview.h"
#include "schedule/schedule_export.h"
#include "schedule/schedule_generator.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// Number of upcoming fire times compared per schedule.
constexpr int kCount = 50;

// Formats a stamp as "YYYY-MM-DD HH:MM", adding ":SS" when seconds is set. For example, second 5
// gives ":05", which matches the text both external tools print.
std::string text(const ScheduleStamp& s, bool seconds) {
    const LocalDateTime t = toLocalDateTime(s);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return seconds ? out + (":" + std::string(t.second < 10 ? "0" : "") + std::to_string(t.second)) : out;
}

// Runs command through popen and returns all of its standard output; an empty string comes back if
// the pipe cannot be opened.
std::string shellOutput(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    if (pipe == nullptr) return output;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A nonzero wait status from pclose is appended as "(exit status N)", which the tests search
    // for to detect a failed tool.
    if (status != 0) output += "\n(exit status " + std::to_string(status) + ")";
    return output;
}

void setDay(test::Generator& g, MonthlySchedule part) {
    // choice spans 0 to 19: 9 of 20 give a plain day, 4 a day index, 6 a weekday index and 1 a
    // weekday or weekend-day index. The values include days that some months lack, such as 29 to
    // 31 and 40, and negative indexes.
    const int choice = g.between(0, 19);
    if (choice < 9) {
        part.setIndexKind(ScheduleIndexKind::None);
        part.setDay(g.pick({1, 15, 28, 29, 30, 31, g.between(1, 31)}));
    } else if (choice < 13) {
        part.setIndexKind(ScheduleIndexKind::Day);
        part.setIndexValue(
            g.pick<std::int32_t>({1, 29, 31, 40, -1, -2, -28, -30, g.between(1, 31), g.between(-28, -1)}));
    } else if (choice < 19) {
        part.setIndexKind(static_cast<ScheduleIndexKind>(
            g.between(static_cast<int>(ScheduleIndexKind::Monday), static_cast<int>(ScheduleIndexKind::Sunday))));
        part.setIndexValue(g.pick<std::int32_t>({1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -7}));
    } else {
        part.setIndexKind(g.pick({ScheduleIndexKind::WeekDay, ScheduleIndexKind::WeekendDay}));
        part.setIndexValue(1);
    }
}

// A cron schedule from common field forms: both day fields restricted (cron's
// either-day rule, two OnCalendar= lines), "*/N" days, days some months lack.
Schedule generatedCron(test::Generator& g, std::int32_t today) {
    Schedule s;
    // The start date is 1 to 800 days before today.
    s.setStartDate({0, today - g.between(1, 800)});
    s.setRecurringType(ScheduleRecurringKind::Cron);
    s.setCron(std::string(g.pick({"0", "*/15", "5,35", "10-40/10", "*", "59"})) + " " +
              g.pick({"*", "2", "8-17", "*/6", "0,12", "23"}) + " " +
              g.pick({"*", "*", "1,15", "*/2", "31", "28-31", "29"}) + " " +
              g.pick({"*", "*", "*/3", "2", "1-6", "feb,aug"}) + " " +
              g.pick({"*", "*", "1-5", "0", "fri", "mon,thu"}));
    return s;
}

// A schedule that mostly fits a timer: whole seconds (whole minutes for cron),
// started before today, no end; a few of each kind that fits none.
Schedule generated(test::Generator& g, std::int32_t today, std::uint32_t unit) {
    // Cron schedules are mixed in only when unit is 1000, the systemd run, for about a quarter of
    // cases.
    if (unit == 1000 && g.chance(25)) return generatedCron(g, today);
    Schedule s;
    const auto kind = g.pick({ScheduleRecurringKind::Daily, ScheduleRecurringKind::Daily, ScheduleRecurringKind::Weekly,
                              ScheduleRecurringKind::Monthly, ScheduleRecurringKind::Monthly,
                              ScheduleRecurringKind::Yearly, ScheduleRecurringKind::OneShot});
    // The start time is a whole multiple of unit within the day; with unit 60'000 that means 0 to
    // 1439 minutes.
    s.setStartDate(
        {g.between(0, 86'399'999 / static_cast<int>(unit)) * static_cast<int>(unit), today - g.between(1, 800)});
    s.setRecurringType(kind);
    if (kind == ScheduleRecurringKind::OneShot) {
        // A one-shot fires at a whole second, on a date from 2 days before to 400 days after
        // today.
        s.setStartDate({g.between(0, 86'399) * 1000, today + g.between(-2, 400)});
        return s;
    }
    const std::uint32_t start = static_cast<std::uint32_t>(g.between(0, 86'399'999 / static_cast<int>(unit))) * unit;
    // A picked step of 90 means 90 units (90 s when unit is 1000) in 70% of cases, and 90 minutes
    // otherwise. A step of 0 can be chosen.
    const std::uint32_t step =
        g.pick<std::uint32_t>({0, 1, 7, 15, 45, 60, 90, 360, static_cast<std::uint32_t>(g.between(1, 800))}) *
        (g.chance(70) ? unit : 60'000);
    s.dailyFreq().setStartTime(start);
    // The end time is start plus a whole number of steps, computed in 64 bits and capped at
    // 86'399'999 ms, which is 23:59:59.999.
    s.dailyFreq().setEndTime(std::min<std::uint64_t>(start + std::uint64_t{step} * g.between(0, 60), 86'399'999));
    if (g.chance(20)) s.dailyFreq().setEndTime(86'399'999);
    s.dailyFreq().setInterval(step);
    if (kind == ScheduleRecurringKind::Daily) {
        if (g.chance(40)) s.daily().setEveryWeekDay(true);
        else s.daily().setInterval(g.chance(90) ? 1 : 2);
    } else if (kind == ScheduleRecurringKind::Weekly) {
        // 1 to 127 covers every non-empty set of the seven day bits.
        s.weekly().setDaysOfWeek(static_cast<ScheduleWeekDays>(g.between(1, 127)));
        s.weekly().setInterval(g.chance(90) ? 1 : 2);
    } else if (kind == ScheduleRecurringKind::Monthly) {
        setDay(g, s.monthly());
        s.monthly().setInterval(g.pick<std::uint32_t>({1, 1, 2, 3, 4, 6, 12, 5}));
    } else {
        setDay(g, s.yearly());
        s.yearly().setMonth(g.between(1, 12));
        s.yearly().setInterval(g.chance(90) ? 1 : 2);
    }
    // The comma operator sets both the end type and the count: 5% of schedules end after 100
    // triggers.
    if (g.chance(5)) s.setEndType(ScheduleEndKind::TriggerCount), s.setEndCount(100);
    return s;
}

struct Case {
    Schedule schedule;
    ScheduleStamp from;
    std::vector<std::string> lines;
};

// The cases of one format and the reasons of those it refused, with their numbers.
std::vector<Case> exportedCases(std::uint32_t seed, std::uint32_t unit, bool systemd,
                                std::map<std::string, int>& refused) {
    test::Generator g(seed);
    // Half a second past, so that no fire time falls on the moment itself.
    const ScheduleStamp froms[] = {{(10 * 3600 + 20 * 60 + 30) * 1000 + 500, dateOf(2027, 1, 15)},
                                   {86'399'500, dateOf(2028, 2, 27)},
                                   {22 * 3'600'000 + 500, dateOf(2027, 12, 31)}};
    std::vector<Case> cases;
    for (int i = 0; i < 3000; ++i) {
        // i / 1000 gives 1000 cases per moment, and they stay in order. The systemd test relies on
        // this order to batch cases that share a moment.
        const ScheduleStamp from = froms[i / 1000];
        Schedule s = generated(g, from.date, unit);
        const ScheduleExport made = systemd ? systemdCalendar(s, from) : crontabSchedule(s, from);
        if (made.lines.empty()) {
            // Reasons are counted by their text before the first digit, so messages that differ
            // only in numbers count together.
            ++refused[made.whyNot.substr(0, made.whyNot.find_first_of("0123456789"))];
            continue;
        }
        cases.push_back({s, from, made.lines});
    }
    return cases;
}

// Each case's lines' fire times together, sorted, the first kCount; duplicates kept,
// since two lines that fire together would be a fault.
void expectSameFires(const std::vector<Case>& cases, const std::vector<std::vector<std::string>>& perLine,
                     bool seconds) {
    // perLine holds one fire list per exported line, in the order of cases and their lines; the
    // line index walks it in step.
    std::size_t line = 0;
    for (const Case& c : cases) {
        std::vector<std::string> theirs;
        for (std::size_t i = 0; i < c.lines.size(); ++i, ++line)
            theirs.insert(theirs.end(), perLine[line].begin(), perLine[line].end());
        std::sort(theirs.begin(), theirs.end());
        // Each line gave kCount times, so the first kCount of the merged, sorted list are the
        // schedule's true next fires.
        theirs.resize(std::min<std::size_t>(theirs.size(), kCount));
        std::vector<std::string> ours;
        for (const ScheduleStamp& fire : upcomingFires(c.schedule, c.from, kCount)) ours.push_back(text(fire, seconds));
        std::string lines;
        for (const std::string& l : c.lines) lines += "'" + l + "' ";
        ASSERT_EQ(ours, theirs) << lines << "from " << text(c.from, true);
    }
}

void report(const char* what, std::size_t compared, const std::map<std::string, int>& refused) {
    std::printf("%s: compared %zu schedules; refused:\n", what, compared);
    for (const auto& [why, n] : refused) std::printf("  %5d %s\n", n, why.c_str());
}

TEST(ExportDifferential, SystemdTimersElapseAtTheScheduleFireTimes) {
    std::map<std::string, int> refused;
    const std::vector<Case> cases = exportedCases(20261212, 1000, true, refused);
    std::vector<std::vector<std::string>> perLine;
    // One systemd-analyze per moment and batch; its blocks come in the order asked.
    for (std::size_t first = 0; first < cases.size();) {
        std::string command = "TZ=UTC systemd-analyze calendar --iterations=" + std::to_string(kCount) +
                              " --base-time='" + text({cases[first].from.time - 500, cases[first].from.date}, true) +
                              "'";
        std::size_t last = first;
        std::size_t asked = 0;
        // The batch grows while the moment is unchanged and fewer than 300 lines are asked. The
        // inner loop adds all of a case's lines, so no case is split across batches.
        for (; last < cases.size() && cases[last].from == cases[first].from && asked < 300; ++last)
            for (const std::string& line : cases[last].lines) command += " '" + line + "'", ++asked;
        const std::string output = shellOutput(command + " 2>&1");
        ASSERT_EQ(output.find("Failed"), std::string::npos) << output.substr(0, 2000);
        ASSERT_EQ(output.find("exit status"), std::string::npos) << output.substr(0, 2000);
        std::istringstream lines(output);
        std::size_t blocks = 0;
        for (std::string l; std::getline(lines, l);) {
            // Each "Normalized form:" starts a block for the next expression, in the order the
            // expressions were given.
            if (l.starts_with("Normalized form:")) perLine.emplace_back(), ++blocks;
            // The first fire follows "Next elapse: ", and later ones follow "Iter. #N: ". The
            // weekday word before the date is read and dropped.
            const std::size_t at = l.find("Next elapse: ") != std::string::npos ? l.find("Next elapse: ") + 13
                                   : l.find("Iter. #") != std::string::npos     ? l.find(": ") + 2
                                                                                : std::string::npos;
            if (at == std::string::npos) continue;
            std::istringstream words(l.substr(at));
            std::string weekday, date, time;
            words >> weekday >> date >> time;
            perLine.back().push_back(date + " " + time);
        }
        // One block per expression asked keeps perLine aligned with the cases' lines.
        ASSERT_EQ(blocks, asked);
        first = last;
    }
    expectSameFires(cases, perLine, true);
    report("systemd-analyze calendar", cases.size(), refused);
    EXPECT_GE(cases.size(), 1500u);
}

TEST(ExportDifferential, CrontabLinesFireAtTheScheduleFireTimesByCroniter) {
    std::map<std::string, int> refused;
    // Whole minutes are used, since crontab lines have no seconds.
    const std::vector<Case> cases = exportedCases(20261213, 60'000, false, refused);
    test::TempFolder folder;
    {
        std::ofstream requests(folder / "requests.txt");
        for (const Case& c : cases)
            for (const std::string& line : c.lines)
                requests << line << "\t" << text(c.from, false) << "\t" << kCount << "\n";
    }
    const std::string output = shellOutput("/usr/bin/python3 " + test::supportDir() + "/croniter_fires.py < " +
                                           (folder / "requests.txt").string());
    // A missing croniter or a failing script shows up as an exit status.
    ASSERT_EQ(output.find("exit status"), std::string::npos) << "python3-croniter is needed: " << output.substr(0, 500);
    std::vector<std::vector<std::string>> perLine;
    std::istringstream lines(output);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream words(l);
        perLine.emplace_back();
        // Each output line answers one request, as pairs of date and time words.
        for (std::string date, time; words >> date >> time;) perLine.back().push_back(date + " " + time);
    }
    std::size_t asked = 0;
    for (const Case& c : cases) asked += c.lines.size();
    // The answers must match the lines asked one for one, or the comparison would misalign.
    ASSERT_EQ(perLine.size(), asked);
    expectSameFires(cases, perLine, false);
    report("croniter", cases.size(), refused);
    // A floor on compared cases, so that a change that refuses more schedules fails here.
    EXPECT_GE(cases.size(), 1000u);
}

}  // namespace
}  // namespace orvalo
