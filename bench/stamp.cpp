// stamp FILE: appends the moment it started (Unix seconds with nanoseconds) to FILE.
// The command the burst and fire figures give both the service and the limit
// program: one exec, no shell, its own clock reading as early as a program gets.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (argc != 2) return 64;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    const int fd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    const bool written = ::write(fd, line, static_cast<std::size_t>(n)) == n;
    return ::close(fd) == 0 && written ? 0 : 1;
}
