// An event's run options in words, for orvaloctl show and the window: where, as
// whom and with what its command runs, and what a trigger does while a run goes.
#pragma once

#include <string>

#include "eventlist/run_options.h"

namespace orvalo {

// "in the program folder, as whoever runs the events, umask 022; a trigger while a
// run is going starts another beside it"
std::string describeRunOptions(const RunOptions& options);

// Why its command cannot start where it would, "" when it can: the working folder,
// or the home of the user it runs as, does not exist (a system account's
// /nonexistent, say).
std::string missingStartFolder(const RunOptions& options);

}  // namespace orvalo
