/*
 * Turns a stored event into the words shown for its next run and its schedule. For a time event,
 * the cfgSave field is parsed into a Schedule against the system clock, and fire_preview gives the
 * first upcoming fire or the reason there is none. File and web events get fixed texts built from
 * their fields. A schedule that fails to parse is caught, and its message is shown in parentheses
 * instead of being thrown.
 */
#include "manager/core/event_summary.h"

#include "manager/core/fire_preview.h"
#include "manager/core/schedule_description.h"
#include "eventlist/parsed_event.h"
#include "platform/clock.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

Schedule scheduleOf(const StoredEvent& record) {
    return scheduleFromText(scheduleTextFromField(record.cfgSave), SystemClock::instance());
}

}  // namespace

// The enabled check comes first, so a disabled event's schedule is never parsed. A record whose
// kind cannot be told is handled as a time event.
NextRun nextRunOf(const StoredEvent& record, ScheduleStamp now) {
    if (!record.enabled()) return {"disabled", std::nullopt};
    switch (record.kind().value_or(EventKind::Time)) {
        case EventKind::File: return {"its next check (10 s)", std::nullopt};
        // For example, wCheck "5" gives "its next check (5 min)".
        case EventKind::Web: return {"its next check (" + record.wCheck + " min)", std::nullopt};
        case EventKind::Time: break;
    }
    try {
        const Schedule schedule = scheduleOf(record);
        const std::vector<ScheduleStamp> next = upcomingFires(schedule, now, 1);
        if (!next.empty()) return {momentText(next.front()), next.front()};
        return {"none (" + whyNoFire(schedule, now) + ")", std::nullopt};
    } catch (const std::exception& e) {
        return {std::string("none (") + e.what() + ")", std::nullopt};
    }
}

std::string nextRunText(const StoredEvent& record, ScheduleStamp now) { return nextRunOf(record, now).text; }

std::string scheduleWordsOf(const StoredEvent& record) {
    switch (record.kind().value_or(EventKind::Time)) {
        case EventKind::File:
            return std::string(ParsedEvent::from(record).onExist ? "when " + record.fileName + " exists"
                                                                 : "when " + record.fileName + " changes");
        case EventKind::Web:
            return "when \"" + record.wStr + "\" is " +
                   (ParsedEvent::from(record).webExist.isOne() ? "on " : "not on ") + record.wUrl;
        case EventKind::Time: break;
    }
    try {
        return describeSchedule(scheduleOf(record));
    } catch (const std::exception& e) {
        return std::string("(") + e.what() + ")";
    }
}

}  // namespace orvalo
