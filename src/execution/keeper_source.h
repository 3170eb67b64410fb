// Where a program's runs get their keepers (orvalo-run, keeper/command_keeper.h):
// from one keeper spawner (keeper/keeper_spawner.h) started when the first run
// needs it, which forks a keeper for each socket handed to it, so a keeper is
// ready the moment its run asks, in a burst as for a single run. The spawner is let
// go after a while without runs, so an idle program keeps none. When it cannot be
// had, a keeper of its own is started for the run. One thread uses a source.
#pragma once

#include <chrono>

#include "platform/unique_fd.h"

namespace orvalo {

class KeeperSource {
public:
    KeeperSource() = default;
    KeeperSource(const KeeperSource&) = delete;
    KeeperSource& operator=(const KeeperSource&) = delete;

    // The socket of a keeper that waits for its request. SystemError when none
    // can be had.
    UniqueFd take();
    // Lets the spawner go when no run has taken a keeper for idle.
    void dropIfIdle(std::chrono::steady_clock::duration idle);
    bool spawnerRunning() const { return static_cast<bool>(spawner_); }

    // A keeper of its own, started now.
    static UniqueFd startKeeper();

private:
    void startSpawner();

    UniqueFd spawner_;
    std::chrono::steady_clock::time_point lastTake_;
};

}  // namespace orvalo
