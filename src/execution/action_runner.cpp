#include "execution/action_runner.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "eventlist/stored_event.h"
#include "execution/random_delay.h"
#include "execution/run_result_mail.h"
#include "platform/event_log.h"
#include "platform/program_folder.h"
#include "platform/system_error.h"
#include "schedule/schedule_stamp.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

namespace {

// A keeper answers its start at once; one that does not within this time is lost.
constexpr std::chrono::seconds kStartLimit{30};
// A command's output comes within a second of its end; one that has not within
// this time is left to the keeper, which records it.
constexpr std::chrono::seconds kResultLimit{3};
// Past the stop's wait, runs still closing get their close grace and this much more.
constexpr std::chrono::seconds kStopStraggle{5};
// Run numbers are reserved in blocks of this many at most (and 128 at first),
// doubling while they run out within kBlockLasts.
constexpr long long kMaxBlock = 4096;
// In nextRunNumber, a refill asked for less than this long after the previous reservation doubles
// blockSize_, up to kMaxBlock.
constexpr std::chrono::seconds kBlockLasts{10};
// Log lines written together at most.
constexpr std::size_t kLogBatch = 256;

// Packs the Watched kind into the low two bits under the serial; onReadable splits it again with
// key >> 2 and key & 3. For example, serial 5 with kind 2 gives 5 << 2 | 2 = 22.
std::uint64_t keyOf(std::uint64_t serial, std::uint64_t what) { return serial << 2 | what; }

}  // namespace

// Every entry into the runner is a turn: its log lines go out together, and the
// runs that ended in it are freed, once the outermost turn is over.
class ActionRunner::Turn {
public:
    // Turns nest, for example when end() starts a queued run; only the outermost one does the
    // closing work.
    explicit Turn(ActionRunner& runner) : runner_(runner) { ++runner_.turnDepth_; }
    ~Turn() {
        // An inner turn ends here and leaves everything to the turn that encloses it.
        if (--runner_.turnDepth_ > 0) return;
        // What follows the passes waits until the turn's commands are handed over.
        if (std::exchange(runner_.firstPassesInTurn_, false)) runner_.list_.afterFirstPass();
        if (std::exchange(runner_.finalPassesInTurn_, false)) runner_.list_.afterFinalPass();
        // Runs the callbacks of afterStartsUnderOldList whose older-generation starts have all
        // moved on during this turn.
        runner_.checkOldListStarts();
        // Log lines are written before the ended runs are dropped, so lines logged for them still
        // go out.
        runner_.flushLog();
        // Ended runs are erased only now, so a Run& still held further up the stack stays valid
        // until the outermost turn ends; find already treats them as gone.
        for (const std::uint64_t serial : runner_.ended_) runner_.runs_.erase(serial);
        runner_.ended_.clear();
    }
    // A copy would decrement turnDepth_ twice.
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    ActionRunner& runner_;
};

// admission_ draws run numbers through nextRunNumber, and pages_ logs through the buffered log.
// anchor_ is the shared pointer that every asynchronous callback holds weakly.
ActionRunner::ActionRunner(RunnerSettings settings, EventListAccess& list, LogFile& log, MailNotifier& mail,
                           MainLoop& loop, IoWorker& worker, const Clock& clock, const LocalTimeFormat& format)
    : settings_(std::move(settings)),
      list_(list),
      log_(log),
      mail_(mail),
      loop_(loop),
      worker_(worker),
      clock_(clock),
      format_(format),
      admission_([this] { return nextRunNumber(); }),
      pages_(settings_.programFolder, settings_.userAgent, settings_.fetchLimits,
             [this](const std::string& line) { this->log(line); }),
      anchor_(std::make_shared<ActionRunner*>(this)) {
    // A total of 0 means the whole set of limits is taken from the machine; a keeper count of 0
    // alone is filled in on the next line.
    if (settings_.limits.total == 0) settings_.limits = RunLimits::forMachine();
    if (settings_.limits.keepers == 0) settings_.limits.keepers = RunLimits::forMachine().keepers;
    admission_.setLimits(settings_.limits);
    // Without a trace file trace_ stays null, and admit hands that null pointer to each RunTrace.
    if (!settings_.traceFile.empty()) trace_ = std::make_unique<TraceFile>(settings_.traceFile);
    // Defaults with an empty program folder count as unset and are chosen by whether this runner
    // is the service.
    if (settings_.defaults.programFolder.empty())
        settings_.defaults = settings_.service ? RunDefaults::forService(settings_.programFolder)
                                               : RunDefaults::forWindow(settings_.programFolder);
    // One readable callback covers every keeper and fetch descriptor; onReadable dispatches by the
    // key stored with each one.
    loop_.watchReadable(watched_.fd(), [this] { onReadable(); });
}

// With until set to now, stop goes straight to its give-up path: it keeps the loop turning in 1 ms
// steps until closeGrace plus kStopStraggle has passed, then lets go of whatever still runs.
ActionRunner::~ActionRunner() {
    if (!runs_.empty()) stop(std::chrono::steady_clock::now());
    loop_.unwatch(watched_.fd());
    // Callbacks already posted to the loop or worker now find the weak anchor expired and return.
    anchor_.reset();
}

void ActionRunner::log(std::string line) {
    pendingLog_.push_back(std::move(line));
    // A burst's lines go out in a few writes, not held to its turn's end.
    if (pendingLog_.size() >= kLogBatch) flushLog();
}

void ActionRunner::flushLog() {
    if (pendingLog_.empty()) return;
    // The views point into pendingLog_, which is cleared only after the write.
    std::vector<std::string_view> lines(pendingLog_.begin(), pendingLog_.end());
    log_.tryWriteLogs(lines);
    pendingLog_.clear();
}

std::int64_t ActionRunner::nowMs() const { return RunHistory::nowMs(); }

// Blocks reserved from a previous history are dropped, because their numbers belong to it.
void ActionRunner::setHistory(RunHistory* history, std::size_t outputBytes) {
    history_ = history;
    outputBytes_ = outputBytes;
    worker_.setHistory(history);
    numbers_.clear();
    // The first block now, so the first run does not wait for it.
    if (history_ != nullptr) reserveNumbers(blockSize_);
}

void ActionRunner::setLimits(RunLimits limits) {
    const RunLimits machine = RunLimits::forMachine();
    // A zero in either field means the machine's value, as in the constructor.
    if (limits.total == 0) limits.total = machine.total;
    if (limits.keepers == 0) limits.keepers = machine.keepers;
    settings_.limits = limits;
    admission_.setLimits(limits);
}

void ActionRunner::describeEvent(long long id, std::string name, std::string command, Overlap overlap) {
    // Only what differs from a plain event is kept: a list of thousands of events
    // costs no memory here until they run.
    if (overlap != Overlap::Parallel) described_[id] = {std::move(name), std::move(command)};
    else described_.erase(id);
    // Admission is told every event's overlap rule, including Parallel, even though described_
    // keeps only the non-parallel ones.
    admission_.describe(id, overlap);
}

void ActionRunner::forgetEvents() {
    described_.clear();
    // Forgetting the rules can leave notes in admission, which are handled at once.
    admission_.forgetRules();
    applyNotes();
}

// The names a live run read from the list win over described_; a plain parallel event with no live
// run gets empty Names.
ActionRunner::Names ActionRunner::namesOf(long long id) const {
    for (const auto& [serial, run] : runs_)
        if (run->trigger.event == id && run->found) return {run->inputs.name, run->inputs.commandLine};
    const auto it = described_.find(id);
    return it == described_.end() ? Names{} : it->second;
}

// Run numbers ----------------------------------------------------------------

void ActionRunner::reserveNumbers(long long count) {
    // A first number of 0 means the history gave none. Otherwise the block is the half-open range
    // [first, first + count).
    const long long first = history_->reserve(count);
    if (first != 0) numbers_.emplace_back(first, first + count);
    // The time is taken even when the reservation failed, so it still counts toward the doubling
    // check.
    lastReserve_ = std::chrono::steady_clock::now();
}

// Returns 0 when there is no history or no number could be reserved; callers treat 0 as "no row".
// Example: with a block of 128 starting at 1000, handing out 1063 leaves 64 numbers (1064 to
// 1127), which is half a block, so a refill is posted.
long long ActionRunner::nextRunNumber() {
    if (history_ == nullptr) return 0;
    // Out of numbers before the worker brought more (a burst): reserved here.
    if (numbers_.empty()) reserveNumbers(blockSize_);
    if (numbers_.empty()) return 0;
    const long long number = numbers_.front().first++;
    // An exhausted range is removed, so front() always has numbers left.
    if (numbers_.front().first == numbers_.front().second) numbers_.pop_front();
    long long left = 0;
    for (const auto& [next, end] : numbers_) left += end - next;
    // reserving_ keeps at most one refill in flight at a time.
    if (!reserving_ && left <= blockSize_ / 2) {
        // Runs come fast: larger blocks, fewer reservations.
        if (std::chrono::steady_clock::now() - lastReserve_ < kBlockLasts)
            blockSize_ = std::min(kMaxBlock, 2 * blockSize_);
        reserving_ = true;
        lastReserve_ = std::chrono::steady_clock::now();
        // The history reservation runs on the worker thread. count is captured now, so a later
        // change of blockSize_ cannot mismatch the range that gets added.
        worker_.post([history = history_, count = blockSize_, weak = std::weak_ptr(anchor_), &loop = loop_] {
            const long long first = history->reserve(count);
            loop.post([weak, first, count] {
                const auto anchor = weak.lock();
                if (!anchor) return;
                ActionRunner& runner = **anchor;
                runner.reserving_ = false;
                // A failed refill leaves numbers_ as it is; once it is empty, the next call
                // reserves synchronously.
                if (first != 0) runner.numbers_.emplace_back(first, first + count);
            });
        });
    }
    return number;
}

// Triggers ----------------------------------------------------------------

void ActionRunner::onItemDue(EventCollectionItem& item) {
    Turn turn(*this);
    // dueMs stays empty when the conversion throws.
    std::optional<std::int64_t> dueMs;
    try {
        dueMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    toWallTime(item.dueTime(), item.zone()).time_since_epoch())
                    .count();
    } catch (const std::exception&) {
        // A moment the calendar cannot place is simply not recorded.
    }
    const auto delay = randomDelay(item.schedule().options().randomDelaySeconds);
    // Only the service logs a line when a time event is admitted.
    admit(Trigger{item.eventId(), RunTrigger::Time, dueMs, delay, {}}, settings_.service ? " Try run Event." : "");
}

bool ActionRunner::startRun(long long id, RunTrigger kind, std::optional<std::int64_t> dueMs,
                            std::chrono::milliseconds delay, const std::string& file) {
    return startRun(Trigger{id, kind, dueMs, delay, file});
}

bool ActionRunner::startRun(Trigger trigger) { return admit(std::move(trigger), {}); }

// Admission may refuse or queue the trigger; its notes are handled either way. A run object exists
// only for a Start verdict.
bool ActionRunner::admit(Trigger trigger, const std::string& startedLine) {
    Turn turn(*this);
    RunTrace trace(trace_.get());
    trace.mark(TraceStep::Handler);
    if (stopping_) return false;
    const RunAdmission::Answer answer = admission_.admit(trigger, nowMs());
    applyNotes();
    if (answer.verdict != RunAdmission::Verdict::Start) return false;
    auto owned = std::make_unique<Run>();
    Run& run = *owned;
    // Serials only grow, so runs_ iterates from oldest to newest; olderGoing and closeReplaced
    // depend on that order.
    run.serial = ++serials_;
    run.trigger = std::move(trigger);
    run.trace = std::move(trace);
    runs_.emplace(run.serial, std::move(owned));
    if (!startedLine.empty()) log(startedLine);
    run.replaces = answer.replaces;
    // Older runs start closing now, before any random delay of the new run.
    if (answer.replaces) closeReplaced(run);
    if (run.trigger.delay.count() > 0) {
        // While the delay timer is pending the run keeps its initial state; beginStop records it
        // as not started.
        armTimer(run, run.trigger.delay, [this](Run& r) { enter(r, RunState::Replacing); });
        return true;
    }
    enter(run, RunState::Replacing);
    return true;
}

// A SkippedRow note writes a complete history row marked skipped under the note's row number;
// AddSkipped adds to the skipped count of an existing row. A row of 0 means there is no row to
// write, so nothing is recorded.
void ActionRunner::applyNotes() {
    for (RunAdmission::Note& note : admission_.takeNotes()) {
        switch (note.kind) {
            case RunAdmission::Note::Kind::Log: log(std::move(note.text)); break;
            case RunAdmission::Note::Kind::SkippedRow: {
                if (note.row == 0) break;
                const Names names = namesOf(note.trigger.event);
                HistoryWrite w;
                w.kind = HistoryWrite::Kind::Record;
                w.start = {note.trigger.event, names.name,  note.trigger.kind,
                           note.trigger.dueMs, note.lastMs, names.command};
                w.start.run = note.row;
                w.end.endMs = note.lastMs;
                w.end.skipped = 1;
                w.end.note = note.text;
                worker_.record(std::move(w));
                break;
            }
            case RunAdmission::Note::Kind::AddSkipped: {
                if (note.row == 0) break;
                HistoryWrite w;
                w.kind = HistoryWrite::Kind::AddSkipped;
                w.run = note.row;
                w.count = note.count;
                w.lastMs = note.lastMs;
                worker_.record(std::move(w));
                break;
            }
        }
    }
}

// The state machine ----------------------------------------------------------

void ActionRunner::enter(Run& run, RunState next) {
    // A transition the table forbids is recorded as a run failure but still carried out; entering
    // Replacing again is let through.
    if (!runStateMayFollow(run.state, next) && !(run.state == next && next == RunState::Replacing))
        runFailed(run, std::string("went from ") + runStateName(run.state) + " to " + runStateName(next));
    // Each state's timer belongs to that state, so leaving it cancels the timer.
    cancelTimer(run);
    run.state = next;
    switch (next) {
        case RunState::Delayed: return;
        case RunState::Replacing:
            // With no older run of the event still going, the run goes straight to its first pass.
            // Otherwise end() of the last older run moves it on earlier than this timer.
            if (!run.replaces || !olderGoing(run)) return enter(run, RunState::FirstPass);
            // The runs replaced get their close grace, and a little more, to end.
            return armTimer(run, settings_.closeGrace + std::chrono::seconds(2),
                            [this](Run& r) { enter(r, RunState::FirstPass); });
        case RunState::FirstPass: return firstPass(run);
        case RunState::PageCheck: return checkPage(run);
        case RunState::Starting: return startCommand(run);
        case RunState::KillWait:
            if (stopping_) return enter(run, RunState::Closing);
            // killDeadline comes from startCommand; if it has already passed, armTimer clamps the
            // wait to zero.
            return armTimer(run, run.killDeadline - std::chrono::steady_clock::now(),
                            [this](Run& r) { enter(r, RunState::Closing); });
        case RunState::Closing: return closeCommand(run);
        case RunState::FinalPass: return finalPass(run);
        case RunState::Following: return follow(run);
        case RunState::Ended: return end(run);
    }
}

// Looks only at runs with smaller serials, which come first in runs_.
bool ActionRunner::olderGoing(const Run& run) const {
    for (const auto& [serial, other] : runs_) {
        if (serial >= run.serial) break;
        if (other->trigger.event == run.trigger.event && other->state != RunState::Ended) return true;
    }
    return false;
}

void ActionRunner::closeReplaced(const Run& run) {
    // The manager closes at once; the service gives the command its close grace.
    const auto grace = settings_.service ? settings_.closeGrace : std::chrono::milliseconds(0);
    for (auto& [serial, other] : runs_) {
        if (serial >= run.serial) break;
        if (other->trigger.event != run.trigger.event || other->state == RunState::Ended) continue;
        other->replaced = true;
        // One that has not started its command yet closes it as soon as it has.
        if (other->keeper && other->keeper->answers().started && other->keeper->open())
            other->keeper->close(CloseReason::Replaced, grace);
    }
}

// listGeneration is recorded here so a reload during the page check can be noticed later.
void ActionRunner::firstPass(Run& run) {
    const long long id = run.trigger.event;
    run.listGeneration = listGeneration_;
    const LocalDateTime now = toLocalDateTime(clock_.now());
    auto read = std::make_shared<FirstPassRead>();
    // The row is read and marked running inside the list pass; the result travels back through the
    // shared FirstPassRead, because the pass completes later.
    list_.pass([read, id, service = settings_.service, lastRun = format_.shortDate(now) + " " + format_.longTime(now)](
                   CsvDataSet& table) { readAndMarkRunning(table, id, service, lastRun, *read); },
               [weak = std::weak_ptr(anchor_), serial = run.serial, read](std::exception_ptr error) {
                   const auto anchor = weak.lock();
                   if (!anchor) return;
                   ActionRunner& runner = **anchor;
                   Turn turn(runner);
                   // The run may have ended or moved on, for example through a reload or a stop,
                   // before the pass completed.
                   if (Run* r = runner.find(serial); r != nullptr && r->state == RunState::FirstPass)
                       runner.firstPassDone(*r, *read, error);
               });
}

void ActionRunner::firstPassDone(Run& run, const FirstPassRead& read, std::exception_ptr error) {
    for (const std::string& line : read.lines) log(line);
    run.found = read.found;
    run.marked = read.marked;
    run.inputs = read.inputs;
    run.trace.mark(TraceStep::ListRead);
    // A row already marked running still needs the final pass to set it back to waiting; an
    // unmarked one just ends.
    if (error) {
        runFailed(run, errorText(error));
        return enter(run, run.marked ? RunState::FinalPass : RunState::Ended);
    }
    // At the end of the turn this leads to list_.afterFirstPass.
    firstPassesInTurn_ = true;
    if (run.found) {
        // An event that was described before is described again even when it is now parallel, so
        // its stale entry is erased.
        if (run.inputs.options.overlap != Overlap::Parallel || described_.count(run.trigger.event) != 0)
            describeEvent(run.trigger.event, run.inputs.name, run.inputs.commandLine, run.inputs.options.overlap);
    }
    enter(run, run.inputs.web ? RunState::PageCheck : RunState::Starting);
}

// The page check ----------------------------------------------------------------

void ActionRunner::checkPage(Run& run) {
    if (run.inputs.logs) log(PageChecks::checkLine(run.trigger.event, run.inputs, settings_.service));
    // A fetch may be complete as soon as it is made, in which case no descriptor is watched.
    run.fetch = pages_.fetch(run.trigger.event, run.serial, run.inputs);
    if (stopping_) run.fetch->stop();
    if (run.fetch->done()) return pageFetched(run);
    watch(run, run.fetch->outputFd(), Watched::FetchOutput);
    watch(run, run.fetch->endFd(), Watched::FetchEnd);
    // At the fetch deadline the fetch is stopped hard and decided on whatever it has.
    armTimer(run, run.fetch->deadline() - std::chrono::steady_clock::now(), [this](Run& r) {
        r.fetch->stop(true);
        pageFetched(r);
    });
}

void ActionRunner::pageFetched(Run& run) {
    cancelTimer(run);
    unwatch(run.fetchOutputFd);
    unwatch(run.fetchEndFd);
    const PageChecks::Decision decision =
        pages_.decide(run.trigger.event, run.serial, run.inputs, *run.fetch, stopping_);
    run.fetch.reset();
    if (!decision.met) {
        if (!decision.notStarted.empty()) recordNotStarted(run, decision.notStarted);
        return enter(run, RunState::FinalPass);
    }
    // If the list was not reloaded during the check, the inputs read in the first pass still hold.
    if (run.listGeneration == listGeneration_) return enter(run, RunState::Starting);
    // The list was loaded anew during the check: the run starts only what its event
    // still says.
    auto now = std::make_shared<FirstPassRead>();
    list_.pass([now, id = run.trigger.event](CsvDataSet& table) { *now = readRow(table, id); },
               [weak = std::weak_ptr(anchor_), serial = run.serial, now](std::exception_ptr) {
                   const auto anchor = weak.lock();
                   if (!anchor) return;
                   ActionRunner& runner = **anchor;
                   Turn turn(runner);
                   Run* r = runner.find(serial);
                   if (r == nullptr || r->state != RunState::PageCheck) return;
                   const RunInputs& was = r->inputs;
                   const RunInputs& is = now->inputs;
                   // Any change to the fields that decide what the run does, or to whether it is
                   // enabled or a web event, cancels the start.
                   if (!now->found || !is.enabled || is.commandLine != was.commandLine || is.url != was.url ||
                       is.searchText != was.searchText || is.runWhenFound != was.runWhenFound ||
                       is.killMinutes != was.killMinutes || !is.web) {
                       runner.recordNotStarted(*r, "its event was changed by an update during its page check");
                       return runner.enter(*r, RunState::FinalPass);
                   }
                   r->listGeneration = runner.listGeneration_;
                   runner.enter(*r, RunState::Starting);
               });
}

// The command ----------------------------------------------------------------

void ActionRunner::startCommand(Run& run) {
    const long long id = run.trigger.event;
    const RunInputs& in = run.inputs;
    // Example: event 7 running "ls" with a kill time of 5 gives "Run event7 Execute command:ls
    // Wait for terminate:5 mins.".
    const std::string runText = "Run event" + std::to_string(id) + " Execute command:" + in.commandLine +
                                " Wait for terminate:" + std::to_string(in.killMinutes) + " mins.";
    const MailSettings mailSettings = mail_.settings();
    if (in.logs) log(runText);
    if (settings_.service)
        log("Email:" + std::to_string(in.email) + " SMTP:" + mailSettings.smtpServer + " Notiemail:" + recipient_);
    // The mail goes out beside the command: a slow server never delays it. Its log
    // lines come after the run's.
    if (!mailSettings.smtpServer.empty() && !recipient_.empty() && in.email == 1) {
        flushLog();
        mail_.post(recipient_, runText);
    }
    run.trace.mark(TraceStep::LogLine);

    // The number is drawn even for a missing row, so the not-started record below gets its own
    // row.
    run.number = nextRunNumber();
    run.startMs = nowMs();
    if (!run.found) {
        // Its row is gone (a list replaced under the service): nothing to start.
        recordNotStarted(run, "there is no event " + std::to_string(id) + " in the list");
        return enter(run, RunState::FinalPass);
    }
    // minutes * 60 + 1 steps; beyond a year the list's value means one year, so the
    // deadline cannot overflow.
    const long long steps = std::min(in.killMinutes, kMaxKillMinutes) * 60 + 1;
    // Example: a kill time of 10 minutes gives 601 steps of killWaitStep from now.
    run.killDeadline = std::chrono::steady_clock::now() + settings_.killWaitStep * steps;
    findKeeper(run);
}

// What the keeper is told, made once a keeper is there: in a burst the runs that wait
// for one hold no environment. A run option it cannot have ends the run here, in the
// history and the system log.
bool ActionRunner::prepareRequest(Run& run) {
    // The request is built once; a retry with another keeper reuses it.
    if (run.request) return true;
    const RunInputs& in = run.inputs;
    RunContext context;
    try {
        if (!in.optionsError.empty()) throw Error(in.optionsError);
        RunDefaults defaults = settings_.defaults;
        defaults.keepBytes = outputBytes_;
        context = makeRunContext(defaults, in.options, in.commandLine);
        // The show mode (START_MODE) stays with the event: on Linux a program opens
        // its windows as it likes.
        if (context.commandLine.empty()) throw SystemError(EINVAL);
    } catch (const Error& e) {
        recordNotStarted(run, e.what());
        // A SystemError is only recorded as "not started"; any other Error also counts as a
        // failure of the run.
        if (dynamic_cast<const SystemError*>(&e) == nullptr) runFailed(run, e.what());
        enter(run, RunState::FinalPass);
        return false;
    }
    run.trace.mark(TraceStep::Context);
    addRunOrigin(context, {run.trigger.event, run.number, in.name, runTriggerName(run.trigger.kind),
                           run.trigger.file.empty() ? in.fileName : run.trigger.file, in.web ? in.url : std::string()});
    auto request = std::make_unique<KeeperRequest>();
    request->context = std::move(context);
    // The keeper is given the history database path only when a history is in use.
    if (history_ != nullptr) request->database = (settings_.programFolder / RunHistory::kFileName).string();
    request->start = run.startRecord();
    // Should this program be gone by then, the keeper closes the command itself.
    if (in.killMinutes > 0)
        request->killAtMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(run.killDeadline.time_since_epoch()).count();
    // As in closeCommand, only the service grants a close grace.
    request->closeGraceMs = settings_.service ? settings_.closeGrace.count() : 0;
    run.request = std::move(request);
    return true;
}

// When no keeper is free the run queues in FIFO order; a keeper that is given back or arrives
// later serves the queue.
void ActionRunner::findKeeper(Run& run) {
    std::optional<KeeperSource::Taken> keeper;
    try {
        keeper = keepers_.take();
    } catch (const SystemError& e) {
        recordNotStarted(run, e.what());
        return enter(run, RunState::FinalPass);
    }
    // The run stays in Starting while it waits.
    if (!keeper) return waitingForKeeper_.push_back(run.serial);
    handToKeeper(run, std::move(*keeper));
}

void ActionRunner::serveWaiting() {
    while (!waitingForKeeper_.empty()) {
        Run* run = find(waitingForKeeper_.front());
        // Entries for runs that ended, moved on or already have a keeper are dropped without
        // taking a keeper.
        if (run == nullptr || run->state != RunState::Starting || run->keeper) {
            waitingForKeeper_.pop_front();
            continue;
        }
        std::optional<KeeperSource::Taken> keeper;
        try {
            keeper = keepers_.take();
        } catch (const SystemError& e) {
            waitingForKeeper_.pop_front();
            recordNotStarted(*run, e.what());
            enter(*run, RunState::FinalPass);
            continue;
        }
        // With no keeper free the remaining entries wait for the next giveBack or arrival.
        if (!keeper) return;
        waitingForKeeper_.pop_front();
        handToKeeper(*run, std::move(*keeper));
    }
}

void ActionRunner::freeKeeper(Run& run) {
    unwatch(run.keeperFd);
    giveBack(*run.keeper);
}

void ActionRunner::giveBack(KeeperLink& keeper) {
    // A keeper that has no socket to hand back is not returned to the pool.
    UniqueFd socket = keeper.handBack();
    if (!socket) return;
    keepers_.giveBack(std::move(socket));
    serveWaiting();
}

void ActionRunner::keeperArrived(Run& run) {
    // A freshly started keeper is reported to the source once, when it first answers or its run
    // ends.
    if (!run.freshKeeper) return;
    run.freshKeeper = false;
    keepers_.arrived();
    serveWaiting();
}

void ActionRunner::handToKeeper(Run& run, KeeperSource::Taken keeper) {
    // A run whose request cannot be made gives the keeper straight back, still reporting a fresh
    // one as arrived.
    if (!prepareRequest(run)) {
        if (keeper.fresh) keepers_.arrived();
        return keepers_.giveBack(std::move(keeper.socket));
    }
    run.trace.mark(TraceStep::Handed);
    run.keeper = std::make_unique<KeeperLink>(std::move(keeper.socket));
    run.freshKeeper = keeper.fresh;
    run.keeper->request(*run.request);
    watch(run, run.keeper->fd(), Watched::Keeper);
    // keeperCounted keeps a retry with a second keeper from counting the run twice.
    if (!run.keeperCounted) admission_.keeperStarted();
    run.keeperCounted = true;
    // A keeper that has not reported the start within kStartLimit is let go, and the run is
    // recorded as not started.
    armTimer(run, kStartLimit, [this](Run& r) {
        keeperArrived(r);
        recordNotStarted(r, "the keeper " + keeperProgram().string() + " did not start the command in time");
        letGo(r);
        enter(r, RunState::FinalPass);
    });
}

void ActionRunner::started(Run& run) {
    const KeeperAnswers& a = run.keeper->answers();
    // The request is no longer needed once the command runs.
    run.request.reset();
    if (run.trace.on()) {
        run.trace.mark(TraceStep::Spawned);
        run.trace.markAt(TraceStep::Asked, a.askedMicros);
        run.trace.markAt(TraceStep::Exec, a.startMicros);
    }
    admission_.commandStarted(run.trigger.event, nowMs());
    applyNotes();
    // From here on the start time is the keeper's own, not the time the runner chose in
    // startCommand.
    run.startMs = a.startMs;
    run.keeperId = a.keeper;
    // A Begin row is written only when there is a history and the run has a number.
    if (history_ != nullptr && run.number != 0) {
        HistoryWrite w;
        w.kind = HistoryWrite::Kind::Begin;
        w.start = run.startRecord();
        worker_.record(std::move(w));
        run.startRecorded = true;
    }
    // A run replaced while it was starting is closed now that it has a command to close.
    if (run.replaced)
        run.keeper->close(CloseReason::Replaced,
                          settings_.service ? settings_.closeGrace : std::chrono::milliseconds(0));
    run.trace.write(run.trigger.event, run.trigger.dueMs);
    // With no kill time the keeper is released, and the run goes on to its final pass without
    // waiting.
    if (run.inputs.killMinutes > 0) return enter(run, RunState::KillWait);
    run.keeper->release();
    enter(run, RunState::FinalPass);
}

void ActionRunner::closeCommand(Run& run) {
    if (run.inputs.logs)
        log("Terminate event" + std::to_string(run.trigger.event) + " Execute command:" + run.inputs.commandLine +
            " Wait for terminate:" + std::to_string(run.inputs.killMinutes) + " mins.");
    // With no open keeper there is nothing to close.
    if (!run.keeper || !run.keeper->open()) return enter(run, RunState::FinalPass);
    // The service gives the group a grace period; the manager kills at once.
    const auto grace = settings_.service ? settings_.closeGrace : std::chrono::milliseconds(0);
    run.closeReason = stopping_ ? CloseReason::Stop : CloseReason::KillTime;
    run.keeper->close(run.closeReason, grace);
    // A keeper that does not answer is not waited for beyond its grace.
    armTimer(run, grace + kStopStraggle, [this](Run& r) { enter(r, RunState::FinalPass); });
}

void ActionRunner::finalPass(Run& run) {
    // The run stops counting against the admission rules before its row is set back to waiting.
    if (run.counted) admission_.uncount(run.trigger.event);
    run.counted = false;
    const auto next = [this](Run& r) {
        // The run is followed only while its keeper is open and the command started; otherwise
        // there is no result to wait for.
        const bool follows = r.keeper && r.keeper->answers().started && r.keeper->open();
        enter(r, follows ? RunState::Following : RunState::Ended);
    };
    // A row that was never marked running needs no list pass.
    if (!run.marked) return next(run);
    list_.pass([id = run.trigger.event](CsvDataSet& table) { markWaiting(table, id); },
               [weak = std::weak_ptr(anchor_), serial = run.serial, next](std::exception_ptr) {
                   const auto anchor = weak.lock();
                   if (!anchor) return;
                   ActionRunner& runner = **anchor;
                   Turn turn(runner);
                   runner.finalPassesInTurn_ = true;
                   if (Run* r = runner.find(serial); r != nullptr && r->state == RunState::FinalPass) next(*r);
               });
}

void ActionRunner::follow(Run& run) {
    // A stop leaves a command without a kill time to its keeper, which records its end.
    if (stopping_ && !run.closedByStop) {
        letGo(run);
        return enter(run, RunState::Ended);
    }
    const KeeperAnswers& a = run.keeper->answers();
    // The result may already be in, or the keeper gone.
    if (a.collected || !run.keeper->open()) return finishFollowing(run);
    // After the command's end is reported, its output gets kResultLimit to arrive; a keeper that
    // speaks first finishes the run sooner.
    if (a.ended) armTimer(run, kResultLimit, [this](Run& r) { finishFollowing(r); });
}

void ActionRunner::finishFollowing(Run& run) {
    const KeeperAnswers& a = run.keeper->answers();
    // Without a collected end, a history or a run number, nothing is recorded here. Only a keeper
    // that delivered both its output and its end is marked done and reused.
    if (!a.collected || !a.end || history_ == nullptr || run.number == 0) {
        // Nothing to record here: its keeper is free again. Its keeper went, or its
        // output did not come: the keeper records what it knows.
        if (a.collected && a.end) {
            run.keeper->done();
            freeKeeper(run);
        }
        letGo(run);
        return enter(run, RunState::Ended);
    }
    HistoryRun record;
    record.run = run.number;
    record.start = run.startRecord();
    RunEnd& e = record.end.emplace();
    e.endMs = a.endMs;
    // The end value is a signal number or an exit code, never both.
    if (a.end->signaled) e.signal = a.end->value;
    else e.exitCode = a.end->value;
    // The runner's own close flags and what the keeper reports closing both count.
    e.killed = run.closedAtKillTime || a.closedWhileRunning == CloseReason::KillTime;
    e.stopped = run.closedByStop || a.closedWhileRunning == CloseReason::Stop;
    e.replaced = a.closedWhileRunning == CloseReason::Replaced;
    e.output = a.output;
    e.outputTruncated = a.outputCut;
    HistoryWrite w;
    w.kind = HistoryWrite::Kind::Finish;
    w.run = run.number;
    w.end = e;
    // The keeper is told its run is recorded, and may serve another, once the row is
    // committed: told sooner, it would record nothing should the program be killed
    // before the commit. Runs waiting for a keeper have the commit made at once.
    unwatch(run.keeperFd);
    // recording_ keeps the keeper until the commit is done; recorded then frees it.
    recording_.emplace(run.serial, std::move(run.keeper));
    worker_.record(
        std::move(w),
        [weak = std::weak_ptr(anchor_), serial = run.serial, &loop = loop_] {
            loop.post([weak, serial] {
                if (const auto anchor = weak.lock()) (*anchor)->recorded(serial);
            });
        },
        !waitingForKeeper_.empty());
    const std::string ended = runEndedLine(record);
    writeEventLogInfo(ended);
    log(ended);  // many machines have no system log to read
    mailResult(record, run.inputs.options);
    enter(run, RunState::Ended);
}

// A serial that is missing here was dropped by the stop's give-up path.
void ActionRunner::recorded(std::uint64_t serial) {
    Turn turn(*this);
    const auto it = recording_.find(serial);
    if (it == recording_.end()) return;
    const std::unique_ptr<KeeperLink> keeper = std::move(it->second);
    recording_.erase(it);
    keeper->done();
    giveBack(*keeper);
}

// The event's own mail mode and recipient override the runner's defaults. Nothing is sent without
// a recipient and an SMTP server.
void ActionRunner::mailResult(const HistoryRun& record, const RunOptions& options) {
    const ResultMail mode = options.mail.value_or(resultMail_);
    const std::string& recipient = options.mailTo.empty() ? recipient_ : options.mailTo;
    if (mode == ResultMail::Never || recipient.empty() || mail_.settings().smtpServer.empty()) return;
    // Finds the most recent other ended run among the event's 8 latest history rows and tells
    // whether it succeeded; the mail policy can use this to compare outcomes.
    const auto previous = [&]() -> std::optional<bool> {
        if (history_ == nullptr) return std::nullopt;
        HistoryQuery query;
        query.event = record.start.event;
        query.limit = 8;
        for (const HistoryRun& run : history_->runs(query))
            if (run.run != record.run && run.end) return runSucceeded(run);
        return std::nullopt;
    };
    if (const auto mail = resultMailOf(record, mode, resultMailPolicy_, previous)) {
        flushLog();
        mail_.postResult(recipient, mail->subject, mail->body);
    }
}

void ActionRunner::end(Run& run) {
    const long long id = run.trigger.event;
    // Everything the run holds is released before admission is told it ended, so a queued trigger
    // started below finds the keeper and fetch slots free.
    cancelTimer(run);
    unwatch(run.fetchOutputFd);
    unwatch(run.fetchEndFd);
    run.fetch.reset();
    if (run.freshKeeper) keeperArrived(run);
    if (run.keeper) letGo(run);
    if (run.keeperCounted) admission_.keeperEnded();
    run.keeperCounted = false;
    // Admission may hand back a trigger that was queued behind this run.
    const std::optional<Trigger> queued = admission_.ended(id, run.counted);
    run.counted = false;
    applyNotes();
    ended_.push_back(run.serial);
    if (!run.failed) runFailures_.succeeded();
    if (busyEnded_ && !admission_.busy(id)) busyEnded_(id);
    // A run that replaces this one may go on now.
    for (auto& [serial, other] : runs_)
        if (other->trigger.event == id && other->state == RunState::Replacing && other->replaces && !olderGoing(*other))
            enter(*other, RunState::FirstPass);
    // During a stop a queued trigger is not started.
    if (queued && !stopping_) startRun(*queued);
}

// What the keepers and helpers say ----------------------------------------------

void ActionRunner::onReadable() {
    Turn turn(*this);
    for (const std::uint64_t key : watched_.ready()) {
        // A descriptor of a run that has since ended is skipped.
        Run* run = find(key >> 2);
        if (run == nullptr) continue;
        switch (static_cast<Watched>(key & 3)) {
            case Watched::Keeper:
                if (run->keeper) keeperSpoke(*run);
                break;
            case Watched::FetchOutput:
            case Watched::FetchEnd:
                if (!run->fetch) break;
                run->fetch->advance();
                // Descriptors the fetch has closed are unwatched so they are not reported again.
                if (run->fetch->outputFd() < 0) unwatch(run->fetchOutputFd);
                if (run->fetch->endFd() < 0) unwatch(run->fetchEndFd);
                if (run->fetch->done()) pageFetched(*run);
                break;
        }
    }
}

void ActionRunner::keeperSpoke(Run& run) {
    KeeperLink& keeper = *run.keeper;
    keeper.readAvailable();
    // A closed keeper is unwatched, but its answers are still read below.
    if (!keeper.open()) unwatch(run.keeperFd);
    const KeeperAnswers& a = keeper.answers();
    switch (run.state) {
        case RunState::Starting:
            // Any first word from the keeper, or its loss, counts as the arrival of a fresh
            // keeper.
            if (a.started || a.failure || !keeper.open()) keeperArrived(run);
            if (a.started) return started(run);
            if (a.failure) {
                recordNotStarted(run, a.failure->what());
                freeKeeper(run);  // it started nothing: it may serve another run
                return enter(run, RunState::FinalPass);
            }
            if (keeper.open()) return;
            // The keeper went before it spoke: one of its own is started, once.
            letGo(run);
            // One retry, with a keeper started just for this run and not counted as fresh; if that
            // start throws, the run is recorded as not started.
            if (!run.retriedKeeper) {
                run.retriedKeeper = true;
                try {
                    return handToKeeper(run, {KeeperSource::startKeeper(), false});
                } catch (const SystemError&) {
                }
            }
            recordNotStarted(run, "The keeper " + keeperProgram().string() + " ended before it started the command");
            return enter(run, RunState::FinalPass);
        case RunState::KillWait:
            // Closed for a newer run: its kill time need not be waited out.
            if (run.replaced && (a.ended || !keeper.open())) return enter(run, RunState::Closing);
            return;
        case RunState::Closing:
            // The close is complete once every close asked has been answered, or the keeper is
            // gone.
            if (a.closesAnswered >= keeper.closesAsked() || !keeper.open()) {
                if (a.lastCloseRunning)
                    (run.closeReason == CloseReason::Stop ? run.closedByStop : run.closedAtKillTime) = true;
                return enter(run, RunState::FinalPass);
            }
            return;
        case RunState::Following:
            if (a.collected || !keeper.open()) return finishFollowing(run);
            // timer == 0 keeps each readable event from restarting the result wait.
            if (a.ended && run.timer == 0) armTimer(run, kResultLimit, [this](Run& r) { finishFollowing(r); });
            return;
        default: return;  // kept until the run looks
    }
}

// Housekeeping ----------------------------------------------------------------

Run* ActionRunner::find(std::uint64_t serial) {
    const auto it = runs_.find(serial);
    // Ended runs count as gone even before the turn erases them.
    return it == runs_.end() || it->second->state == RunState::Ended ? nullptr : it->second.get();
}

void ActionRunner::armTimer(Run& run, std::chrono::steady_clock::duration after, std::function<void(Run&)> step) {
    cancelTimer(run);
    // Rounded up to whole milliseconds, and a negative wait becomes zero.
    const auto delay = std::max(std::chrono::ceil<std::chrono::milliseconds>(after), std::chrono::milliseconds(0));
    run.timer = loop_.addSingleShot(delay, [this, serial = run.serial, step = std::move(step)] {
        Turn turn(*this);
        Run* r = find(serial);
        if (r == nullptr) return;
        // The timer is cleared before the step runs, so the step can arm a new one.
        r->timer = 0;
        step(*r);
    });
}

void ActionRunner::cancelTimer(Run& run) {
    if (run.timer != 0) loop_.cancelTimer(run.timer);
    run.timer = 0;
}

void ActionRunner::watch(Run& run, int fd, Watched what) {
    if (fd < 0) return;
    int& slot = what == Watched::Keeper        ? run.keeperFd
                : what == Watched::FetchOutput ? run.fetchOutputFd
                                               : run.fetchEndFd;
    // The slot holds the descriptor, so unwatch can remove it later and mark it -1.
    watched_.add(fd, keyOf(run.serial, static_cast<std::uint64_t>(what)));
    slot = fd;
}

void ActionRunner::unwatch(int& fd) {
    if (fd >= 0) watched_.remove(fd);
    fd = -1;
}

void ActionRunner::letGo(Run& run) {
    unwatch(run.keeperFd);
    // A detached keeper carries on alone and records its run itself.
    if (run.keeper) run.keeper->detach();
}

void ActionRunner::recordNotStarted(Run& run, const std::string& why) {
    recordUnstarted(run.trigger,
                    run.found ? Names{run.inputs.name, run.inputs.commandLine} : namesOf(run.trigger.event), run.number,
                    why);
}

void ActionRunner::recordUnstarted(const Trigger& trigger, const Names& names, long long number,
                                   const std::string& why) {
    if (history_ == nullptr) return;
    HistoryWrite w;
    w.kind = HistoryWrite::Kind::Record;
    w.start = {trigger.event, names.name, trigger.kind, trigger.dueMs, nowMs(), names.command};
    // A run that never drew a number gets a fresh one, so the record has its own row.
    w.start.run = number != 0 ? number : nextRunNumber();
    w.end.endMs = w.start.startMs;
    w.end.note = why;
    worker_.record(std::move(w));
}

void ActionRunner::runFailed(Run& run, const std::string& what) {
    run.failed = true;
    // A run's errors end the run and nothing else.
    runFailures_.failed("Event " + std::to_string(run.trigger.event) + ": " + what);
}

// Reloads and the stop ----------------------------------------------------------

void ActionRunner::listReloaded(const std::function<bool(long long id)>& stillRuns) {
    Turn turn(*this);
    // Runs in a page check compare this generation with theirs to notice the reload.
    ++listGeneration_;
    const std::string why = "its event was disabled or removed by an update before it started";
    // Queued triggers of events that no longer run are dropped and recorded with a fresh number.
    for (const long long id : admission_.queuedEvents()) {
        if (stillRuns(id)) continue;
        if (const std::optional<Trigger> dropped = admission_.dropQueued(id))
            recordUnstarted(*dropped, namesOf(id), 0, why);
    }
    // Only runs that have not read the list yet are ended; later ones are judged by their own
    // checks. enter(Ended) leaves the erasure to the turn, so this loop stays valid.
    for (auto& [serial, run] : runs_) {
        if (run->state != RunState::Delayed && run->state != RunState::Replacing) continue;
        if (stillRuns(run->trigger.event)) continue;
        recordNotStarted(*run, why);
        enter(*run, RunState::Ended);
    }
}

// then runs once no run still in Starting read the list before the current generation. Example:
// registered at generation 3, it waits while a run in Starting has generation 2, and runs when
// that run leaves Starting. Inside a turn the check waits for the turn's end.
void ActionRunner::afterStartsUnderOldList(std::function<void()> then) {
    afterOldStarts_.emplace_back(listGeneration_, std::move(then));
    if (turnDepth_ == 0) checkOldListStarts();
}

void ActionRunner::checkOldListStarts() {
    if (afterOldStarts_.empty()) return;
    std::uint64_t oldest = listGeneration_;
    for (const auto& [serial, run] : runs_)
        if (run->state == RunState::Starting) oldest = std::min(oldest, run->listGeneration);
    std::vector<std::function<void()>> due;
    // Due callbacks are moved out first and run afterwards, so they can register new ones safely.
    std::erase_if(afterOldStarts_, [&](auto& waiting) {
        if (oldest < waiting.first) return false;
        due.push_back(std::move(waiting.second));
        return true;
    });
    for (const auto& then : due) then();
}

void ActionRunner::beginStop() {
    Turn turn(*this);
    if (stopping_) return;
    stopping_ = true;
    // Queued triggers are flushed from admission, and their notes are recorded.
    admission_.flushAll();
    applyNotes();
    std::vector<std::uint64_t> serials;
    // The serials are copied first, and each run is looked up again, because handling one run can
    // end others.
    for (const auto& [serial, run] : runs_) serials.push_back(serial);
    for (const std::uint64_t serial : serials) {
        Run* run = find(serial);
        if (run == nullptr) continue;
        switch (run->state) {
            case RunState::Delayed:
                recordNotStarted(*run, "the stop came during its random delay of " +
                                           std::to_string(run->trigger.delay.count() / 1000) + " s");
                enter(*run, RunState::Ended);
                break;
            case RunState::PageCheck:
                if (run->fetch) {
                    run->fetch->stop();
                    pageFetched(*run);
                }
                break;
            // A run waiting out its kill time is closed now; closeCommand gives the reason Stop.
            case RunState::KillWait: enter(*run, RunState::Closing); break;
            case RunState::Following:
                if (!run->closedByStop) {
                    letGo(*run);
                    enter(*run, RunState::Ended);
                }
                break;
            default: break;  // they go on: a run that starts its command now closes it at once
        }
    }
}

// Returns true once the stop is complete; stop calls it again until then.
bool ActionRunner::stopDone(std::chrono::steady_clock::time_point until) {
    Turn turn(*this);
    beginStop();
    const auto now = std::chrono::steady_clock::now();
    // Before the deadline, the stop also waits for outstanding commits and mail.
    if (now < until) {
        // The wait is for what still goes: with no run, no commit and no mail left,
        // the stop ends now.
        for (const auto& [serial, run] : runs_)
            if (run->state != RunState::Ended) return false;
        return recording_.empty() && mail_.idle();
    }
    // Runs only once, at the first call after the deadline.
    if (!stopWaited_) {
        stopWaited_ = true;
        // A mail being sent has had the stop's wait to finish; now it ends.
        mail_.abort();
        stopGiveUp_ = now + settings_.closeGrace + kStopStraggle;
    }
    // After the give-up time every remaining run is let go; enter(Ended) does not erase, so the
    // loop stays valid.
    if (now >= stopGiveUp_) {
        // Nothing holds the stop longer: what still goes is left to its keeper.
        for (auto& [serial, run] : runs_) {
            if (run->state == RunState::Ended) continue;
            letGo(*run);
            enter(*run, RunState::Ended);
        }
        recording_.clear();  // their keepers record their runs themselves
    }
    for (const auto& [serial, run] : runs_)
        if (run->state != RunState::Ended) return false;
    // A keeper is told its run is recorded before the program goes, if the commit comes.
    return recording_.empty();
}

// Turns the loop in waits of 1 to 100 ms, so stopDone is checked often even with nothing to read.
void ActionRunner::stop(std::chrono::steady_clock::time_point until) {
    while (!stopDone(until)) {
        const auto wait =
            std::clamp(std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()),
                       std::chrono::milliseconds(1), std::chrono::milliseconds(100));
        loop_.runOnce(wait);
    }
}

}  // namespace orvalo
