// "Test action": one event's command run once, outside the runner: no record field,
// log line or e-mail. It runs as the event's runs do (its folder, environment, user
// and umask: run_context.h). A command with kill minutes gets a fixed test time and
// is then asked to close; one without is waited for up to that time, and runs on
// after it. The test is recorded in the run history as a run of trigger "test" (its
// keeper completes the row when the command outlives the test).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "eventlist/stored_event.h"
#include "execution/run_context.h"
#include "execution/run_history.h"
#include "platform/child_process.h"

namespace orvalo {

struct TestAction {
    long long event = 0;
    std::string name;
    std::string commandLine;
    std::string startMode;
    long long killMinutes = 0;  // not a whole number in the record: 0
    RunOptions options;
    std::string optionsError;  // a run option the record holds wrongly
    std::string fileName;      // a file event's watched path
    std::string url;           // a web event's page

    static TestAction fromRecord(const StoredEvent& record);
};

// What the test saw.
struct TestOutcome {
    std::optional<ChildEnd> end;  // none: still running when the test ended
    bool closed = false;          // asked to close at the end of its test time
    std::string output;           // the tail of its output, when it ended
    std::int64_t durationMs = 0;
    // "exit 0", "signal 15", "asked to close after 10 s", "still running after 10 s; it runs on".
    std::string text(std::chrono::milliseconds testTime) const;
    // "Test of event 3: exit 7 (12 ms)".
    std::string report(long long event, std::chrono::milliseconds testTime) const;
    // The exit status a program that ran the test ends with: the command's own, 128 +
    // the signal, or 0 while it still runs.
    int exitStatus() const;
};

// Starts the command; when killMinutes is above 0, waits testTime (less when stopFd
// becomes readable), then asks the command's process group to close; else waits up
// to testTime for its end. Raises Error when the command cannot run as the event
// says, SystemError when it does not start.
TestOutcome runTestAction(const TestAction& action, const RunDefaults& defaults, std::chrono::milliseconds testTime,
                          int stopFd = -1, RunHistory* history = nullptr, std::size_t outputBytes = 0);

}  // namespace orvalo
