/*
 * Turns a Schedule into crontab lines or systemd OnCalendar= values that fire at its moments from
 * now on, or into a sentence saying why neither can. exportSchedule is the shared path, and the
 * Format record decides which of the two syntaxes it writes. It first refuses what no line can
 * express: a one-shot for cron, end conditions, a start still ahead, a time zone under cron, and a
 * first day cut short. Cron-kind schedules go to exportCron. Other schedules are split into day
 * rules (scheduleDays, monthDays, addClampedDay, nthWeekday) and time fields (timeFields), and
 * every pair of the two becomes one line through fieldText, weekdayText and dayText.
 */
#include "schedule/schedule_export.h"

#include <array>
#include <bitset>
#include <cstdio>
#include <optional>

#include "schedule/field_values.h"

namespace orvalo {

namespace {

// Upper bound on day rules times time groups; a schedule that would need more lines is refused
// rather than written.
constexpr std::size_t kMaxLines = 48;

// systemd switches the text to systemd's syntax (zero-padded numbers, ".." ranges, weekday names,
// a seconds field) and skips cron's checks in monthDays; name is put into refusal sentences; unit
// is the step that the start time and the interval must be whole multiples of.
struct Format {
    bool systemd;
    const char* name;    // "cron", "a systemd timer"
    std::uint32_t unit;  // the finest time it fires at, in milliseconds
};
// 60,000 ms is one minute, cron's finest field; systemd's 1,000 ms allows whole seconds.
constexpr Format kCron{false, "cron", 60'000};
constexpr Format kSystemd{true, "a systemd timer", 1000};

// The days a schedule fires on, as one day field each: weekdays (bit 0 Monday),
// months (bit 1 January) and a range of days of the month, counted from its end
// when fromEnd ("~"); firstDay 0 for every day.
struct DayRule {
    std::bitset<7> weekdays{0x7F};
    std::bitset<13> months{0x1FFE};
    // An inclusive range that dayText expands; with fromEnd, systemd writes "~" before it, so 1..1
    // means the month's last day and 1..7 its last seven days.
    int firstDay = 0, lastDay = 0;
    bool fromEnd = false;
};

// Either rules is filled or whyNot says why not; exportSchedule refuses whenever rules is empty.
struct Days {
    std::vector<DayRule> rules;
    std::string whyNot;
};

// Day d of the month, or the month's last day where the month is shorter.
void addClampedDay(std::vector<DayRule>& rules, const std::bitset<13>& months, int d) {
    // whole takes the months in which every year has day d; shorter takes those that may lack it.
    // alwaysLast stays true only if d is at least the longest length of each chosen month.
    // Example: d 30 with January and February gives January day 30 plus February's last day; d 31
    // with April and June puts both in shorter, alwaysLast holds, and one last-day rule results.
    std::bitset<13> whole, shorter;
    bool alwaysLast = true;
    for (int m = 1; m <= 12; ++m) {
        if (!months[m]) continue;
        (shortestMonthLength(m) >= d ? whole : shorter).set(m);
        alwaysLast = alwaysLast && longestMonthLength(m) <= d;
    }
    // When d is past the end of every chosen month in every year, d always means the last day, so
    // one "~1" rule covers all the months. For example, d 31 with January and April is January 31
    // and April 30.
    if (shorter.any() && alwaysLast) {
        rules.push_back({.months = months, .firstDay = 1, .lastDay = 1, .fromEnd = true});
        return;
    }
    if (whole.any()) rules.push_back({.months = whole, .firstDay = d, .lastDay = d});
    if (shorter.any()) rules.push_back({.months = shorter, .firstDay = 1, .lastDay = 1, .fromEnd = true});
}

// The rule for the n-th given weekday of the month: the first when n is 0 or there
// are fewer than -n of them, the last when there are fewer than n.
DayRule nthWeekday(const std::bitset<13>& months, int isoWeekday, std::int64_t n) {
    // The single weekday bit is isoWeekday minus 1, because the DayRule weekdays start at Monday.
    DayRule r{.weekdays = std::bitset<7>(1u << (isoWeekday - 1)), .months = months};
    // From the end for n of -4..-1, and for n of 5 or more, which becomes the last. n of 0 or
    // below -4 becomes the first. k picks the seven-day week that must contain the weekday. For
    // example, n 2 gives days 8..14, n -1 gives the last seven days, and n 7 gives k 1 from the
    // end.
    const bool fromEnd = n < 0 ? n >= -4 : n >= 5;
    const std::int64_t k = fromEnd ? (n < 0 ? -n : 1) : (n >= 1 && n <= 4 ? n : 1);
    r.firstDay = static_cast<int>(7 * k - 6);
    r.lastDay = static_cast<int>(7 * k);
    r.fromEnd = fromEnd;
    return r;
}

// Builds the day rules for a monthly or yearly part over the chosen months. For cron it then
// refuses any rule that cron's day-of-month and weekday fields cannot hold together.
Days monthDays(const ScheduleMonthlyFields& f, const std::bitset<13>& months, const Format& format) {
    Days out;
    switch (f.indexKind) {
        // Without an index, f.day is the day of the month, clamped to shorter months.
        case ScheduleIndexKind::None: addClampedDay(out.rules, months, f.day); break;
        case ScheduleIndexKind::Day:
            // Positive indexes above 31 clamp to 31, which addClampedDay reads as the last day.
            // -1..-28 count back from the end, where every month has that day, so -1 becomes "~1".
            // Index 0 and anything below -28 are refused.
            if (f.indexValue >= 1)
                addClampedDay(out.rules, months, static_cast<int>(std::min<std::int32_t>(f.indexValue, 31)));
            else if (f.indexValue >= -28 && f.indexValue <= -1)
                out.rules.push_back(
                    {.months = months, .firstDay = -f.indexValue, .lastDay = -f.indexValue, .fromEnd = true});
            else
                out.whyNot = "it fires on day " + std::to_string(f.indexValue) + " of the month, which " + format.name +
                             " cannot say";
            break;
        case ScheduleIndexKind::WeekDay:
        case ScheduleIndexKind::WeekendDay:
            out.whyNot = std::string("it fires on a working or weekend day counted in the month, which ") +
                         format.name + " cannot say";
            break;
        // The index kinds from Monday on follow WeekendDay, so subtracting 3 turns them into ISO
        // weekdays 1..7.
        default: out.rules.push_back(nthWeekday(months, static_cast<int>(f.indexKind) - 3, f.indexValue));
    }
    // systemd can write every rule produced above. Only cron needs the check that follows.
    if (format.systemd || !out.whyNot.empty()) return out;
    for (const DayRule& r : out.rules) {
        // Cron can only say a plain day range with no weekday. A weekday with a day range would
        // become cron's either-day match, and it has no form for counting from the end.
        if (r.weekdays.all() && !r.fromEnd) continue;
        return {{},
                r.weekdays.all() ? "it fires on the last days of shorter months, which cron's fields cannot say"
                                 : "it fires on a weekday counted in the month, which cron's fields cannot say "
                                   "(a day of the month beside a weekday means either of them)"};
    }
    return out;
}

ScheduleMonthlyFields fieldsOf(const MonthlySchedule& part) {
    const ScheduleIndexKind kind = part.indexKind();
    // For the None kind the index is set to 1 but is unused, because monthDays then reads the day.
    return {kind, kind == ScheduleIndexKind::None ? 1 : part.indexValue(), part.day()};
}

Days scheduleDays(Schedule schedule, const Format& format) {
    // Builds the refusal sentence: the reason, then the format's name and "cannot count".
    const auto refuse = [&](const std::string& why) {
        return Days{{}, why + ", which " + format.name + " cannot count"};
    };
    switch (schedule.recurringType()) {
        case ScheduleRecurringKind::Daily:
            // 0x1F sets bits 0..4, Monday to Friday.
            if (schedule.daily().everyWeekDay()) return {{DayRule{.weekdays = std::bitset<7>(0x1F)}}, {}};
            // An interval of n days from the start drifts against month boundaries, so no fixed
            // calendar fields match it.
            if (schedule.daily().interval() != 1)
                return refuse("it fires every " + std::to_string(schedule.daily().interval()) +
                              " days, counted across month ends");
            return {{DayRule{}}, {}};
        case ScheduleRecurringKind::Weekly:
            if (schedule.weekly().interval() != 1)
                return refuse("it fires every " + std::to_string(schedule.weekly().interval()) + " weeks");
            return {{DayRule{.weekdays = std::bitset<7>(schedule.weekly().daysOfWeek())}}, {}};
        case ScheduleRecurringKind::Monthly: {
            const std::uint32_t interval = schedule.monthly().interval();
            // Only an interval that divides 12 gives the same months every year. For example, 5 is
            // refused and 4 is accepted.
            if (12 % interval != 0)
                return refuse("it fires every " + std::to_string(interval) + " months, counted across year ends");
            std::bitset<13> months;
            // Walks a year from the start date's month in steps of the interval, wrapping past
            // December. For example, start in March with interval 3 sets months 3, 6, 9 and 12,
            // and interval 12 sets March alone.
            for (int m = calendarDate(schedule.startDate().date).month, n = 0; n < 12; n += static_cast<int>(interval))
                months.set((m - 1 + n) % 12 + 1);
            return monthDays(fieldsOf(schedule.monthly()), months, format);
        }
        case ScheduleRecurringKind::Yearly: {
            if (schedule.yearly().interval() != 1)
                return refuse("it fires every " + std::to_string(schedule.yearly().interval()) + " years");
            std::bitset<13> months;
            months.set(static_cast<std::size_t>(schedule.yearly().month()));
            return monthDays(fieldsOf(schedule.yearly()), months, format);
        }
        // Other kinds yield no rules and an empty reason.
        default: return {};
    }
}

// The times of day as fields: hours with the same minutes and seconds share them.
struct TimeFields {
    // One group of hours whose minutes share the same seconds. Each entry becomes the time part of
    // one line.
    std::vector<int> hours, minutes, seconds;
};

// Marks every firing of the day's frequency in a 24-hour grid of minute-by-second bits. It then
// groups hours whose grids are identical and, within a group, minutes whose seconds are identical.
// It returns nothing when the start, or the step once a second firing exists, is not a multiple of
// the format's unit.
std::optional<std::vector<TimeFields>> timeFields(Schedule s, std::uint32_t unit) {
    const DailyFreq freq = s.dailyFreq();
    const std::uint32_t start = freq.startTime(), end = freq.endTime(), step = freq.interval();
    // The step only matters if a second firing fits before the end. Example: for cron, a start of
    // 02:30:00 (9,000,000 ms) passes, but a 90-second step (90,000 ms) is not a multiple of 60,000
    // and fails.
    if (start % unit != 0 || (start + step <= end && step % unit != 0)) return std::nullopt;
    using Hour = std::array<std::bitset<60>, 60>;  // minute: its seconds
    std::array<Hour, 24> grid{};
    // The time counter is 64-bit so that adding the step near the end of the range cannot wrap.
    for (std::uint64_t t = start; t <= end; t += step) {
        const std::uint64_t second = t / 1000;
        grid[second / 3600][second / 60 % 60].set(second % 60);
    }
    std::vector<TimeFields> out;
    std::bitset<24> done;
    // Each ungrouped hour that has firings gathers every later hour with the same grid and marks
    // them done. Example: every 15 minutes from 08:00 to 17:45 gives one group for hours 8..17
    // with minutes 0, 15, 30 and 45 and second 0; an end of 17:30 splits hour 17 into a second
    // group.
    for (int h = 0; h < 24; ++h) {
        if (done[h] || grid[h] == Hour{}) continue;
        std::vector<int> hours;
        for (int other = h; other < 24; ++other)
            if (grid[other] == grid[h]) hours.push_back(other), done.set(other);
        std::bitset<60> minuteDone;
        // The minutes of the group's first hour stand for all hours in the group, since their
        // grids are equal.
        for (int m = 0; m < 60; ++m) {
            if (minuteDone[m] || grid[h][m].none()) continue;
            TimeFields f{hours, {}, {}};
            for (int other = m; other < 60; ++other)
                if (grid[h][other] == grid[h][m]) f.minutes.push_back(other), minuteDone.set(other);
            for (int second = 0; second < 60; ++second)
                if (grid[h][m][second]) f.seconds.push_back(second);
            out.push_back(std::move(f));
        }
    }
    return out;
}

// Zero-padded to two digits for systemd, plain for cron.
std::string number(int value, bool padded) {
    char text[8];
    std::snprintf(text, sizeof text, padded ? "%02d" : "%d", value);
    return text;
}

// A field's values with ranges and steps where they fit: cron's "a-b/s", systemd's
// "a..b/s" ("a/s" when the steps reach the field's end).
std::string fieldText(const std::vector<int>& values, int low, int high, bool systemd) {
    // A full set becomes "*". The test is by count, so the values must be distinct and within
    // low..high.
    if (static_cast<int>(values.size()) == high - low + 1) return "*";
    const char* range = systemd ? ".." : "-";
    const auto n = [&](int v) { return number(v, systemd); };
    // Three or more values whose evenStep is above 1 are written as a stepped range.
    if (const auto step = evenStep(values); values.size() >= 3 && step && *step > 1) {
        const int a = values.front(), b = values.back();
        if (b + *step > high)
            return (systemd ? n(a) : a == low ? "*" : n(a) + "-" + n(high)) + "/" + std::to_string(*step);
        // Example: hours 8, 10 and 12 give cron "8-12/2", because 14 is still within 23.
        return n(a) + range + n(b) + "/" + std::to_string(*step);
    }
    std::string out;
    // Runs of consecutive values become ranges, and runs of two stay a list. Example: 1, 2, 3, 5,
    // 6 gives "1-3,5,6".
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (j == i + 1) j = i;  // two values read better as a list
        out += (out.empty() ? "" : ",") + n(values[i]) + (j > i ? range + n(values[j]) : "");
        i = j + 1;
    }
    return out;
}

// systemd gets day names with ".." ranges, for example "Mon..Fri" or "Sat,Sun". For cron the
// Monday-first bits are renumbered to Sunday 0 and passed to fieldText, so Monday to Friday
// becomes "1-5" and all seven days become "*".
std::string weekdayText(const std::bitset<7>& days, bool systemd) {
    if (systemd) {
        static constexpr const char* kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        std::string out;
        for (int i = 0; i < 7;) {
            if (!days[i]) {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < 7 && days[j + 1]) ++j;
            if (j == i + 1) j = i;  // two days read better as a list
            out += (out.empty() ? "" : ",") + std::string(kNames[i]) + (j > i ? std::string("..") + kNames[j] : "");
            i = j + 1;
        }
        return out;
    }
    std::vector<int> cronDays;  // 0 Sunday .. 6 Saturday
    if (days[6]) cronDays.push_back(0);
    for (int i = 0; i < 6; ++i)
        if (days[i]) cronDays.push_back(i + 1);
    return fieldText(cronDays, 0, 6, false);
}

// firstDay 0 is the rule for every day. Otherwise the range is expanded for fieldText; for
// example, 8..14 becomes "8-14" for cron and "08..14" for systemd.
std::string dayText(const DayRule& r, bool systemd) {
    if (r.firstDay == 0) return "*";
    std::vector<int> days;
    for (int d = r.firstDay; d <= r.lastDay; ++d) days.push_back(d);
    return fieldText(days, 1, 31, systemd);
}

// A cron schedule: the expression itself for cron; for systemd, whose day fields
// must both match, one line, or two that never meet for cron's either-day rule.
ScheduleExport exportCron(const Schedule& schedule, const Format& format) {
    // For cron the schedule's own cron text is returned unchanged. For systemd the parsed fields
    // are rebuilt into calendar lines that keep cron's rule that a day of the month or a weekday
    // may match.
    const CronExpression& e = schedule.cron();
    // Returns no lines and no reason, which the header documents as the boot-only case.
    if (schedule.bootOnly()) return {};  // no moment: only its start at boot is exported
    if (e.minutes.none() || e.hours.none() || e.days.none() || e.months.none() || e.weekdays.none())
        return {{}, "its cron expression " + schedule.cronText() + " names no moment"};
    if (!format.systemd) return {{schedule.cronText()}, {}};
    std::bitset<7> weekdays;  // Monday first
    for (int d = 0; d < 7; ++d)
        weekdays[static_cast<std::size_t>((d + 6) % 7)] = e.weekdays[static_cast<std::size_t>(d)];
    const std::string months = fieldText(membersOf(e.months, 1), 1, 12, true);
    const std::string days = fieldText(membersOf(e.days, 1), 1, 31, true);
    const std::string time =
        fieldText(membersOf(e.hours, 0), 0, 23, true) + ":" + fieldText(membersOf(e.minutes, 0), 0, 59, true) + ":00";
    const std::string weekdayPart = weekdays.all() ? "" : weekdayText(weekdays, true) + " ";
    // A date none of the months has ("*-02-31") would be a line that never elapses.
    bool anyDate = false;
    // Checks each month up to its longest length (February to 29). For example, February alone
    // with days 30 and 31 finds no date.
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= longestMonthLength(m); ++d) anyDate = anyDate || (e.months[m] && e.days[d]);
    // With one day field unrestricted, cron's match comes down to both fields holding, which is
    // what a single systemd line means.
    if (e.anyDay || e.anyWeekday) {
        if (!anyDate) return {{}, "its cron expression " + schedule.cronText() + " names no moment"};
        return {{weekdayPart + "*-" + months + "-" + days + " " + time}, {}};
    }
    // Either day: the weekdays on any day, and the days on the other weekdays, so no
    // moment is in both lines.
    ScheduleExport out{{weekdayPart + "*-" + months + "-* " + time}, {}};
    if (const std::bitset<7> others = ~weekdays; others.any() && anyDate)
        out.lines.insert(out.lines.begin(), weekdayText(others, true) + " *-" + months + "-" + days + " " + time);
    return out;
}

// The order of refusals decides which reason the user sees: the one-shot case first, then end
// conditions, a future start, a zone, unsupported days, sub-unit times, the line count, and a
// shortened first day.
ScheduleExport exportSchedule(const Schedule& schedule, ScheduleStamp now, const Format& format) {
    const auto refuse = [](std::string why) { return ScheduleExport{{}, std::move(why)}; };
    const ScheduleStamp start = schedule.startDate();
    const bool oneShot = schedule.recurringType() == ScheduleRecurringKind::OneShot;
    // A crontab line has no year field.
    if (oneShot && !format.systemd)
        return refuse("it fires once, at " + momentText(start) + ", and a crontab line fires every year");
    if (oneShot) {
        if (start < now) return refuse("it fired once, at " + momentText(start) + ", which has passed");
        if (start.time % 1000 != 0)
            return refuse("it fires at a fraction of a second, and a systemd timer at whole seconds");
        // momentText's "YYYY-MM-DD HH:MM:SS" is itself a single-moment OnCalendar= value.
        return {{momentText(start)}, {}};
    }
    const char* cannot = format.systemd ? "a systemd timer has none" : "cron has none";
    switch (schedule.endType()) {
        case ScheduleEndKind::Date: return refuse("it ends at " + momentText(schedule.endDate()) + ", and " + cannot);
        case ScheduleEndKind::TriggerCount:
            return refuse("it ends after " + std::to_string(schedule.endCount()) + " runs, and " + cannot);
        case ScheduleEndKind::DayCount:
            return refuse("it ends after " + std::to_string(schedule.endCount()) + " days, and " + cannot);
        default: break;
    }
    // Lines would fire before the start, so a start still ahead is refused for both formats.
    if (now < start) return refuse("it starts at " + momentText(start) + ", later than now, and " + cannot);
    if (schedule.zone() != nullptr && !format.systemd)
        return refuse("it runs in " + schedule.options().timeZone +
                      " time, and Debian's cron runs every job in the "
                      "machine's (it takes no CRON_TZ)");
    if (schedule.recurringType() == ScheduleRecurringKind::Cron) {
        ScheduleExport out = exportCron(schedule, format);
        // systemd reads a calendar in the zone named at its end.
        if (schedule.zone() != nullptr)
            for (std::string& line : out.lines) line += " " + schedule.options().timeZone;
        return out;
    }
    const Days days = scheduleDays(schedule, format);
    // whyNot may be empty here for kinds that scheduleDays does not handle.
    if (days.rules.empty()) return refuse(days.whyNot);
    const auto times = timeFields(schedule, format.unit);
    if (!times)
        return refuse(format.systemd ? "it fires at fractions of a second, and a systemd timer at whole seconds"
                                     : "it fires at seconds within the minute, and cron at whole minutes");
    // Example: 3 day rules times 17 time groups needs 51 lines, which is over 48, so the schedule
    // is refused.
    if (days.rules.size() * times->size() > kMaxLines)
        return refuse("it needs " + std::to_string(days.rules.size() * times->size()) + " lines; at most " +
                      std::to_string(kMaxLines) + " are written for one event");
    // The walk starts at the start moment: on the first day that fits, the times
    // before the start's time of day are left out. Those moments may still be ahead.
    Schedule fromMidnight = schedule, asIs = schedule;
    // The copy starts at midnight of the same date. If the next trigger from now differs between
    // the two copies, the start's time of day is hiding earlier firings on that first day, which
    // the exported lines would not skip.
    fromMidnight.setStartDate({0, start.date});
    fromMidnight.clearCounters();
    asIs.clearCounters();
    const ScheduleStamp first = asIs.nextTriggerFrom(now, true);
    if (fromMidnight.nextTriggerFrom(now, true) != first)
        return refuse("on its first day, " + momentText(first).substr(0, 10) + ", it fires from " +
                      momentText(first).substr(11) + " on only; export it after that day");
    ScheduleExport out;
    // Lines are grouped by day rule, with every time group under each rule.
    for (const DayRule& day : days.rules) {
        const std::string months = fieldText(membersOf(day.months, 1), 1, 12, format.systemd);
        const std::string weekdays = day.weekdays.all() ? "" : weekdayText(day.weekdays, format.systemd);
        for (const TimeFields& t : *times) {
            const std::string hours = fieldText(t.hours, 0, 23, format.systemd);
            const std::string minutes = fieldText(t.minutes, 0, 59, format.systemd);
            if (format.systemd) {
                // The systemd line is "[weekdays ]*-months-day hh:mm:ss", with "~" replacing the
                // last "-" for rules counted from the end; for example, "*-02~01 09:00:00".
                out.lines.push_back((weekdays.empty() ? "" : weekdays + " ") + "*-" + months +
                                    (day.fromEnd ? "~" : "-") + dayText(day, true) + " " + hours + ":" + minutes + ":" +
                                    fieldText(t.seconds, 0, 59, true));
            } else {
                // Cron's field order is minute, hour, day of month, month, weekday.
                out.lines.push_back(minutes + " " + hours + " " + dayText(day, false) + " " + months + " " +
                                    (weekdays.empty() ? "*" : weekdays));
            }
        }
    }
    return out;
}

}  // namespace

// Both entry points differ only in the Format they pass.
ScheduleExport crontabSchedule(const Schedule& schedule, ScheduleStamp now) {
    return exportSchedule(schedule, now, kCron);
}

ScheduleExport systemdCalendar(const Schedule& schedule, ScheduleStamp now) {
    return exportSchedule(schedule, now, kSystemd);
}

}  // namespace orvalo
