// A run's keeper (orvalo-run, keeper/command_keeper.h) as the program sees it:
// where it comes from, and how the run engine talks to it.
//
// KeeperSource: a keeper whose run is over is given back and serves the next run,
// so a burst of short commands needs as many keepers as commands run at once, and
// a quiet program hands its next run to a keeper that is there already. New
// keepers come from one keeper spawner (keeper/keeper_spawner.h), started when the
// first is needed, which forks one for each socket handed to it; a few at a time
// are on their way, so that in a burst a run rather takes the next keeper that
// comes free than waits for a fork. Keepers and the spawner not used for a while
// are let go, so an idle program keeps none.
//
// KeeperLink: one run's keeper followed from the engine's loop. What the program
// says goes out at once (a few small frames, which the keeper reads as they come),
// and what the keeper says is read when its socket is readable, without waiting
// (readAvailable), as Ninja follows its children from one loop. The command
// outlives the link: letting go (detach, the destructor) leaves it to its keeper.
//
// One thread uses a source and its links.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "execution/keeper_protocol.h"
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
    // Has a keeper wait ahead when none does, so that the next run does not wait for
    // the spawner's start. Errors are dropped: the next take() says what fails.
    void prepare();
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

class KeeperLink {
public:
    explicit KeeperLink(UniqueFd socket) : socket_(std::move(socket)) {}
    KeeperLink(const KeeperLink&) = delete;
    KeeperLink& operator=(const KeeperLink&) = delete;

    int fd() const { return socket_.get(); }
    // False once the keeper is gone (its socket ended, or it spoke in no frames) or
    // let go. The socket stays open until it is let go, so its descriptor is not
    // given to another while the owner still watches it.
    bool open() const { return socket_ && !gone_; }

    void request(const KeeperRequest& request) { send(encodeKeeperRequest(request)); }
    // Closes the command's process group: SIGTERM, SIGKILL after grace (0: at once).
    void close(CloseReason reason, std::chrono::milliseconds grace);
    // No close will come (but a replacing run's): the keeper may reap the command.
    void release() { send({{"kind", "release"}}); }
    // The run's end is recorded: the keeper need not, and may serve another run.
    void done() { send({{"kind", "done"}}); }
    // The socket of a keeper that lives, for its next run (empty for one that is gone).
    UniqueFd handBack();
    void detach() { socket_.reset(); }

    // Applies what has come to answers().
    void readAvailable();
    const KeeperAnswers& answers() const { return answers_; }
    int closesAsked() const { return closesAsked_; }

private:
    void send(const KeeperMessage& message);

    UniqueFd socket_;
    KeeperFrameReader frames_;
    KeeperAnswers answers_;
    int closesAsked_ = 0;
    bool gone_ = false;
};

}  // namespace orvalo
