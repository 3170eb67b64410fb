// One run of an event as the run engine (action_runner.h) drives it: its trigger,
// its state, what it read from its event's row, and what follows its command. A
// run's state changes in one place, ActionRunner::enter(), which does what each
// state begins with; the trace, the history, the log lines and the watcher's
// "busy ended" hang off those changes. The states, in the order a run goes
// through them (docs/architecture.md draws them):
//
//   Delayed    waits out its random delay
//   Replacing  waits until the runs it replaces have ended (overlap "replace")
//   FirstPass  reads its row and marks it "Running" with LASTRUN
//   PageCheck  a web event: waits for its page file, fetches the page, decides
//   Starting   its keeper has the request; waits for the command's start
//   KillWait   the command runs; waits for the kill time (or the stop)
//   Closing    the close was asked; waits for the keeper's answer
//   FinalPass  marks the row "Waiting" again
//   Following  follows the command to its end and output, for the history
//   Ended      recorded, counted out, gone
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "eventlist/run_options.h"
#include "execution/event_list_access.h"
#include "execution/keeper_link.h"
#include "execution/run_trace.h"
#include "execution/trigger.h"
#include "platform/main_loop.h"

namespace orvalo {

class PageFetch;

enum class RunState : std::uint8_t {
    Delayed,
    Replacing,
    FirstPass,
    PageCheck,
    Starting,
    KillWait,
    Closing,
    FinalPass,
    Following,
    Ended
};

const char* runStateName(RunState state);
// Whether a run may go from one state to the other: the table of transitions.
bool runStateMayFollow(RunState from, RunState to);

struct Run {
    std::uint64_t serial = 0;  // order of admission
    Trigger trigger;
    RunState state = RunState::Delayed;
    std::uint64_t listGeneration = 0;  // the list it read its row from
    bool found = false;                // its row was found at the first pass
    bool marked = false;               // its row says "Running": the final pass is owed
    bool counted = true;               // counts against the run limit (until its final pass)
    bool replaces = false;             // it waits for the runs of its event it replaces
    bool replaced = false;             // a newer run closes it
    bool failed = false;               // an error ended it early
    RunInputs inputs;
    long long number = 0;      // its row in the history; 0: none
    std::int64_t startMs = 0;  // its start as recorded: the keeper's once it has started
    std::string keeperId;      // "<pid>:<start time>" of its keeper, once it has started
    std::chrono::steady_clock::time_point killDeadline;
    std::unique_ptr<KeeperRequest> request;  // until the command has started
    std::unique_ptr<KeeperLink> keeper;
    bool keeperCounted = false;  // counts against the keeper limit
    bool freshKeeper = false;    // its keeper is new, and has not answered yet
    bool retriedKeeper = false;
    bool startRecorded = false;
    CloseReason closeReason = CloseReason::KillTime;
    bool closedAtKillTime = false;
    bool closedByStop = false;
    std::unique_ptr<PageFetch> fetch;
    // The descriptors the engine watches for it (-1: none).
    int keeperFd = -1;
    int fetchOutputFd = -1;
    int fetchEndFd = -1;
    MainLoop::TimerId timer = 0;  // the deadline of its state, when it has one
    RunTrace trace;

    Run();
    ~Run();
    // Its history row's start, made when needed: a run holds its names only once.
    RunStart startRecord() const;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

}  // namespace orvalo
