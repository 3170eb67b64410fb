// A cron schedule expression as crontab(5) writes it: five fields (minute, hour, day
// of month, month, day of week) of numbers, names (jan..dec, sun..sat), ranges,
// lists, steps and "*", or one of the @ names. It is the way in from a crontab and
// the way out to one; the events that fire at the same moments are made elsewhere.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace orvalo {

struct CronExpression {
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<32> days;     // 1 to 31
    std::bitset<13> months;   // 1 to 12
    std::bitset<7> weekdays;  // 0 Sunday to 6 Saturday (7 in the text is Sunday too)
    // Whether the day-of-month and day-of-week fields start with "*": when neither
    // does, cron fires on the days either field names (its OR rule).
    bool anyDay = true;
    bool anyWeekday = true;

    bool operator==(const CronExpression&) const = default;
    // "* * * * *": every minute.
    static CronExpression everyMinute();
    // Whether cron runs it on that day (weekday 0 Sunday to 6 Saturday), by cron's
    // rule: both day fields must match when either starts with "*", else either.
    bool firesOnDay(int month, int day, int weekday) const {
        if (!months[static_cast<std::size_t>(month)]) return false;
        const bool byDay = days[static_cast<std::size_t>(day)];
        const bool byWeekday = weekdays[static_cast<std::size_t>(weekday)];
        return anyDay || anyWeekday ? byDay && byWeekday : byDay || byWeekday;
    }
};

// What a crontab line's schedule says: an expression, or "@reboot", which names no
// moment at all.
struct CronSchedule {
    std::optional<CronExpression> expression;  // empty for @reboot
    bool atReboot() const { return !expression; }
};

// Raises Error with what is wrong and where, e.g. "Minute field: 61 is out of range
// 0-59", "Day-of-week field: 'fry' is not a number or a name", "A cron expression has
// five fields; this one has 4".
CronSchedule parseCronSchedule(std::string_view text);

}  // namespace orvalo
