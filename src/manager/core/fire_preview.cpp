#include "manager/core/fire_preview.h"

#include <cstdio>

namespace orvalo {

std::vector<ScheduleStamp> upcomingFires(const Schedule& schedule, ScheduleStamp activatedAt, int count) {
    std::vector<ScheduleStamp> fires;
    for (const WallTime moment : upcomingFireMoments(schedule, activatedAt, count))
        fires.push_back(stampAt(moment, nullptr));
    return fires;
}

std::vector<WallTime> upcomingFireMoments(const Schedule& schedule, ScheduleStamp activatedAt, int count) {
    Schedule copy = schedule;
    std::vector<WallTime> fires;
    copy.clearCounters();
    // The engine's own steps: activation finds the first trigger from the local now
    // of the schedule's zone; the item fires at the moment its zone's local time
    // reaches it (dueMoment, which the scheduler sleeps until), and then looks for
    // the first trigger after that moment's local time.
    const TimeZone* zone = schedule.zone();
    WallTime now = toWallTime(activatedAt);
    ScheduleStamp next = copy.nextTriggerFrom(zone ? stampAt(now, zone) : activatedAt, true);
    while (!next.isEmpty() && static_cast<int>(fires.size()) < count) {
        try {
            now = dueMoment(next, zone, now);
        } catch (const std::exception&) {
            break;  // past the calendar's end
        }
        fires.push_back(now);
        next = copy.nextTriggerAfterFire(stampAt(now, zone), true);
    }
    return fires;
}

}  // namespace orvalo

namespace orvalo {

std::string whyNoFire(const Schedule& schedule, ScheduleStamp activatedAt) {
    if (schedule.bootOnly()) return "it runs at boot only (cron @reboot)";
    if (schedule.recurringType() == ScheduleRecurringKind::OneShot)
        return "it is a one-shot event whose moment, " + momentText(schedule.startDate()) + ", has passed";
    switch (schedule.endType()) {
        case ScheduleEndKind::Date: return "its end, " + momentText(schedule.endDate()) + ", has passed";
        case ScheduleEndKind::TriggerCount:
            return "its " + std::to_string(schedule.endCount()) + " events since its start, " +
                   momentText(schedule.startDate()) + ", have all fallen due";
        case ScheduleEndKind::DayCount:
            return "its " + std::to_string(schedule.endCount()) + " days since its start, " +
                   momentText(schedule.startDate()) + ", have passed";
        default: return "its schedule gives no moment after " + momentText(activatedAt);
    }
}

}  // namespace orvalo
