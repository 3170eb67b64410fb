/*
 * Serves orvaloctl's history views from the run history file in the program folder. It lists runs
 * filtered by event, count, failure and start moment, either as a tab-separated table or as a JSON
 * array; prints one run's kept output; and gives an event's last result. All three share one
 * RunHistory, opened on first use. After the listing query, its damage is checked, so a damaged
 * file raises Error instead of showing an empty list.
 */
#include "manager/cli/history_commands.h"

#include <cstdio>
#include <map>

#include "base/error.h"
#include "execution/run_history.h"
#include "manager/cli/json_text.h"
#include "manager/cli/moment_text.h"
#include "manager/cli/terminal_text.h"
#include "platform/program_folder.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

namespace {

// Built on the first call and kept until the process ends, so every command here reads through the
// same object.
RunHistory& history() {
    static RunHistory instance(programFolder() / RunHistory::kFileName, false);
    return instance;
}

// Milliseconds since the epoch, turned into the local date and time and written the way
// formatMoment writes moments.
std::string localMoment(std::int64_t ms) {
    return formatMoment(toStamp(toLocalDateTime(WallTime(std::chrono::milliseconds(ms)))));
}

std::string jsonBool(bool value) { return value ? "true" : "false"; }

// Fields a run has only once it ends (end, duration, exit code, signal) are null, and its flags
// read false; duration is end minus start, e.g. start 1000 and end 3500 give 2500.
std::string runJson(const HistoryRun& r) {
    const std::optional<RunEnd>& e = r.end;
    std::string out =
        "{\"run\": " + std::to_string(r.run) + ", \"event\": " + std::to_string(r.start.event) +
        ", \"name\": " + jsonString(r.start.name) + ", \"trigger\": " + jsonString(runTriggerName(r.start.trigger)) +
        ", \"due\": " + (r.start.dueMs ? jsonString(localMoment(*r.start.dueMs)) : "null") +
        ", \"start\": " + jsonString(localMoment(r.start.startMs)) +
        ", \"end\": " + (e ? jsonString(localMoment(e->endMs)) : "null") +
        ", \"duration_ms\": " + (e ? std::to_string(e->endMs - r.start.startMs) : "null") +
        ", \"exit_code\": " + (e && e->exitCode ? std::to_string(*e->exitCode) : "null") +
        ", \"signal\": " + (e && e->signal ? std::to_string(*e->signal) : "null") +
        ", \"killed\": " + jsonBool(e && e->killed) + ", \"stopped\": " + jsonBool(e && e->stopped) +
        ", \"lost\": " + jsonBool(r.lost) + ", \"output_truncated\": " + jsonBool(e && e->outputTruncated) +
        ", \"result\": " + jsonString(runResultText(r)) + ", \"command\": " + jsonString(r.start.command) + "}";
    return out;
}

}  // namespace

void printHistory(const HistoryOptions& o) {
    HistoryQuery query;
    query.event = o.event;
    query.limit = o.limit;
    query.failedOnly = o.failed;
    if (!o.since.empty()) {
        // The --since moment becomes milliseconds since the epoch, the unit query.sinceMs holds.
        const ScheduleStamp since = parseMoment(o.since, "--since");
        query.sinceMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(toWallTime(since).time_since_epoch()).count();
    }
    const std::vector<HistoryRun> runs = history().runs(query);
    // A damaged history is said, not shown as an empty one.
    if (const std::optional<std::string> damage = history().damage())
        throw Error("The run history " + (programFolder() / RunHistory::kFileName).string() + " is damaged (" +
                    *damage +
                    "): the service, or the window running the events, moves it aside and starts a new one at its "
                    "next run");
    // Earlier damaged copies go to standard error only, so standard output keeps just the listing.
    for (const std::filesystem::path& copy : RunHistory::damagedCopies(programFolder() / RunHistory::kFileName))
        std::fprintf(stderr, "An earlier run history was damaged and is kept as %s\n", copy.c_str());
    if (o.json) {
        std::string out = "[";
        // out.size() > 1 tells whether a run is already written, so only later runs get a comma;
        // no runs prints "[" and "]" alone.
        for (const HistoryRun& r : runs) out += (out.size() > 1 ? ",\n " : "\n ") + runJson(r);
        std::printf("%s\n]\n", out.c_str());
        return;
    }
    std::string out = "Run\tEvent\tName\tTrigger\tStart\tDuration\tResult\n";
    for (const HistoryRun& r : runs) {
        // A run without an end yet shows "-" for its duration.
        const std::string duration = r.end ? std::to_string(r.end->endMs - r.start.startMs) + " ms" : std::string("-");
        out += std::to_string(r.run) + "\t" + std::to_string(r.start.event) + "\t" + r.start.name + "\t" +
               runTriggerName(r.start.trigger) + "\t" + localMoment(r.start.startMs) + "\t" + duration + "\t" +
               runResultText(r) + "\n";
    }
    writeOut(out);
}

void printOutput(long long run) {
    const std::optional<std::string> output = history().output(run);
    if (!output) throw Error("There is no run " + std::to_string(run));
    writeOut(*output);
}

std::string lastResultText(long long event) {
    // The last runs are read once, on the first call, and reused by later calls in the same
    // process; an event with no run gives an empty string.
    static const std::map<long long, HistoryRun> last = history().lastRuns();
    const auto found = last.find(event);
    return found == last.end() ? std::string() : runResultText(found->second);
}

}  // namespace orvalo
