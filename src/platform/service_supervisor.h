// The direct backend's watch over its service, as systemd's Restart=on-failure is
// for the unit: the process the backend starts splits in two. The parent (named
// "OrvaloS-watch") stays, forwards the control signals (TERM, INT, HUP, USR1, USR2)
// to the service, and when the service ends by a signal, or with a failing status
// after it said it runs, writes why and when in the status and crash files
// ("failed: ended by signal 9 at 2026-12-14 10:42:09") and starts it again after a
// back-off: 1 s, doubling up to a minute, back to 1 s once it has run a minute. A
// start the service refuses, and a stop, end the watch with the service's status.
// If the watch is ended, the service is asked to stop (SIGTERM).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace orvalo {

struct SupervisorTiming {
    std::chrono::milliseconds firstBackOff{1000};
    std::chrono::milliseconds mostBackOff{60'000};
    std::chrono::milliseconds steadyAfter{60'000};  // a run this long resets the back-off
};

// Call before any thread starts. Returns nullopt in the service's process (go on
// and run the service); in the watch, the exit status to end with. statusFile is
// where the service reports its state; the crash file is beside it (".crash").
std::optional<int> superviseThisService(const std::filesystem::path& statusFile, const SupervisorTiming& timing = {});

// The crash file of a status file.
std::filesystem::path crashFileOf(const std::filesystem::path& statusFile);

}  // namespace orvalo
