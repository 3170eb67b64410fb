// One run's keeper as the run engine follows it from its loop: what the program
// says goes out at once (a few small frames, which the keeper reads as they come),
// and what the keeper says is read when its socket is readable, without waiting
// (readAvailable). Ninja follows its children the same way, from one loop. The
// command outlives the link: letting go (detach, finish, the destructor) leaves it
// to its keeper. One thread.
#pragma once

#include <chrono>

#include "execution/keeper_protocol.h"
#include "platform/unique_fd.h"

namespace orvalo {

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
