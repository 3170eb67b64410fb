/*
 * Turns a CronExpression into Schedule objects in two stages. First come the day patterns: one
 * daily or weekly schedule, or one monthly or yearly schedule per day of the month. Then
 * timeSeries splits the times of day into a list of TimeSeries. Each day pattern is copied once
 * per series and given that series' start, end and interval, so the result is their cross product.
 * A case that no set of schedules covers returns no schedules and a reason; scheduleForCron calls
 * schedulesForCron with a wide cap and accepts only a single schedule.
 */
#include "schedule/cron_translation.h"

#include <vector>

#include "schedule/field_values.h"

namespace orvalo {

namespace {

// Schedule times use units of which a minute holds 60,000, that is, milliseconds.
constexpr std::uint32_t kMinute = 60'000;

// A step of 0 marks a single time, where first equals last.
struct TimeSeries {
    int first = 0;  // minutes since midnight
    int last = 0;
    int step = 0;
};

std::vector<TimeSeries> timeSeries(const CronExpression& e) {
    const std::vector<int> hours = membersOf(e.hours, 0);
    const std::vector<int> minutes = membersOf(e.minutes, 0);
    std::vector<int> all;
    for (const int hour : hours)
        for (const int minute : minutes) all.push_back(hour * 60 + minute);
    // When evenStep finds one step across every time of day, a single series covers them all.
    if (const auto step = evenStep(all)) return {{all.front(), all.back(), *step}};
    // Otherwise three splits are tried: one series per minute value across the hours, one per hour
    // across the minutes, and one per single time. The split with the fewest series wins, and the
    // strict < keeps the earlier option on a tie.
    std::vector<TimeSeries> byMinute, byHour, single;
    if (const auto step = evenStep(hours))
        for (const int minute : minutes) byMinute.push_back({hours.front() * 60 + minute, hours.back() * 60 + minute, *step * 60});
    if (const auto step = evenStep(minutes))
        for (const int hour : hours) byHour.push_back({hour * 60 + minutes.front(), hour * 60 + minutes.back(), *step});
    for (const int time : all) single.push_back({time, time, 0});
    std::vector<TimeSeries>* best = &single;
    for (std::vector<TimeSeries>* option : {&byMinute, &byHour})
        if (!option->empty() && option->size() < best->size()) best = option;
    return *best;
}

void setTimes(Schedule& s, const TimeSeries& t) {
    // For example, first 540 (09:00) gives a start time of 32,400,000.
    s.dailyFreq().setStartTime(static_cast<std::uint32_t>(t.first) * kMinute);
    s.dailyFreq().setEndTime(static_cast<std::uint32_t>(t.last) * kMinute);
    s.dailyFreq().setInterval(static_cast<std::uint32_t>(t.step) * kMinute);
}

}  // namespace

CronSchedules schedulesForCron(const CronExpression& e, std::int32_t today, const Clock& clock, std::size_t maxSchedules) {
    const bool everyDom = e.days.count() == 31;
    const bool everyDow = e.weekdays.count() == 7;
    const bool everyMonth = e.months.count() == 12;
    // Cron's either-day rule applies only when neither day field starts with "*".
    const bool orRule = !e.anyDay && !e.anyWeekday;
    const CalendarDate now = calendarDate(today);

    // The day patterns, each a schedule without its times yet.
    std::vector<Schedule> days;
    const auto refuse = [](std::string why) { return CronSchedules{{}, std::move(why)}; };
    // When both day fields are restricted under the either-day rule, a weekly schedule and a
    // monthly one would both fire on a day that both fields name.
    if (orRule && !everyDom && !everyDow) {
        // Where none of its days of the month is in any of its months (even a leap
        // year's), the halves never meet: only the weekdays fire.
        bool domFires = false;
        for (const int day : membersOf(e.days, 1))
            for (const int month : membersOf(e.months, 1)) domFires = domFires || day <= longestMonthLength(month);
        if (!domFires) {
            CronExpression weekdaysOnly = e;
            weekdaysOnly.days.set();
            weekdaysOnly.days.reset(0);
            weekdaysOnly.anyDay = true;
            // The recursion ends because weekdaysOnly has anyDay set, so orRule is false there.
            // Every day of the month is marked, with bit 0 cleared because days start at 1.
            return schedulesForCron(weekdaysOnly, today, clock, maxSchedules);
        }
        return refuse("it fires on the days of its day-of-month field or of its day-of-week field, and events for "
                      "each would both fire on a day that is in both");
    }
    // When the either-day rule reaches this line, one field names every day, so their union is
    // every day: "1-31" together with "mon" fires daily.
    const bool everyDay = orRule || (everyDom && everyDow);
    if (everyDay || (everyDom && !everyDow)) {
        // The daily and weekly patterns built here set no months, so a month restriction is
        // refused.
        if (!everyMonth) return refuse("it fires on every day or weekday of only some months, which no event does");
        Schedule s(clock);
        s.setStartDate({0, today});
        if (everyDay) {
            s.setRecurringType(srkDaily);
            s.daily().setInterval(1);
        } else {
            s.setRecurringType(srkWeekly);
            ScheduleWeekDays set = 0;
            // Cron's weekday w becomes ScheduleWeekDay w - 1, so Monday (1) gives 0; Sunday (0)
            // becomes swdSunday.
            for (const int w : membersOf(e.weekdays, 0))
                set |= weekDaySet(static_cast<ScheduleWeekDay>(w == 0 ? swdSunday : w - 1));
            s.weekly().setDaysOfWeek(set);
            s.weekly().setInterval(1);
        }
        days.push_back(s);
    } else if (!everyDow) {
        return refuse("it fires on days that are both one of its days of the month and one of its weekdays, which no "
                      "event does");
    } else {
        // The remaining case: some days of the month, on every weekday.
        const std::vector<int> months = membersOf(e.months, 1);
        const auto monthStep = evenStep(months);
        // A single month repeats every 12 months. Otherwise evenStep must find a spacing for the
        // months, or step stays 0.
        const int step = months.size() == 1 ? 12 : monthStep.value_or(0);
        // cycle holds when the months form a full series that repeats every year: months 1, 4, 7
        // and 10 with step 3 give 12 % 3 == 0 and four months.
        const bool cycle = step != 0 && 12 % step == 0 && static_cast<int>(months.size()) == 12 / step;
        for (const int day : membersOf(e.days, 1)) {
            // A day that some of the months lack is refused before any schedule for it is built,
            // since cron skips it in those months; for example, day 30 with February is refused.
            for (const int month : months)
                if (day > shortestMonthLength(month))
                    return refuse("day " + std::to_string(day) + " is missing from some of its months, which cron then skips");
            // Each month alone when they are no series that repeats every year.
            for (std::size_t i = 0; i < (cycle ? 1 : months.size()); ++i) {
                Schedule s(clock);
                // Starts on the first of the month in the previous year, so a monthly interval is
                // counted from one of cron's months; in the cycle case only months[0] is used.
                s.setStartDate({0, dateOf(now.year - 1, months[i], 1)});
                // A step of 12 means one month a year and is built as yearly; any other cycle
                // becomes monthly every step months, counted from months[0].
                if (cycle && step != 12) {
                    s.setRecurringType(srkMonthly);
                    s.monthly().setDay(day);
                    s.monthly().setInterval(static_cast<std::uint32_t>(step));
                } else {
                    s.setRecurringType(srkYearly);
                    s.yearly().setMonth(months[i]);
                    s.yearly().setDay(day);
                    s.yearly().setInterval(1);
                }
                days.push_back(s);
            }
        }
    }
    const std::vector<TimeSeries> times = timeSeries(e);
    // The count is the cross product: 2 day patterns and 3 time series need 6 schedules.
    if (days.size() * times.size() > maxSchedules)
        return refuse("it needs " + std::to_string(days.size() * times.size()) + " events; at most " +
                      std::to_string(maxSchedules) + " are made for one expression");
    CronSchedules out;
    for (const Schedule& day : days)
        for (const TimeSeries& time : times) {
            Schedule s = day;
            setTimes(s, time);
            out.schedules.push_back(s);
        }
    return out;
}

CronTranslation scheduleForCron(const CronExpression& e, std::int32_t today, const Clock& clock) {
    // With a cap of 1440, most counts come back as actual schedules, so the message can state
    // their number; above the cap, the refusal text already states it.
    CronSchedules made = schedulesForCron(e, today, clock, 1440);
    if (made.schedules.size() == 1) return {std::move(made.schedules.front()), {}};
    if (made.schedules.empty()) return {std::nullopt, std::move(made.whyNot)};
    return {std::nullopt, "it needs " + std::to_string(made.schedules.size()) +
                              " events; orvaloctl import-crontab makes them from a crontab line"};
}

}  // namespace orvalo
