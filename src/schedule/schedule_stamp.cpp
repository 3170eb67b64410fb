/*
 * Date arithmetic on day numbers, through std::chrono's civil calendar, for years 1..9999. It also
 * converts between stamps, local date-times and real moments in the machine's zone or a given one.
 * dueMoment finds when a local stamp actually comes due, by probing the zone's offsets around the
 * stamp and searching for the jump when the stamp falls inside a skipped hour.
 */
#include "schedule/schedule_stamp.h"

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "schedule/schedule_error.h"

namespace orvalo {

namespace {
// Day number of 1970-01-01, so day numbers and std::chrono::sys_days differ by it.
constexpr std::int32_t kUnixEpochDate = 719'163;
}  // namespace

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) throw OutOfCalendar();
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Range checks come first, so that chrono is never asked for an invalid date; a day past the
// month's end, such as February 29, 2023, throws.
std::int32_t dateOf(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        throw OutOfCalendar();
    using namespace std::chrono;
    const sys_days days{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
    // Shifts chrono's 1970-based day count so that 0001-01-01, which is 719,162 days before 1970,
    // becomes day 1.
    return static_cast<std::int32_t>(days.time_since_epoch().count()) + kUnixEpochDate;
}

CalendarDate calendarDate(std::int32_t date) {
    if (date < kFirstDate || date > kLastDate) throw OutOfCalendar();
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{date - kUnixEpochDate}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int isoWeekday(std::int32_t date) {
    // Day 1 is a Monday, so (date-1) mod 7 is 0 for Mondays. The negative-remainder fix keeps the
    // result in 1..7 for any int32.
    const int r = static_cast<int>((static_cast<std::int64_t>(date) - 1) % 7);
    return (r < 0 ? r + 7 : r) + 1;
}

ScheduleStamp toStamp(const LocalDateTime& t) {
    return {((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond, dateOf(t.year, t.month, t.day)};
}

LocalDateTime toLocalDateTime(const ScheduleStamp& stamp) {
    const CalendarDate d = calendarDate(stamp.date);
    // The empty stamp's time of -1 reads as midnight, and times of a day or more wrap within the
    // day.
    const std::int32_t ms = stamp.time < 0 ? 0 : stamp.time % kMillisecondsPerDay;
    return {d.year, d.month, d.day, ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000};
}

WallTime toWallTime(const ScheduleStamp& stamp) {
    const LocalDateTime t = toLocalDateTime(stamp);
    std::tm tm = toTm(t);
    // mktime reads tm as machine-local time and settles a skipped or repeated time by its own
    // rules.
    const std::time_t seconds = std::mktime(&tm);
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(t.millisecond);
}

ScheduleStamp nowStamp(const Clock& clock) { return toStamp(orvalo::toLocalDateTime(clock.now())); }

ScheduleStamp stampAt(WallTime t, const TimeZone* zone) {
    // With no zone, the machine's local time is used.
    return toStamp(zone != nullptr ? zone->local(t) : orvalo::toLocalDateTime(t));
}

ScheduleStamp nowStamp(const Clock& clock, const TimeZone* zone) { return stampAt(clock.now(), zone); }

WallTime toWallTime(const ScheduleStamp& stamp, const TimeZone* zone) {
    return zone != nullptr ? zone->moment(toLocalDateTime(stamp)) : toWallTime(stamp);
}

namespace {

// A local stamp as milliseconds since 1970-01-01 00:00 local, and a moment as Unix
// milliseconds: their difference is the offset in effect.
std::int64_t localMs(const ScheduleStamp& stamp) {
    // Day number of the Unix epoch, computed once.
    static const std::int32_t unixDay = dateOf(1970, 1, 1);
    return static_cast<std::int64_t>(stamp.date - unixDay) * kMillisecondsPerDay + stamp.time;
}
std::int64_t unixMs(WallTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
WallTime momentOfMs(std::int64_t ms) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(ms)));
}

}  // namespace

WallTime dueMoment(const ScheduleStamp& due, const TimeZone* zone, WallTime from) {
    const std::int64_t target = localMs(due), start = unixMs(from);
    const auto localAt = [&](std::int64_t ms) { return localMs(stampAt(momentOfMs(ms), zone)); };
    // If local time at from has already reached the stamp, it is due at once.
    if (localAt(start) >= target) return from;
    // Each offset in effect within a day and a half of the stamp places it once;
    // mostly there is one, and no change near.
    constexpr std::int64_t kHour = 3'600'000;
    // Fast path: if the offset 36 hours before and 36 hours after the stamp is the same, and that
    // offset maps back exactly onto the stamp, no change is near. The stamp is then due at target
    // minus the offset, or at from if that is later.
    const std::int64_t before = localAt(target - 36 * kHour) - (target - 36 * kHour);
    if (localAt(target + 36 * kHour) - (target + 36 * kHour) == before && localAt(target - before) == target)
        return momentOfMs(std::max(start, target - before));
    std::vector<std::int64_t> offsets;
    // Samples the offset every 6 hours across ±36 hours (13 probes) and keeps the distinct
    // offsets, usually one or two near a change.
    for (int k = -6; k <= 6; ++k) {
        const std::int64_t at = target + k * 6 * kHour;
        const std::int64_t offset = localAt(at) - at;
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) offsets.push_back(offset);
    }
    // The first placing from start on; the last moment before the stamp and the
    // first past it, which a skipped stamp lies between.
    std::optional<std::int64_t> first, past;
    std::int64_t low = start;
    // Each offset proposes a moment. A moment before from is ignored. One that shows the stamp
    // exactly places it, and the earliest wins for repeated times. One past the stamp bounds a gap
    // from above, and one short of it raises the lower bound.
    for (const std::int64_t offset : offsets) {
        const std::int64_t at = target - offset;
        if (at < start) continue;
        const std::int64_t local = localAt(at);
        if (local == target && (!first || at < *first)) first = at;
        if (local > target && (!past || at < *past)) past = at;
        if (local < target) low = std::max(low, at);
    }
    if (first) return momentOfMs(*first);
    // No candidate at all: toWallTime's conversion decides.
    if (!past || low >= *past) return toWallTime(due, zone);  // nothing places it: as the library does
    // Skipped: local time rises across the change from low to past.
    std::int64_t high = *past;
    // Binary search to the millisecond for the first moment at which local time reaches the stamp,
    // which is the change itself when the stamp lies in a skipped hour.
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (localAt(middle) >= target ? high : low) = middle;
    }
    return momentOfMs(high);
}

// 2023 is not a leap year, so only February needs its own shortest and longest values.
int shortestMonthLength(int month) { return month == 2 ? 28 : daysInMonth(2023, month); }
int longestMonthLength(int month) { return month == 2 ? 29 : daysInMonth(2023, month); }

std::string momentText(const ScheduleStamp& stamp) {
    const LocalDateTime t = toLocalDateTime(stamp);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string unixMomentText(std::int64_t unixMs) {
    // Converts through the machine's local time to a stamp and formats it as momentText does.
    return momentText(toStamp(toLocalDateTime(WallTime(std::chrono::milliseconds(unixMs)))));
}

}  // namespace orvalo
