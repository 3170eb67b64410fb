// The runs a start of the service (or of the window that runs its events) owes
// beside the schedules: an event that runs at boot, when this is the first start
// since the machine booted; an event that catches up, once, when its schedule had
// a moment between its last scheduled run and now. A suspended machine needs no
// catch-up: on resume the scheduler runs what fell due during the sleep once.
//
// Runs on the thread that owns the scheduled events, after they are activated.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "execution/action_runner.h"
#include "execution/run_history.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

// Whether the boot ID in the record differs from the machine's (or there is no
// record): then the record takes the machine's, and true. A machine whose boot ID
// cannot be read never counts as booted anew. Raises nothing; a record that cannot
// be written is reported through `trouble`.
bool firstStartSinceBoot(const std::filesystem::path& record, std::string& trouble);

// The run each enabled time event is owed: "boot" when firstSinceBoot and it runs
// at boot, else "catch-up" when it catches up and lastMoments (event -> Unix ms)
// shows a moment of its schedule was missed since. Gives a log line for each run
// it started: "Event 3 runs at boot", "Event 4 catches up its run due at <moment>".
std::vector<std::string> runStartTriggers(ScheduledEvents& engine, ActionRunner& runner, bool firstSinceBoot,
                                          const std::map<long long, std::int64_t>& lastMoments);

// Both, for the program folder: its boot record (kBootRecordFile) and its history.
// The log lines include a boot record that cannot be written.
std::vector<std::string> runWhatAStartOwes(const std::filesystem::path& folder, ScheduledEvents& engine,
                                           ActionRunner& runner, RunHistory& history);

}  // namespace orvalo
