// Keepers started ahead: one waits, already running and detached, for the request
// of the next run, so a command does not wait for its keeper to start (the start
// of orvalo-run costs about a millisecond, its use a tenth of that). A runner owns
// one pool; a run takes the waiting keeper and has the next one started once its
// own command runs. A keeper not taken for a while is let go, so an idle program
// keeps none. Thread-safe.
#pragma once

#include <chrono>
#include "base/mutex.h"

#include "platform/unique_fd.h"

namespace orvalo {

class KeeperPool {
public:
    KeeperPool() = default;
    KeeperPool(const KeeperPool&) = delete;
    KeeperPool& operator=(const KeeperPool&) = delete;

    // The socket of a keeper that waits for its request: the one started ahead, or
    // a new one. Raises SystemError when none can be started.
    UniqueFd take();
    // Starts the next keeper ahead when none waits. Errors are dropped: the next
    // take() starts one, and says what fails.
    void refill();
    // Lets the waiting keeper go when it has waited longer than idle.
    void dropIfIdle(std::chrono::steady_clock::duration idle);

    // A keeper of its own, started now (what take() does when none waits).
    static UniqueFd startKeeper();

private:
    Mutex mutex_;
    UniqueFd ready_ GUARDED_BY(mutex_);
    std::chrono::steady_clock::time_point readySince_ GUARDED_BY(mutex_);
};

}  // namespace orvalo
