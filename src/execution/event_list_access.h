// How a run reaches the program's event list: each pass over the list runs under
// the list's one lock, so passes of different runs, and the program's own work on
// the list, never overlap. A save that fails does not raise: it is reported once
// per streak to the system log, and the change is carried by the next save that
// works (service) or lost (manager).
// SharedEventList is the service's way: one table object, passed over on the
// owner's thread, its changes saved by the I/O worker (io_worker.h) soon after, or
// at once without one; re-read from the file after a run's first pass when someone
// else has written the file, and never written over a file that someone else
// replaced since it was read: the run fields (LASTRUN, STATE) are carried into
// their rows instead. A replaced file is taken only once it reads whole and has
// not changed for kSettleTime (so a file being written is not read half-way);
// until then, and while it cannot be read, the runs go on with the list read last
// and nothing is written over the file (the changes wait, and an unreadable file
// is reported once). Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include "base/mutex.h"
#include <optional>
#include <vector>

#include "eventlist/csv_data_set.h"
#include "eventlist/run_options.h"
#include "execution/failure_streak.h"
#include "platform/clock.h"
#include "platform/file_status.h"

namespace orvalo {

class IoWorker;
class TaskQueue;

// What a run reads from its event's row at its first pass.
struct RunInputs {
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
    bool enabled = false;
    RunOptions options;
    std::string optionsError;  // a run option the record holds wrongly
};

// A run's two passes over its event's rows, for the holder of the list's lock: the
// first reads what the run needs and marks every row with the run's ID "Running"
// with its LASTRUN (the last such row's values win), the final marks them
// "Waiting" again. What they would log comes back as lines, so a pass made off the
// owner's thread logs nothing itself.
struct FirstPassRead {
    bool found = false;
    bool marked = false;  // a row was changed: the final pass is owed even after an error
    RunInputs inputs;
    // The service's "Active event" line of each row found.
    std::vector<std::string> lines;
};

// Reads the rows of event id and marks them, stamping lastRun. Raises the error of
// a field that is no number (LOG, EMAIL: before the row is changed; FILE: after
// its "Active event" line); read.marked says whether a row was changed by then.
void readAndMarkRunning(CsvDataSet& table, long long id, bool service, const std::string& lastRun, FirstPassRead& read);
// What the run's row says now, unchanged: for a run that read the list before it
// was loaded anew. found false when the event is gone.
FirstPassRead readRow(CsvDataSet& table, long long id);
void markWaiting(CsvDataSet& table, long long id);

class EventListAccess {
public:
    using Pass = std::function<void(CsvDataSet& table)>;
    // After a pass, on the owner's thread: the error that ended the pass, if any.
    using Then = std::function<void(std::exception_ptr error)>;
    virtual ~EventListAccess() = default;
    // Runs pass over the open list under the list lock, then then(). Its changes are
    // saved at once, or soon after by the I/O worker when there is one.
    virtual void pass(const Pass& pass, const Then& then = {}) = 0;
    // After a run's first pass and after its final pass: the runner calls them once
    // its turn is over (the commands it had to hand over are on their way).
    virtual void afterFirstPass() {}
    virtual void afterFinalPass() {}
};

class SharedEventList final : public EventListAccess {
public:
    // A replaced file whose modification time is this close to now may still be
    // being written.
    static constexpr std::chrono::seconds kSettleTime{2};
    // The worker's rest between saves: the last write's bytes at this rate, at most
    // kMaxRest (a 130 KB list of 1,000 events: 260 ms; a list of ten: 3 ms). Each
    // save writes the whole list, so under a burst of runs the list is written a
    // few times a second at most.
    static constexpr std::size_t kRestBytesPerSecond = 500'000;
    static constexpr std::chrono::milliseconds kMaxRest{1000};
    static std::chrono::steady_clock::duration restAfter(std::size_t bytes);

    // table must outlive this object; it is opened through open() (or was opened
    // before, when the file as it is then counts as the one read). clock says how
    // long ago a file was changed.
    explicit SharedEventList(CsvDataSet& table, const Clock& clock = SystemClock::instance());

    // Saves go through the worker from now on (it must outlive this object's use).
    // The worker hears of the changes of the passes before afterFirstPass() or
    // afterFinalPass() then, not at each pass.
    void saveThrough(IoWorker& worker);
    // A replaced file that is refused is also said here (the program's log), once.
    void reportTo(std::function<void(const std::string&)> report) { report_ = std::move(report); }
    void open() REQUIRES(mutex_);
    void pass(const Pass& pass, const Then& then = {}) override;
    // Writes every change made so far; the worker's save. The rest before the next.
    std::chrono::steady_clock::duration saveChanges();
    // Re-reads the list from the file and returns to the current row, when the file
    // is not the one this list wrote or read last.
    void afterFirstPass() override;
    void afterFinalPass() override { tellWorker(); }
    // Writes changes that are waiting (for a replaced file to settle or be readable,
    // or for a disk with space); the owner calls it now and then. With a worker,
    // the worker does.
    void saveWaiting();
    // Reads the file now, when it was replaced, without waiting for it to settle (its
    // writer says it is whole), carrying this list's run fields into its rows, and
    // then runs then over the table under the list lock. A handed file, when there
    // is one, is first renamed over the list's file. False, with the reason, when
    // the file cannot be read: the list read before stays.
    bool takeFileNow(const Pass& then, std::string& failure, const std::filesystem::path& handed = {});
    // Closes the table, writing what is pending (merged as a save is). A write that
    // fails is reported, not raised.
    void close();
    Mutex& lock() RETURN_CAPABILITY(mutex_) { return mutex_; }
    // The table itself, for the holder of lock().
    CsvDataSet& table() REQUIRES(mutex_) { return table_; }
    // How many times the list was written.
    std::uint64_t writes() const { return writes_; }

private:
    // Writes every change up to the given one, durably (flushed before the file is
    // renamed over the list).
    void saveUpTo(std::uint64_t change);
    // When the file is no longer the one this list read or wrote, reads it
    // (carrying this list's run fields into its rows when asked). False when the
    // file was replaced but cannot be taken yet: nothing may be written.
    bool followFile(bool carryRunFields, bool waitToSettle = true) REQUIRES(mutex_);
    bool settled(const FileIdentity& file) const;
    void tellWorker();

    CsvDataSet& table_;
    const Clock& clock_;
    IoWorker* worker_ = nullptr;
    std::atomic<bool> untold_{false};  // changes the worker has not heard of
    Mutex saveMutex_;                  // one write at a time; taken before mutex_
    Mutex mutex_;                      // the table
    std::uint64_t lastChange_ GUARDED_BY(mutex_) = 0;
    std::uint64_t savedChange_ GUARDED_BY(saveMutex_) = 0;
    std::optional<FileIdentity> knownFile_;    // the file as this list last wrote or read it
    std::optional<FileIdentity> refusedFile_;  // a replaced file that could not be read
    std::size_t lastWriteBytes_ GUARDED_BY(saveMutex_) = 0;
    std::atomic<std::uint64_t> writes_{0};
    FailureStreak saveFailures_;
    FailureStreak readFailures_;
    std::function<void(const std::string&)> report_;
    std::string lastReadFailure_ GUARDED_BY(mutex_);
};

// The manager's way: each pass opens its own table on the list file (unique keys),
// saves it and closes it again, on the I/O worker when there is one (then() comes
// back on the owner's loop), else at once; after each pass of a run the owner
// re-reads the list it shows (under the same lock, which it shares for its own work
// on the file).
class PerPassEventList final : public EventListAccess {
public:
    PerPassEventList(std::filesystem::path file, Mutex& lock, std::function<void()> reloadShownList = {});

    // Passes run on the worker, and then() is posted to owner.
    void passThrough(IoWorker& worker, TaskQueue& owner);
    void pass(const Pass& pass, const Then& then = {}) override;
    void afterFirstPass() override;
    void afterFinalPass() override;

private:
    void passHere(const Pass& pass);
    void reloadShownList();

    std::filesystem::path file_;
    Mutex& mutex_;
    std::function<void()> reloadShownList_;
    IoWorker* worker_ = nullptr;
    TaskQueue* owner_ = nullptr;
    FailureStreak saveFailures_;
};

}  // namespace orvalo
