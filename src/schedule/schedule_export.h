// A time event's schedule as another scheduler writes it: crontab(5) lines or
// systemd OnCalendar= expressions that fire at exactly the schedule's moments from
// now on, or the reason none do. Several lines when one cannot hold them all (their
// moments never overlap); systemd's last-day ("~") and weekday syntax reaches
// further than cron's fields.
#pragma once

#include <string>
#include <vector>

#include "schedule/schedule.h"

namespace orvalo {

struct ScheduleExport {
    // Empty when whyNot says why, or, without a reason, for a schedule that names no
    // moment and runs only at boot (cron's "@reboot").
    std::vector<std::string> lines;
    std::string whyNot;
};

// The five time fields of each crontab line, e.g. "30 2 * * 1-5".
ScheduleExport crontabSchedule(const Schedule& schedule, ScheduleStamp now);

// OnCalendar= values, e.g. "Mon..Fri *-*-* 02:30:00".
ScheduleExport systemdCalendar(const Schedule& schedule, ScheduleStamp now);

}  // namespace orvalo
