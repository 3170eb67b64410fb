// Carries out the runs of events: each run, on a worker thread of its own, marks its
// event record "Running" and stamps LASTRUN, checks the web page of a web event,
// writes its log lines, posts the information e-mail, starts the command through a
// process launcher (under its keeper, in the context run_context.h states), waits
// the kill time, closes the program and marks the record "Waiting" again; then it
// follows the command to its end for the run history.
//
// A run is going from its start until its command has ended (or it ended without
// one). The event's overlap policy decides what a trigger does while a run of the
// event is going (run_options.h), and runs going at once stay under a limit
// (RunLimits): beyond it a trigger is refused, logged once per streak and recorded
// as skipped. A worker that cannot be made is a refusal too, never a crash.
//
// The manager's and the service's runners differ only in their settings. Threads:
// runs are started from any thread (the main thread, and a run's worker for a
// queued run); each run's worker starts its command and follows it itself; the
// list, the log and the mail notifier are shared by the runs and serialise them
// themselves. Once the stop begins no run starts any more, runs waiting for their
// kill time close their commands, web and mail transfers end, and the runs
// following a command without a kill time leave it to its keeper; stop() and the
// destructor wait for every worker to end (every step of a run has a time limit). A
// log line or a list save that fails does not end a run: the failure is reported
// once per streak to the system log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <list>
#include <map>
#include <memory>
#include "base/mutex.h"
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "eventlist/run_options.h"
#include "execution/event_list_access.h"
#include "execution/failure_streak.h"
#include "execution/keeper_pool.h"
#include "execution/log_file.h"
#include "execution/mail_notifier.h"
#include "execution/result_mail_policy.h"
#include "execution/run_context.h"
#include "execution/run_history.h"
#include "execution/run_trace.h"
#include "execution/web_page_fetch.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/wake_event.h"

namespace orvalo {

class EventCollectionItem;
class ProcessLauncher;

// How many runs may go at once: in all, and of one event (half of all, so one
// event that triggers too often leaves room for the others).
struct RunLimits {
    std::size_t total = 0;
    std::size_t perEvent() const { return total > 1 ? total / 2 : 1; }
    // A limit the machine's task and descriptor limits allow (each run takes a
    // worker thread, a keeper and its command, and one descriptor).
    static RunLimits forMachine();
};

struct RunnerSettings {
    bool service = false;                          // the service's log lines and close behaviour
    std::filesystem::path programFolder;           // where the page files tmp<ID>.web go
    RunDefaults defaults;                          // what every command gets (run_context.h); none:
                                                   // the service's or the window's for programFolder
    std::string userAgent = "Orvalo";              // sent with page requests
    std::chrono::milliseconds killWaitStep{1000};  // one step of the kill-time wait (tests shorten it)
    std::chrono::milliseconds closeGrace{10000};   // service: SIGKILL this long after an unheeded close request
    FetchLimits fetchLimits;
    RunLimits limits = RunLimits::forMachine();
    std::filesystem::path traceFile;  // each run's steps go there (run_trace.h); empty: none
};

class ActionRunner {
public:
    ActionRunner(RunnerSettings settings, EventListAccess& list, LogFile& log, MailNotifier& mail,
                 const Clock& clock = SystemClock::instance(), const LocalTimeFormat& format = LocalTimeFormat::user());
    ~ActionRunner();
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    // The scheduled events' handler: a run for the event of the item.
    void onItemDue(EventCollectionItem& item);
    // Starts a run for an event ID on a new worker thread and returns at once;
    // false when no run started: the stop has begun, the event's overlap policy or
    // the run limit refused it (recorded as skipped), or it was queued. The trigger
    // and the due moment (Unix ms, time events) go into the run history.
    // A delay holds the run (its slot counted as going) that long before it starts;
    // a stop meanwhile ends it unstarted, in the history.
    // file: the file a file event's run is for, when its name is a pattern.
    bool startRun(long long id, RunTrigger trigger = RunTrigger::Time, std::optional<std::int64_t> dueMs = {},
                  std::chrono::milliseconds delay = {}, const std::string& file = {});
    // Whether the event's file or web check must wait: a run of it is between its
    // first and final pass, or (overlap "skip") its command still runs.
    bool busy(long long id) const;
    // Called on the run's worker thread when a run stops keeping its event busy (its
    // final pass, and its end). Set before runs start.
    void setBusyEndedHandler(std::function<void(long long id)> handler) { busyEnded_ = std::move(handler); }
    // How many runs are going, in all and of one event.
    std::size_t runsGoing() const;
    std::size_t runsGoing(long long id) const;

    // What the runner knows of an event before its first run: its name and command
    // (for skipped runs' rows) and its overlap policy. The loaders and the window's
    // commands tell it; every first pass brings it up to date. Thread-safe.
    void describeEvent(long long id, std::string name, std::string command, Overlap overlap);
    void forgetEvents();

    // Who receives the information e-mails (thread-safe).
    void setRecipient(std::string recipient);
    std::string recipient() const;
    // Where runs are recorded, keeping the last outputBytes of each command's
    // output; nullptr for nowhere. Set before runs start.
    void setHistory(RunHistory* history, std::size_t outputBytes);
    // When a run's result is mailed to the recipient (thread-safe).
    void setResultMail(ResultMail mode);
    // How many runs may go at once; a total of 0 means what the machine allows.
    void setLimits(RunLimits limits);

    // Joins the workers of runs that have ended, giving back their stacks, and says
    // how many; a new run does it too. Thread-safe.
    std::size_t joinFinished();
    // Lets the keeper started ahead go when no run has taken it for idle.
    void dropIdleKeeper(std::chrono::steady_clock::duration idle) { keepers_.dropIfIdle(idle); }

    bool anyActive() const { return active_.load() > 0; }
    int activeRuns() const { return active_.load(); }
    bool stopFlag() const { return stopFlag_.load(); }
    // The stop request: no run starts from now on, StopFlag is set, so runs waiting
    // for their kill time close their commands, and web transfers end. Thread-safe.
    void beginStop();
    // The stop sequence, the one the service, the window and the benchmarks share:
    // beginStop(), then the time until `until` (runs finish meanwhile, and a mail
    // being sent may finish), then mail transfers end and every run is waited for.
    // Thread-safe; blocks.
    void stop(std::chrono::steady_clock::time_point until);

    // The body of one run, on the calling thread.
    void execute(long long id, RunTrigger trigger = RunTrigger::Time, std::optional<std::int64_t> dueMs = {});

private:
    struct RunInputs;
    struct Started;
    struct Refusals;
    // One going run.
    struct Slot {
        long long id = 0;
        RunTrigger trigger = RunTrigger::Time;
        std::optional<std::int64_t> dueMs;
        std::chrono::milliseconds delay{0};   // before the run starts
        std::string file;                     // the pattern's match it runs for
        ProcessLauncher* launcher = nullptr;  // while its command runs; under threadsMutex_
        bool replaced = false;                // a newer run closes it; under threadsMutex_
        std::uint64_t serial = 0;             // order of start
        bool partRun = false;                 // between its first and final pass; under threadsMutex_
        RunTrace trace;                       // its steps, when tracing
        std::future<long long> earlyRow;      // its history row, being made beside the first save
    };
    struct Queued {
        RunTrigger trigger = RunTrigger::Time;
        std::optional<std::int64_t> dueMs;
    };
    struct EventState {
        std::string name;
        std::string command;
        Overlap overlap = Overlap::Parallel;
        std::list<std::shared_ptr<Slot>> going;
        std::optional<Queued> queued;
    };

    void executeIn(Slot& slot);
    std::function<void(long long)> busyEnded_;
    // Waits out the slot's delay; false when the stop came first (recorded).
    bool waitDelay(const Slot& slot);
    // Reads and marks the slot's row; for a run whose command starts next, it has the
    // run's history row made beside the list's save (slot.earlyRow).
    bool firstPass(Slot& slot, RunInputs& inputs);
    // The early row's number (0: none); dropEarlyRow removes a row no command came to.
    long long takeEarlyRow(Slot& slot);
    void dropEarlyRow(Slot& slot);
    void finalPass(long long id);
    // The page check: whether the command runs. A page that cannot be fetched is said
    // once per streak in the log, and a check that starts no command for it is in
    // the history.
    bool webConditionHolds(const Slot& slot, const RunInputs& record);
    // Logs what is wrong with the event's page when it changes ("" for nothing).
    void noteWebTrouble(long long id, const std::string& trouble);
    // Starts the command and, with a kill time, waits it and closes the command;
    // the started command, or nullptr when it did not start.
    std::unique_ptr<Started> runCommand(Slot& slot, const RunInputs& record);
    // At the kill time or the stop: closes the command's whole group.
    void closeCommand(Started& started);
    // After the Part's steps: follows the command to its end (a command without a
    // kill time too), records the run, and says how it ended. A stop leaves the
    // command, and its record, to its keeper.
    void followToEnd(Slot& slot, const RunInputs& record, Started& started);
    // A run that never started its command, in the history: into its row when one
    // was made for it.
    void recordNotStarted(const Slot& slot, const RunInputs& record, const std::string& why, long long run = 0);
    // The result mail, when the mode asks for one.
    void mailResult(const HistoryRun& record);
    // Under threadsMutex_: refuses a trigger (log line once per streak, a skipped row).
    void refuse(long long id, RunTrigger trigger, std::optional<std::int64_t> dueMs, const std::string& why, bool limit)
        REQUIRES(threadsMutex_);
    // Under threadsMutex_: a run of the event has started its command.
    void endRefusals(long long id) REQUIRES(threadsMutex_);
    // Under threadsMutex_: drops what the runner holds of an event that is plain
    // (parallel runs) and has no run going.
    void forgetIfPlain(long long id) REQUIRES(threadsMutex_);
    // Under threadsMutex_: the event's refused triggers still counted in memory go
    // into its skipped row, and its streak ends.
    void flushRefusals(long long id) REQUIRES(threadsMutex_);
    // The run's command has ended (or it had none): frees its slot, and starts the
    // run queued behind it.
    void endGoing(Slot& slot);
    // Replace policy: waits until the runs this one replaces have ended.
    void awaitReplaced(const Slot& slot);
    Mutex& pageFileLock(long long id);
    void joinAll();
    void log(const std::string& line) { log_.tryWriteLog(line); }

    RunnerSettings settings_;
    EventListAccess& list_;
    LogFile& log_;
    MailNotifier& mail_;
    const Clock& clock_;
    const LocalTimeFormat& format_;

    mutable Mutex recipientMutex_;
    std::string recipient_ GUARDED_BY(recipientMutex_);
    ResultMail resultMail_ GUARDED_BY(recipientMutex_) = ResultMail::Never;
    ResultMailPolicy resultMailPolicy_;
    RunHistory* history_ = nullptr;
    std::size_t outputBytes_ = 0;

    std::atomic<int> active_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopFlag_{false};
    WakeEvent stop_;  // readable once StopFlag is set: ends the waits of the runs

    mutable Mutex threadsMutex_;
    std::condition_variable slotEnded_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers_ GUARDED_BY(threadsMutex_);
    std::map<long long, EventState> events_ GUARDED_BY(threadsMutex_);
    std::size_t going_ GUARDED_BY(threadsMutex_) = 0;
    std::uint64_t serials_ GUARDED_BY(threadsMutex_) = 0;
    std::unique_ptr<Refusals> refusals_ PT_GUARDED_BY(threadsMutex_);

    KeeperPool keepers_;
    std::unique_ptr<TraceFile> trace_;  // none: tracing is off
    Mutex webTroubleMutex_;
    std::map<long long, std::string> webTrouble_ GUARDED_BY(webTroubleMutex_);  // what was last said of each page
    Mutex pageLocksMutex_;
    std::map<long long, Mutex> pageLocks_ GUARDED_BY(pageLocksMutex_);
    FailureStreak runFailures_{"A run ended early", "Runs end normally again"};
};

}  // namespace orvalo
