/*
 * One thread loops under mutex_: it sleeps until a job, a due history batch or a due list save
 * waits, swaps that work out, unlocks to do it, then relocks to set the next not-before times.
 * Callers only append under the lock and notify wake_; drain() sets hurry_ and waits on drained_
 * until idle() holds.
 */
#include "execution/io_worker.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace orvalo {

IoWorker::IoWorker() : thread_([this] { work(); }) {}

IoWorker::~IoWorker() {
    {
        MutexLock lock(mutex_);
        ending_ = true;
        // hurry_ makes any history batch or list save still waiting out its rest due at once, so
        // the loop empties itself before it returns.
        hurry_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void IoWorker::setHistory(RunHistory* history) {
    MutexLock lock(mutex_);
    history_ = history;
}

void IoWorker::setListSave(ListSave save) {
    MutexLock lock(mutex_);
    listSave_ = std::move(save);
}

void IoWorker::record(HistoryWrite write, std::function<void()> committed, bool soon) {
    bool kept = false;
    {
        MutexLock lock(mutex_);
        if (history_ != nullptr) {
            writes_.push_back(std::move(write));
            if (committed) committed_.push_back(std::exchange(committed, nullptr));
            // soon only pulls the next commit earlier: 20 ms after the last commit instead of the
            // 200 ms set after it, never later than already planned.
            if (soon) historyNotBefore_ = std::min(historyNotBefore_, lastCommit_ + kHistorySoonRest);
            kept = true;
        }
    }
    if (kept) wake_.notify_one();
    else if (committed) committed();  // nowhere to write: nothing to wait for
}

void IoWorker::listChanged() {
    {
        MutexLock lock(mutex_);
        if (listWanted_) return;  // a save is owed already, and carries this change too
        listWanted_ = true;
        // max keeps a later not-before set by the last save's rest, so a new change never brings a
        // save forward.
        listNotBefore_ = std::max(listNotBefore_, std::chrono::steady_clock::now() + kListDelay);
    }
    wake_.notify_one();  // to sleep until then
}

void IoWorker::post(std::function<void()> job) {
    {
        MutexLock lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool IoWorker::idle() const { return !busy_ && writes_.empty() && jobs_.empty() && !listWanted_; }

void IoWorker::drain() {
    MutexLock lock(mutex_);
    hurry_ = true;
    wake_.notify_one();
    drained_.wait(lock.native(), [this]() REQUIRES(mutex_) { return idle(); });
    // hurry_ stays set once the worker is ending; otherwise later rests apply again.
    hurry_ = ending_;
}

std::uint64_t IoWorker::commits() const {
    MutexLock lock(mutex_);
    return commits_;
}

std::uint64_t IoWorker::listSaves() const {
    MutexLock lock(mutex_);
    return listSaves_;
}

void IoWorker::work() {
    MutexLock lock(mutex_);
    for (;;) {
        const auto due = [this]() REQUIRES(mutex_) {
            const auto now = std::chrono::steady_clock::now();
            return std::make_pair(!writes_.empty() && (hurry_ || now >= historyNotBefore_),
                                  listWanted_ && (hurry_ || now >= listNotBefore_));
        };
        const auto ready = [&]() REQUIRES(mutex_) {
            const auto [history, list] = due();
            return ending_ || !jobs_.empty() || history || list;
        };
        if (!ready()) {
            // Asleep until there is work, or the rest of what waits is over; a wake-up
            // looks again, since what was handed over may come with a rest of its own.
            std::optional<std::chrono::steady_clock::time_point> until;
            if (!writes_.empty()) until = historyNotBefore_;
            if (listWanted_) until = until ? std::min(*until, listNotBefore_) : listNotBefore_;
            if (until) wake_.wait_until(lock.native(), *until);
            else wake_.wait(lock.native());
            continue;
        }
        // With ending_ set but work left, the loop goes on; hurry_ makes all of it due, so
        // everything pending is done before the thread returns.
        if (ending_ && idle()) return;
        const auto [historyDue, listDue] = due();
        busy_ = true;
        std::vector<HistoryWrite> writes;
        std::vector<std::function<void()>> committed;
        // Jobs are taken every round, but rows and their callbacks only once the batch is due, so
        // rows keep gathering during the rest.
        if (historyDue) {
            writes.swap(writes_);
            committed.swap(committed_);
        }
        std::deque<std::function<void()>> jobs;
        jobs.swap(jobs_);
        RunHistory* history = history_;
        const bool saveList = listDue && listSave_;
        // Cleared before unlocking, so a listChanged() during the save asks for another one.
        if (listDue) listWanted_ = false;
        ListSave save = saveList ? listSave_ : ListSave();
        lock.unlock();
        // A job reports its own failures; one that escapes ends that job alone.
        for (const auto& job : jobs) try {
                job();
            } catch (const std::exception&) {
            }
        if (history != nullptr && !writes.empty()) history->write(writes);
        for (const auto& then : committed) then();
        std::chrono::steady_clock::duration rest{};
        if (save) try {
                // The save's return is its own rest before the next save; a save that throws
                // leaves a rest of zero.
                rest = save();
            } catch (const std::exception&) {
            }
        lock.lock();
        if (!writes.empty()) {
            ++commits_;
            lastCommit_ = std::chrono::steady_clock::now();
            // The next batch waits kHistoryRest from this commit, unless record() with soon pulls
            // it in.
            historyNotBefore_ = lastCommit_ + kHistoryRest;
        }
        if (save) {
            ++listSaves_;
            listNotBefore_ = std::chrono::steady_clock::now() + rest;
        }
        busy_ = false;
        if (idle()) drained_.notify_all();
    }
}

}  // namespace orvalo
