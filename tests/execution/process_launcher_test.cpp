#include "execution/process_launcher.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "execution/run_history.h"
#include "platform/system_error.h"
#include "platform/wake_event.h"
#include "support/temp_folder.h"
#include "support/test_helpers.h"

namespace orvalo {
namespace {

using namespace std::chrono_literals;
using test::errorOf;
using Wait = ProcessLauncher::WaitResult;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The fields of /proc/<pid>/stat after the command name; empty when it is gone.
std::vector<std::string> statOf(pid_t pid) {
    std::string all;
    try {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        all.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return {};  // it went while it was read
    }
    std::vector<std::string> fields;
    const auto close = all.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(all.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// A process that is gone, or at least no zombie.
bool reaped(pid_t pid) {
    const auto fields = statOf(pid);
    return fields.empty() || fields[0] != "Z";
}

pid_t parentOf(pid_t pid) {
    const auto fields = statOf(pid);
    return fields.size() > 1 ? static_cast<pid_t>(std::stoi(fields[1])) : -1;
}

template <typename Done>
bool within(Done done, std::chrono::milliseconds limit = 5s) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

ProcessLauncher::Deadline in(std::chrono::milliseconds time) { return std::chrono::steady_clock::now() + time; }

class ProcessLauncherTest : public ::testing::Test {
protected:
    RunContext context(const std::string& line, std::vector<std::string> environment = {"PATH=/usr/bin:/bin"}) {
        RunContext c;
        c.commandLine = line;
        c.folder = folder_.path().string();
        c.environment = std::move(environment);
        c.keepBytes = 4096;
        return c;
    }
    std::string output(const char* name) {
        std::string text = test::readFile(folder_ / name);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    test::TempFolder folder_;
};

// The owner sees its command end itself: wait() returns at the end, with its code.
TEST_F(ProcessLauncherTest, TheOwnerSeesItsCommandEnd) {
    ProcessLauncher launcher;
    launcher.setContext(context("echo out; echo err >&2; exit 3"));
    launcher.run();
    EXPECT_EQ(launcher.wait(in(5s)), Wait::Ended);
    EXPECT_FALSE(launcher.running());
    EXPECT_EQ(launcher.exitCode(), 3u);
    EXPECT_EQ(errorOf([&] { launcher.requestClose(); }), "Process is not running");
    EXPECT_EQ(errorOf([&] { launcher.kill(); }), "Process is not running");
    ASSERT_EQ(launcher.collectOutput(in(5s)), Wait::Ended);
    EXPECT_EQ(launcher.output(), "out\nerr\n");

    // An ended command is not waited for again: the deadline or the stop ends a wait.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher.wait(in(200ms)), Wait::DeadlinePassed);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);

    // The same launcher may run again once its command has ended.
    launcher.setContext(context("exit 0"));
    launcher.run();
    EXPECT_EQ(launcher.wait(in(5s)), Wait::Ended);
    EXPECT_EQ(launcher.exitCode(), 0u);
}

TEST_F(ProcessLauncherTest, AWaitEndsAtItsDeadlineOrItsStop) {
    ProcessLauncher launcher;
    launcher.setContext(context("sleep 30"));
    launcher.run();
    EXPECT_EQ(launcher.wait(in(100ms)), Wait::DeadlinePassed);
    WakeEvent stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(100ms);
        stop.signal();
    });
    EXPECT_EQ(launcher.wait(ProcessLauncher::Deadline::max(), stop.fd()), Wait::Stopped);
    stopper.join();
    EXPECT_TRUE(launcher.running());
    EXPECT_TRUE(launcher.kill());
    EXPECT_EQ(launcher.wait(in(5s)), Wait::Ended);
    EXPECT_EQ(launcher.exitCode(), 128u + SIGKILL);
}

// The ended command stays unreaped until no close can come, so a close still reaches
// what it left in the background; a close without grace kills at once, one with
// grace gives the group its time first.
TEST_F(ProcessLauncherTest, ACloseReachesTheWholeGroupAlsoAfterTheCommandHasEnded) {
    ProcessLauncher launcher;
    launcher.setContext(context("sleep 30 & echo $! > background; exit 0"));
    launcher.run();
    ASSERT_EQ(launcher.wait(in(5s)), Wait::Ended);
    const pid_t background = std::stoi(output("background"));
    EXPECT_TRUE(alive(background));
    EXPECT_FALSE(launcher.close(CloseReason::KillTime, 0ms));  // the command itself had ended
    EXPECT_TRUE(within([&] { return !alive(background) || !reaped(background) || parentOf(background) == 1; }));

    ProcessLauncher stubborn;
    stubborn.setContext(context("trap '' TERM; sleep 30"));
    stubborn.run();
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(stubborn.close(CloseReason::KillTime, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 290ms);
    ASSERT_EQ(stubborn.wait(in(5s)), Wait::Ended);
    EXPECT_EQ(stubborn.exitCode(), 128u + SIGKILL);
    ASSERT_EQ(stubborn.collectOutput(in(5s)), Wait::Ended);
    EXPECT_EQ(stubborn.closedWhileRunning(), CloseReason::KillTime);
}

TEST_F(ProcessLauncherTest, CloseRequestEndsTheWholeGroup) {
    ProcessLauncher launcher;
    launcher.setContext(context("sleep 30 & sleep 30; wait"));
    launcher.run();
    EXPECT_EQ(errorOf([&] { launcher.run(); }), "Cannot perform this operation when process is running");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(launcher.requestClose());
    ASSERT_EQ(launcher.wait(in(5s)), Wait::Ended);
    EXPECT_EQ(launcher.exitCode(), 128u + SIGTERM);
}

// The command is the keeper's child, never ours: a launcher let go of leaves it
// running, and nothing of it stays behind as our zombie.
TEST_F(ProcessLauncherTest, TheCommandOutlivesItsLauncher) {
    pid_t pid = -1;
    {
        ProcessLauncher launcher;
        launcher.setContext(context("sleep 30"));
        launcher.run();
        pid = launcher.processId();
        EXPECT_NE(parentOf(pid), ::getpid());
        EXPECT_NE(parentOf(parentOf(pid)), ::getpid());  // the keeper left us at once
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(alive(pid));
    ::kill(-pid, SIGKILL);
    EXPECT_TRUE(within([&] { return reaped(pid); }));
}

// What the command gets is its context and nothing else of ours: the folder, the
// environment as given, umask, /dev/null as input, no descriptor of ours, a session
// and process group of its own.
TEST_F(ProcessLauncherTest, TheCommandGetsItsContextAndNothingElse) {
    ::setenv("ORVALO_TEST_KEPT", "yes", 1);
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ProcessLauncher launcher;
    RunContext c = context(
        "pwd > dir; env | sort > env; umask > umask; ls /proc/self/fd > fds; cat > stdin; "
        "ps -o sess=,pgid= -p $$ > ids; echo $$ > pid",
        {"PATH=/usr/bin:/bin", "ONLY=this"});
    c.umask = 027;
    launcher.setContext(c);
    launcher.run();
    ASSERT_EQ(launcher.wait(in(5s)), Wait::Ended);
    ::close(leaked);
    ::unsetenv("ORVALO_TEST_KEPT");

    EXPECT_EQ(output("dir"), folder_.path().string());
    // dash adds PWD (and nothing else) to what it was given.
    EXPECT_EQ(output("env"), "ONLY=this\nPATH=/usr/bin:/bin\nPWD=" + folder_.path().string());
    EXPECT_EQ(output("umask"), "0027");
    EXPECT_EQ(output("stdin"), "");
    std::istringstream fds(output("fds"));
    std::set<int> open;
    for (int fd; fds >> fd;) open.insert(fd);
    EXPECT_EQ(open, (std::set<int>{0, 1, 2, 3}));  // 3 is ls reading the folder
    std::istringstream ids(output("ids"));
    int session = 0, group = 0;
    ids >> session >> group;
    const int pid = std::stoi(output("pid"));
    EXPECT_EQ(session, pid);
    EXPECT_EQ(group, pid);
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / "dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

std::string executableOf(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
}

// A plain command line is executed directly, its program found in the command's
// PATH or relative to its folder, with the environment the shell would give it;
// anything else, and anything the direct start cannot run, goes through the shell.
TEST_F(ProcessLauncherTest, APlainCommandRunsWithoutAShell) {
    const auto bin = folder_ / "bin";
    std::filesystem::create_directory(bin);
    test::writeFile(bin / "mine", "#!/bin/sh\necho \"mine $1\" > mine.txt\nexec sleep 5\n");
    test::writeFile(folder_ / "noshebang", "echo ran > noshebang.txt\n");
    test::writeFile(folder_ / "notexecutable", "#!/bin/sh\n");
    for (const char* file : {"bin/mine", "noshebang"})
        std::filesystem::permissions(folder_ / file, std::filesystem::perms::owner_all);
    RunDefaults defaults;
    defaults.programFolder = folder_.path();
    defaults.runner = currentUserAccount();
    defaults.keepBytes = 4096;
    RunOptions options;
    options.environment = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
    struct Case {
        std::string line;
        std::string executable;  // of the started process, once it runs
    } cases[] = {
        {"sleep 5", "sleep"},
        {"mine arg", "sleep"},  // the script exec's sleep: no shell was left around it
        {"./bin/mine x", "sleep"},
        {"sleep 5; true", "dash"},
    };
    for (const Case& c : cases) {
        ProcessLauncher launcher;
        launcher.setContext(makeRunContext(defaults, options, c.line));
        launcher.run();
        EXPECT_TRUE(within([&] { return executableOf(launcher.processId()) == c.executable; })) << c.line;
        launcher.kill();
        EXPECT_EQ(launcher.wait(in(5s)), Wait::Ended);
    }
    EXPECT_EQ(output("mine.txt"), "mine x");

    // The direct start and the shell give the same environment.
    for (const char* line : {"printenv", "printenv #"}) {
        ProcessLauncher launcher;
        launcher.setContext(makeRunContext(defaults, options, line));
        launcher.run();
        ASSERT_EQ(launcher.wait(in(5s)), Wait::Ended);
        ASSERT_EQ(launcher.collectOutput(in(5s)), Wait::Ended);
        EXPECT_NE(launcher.output().find("PWD=" + folder_.path().string() + "\n"), std::string::npos)
            << line << ": " << launcher.output();
        EXPECT_EQ(launcher.exitCode(), 0u) << line;
    }

    // What the direct start cannot run, the shell runs or reports as always.
    for (const char* line : {"./noshebang", "no-such-program-here arg", "./notexecutable"}) {
        ProcessLauncher launcher;
        launcher.setContext(makeRunContext(defaults, options, line));
        launcher.run();
        ASSERT_EQ(launcher.wait(in(5s)), Wait::Ended) << line;
        ASSERT_EQ(launcher.collectOutput(in(5s)), Wait::Ended) << line;
        if (std::string(line) == "./noshebang") {
            EXPECT_EQ(launcher.end()->value, 0);
            EXPECT_EQ(output("noshebang.txt"), "ran");
        } else {
            EXPECT_EQ(launcher.end()->value, std::string(line) == "./notexecutable" ? 126 : 127) << line;
            EXPECT_NE(launcher.output().find(std::string(line).substr(0, 8)), std::string::npos) << launcher.output();
        }
    }
}

TEST_F(ProcessLauncherTest, AFailedStartSaysWhatFailed) {
    ProcessLauncher launcher;
    try {
        launcher.run();
        FAIL();
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code(), EINVAL);
    }
    RunContext c = context("true");
    c.folder = "/no/such/folder";
    launcher.setContext(c);
    try {
        launcher.run();
        FAIL();
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_STREQ(e.what(), "cannot enter the working folder /no/such/folder: No such file or directory");
    }
    EXPECT_FALSE(launcher.running());
    c = context("true");
    c.shell = "/no/such/shell";
    launcher.setContext(c);
    EXPECT_EQ(errorOf([&] { launcher.run(); }), "cannot execute /no/such/shell: No such file or directory");
}

// Only the last bytes of a long output are kept, and the command never blocks on
// a pipe: 2 MB of output end as quickly as a little.
TEST_F(ProcessLauncherTest, OnlyTheTailOfTheOutputIsKept) {
    ProcessLauncher launcher;
    RunContext c = context("head -c 2000000 /dev/zero | tr '\\0' x; echo; echo last line");
    c.keepBytes = 100;
    launcher.setContext(c);
    launcher.run();
    ASSERT_EQ(launcher.wait(in(10s)), Wait::Ended);
    ASSERT_EQ(launcher.collectOutput(in(5s)), Wait::Ended);
    EXPECT_EQ(launcher.output().size(), 100u);
    EXPECT_TRUE(launcher.outputCut());
    EXPECT_EQ(launcher.output().substr(90), "last line\n");
}

// When the program that started the run is gone (a stop, an update, a crash), the
// keeper records the run itself: its start at once, its end and output when it
// ends; and it still closes the command at its kill time.
TEST_F(ProcessLauncherTest, TheKeeperRecordsTheRunWhenItsProgramIsGone) {
    const std::filesystem::path database = folder_ / "runs.db";
    RunHistory history(database, RunHistory::Role::Writer);
    {
        ProcessLauncher launcher;
        launcher.setContext(context("sleep 0.5; echo done; exit 4"));
        launcher.setRecord(database, RunStart(7, "Seven", RunTrigger::File, std::nullopt, 0, "the command"));
        launcher.run();
    }  // gone before the command's end, and before it recorded the start
    {
        ProcessLauncher launcher;
        launcher.setContext(context("sleep 30"));
        launcher.setRecord(database, RunStart(8, "Eight", RunTrigger::Time, 1234, 0, "sleep 30"));
        launcher.setKillDeadline(in(700ms), 200ms);
        launcher.run();
        RunStart start(8, "Eight", RunTrigger::Time, 1234, launcher.startMs(), "sleep 30", launcher.keeperIdentity());
        history.begin(start);  // the program recorded the start, then went
    }
    HistoryQuery all;
    ASSERT_TRUE(within([&] {
        const auto runs = history.runs(all);
        return runs.size() == 2 && runs[0].end && runs[1].end;
    }));
    auto runs = history.runs(all);
    std::sort(runs.begin(), runs.end(),
              [](const HistoryRun& a, const HistoryRun& b) { return a.start.event < b.start.event; });
    EXPECT_EQ(runs[0].start.name, "Seven");
    EXPECT_EQ(runs[0].start.trigger, RunTrigger::File);
    EXPECT_EQ(runResultText(runs[0]), "exit 4");
    EXPECT_EQ(history.output(runs[0].run), "done\n");
    EXPECT_EQ(runResultText(runs[1]), "killed at kill time");
    EXPECT_EQ(runs[1].start.dueMs, 1234);
}

}  // namespace
}  // namespace orvalo
