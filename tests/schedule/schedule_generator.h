// Random schedules, counters and moments for the property tests of the schedule.
#pragma once

#include <random>
#include <sstream>

#include "schedule/schedule.h"

namespace orvalo::test {

// Draws every random choice from one mt19937 seeded in the constructor, so one seed replays the
// same schedule, counters and targets. schedule() and counters() write each draw to the log so a
// failing case can be read back.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // uniform_int_distribution includes both ends, so between(1, 5) can return 1 and 5.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    // Compares against a draw from 1..100, so a percent of 0 is never true and 100 is always true.
    bool chance(int percent) { return between(1, 100) <= percent; }
    template <typename T>
    T pick(std::initializer_list<T> values) {
        // Picks uniformly by position, so a value listed twice is twice as likely. The list must
        // not be empty, and every between() written inside a list is drawn even when its entry is
        // not picked.
        return *(values.begin() + between(0, static_cast<int>(values.size()) - 1));
    }

    // A schedule with at most a few hundred triggers a day, so the plain walk stays quick.
    Schedule schedule(const Clock& clock, std::ostringstream& log) {
        Schedule s(clock);
        // The time can be anywhere in the day, and the date lies from 90 days before to 10 days
        // after base_.
        const ScheduleStamp start = {between(0, 86'399'999), base_ + between(-90, 10)};
        s.setStartDate(start);
        // Daily, Weekly and Monthly appear twice to weight them. A value cast from 6 sits beside
        // the named kinds.
        const auto kind = pick<ScheduleRecurringKind>(
            {ScheduleRecurringKind::Daily, ScheduleRecurringKind::Daily, ScheduleRecurringKind::Weekly,
             ScheduleRecurringKind::Weekly, ScheduleRecurringKind::Monthly, ScheduleRecurringKind::Monthly,
             ScheduleRecurringKind::Yearly, ScheduleRecurringKind::OneShot, static_cast<ScheduleRecurringKind>(6)});
        s.setRecurringType(kind);
        log << "kind " << int(kind) << " start " << start.date << "/" << start.time;

        // Intervals are in milliseconds. They include 0, sub-second steps and a random step of up
        // to 40,000,000 ms.
        const std::uint32_t interval = pick<std::uint32_t>(
            {1, 1, 7, 50, 500, 500, 60'000, 3'600'000, 0, static_cast<std::uint32_t>(between(2, 40'000'000))});
        const std::uint32_t startTime = static_cast<std::uint32_t>(between(0, 86'399'999));
        // The window is capped at interval × 300 (using 1 when the interval is 0), which keeps a
        // day to about 300 triggers. For example, a 500 ms interval with 300 steps gives a window
        // of 150,000 ms.
        const std::uint32_t window = static_cast<std::uint32_t>(std::min<std::int64_t>(
            between(0, 86'399'999), std::int64_t{interval == 0 ? 1 : interval} * between(0, 300)));
        s.dailyFreq().setStartTime(startTime);
        // start + window can pass the last millisecond of the day, so the end is clamped to
        // 86,399,999.
        s.dailyFreq().setEndTime(std::min<std::uint32_t>(startTime + window, 86'399'999));
        s.dailyFreq().setInterval(interval);
        log << " freq " << s.dailyFreq().startTime() << ".." << s.dailyFreq().endTime() << " every "
            << s.dailyFreq().interval();

        if (kind == ScheduleRecurringKind::Daily) {
            // Setting an interval turns every-weekday off, so the two branches give distinct daily
            // rules.
            if (chance(40)) s.daily().setEveryWeekDay(true);
            else s.daily().setInterval(static_cast<std::uint32_t>(between(1, 5)));
            log << " daily " << s.daily().interval();
        } else if (kind == ScheduleRecurringKind::Weekly) {
            // Drawing from 1..127 sets at least one of the seven low bits; 0 and 0x80 are refused
            // by the setter.
            s.weekly().setDaysOfWeek(static_cast<ScheduleWeekDays>(between(1, 127)));
            s.weekly().setInterval(static_cast<std::uint32_t>(between(1, 3)));
            log << " weekly " << int(s.weekly().daysOfWeek()) << " every " << s.weekly().interval();
        } else if (kind == ScheduleRecurringKind::Monthly || kind == ScheduleRecurringKind::Yearly) {
            // The yearly part is handled through MonthlySchedule, so the same day and index rules
            // are drawn for both kinds.
            MonthlySchedule part =
                kind == ScheduleRecurringKind::Monthly ? s.monthly() : static_cast<MonthlySchedule>(s.yearly());
            // The range 0..10 covers None through Sunday, since 11 is refused. Index values
            // include ones past the month, such as 5, -6 and 40, but never 0, which the setter
            // refuses.
            const auto indexKind = static_cast<ScheduleIndexKind>(between(0, 10));
            part.setIndexKind(indexKind);
            if (indexKind == ScheduleIndexKind::None) part.setDay(between(1, 31));
            else part.setIndexValue(pick<std::int32_t>({1, 2, 3, 4, -1, 5, -2, -6, 40}));
            part.setInterval(
                static_cast<std::uint32_t>(kind == ScheduleRecurringKind::Monthly ? between(1, 4) : between(1, 2)));
            if (kind == ScheduleRecurringKind::Yearly) s.yearly().setMonth(between(1, 12));
            log << " index " << int(indexKind) << " day " << part.day() << " interval " << part.interval();
        }

        const auto endType =
            pick<ScheduleEndKind>({ScheduleEndKind::None, ScheduleEndKind::Date, ScheduleEndKind::TriggerCount,
                                   ScheduleEndKind::DayCount, static_cast<ScheduleEndKind>(5)});
        s.setEndType(endType);
        // All five list entries are evaluated, so both between() calls consume draws every time.
        s.setEndCount(static_cast<std::uint32_t>(pick<int>({0, 1, 2, between(0, 40), between(0, 3000)})));
        // The end date is set whatever the end type, so it may be present yet unused.
        s.setEndDate({between(0, 86'399'999), base_ + between(-30, 60)});
        log << " end " << int(endType) << " count " << s.endCount() << " date " << s.endDate().date << "/"
            << s.endDate().time;
        return s;
    }

    // Counters as the engine may hold them: fresh, part-way through a real walk,
    // or restored from a saved state that need not match this schedule.
    void counters(Schedule& s, std::ostringstream& log) {
        switch (between(0, 3)) {
            case 0: s.clearCounters(); break;
            case 1: {
                s.clearCounters();
                ScheduleStamp r = ScheduleStamp::empty();
                // Steps from an empty stamp between 1 and 400 times, stopping early when a step
                // returns empty.
                for (int i = between(1, 400); i > 0 && !(r = s.stepFrom(r)).isEmpty();) --i;
                break;
            }
            case 2:
                // Restores values that need not fit the schedule: a time of -1, dates outside the
                // schedule's span, and counts near the top of the uint32 range.
                s.restoreState({between(-1, 86'399'999), base_ + between(-100, 40)},
                               pick<std::uint32_t>({0, 3, 4'294'967'290u, static_cast<std::uint32_t>(between(0, 100))}),
                               pick<std::uint32_t>({0, 1, 4'294'967'295u, static_cast<std::uint32_t>(between(0, 10))}));
                break;
            default:
                s.restoreState({0, 0}, 0, 0);  // a new schedule's values
                break;
        }
        log << " counters " << s.lastTriggered().date << "/" << s.lastTriggered().time << " " << s.triggerCount() << " "
            << s.dayCount();
    }

    // Gives a moment from 100 days before to 45 days after base_, at any millisecond of the day.
    ScheduleStamp target() { return {between(0, 86'399'999), base_ + between(-100, 45)}; }

private:
    std::mt19937 rng_;
    // Every drawn date is an offset from this fixed day.
    const std::int32_t base_ = dateOf(2020, 6, 15);
};

}  // namespace orvalo::test
