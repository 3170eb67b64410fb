#include "schedule/cron_translation.h"

#include <vector>

namespace orvalo {

namespace {

constexpr std::uint32_t kMinute = 60'000;

template <std::size_t N>
std::vector<int> members(const std::bitset<N>& set, int from) {
    std::vector<int> out;
    for (std::size_t i = static_cast<std::size_t>(from); i < N; ++i)
        if (set[i]) out.push_back(static_cast<int>(i));
    return out;
}

// The common step of an ascending series, 0 for a single value; nullopt when uneven.
std::optional<int> evenStep(const std::vector<int>& values) {
    if (values.size() < 2) return 0;
    const int step = values[1] - values[0];
    for (std::size_t i = 2; i < values.size(); ++i)
        if (values[i] - values[i - 1] != step) return std::nullopt;
    return step;
}

CronTranslation refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

CronTranslation scheduleForCron(const CronExpression& e, std::int32_t today, const Clock& clock) {
    std::vector<int> times;  // minutes since midnight
    for (const int hour : members(e.hours, 0))
        for (const int minute : members(e.minutes, 0)) times.push_back(hour * 60 + minute);
    const auto timeStep = evenStep(times);
    if (!timeStep) return refuse("its times of day are no evenly spaced series; it needs an event for each series");

    const bool everyDom = e.days.count() == 31;
    const bool everyDow = e.weekdays.count() == 7;
    const bool everyMonth = e.months.count() == 12;
    // cron's rule: both day fields restricted means either one; otherwise both.
    const bool orRule = !e.anyDay && !e.anyWeekday;
    const bool everyDay = orRule ? (everyDom || everyDow) : (everyDom && everyDow);

    Schedule s(clock);
    const CalendarDate now = calendarDate(today);
    s.setStartDate({0, today});
    if (everyDay && everyMonth) {
        s.setRecurringType(srkDaily);
        s.daily().setInterval(1);
    } else if (!orRule && everyDom && everyMonth) {
        s.setRecurringType(srkWeekly);
        ScheduleWeekDays days = 0;
        for (const int w : members(e.weekdays, 0))
            days |= weekDaySet(static_cast<ScheduleWeekDay>(w == 0 ? swdSunday : w - 1));
        s.weekly().setDaysOfWeek(days);
        s.weekly().setInterval(1);
    } else if (!orRule && everyDow && e.days.count() == 1) {
        const int day = members(e.days, 1).front();
        const std::vector<int> months = members(e.months, 1);
        const auto monthStep = evenStep(months);
        const int step = months.size() == 1 ? 12 : monthStep.value_or(0);
        if (step == 0 || 12 % step != 0 || static_cast<int>(months.size()) != 12 / step)
            return refuse("its months are no series that repeats every year; it needs an event for each month");
        for (const int month : months)
            if (day > daysInMonth(2023, month))  // a day some of its months lack: cron skips those months
                return refuse("day " + std::to_string(day) + " is missing from some of its months, which cron then skips");
        // Counted from one of cron's months, in the year before, so the first is behind us.
        s.setStartDate({0, dateOf(now.year - 1, months.front(), 1)});
        if (step == 12) {
            s.setRecurringType(srkYearly);
            s.yearly().setMonth(months.front());
            s.yearly().setDay(day);
            s.yearly().setInterval(1);
        } else {
            s.setRecurringType(srkMonthly);
            s.monthly().setDay(day);
            s.monthly().setInterval(static_cast<std::uint32_t>(step));
        }
    } else {
        return refuse(orRule ? "it fires on the days of its day-of-month field or of its day-of-week field; it needs an "
                               "event for each"
                             : "its days are no single weekly or monthly pattern; it needs several events");
    }
    s.dailyFreq().setStartTime(static_cast<std::uint32_t>(times.front()) * kMinute);
    s.dailyFreq().setEndTime(static_cast<std::uint32_t>(times.back()) * kMinute);
    s.dailyFreq().setInterval(static_cast<std::uint32_t>(*timeStep) * kMinute);
    return {s, {}};
}

}  // namespace orvalo
