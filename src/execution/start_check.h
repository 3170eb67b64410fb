// Whether a service's start would load a list: the same loading, into an engine and
// a watch table of its own that nothing fires from, so an update can refuse the
// list a start would refuse, with the same error, before anything is handed over.
#pragma once

#include <string>

#include "eventlist/csv_data_set.h"
#include "platform/task_queue.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

// "" when a start would load the list of this file text, else the error it would end
// with ("Event 5: Invalid argument to date encode").
std::string startRefusal(std::string_view text, SchedulerThread& scheduler, TaskQueue& owner);

}  // namespace orvalo
