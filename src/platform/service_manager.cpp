#include "platform/service_manager.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <pwd.h>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "base/error.h"
#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/descriptor_wait.h"
#include "platform/process_identity.h"
#include "platform/service_supervisor.h"
#include "platform/strict_modes.h"
#include "platform/unique_fd.h"
#include "platform/user_account.h"

namespace orvalo {

const char* serviceStateName(ServiceState state) {
    switch (state) {
        case ServiceState::NotInstalled: return "not installed";
        case ServiceState::Stopped: return "stopped";
        case ServiceState::Running: return "running";
        case ServiceState::Paused: return "paused";
    }
    return "unknown";
}

namespace {

constexpr const char* kStatusFileVariable = "ORVALO_SERVICE_STATUS_FILE";
// How the watch (service_supervisor.h) words a crash in the status file.
constexpr const char* kFailed = "failed: ";

// A process that exists and is not a zombie.
bool processAlive(pid_t pid) { return !processStartTime(pid).empty(); }

// A live process running the given program.
bool processRunning(pid_t pid, const std::filesystem::path& program) {
    if (!processAlive(pid)) return false;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && std::filesystem::equivalent(exe, program, ec);
}

// How long a stop may take: the service's six seconds, the close grace of its
// runs, and room to spare. ORVALO_SCM_STOP_SECONDS shortens it for tests.
std::chrono::seconds stopLimit() {
    if (const char* text = std::getenv("ORVALO_SCM_STOP_SECONDS"); text && std::atoi(text) > 0)
        return std::chrono::seconds(std::atoi(text));
    return std::chrono::seconds(60);
}

// A record of the direct backend, read only when nobody but its user (or root)
// could have written it: a root manager starts the Program= it names and signals
// the pid it holds. Empty when the file does not exist; a link is refused.
constexpr std::size_t kMostRecordBytes = 65536;

std::string readRecord(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return "";
        if (errno == ELOOP)
            throw Error("The service's records cannot be trusted: " + path.string() + " is a symbolic link");
        throw Error("The service's record " + path.string() + " cannot be read: " + std::strerror(errno));
    }
    try {
        requireTrustedDescriptor(fd.get(), path, ::geteuid());
    } catch (const UntrustedPathError& e) {
        throw Error(std::string("The service's records cannot be trusted: ") + e.what());
    }
    std::string text;
    // One byte more than a record may have tells one that is too large.
    readOpenFile(fd.get(), path, text, kMostRecordBytes + 1);
    if (text.size() > kMostRecordBytes) throw Error("The service's record " + path.string() + " is too large");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int runSystemctl(const std::string& arguments) {
    const std::string user = ::geteuid() == 0 ? "" : " --user";
    return std::system(("systemctl" + user + " " + arguments + " >/dev/null 2>&1").c_str());
}

bool systemdRunning() { return std::filesystem::exists("/run/systemd/system"); }

// Starts the program as a process of its own (a child of init, not of ours), with
// exactly this environment (not even the shell's own PWD and OLDPWD), umask 022, the root folder as its working folder
// and its output to /dev/null; its pid.
pid_t startDetached(const std::filesystem::path& program, const std::vector<std::string>& environment) {
    ChildOptions options;
    // "$!" is the pid of the background job, which execs the program: the service.
    options.commandLine = "umask 022; cd / && unset OLDPWD PWD && " + shellQuoted(program.string()) +
                          " </dev/null >/dev/null 2>&1 & echo $!";
    options.environment = environment;
    options.captureOutput = true;
    options.captureErrors = false;
    Child shell = startChild(options);
    std::string output;
    bool cut = false;
    // The shell prints the pid and ends at once; its output ends with it.
    const Deadline giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shell.output) {
        pollfd ready{shell.output.get(), POLLIN, 0};
        if (pollUntil({&ready, 1}, giveUp) == 0) break;
        drainPipe(shell.output, output, 64, cut);
    }
    if (!waitForChild(shell, giveUp)) endChild(shell);
    const std::optional<std::int64_t> pid = parseInteger(trimWhitespace(output));
    if (!pid || *pid <= 0) throw Error("The service could not be started: the shell that starts it failed");
    return static_cast<pid_t>(*pid);
}

// ---- direct backend ----

class DirectServiceManager final : public ServiceManager {
public:
    explicit DirectServiceManager(std::filesystem::path dir) : dir_(std::move(dir)) {}

    void install(const ServiceRegistration& r) override {
        requireTrustedFolder();
        if (std::filesystem::exists(record(r.name))) throw Error(kServiceExists);
        std::string text = "Name=" + r.name + "\nDisplayName=" + r.displayName + "\nProgram=" + r.program.string() +
                           "\nStart=" + (r.automaticStart ? "auto" : "demand") +
                           "\nWaitHint=" + std::to_string(r.waitHint.count()) + "\n";
        if (r.home) text += "Home=" + *r.home + "\n";
        writeFileAtomically(record(r.name), text);
    }

    void uninstall(const std::string& name) override {
        requireTrustedFolder();
        if (!std::filesystem::exists(record(name))) throw Error(kServiceMissing);
        // The pid and status records go with it, unless the service still runs:
        // they are then all that names the process.
        if (!running(name, load(name))) {
            std::filesystem::remove(pidFile(name));
            std::filesystem::remove(statusFile(name));
            std::filesystem::remove(crashFileOf(statusFile(name)));
        }
        std::filesystem::remove(record(name));
    }

    void start(const std::string& name) override {
        const auto values = load(name);
        if (running(name, values)) throw Error("An instance of the service is already running");
        const std::filesystem::path program = values.at("Program");
        try {
            requireTrustedPaths({program}, ::geteuid());
        } catch (const UntrustedPathError& e) {
            throw Error(std::string("The service's program cannot be trusted: ") + e.what());
        }
        std::filesystem::remove(statusFile(name));
        std::filesystem::remove(crashFileOf(statusFile(name)));
        std::vector<std::string> environment = directServiceEnvironment();
        environment.push_back(std::string(kStatusFileVariable) + "=" + statusFile(name).string());
        if (values.count("Home")) environment.push_back("ORVALO_HOME=" + values.at("Home"));
        const pid_t pid = startDetached(program, environment);
        // The start time names this process even after its pid is given to another.
        writeFileAtomically(pidFile(name), std::to_string(pid) + " " + processStartTime(pid) + "\n");
        // Started once the service says it runs, or has given up. The process that
        // becomes the service execs it only after its pid is known, so wait on the
        // process itself, not on the program it runs yet.
        waitFor([&] { return !processAlive(pid) || readRecord(statusFile(name)) == "running"; }, values);
        if (!running(name, values)) throw Error("The service did not start: see slog.txt and the system log");
    }

    void stop(const std::string& name) override {
        const auto values = load(name);
        const pid_t pid = pidOf(name);
        const UniqueFd process = signalRunning(name, values, SIGTERM);
        // The stop sequence takes six seconds plus the bounded waits of its runs; the
        // pidfd becomes readable when the process ends.
        const std::chrono::seconds limit = stopLimit();
        pollfd ended{process.get(), POLLIN, 0};
        pollUntil({&ended, 1}, std::chrono::steady_clock::now() + limit);
        if (running(name, values))
            throw Error("The service did not stop within " + std::to_string(limit.count()) +
                        " s; it still runs as process " + std::to_string(pid));
    }

    void reload(const std::string& name) override { signalRunning(name, load(name), SIGHUP); }
    void pause(const std::string& name) override { signal(name, SIGUSR1, "paused"); }

    // Nothing here starts the service at boot: the note says how to get that.
    std::string installNote() override {
        std::map<std::string, std::string> values;
        try {
            values = load("Orvalo");
        } catch (const std::exception&) {
            return "";
        }
        const std::filesystem::path program = values.count("Program") ? values.at("Program") : "OrvaloS";
        std::string line = "@reboot ";
        if (values.count("Home")) line += "ORVALO_HOME=" + values.at("Home") + " ";
        if (const char* dir = std::getenv("ORVALO_SCM_DIR"); dir && *dir)
            line += "ORVALO_SCM_DIR=" + std::string(dir) + " ";
        line += (program.parent_path() / "orvaloctl").string() + " service start";
        return "No systemd runs here, so nothing starts the service again after a reboot. Where systemd runs, "
               "service install makes a unit that starts it at boot; here, add this line to " +
               currentUserAccount().name + "'s crontab (crontab -e):\n" + line;
    }
    void resume(const std::string& name) override { signal(name, SIGUSR2, "running"); }

    void setAutomaticStart(const std::string& name, bool automatic) override {
        requireTrustedFolder();
        std::string text = readRecord(record(name));
        if (text.empty()) throw Error(kServiceMissing);
        const auto at = text.find("Start=");
        text.replace(at, text.find('\n', at) - at, std::string("Start=") + (automatic ? "auto" : "demand"));
        writeFileAtomically(record(name), text + "\n");
    }

    ServiceState query(const std::string& name) override {
        requireTrustedFolder();
        if (!std::filesystem::exists(record(name))) return ServiceState::NotInstalled;
        const auto values = load(name);
        if (!running(name, values)) return ServiceState::Stopped;
        const std::string status = readRecord(statusFile(name));
        // Its watch waits to start it again after a crash.
        if (status.starts_with(kFailed)) return ServiceState::Stopped;
        return status == "paused" ? ServiceState::Paused : ServiceState::Running;
    }

    std::optional<Failure> lastFailure(const std::string& name) override {
        requireTrustedFolder();
        if (!std::filesystem::exists(record(name))) return std::nullopt;
        const bool up = running(name, load(name));
        const std::string status = readRecord(statusFile(name));
        if (status.starts_with(kFailed)) return Failure{status.substr(std::string_view(kFailed).size()), true};
        // Ended while it said it ran, and nothing was left to say how: its watch was
        // killed along with it.
        if (!up && (status == "running" || status == "paused" || status == "starting"))
            return Failure{"ended without stopping (the watch that restarts it ended too)", true};
        const std::string crash = readRecord(crashFileOf(statusFile(name)));
        if (crash.starts_with(kFailed)) return Failure{crash.substr(std::string_view(kFailed).size()), false};
        return std::nullopt;
    }

private:
    std::filesystem::path record(const std::string& name) const { return dir_ / (name + ".service"); }
    std::filesystem::path pidFile(const std::string& name) const { return dir_ / (name + ".pid"); }
    std::filesystem::path statusFile(const std::string& name) const { return dir_ / (name + ".status"); }

    // Sends the signal to the recorded service; its pidfd, which names the process
    // for good: it is pinned before it is checked to be the service. Error when the
    // service does not run.
    UniqueFd signalRunning(const std::string& name, const std::map<std::string, std::string>& values, int sig) const {
        UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pidOf(name), 0)));
        if (!process || !running(name, values)) throw Error("The service has not been started");
        ::syscall(SYS_pidfd_send_signal, process.get(), sig, nullptr, 0);
        return process;
    }
    // The records' folder, and each folder above it, may be changed by nobody but
    // this user and root.
    void requireTrustedFolder() const {
        try {
            requireTrustedPaths({dir_}, ::geteuid());
        } catch (const UntrustedPathError& e) {
            throw Error(std::string("The service's records cannot be trusted: ") + e.what());
        }
    }
    std::map<std::string, std::string> load(const std::string& name) const {
        requireTrustedFolder();
        const std::string text = readRecord(record(name));
        if (text.empty()) throw Error(kServiceMissing);
        std::map<std::string, std::string> values;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            const auto eq = line.find('=');
            if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
            start = end + 1;
        }
        return values;
    }
    // The recorded pid and start time; a record without its start time names nobody.
    std::pair<pid_t, std::string> recorded(const std::string& name) const {
        const std::string text = readRecord(pidFile(name));
        const std::vector<std::string_view> words = splitWords(text);
        const std::optional<std::int64_t> pid = words.size() >= 2 ? parseInteger(words[0]) : std::nullopt;
        if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max()) return {-1, ""};
        return {static_cast<pid_t>(*pid), std::string(words[1])};
    }
    pid_t pidOf(const std::string& name) const { return recorded(name).first; }
    // The service is the recorded process: the same pid, start time and program.
    bool running(const std::string& name, const std::map<std::string, std::string>& values) const {
        const auto [pid, started] = recorded(name);
        return processRunning(pid, values.at("Program")) && processStartTime(pid) == started;
    }
    template <typename Done>
    void waitFor(Done done, const std::map<std::string, std::string>& values,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        (void)values;
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void signal(const std::string& name, int sig, const char* state) {
        const auto values = load(name);
        if (!running(name, values)) throw Error("The service has not been started");
        ::kill(pidOf(name), sig);
        waitFor([&] { return readRecord(statusFile(name)) == state; }, values);
    }

    std::filesystem::path dir_;
};

// ---- systemd backend ----

class SystemdServiceManager final : public ServiceManager {
public:
    void install(const ServiceRegistration& r) override {
        if (std::filesystem::exists(unitFile())) throw Error(kServiceExists);
        writeFileAtomically(unitFile(), systemdUnitText(r, ::geteuid() != 0), 0644,
                            FileModes::Always);  // systemd's own files are readable
        if (runSystemctl("daemon-reload") != 0) throw Error("systemctl daemon-reload failed");
    }
    void uninstall(const std::string&) override {
        if (!std::filesystem::exists(unitFile())) throw Error(kServiceMissing);
        runSystemctl("disable orvalo.service");
        std::filesystem::remove(unitFile());
        runSystemctl("daemon-reload");
    }
    void start(const std::string&) override { check(runSystemctl("start orvalo.service"), "start"); }
    void stop(const std::string&) override { check(runSystemctl("stop orvalo.service"), "stop"); }
    void reload(const std::string&) override { check(runSystemctl("reload orvalo.service"), "reload"); }
    void pause(const std::string&) override { check(runSystemctl("kill --signal=SIGUSR1 orvalo.service"), "pause"); }
    void resume(const std::string&) override {
        check(runSystemctl("kill --signal=SIGUSR2 orvalo.service"), "continue");
    }
    void setAutomaticStart(const std::string&, bool automatic) override {
        check(runSystemctl(automatic ? "enable orvalo.service" : "disable orvalo.service"), "enable");
    }
    ServiceState query(const std::string&) override {
        if (!std::filesystem::exists(unitFile())) return ServiceState::NotInstalled;
        return runSystemctl("is-active --quiet orvalo.service") == 0 ? ServiceState::Running : ServiceState::Stopped;
    }
    std::string installNote() override { return systemdLingerNote(::geteuid()); }
    std::optional<Failure> lastFailure(const std::string&) override {
        if (!std::filesystem::exists(unitFile()) || runSystemctl("is-failed --quiet orvalo.service") != 0)
            return std::nullopt;
        return Failure{"failed; systemctl status orvalo.service says how", true};
    }

private:
    static std::filesystem::path unitFile() {
        if (::geteuid() == 0) return "/etc/systemd/system/orvalo.service";
        const char* home = std::getenv("HOME");
        return std::filesystem::path(home ? home : "/") / ".config/systemd/user/orvalo.service";
    }
    static void check(int status, const char* what) {
        if (status != 0) throw Error(std::string("systemctl ") + what + " failed");
    }
};

// LANG and the LC_ variables of the machine's locale settings, as systemd and a
// login give them; none when the machine has none.
std::vector<std::string> machineLocale() {
    std::vector<std::string> locale;
    for (const char* file : {"/etc/locale.conf", "/etc/default/locale"}) {
        std::string text;
        try {
            if (!readWholeFile(file, text, 65536, true)) continue;
        } catch (const Error&) {
            continue;
        }
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string line(trimWhitespace(std::string_view(text).substr(start, end - start)));
            start = end + 1;
            if (line.size() > 2 && line.front() != '#' && (line.rfind("LANG=", 0) == 0 || line.rfind("LC_", 0) == 0)) {
                const auto equals = line.find('=');
                std::string value = line.substr(equals + 1);
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                if (!value.empty()) locale.push_back(line.substr(0, equals + 1) + value);
            }
        }
        if (!locale.empty()) break;
    }
    return locale;
}

std::filesystem::path directDir() {
    if (const char* dir = std::getenv("ORVALO_SCM_DIR"); dir && *dir) return dir;
    if (::geteuid() == 0) return "/var/lib/orvalo";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local/state/orvalo";
}

}  // namespace

std::string systemdLingerNote(uid_t user, const std::filesystem::path& lingerFolder) {
    if (user == 0) return "";
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    std::string name = std::to_string(user);
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        name = found->pw_name;
    std::error_code ec;
    if (std::filesystem::exists(lingerFolder / name, ec)) return "";
    return "The service runs while " + name +
           " is logged in. To keep it running after logout and start it at boot, "
           "run: loginctl enable-linger " +
           name;
}

namespace {

// A value in double quotes as systemd reads it: backslash and quote escaped and
// "%" (specifiers) doubled. (A program path takes no "$" variables, so a "$" in it
// stays as it is.)
std::string systemdQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += c;
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string systemdUnitText(const ServiceRegistration& r, bool userUnit) {
    std::string text = "[Unit]\nDescription=" + r.displayName +
                       "\n\n[Service]\nType=notify\nExecStart=" + systemdQuoted(r.program.string()) + "\n";
    if (r.home) text += "Environment=" + systemdQuoted("ORVALO_HOME=" + *r.home) + "\n";
    // A service that fails (a full disk after a reboot) is started again, every 10 s.
    // A reload has the service read its list again, its runs going on.
    text += "ExecReload=/bin/kill -HUP $MAINPID\n";
    text +=
        "Restart=on-failure\nRestartSec=10s\nKillMode=process\nTimeoutStartSec=" + std::to_string(r.waitHint.count()) +
        "ms\nTimeoutStopSec=5min\n\n[Install]\nWantedBy=" + (userUnit ? "default.target" : "multi-user.target") + "\n";
    return text;
}

std::unique_ptr<ServiceManager> ServiceManager::forEnvironment() {
    const char* forced = std::getenv("ORVALO_SCM");
    const std::string choice = forced ? forced : "";
    if (choice == "systemd" || (choice.empty() && systemdRunning())) return std::make_unique<SystemdServiceManager>();
    return std::make_unique<DirectServiceManager>(directDir());
}

std::vector<std::string> directServiceEnvironment() {
    const UserAccount user = currentUserAccount();
    std::vector<std::string> environment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                            "HOME=" + user.home, "LOGNAME=" + user.name, "USER=" + user.name};
    for (std::string& variable : machineLocale()) environment.push_back(std::move(variable));
    // The watcher's tick, which tests of the whole service shorten.
    if (const char* tick = std::getenv("ORVALO_TICK_MS"); tick != nullptr)
        environment.push_back(std::string("ORVALO_TICK_MS=") + tick);
    return environment;
}

std::optional<std::filesystem::path> directStatusFile() {
    const char* file = std::getenv(kStatusFileVariable);
    if (file == nullptr || *file == '\0') return std::nullopt;
    return std::filesystem::path(file);
}

bool startedByServiceManager() {
    return std::getenv(kStatusFileVariable) != nullptr || std::getenv("NOTIFY_SOCKET") != nullptr ||
           std::getenv("INVOCATION_ID") != nullptr;
}

void reportServiceStatus(const std::string& status, bool ready) {
    if (const char* file = std::getenv(kStatusFileVariable); file && *file) {
        try {
            writeFileAtomically(file, status + "\n");
        } catch (const Error&) {
        }
    }
    if (const char* socketPath = std::getenv("NOTIFY_SOCKET"); socketPath && *socketPath) {
        // The sd_notify protocol: one datagram to the socket systemd names.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
        if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
        const std::string message =
            (ready ? "READY=1\n" : "") + std::string(status == "stopping" ? "STOPPING=1\n" : "") + "STATUS=" + status;
        ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(socketPath)));
        ::close(fd);
    }
}

}  // namespace orvalo
