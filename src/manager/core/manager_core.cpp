/*
 * Ties the manager's event machinery to one program folder. Its parts are a shown copy of L.csv
 * guarded by listMutex_, the schedule engine for time events, the watcher for file and web rows,
 * the runner that starts commands, and the run history. The constructor links these parts through
 * callbacks. start() opens the list, loads every event and reads the settings, and when runs are
 * wanted it activates enabled time events and starts the watcher. Stopping takes beginStop, then
 * stopRuns or repeated stopRunsDone, then finishStop, which saves the settings.
 */
#include "manager/core/manager_core.h"

#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/event_ids.h"
#include "schedule/schedule_text_store.h"
#include "manager/core/service_list_state.h"
#include "manager/core/test_action.h"
#include "manager/core/watch_rows.h"
#include "execution/start_triggers.h"
#include "execution/event_list_loader.h"
#include "execution/page_check.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"

namespace orvalo {

namespace {
RunnerSettings managerRunner(const std::filesystem::path& folder) {
    RunnerSettings settings;
    settings.service = false;
    settings.programFolder = folder;
    settings.userAgent = "Orvalo";
    return settings;
}
}  // namespace

// The watcher's trigger callback starts a run with the trigger and the file that caused it. Its
// busy query asks the runner, so the watcher can tell when an event's run is still going.
ManagerCore::ManagerCore(std::filesystem::path folder, MainLoop& loop, SchedulerThread& scheduler, const Clock& clock,
                         std::filesystem::path localtime)
    : folder_(std::move(folder)),
      loop_(loop),
      clock_(clock),
      log_(folder_ / LogFile::kManagerLog),
      listForRuns_(folder_ / kManagerListFile, listMutex_, [this] { shownListChanged(); }),
      engine_(scheduler, loop, clock),
      mail_(log_, MailNotifier::kManagerSubject, false),
      runner_(managerRunner(folder_), listForRuns_, log_, mail_, loop, worker_),
      watcher_([this](long long id, RunTrigger trigger,
                      const std::string& file) { runner_.startRun(id, trigger, std::nullopt, {}, file); },
               clock, [this](long long id) { return runner_.busy(id); }),
      clockWatch_(loop, std::move(localtime)) {
    configureEventListTable(listCopy_, (folder_ / kManagerListFile).string(), false);
    // The runs' passes over L.csv are made by the worker: the window never waits for the disk.
    listForRuns_.passThrough(worker_, loop_);
    watcher_.setNotice([this](const std::string& line) { log_.tryWriteLog(line); });
    // Items of a stopped engine are not busy, so in "Service" mode this changes nothing.
    clockWatch_.subscribe([this] { engine_.clockChanged(); });
    // A file that changed while its event's run went on is checked once the run is over.
    runner_.setBusyEndedHandler([this](long long id) { loop_.post([this, id] { watcher_.runEnded(id); }); });
}

void ManagerCore::removeLeftoverTemporaryFiles() {
    orvalo::removeLeftoverTemporaryFiles(folder_, {kManagerListFile, SettingsFile::kFileName});
    PageChecks::removeLeftovers(folder_);
}

// A timer ID of 0 means the timer was never added, which is the case when start ran without
// runEvents.
ManagerCore::~ManagerCore() {
    watcher_.stop();
    for (const MainLoop::TimerId timer : {pruneTimer_, keeperTimer_})
        if (timer != 0) loop_.cancelTimer(timer);
}

// exchange returns the previous flag, so only the first change posts a report. The flag is cleared
// before listChanged_ runs, so a change made during the callback posts again.
void ManagerCore::shownListChanged() {
    // Runs come in bursts; one report serves every change made before it is handled.
    if (changeReportPending_.exchange(true)) return;
    loop_.post([this] {
        changeReportPending_ = false;
        if (listChanged_) listChanged_();
    });
}

// Reopens the copy only when the file identity on disk differs from the one last read or saved,
// then puts the cursor back. An inactive copy is left alone, and a position below 0 is not
// restored.
void ManagerCore::syncShownList() {
    const std::optional<FileIdentity> onDisk = fileIdentity(folder_ / kManagerListFile);
    if (!listCopy_.active() || onDisk == copyReadFrom_) return;
    const int position = listCopy_.recNo();
    listCopy_.close();
    listCopy_.open();
    if (position >= 0) listCopy_.moveTo(position);
    copyReadFrom_ = onDisk;
}

std::vector<StoredEvent> ManagerCore::readListFile() const { return readEventListFile(listFile()); }

void ManagerCore::noteShownListSaved() { copyReadFrom_ = fileIdentity(folder_ / kManagerListFile); }

// Every list access through ListLock resyncs first, so it sees what the runs wrote to L.csv.
ManagerCore::ListLock::ListLock(ManagerCore& core) : lock_(core.listMutex_) { core.syncShownList(); }

// Resuming starts the watcher again only in application mode with runs enabled.
void ManagerCore::pauseWatching(bool paused) {
    if (paused) watcher_.stop();
    else if (!serviceMode() && runEvents_) watcher_.start(loop_);
}

void ManagerCore::beginStop() {
    engine_.deactivateAll();
    watcher_.stop();
    runner_.beginStop();
    testActions_.beginStop();
}

void ManagerCore::stopRuns(std::chrono::steady_clock::time_point until) {
    runner_.stop(until);
    testActions_.join();
    worker_.drain();
}

// The non-blocking form of stopRuns. It returns false while the runner is still stopping or a test
// action is active; only then does it join the tests and drain the worker.
bool ManagerCore::stopRunsDone(std::chrono::steady_clock::time_point until) {
    if (!runner_.stopDone(until) || testActions_.active()) return false;
    testActions_.join();
    worker_.drain();
    return true;
}

void ManagerCore::finishStop() { saveSettings(); }

void ManagerCore::saveSettings() {
    SettingsFile(folder_ / SettingsFile::kFileName).writeManager(settings_);
    noteSettingsWaiting();
}

void ManagerCore::noteSettingsWaiting() {
    // The service takes settings only with "Update service": until then they wait.
    if (serviceMode() && serviceSettingsDiffer(folder_, settings_)) changesPending_ = true;
}

std::filesystem::path ManagerCore::logFile(bool service) const {
    return folder_ / (service ? LogFile::kServiceLog : LogFile::kManagerLog);
}

// The inner block limits the ListLock to opening and loading the list. noteShownListSaved records
// the file just opened, so the next sync does not reopen it.
void ManagerCore::start(bool runEvents) {
    runEvents_ = runEvents;
    {
        const ListLock lock(*this);
        listCopy_.open();
        noteShownListSaved();
        loadEvents();
    }
    settings_ = SettingsFile(folder_ / SettingsFile::kFileName).readManager();
    noteSettingsWaiting();
    mail_.setSettings(settings_.mail);
    runner_.setRecipient(settings_.notifyEmail);
    runner_.setResultMail(settings_.resultMail);
    runner_.setLimits({static_cast<std::size_t>(settings_.maxRuns), static_cast<std::size_t>(settings_.maxCommands)});
    // The window records its own runs and tests; orvaloctl only reads.
    history_.emplace(folder_ / RunHistory::kFileName, runEvents ? RunHistory::Role::Writer : RunHistory::Role::Reader,
                     [this](const std::string& message) { log_.tryWriteLog(message); });
    if (runEvents) {
        const auto bytes = static_cast<std::size_t>(settings_.history.outputBytes);
        runner_.setHistory(&*history_, bytes);
        testActions_.setHistory(&*history_, bytes);
        testActions_.setDefaults(RunDefaults::forWindow(folder_));
        // Pruned now and every hour, as the service does: a window may stay open for months.
        const HistoryLimits limits = settings_.history;
        history_->prune(limits, RunHistory::nowMs());
        pruneTimer_ =
            loop_.addTimer(std::chrono::hours(1), [this, limits] { history_->prune(limits, RunHistory::nowMs()); });
        // A keeper started ahead for the next run is let go after a minute without one.
        keeperTimer_ =
            loop_.addTimer(std::chrono::seconds(10), [this] { runner_.dropIdleKeeper(std::chrono::minutes(1)); });
    }
    // In service mode, or without runs, no engine item is left active. The history is then read
    // only.
    if (serviceMode() || !runEvents_) {
        engine_.deactivateAll();
        return;
    }
    activateEnabledTimeEvents();
    runner_.prepareKeeper();
    // Each line returned by runWhatAStartOwes goes to the manager log.
    for (const std::string& line : runWhatAStartOwes(folder_, engine_, runner_, *history_)) log_.tryWriteLog(line);
    watcher_.start(loop_);
}

void ManagerCore::enterServiceMode() {
    engine_.deactivateAll();
    watcher_.stop();
    settings_.serviceActive = true;
    saveSettings();
}

void ManagerCore::enterApplicationMode() {
    settings_.serviceActive = false;
    if (runEvents_) {
        activateEnabledTimeEvents();
        watcher_.start(loop_);
    }
    saveSettings();
}

// A time event's ID must index an engine item. A record whose ID does not is skipped here without
// a message.
void ManagerCore::activateEnabledTimeEvents() {
    const ListLock lock(*this);
    for (listCopy_.first(); !listCopy_.eof(); listCopy_.next()) {
        const StoredEvent stored = readStoredEvent(listCopy_);
        const auto id = stored.idNumber();
        if (stored.kind() == EventKind::Time && id && *id >= 0 && *id < engine_.events().count() && stored.enabled())
            engine_.events().items(static_cast<int>(*id)).activate();
    }
}

// The engine and the watch rows are emptied before reloading. The watcher's lock is held through
// the whole load, so the watcher never sees a half-filled table. Bad records are reported and
// skipped, and their reports are kept in loadReports_.
void ManagerCore::loadEvents() {
    engine_.events().clear();
    MutexLock rows(watcher_.lock());
    watcher_.rows().clear();
    EventListLoading how;
    how.badRecord = EventListLoading::BadRecord::ReportAndSkip;
    how.onDue = [this](EventCollectionItem& item) { runner_.onItemDue(item); };
    how.describe = [this](const StoredEvent& record) { describeToRunner(record); };
    runner_.forgetEvents();
    loadReports_ = loadEventList(listCopy_, engine_, watcher_, how);
}

// A record whose run options fail to parse is still described to the runner, with parallel
// overlap.
void ManagerCore::describeToRunner(const StoredEvent& record) {
    const auto id = record.idNumber();
    if (!id) return;
    Overlap overlap = Overlap::Parallel;
    try {
        overlap = runOptionsOf(record).overlap;
    } catch (const Error&) {
        // Its runs say what is wrong with it.
    }
    runner_.describeEvent(*id, record.name, record.commandLine, overlap);
}

// If any step throws Error, the pending append or edit is cancelled and the message is rethrown
// with "There was an error: " in front. changesPending_ is set only after a successful save.
// noteShownListSaved marks this write as already read, so syncShownList does not reopen the copy
// because of it.
void ManagerCore::storeRecord(const StoredEvent& record, bool append) {
    try {
        if (append) listCopy_.append();
        else listCopy_.edit();
        writeStoredEvent(listCopy_, record);
        listCopy_.post();
        listCopy_.saveIfChanged();
        noteShownListSaved();
        describeToRunner(record);
    } catch (const Error& e) {
        listCopy_.cancel();
        throw Error(std::string("There was an error: ") + e.what());
    }
    changesPending_ = true;
}

// On success the cursor stands on the event's record.
void ManagerCore::moveToEvent(long long id) {
    if (!locateEvent(listCopy_, id)) throw Error("There is no event " + std::to_string(id));
}

}  // namespace orvalo
