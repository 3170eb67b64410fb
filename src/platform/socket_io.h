// The keeper's socket between a run and its keeper: a connected pair, whole frames
// sent without SIGPIPE, and reads of what has come. Thread-safe per descriptor as
// far as the kernel is; callers serialise their own sends.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace orvalo {

// A connected pair of local stream sockets, closed on exec; SystemError on failure.
std::pair<UniqueFd, UniqueFd> socketPair();

// Sends all of data across interruptions; false once the other end is gone.
bool sendAll(int fd, std::string_view data);

// What one read gave: bytes, the end (the other side closed, or an error), or
// nothing yet (interrupted, or nothing to read on a non-blocking socket).
struct SocketRead {
    std::size_t bytes = 0;
    bool ended = false;
    bool retry = false;
};
SocketRead readSome(int fd, char* buffer, std::size_t size);
// The same without waiting, whatever the descriptor's mode.
SocketRead readWaiting(int fd, char* buffer, std::size_t size);

// Hands fd to the process at the other end of the socket (with one byte); false
// once that end is gone or, after waitMs, still not reading.
bool sendDescriptor(int socket, int fd, int waitMs);
// The descriptors handed over the socket, as they come (each closed on exec);
// empty with ended set when the other end is gone.
struct ReceivedDescriptors {
    std::vector<UniqueFd> descriptors;
    bool ended = false;
};
ReceivedDescriptors receiveDescriptors(int socket);

// The keeper program leaves its starter at once: the starter's child returns
// here as a new session's leader, the starter ends; false when it cannot fork.
bool leaveStarter();

}  // namespace orvalo
