// Where a program's runs get their keepers (orvalo-run, keeper/command_keeper.h). A
// keeper whose run is over is given back and serves the next run, so a burst of
// short commands needs as many keepers as commands run at once, and a quiet
// program hands its next run to a keeper that is there already. New keepers come
// from one keeper spawner (keeper/keeper_spawner.h), started when the first is
// needed, which forks one for each socket handed to it; a few at a time are on
// their way, so that in a burst a run rather takes the next keeper that comes free
// than waits for a fork. Keepers and the spawner not used for a while are let go,
// so an idle program keeps none. One thread uses a source.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace orvalo {

class KeeperSource {
public:
    // New keepers on their way at most (forked, their first command not started).
    static constexpr int kOnTheirWay = 8;

    KeeperSource() = default;
    KeeperSource(const KeeperSource&) = delete;
    KeeperSource& operator=(const KeeperSource&) = delete;

    struct Taken {
        UniqueFd socket;
        bool fresh = false;  // a new keeper: say arrived() once it has answered
    };
    // The socket of a keeper that waits for its run: one given back, or a new one;
    // none while kOnTheirWay new ones are on their way (the run waits for one that
    // comes free, or arrives). SystemError when none can be had at all.
    std::optional<Taken> take();
    // A new keeper has answered its first run (or is gone).
    void arrived();
    // A keeper whose run is over, for the next run.
    void giveBack(UniqueFd socket);
    // Lets go of keepers and the spawner that no run has taken for idle.
    void dropIfIdle(std::chrono::steady_clock::duration idle);
    std::size_t waiting() const { return idle_.size(); }
    bool spawnerRunning() const { return static_cast<bool>(spawner_); }

    // A keeper of its own, started now.
    static UniqueFd startKeeper();

private:
    UniqueFd fromSpawner();
    void startSpawner();

    struct Idle {
        UniqueFd socket;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Idle> idle_;  // the last given back is taken first: its pages are warm
    UniqueFd spawner_;
    int onTheirWay_ = 0;
    std::chrono::steady_clock::time_point lastTake_;
};

}  // namespace orvalo
