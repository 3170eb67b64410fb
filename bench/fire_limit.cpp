// The machine's limit for a scheduler, the partner of the service's fire and burst
// figures: it sleeps to the due second on an absolute timer and spawns its
// commands, nothing else (no list, no log, no threads).
//   fire_limit PERIOD OFFSET ROUNDS shell|direct FILE
// Each second s with s % PERIOD == OFFSET (Unix seconds), ROUNDS times, it starts
// every line of FILE: through /bin/sh -c (shell), or split at spaces and executed
// with a PATH search (direct). Children are reaped by the kernel.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = line.find(' ', at);
        const std::size_t stop = end == std::string::npos ? line.size() : end;
        if (stop > at) out.push_back(line.substr(at, stop - at));
        at = stop + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: fire_limit PERIOD OFFSET ROUNDS shell|direct FILE\n");
        return 64;
    }
    const long period = std::atol(argv[1]);
    const long offset = std::atol(argv[2]);
    const long rounds = std::atol(argv[3]);
    const bool shell = std::string(argv[4]) == "shell";
    std::vector<std::vector<std::string>> commands;
    std::ifstream in(argv[5]);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        commands.push_back(shell ? std::vector<std::string>{"/bin/sh", "-c", line} : words(line));
    }
    std::vector<std::vector<char*>> argvs;
    for (auto& command : commands) {
        std::vector<char*>& a = argvs.emplace_back();
        for (std::string& w : command) a.push_back(w.data());
        a.push_back(nullptr);
    }
    std::signal(SIGCHLD, SIG_IGN);  // no zombies, no reaping on the fire path

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long due = now.tv_sec + 1;
    for (long round = 0; round < rounds; ++due) {
        if (period <= 0 || due % period != offset) continue;
        const timespec at{static_cast<time_t>(due), 0};
        while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        for (auto& a : argvs) {
            pid_t pid = 0;
            const int failed = shell ? ::posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ)
                                     : ::posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ);
            if (failed != 0) std::fprintf(stderr, "fire_limit: cannot start %s\n", a[0]);
        }
        ++round;
    }
    return 0;
}
