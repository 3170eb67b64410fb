// The Orvalo service: its event list sl.csv, schedule engine, watch table, runner,
// mail notifier and log slog.txt, all in one program folder, run on one main loop.
// start() is the service's run up to the wait for requests; it holds the folder's
// service lock, so a second service on the same folder refuses to start. stop() is
// the stop sequence: from its first moment no run starts. Both run on the loop's
// thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "eventlist/csv_data_set.h"
#include "execution/action_runner.h"
#include "execution/condition_watcher.h"
#include "execution/event_list_access.h"
#include "execution/io_worker.h"
#include "execution/log_file.h"
#include "execution/mail_notifier.h"
#include "execution/run_history.h"
#include "platform/clock_change_watch.h"
#include "platform/folder_lock.h"
#include "platform/main_loop.h"
#include "schedule/scheduled_events.h"
#include "schedule/scheduler_thread.h"

namespace orvalo {

// Another service runs on the folder: this one says so, and writes nothing there.
class FolderInUse : public Error {
public:
    using Error::Error;
};

class OrvaloService {
public:
    static constexpr const char* kTitle = "Orvalo service";

    OrvaloService(std::filesystem::path folder, MainLoop& loop,
                  std::chrono::milliseconds second = std::chrono::seconds(1));
    ~OrvaloService();

    // The folder's lock, log line, list, loading, e-mail settings. Raises the error
    // that ended the run.
    void start();
    // The engine and the watcher stop firing, StopFlag is set and transfers end,
    // six seconds pass, every run is waited for, and the list is closed (written back
    // if it changed).
    void stop();
    // Reads sl.csv again and loads it in place of the events it had: runs going on
    // carry on, waiting time events are planned from the new list, the watch table is
    // rebuilt with the state of the rows it had (what they saw, what they owe, their
    // counters). A list that cannot be read leaves the service on the one it had.
    // The moment of the load is noted (for `service update`) once no run that read
    // the old list can still start with it.
    void reload();

    LogFile& log() { return log_; }
    ActionRunner& runner() { return runner_; }

private:
    // The runner learns the event's name, command and overlap policy; a run option
    // it cannot honour is logged now.
    void describeToRunner(const StoredEvent& record, const RunDefaults& defaults);
    // Notes the moment the list was loaded and the settings taken, for managers
    // (kServiceLoadedFile).
    void stampLoaded();
    // The e-mail part of the settings, taken at the start after the loading.
    void takeMailSettings(const ServiceMailSettings& settings);
    // "" when a start would load the list handed over (or sl.csv when none is), else
    // the error it would end with; a file that cannot be read raises IoError.
    std::string handedListRefusal();
    // All the settings, taken with a list handed over; the changed keys are logged.
    void takeSettings(const ServiceMailSettings& settings);
    // With [METRICS] File set: the file is written anew a second after a run ends
    // (once for the runs of that second), at the start and after a reload.
    void metricsDue();
    void writeMetrics();

    std::filesystem::path folder_;
    FolderLock folderLock_;
    MainLoop& loop_;
    std::chrono::milliseconds second_;
    LogFile log_;
    ServiceMailSettings settings_;  // as taken
    CsvDataSet list_;
    SharedEventList access_{list_};
    SchedulerThread scheduler_;
    ScheduledEvents engine_;
    MailNotifier mail_;
    std::optional<RunHistory> history_;
    IoWorker worker_;  // after the list and the history it writes, before the runner
    static constexpr std::chrono::seconds kHistoryIdle{30};
    static constexpr std::chrono::seconds kKeeperIdle{60};  // a keeper started ahead waits this long
    MainLoop::TimerId pruneTimer_ = 0;                      // the history, every hour
    MainLoop::TimerId cleanupTimer_ = 0;                    // idle helpers, SQLite and waiting saves, every 10 s
    MainLoop::TimerId metricsTimer_ = 0;                    // a write of the metrics file, pending
    bool metricsFailing_ = false;                           // said once, until a write succeeds
    // The events of the list loaded, by ID and name, as the metrics label them.
    std::vector<std::pair<long long, std::string>> loadedEvents_;
    ActionRunner runner_;
    ConditionWatcher watcher_;
    ClockChangeWatch clockWatch_;
};

}  // namespace orvalo
