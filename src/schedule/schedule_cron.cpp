// The cron kind of schedule: its moments are the minutes its expression names, in
// local time, and a step is the first such minute after the last trigger. The end
// conditions and the counting are the calendar kinds' own.
#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "schedule/schedule.h"
#include "schedule/schedule_error.h"

namespace orvalo {

namespace {

constexpr std::int32_t kMinuteMs = 60'000;
// An expression that names no day within 400 years (the whole Gregorian cycle of
// dates and weekdays), such as "0 0 30 2 *", names none at all.
constexpr std::int32_t kLongestSearch = 146'097;

// The first minute of the day at or after minuteOfDay that the expression names, or -1.
int firstMinuteFrom(const CronExpression& cron, int minuteOfDay) {
    for (int hour = minuteOfDay / 60; hour < 24; ++hour) {
        if (!cron.hours[static_cast<std::size_t>(hour)]) continue;
        for (int minute = hour == minuteOfDay / 60 ? minuteOfDay % 60 : 0; minute < 60; ++minute)
            if (cron.minutes[static_cast<std::size_t>(minute)]) return hour * 60 + minute;
    }
    return -1;
}

}  // namespace

void Schedule::setCron(std::string_view text) {
    CronSchedule parsed;
    try {
        parsed = parseCronSchedule(text);
    } catch (const Error& e) {
        throw ScheduleError(e.what());
    }
    // "@reboot" names no moment: such a schedule runs only at boot (its atBoot option).
    cron_ = parsed.atReboot() ? CronExpression{} : *parsed.expression;
    cronAtReboot_ = parsed.atReboot();
    cronText_.clear();
    for (const std::string_view word : splitWords(text))
        cronText_ += (cronText_.empty() ? "" : " ") + std::string(word);
}

void Schedule::setOptions(const ScheduleOptions& options) {
    if (options.randomDelaySeconds > kLongestRandomDelay)
        throw ScheduleError("A random delay is at most " + std::to_string(kLongestRandomDelay) + " seconds (a day)");
    const TimeZone* zone = nullptr;
    if (!options.timeZone.empty()) {
        try {
            zone = &TimeZone::named(options.timeZone);
        } catch (const Error& e) {
            throw ScheduleError(e.what());
        }
    }
    options_ = options;
    zone_ = zone;
}

ScheduleStamp Schedule::nextCronMoment(ScheduleStamp from) const {
    // The first whole minute after from (from itself when it is before the day began).
    if (cron_.months.none() || cron_.minutes.none() || cron_.hours.none()) return ScheduleStamp::empty();
    std::int32_t date = from.date;
    int minute = from.time < 0 ? 0 : from.time / kMinuteMs + 1;
    for (std::int32_t searched = 0; searched <= kLongestSearch; ++searched, ++date, minute = 0) {
        if (date > kLastDate) return ScheduleStamp::empty();
        if (minute >= 24 * 60) continue;
        const CalendarDate d = calendarDate(date);
        if (!cron_.firesOnDay(d.month, d.day, isoWeekday(date) % 7)) continue;
        if (const int found = firstMinuteFrom(cron_, minute); found >= 0) return {found * kMinuteMs, date};
    }
    return ScheduleStamp::empty();
}

ScheduleStamp Schedule::walkCron(ScheduleStamp target) {
    ScheduleStamp r = stepFrom(lastTriggered_);
    // A count ends the walk somewhere inside a day; those walks go step by step.
    const bool countEnds = endType_ == ScheduleEndKind::TriggerCount || endType_ == ScheduleEndKind::DayCount;
    const int lastMinute = 24 * 60 - 1;
    int lastOfDay = lastMinute;
    while (lastOfDay >= 0 && firstMinuteFrom(cron_, lastOfDay) != lastOfDay) --lastOfDay;
    const auto perDay = static_cast<std::uint32_t>(cron_.hours.count() * cron_.minutes.count());
    while (!r.isEmpty() && r < target) {
        std::int32_t lastWhole = target.date - 1;
        if (endType_ == ScheduleEndKind::Date) lastWhole = std::min(lastWhole, endDate_.date - 1);
        if (!countEnds && r.time == lastOfDay * kMinuteMs && r.date < lastWhole) {
            // Every day after r's up to lastWhole lies wholly before the target and the end.
            for (std::int32_t date = r.date + 1; date <= lastWhole; ++date) {
                const CalendarDate d = calendarDate(date);
                if (!cron_.firesOnDay(d.month, d.day, isoWeekday(date) % 7)) continue;
                triggerCount_ += perDay;
                ++dayCount_;
                lastTriggered_ = {lastOfDay * kMinuteMs, date};
            }
            r = lastTriggered_;
        }
        r = stepFrom(r);
    }
    return r;
}

}  // namespace orvalo
