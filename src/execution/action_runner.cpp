#include "execution/action_runner.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <system_error>

#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/parsed_event.h"
#include "execution/page_search.h"
#include "execution/process_launcher.h"
#include "execution/random_delay.h"
#include "platform/descriptor_wait.h"
#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/host_name.h"
#include "platform/process_limits.h"
#include "platform/wake_event.h"
#include "schedule/schedule_stamp.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

namespace {

// Refused triggers of one streak are counted into their row at most this often.
constexpr std::int64_t kSkipCountEveryMs = 1000;
// How long after a command's start the next keeper is started, unless it ends sooner.
constexpr std::chrono::milliseconds kKeeperStartDelay{100};
// A streak of refusals over the limit ends after this long without one.
constexpr std::int64_t kStreakQuietMs = 10'000;

}  // namespace

RunLimits RunLimits::forMachine() {
    // A run takes a worker thread, a keeper, its command and what that starts (say
    // 8 tasks), and one descriptor; half of either limit is left to everything else.
    const std::size_t byTasks = taskLimit() / 16;
    const std::size_t byFiles = openFileLimit() / 2;
    return {std::clamp<std::size_t>(std::min(byTasks, byFiles), 16, 4096)};
}

// What a run reads from its event's row at its first pass.
struct ActionRunner::RunInputs {
    std::string name;
    std::string commandLine;
    std::string startMode;
    bool logs = false;
    long long email = 0;  // 1: mailed; logged as stored
    bool web = false;
    long long killMinutes = 0;
    std::string url;
    bool runWhenFound = true;  // a web event runs when its text is on the page, else when it is not
    std::string searchText;
    std::string fileName;  // a file event's watched path
    RunOptions options;
    std::string optionsError;  // a run option the record holds wrongly
};

// A started command, followed to its end for the record. While its slot shares its
// launcher (so that a replacing run can close it), the share ends before the
// launcher does, however the run ends.
struct ActionRunner::Started {
    ProcessLauncher launcher;
    long long run = 0;  // its history row
    RunStart start;
    bool closedAtKillTime = false;
    bool closedByStop = false;
    std::function<void()> unshare;

    ~Started() {
        if (unshare) unshare();
    }
};

// The refused triggers: a streak over the limit is logged once, and each event's
// refused triggers go into one row per streak.
struct ActionRunner::Refusals {
    struct Row {
        long long run = 0;
        std::string why;
        long long pending = 0;  // counted, not yet in the row
        std::int64_t lastMs = 0;
        std::int64_t writtenMs = 0;
    };
    long long overLimit = 0;  // triggers refused in the streak over the limit
    std::int64_t lastOverLimitMs = 0;
    std::map<long long, Row> rows;
};

ActionRunner::ActionRunner(RunnerSettings settings, EventListAccess& list, LogFile& log, MailNotifier& mail,
                           const Clock& clock, const LocalTimeFormat& format)
    : settings_(std::move(settings)),
      list_(list),
      log_(log),
      mail_(mail),
      clock_(clock),
      format_(format),
      refusals_(std::make_unique<Refusals>()) {
    if (settings_.limits.total == 0) settings_.limits = RunLimits::forMachine();
    if (!settings_.traceFile.empty()) trace_ = std::make_unique<TraceFile>(settings_.traceFile);
    if (settings_.defaults.programFolder.empty())
        settings_.defaults = settings_.service ? RunDefaults::forService(settings_.programFolder)
                                               : RunDefaults::forWindow(settings_.programFolder);
}

ActionRunner::~ActionRunner() {
    // Runs waiting for their kill time close their programs now.
    beginStop();
    mail_.abort();
    joinAll();
}

void ActionRunner::setRecipient(std::string recipient) {
    MutexLock lock(recipientMutex_);
    recipient_ = std::move(recipient);
}

std::string ActionRunner::recipient() const {
    MutexLock lock(recipientMutex_);
    return recipient_;
}

void ActionRunner::setHistory(RunHistory* history, std::size_t outputBytes) {
    history_ = history;
    outputBytes_ = outputBytes;
}

void ActionRunner::setResultMail(ResultMail mode) {
    MutexLock lock(recipientMutex_);
    resultMail_ = mode;
}

void ActionRunner::setLimits(RunLimits limits) {
    MutexLock lock(threadsMutex_);
    settings_.limits = limits.total > 0 ? limits : RunLimits::forMachine();
}

void ActionRunner::describeEvent(long long id, std::string name, std::string command, Overlap overlap) {
    MutexLock lock(threadsMutex_);
    // Only what differs from a plain event is kept: a list of thousands of events
    // costs no memory here until they run.
    const auto it = events_.find(id);
    if (it == events_.end() && overlap == Overlap::Parallel) return;
    EventState& event = it != events_.end() ? it->second : events_[id];
    event.name = std::move(name);
    event.command = std::move(command);
    event.overlap = overlap;
    forgetIfPlain(id);
}

void ActionRunner::forgetIfPlain(long long id) {
    const auto it = events_.find(id);
    if (it != events_.end() && it->second.overlap == Overlap::Parallel && it->second.going.empty() &&
        !it->second.queued)
        events_.erase(it);
}

void ActionRunner::forgetEvents() {
    MutexLock lock(threadsMutex_);
    for (auto it = events_.begin(); it != events_.end();) {
        if (it->second.going.empty()) it = events_.erase(it);
        else ++it;
    }
}

void ActionRunner::beginStop() {
    {
        MutexLock lock(threadsMutex_);
        while (!refusals_->rows.empty()) flushRefusals(refusals_->rows.begin()->first);
    }
    stopping_ = true;
    // No run starts from here on, so a flag set now reaches every run there will be.
    stopFlag_ = true;
    stop_.signal();
}

void ActionRunner::stop(std::chrono::steady_clock::time_point until) {
    beginStop();
    std::this_thread::sleep_until(until);
    // A mail being sent has had the stop's wait to finish; now it ends.
    mail_.abort();
    joinAll();
}

void ActionRunner::onItemDue(EventCollectionItem& item) {
    std::optional<std::int64_t> dueMs;
    try {
        dueMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    toWallTime(item.dueTime(), item.zone()).time_since_epoch())
                    .count();
    } catch (const std::exception&) {
        // A moment the calendar cannot place is simply not recorded.
    }
    const auto delay = randomDelay(item.schedule().options().randomDelaySeconds);
    if (startRun(item.eventId(), RunTrigger::Time, dueMs, delay) && settings_.service) log(" Try run Event.");
}

std::size_t ActionRunner::joinFinished() {
    std::list<Worker> finished;
    {
        MutexLock lock(threadsMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done->load()) finished.splice(finished.end(), workers_, it++);
            else ++it;
        }
    }
    for (Worker& worker : finished) worker.thread.join();
    return finished.size();
}

bool ActionRunner::busy(long long id) const {
    MutexLock lock(threadsMutex_);
    const auto it = events_.find(id);
    if (it == events_.end()) return false;
    const EventState& event = it->second;
    if (event.overlap == Overlap::Skip && !event.going.empty()) return true;
    return std::any_of(event.going.begin(), event.going.end(), [](const auto& slot) { return slot->partRun; });
}

std::size_t ActionRunner::runsGoing() const {
    MutexLock lock(threadsMutex_);
    return going_;
}

std::size_t ActionRunner::runsGoing(long long id) const {
    MutexLock lock(threadsMutex_);
    const auto it = events_.find(id);
    return it == events_.end() ? 0 : it->second.going.size();
}

bool ActionRunner::startRun(long long id, RunTrigger trigger, std::optional<std::int64_t> dueMs,
                            std::chrono::milliseconds delay, const std::string& file) {
    RunTrace trace(trace_.get());
    trace.mark(TraceStep::Handler);
    if (stopping_) return false;
    joinFinished();
    MutexLock lock(threadsMutex_);
    EventState& event = events_[id];
    if (!event.going.empty()) {
        switch (event.overlap) {
            case Overlap::Parallel: break;
            case Overlap::Skip: refuse(id, trigger, dueMs, "a run of the event is still going", false); return false;
            case Overlap::Queue:
                if (event.queued) {
                    refuse(id, trigger, dueMs, "a run of the event is still going and another is queued", false);
                } else {
                    event.queued = Queued{trigger, dueMs};
                }
                return false;
            case Overlap::Replace:
                for (const auto& slot : event.going) {
                    slot->replaced = true;
                    if (slot->launcher != nullptr)
                        slot->launcher->closeFromAnotherThread(
                            CloseReason::Replaced,
                            settings_.service ? settings_.closeGrace : std::chrono::milliseconds(0));
                }
                break;
        }
    }
    if (going_ >= settings_.limits.total) {
        refuse(id, trigger, dueMs, "the limit of " + std::to_string(settings_.limits.total) + " runs at once", true);
        forgetIfPlain(id);
        return false;
    }
    if (event.going.size() >= settings_.limits.perEvent()) {
        refuse(id, trigger, dueMs,
               "the limit of " + std::to_string(settings_.limits.perEvent()) + " runs of one event at once", true);
        forgetIfPlain(id);
        return false;
    }
    auto slot = std::make_shared<Slot>();
    slot->id = id;
    slot->trigger = trigger;
    slot->dueMs = dueMs;
    slot->delay = delay;
    slot->file = file;
    slot->serial = ++serials_;
    slot->partRun = true;
    slot->trace = trace;
    event.going.push_back(slot);
    ++going_;
    ++active_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        workers_.push_back({std::thread([this, slot, done] {
                                try {
                                    executeIn(*slot);
                                    runFailures_.succeeded();
                                } catch (const std::exception& e) {
                                    // A run's errors end the run and nothing else.
                                    runFailures_.failed("Event " + std::to_string(slot->id) + ": " + e.what());
                                } catch (...) {
                                    runFailures_.failed("Event " + std::to_string(slot->id));
                                }
                                endGoing(*slot);
                                --active_;
                                done->store(true);
                            }),
                            done});
    } catch (const std::system_error& e) {
        // No thread, no run: the machine is at its task limit.
        event.going.remove(slot);
        --going_;
        --active_;
        refuse(id, trigger, dueMs, std::string("no thread could be started for it: ") + e.what(), true);
        forgetIfPlain(id);
        return false;
    }
    return true;
}

void ActionRunner::refuse(long long id, RunTrigger trigger, std::optional<std::int64_t> dueMs, const std::string& why,
                          bool limit) {
    const std::int64_t now = RunHistory::nowMs();
    if (limit) {
        if (refusals_->overLimit++ == 0)
            log("Runs are refused: " + std::to_string(going_) + " are going, " + why +
                "; triggers are skipped until runs end");
        refusals_->lastOverLimitMs = now;
    }
    Refusals::Row& row = refusals_->rows[id];
    row.lastMs = now;
    if (history_ == nullptr) return;
    if (row.run != 0 && row.why == why) {
        ++row.pending;
        if (now - row.writtenMs >= kSkipCountEveryMs) {
            history_->addSkipped(row.run, row.pending, now);
            row.pending = 0;
            row.writtenMs = now;
        }
        return;
    }
    if (row.run != 0 && row.pending > 0) history_->addSkipped(row.run, row.pending, row.lastMs);
    // The name and command are known while a run of the event goes, or when it was described.
    const EventState& event = events_[id];
    RunEnd end;
    end.endMs = now;
    end.skipped = 1;
    end.note = why;
    row = {history_->record({id, event.name, trigger, dueMs, now, event.command, {}}, end), why, 0, now, now};
}

void ActionRunner::flushRefusals(long long id) {
    const auto it = refusals_->rows.find(id);
    if (it == refusals_->rows.end()) return;
    if (history_ != nullptr && it->second.run != 0 && it->second.pending > 0)
        history_->addSkipped(it->second.run, it->second.pending, it->second.lastMs);
    refusals_->rows.erase(it);
}

void ActionRunner::endRefusals(long long id) {
    // The streak over the limit ends once no trigger has been refused for a while.
    if (refusals_->overLimit > 0 && RunHistory::nowMs() - refusals_->lastOverLimitMs >= kStreakQuietMs) {
        log("Runs start again; " + std::to_string(refusals_->overLimit) + " triggers were skipped over the limit");
        refusals_->overLimit = 0;
    }
    flushRefusals(id);
}

void ActionRunner::endGoing(Slot& slot) {
    std::optional<Queued> next;
    {
        MutexLock lock(threadsMutex_);
        EventState& event = events_[slot.id];
        slot.partRun = false;
        slot.launcher = nullptr;
        const auto it = std::find_if(event.going.begin(), event.going.end(),
                                     [&](const auto& going) { return going.get() == &slot; });
        if (it != event.going.end()) {
            event.going.erase(it);
            --going_;
        }
        // What was skipped for this run's sake is counted now that it is over.
        flushRefusals(slot.id);
        if (event.going.empty() && event.queued) {
            next = event.queued;
            event.queued.reset();
        }
        forgetIfPlain(slot.id);
    }
    slotEnded_.notify_all();
    if (busyEnded_) busyEnded_(slot.id);
    if (next) startRun(slot.id, next->trigger, next->dueMs);
}

void ActionRunner::awaitReplaced(const Slot& slot) {
    MutexLock lock(threadsMutex_);
    const auto older = [&]() REQUIRES(threadsMutex_) {
        const EventState& event = events_[slot.id];
        return std::any_of(event.going.begin(), event.going.end(),
                           [&](const auto& going) { return going->serial < slot.serial; });
    };
    // The runs replaced get their close grace, and a little more, to end.
    slotEnded_.wait_for(lock.native(), settings_.closeGrace + std::chrono::seconds(2),
                        [&]() REQUIRES(threadsMutex_) { return !older() || stopping_; });
}

void ActionRunner::joinAll() {
    std::list<Worker> workers;
    {
        MutexLock lock(threadsMutex_);
        workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

bool ActionRunner::firstPass(Slot& slot, RunInputs& inputs) {
    const long long id = slot.id;
    bool found = false;
    list_.firstPass([&](CsvDataSet& table) {
        const CsvField idField = columnField(table, EventColumn::Id);
        for (table.first(); !table.eof(); table.next()) {
            if (idField.asInteger() != id) continue;
            const ParsedEvent event = readParsedEvent(table);
            RunInputs r;
            r.name = event.name;
            r.commandLine = event.commandLine;
            r.startMode = event.startMode;
            r.logs = event.log.value() == 1;
            r.email = event.email.value();
            if (settings_.service)
                log("Active event " + std::to_string(id) + " (" + r.commandLine + " " + r.startMode + ")");
            event.kindNumber.value();  // a FILE that is no number ends the run here
            r.web = event.kind == EventKind::Web;
            if (event.kind == EventKind::File) r.fileName = event.fileName;
            // A kill time or page flag that is no number runs the command with
            // neither a kill time nor a page check.
            if (event.killAfterMinutes.valid() && event.webExist.valid()) {
                r.killMinutes = event.killAfterMinutes.value();
                r.url = event.webUrl;
                r.runWhenFound = event.webExist.value() == 1;
                r.searchText = event.webText;
            }
            r.options = event.run;
            r.optionsError = event.runOptionsError;
            const LocalDateTime now = toLocalDateTime(clock_.now());
            table.edit();
            setColumnText(table, EventColumn::LastRun, format_.shortDate(now) + " " + format_.longTime(now));
            setColumnText(table, EventColumn::State, kStateRunning);
            table.post();
            inputs = r;  // the last record with the ID wins
            found = true;
            slot.trace.mark(TraceStep::ListRead);
        }
        // The run's history row is made beside the list's save (both wait on the
        // disk), so its number is at hand for the command. A page check comes first
        // for a web event: its row waits until the command is to start.
        if (found && !inputs.web && history_ != nullptr) {
            RunStart start{id, inputs.name, slot.trigger, slot.dueMs, RunHistory::nowMs(), inputs.commandLine, {}};
            try {
                slot.earlyRow = std::async(std::launch::async, [this, start] { return history_->begin(start); });
            } catch (const std::system_error&) {
                // No thread for it: the row is made when the command is to start.
            }
        }
    });
    if (found) describeEvent(id, inputs.name, inputs.commandLine, inputs.options.overlap);
    return found;
}

void ActionRunner::finalPass(long long id) {
    list_.pass([&](CsvDataSet& table) {
        const CsvField idField = columnField(table, EventColumn::Id);
        for (table.first(); !table.eof(); table.next()) {
            if (parseInteger(idField.asString()) != id) continue;
            table.edit();
            setColumnText(table, EventColumn::State, kStateWaiting);
            table.post();
        }
    });
    list_.afterFinalPass();
}

Mutex& ActionRunner::pageFileLock(long long id) {
    MutexLock lock(pageLocksMutex_);
    return pageLocks_[id];
}

bool ActionRunner::webConditionHolds(const Slot& slot, const RunInputs& r) {
    const long long id = slot.id;
    const std::string idText = std::to_string(id);
    if (r.logs) {
        log(settings_.service ? "Test web condition to run event" + idText + " URL :" + r.url +
                                    " Search :" + r.searchText + " command:" + r.commandLine
                              : "Test web condition to run event" + idText + " URL :" + r.url +
                                    " Search string:" + r.searchText + " Execute command:" + r.commandLine);
    }
    MutexLock lock(pageFileLock(id));
    const std::filesystem::path page = settings_.programFolder / ("tmp" + idText + ".web");
    std::error_code ec;
    std::filesystem::remove(page, ec);
    FetchDetail detail;
    const FetchResult result = fetchPage(r.url, page, settings_.userAgent, settings_.fetchLimits, &stopFlag_, &detail);
    if (result == FetchResult::TooLarge)
        log("Web page of event " + idText + " is larger than " + std::to_string(settings_.fetchLimits.maxBytes) +
            " bytes; it counts as not fetched");
    bool fetched = result == FetchResult::Fetched;
    std::string text;
    try {
        // A link put in the page's place meanwhile is not read through.
        if (fetched) readWholeFile(page, text, settings_.fetchLimits.maxBytes, false);
    } catch (const IoError& e) {
        fetched = false;
        detail.reason = e.what();
    }
    // Whatever the server answers is the page; an error status is said, as a failure is.
    std::string trouble;
    if (!fetched && result != FetchResult::TooLarge) trouble = "could not be fetched: " + detail.reason;
    else if (fetched && detail.httpStatus >= 400) trouble = "answered HTTP " + std::to_string(detail.httpStatus);
    noteWebTrouble(id, trouble);
    const bool met = webConditionMet(fetched, fetched && pageContains(text, r.searchText), r.runWhenFound);
    if (!met && !fetched && !stopFlag_)
        recordNotStarted(slot, r,
                         "the web page " + printableExcerpt(r.url, 200) + " " +
                             (result == FetchResult::TooLarge ? "is larger than its limit" : trouble));
    return met;
}

void ActionRunner::noteWebTrouble(long long id, const std::string& trouble) {
    MutexLock lock(webTroubleMutex_);
    const auto it = webTrouble_.find(id);
    const std::string page = "Web page of event " + std::to_string(id);
    if (trouble.empty()) {
        if (it == webTrouble_.end()) return;
        log(page + " is fetched again");
        webTrouble_.erase(it);
        return;
    }
    if (it != webTrouble_.end() && it->second == trouble) return;
    // Once per streak: a dead server checked every minute says so once.
    log(page + " " + trouble);
    webTrouble_[id] = trouble;
}

void ActionRunner::closeCommand(Started& started) {
    // The service gives the group a grace period; the manager kills at once.
    const auto grace = settings_.service ? settings_.closeGrace : std::chrono::milliseconds(0);
    const bool stillRunning = started.launcher.close(stopFlag_ ? CloseReason::Stop : CloseReason::KillTime, grace);
    if (stillRunning) (stopFlag_ ? started.closedByStop : started.closedAtKillTime) = true;
}

void ActionRunner::recordNotStarted(const Slot& slot, const RunInputs& r, const std::string& why, long long run) {
    if (history_ == nullptr) return;
    RunEnd end;
    end.endMs = RunHistory::nowMs();
    end.note = why;
    if (run != 0) history_->finish(run, end);
    else history_->record({slot.id, r.name, slot.trigger, slot.dueMs, end.endMs, r.commandLine, {}}, end);
}

std::unique_ptr<ActionRunner::Started> ActionRunner::runCommand(Slot& slot, const RunInputs& r) {
    const long long id = slot.id;
    const std::string idText = std::to_string(id);
    const std::string runText = "Run event" + idText + " Execute command:" + r.commandLine +
                                " Wait for terminate:" + std::to_string(r.killMinutes) + " mins.";
    const MailSettings mailSettings = mail_.settings();
    const std::string to = recipient();
    if (r.logs) log(runText);
    if (settings_.service)
        log("Email:" + std::to_string(r.email) + " SMTP:" + mailSettings.smtpServer + " Notiemail:" + to);
    // The mail goes out beside the command: a slow server never delays it.
    if (!mailSettings.smtpServer.empty() && !to.empty() && r.email == 1) mail_.post(to, runText);
    slot.trace.mark(TraceStep::LogLine);

    const long long early = takeEarlyRow(slot);
    // What the command gets; a run option it cannot have ends the run here, in the
    // history and the system log.
    RunContext context;
    try {
        if (!r.optionsError.empty()) throw Error(r.optionsError);
        RunDefaults defaults = settings_.defaults;
        defaults.keepBytes = outputBytes_;
        context = makeRunContext(defaults, r.options, r.commandLine);
    } catch (const Error& e) {
        recordNotStarted(slot, r, e.what(), early);
        throw;
    }
    slot.trace.mark(TraceStep::Context);

    // The show mode (START_MODE) stays with the event: on Linux a program opens its
    // windows as it likes.
    auto started = std::make_unique<Started>();
    ProcessLauncher& launcher = started->launcher;
    started->start = {id, r.name, slot.trigger, slot.dueMs, RunHistory::nowMs(), r.commandLine, {}};
    // The run's row is made before its command starts, so the command knows its number.
    if (history_ != nullptr) started->start.run = started->run = early != 0 ? early : history_->begin(started->start);
    slot.trace.mark(TraceStep::History);
    addRunOrigin(context, {id, started->run, r.name, runTriggerName(slot.trigger),
                           slot.file.empty() ? r.fileName : slot.file, r.web ? r.url : std::string()});
    launcher.setContext(std::move(context));
    launcher.setKeeperPool(&keepers_);
    if (history_ != nullptr) launcher.setRecord(settings_.programFolder / RunHistory::kFileName, started->start);
    // minutes * 60 + 1 steps; StopFlag ends the wait at once. Beyond a year the
    // list's value means one year, so the deadline cannot overflow.
    const long long steps = std::min(r.killMinutes, kMaxKillMinutes) * 60 + 1;
    const auto deadline = std::chrono::steady_clock::now() + settings_.killWaitStep * steps;
    const auto grace = settings_.service ? settings_.closeGrace : std::chrono::milliseconds(0);
    if (r.killMinutes > 0) launcher.setKillDeadline(deadline, grace);
    try {
        launcher.run();
    } catch (const Error& e) {
        // The Part's run goes on as if started; the history says why it did not.
        recordNotStarted(slot, r, e.what(), started->run);
        return nullptr;
    }
    if (slot.trace.on()) {
        slot.trace.mark(TraceStep::Spawned);
        slot.trace.markAt(TraceStep::Asked, launcher.askedMicros());
        slot.trace.markAt(TraceStep::Exec, launcher.startMicros());
    }
    bool replaced = false;
    {
        MutexLock lock(threadsMutex_);
        slot.launcher = &launcher;
        replaced = slot.replaced;
        endRefusals(id);
    }
    started->unshare = [this, &slot] {
        MutexLock lock(threadsMutex_);
        slot.launcher = nullptr;
    };
    if (replaced) launcher.close(CloseReason::Replaced, grace);
    started->start.startMs = launcher.startMs();
    started->start.keeper = launcher.keeperIdentity();
    if (history_ != nullptr) started->run = history_->begin(started->start);  // into the row made before
    list_.flush();  // the first pass's save to disk, now that the command has not waited for it
    slot.trace.write(id, slot.dueMs);
    if (r.killMinutes <= 0) {
        launcher.promiseNoClose();
        return started;
    }

    // The run lasts the whole kill time, also when its command ends sooner.
    if (launcher.wait(deadline, stop_.fd()) == ProcessLauncher::WaitResult::Ended) launcher.wait(deadline, stop_.fd());
    if (r.logs)
        log("Terminate event" + idText + " Execute command:" + r.commandLine +
            " Wait for terminate:" + std::to_string(r.killMinutes) + " mins.");
    closeCommand(*started);
    return started;
}

void ActionRunner::followToEnd(Slot& slot, const RunInputs& r, Started& started) {
    ProcessLauncher& launcher = started.launcher;
    // The next run's keeper starts once this run's command has had its start: the
    // CPU it takes is not taken from the command (on a small machine, one core).
    if (launcher.running()) launcher.wait(std::chrono::steady_clock::now() + kKeeperStartDelay, stop_.fd());
    if (!stopping_) keepers_.refill();
    // A stop leaves a command without a kill time to its keeper, which records its end.
    if (launcher.running() &&
        launcher.wait(ProcessLauncher::Deadline::max(), stop_.fd()) != ProcessLauncher::WaitResult::Ended)
        return launcher.detach();
    if (launcher.collectOutput(std::chrono::steady_clock::now() + std::chrono::seconds(3), stop_.fd()) !=
            ProcessLauncher::WaitResult::Ended ||
        !launcher.end())
        return launcher.detach();
    if (history_ == nullptr) return launcher.finish();
    const ChildEnd end = *launcher.end();
    HistoryRun record;
    record.run = started.run;
    record.start = started.start;
    RunEnd& e = record.end.emplace();
    e.endMs = launcher.endMs();
    if (end.signaled) e.signal = end.value;
    else e.exitCode = end.value;
    e.killed = started.closedAtKillTime || launcher.closedWhileRunning() == CloseReason::KillTime;
    e.stopped = started.closedByStop || launcher.closedWhileRunning() == CloseReason::Stop;
    e.replaced = launcher.closedWhileRunning() == CloseReason::Replaced;
    e.output = launcher.output();
    e.outputTruncated = launcher.outputCut();
    history_->finish(started.run, e);
    launcher.finish();

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(e.endMs - started.start.startMs) / 1000.0);
    const std::string ended = "Event " + std::to_string(slot.id) + " (" + r.name + ") ended: " + runResultText(record) +
                              " after " + seconds + " s";
    writeEventLogInfo(ended);
    log(ended);  // many machines have no system log to read
    mailResult(record);
}

void ActionRunner::mailResult(const HistoryRun& record) {
    ResultMail mode;
    std::string to;
    {
        MutexLock lock(recipientMutex_);
        mode = resultMail_;
        to = recipient_;
    }
    if (mode == ResultMail::Never) return;
    if (to.empty() || mail_.settings().smtpServer.empty()) return;
    const bool succeeded = runSucceeded(record);
    const RunEnd& e = *record.end;
    const auto moment = [](std::int64_t ms) {
        return momentText(toStamp(toLocalDateTime(WallTime(std::chrono::milliseconds(ms)))));
    };
    std::string outcome = succeeded ? "succeeded" : "failed (" + runResultText(record) + ")";
    std::string streak;
    if (mode == ResultMail::Failure) {
        const auto previous = [&]() -> std::optional<bool> {
            if (history_ == nullptr) return std::nullopt;
            HistoryQuery query;
            query.event = record.start.event;
            query.limit = 8;
            for (const HistoryRun& run : history_->runs(query))
                if (run.run != record.run && run.end) return runSucceeded(run);
            return std::nullopt;
        };
        const ResultMailPolicy::Decision d =
            resultMailPolicy_.onResult(record.start.event, succeeded, e.endMs, previous);
        const std::string runs = std::to_string(d.failedRuns) + (d.failedRuns == 1 ? " run" : " runs");
        switch (d.mail) {
            case ResultMailPolicy::Mail::None: return;
            case ResultMailPolicy::Mail::Failed: break;
            case ResultMailPolicy::Mail::StillFailing:
                outcome = "still failing, " + runs + " since " + moment(d.failingSinceMs);
                streak = "Still failing: " + runs + " failed since " + moment(d.failingSinceMs) +
                         "; the next reminder comes at most an hour after this one.\n";
                break;
            case ResultMailPolicy::Mail::Recovered:
                streak = d.failedRuns > 0
                             ? "Succeeded after " + runs + " failed since " + moment(d.failingSinceMs) + ".\n"
                             : "Succeeded after failing.\n";
                break;
        }
    }
    std::string body = "Host: " + computerName() + "\n";
    body += "Event: " + std::to_string(record.start.event) + " (" + record.start.name + ")\n";
    body += streak;
    body += "Command: " + record.start.command + "\n";
    body += "Started: " + moment(record.start.startMs) + "\nEnded: " + moment(e.endMs) + "\n";
    body += "Duration: " + std::to_string(e.endMs - record.start.startMs) + " ms\n";
    body += "Result: " + runResultText(record) + "\n\nOutput" +
            (e.outputTruncated ? " (its last " + std::to_string(e.output.size()) + " bytes)" : std::string()) + ":\n";
    // The tail a mail carries: the last 4,000 bytes of the kept output.
    body += e.output.size() > 4000 ? e.output.substr(e.output.size() - 4000) : e.output;
    mail_.postResult(to, "Orvalo: " + record.start.name + " " + outcome, body);
}

void ActionRunner::execute(long long id, RunTrigger trigger, std::optional<std::int64_t> dueMs) {
    Slot slot;
    slot.id = id;
    slot.trigger = trigger;
    slot.dueMs = dueMs;
    executeIn(slot);
}

bool ActionRunner::waitDelay(const Slot& slot) {
    pollfd stop{stop_.fd(), POLLIN, 0};
    if (pollUntil({&stop, 1}, std::chrono::steady_clock::now() + slot.delay) == 0) return true;
    // The run never read its record: the runner's own note of the event names it.
    RunInputs known;
    {
        MutexLock lock(threadsMutex_);
        if (const auto it = events_.find(slot.id); it != events_.end()) {
            known.name = it->second.name;
            known.commandLine = it->second.command;
        }
    }
    recordNotStarted(slot, known,
                     "the stop came during its random delay of " + std::to_string(slot.delay.count() / 1000) + " s");
    return false;
}

long long ActionRunner::takeEarlyRow(Slot& slot) {
    if (!slot.earlyRow.valid()) return 0;
    try {
        return slot.earlyRow.get();
    } catch (const std::exception&) {
        return 0;  // then made as the command starts
    }
}

void ActionRunner::dropEarlyRow(Slot& slot) {
    // A run that did not come to its command leaves no row of its own, as before.
    if (const long long run = takeEarlyRow(slot); run != 0) history_->forget(run);
}

void ActionRunner::executeIn(Slot& slot) {
    slot.trace.mark(TraceStep::Worker);
    const long long id = slot.id;
    if (slot.delay.count() > 0 && !waitDelay(slot)) return;
    bool replaces = false;
    {
        MutexLock lock(threadsMutex_);
        const auto it = events_.find(id);
        replaces = it != events_.end() && it->second.overlap == Overlap::Replace;
    }
    if (replaces) awaitReplaced(slot);
    const auto endPartRun = [&] {
        {
            MutexLock lock(threadsMutex_);
            slot.partRun = false;
        }
        if (busyEnded_) busyEnded_(id);
    };
    RunInputs record;
    const bool marked = firstPass(slot, record);
    std::unique_ptr<Started> started;
    // Once the record says "Running", it goes back to "Waiting" however the run ends.
    try {
        list_.afterFirstPass();
        slot.trace.mark(TraceStep::FirstSave);
        if (record.web) list_.flush();  // a page check takes its time: the save need not wait
        if (!record.web || webConditionHolds(slot, record)) started = runCommand(slot, record);
    } catch (...) {
        dropEarlyRow(slot);
        if (marked) finalPass(id);
        endPartRun();
        throw;
    }
    dropEarlyRow(slot);
    if (marked) finalPass(id);
    endPartRun();
    if (started) followToEnd(slot, record, *started);
}

}  // namespace orvalo
