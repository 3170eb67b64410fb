#include "manager/core/fire_preview.h"

#include <cstdio>

namespace orvalo {

std::vector<ScheduleStamp> upcomingFires(const Schedule& schedule, ScheduleStamp activatedAt, int count) {
    Schedule copy = schedule;
    std::vector<ScheduleStamp> fires;
    copy.clearCounters();
    // A schedule of another zone walks in that zone; its fires are shown in the machine's.
    const TimeZone* zone = schedule.zone();
    ScheduleStamp next = copy.nextTriggerFrom(zone ? stampAt(toWallTime(activatedAt), zone) : activatedAt, true);
    while (!next.isEmpty() && static_cast<int>(fires.size()) < count) {
        fires.push_back(zone ? stampAt(toWallTime(next, zone), nullptr) : next);
        // The engine computes the next fire time when the item fires, at its due moment.
        next = copy.nextTriggerFrom(next, true);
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
