/*
 * A poll-based event loop for one owning thread. Tasks from any thread go into a queue under the
 * mutex, and an eventfd counter wakes the waiting poll(). Timers are kept twice: by id, and by due
 * time in a multimap whose first entry bounds the wait. Readable watches hold a descriptor and its
 * handler. Each runOnce() turn waits, drains the eventfd, then runs the swapped-out posted tasks,
 * then the due timers, then the handlers of ready descriptors. inTurn_ skips wake-ups for timers
 * and watches added during a turn, since the next turn reads them anyway.
 */
#include "platform/main_loop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/error.h"

namespace orvalo {

MainLoop::MainLoop() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), errorHandler_(reportToStandardError) {
    if (!wakeFd_) throw Error("Cannot create the main loop's wake-up descriptor");
}

MainLoop::~MainLoop() = default;

void MainLoop::post(Task task) {
    bool wake = false;
    {
        MutexLock lock(mutex_);
        posted_.push_back(std::move(task));
        // Only the first post since the queue was last drained writes to the eventfd; runOnce()
        // clears the flag when it swaps the queue out, so a post after that wakes the loop again.
        wake = !wakePending_;
        wakePending_ = true;
    }
    // The write happens after the lock is released, so other posters never wait on this system
    // call.
    if (wake) this->wake();
}

void MainLoop::wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
}

void MainLoop::quit() {
    {
        MutexLock lock(mutex_);
        quit_ = true;
    }
    wake();
}

std::vector<int> MainLoop::watchedDescriptors() const {
    std::vector<int> fds;
    for (const auto& watch : watches_) fds.push_back(watch.first);
    return fds;
}

std::optional<std::chrono::steady_clock::time_point> MainLoop::nextTimerDue() const {
    if (dueTimes_.empty()) return std::nullopt;
    return dueTimes_.begin()->first;
}

MainLoop::TimerId MainLoop::schedule(Clock::time_point due, Clock::duration period, Task task) {
    // Ids start at 1 and only grow, so an id is never reused within one loop.
    const TimerId id = nextTimerId_++;
    // The due time is stored by id as well, so cancelTimer() can find this timer's entry among
    // several that fall due at the same instant.
    timers_.emplace(id, std::make_pair(due, Timer{period, std::move(task)}));
    dueTimes_.emplace(due, id);
    if (!inTurn_) wake();
    return id;
}

MainLoop::TimerId MainLoop::addTimer(std::chrono::milliseconds period, Task task) {
    // A zero period is what marks a single shot, so a repeating timer must have a positive one.
    if (period <= std::chrono::milliseconds(0)) throw Error("A timer needs a period above 0");
    return schedule(Clock::now() + period, period, std::move(task));
}

MainLoop::TimerId MainLoop::addSingleShot(std::chrono::milliseconds delay, Task task) {
    // A zero or negative delay gives a due time already past, so the task runs in the next turn.
    return schedule(Clock::now() + delay, Clock::duration::zero(), std::move(task));
}

void MainLoop::cancelTimer(TimerId id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    const auto [first, last] = dueTimes_.equal_range(found->second.first);
    for (auto it = first; it != last; ++it)
        if (it->second == id) {
            dueTimes_.erase(it);
            break;
        }
    timers_.erase(found);
}

void MainLoop::watchReadable(int fd, Task onReadable) {
    // Watching a descriptor again replaces its handler: there is at most one entry per descriptor.
    unwatch(fd);
    watches_.emplace_back(fd, std::move(onReadable));
    if (!inTurn_) wake();
}

void MainLoop::unwatch(int fd) {
    std::erase_if(watches_, [fd](const auto& watch) { return watch.first == fd; });
}

void MainLoop::runTask(const Task& task, std::size_t& ran) {
    // The run is counted even when the task throws.
    ++ran;
    try {
        task();
    } catch (...) {
        if (errorHandler_) errorHandler_(std::current_exception());
    }
}

std::size_t MainLoop::runDueTimers() {
    std::size_t ran = 0;
    const Clock::time_point now = Clock::now();
    // Only timers due now run; a timer added by a timer waits for the next turn.
    std::vector<TimerId> due;
    // Ids are collected first because running a timer can add or cancel entries in dueTimes_,
    // which would break this iteration.
    for (auto it = dueTimes_.begin(); it != dueTimes_.end() && it->first <= now; ++it) due.push_back(it->second);
    for (TimerId id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end()) continue;  // cancelled by an earlier timer
        // A copy, because cancelTimer() below destroys the stored timer while its task still has
        // to run.
        const Timer timer = found->second.second;
        const Clock::time_point wasDue = found->second.first;
        cancelTimer(id);
        // A periodic timer is rescheduled under the same id before its task runs, so the task can
        // cancel itself.
        if (timer.period != Clock::duration::zero()) {
            // A late periodic timer runs once, then keeps its rhythm from now on.
            const Clock::time_point next = std::max(wasDue + timer.period, now + timer.period / 2);
            timers_.emplace(id, std::make_pair(next, timer));
            dueTimes_.emplace(next, id);
        }
        runTask(timer.task, ran);
    }
    return ran;
}

std::size_t MainLoop::runOnce(std::chrono::milliseconds timeout) {
    int waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
    {
        MutexLock lock(mutex_);
        // Pending posts or a pending quit must not wait at all.
        if (!posted_.empty() || quit_) waitMs = 0;
    }
    if (!dueTimes_.empty()) {
        // Rounded up, so 2.3 ms left waits 3 ms instead of waking just before the timer is due to
        // a turn that runs nothing.
        const auto untilTimer = std::chrono::ceil<std::chrono::milliseconds>(dueTimes_.begin()->first - Clock::now());
        waitMs =
            std::min<int>(waitMs, static_cast<int>(std::max<std::chrono::milliseconds::rep>(untilTimer.count(), 0)));
    }

    std::vector<pollfd> fds;
    // The wake descriptor is entry 0; entries from 1 on follow watches_ in order.
    fds.push_back({wakeFd_.get(), POLLIN, 0});
    for (const auto& watch : watches_) fds.push_back({watch.first, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), waitMs);
    // EINTR leaves ready negative, so the turn still runs posts and timers but no descriptor
    // handlers.
    if (ready < 0 && errno != EINTR) throw Error("The main loop cannot wait for events");

    std::size_t ran = 0;
    inTurn_ = true;
    // Cleared however the turn ends: a handler's error is reported, not raised, but a
    // failing poll of the descriptors is.
    struct TurnEnd {
        bool& inTurn;
        ~TurnEnd() { inTurn = false; }
    } turnEnd{inTurn_};
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count = 0;
        // One read resets the eventfd counter to zero, consuming every write since the last turn.
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_.get(), &count, sizeof count);
    }
    std::deque<Task> tasks;
    {
        MutexLock lock(mutex_);
        // Tasks run without the lock; those they post land in the fresh queue for the next turn.
        tasks.swap(posted_);
        wakePending_ = false;
    }
    for (const Task& task : tasks) runTask(task, ran);
    ran += runDueTimers();
    if (ready > 0) {
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // Errors and hang-ups also run the handler, so it can read the end of the stream.
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
            // The handler may have been removed by an earlier one in this turn.
            const auto watch = std::find_if(watches_.begin(), watches_.end(),
                                            [fd = fds[i].fd](const auto& w) { return w.first == fd; });
            if (watch != watches_.end()) {
                // Copied because the handler may unwatch its own descriptor, erasing the vector
                // entry.
                const Task handler = watch->second;
                runTask(handler, ran);
            }
        }
    }
    return ran;
}

void MainLoop::run() {
    for (;;) {
        {
            MutexLock lock(mutex_);
            if (quit_) {
                // Reset so run() can be called again later.
                quit_ = false;
                return;
            }
        }
        // The one-hour ceiling only bounds the wait; quit() and post() end it early through the
        // eventfd.
        runOnce(std::chrono::hours(1));
    }
}

}  // namespace orvalo
