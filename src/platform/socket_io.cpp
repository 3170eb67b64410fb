/*
 * Wraps local stream sockets: creating a connected pair, sending a whole buffer, and single reads
 * that report bytes, the end, or "try again" in one SocketRead. Callers loop while retry is set
 * and stop on ended. Descriptors travel as SCM_RIGHTS ancillary data, each attached to one byte.
 * leaveStarter forks so that the caller goes on in a child that starts a new session while the
 * parent exits.
 */
#include "platform/socket_io.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace orvalo {

std::pair<UniqueFd, UniqueFd> socketPair() {
    int pair[2];
    // SOCK_CLOEXEC is set at creation, so no exec in another thread can inherit either end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw SystemError(errno);
    return {UniqueFd(pair[0]), UniqueFd(pair[1])};
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns writing to a closed peer into EPIPE instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send with data left, or any error other than EINTR, counts as the peer being
        // gone.
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

SocketRead readSome(int fd, char* buffer, std::size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    // EINTR and EAGAIN mean nothing has come yet; n == 0 is the peer's orderly close, and any
    // other error is also reported as ended.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {0, false, true};
    if (n <= 0) return {0, true, false};
    return {static_cast<std::size_t>(n), false, false};
}

SocketRead readWaiting(int fd, char* buffer, std::size_t size) {
    // MSG_DONTWAIT makes this one call non-blocking even on a blocking socket.
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {0, false, true};
    if (n <= 0) return {0, true, false};
    return {static_cast<std::size_t>(n), false, false};
}

bool sendDescriptor(int socket, int fd, int waitMs) {
    // Ancillary data cannot travel without at least one byte of ordinary data; the byte's value is
    // not used.
    char byte = 'k';
    iovec data{&byte, 1};
    // The control buffer must be aligned for cmsghdr and sized by CMSG_SPACE so that CMSG_FIRSTHDR
    // finds room for one header and one int.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    for (;;) {
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Success means the single data byte went out, and the descriptor with it.
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The other end reads slowly: it gets a moment, not forever.
            pollfd writable{socket, POLLOUT, 0};
            int ready;
            while ((ready = ::poll(&writable, 1, waitMs)) < 0 && errno == EINTR) {
            }
            // Once the socket becomes writable within waitMs, the send is tried again; a timeout
            // or an error falls through to false.
            if (ready == 1 && (writable.revents & POLLOUT) != 0) continue;
        }
        return false;
    }
}

ReceivedDescriptors receiveDescriptors(int socket) {
    ReceivedDescriptors received;
    char bytes[64];
    iovec data{bytes, sizeof bytes};
    // A byte each; the kernel never joins bytes that carry descriptors, so a
    // read gives at most the descriptors of the bytes it returns.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 64)];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
        // n == 0 is the peer's close, and any error but EAGAIN is fatal; EAGAIN on a non-blocking
        // socket just means nothing is waiting, so ended stays false.
        received.ended = n == 0 || errno != EAGAIN;
        return received;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The payload length, minus the header part, divided by sizeof(int) gives the number of
        // descriptors in this block; with one byte per descriptor, a 64-byte read carries at most
        // 64.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            // Each received descriptor is owned by a UniqueFd from here on, and MSG_CMSG_CLOEXEC
            // has already marked it close-on-exec.
            received.descriptors.emplace_back(fd);
        }
    }
    return received;
}

bool leaveStarter() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    // The starter exits with _exit, so it runs no atexit handlers or stdio flushes that the child
    // would also run.
    if (child > 0) ::_exit(0);
    ::setsid();
    return true;
}

}  // namespace orvalo
