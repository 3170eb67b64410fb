#include "execution/keeper_link.h"

#include "base/error.h"
#include "platform/socket_io.h"

namespace orvalo {

void KeeperLink::send(const KeeperMessage& message) {
    // A keeper that is gone is told by the read side.
    if (open()) sendAll(socket_.get(), encodeKeeperFrame(message));
}

void KeeperLink::close(CloseReason reason, std::chrono::milliseconds grace) {
    ++closesAsked_;
    send({{"kind", "close"}, {"reason", closeReasonName(reason)}, {"grace", std::to_string(grace.count())}});
}

UniqueFd KeeperLink::handBack() {
    if (!open()) {
        socket_.reset();
        return {};
    }
    return std::move(socket_);
}

void KeeperLink::readAvailable() {
    char buffer[65536];
    while (open()) {
        const SocketRead got = readWaiting(socket_.get(), buffer, sizeof buffer);
        if (got.retry) return;
        if (got.ended) {
            gone_ = true;
            return;
        }
        frames_.feed(std::string_view(buffer, got.bytes));
        try {
            while (const auto message = frames_.next()) answers_.apply(*message);
        } catch (const Error&) {
            gone_ = true;
        }
    }
}

}  // namespace orvalo
