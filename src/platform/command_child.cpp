#include "platform/command_child.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/system_error.h"

namespace orvalo {

namespace {

// The signals a keeper ignores (keeper/main.cpp, keeper_spawner.cpp), set back to
// their defaults for its command.
constexpr int kKeeperSignals[] = {SIGPIPE, SIGHUP, SIGCHLD};

// What the child reports through its close-on-exec pipe when it cannot exec.
enum class Stage : int { User = 1, Folder = 2, Exec = 3 };
struct Report {
    Stage stage;
    int error;
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

[[noreturn]] void failInChild(int reportFd, Stage stage) {
    const Report report{stage, errno};
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &report, sizeof report);
    ::_exit(127);
}

// Between vfork and exec: system calls only, nothing that touches the keeper's
// memory but the report.
[[noreturn]] void becomeCommand(const CommandSpawn& spawn, int input, int outputFd, int reportFd, char** argv,
                                char** shellArgv, char** envp) {
    ::setsid();
    // The keeper is started with every signal at its default (child_process.h) and
    // changes only these: a call each, not one for every signal there is.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int sig : kKeeperSignals) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(input, STDIN_FILENO);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    // Nothing of the keeper's reaches the command; the report pipe closes at exec.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::umask(static_cast<mode_t>(spawn.umask));
    if (spawn.uid) {
        if (::setgroups(spawn.groups.size(), spawn.groups.data()) != 0 || ::setgid(spawn.gid) != 0 ||
            ::setuid(*spawn.uid) != 0)
            failInChild(reportFd, Stage::User);
    }
    if (!spawn.folder.empty() && ::chdir(spawn.folder.c_str()) != 0) failInChild(reportFd, Stage::Folder);
    if (argv != nullptr) ::execve(argv[0] == nullptr ? "" : spawn.program.c_str(), argv, envp);
    // A script without a #! line, say: the shell knows what to do with it.
    ::execve(spawn.shell.c_str(), shellArgv, envp);
    failInChild(reportFd, Stage::Exec);
}

std::string reportText(const CommandSpawn& spawn, Stage stage) {
    switch (stage) {
        case Stage::User: return "cannot become user " + std::to_string(spawn.uid.value_or(0));
        case Stage::Folder: return "cannot enter the working folder " + spawn.folder;
        case Stage::Exec: break;
    }
    return "cannot execute " + spawn.shell;
}

// The text in a file of its own in memory, read from its start: the command may
// read it at its pace, and nothing has to write it while the command runs.
UniqueFd inputFile(const std::string& text) {
    UniqueFd file(::memfd_create("orvalo-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file) return file;
    if (!writeAll(file.get(), text)) return UniqueFd();
    ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return UniqueFd();
    return file;
}

}  // namespace

Child startCommandChild(const CommandSpawn& spawn) {
    std::vector<std::string> arguments = spawn.arguments;
    std::vector<std::string> shellArguments = {spawn.shell, "-c", spawn.commandLine};
    std::vector<std::string> environment = spawn.environment;
    std::vector<char*> argv = pointers(arguments), shellArgv = pointers(shellArguments), envp = pointers(environment);

    int output[2], report[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw SystemError(errno);
    UniqueFd outputRead(output[0]), outputWrite(output[1]);
    if (::pipe2(report, O_CLOEXEC) != 0) throw SystemError(errno);
    UniqueFd reportRead(report[0]), reportWrite(report[1]);
    UniqueFd input = spawn.input.empty() ? UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)) : inputFile(spawn.input);
    if (!input) throw SystemError(errno);

    // vfork: the keeper waits anyway until the child has exec'd, and its pages are
    // not copied. The child only makes system calls before exec or _exit.
    const pid_t pid = ::vfork();
    if (pid < 0) throw SystemError(errno);
    if (pid == 0)
        becomeCommand(spawn, input.get(), outputWrite.get(), reportWrite.get(),
                      spawn.program.empty() ? nullptr : argv.data(), shellArgv.data(), envp.data());
    outputWrite.reset();
    reportWrite.reset();

    Report failure{};
    ssize_t n;
    while ((n = ::read(reportRead.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof failure)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw SystemError(failure.error, reportText(spawn, failure.stage));
    }
    Child child;
    child.pid = pid;
    child.pidfd = pinChild(pid);
    ::fcntl(outputRead.get(), F_SETFL, ::fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
    child.output = std::move(outputRead);
    return child;
}

}  // namespace orvalo
