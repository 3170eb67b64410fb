// The run history: every run of an event (time, file, web, or a test) with its
// trigger, times, result and the tail of its output, in the SQLite database
// runs.db of the program folder (WAL, so readers never wait for the writer).
//
// The service and the window in "Application" mode record their own runs;
// orvaloctl and the window read. A run's row names its keeper (the process that
// follows its command, command_keeper.h), which completes the row itself when the
// program that started the run is gone before its end. Recording never stops or
// delays a run: a busy database is waited for a bounded time, and a failure is
// reported once per streak to the system log and otherwise passed over. A row whose
// recorder is gone without finishing it reads as ended without a result, as soon
// as it is read. SQLite is loaded when the database is first used and may be
// unloaded while idle (releaseIfIdle). Thread-safe: one connection under one lock.
//
// Bounded: pruning drops runs beyond the per-event count, the days kept and the
// database's size (checked every 128 runs too), and gives the freed pages back to
// the file system. A damaged database (not a database, or malformed) is moved
// aside by the writer as runs.db.damaged-<time>, said once, and a new one begun;
// so is a file put in its place (runs.db.replaced-<time>), noticed at the next
// write, and a removed one is begun anew. Run numbers never repeat across them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include "base/mutex.h"
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "eventlist/settings_file.h"
#include "execution/failure_streak.h"

struct sqlite3;

namespace orvalo {

struct SqliteLibrary;

enum class RunTrigger { Time, File, Web, Test, CatchUp, Boot };
// "time", "file", "web", "test", "catch-up", "boot"
const char* runTriggerName(RunTrigger trigger);
RunTrigger runTriggerOf(std::string_view name);  // "time" for a name it does not know

struct RunStart {
    RunStart() = default;
    RunStart(long long event_, std::string name_, RunTrigger trigger_, std::optional<std::int64_t> dueMs_,
             std::int64_t startMs_, std::string command_, std::string keeper_ = {})
        : event(event_),
          name(std::move(name_)),
          trigger(trigger_),
          dueMs(dueMs_),
          startMs(startMs_),
          command(std::move(command_)),
          keeper(std::move(keeper_)) {}

    long long event = 0;
    // The run's number when it has one already (reserved, see reserve()): its row is
    // made with it, or takes the start when its keeper made the row first.
    long long run = 0;
    std::string name;
    RunTrigger trigger = RunTrigger::Time;
    std::optional<std::int64_t> dueMs;  // time events: the due moment (Unix ms)
    std::int64_t startMs = 0;
    std::string command;
    std::string keeper;  // the identity of the run's keeper process, when it has one
};

struct RunEnd {
    std::int64_t endMs = 0;
    std::optional<int> exitCode;  // none when a signal ended the command
    std::optional<int> signal;
    bool killed = false;    // closed at its kill time
    bool stopped = false;   // closed by a stop of the program
    bool replaced = false;  // closed for a new run of its event
    std::string output;     // the tail of its output
    bool outputTruncated = false;
    long long skipped = 0;  // the run never started: how many triggers were refused so
    std::string note;       // why it was skipped, or why its command did not start
};

// The note of a run whose program ended after its row was made and before its
// command started.
inline constexpr const char* kEndedBeforeStart = "its program ended before the command started";

// What the history holds of an event's runs, for metrics: its runs by result
// (refused triggers counted one each), and its latest ones.
struct EventRunFigures {
    long long succeeded = 0;   // ended with exit status 0
    long long failed = 0;      // ended otherwise, or ended without a result
    long long notStarted = 0;  // its command did not start
    long long skipped = 0;     // triggers refused
    long long going = 0;
    std::optional<std::int64_t> lastStartMs, lastSuccessMs;
    std::optional<std::int64_t> lastDurationMs;  // of the latest run that ended
    std::optional<int> lastExitStatus;           // its exit status, 128 + a signal
};

struct HistoryRun {
    long long run = 0;
    RunStart start;
    std::optional<RunEnd> end;  // none while it runs, or when it ended without a result
    bool lost = false;          // its recorder and keeper ended before the run did
};

// "exit 0", "exit 7", "signal 9", "killed at kill time", "stopped", "replaced by a
// new run", "running", "ended without a result", "did not start: <why>",
// "skipped: <why>", "skipped 12 times: <why>".
std::string runResultText(const HistoryRun& run);
bool runSucceeded(const HistoryRun& run);

// One write of a batch (RunHistory::write).
struct HistoryWrite {
    enum class Kind { Begin, Finish, Record, AddSkipped, Forget };
    Kind kind = Kind::Begin;
    RunStart start;           // Begin, Record
    RunEnd end;               // Finish, Record
    long long run = 0;        // Finish, AddSkipped, Forget
    long long count = 0;      // AddSkipped
    std::int64_t lastMs = 0;  // AddSkipped
};

struct HistoryQuery {
    std::optional<long long> event;
    int limit = 50;
    bool failedOnly = false;
    std::optional<std::int64_t> sinceMs;
};

class RunHistory {
public:
    static constexpr const char* kFileName = "runs.db";
    static constexpr const char* kNextFileName = "runs.db.next";
    // A writer makes the database and records runs; a reader only reads; a keeper
    // completes the row of its own run, waiting longer for the database, since no
    // run waits for it.
    enum class Role { Reader, Writer, Keeper };

    // Opens (and creates) the database; a database that cannot be opened is
    // reported and every later call does nothing. damageReport is where a writer
    // says, besides the system log, that it moved a damaged database aside (the
    // service's or the window's log).
    RunHistory(std::filesystem::path file, Role role, std::function<void(const std::string&)> damageReport = {});
    RunHistory(std::filesystem::path file, bool writer)
        : RunHistory(std::move(file), writer ? Role::Writer : Role::Reader) {}
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    // The run's number, or 0 when it could not be recorded. A run with a keeper is
    // recorded once, whoever comes first.
    long long begin(const RunStart& start);
    // Reserves count run numbers for runs to come: the first of them, 0 when none
    // could be had. A block is never handed out twice, by this program or another,
    // nor after the database is moved aside or removed: the highest number reserved
    // is kept beside it too (kNextFileName). So a program numbers its runs without
    // a write per run.
    long long reserve(long long count);
    // Many writes in one transaction (one commit, one wait for the disk), in order.
    void write(const std::vector<HistoryWrite>& writes);
    void finish(long long run, const RunEnd& end);
    // Removes a row begun for a run that never came to its command (no keeper, no end).
    void forget(long long run);
    // A run that ended without starting (skipped, or its command did not start).
    long long record(const RunStart& start, const RunEnd& end);
    // Counts more refused triggers into a skipped run's row.
    void addSkipped(long long run, long long count, std::int64_t lastMs);
    // The keeper's way: the row of its run by the keeper's identity (start.keeper).
    void finishKept(const std::string& keeper, const RunEnd& end);

    std::vector<HistoryRun> runs(const HistoryQuery& query);
    std::optional<HistoryRun> run(long long number);
    std::optional<std::string> output(long long number);
    // The newest run of every event.
    std::map<long long, HistoryRun> lastRuns();
    // Per event, the latest start of a run it was owed (tests left out; a catch-up's
    // start is after every moment it made up for): what a catch-up counts from.
    std::map<long long, std::int64_t> lastScheduledMoments();
    // Each event's runs as metrics count them (run_metrics.h).
    std::map<long long, EventRunFigures> eventFigures();
    // How many writes failed since this object was made.
    std::uint64_t writeFailures();
    // Changes whenever a run is recorded, by this program or another: a reader asks
    // again only when it has changed.
    std::uint64_t version();
    // Drops runs beyond the limits (per event, older than the days kept, the oldest
    // beyond the size) and gives the freed space back. The size limit is kept from
    // then on.
    void prune(const HistoryLimits& limits, std::int64_t nowMs);
    // Why the database cannot be read, when it is damaged (a reader's view).
    std::optional<std::string> damage();
    // The damaged databases moved aside beside file, oldest first.
    static std::vector<std::filesystem::path> damagedCopies(const std::filesystem::path& file);
    // The database's size on disk, with its write-ahead log.
    std::uint64_t fileBytes() const;

    // Closes the database and unloads SQLite when nothing has used them for idle:
    // the next call opens them again. A service calls it now and then, so that it
    // holds SQLite only around its runs.
    bool releaseIfIdle(std::chrono::steady_clock::duration idle);  // whether it did
    bool loaded();                                                 // whether the database is open now

    static std::int64_t nowMs();

private:
    // Opens the database (and loads SQLite) when it is not open; false when it cannot
    // be, or when a reader finds nothing recorded yet.
    bool open() REQUIRES(mutex_);
    void close() REQUIRES(mutex_);
    bool openOnce() REQUIRES(mutex_);
    long long beginOnce(const RunStart& start) REQUIRES(mutex_);
    long long reserveOnce(long long count) REQUIRES(mutex_);
    // A reservation read but not written: its numbers are handed out all the same.
    long long unkeptReservation(long long first, long long last) REQUIRES(mutex_);
    // The single writes, inside a lock (and a transaction) their caller holds.
    void finishLocked(long long run, const RunEnd& end) REQUIRES(mutex_);
    void forgetLocked(long long run) REQUIRES(mutex_);
    void addSkippedLocked(long long run, long long count, std::int64_t lastMs) REQUIRES(mutex_);
    bool exec(const char* sql) REQUIRES(mutex_);
    void failed(const std::string& what) REQUIRES(mutex_);
    // Whether the last error says the file is damaged; the writer then moves it aside.
    bool damaged() REQUIRES(mutex_);
    bool setAside(std::string reason) REQUIRES(mutex_);  // a copy: it may be damage_ itself
    // "removed" or "replaced by another file" when the path no longer names the file
    // opened.
    std::optional<std::string> fileChanged() const REQUIRES(mutex_);
    // The writer's answer to that: what took the file's place is moved aside, said,
    // and a new history begun (run numbers go on from the highest reserved).
    bool startAnew(const std::string& change) REQUIRES(mutex_);
    bool setUpSchema() REQUIRES(mutex_);
    void markLostRuns() REQUIRES(mutex_);
    std::int64_t pragma(const char* name) REQUIRES(mutex_);
    void keepWithinSize(std::int64_t maxBytes) REQUIRES(mutex_);
    void giveBackFreePages() REQUIRES(mutex_);
    // A batch that could not be written (a full disk): the ends of rows made before
    // are owed and written with the next batch; rows not made are counted.
    void keepUnwritten(const std::vector<HistoryWrite>& writes) REQUIRES(mutex_);
    // A batch was written: what was owed is too; when it changed rows, the runs not
    // recorded are said.
    void owedWritten(bool changed) REQUIRES(mutex_);
    // A write went through: the failure streak ends, unless a batch's commit is to say so.
    void statementSucceeded() REQUIRES(mutex_);

    std::filesystem::path file_;
    Role role_;
    bool writer_;
    std::string recorder_;  // this process: pid and start time
    Mutex mutex_;
    std::shared_ptr<SqliteLibrary> sql_ GUARDED_BY(mutex_);
    sqlite3* db_ GUARDED_BY(mutex_) = nullptr;
    bool setUp_ GUARDED_BY(mutex_) = false;        // the schema made and lost runs marked
    std::uint64_t opened_ GUARDED_BY(mutex_) = 0;  // connections opened so far
    std::chrono::steady_clock::time_point lastUse_ GUARDED_BY(mutex_);
    FailureStreak failures_;
    std::int64_t maxBytes_ GUARDED_BY(mutex_) = HistoryLimits{}.maxMegabytes << 20;
    std::uint64_t writes_ GUARDED_BY(mutex_) = 0;  // runs recorded since the size was last checked
    std::optional<std::string> damage_ GUARDED_BY(mutex_);
    long long reservedUpTo_ GUARDED_BY(mutex_) = 0;      // the highest number this object reserved
    std::uint64_t openedDevice_ GUARDED_BY(mutex_) = 0;  // the file the connection opened
    std::uint64_t openedInode_ GUARDED_BY(mutex_) = 0;
    std::function<void(const std::string&)> damageReport_;
    std::uint64_t failuresSeen_ GUARDED_BY(mutex_) = 0;
    bool inBatch_ GUARDED_BY(mutex_) = false;
    static constexpr std::size_t kMostOwedEnds = 100'000;
    std::map<long long, RunEnd> owedEnds_ GUARDED_BY(mutex_);
    std::set<long long> unrecordedRuns_ GUARDED_BY(mutex_);  // rows not made, ends still to come
    struct Unrecorded {
        long long count = 0;
        std::int64_t firstMs = 0, lastMs = 0;
    } unrecorded_ GUARDED_BY(mutex_);
};

}  // namespace orvalo
