// The one thread that writes for a program's runs, so that no run waits for the
// disk: the run history's rows, committed in groups (whatever waits goes in one
// transaction, as SQLite advises for many small writes, and a commit follows the
// one before after kHistoryRest at the soonest), the event list's saves
// (one save carries every change made since the last, after a rest in proportion
// to the list's size, so a burst of runs writes the list a few times, not once per
// run), and other jobs in the order they come (the window's list passes). The
// thread runs from construction to destruction, whatever the load. Thread-safe:
// any thread hands work over and never waits for it but in drain().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "execution/run_history.h"

namespace orvalo {

class IoWorker {
public:
    // A list save: writes what changed and says how long the next one waits.
    using ListSave = std::function<std::chrono::steady_clock::duration()>;
    // A burst's rows share their commits: each commit writes the pages it touched.
    static constexpr std::chrono::milliseconds kHistoryRest{200};
    // The rest when a write is wanted soon (a keeper waits on it while runs wait).
    static constexpr std::chrono::milliseconds kHistorySoonRest{20};
    // A list changed by a run's first pass is saved this long after at the soonest,
    // when the command has started: the save does not take the CPU from its start.
    static constexpr std::chrono::milliseconds kListDelay{20};

    IoWorker();
    // Does what waits, then ends the thread.
    ~IoWorker();
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    // Where history writes go (nullptr: nowhere); set before any is handed over.
    void setHistory(RunHistory* history);
    void setListSave(ListSave save);
    // committed is called on the worker's thread once the write's batch is
    // committed (or failed); soon shortens the rest before that commit.
    void record(HistoryWrite write, std::function<void()> committed = {}, bool soon = false);
    void listChanged();
    void post(std::function<void()> job);
    // Waits until everything handed over before has been done (a list save waiting
    // out its rest is done now).
    void drain();
    // History batches committed and list saves made so far.
    std::uint64_t commits() const;
    std::uint64_t listSaves() const;

private:
    void work();
    bool idle() const REQUIRES(mutex_);

    mutable Mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    RunHistory* history_ GUARDED_BY(mutex_) = nullptr;
    ListSave listSave_ GUARDED_BY(mutex_);
    std::vector<HistoryWrite> writes_ GUARDED_BY(mutex_);
    std::vector<std::function<void()>> committed_ GUARDED_BY(mutex_);
    std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
    bool listWanted_ GUARDED_BY(mutex_) = false;
    bool hurry_ GUARDED_BY(mutex_) = false;  // drain(): the rests are waived
    std::chrono::steady_clock::time_point listNotBefore_ GUARDED_BY(mutex_);
    std::chrono::steady_clock::time_point historyNotBefore_ GUARDED_BY(mutex_);
    std::chrono::steady_clock::time_point lastCommit_ GUARDED_BY(mutex_);
    bool busy_ GUARDED_BY(mutex_) = false;
    bool ending_ GUARDED_BY(mutex_) = false;
    std::uint64_t commits_ GUARDED_BY(mutex_) = 0;
    std::uint64_t listSaves_ GUARDED_BY(mutex_) = 0;
    std::thread thread_;
};

}  // namespace orvalo
