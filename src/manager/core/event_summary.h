// What people look for first about an event, in words: when it runs next and what
// its schedule is. The grid's "Next run" and "Schedule" columns and orvaloctl list
// show them. Pure functions of the record and the moment.
#pragma once

#include <optional>
#include <string>

#include "eventlist/stored_event.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

// "2026-12-14 02:30:00" for an enabled time event; "disabled"; "none (<why>)" when
// its schedule gives no more fires; for a file or web event, "its next check (10 s)"
// or "(N min)": how often it is looked at.
std::string nextRunText(const StoredEvent& record, ScheduleStamp now);
// The same with the moment it names, for a caller that keeps the text until then.
struct NextRun {
    std::string text;
    std::optional<ScheduleStamp> at;
};
NextRun nextRunOf(const StoredEvent& record, ScheduleStamp now);
// A time event's schedule in words (as orvaloctl show prints it); a file or web
// event's condition.
std::string scheduleWordsOf(const StoredEvent& record);

}  // namespace orvalo
