// A cron expression as time events' schedules that fire at exactly its moments:
// one, when it fits (an evenly spaced series of times of day on every day, on some
// weekdays, on one day of every N months or of one month), or several; anything no
// set of events expresses gets the reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schedule/cron_expression.h"
#include "schedule/schedule.h"

namespace orvalo {

struct CronTranslation {
    std::optional<Schedule> schedule;
    std::string whyNot;  // when there is no schedule
};

// The one schedule of an expression, or why there is none: the reason no set of
// events expresses it, or how many events it needs. today is the day number the
// event is made on: the schedule starts then, or in the year before when its months
// must be counted from one of cron's.
CronTranslation scheduleForCron(const CronExpression& expression, std::int32_t today,
                                const Clock& clock = SystemClock::instance());

// The schedules that together fire at exactly the expression's moments, each moment
// once: the times of day split into evenly spaced series (by minute, by hour or one
// by one, whichever needs fewest), the days into one weekly pattern or one monthly
// or yearly day each. Refused with the reason when no set of at most maxSchedules
// does it: every day of only some months, cron's either-day rule with both day
// fields restricted (its two halves would fire together), a day some of its months
// lack.
struct CronSchedules {
    std::vector<Schedule> schedules;
    std::string whyNot;  // when there are none
};
CronSchedules schedulesForCron(const CronExpression& expression, std::int32_t today,
                               const Clock& clock = SystemClock::instance(), std::size_t maxSchedules = 24);

}  // namespace orvalo
