// The manager without a window: its event list L.csv, its schedule engine, its watch
// table, the run mode, the changes-pending flag, the settings, and the runner and
// watcher that work in "Application" mode. It starts, stops and owns them; its
// commands are grouped by what they act on: eventCommands() (event_commands.h),
// serviceControl() (service_control.h) and settingsCommands() (settings_commands.h).
// The window and orvaloctl call those and draw what the core holds. Runs on the main
// loop's thread.
//
// The file L.csv is authoritative: the core's commands and the runs (through
// tables of their own, one per pass) write it, always whole. listCopy() is the
// core's working copy for its commands; it catches up with the file whenever it is
// taken with ListLock. The grid reads the file itself, through readListFile().
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include "base/mutex.h"
#include <optional>
#include <string>
#include <vector>

#include "eventlist/csv_data_set.h"
#include "eventlist/settings_file.h"
#include "execution/action_runner.h"
#include "execution/condition_watcher.h"
#include "execution/event_list_access.h"
#include "execution/io_worker.h"
#include "execution/log_file.h"
#include "execution/mail_notifier.h"
#include "manager/core/event_commands.h"
#include "manager/core/service_control.h"
#include "manager/core/settings_commands.h"
#include "manager/core/test_actions.h"
#include "platform/clock_change_watch.h"
#include "platform/file_status.h"
#include "platform/main_loop.h"
#include "schedule/scheduled_events.h"
#include "schedule/scheduler_thread.h"

namespace orvalo {

class ManagerCore {
public:
    // localtime is the zone file whose changes, like settings of the clock, make the
    // engine restart its busy items (as the service's does).
    ManagerCore(std::filesystem::path folder, MainLoop& loop, SchedulerThread& scheduler,
                const Clock& clock = SystemClock::instance(), std::filesystem::path localtime = "/etc/localtime");
    ~ManagerCore();

    // Opens the list, loads time events into the engine and file and web events into
    // the watch table (a record that cannot be loaded is skipped and reported), reads
    // the settings and enters the run mode. runEvents false loads without running
    // anything, for one-off commands such as orvaloctl's.
    void start(bool runEvents = true);
    const std::vector<std::string>& loadReports() const { return loadReports_; }
    // Removes what interrupted saves of L.csv and Orvalo.ini left; only a holder of
    // the folder's lock may call it.
    void removeLeftoverTemporaryFiles();

    bool serviceMode() const { return settings_.serviceActive; }
    bool changesPending() const { return changesPending_; }
    const ManagerSettings& settings() const { return settings_; }
    CsvDataSet& listCopy() REQUIRES(listMutex_) { return listCopy_; }
    Mutex& listLock() RETURN_CAPABILITY(listMutex_) { return listMutex_; }
    // Holds listLock() with listCopy() as the file now holds it.
    class SCOPED_CAPABILITY ListLock {
    public:
        explicit ListLock(ManagerCore& core) ACQUIRE(core.listMutex_);
        ~ListLock() RELEASE() {}

    private:
        MutexLock lock_;
    };
    // Every record as the file holds it now, read without the lock (the file is
    // always replaced whole), so a reader never waits for a run. Any thread; Error
    // when the file cannot be read.
    std::vector<StoredEvent> readListFile() const;
    ScheduledEvents& engine() { return engine_; }
    ConditionWatcher& watcher() { return watcher_; }
    ActionRunner& runner() { return runner_; }
    // The run history of this folder (the service's runs and the window's own);
    // empty before start().
    RunHistory* history() { return history_ ? &*history_ : nullptr; }

    // The commands, by what they act on.
    EventCommands& eventCommands() { return eventCommands_; }
    ServiceControl& serviceControl() { return serviceControl_; }
    SettingsCommands& settingsCommands() { return settingsCommands_; }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path listFile() const { return folder_ / kManagerListFile; }

    // "View service log" / "View application log": the log file (the window opens it).
    std::filesystem::path logFile(bool service) const;

    // Writes the settings (run mode, startup options, e-mail) to Orvalo.ini.
    void saveSettings();

    // Called on the loop's thread after a run has changed the list file.
    void onListChanged(std::function<void()> handler) { listChanged_ = std::move(handler); }
    // While a dialog is open the watcher rests; it resumes in "Application" mode only.
    void pauseWatching(bool paused);
    // Closing, in three steps, all on the loop's thread. beginStop(): the engine and
    // the watcher stop, StopFlag is set, test actions are cut short. Then the
    // runner's stop sequence until `until`: stopRuns() pumps the loop itself, or the
    // window, whose loop Qt pumps, asks stopRunsDone() now and then until it says
    // every run and test is over and their records written. finishStop(): the
    // settings saved.
    void beginStop();
    void stopRuns(std::chrono::steady_clock::time_point until);
    bool stopRunsDone(std::chrono::steady_clock::time_point until);
    bool runsActive() const { return runner_.anyActive() || testActions_.active(); }
    void finishStop();

private:
    // The facets work on the core's state as its own functions do.
    friend class EventCommands;
    friend class ServiceControl;
    friend class SettingsCommands;

    // The list's time events into the engine, its file and web events into the watch
    // table; a record that cannot be loaded is reported and passed over.
    void loadEvents() REQUIRES(listMutex_);
    // The runner learns the event's name, command and overlap policy.
    void describeToRunner(const StoredEvent& record);
    // A run has written the list file: the window hears of it once per batch.
    void shownListChanged();
    void syncShownList() REQUIRES(listMutex_);
    void noteShownListSaved();
    // Moves to the event's record; Error when there is none.
    void moveToEvent(long long id) REQUIRES(listMutex_);
    // Appends the record, or writes it over the current one. A failure: "There was
    // an error: " + the reason, nothing stored.
    void storeRecord(const StoredEvent& record, bool append) REQUIRES(listMutex_);
    // The run mode that install and uninstall switch to; saved at once.
    void enterServiceMode();
    void enterApplicationMode();
    void activateEnabledTimeEvents();
    // In "Service" mode, settings the service has not taken count as changes waiting.
    void noteSettingsWaiting();

    std::filesystem::path folder_;
    MainLoop& loop_;
    const Clock& clock_;
    LogFile log_;
    Mutex listMutex_;
    CsvDataSet listCopy_ GUARDED_BY(listMutex_);
    PerPassEventList listForRuns_;
    ScheduledEvents engine_;
    MailNotifier mail_;
    std::optional<RunHistory> history_;
    IoWorker worker_;  // after the list and the history it writes, before the runner
    MainLoop::TimerId pruneTimer_ = 0;
    MainLoop::TimerId keeperTimer_ = 0;
    ActionRunner runner_;
    TestActions testActions_;
    ConditionWatcher watcher_;
    ClockChangeWatch clockWatch_;
    ManagerSettings settings_;
    bool changesPending_ = false;
    bool runEvents_ = true;
    std::vector<std::string> loadReports_;
    std::function<void()> listChanged_;
    std::optional<FileIdentity> copyReadFrom_;  // the file as listCopy_ last read or wrote it
    std::atomic<bool> changeReportPending_{false};
    EventCommands eventCommands_{*this};
    ServiceControl serviceControl_{*this};
    SettingsCommands settingsCommands_{*this};
};

}  // namespace orvalo
