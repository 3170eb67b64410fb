// The run engine: every run of an event, from its trigger to its history record,
// driven from the program's one main loop. A run is a state machine (run.h); its
// state changes in one function, enter(), which does what each state begins with.
// Nothing waits: the keepers' sockets, the network helper's output and the delay,
// start, kill and close deadlines all come to the loop, one descriptor set and its
// timers, as Ninja follows its children from one loop; the list's saves and the
// history's writes go to the I/O worker (io_worker.h). So the threads are the
// loop's, the worker's and the mail sender's, however many runs go.
//
// A run: [delay] [wait for the runs it replaces] first pass (its row "Running",
// LASTRUN) [page check of a web event] log lines, the information e-mail, its
// keeper handed the command [kill time, close] final pass (its row "Waiting"),
// then it follows the command to its end for the history. Admission (run_admission.h)
// decides what a trigger does while runs go: the event's overlap rule, the limits,
// the queue; a refused trigger is logged once per streak and recorded as skipped.
//
// The manager's and the service's runners differ only in their settings. Once the
// stop begins no run starts any more, runs waiting for their kill time close their
// commands, page checks end, and runs following a command without a kill time
// leave it to its keeper; stop() pumps the loop until every run is over. A log line
// or a list save that fails does not end a run: the failure is reported once per
// streak to the system log. Everything here runs on the loop's thread.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eventlist/run_options.h"
#include "eventlist/settings_file.h"
#include "execution/event_list_access.h"
#include "execution/failure_streak.h"
#include "execution/io_worker.h"
#include "execution/keeper_link.h"
#include "execution/log_file.h"
#include "execution/mail_notifier.h"
#include "execution/page_check.h"
#include "execution/result_mail_policy.h"
#include "execution/run.h"
#include "execution/run_admission.h"
#include "execution/run_context.h"
#include "execution/run_history.h"
#include "execution/run_trace.h"
#include "execution/web_page_fetch.h"
#include "platform/clock.h"
#include "platform/descriptor_set.h"
#include "platform/local_time.h"
#include "platform/main_loop.h"

namespace orvalo {

class EventCollectionItem;
struct FirstPassRead;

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
    ActionRunner(RunnerSettings settings, EventListAccess& list, LogFile& log, MailNotifier& mail, MainLoop& loop,
                 IoWorker& worker, const Clock& clock = SystemClock::instance(),
                 const LocalTimeFormat& format = LocalTimeFormat::user());
    // Stops what still runs (stop()).
    ~ActionRunner();
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    // The scheduled events' handler: a run for the event of the item.
    void onItemDue(EventCollectionItem& item);
    // A run for the trigger; false when none started: the stop has begun, the
    // overlap rule or a limit refused it (recorded as skipped), or it was queued.
    bool startRun(Trigger trigger);
    bool startRun(long long id, RunTrigger kind = RunTrigger::Time, std::optional<std::int64_t> dueMs = {},
                  std::chrono::milliseconds delay = {}, const std::string& file = {});
    // Whether the event's file or web check must wait: a run of it is going and its
    // overlap rule is not "parallel".
    bool busy(long long id) const { return admission_.busy(id); }
    // Told when an event's run ends and the event is no longer busy.
    void setBusyEndedHandler(std::function<void(long long id)> handler) { busyEnded_ = std::move(handler); }
    // Runs counted against the limit, in all; runs going of one event.
    std::size_t runsGoing() const { return admission_.counted(); }
    long long runsRefusedByLimits() const { return admission_.refusedByLimits(); }
    std::size_t runsGoing(long long id) const { return admission_.going(id); }
    std::size_t keepersLive() const { return admission_.keepers(); }

    // What the runner knows of an event before its first run: its name and command
    // (for skipped runs' rows) and its overlap rule. The loaders and the window's
    // commands tell it; every first pass brings it up to date.
    void describeEvent(long long id, std::string name, std::string command, Overlap overlap);
    void forgetEvents();

    void setRecipient(std::string recipient) { recipient_ = std::move(recipient); }
    const std::string& recipient() const { return recipient_; }
    // Where runs are recorded, keeping the last outputBytes of each command's
    // output; nullptr for nowhere. Set before runs start.
    void setHistory(RunHistory* history, std::size_t outputBytes);
    void setResultMail(ResultMail mode) { resultMail_ = mode; }
    // How much of a run's output the history keeps, from the next run that ends on.
    void setOutputBytes(std::size_t bytes) { outputBytes_ = bytes; }
    // How many runs may go at once; a total of 0 means what the machine allows.
    void setLimits(RunLimits limits);
    // Lets the keeper spawner go when no run has asked for a keeper for idle.
    void dropIdleKeeper(std::chrono::steady_clock::duration idle) { keepers_.dropIfIdle(idle); }
    // Has a keeper wait for the first run (the program's start, with events to run).
    void prepareKeeper() { keepers_.prepare(); }

    // Runs going, or keepers waiting on their runs' commits.
    bool anyActive() const { return !runs_.empty() || !recording_.empty(); }
    int activeRuns() const { return static_cast<int>(runs_.size()); }
    bool stopFlag() const { return stopping_; }

    // The list was loaded anew: runs that have not read their row yet, and queued
    // triggers, of events that no longer run (stillRuns false) end unstarted; runs
    // in their page check read their row again before they start.
    void listReloaded(const std::function<bool(long long id)>& stillRuns);
    // Calls then once no run that read the list before the last reload can still
    // start its command (at once when none is starting).
    void afterStartsUnderOldList(std::function<void()> then);

    // The stop request: no run starts from now on, StopFlag is set, so runs waiting
    // for their kill time close their commands, and page checks end.
    void beginStop();
    // The stop sequence for a loop someone else pumps (the window's): true once
    // every run is over, no row waits for its commit and no mail is being sent, or
    // once `until` has come and every run is over; after `until` mail transfers end, and
    // runs still going are given their close grace, then let go.
    bool stopDone(std::chrono::steady_clock::time_point until);
    // The stop sequence, the one the service, the window and the benchmarks share:
    // stopDone() with this thread pumping the loop.
    void stop(std::chrono::steady_clock::time_point until);

    // A line for the runner's log, written with the others of this turn.
    void log(std::string line);

private:
    class Turn;
    struct Names {
        std::string name;
        std::string command;
    };
    enum class Watched : std::uint64_t { Keeper = 0, FetchOutput = 1, FetchEnd = 2 };

    // A trigger through admission; a run that starts first logs startedLine.
    bool admit(Trigger trigger, const std::string& startedLine);
    // The one place a run changes state; does what the new state begins with.
    void enter(Run& run, RunState next);
    void firstPass(Run& run);
    void firstPassDone(Run& run, const FirstPassRead& read, std::exception_ptr error);
    void checkPage(Run& run);
    void pageFetched(Run& run);
    void startCommand(Run& run);
    // Hands the run a keeper now, or has it wait for the next that comes free.
    bool prepareRequest(Run& run);
    void findKeeper(Run& run);
    // The end row of the run of serial is committed: its keeper may serve the next run.
    void recorded(std::uint64_t serial);
    void handToKeeper(Run& run, KeeperSource::Taken keeper);
    // The run's keeper is free for another run (after "done" when recorded).
    void freeKeeper(Run& run);
    // A keeper that lives serves the next run that waits, or waits itself.
    void giveBack(KeeperLink& keeper);
    void keeperArrived(Run& run);
    // Runs waiting for a keeper get the keepers there are.
    void serveWaiting();
    void started(Run& run);
    void closeCommand(Run& run);
    void finalPass(Run& run);
    void follow(Run& run);
    void finishFollowing(Run& run);
    void end(Run& run);

    void onReadable();
    void keeperSpoke(Run& run);
    // The runs of the event older than run, that have not ended.
    bool olderGoing(const Run& run) const;
    void closeReplaced(const Run& run);
    Run* find(std::uint64_t serial);
    // A timer that runs step for the run, if it is still there.
    void armTimer(Run& run, std::chrono::steady_clock::duration after, std::function<void(Run&)> step);
    void cancelTimer(Run& run);
    void watch(Run& run, int fd, Watched what);
    void unwatch(int& fd);
    // Lets go of the run's keeper: it follows the command and records its end.
    void letGo(Run& run);
    // A run that did not start its command, in the history.
    void recordNotStarted(Run& run, const std::string& why);
    void recordUnstarted(const Trigger& trigger, const Names& names, long long number, const std::string& why);
    void runFailed(Run& run, const std::string& what);
    // The event's own mail choice and addresses win over the settings'.
    void mailResult(const HistoryRun& record, const RunOptions& options);
    void applyNotes();
    Names namesOf(long long id) const;
    long long nextRunNumber();
    void reserveNumbers(long long count);
    std::int64_t nowMs() const;
    void flushLog();
    void checkOldListStarts();

    RunnerSettings settings_;
    EventListAccess& list_;
    LogFile& log_;
    MailNotifier& mail_;
    MainLoop& loop_;
    IoWorker& worker_;
    const Clock& clock_;
    const LocalTimeFormat& format_;

    std::string recipient_;
    ResultMail resultMail_ = ResultMail::Never;
    ResultMailPolicy resultMailPolicy_;
    RunHistory* history_ = nullptr;
    std::size_t outputBytes_ = 0;

    RunAdmission admission_;
    PageChecks pages_;
    KeeperSource keepers_;
    DescriptorSet watched_;
    std::map<std::uint64_t, std::unique_ptr<Run>> runs_;  // by serial: by admission
    std::vector<std::uint64_t> ended_;                    // freed at the end of the turn
    std::deque<std::uint64_t> waitingForKeeper_;          // runs starting, in order
    std::uint64_t serials_ = 0;
    std::map<long long, Names> described_;  // events with an overlap rule of their own
    std::function<void(long long)> busyEnded_;
    std::unique_ptr<TraceFile> trace_;  // none: tracing is off
    FailureStreak runFailures_{"A run ended early", "Runs end normally again"};

    // Run numbers reserved in the history, in blocks: [next, end) each.
    std::deque<std::pair<long long, long long>> numbers_;
    long long blockSize_ = 128;
    bool reserving_ = false;
    std::chrono::steady_clock::time_point lastReserve_;

    std::uint64_t listGeneration_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> afterOldStarts_;

    bool stopping_ = false;
    bool stopWaited_ = false;  // the stop's wait is over: stragglers get their grace
    std::chrono::steady_clock::time_point stopGiveUp_;

    int turnDepth_ = 0;
    bool firstPassesInTurn_ = false;  // the list's after-pass work is owed at the turn's end
    bool finalPassesInTurn_ = false;
    std::vector<std::string> pendingLog_;
    // Keepers whose run's end row waits for its commit, by the run's serial.
    std::map<std::uint64_t, std::unique_ptr<KeeperLink>> recording_;
    // Tasks handed to the loop or the worker reach the runner only while it lives.
    std::shared_ptr<ActionRunner*> anchor_;
};

}  // namespace orvalo
