/*
 * Reads the moments and times of day that orvaloctl takes on its command line, and prints stamps
 * back as local text. parseMoment reads the three date numbers with sscanf and passes the rest to
 * the same timeOfDay reader that parseTimeOfDay uses. Only then does it ask dateOf whether the
 * date exists. A malformed moment and an impossible date therefore raise different messages, each
 * naming the option when one is given.
 */
#include "manager/cli/moment_text.h"

#include <cstdio>
#include <optional>

#include "base/error.h"
#include "platform/local_time.h"

namespace orvalo {

namespace {

// Quotes the text for a message: named("--from", "x") gives "--from: 'x'", and a null option gives
// just "'x'".
std::string named(const char* option, const std::string& text) {
    return (option != nullptr ? std::string(option) + ": '" : "'") + text + "'";
}

// The time of day at the text's start: "HH:MM:SS" or "HH:MM"; none for anything else.
std::optional<int> timeOfDay(const char* text) {
    int h = -1, mi = -1, s = 0, used = 0;
    char tail = 0;
    // %n does not count toward the result. A return of 2 means "HH:MM" was read and seconds were
    // not, with used just past the minutes. A return of 3 means seconds were read and nothing
    // followed. A return of 4 means a character followed the seconds, which is rejected below.
    const int fields = std::sscanf(text, "%2d:%2d%n:%2d%c", &h, &mi, &used, &s, &tail);
    // "12:30:" also gives 2: the colon after the minutes is matched, then %2d fails, and
    // text[used] is ':', so it is rejected.
    if (fields == 2) {
        // "HH:MM" alone: nothing may follow.
        if (text[used] != '\0') return std::nullopt;
        s = 0;
    } else if (fields != 3) {
        return std::nullopt;
    }
    // "24:00" or "12:60" passes the scan but fails here.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
    // Milliseconds of the day: "07:05" gives ((7*60+5)*60+0)*1000 = 25500000.
    return ((h * 60 + mi) * 60 + s) * 1000;
}

}  // namespace

ScheduleStamp parseMoment(const std::string& text, const char* option) {
    int y, mo, d, used = 0;
    // used > 0 shows that the scan reached %n, so all three date numbers were read; the time is
    // read from that offset on.
    const std::optional<int> time = std::sscanf(text.c_str(), "%d-%d-%d %n", &y, &mo, &d, &used) == 3 && used > 0
                                        ? timeOfDay(text.c_str() + used)
                                        : std::nullopt;
    if (!time)
        throw Error(named(option, text) + " is not a moment of the form YYYY-MM-DD HH:MM:SS (or YYYY-MM-DD HH:MM)");
    try {
        // dateOf raises Error for a day the calendar lacks, such as 2023-02-30. That Error is
        // rethrown below with the text named.
        return {*time, dateOf(y, mo, d)};
    } catch (const Error&) {
        throw Error(named(option, text) + " is not a date of the calendar");
    }
}

int parseTimeOfDay(const std::string& text, const char* option) {
    const std::optional<int> time = timeOfDay(text.c_str());
    if (!time) throw Error(named(option, text) + " is not a time of day of the form HH:MM:SS (or HH:MM)");
    return *time;
}

std::string formatMoment(ScheduleStamp stamp) {
    const LocalDateTime t = toLocalDateTime(stamp);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

CalendarDay calendarDayOf(ScheduleStamp stamp) {
    const CalendarDate d = calendarDate(stamp.date);
    return {d.year, d.month, d.day};
}

}  // namespace orvalo
