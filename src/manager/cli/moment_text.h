// Moments and times of day as orvaloctl reads and prints them.
#pragma once

#include <string>

#include "manager/core/time_event_form.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM" (seconds 0); Error naming the option
// (when given) and the forms taken otherwise, or a date the calendar lacks.
ScheduleStamp parseMoment(const std::string& text, const char* option = nullptr);
// "HH:MM:SS" or "HH:MM" (an hour of one digit too) as milliseconds of the day.
int parseTimeOfDay(const std::string& text, const char* option = nullptr);
// "YYYY-MM-DD HH:MM:SS.zzz"
std::string formatMoment(ScheduleStamp stamp);
CalendarDay calendarDayOf(ScheduleStamp stamp);

}  // namespace orvalo
