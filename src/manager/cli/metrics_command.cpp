/*
 * Builds the `metrics` output from the event list and the run history. Every event that has a
 * numeric ID and is not deleted becomes one MetricsEvent. Enabled time events whose schedule can
 * be read also get their next due moment, in milliseconds since the epoch. The events and the
 * history's per-event figures then go to metricsText, and the text is written to standard output
 * as it is, without the terminal filter.
 */
#include "manager/cli/metrics_command.h"

#include <cstdio>

#include "execution/run_metrics.h"
#include "manager/cli/command_core.h"
#include "manager/core/fire_preview.h"
#include "platform/program_folder.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

void printMetrics() {
    CommandCore core(false);
    std::vector<MetricsEvent> events;
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    for (const StoredEvent& record : core->readListFile()) {
        const auto id = record.idNumber();
        // Rows whose ID is not a number cannot be keyed in the metrics, and deleted rows are not
        // events any more.
        if (!id || record.deleted()) continue;
        MetricsEvent event{*id, record.name, std::nullopt};
        if (record.enabled() && record.kind() == EventKind::Time) {
            try {
                const Schedule schedule =
                    scheduleFromText(scheduleTextFromField(record.cfgSave), SystemClock::instance());
                // Only the first upcoming moment is asked for; with none, nextDueMs stays empty.
                if (const auto next = upcomingFireMoments(schedule, now, 1); !next.empty())
                    event.nextDueMs =
                        std::chrono::duration_cast<std::chrono::milliseconds>(next[0].time_since_epoch()).count();
            } catch (const std::exception&) {
                // A schedule that cannot be read has no next moment.
            }
        }
        events.push_back(std::move(event));
    }
    RunHistory history(programFolder() / RunHistory::kFileName, false);
    const std::string text = metricsText(events, history.eventFigures(), std::nullopt);
    // Written with fwrite rather than writeOut, so the bytes are never escaped, even on a
    // terminal.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace orvalo
