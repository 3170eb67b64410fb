// A local moment as a day number (0001-01-01 is day 1) and milliseconds since
// midnight, and the calendar arithmetic on day numbers for the years 1 to 9999.
// Values and pure functions; calendar functions raise OutOfCalendar outside that range.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/time_zone.h"

namespace orvalo {

struct ScheduleStamp {
    std::int32_t time = -1;  // milliseconds since local midnight
    std::int32_t date = 0;   // day number; 0 with time -1 is the empty stamp

    static constexpr ScheduleStamp empty() { return {-1, 0}; }
    constexpr bool isEmpty() const { return date == 0 && time == -1; }

    // Stamps order by date, then time.
    constexpr auto operator<=>(const ScheduleStamp& other) const {
        if (auto c = date <=> other.date; c != 0) return c;
        return time <=> other.time;
    }
    constexpr bool operator==(const ScheduleStamp&) const = default;
};

inline constexpr std::int32_t kMillisecondsPerDay = 86'400'000;
inline constexpr std::int32_t kFirstDate = 1;         // 0001-01-01
inline constexpr std::int32_t kLastDate = 3'652'059;  // 9999-12-31

struct CalendarDate {
    int year;
    int month;
    int day;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);
// The fewest days a month has in any year (February 28), and the most (29).
int shortestMonthLength(int month);
int longestMonthLength(int month);
// Day number of a calendar date; OutOfCalendar for a year outside 1..9999 or a
// month or day that does not exist.
std::int32_t dateOf(int year, int month, int day);
CalendarDate calendarDate(std::int32_t date);
// ISO weekday: 1 Monday .. 7 Sunday.
int isoWeekday(std::int32_t date);

ScheduleStamp toStamp(const LocalDateTime& t);
LocalDateTime toLocalDateTime(const ScheduleStamp& stamp);
// The clock's now as a local stamp, to the millisecond: in the machine's zone, or in
// the zone given.
ScheduleStamp nowStamp(const Clock& clock);
ScheduleStamp nowStamp(const Clock& clock, const TimeZone* zone);
// A moment as a local stamp of the zone (nullptr: the machine's).
ScheduleStamp stampAt(WallTime t, const TimeZone* zone);
// The real moment of a local stamp, through the time zone (a time that a change to
// daylight saving time skips counts as the moment after the gap).
WallTime toWallTime(const ScheduleStamp& stamp);
WallTime toWallTime(const ScheduleStamp& stamp, const TimeZone* zone);
// The real moment an item due at a local stamp of the zone (nullptr: the machine's)
// fires: the first moment from `from` on at which the zone's local time has
// reached the stamp. A time a change of offset repeats fires at its first pass
// still to come; a time a change skips fires at the change itself, the first
// moment after the gap. The scheduler sleeps until it, and previews show it.
WallTime dueMoment(const ScheduleStamp& due, const TimeZone* zone, WallTime from);
// "YYYY-MM-DD HH:MM:SS", the milliseconds left out.
std::string momentText(const ScheduleStamp& stamp);
// The same for a moment given in Unix milliseconds, in local time.
std::string unixMomentText(std::int64_t unixMs);

}  // namespace orvalo
