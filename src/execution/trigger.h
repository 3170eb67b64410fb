// What starts a run, whole: the event, the kind of trigger, its due moment, the file
// a pattern matched and the random delay drawn for it. It travels with its run from
// the trigger to the history, through a queue too, so a queued run is the run that
// was due.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "execution/run_history.h"

namespace orvalo {

struct Trigger {
    long long event = 0;
    RunTrigger kind = RunTrigger::Time;
    std::optional<std::int64_t> dueMs;   // time events: the due moment (Unix ms)
    std::chrono::milliseconds delay{0};  // the random delay before the run starts
    std::string file;                    // a file event's pattern: the file it runs for
};

}  // namespace orvalo
