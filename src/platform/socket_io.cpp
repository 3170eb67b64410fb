#include "platform/socket_io.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace orvalo {

std::pair<UniqueFd, UniqueFd> socketPair() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw SystemError(errno);
    return {UniqueFd(pair[0]), UniqueFd(pair[1])};
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

SocketRead readSome(int fd, char* buffer, std::size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {0, false, true};
    if (n <= 0) return {0, true, false};
    return {static_cast<std::size_t>(n), false, false};
}

bool leaveStarter() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child > 0) ::_exit(0);
    ::setsid();
    return true;
}

}  // namespace orvalo
