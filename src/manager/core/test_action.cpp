/*
 * Turns a stored event record into a TestAction, runs it once through ProcessLauncher with the
 * event's run context, and describes what it saw. runTestAction opens a history row before the
 * launch so the command's origin carries the run number, waits according to kill minutes, and
 * writes the row's end only when the command ended and its output was collected; otherwise the row
 * is left to the keeper. TestOutcome turns the result into a short text, a report line and an exit
 * status.
 */
#include "manager/core/test_action.h"

#include "base/error.h"
#include "base/text.h"
#include "eventlist/parsed_event.h"
#include "execution/process_launcher.h"

namespace orvalo {

TestAction TestAction::fromRecord(const StoredEvent& record) {
    const ParsedEvent event = ParsedEvent::from(record);
    TestAction action;
    // An event without a valid id becomes event 0; kill minutes that are not a whole number become
    // 0, meaning no close request.
    action.event = event.id.valueOr(0);
    action.name = event.name;
    action.commandLine = event.commandLine;
    action.startMode = event.startMode;
    action.killMinutes = event.killAfterMinutes.valueOr(0);
    // File name and URL are copied only for their own kinds, so other events carry them empty into
    // the run origin.
    if (event.kind == EventKind::File) action.fileName = event.fileName;
    if (event.kind == EventKind::Web) action.url = event.webUrl;
    action.options = event.run;
    action.optionsError = event.runOptionsError;
    return action;
}

std::string TestOutcome::text(std::chrono::milliseconds testTime) const {
    // Whole seconds, rounded down: 10500 ms shows as "10 s".
    const std::string seconds = std::to_string(testTime.count() / 1000) + " s";
    if (end) {
        HistoryRun record;
        // A throwaway history row holding only the end lets the shared result wording ("exit 0",
        // "signal 15") be reused.
        record.end.emplace();
        if (end->signaled) record.end->signal = end->value;
        else record.end->exitCode = end->value;
        return runResultText(record) + (closed ? ", asked to close after " + seconds : std::string());
    }
    return closed ? "asked to close after " + seconds : "still running after " + seconds + "; it runs on";
}

std::string TestOutcome::report(long long event, std::chrono::milliseconds testTime) const {
    std::string line = "Test of event " + std::to_string(event) + ": " + text(testTime);
    if (end) line += " (" + std::to_string(durationMs) + " ms)";
    return line;
}

int TestOutcome::exitStatus() const {
    if (!end) return 0;
    // Signal 15 gives 143, the usual shell status for a signalled command.
    if (end->signaled) return 128 + end->value;
    // Exit codes outside 0 to 255 become 1, so such a value never reads as success.
    return end->value >= 0 && end->value <= 255 ? end->value : 1;
}

TestOutcome runTestAction(const TestAction& action, const RunDefaults& defaults, std::chrono::milliseconds testTime,
                          int stopFd, RunHistory* history, std::size_t outputBytes) {
    // A wrongly held run option refuses the test before anything starts or is recorded.
    if (!action.optionsError.empty()) throw Error(action.optionsError);
    RunDefaults withOutput = defaults;
    // Only the test's copy of the defaults gets the output limit; the caller's defaults stay as
    // they were.
    withOutput.keepBytes = outputBytes;
    ProcessLauncher launcher;
    RunContext context = makeRunContext(withOutput, action.options, action.commandLine);
    RunStart start{action.event,       action.name, RunTrigger::Test, std::nullopt, RunHistory::nowMs(),
                   action.commandLine, {}};
    // The row is made first, so the command knows its number.
    if (history != nullptr) start.run = history->begin(start);
    addRunOrigin(context,
                 {action.event, start.run, action.name, runTriggerName(RunTrigger::Test), action.fileName, action.url});
    launcher.setContext(std::move(context));
    if (history != nullptr) launcher.setRecord(defaults.programFolder / RunHistory::kFileName, start);
    try {
        launcher.run();
    } catch (const Error& e) {
        // When the launch fails after a row was opened, the row is closed with the error as its
        // note, and the error then goes on to the caller.
        if (history != nullptr && start.run != 0) {
            RunEnd end;
            end.endMs = RunHistory::nowMs();
            end.note = e.what();
            history->finish(start.run, end);
        }
        throw;
    }
    start.startMs = launcher.startMs();
    start.keeper = launcher.keeperIdentity();
    const long long run = history != nullptr ? history->begin(start) : 0;

    TestOutcome outcome;
    const auto until = std::chrono::steady_clock::now() + testTime;
    if (action.killMinutes > 0) {
        // The whole test time, also for a command that ends sooner, unless cut short.
        if (launcher.wait(until, stopFd) == ProcessLauncher::WaitResult::Ended) launcher.wait(until, stopFd);
        // A command that has ended by now needs no close request.
        if (launcher.running()) {
            launcher.requestClose();
            outcome.closed = true;
            // The close request gets one more second to take effect before the outcome is judged.
            launcher.wait(std::chrono::steady_clock::now() + std::chrono::seconds(1), stopFd);
        }
    } else {
        launcher.wait(until, stopFd);
    }
    if (launcher.running()) return outcome;  // the keeper records its end
    // Output has up to two more seconds to drain after the end.
    launcher.collectOutput(std::chrono::steady_clock::now() + std::chrono::seconds(2), stopFd);
    outcome.end = launcher.end();
    outcome.output = launcher.output();
    outcome.durationMs = launcher.endMs() - start.startMs;
    // Without a known end, or with output still uncollected, the row is not finished here and
    // launcher.finish() is not called.
    if (!outcome.end || !launcher.outputCollected()) return outcome;
    if (history != nullptr) {
        RunEnd e;
        e.endMs = launcher.endMs();
        if (outcome.end->signaled) e.signal = outcome.end->value;
        else e.exitCode = outcome.end->value;
        // killed marks a run that was still running at the close request, so the history tells a
        // closed test from one that ended by itself.
        e.killed = outcome.closed;
        e.output = launcher.output();
        e.outputTruncated = launcher.outputCut();
        history->finish(run, e);
    }
    launcher.finish();
    return outcome;
}

}  // namespace orvalo
