#include "platform/helper_process.h"

#include <ctime>
#include <dirent.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace orvalo {
namespace {

using namespace std::chrono_literals;

std::chrono::steady_clock::time_point in(std::chrono::milliseconds limit) {
    return std::chrono::steady_clock::now() + limit;
}

// Our children that have not been reaped, zombies included.
int childrenLeft() {
    int count = 0;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc/self/task");
    for (const dirent* task; proc != nullptr && (task = ::readdir(proc)) != nullptr;) {
        if (task->d_name[0] == '.') continue;
        std::FILE* children = std::fopen(("/proc/self/task/" + std::string(task->d_name) + "/children").c_str(), "r");
        for (int pid; children != nullptr && std::fscanf(children, "%d", &pid) == 1;) ++count;
        if (children != nullptr) std::fclose(children);
    }
    if (proc != nullptr) ::closedir(proc);
    return count;
}

HelperResult shell(const std::string& script, std::string_view input, std::string& output,
                   std::chrono::milliseconds limit = 10s, const std::atomic<bool>* abort = nullptr) {
    return runHelper("/bin/sh", {"-c", script}, input, in(limit), abort, [&](std::string_view piece) {
        output.append(piece);
        return true;
    });
}

// The request and the answer may each be larger than a pipe holds: both flow at once.
TEST(HelperProcess, TalksBothWaysAndReportsTheExitStatus) {
    std::string big(3u << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
    std::string output;
    const HelperResult echoed = shell("cat; exit 3", big, output);
    EXPECT_EQ(echoed.end, HelperEnd::Exited);
    EXPECT_EQ(echoed.exitStatus, 3);
    EXPECT_EQ(output, big);

    // A helper that reads nothing: our write fails quietly, no SIGPIPE ends us.
    output.clear();
    const HelperResult deaf = shell("echo done", big, output);
    EXPECT_EQ(deaf.end, HelperEnd::Exited);
    EXPECT_EQ(deaf.exitStatus, 0);
    EXPECT_EQ(output, "done\n");
    EXPECT_EQ(childrenLeft(), 0);
}

TEST(HelperProcess, AnAbortTheDeadlineOrTheSinkEndIt) {
    std::atomic<bool> abort{false};
    std::thread aborter([&] {
        std::this_thread::sleep_for(200ms);
        abort = true;
    });
    std::string output;
    EXPECT_EQ(shell("sleep 30", "", output, 30s, &abort).end, HelperEnd::Aborted);
    aborter.join();
    EXPECT_EQ(shell("sleep 30", "", output, 300ms).end, HelperEnd::TimedOut);

    std::size_t taken = 0;
    const HelperResult stopped = runHelper("/usr/bin/yes", {}, "", in(30s), nullptr, [&](std::string_view piece) {
        taken += piece.size();
        return taken < (1u << 20);
    });
    EXPECT_EQ(stopped.end, HelperEnd::SinkStopped);
    EXPECT_EQ(childrenLeft(), 0);  // each of them was killed and reaped
}

// A helper that has read its request and then waits (a transfer to a server that
// never answers) costs no CPU while it is waited for: the request's socket, shut
// and hung up, is no longer polled.
TEST(HelperProcess, WaitingForAQuietHelperDoesNotSpin) {
    const auto cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    for (const char* script :
         {"cat > /dev/null; exec 0<&-; sleep 1.5", "exec 0<&-; sleep 1.5", "cat > /dev/null; exec 1>&-; sleep 1.5"}) {
        std::string output;
        const double before = cpu();
        EXPECT_EQ(shell(script, "the request", output).end, HelperEnd::Exited) << script;
        EXPECT_LT(cpu() - before, 0.3) << script;  // a spinning wait takes the whole 1.5 s
    }
}

// A helper's standard error is its own: what it writes there never reaches ours
// (a root service's terminal, under -console).
TEST(HelperProcess, AHelperDoesNotWriteOnOurStandardError) {
    char name[] = "/tmp/orvalo-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    const int ours = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    std::string output;
    const HelperResult result = shell("echo to-stdout; echo to-stderr >&2", "", output);
    ::dup2(ours, STDERR_FILENO);
    ::close(ours);
    ::close(file);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(output, "to-stdout\n");
    std::FILE* written = std::fopen(name, "r");
    EXPECT_EQ(std::fgetc(written), EOF);
    std::fclose(written);
    ::unlink(name);
}

TEST(HelperProcess, AProgramThatCannotStartSaysWhy) {
    std::string output;
    const HelperResult missing =
        runHelper("/nonexistent/orvalo-net", {"fetch"}, "x", in(5s), nullptr, [](std::string_view) { return true; });
    EXPECT_EQ(missing.end, HelperEnd::NotStarted);
    EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace orvalo
