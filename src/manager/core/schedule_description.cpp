/*
 * Renders a Schedule as one English sentence for display. The sentence gives the recurrence, the
 * times within each day, the start and the end, followed by the extra options as ", ..." pieces.
 * describeSchedule joins describeRecurrence and describeOptions. The helpers above turn
 * milliseconds into clock text, dates into YYYY-MM-DD, counts into "every N ..." and month
 * positions into ordinals.
 */
#include "manager/core/schedule_description.h"

#include <cstdio>

namespace orvalo {

namespace {

constexpr const char* kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// whichDay indexes this by the ScheduleIndexKind value minus one, after handling None itself.
constexpr const char* kKinds[] = {"day",       "weekday",  "weekend day", "Monday",   "Tuesday",
                                  "Wednesday", "Thursday", "Friday",      "Saturday", "Sunday"};

// ms counts milliseconds since midnight, and hours are not wrapped at 24. For example, 45'296'500
// gives "12:34:56.500", while a whole second adds no fraction.
std::string clock(std::int64_t ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(ms / 3'600'000),
                  static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60));
    std::string out = text;
    if (ms % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(ms % 1000));
        out += text;
    }
    return out;
}

std::string moment(ScheduleStamp stamp) {
    // A date that calendarDate cannot convert throws; it is caught here as "(no date)" so the
    // sentence still builds.
    try {
        const CalendarDate d = calendarDate(stamp.date);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
        return std::string(text) + " " + clock(stamp.time);
    } catch (const std::exception&) {
        return "(no date)";
    }
}

std::string every(std::uint32_t n, const char* one, const char* many) {
    return n == 1 ? std::string("every ") + one : "every " + std::to_string(n) + " " + many;
}

// Picks the largest unit that divides exactly. 7'200'000 gives "every 2 hours", and 90'000 gives
// "every 90 seconds" because it is not a whole number of minutes.
std::string interval(std::uint32_t ms) {
    if (ms % 3'600'000 == 0) return every(ms / 3'600'000, "hour", "hours");
    if (ms % 60'000 == 0) return every(ms / 60'000, "minute", "minutes");
    if (ms % 1000 == 0) return every(ms / 1000, "second", "seconds");
    return every(ms, "millisecond", "milliseconds");
}

// Positions 1 to 4 get words, and larger ones a number with a period, as in "5.". -1 reads "last"
// and -3 reads "3. from the end".
std::string ordinal(std::int32_t n) {
    if (n == -1) return "last";
    if (n < -1) return std::to_string(-n) + ". from the end";
    static constexpr const char* kNames[] = {"", "first", "second", "third", "fourth"};
    return n <= 4 ? kNames[n] : std::to_string(n) + ".";
}

std::string whichDay(const MonthlySchedule& part) {
    // A fixed day number when no index kind is set; otherwise the ordinal followed by the kind's
    // word from kKinds.
    if (part.indexKind() == ScheduleIndexKind::None) return "day " + std::to_string(part.day());
    return "the " + ordinal(part.indexValue()) + " " + kKinds[static_cast<int>(part.indexKind()) - 1];
}

// What runs it besides its moments, as ", ..." pieces.
std::string describeOptions(const ScheduleOptions& options) {
    std::string text;
    if (!options.timeZone.empty()) text += ", in " + options.timeZone + " time";
    if (options.atBoot) text += ", at boot";
    if (options.catchUp) text += ", catches up missed runs";
    if (options.randomDelaySeconds != 0)
        text += ", a random delay of up to " + std::to_string(options.randomDelaySeconds) + " s";
    return text;
}

std::string describeEnd(const Schedule& s) {
    switch (s.endType()) {
        case ScheduleEndKind::Date: return "until " + moment(s.endDate());
        case ScheduleEndKind::TriggerCount: return "ends after " + std::to_string(s.endCount()) + " runs";
        case ScheduleEndKind::DayCount: return "ends after " + std::to_string(s.endCount()) + " days";
        default: return "no end";
    }
}

std::string describeRecurrence(const Schedule& constSchedule) {
    Schedule& s = const_cast<Schedule&>(constSchedule);  // read through the parts only
    std::string text;
    switch (s.recurringType()) {
        case ScheduleRecurringKind::OneShot: return "once, at " + moment(s.startDate());
        case ScheduleRecurringKind::Cron:
            // A boot-only cron schedule gets no start or end part.
            if (s.bootOnly()) return "only at boot (cron " + s.cronText() + ")";
            return "cron " + s.cronText() + "; from " + moment(s.startDate()) + "; " + describeEnd(s);
        case ScheduleRecurringKind::Daily:
            // everyWeekDay wins over the interval, which is then not shown.
            text = s.daily().everyWeekDay() ? "every weekday (Monday to Friday)"
                                            : every(s.daily().interval(), "day", "days");
            break;
        case ScheduleRecurringKind::Weekly: {
            text = every(s.weekly().interval(), "week", "weeks") + " on";
            const char* separator = " ";
            // daysOfWeek is a bit mask with bit 0 for Monday through bit 6 for Sunday, matching
            // kWeekdays. 0b0010101 gives "on Monday, Wednesday, Friday"; an empty mask leaves a
            // bare "on".
            for (int day = 0; day < 7; ++day) {
                if ((s.weekly().daysOfWeek() >> day) & 1) {
                    text += separator;
                    text += kWeekdays[day];
                    separator = ", ";
                }
            }
            break;
        }
        case ScheduleRecurringKind::Monthly:
            text = whichDay(s.monthly()) + " of " + every(s.monthly().interval(), "month", "months");
            break;
        case ScheduleRecurringKind::Yearly:
            // month() counts from 1, so month 1 picks "January".
            text = whichDay(s.yearly()) + " of " + kMonths[s.yearly().month() - 1] + ", " +
                   every(s.yearly().interval(), "year", "years");
            break;
        default: return "never (unknown recurrence)";
    }
    // OneShot and Cron have returned before this point. Equal start and end times mean one run a
    // day at that time; otherwise runs repeat between them, as in "every 15 minutes from 08:00:00
    // to 17:00:00".
    const auto freq = s.dailyFreq();
    if (freq.startTime() == freq.endTime()) text += ", once at " + clock(freq.startTime());
    else text += ", " + interval(freq.interval()) + " from " + clock(freq.startTime()) + " to " + clock(freq.endTime());
    return text + "; from " + moment(s.startDate()) + "; " + describeEnd(s);
}

}  // namespace

// The options follow the end part, giving for example "...; no end, at boot".
std::string describeSchedule(const Schedule& schedule) {
    return describeRecurrence(schedule) + describeOptions(schedule.options());
}

}  // namespace orvalo
