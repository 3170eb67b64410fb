#include "service/orvalo_service.h"

#include <cstdlib>
#include <set>
#include <unistd.h>

#include "base/text.h"
#include "eventlist/stored_event.h"
#include "eventlist/settings_file.h"
#include "eventlist/service_settings.h"
#include "execution/start_check.h"
#include "execution/start_triggers.h"
#include "execution/event_list_loader.h"
#include "execution/page_check.h"
#include "execution/run_metrics.h"
#include "execution/watch_row_loading.h"
#include "platform/current_user.h"
#include "platform/atomic_file.h"
#include "platform/free_memory.h"
#include "platform/program_folder.h"
#include "platform/strict_modes.h"
#include "service/event_loader.h"

namespace orvalo {

namespace {
// ORVALO_TICK_MS shortens the watcher's 10-second tick, for tests of the whole service.
std::chrono::milliseconds watchTick() {
    if (const char* tick = std::getenv("ORVALO_TICK_MS"); tick && std::atoi(tick) > 0)
        return std::chrono::milliseconds(std::atoi(tick));
    return ConditionWatcher::kTick;
}

RunnerSettings serviceRunner(const std::filesystem::path& folder, std::chrono::milliseconds second) {
    RunnerSettings settings;
    settings.service = true;
    settings.programFolder = folder;
    settings.userAgent = OrvaloService::kTitle;
    settings.killWaitStep = second;
    // ORVALO_TRACE: a file for each run's steps and their moments, to see where the fire delay goes.
    if (const char* trace = std::getenv("ORVALO_TRACE"); trace && *trace) settings.traceFile = trace;
    return settings;
}
}  // namespace

void OrvaloService::describeToRunner(const StoredEvent& record, const RunDefaults& defaults) {
    const auto id = record.idNumber();
    if (!id) return;
    if (!record.deleted()) loadedEvents_.emplace_back(*id, record.name);
    RunOptions options;
    std::string refusal;
    try {
        options = runOptionsOf(record);
        refusal = runAsRefusal(defaults, options.user);
    } catch (const Error& e) {
        refusal = e.what();
    }
    // Said once at the start; every run of the event is then refused with the reason.
    if (!refusal.empty()) log_.tryWriteLog("Event " + record.id + " cannot run: " + refusal);
    runner_.describeEvent(*id, record.name, record.commandLine, options.overlap);
}

OrvaloService::OrvaloService(std::filesystem::path folder, MainLoop& loop, std::chrono::milliseconds second)
    : folder_(std::move(folder)),
      loop_(loop),
      second_(second),
      log_(folder_ / LogFile::kServiceLog),
      engine_(scheduler_, loop),
      mail_(log_, MailNotifier::kServiceSubject, true),
      runner_(serviceRunner(folder_, second), access_, log_, mail_, loop, worker_),
      watcher_([this](long long id, RunTrigger trigger,
                      const std::string& file) { runner_.startRun(id, trigger, std::nullopt, {}, file); },
               SystemClock::instance(), [this](long long id) { return runner_.busy(id); }),
      clockWatch_(loop) {
    configureEventListTable(list_, (folder_ / kServiceListFile).string(), true);
    access_.saveThrough(worker_);
    access_.reportTo([this](const std::string& line) { log_.tryWriteLog(line); });
    watcher_.setNotice([this](const std::string& line) { log_.tryWriteLog(line); });
    clockWatch_.subscribe([this] { engine_.clockChanged(); });
    // A file that changed while its event's run went on is checked once the run is over.
    runner_.setBusyEndedHandler([this](long long id) {
        loop_.post([this, id] {
            watcher_.runEnded(id);
            metricsDue();
        });
    });
}

OrvaloService::~OrvaloService() {
    watcher_.stop();
    for (const MainLoop::TimerId timer : {pruneTimer_, cleanupTimer_, metricsTimer_})
        if (timer != 0) loop_.cancelTimer(timer);
}

void OrvaloService::start() {
    // Before anything is written in the folder.
    requireTrustedPaths({folder_, folder_ / kServiceListFile, folder_ / kManagerListFile,
                         folder_ / SettingsFile::kFileName, executablePath(), executableFolder(), netHelperProgram(),
                         netHelperProgram().parent_path(), keeperProgram(), keeperProgram().parent_path()},
                        effectiveUserId());
    if (!folderLock_.take(folder_, std::chrono::milliseconds(0), FolderLock::kServiceFileName))
        throw FolderInUse("Another OrvaloS is already running on the program folder " + folder_.string());
    removeLeftoverTemporaryFiles(folder_, {kServiceListFile});
    PageChecks::removeLeftovers(folder_);
    // A list handed to a service that was gone: the manager that handed it stopped
    // and started the service instead, or will.
    std::error_code ignored;
    std::filesystem::remove(folder_ / kHandedListFile, ignored);
    log_.tryWriteLog(" ====== Start service ============== ");
    // The run history, before any run: its own runs recorded, pruned now and every
    // hour. Every 10 s what the runs left is given back (the keeper spawner after a
    // minute without a run, SQLite after half a minute, freed memory), so an idle
    // service does not keep it resident.
    settings_ = SettingsFile(folder_ / SettingsFile::kFileName).readService();
    runner_.setLimits({static_cast<std::size_t>(settings_.maxRuns), static_cast<std::size_t>(settings_.maxCommands)});
    history_.emplace(folder_ / RunHistory::kFileName, RunHistory::Role::Writer,
                     [this](const std::string& message) { log_.tryWriteLog(message); });
    runner_.setHistory(&*history_, static_cast<std::size_t>(settings_.history.outputBytes));
    history_->prune(settings_.history, RunHistory::nowMs());
    history_->releaseIfIdle(std::chrono::seconds(0));
    pruneTimer_ = loop_.addTimer(std::chrono::hours(1), [this] {
        worker_.post([this, limits = settings_.history] { history_->prune(limits, RunHistory::nowMs()); });
    });
    cleanupTimer_ = loop_.addTimer(std::chrono::seconds(10), [this] {
        access_.saveWaiting();  // run fields that could not be written at their run
        runner_.dropIdleKeeper(kKeeperIdle);
        if (history_->releaseIfIdle(kHistoryIdle)) returnFreeMemory();
    });
    const RunDefaults defaults = RunDefaults::forService(folder_);
    loadServiceList(
        access_, engine_, watcher_, log_, [this](EventCollectionItem& item) { runner_.onItemDue(item); },
        [&](const StoredEvent& record) { describeToRunner(record, defaults); });
    // The e-mail settings after the loading: runs fired before see none.
    settings_ = SettingsFile(folder_ / SettingsFile::kFileName).readService();
    takeMailSettings(settings_);
    stampLoaded();
    // The watcher ticks only once the table is whole.
    watcher_.start(loop_, watchTick());
    // A keeper waits for the first run, so that it does not wait for the keepers' start.
    runner_.prepareKeeper();
    // What this start owes: runs at boot, missed runs caught up.
    for (const std::string& line : runWhatAStartOwes(folder_, engine_, runner_, *history_)) log_.tryWriteLog(line);
    metricsDue();
    // What the load held only for a moment (the file's text, the log lines of its
    // events) is given back, so the idle service keeps only the list it runs.
    returnFreeMemory();
}

void OrvaloService::takeMailSettings(const ServiceMailSettings& settings) {
    mail_.setSettings(settings.mail);
    runner_.setRecipient(settings.notifyEmail);
    runner_.setResultMail(settings.resultMail);
}

void OrvaloService::takeSettings(const ServiceMailSettings& settings) {
    const std::vector<std::string> changes = changedServiceSettings(settings_, settings);
    takeMailSettings(settings);
    runner_.setLimits({static_cast<std::size_t>(settings.maxRuns), static_cast<std::size_t>(settings.maxCommands)});
    runner_.setOutputBytes(static_cast<std::size_t>(settings.history.outputBytes));
    const bool pruneNow = settings.history != settings_.history;
    settings_ = settings;
    if (pruneNow) worker_.post([this, limits = settings.history] { history_->prune(limits, RunHistory::nowMs()); });
    if (!changes.empty()) {
        std::string line = "Settings taken anew:";
        for (const std::string& change : changes) line += " " + change + ";";
        line.pop_back();
        log_.tryWriteLog(line);
    }
}

void OrvaloService::metricsDue() {
    if (settings_.metricsFile.empty() || metricsTimer_ != 0) return;
    metricsTimer_ = loop_.addSingleShot(std::chrono::seconds(1), [this] {
        metricsTimer_ = 0;
        writeMetrics();
    });
}

void OrvaloService::writeMetrics() {
    if (settings_.metricsFile.empty() || !history_) return;
    try {
        // The engine's items say when each enabled time event is next due.
        std::map<long long, std::int64_t> due;
        const WallTime now = SystemClock::instance().now();
        for (int i = 0; i < engine_.events().count(); ++i) {
            const EventCollectionItem& item = engine_.events().items(i);
            if (item.eventId() == EventCollectionItem::kNoEvent || item.state() != EventItemState::Waiting) continue;
            const WallTime at = dueMoment(item.nextFireTime(), item.zone(), now);
            due[item.eventId()] = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        }
        std::vector<MetricsEvent> events;
        for (const auto& [id, name] : loadedEvents_) {
            const auto next = due.find(id);
            events.push_back({id, name, next == due.end() ? std::nullopt : std::optional(next->second)});
        }
        const ServiceFigures figures{static_cast<long long>(events.size()), runner_.runsRefusedByLimits(),
                                     static_cast<long long>(history_->writeFailures())};
        writeFileAtomically(settings_.metricsFile, metricsText(events, history_->eventFigures(), figures), 0644,
                            FileModes::Always);
        if (metricsFailing_) log_.tryWriteLog("The metrics file " + settings_.metricsFile + " is written again");
        metricsFailing_ = false;
    } catch (const std::exception& e) {
        if (!metricsFailing_)
            log_.tryWriteLog("The metrics file " + settings_.metricsFile + " cannot be written: " + e.what());
        metricsFailing_ = true;
    }
}

void OrvaloService::stampLoaded() {
    try {
        // The settings' fingerprint tells managers which settings the service took.
        writeFileAtomically(folder_ / kServiceLoadedFile,
                            std::to_string(RunHistory::nowMs()) + "\n" + serviceSettingsFingerprint(settings_) + "\n");
    } catch (const std::exception& e) {
        log_.tryWriteLog(std::string("The moment the list was loaded cannot be noted: ") + e.what());
    }
}

void OrvaloService::reload() {
    log_.tryWriteLog("The event list is read again");
    const auto notTaken = [this](const std::string& reason) {
        log_.tryWriteLog("The event list was not read again, the service runs the list it had: " + reason);
    };
    // The list and the settings are taken together or not at all; a list a start
    // would refuse is refused before it takes the list's place, so a restart runs
    // the list the service runs now.
    ServiceMailSettings settings;
    std::string refusal;
    try {
        // The handed list decides what runs, as sl.csv does: the same strict modes.
        requireTrustedPaths({folder_ / kHandedListFile}, effectiveUserId());
        settings = SettingsFile(folder_ / SettingsFile::kFileName).readService(true);
        refusal = handedListRefusal();
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    if (!refusal.empty()) {
        std::error_code ignored;
        std::filesystem::remove(folder_ / kHandedListFile, ignored);
        return notTaken(refusal);
    }
    const RunDefaults defaults = RunDefaults::forService(folder_);
    std::vector<std::string> passedOver;
    std::set<long long> enabled;
    std::string failure;
    // The watch table's lock before the list's, as a run started from a check takes them.
    MutexLock rows(watcher_.lock());
    const bool taken = access_.takeFileNow(
        [&](CsvDataSet& table) REQUIRES(watcher_.lock()) {
            // Items go, runs stay: a run knows its event by ID, not by its item.
            engine_.events().clear();
            loadedEvents_.clear();
            std::vector<WatchRow> before;
            before.swap(watcher_.rows());
            runner_.forgetEvents();
            EventListLoading how;
            // Checked above; should the file change in between, a bad record is
            // passed over rather than leave the engine half loaded.
            how.badRecord = EventListLoading::BadRecord::ReportAndSkip;
            how.log = &log_;
            how.activateEnabled = true;
            how.onDue = [this](EventCollectionItem& item) { runner_.onItemDue(item); };
            how.describe = [&](const StoredEvent& record) {
                describeToRunner(record, defaults);
                if (const auto id = record.idNumber(); id && record.enabled()) enabled.insert(*id);
            };
            passedOver = loadEventList(table, engine_, watcher_, how);
            carryWatchState(watcher_.rows(), before);
        },
        failure, folder_ / kHandedListFile);
    rows.unlock();
    if (!taken) return notTaken(failure);
    for (const std::string& report : passedOver) log_.tryWriteLog(report);
    takeSettings(settings);
    runner_.listReloaded([&](long long id) { return enabled.count(id) != 0; });
    log_.tryWriteLog("The event list is loaded again");
    metricsDue();
    // `service update` returns at this stamp: by then every run that read the old
    // list has started its command.
    runner_.afterStartsUnderOldList([this] { stampLoaded(); });
}

std::string OrvaloService::handedListRefusal() {
    std::string text;
    // None at all: an empty list.
    // A link in the handed list's place is refused: taking it would put a link in
    // sl.csv's place.
    if (!readWholeFile(folder_ / kHandedListFile, text, text.max_size(), false))
        readWholeFile(folder_ / kServiceListFile, text);
    return startRefusal(std::string_view(text), scheduler_, loop_);
}

void OrvaloService::stop() {
    log_.tryWriteLog("The service stops");
    // Nothing fires once the stop is asked for: a run due in the six seconds would
    // otherwise start and hold the service for its whole kill time.
    watcher_.stop();
    engine_.deactivateAll();
    runner_.stop(std::chrono::steady_clock::now() + 6 * second_);
    worker_.drain();
    access_.close();
    log_.tryWriteLog("The service has stopped");
}

}  // namespace orvalo
