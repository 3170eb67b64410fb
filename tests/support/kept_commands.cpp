/*
 * Kills the commands still running under keepers that the run history names, by reading each live
 * keeper's children from /proc.
 */
#include "support/kept_commands.h"

#include <csignal>
#include <sstream>
#include <string>

#include "execution/run_history.h"
#include "platform/process_identity.h"
#include "support/temp_folder.h"

namespace orvalo::test {

int endKeptCommands(const std::filesystem::path& runsDb) {
    RunHistory history(runsDb, false);
    HistoryQuery all;
    // The large limit makes the query return every recorded run.
    all.limit = 1'000'000;
    int reached = 0;
    for (const HistoryRun& run : history.runs(all)) {
        // Runs that have ended, or whose keeper is gone, have nothing left to kill.
        if (run.end || !processIdentityAlive(run.start.keeper)) continue;
        // The keeper identity starts with its pid, before any ':'.
        const std::string pid = run.start.keeper.substr(0, run.start.keeper.find(':'));
        std::istringstream children(readFile("/proc/" + pid + "/task/" + pid + "/children"));
        // A negative pid sends the signal to that child's process group, and only successful sends
        // are counted.
        for (int child; children >> child;) reached += ::kill(-child, SIGKILL) == 0 ? 1 : 0;
    }
    return reached;
}

}  // namespace orvalo::test
