// The service program end to end: OrvaloS registered and started through the direct
// backend in a temporary program folder, with real commands, files and a web server.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <optional>
#include <spawn.h>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "eventlist/csv_data_set.h"
#include "eventlist/run_options.h"
#include "eventlist/stored_event.h"
#include "execution/run_history.h"
#include "schedule/schedule_text_store.h"
#include "platform/process_identity.h"
#include "platform/service_manager.h"
#include "platform/user_account.h"
#include "support/build_paths.h"
#include "support/python_server.h"
#include "support/silent_server.h"
#include "support/kept_commands.h"
#include "support/test_helpers.h"
#include "support/temp_folder.h"

extern char** environ;

namespace orvalo {
namespace {

using namespace std::chrono_literals;

const std::string kEverySecond =
    "# Schedule: Generic\r\nStart.Date = 2020/01/01\r\nStart.Time = 00:00:00.000\r\n# Schedule: Recurring info\r\n"
    "Recur type = srkDaily\r\n# Schedule: End info\r\nEnd type = sekNone\r\n# Schedule: Day frequency\r\n"
    "Frequency start = 00:00:00.000\r\nFrequency end = 23:59:59.999\r\nFrequency interval = 00:00:01.000\r\n"
    "# Schedule: Daily info\r\nDaily interval = 1\r\n";

class OrvaloServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVALO_HOME", home_.path().c_str(), 1);
        ::setenv("ORVALO_SCM", "direct", 1);
        ::setenv("ORVALO_SCM_DIR", scm_.path().c_str(), 1);
        ::setenv("ORVALO_TICK_MS", "200", 1);
        manager_ = ServiceManager::forEnvironment();
    }
    void TearDown() override {
        if (manager_->query("Orvalo") == ServiceState::Running || manager_->query("Orvalo") == ServiceState::Paused)
            manager_->stop("Orvalo");
        for (const char* name : {"ORVALO_HOME", "ORVALO_SCM", "ORVALO_SCM_DIR", "ORVALO_TICK_MS"}) ::unsetenv(name);
    }
    // Runs OrvaloS with the arguments; returns its exit status and output.
    std::pair<int, std::string> orvaloS(const std::string& arguments, const char* program = "OrvaloS") {
        const std::string command = test::binDir() + "/" + program + " " + arguments + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        const int status = ::pclose(pipe);
        return {WEXITSTATUS(status), output};
    }
    void writeList(const std::vector<StoredEvent>& records) { writeEventListFile(home_ / "sl.csv", records); }
    StoredEvent everySecond(const std::string& command, long long kill = 0) {
        StoredEvent r = makeTimeEvent(0, {"Tick", command, "Normal", static_cast<double>(kill)}, "d", kEverySecond);
        r.active = "Enabled";
        return r;
    }
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = 15s) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    std::size_t lines(const char* name) {
        const std::string text = test::readFile(home_ / name);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string slog() { return test::readFile(home_ / "slog.txt"); }
    // How often part stands in text.
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // OrvaloS -console in the foreground on home_, its output in a file; prefix is
    // shell text put before the program (e.g. "ulimit -f 2;"), wrapper a program
    // that runs it (e.g. setpriv).
    class ConsoleService {
    public:
        // errorsOnly: the output file gets the standard error alone (the system log's
        // lines), not the log's copy on the standard output.
        ConsoleService(const std::filesystem::path& home, const std::filesystem::path& output,
                       const std::string& prefix = "", const std::string& wrapper = "", bool errorsOnly = false)
            : output_(output) {
            const std::string command =
                prefix + " exec " + wrapper + " " + test::binDir() + "/OrvaloS -console " +
                (errorsOnly ? ">/dev/null 2>" + output.string() : ">" + output.string() + " 2>&1");
            std::vector<std::string> environment;
            for (char** e = environ; *e != nullptr; ++e)
                if (!std::string_view(*e).starts_with("ORVALO_HOME=")) environment.emplace_back(*e);
            environment.push_back("ORVALO_HOME=" + home.string());
            std::vector<char*> envp;
            for (std::string& variable : environment) envp.push_back(variable.data());
            envp.push_back(nullptr);
            const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
            if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0)
                throw std::runtime_error("cannot start OrvaloS");
        }
        ~ConsoleService() {
            if (!status_) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        pid_t pid() const { return pid_; }
        // The exit status once it has ended within limit.
        std::optional<int> waitExit(std::chrono::milliseconds limit) {
            const auto giveUp = std::chrono::steady_clock::now() + limit;
            while (!status_ && std::chrono::steady_clock::now() < giveUp) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_)
                    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
                else std::this_thread::sleep_for(10ms);
            }
            return status_;
        }
        std::string output() const { return test::readFile(output_); }
        int threads() const {
            const std::string status = test::readFile("/proc/" + std::to_string(pid_) + "/status");
            const auto at = status.find("Threads:");
            return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8));
        }

    private:
        std::filesystem::path output_;
        pid_t pid_ = -1;
        std::optional<int> status_;
    };
    bool serviceReady() { return slog().find("Service init OK") != std::string::npos; }

    test::TempFolder home_;
    test::TempFolder scm_;
    std::unique_ptr<ServiceManager> manager_;
};

TEST_F(OrvaloServiceTest, InstallAndUninstallSwitches) {
    EXPECT_EQ(orvaloS("-install -silent"), (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Stopped);
    EXPECT_EQ(orvaloS("-INSTALL"),
              (std::pair<int, std::string>{1,
                                           "Service \"Orvalo\" failed to install with error: \"The specified service "
                                           "already exists\"\n"}));
    EXPECT_EQ(orvaloS("/uninstall"), (std::pair<int, std::string>{0, "Service uninstalled successfully\n"}));
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::NotInstalled);
    EXPECT_EQ(orvaloS("-uninstall -silent").first, 1);
    const auto [status, output] = orvaloS("");
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("could not connect to the service controller"), std::string::npos) << output;
}

TEST_F(OrvaloServiceTest, RunsTimeFileAndWebEventsAndStopsCleanly) {
    test::TempFolder site;
    test::writeFile(site / "status.html", "state: READY\n");
    test::PythonServer http("http_server.py", {site.path().string()});
    FileCondition file;
    file.path = (home_ / "trigger").string();
    StoredEvent fileEvent = makeFileEvent(1000, {"File", "touch " + (home_ / "fileRan").string(), "Normal", 0}, file);
    fileEvent.active = "Enabled";
    WebCondition web;
    web.url = http.url("/status.html");
    web.searchText = "READY";
    StoredEvent webEvent = makeWebEvent(10000, {"Web", "touch " + (home_ / "webRan").string(), "Normal", 0}, web);
    webEvent.active = "Enabled";
    writeList({everySecond("date +%s.%N >> " + (home_ / "ticks").string()), fileEvent, webEvent});

    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    manager_->start("Orvalo");
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Running);
    EXPECT_TRUE(waitFor([&] { return lines("ticks") >= 3; }));
    test::writeFile(home_ / "trigger", "go");
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "fileRan"); }));
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "webRan"); }));
    // The page came through the network helper: the service never loads libcurl.
    const std::string pidFile = test::readFile(scm_ / "Orvalo.pid");
    const std::string maps = test::readFile("/proc/" + pidFile.substr(0, pidFile.find(' ')) + "/maps");
    EXPECT_NE(maps.find("OrvaloS"), std::string::npos);
    EXPECT_EQ(maps.find("libcurl"), std::string::npos);

    manager_->pause("Orvalo");
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Paused);
    const std::size_t before = lines("ticks");
    EXPECT_TRUE(waitFor([&] { return lines("ticks") >= before + 2; }));  // events go on while paused
    manager_->resume("Orvalo");
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Running);

    const auto stopStart = std::chrono::steady_clock::now();
    manager_->stop("Orvalo");
    const auto took = std::chrono::steady_clock::now() - stopStart;
    EXPECT_LE(took, 8s);  // at most the six seconds, while a tick's command goes
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Stopped);

    CsvDataSet list;
    configureEventListTable(list, (home_ / "sl.csv").string(), false);
    list.open();
    for (list.first(); !list.eof(); list.next()) EXPECT_EQ(list.value("STATE"), "Waiting") << list.value("ID");
    EXPECT_NE(slog().find(" ====== Start service ============== \r\n"), std::string::npos);
    EXPECT_NE(slog().find("Service init OK"), std::string::npos);
    // Each run's end and the stop are in the service's own log too.
    EXPECT_NE(slog().find(":Event 0 (Tick) ended: exit 0 after "), std::string::npos);
    EXPECT_NE(slog().find(":Event 1000 (File) ended: exit 0 after "), std::string::npos);
    EXPECT_NE(slog().find(":The service stops\r\n"), std::string::npos);
    EXPECT_TRUE(slog().ends_with(":The service has stopped\r\n")) << slog().substr(slog().size() - 200);

    // The uninstall of the stopped service takes every record of it along.
    ASSERT_EQ(orvaloS("-uninstall -silent").first, 0);
    EXPECT_TRUE(std::filesystem::is_empty(scm_.path()));
}

// With [METRICS] File the service keeps a Prometheus text file, replaced after
// runs: promtool accepts it, its counts follow the runs the history holds, and
// orvaloctl metrics prints the same figures for each event.
TEST_F(OrvaloServiceTest, TheServiceKeepsAMetricsFileThatPromtoolAccepts) {
    StoredEvent failing = everySecond("exit 3");
    failing.name = "Fails \"loudly\"";
    StoredEvent fine = makeTimeEvent(1, {"Fine", "true", "Normal", 0}, "d", kEverySecond);
    fine.active = "Enabled";
    writeList({failing, fine});
    const std::filesystem::path metrics = home_ / "metrics" / "orvalo.prom";
    std::filesystem::create_directories(metrics.parent_path());
    test::writeFile(home_ / "Orvalo.ini", "[METRICS]\nFile=" + metrics.string() + "\n");
    const auto count = [](const std::string& text, const std::string& sample) {
        const auto at = text.find(sample + " ");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + sample.size() + 1));
    };
    const std::string failures = "orvalo_event_runs{id=\"0\",name=\"Fails \\\"loudly\\\"\",result=\"failure\"}";
    const std::string successes = "orvalo_event_runs{id=\"1\",name=\"Fine\",result=\"success\"}";
    {
        ConsoleService service(home_.path(), home_ / "console.txt");
        ASSERT_TRUE(waitFor(
            [&] {
                const std::string text = std::filesystem::exists(metrics) ? test::readFile(metrics) : "";
                return count(text, failures) >= 3 && count(text, successes) >= 3;
            },
            30s))
            << (std::filesystem::exists(metrics) ? test::readFile(metrics) : "no file");
        const std::string text = test::readFile(metrics);
        for (const char* expected :
             {"orvalo_event_last_exit_status{id=\"0\",name=\"Fails \\\"loudly\\\"\"} 3\n",
              "orvalo_event_last_exit_status{id=\"1\",name=\"Fine\"} 0\n", "orvalo_events_loaded 2\n",
              "orvalo_runs_refused_by_limits_total 0\n", "orvalo_history_write_failures_total 0\n",
              "# TYPE orvalo_event_next_due_timestamp_seconds gauge\norvalo_event_next_due_timestamp_seconds{id=\"0\""})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        EXPECT_EQ(::system(("promtool check metrics < " + metrics.string() + " 2>&1").c_str()), 0) << text;
        EXPECT_EQ(std::filesystem::status(metrics).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        ::kill(service.pid(), SIGTERM);
        ASSERT_TRUE(service.waitExit(20s));
    }
    // The history's rows and orvaloctl's figures agree, run for run, once the
    // keepers of the last runs have written their ends.
    RunHistory history(home_ / RunHistory::kFileName, false);
    long long failed = 0, succeeded = 0;
    HistoryQuery all;
    all.limit = 100'000;
    EXPECT_TRUE(waitFor([&] {
        const std::vector<HistoryRun> runs = history.runs(all);
        return std::all_of(runs.begin(), runs.end(), [](const HistoryRun& run) { return run.end || run.lost; });
    }));
    for (const HistoryRun& run : history.runs(all)) {
        if (run.start.event == 0 && run.end && run.end->exitCode == 3) ++failed;
        if (run.start.event == 1 && runSucceeded(run)) ++succeeded;
    }
    std::filesystem::copy_file(home_ / "sl.csv", home_ / "L.csv");
    std::FILE* pipe = ::popen((test::binDir() + "/orvaloctl metrics").c_str(), "r");
    std::string printed;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << printed;
    EXPECT_EQ(count(printed, failures), failed) << printed;
    EXPECT_EQ(count(printed, successes), succeeded) << printed;
    EXPECT_EQ(printed.find("orvalo_events_loaded"), std::string::npos);  // the service's own figures
    const std::string check = "promtool check metrics >/dev/null 2>&1 <<'EOF'\n" + printed + "EOF\n";
    EXPECT_EQ(::system(check.c_str()), 0);
}

TEST_F(OrvaloServiceTest, AStopEndsACommandWaitingForItsKillTime) {
    StoredEvent event = everySecond("echo $$ > " + (home_ / "pid").string() + "; exec sleep 1000", 1000);
    event.log = "1";
    writeList({event});
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    manager_->start("Orvalo");
    ASSERT_TRUE(waitFor([&] { return lines("pid") >= 1; }));
    const pid_t pid = std::stoi(test::readFile(home_ / "pid"));
    manager_->stop("Orvalo");
    // Gone, or a zombie the service no longer had time to reap before it ended.
    const std::string folder = "/proc/" + std::to_string(pid);
    EXPECT_TRUE(!std::filesystem::exists(folder) || test::readFile(folder + "/stat").find(") Z") != std::string::npos);
    EXPECT_NE(slog().find("Terminate event0"), std::string::npos);
}

TEST_F(OrvaloServiceTest, ABrokenScheduleStopsTheStartWithTheStoresMessage) {
    StoredEvent event = everySecond("true");
    event.cfgSave = "# Schedule: Generic\r\nStart.Date = 2020/02/30\r\n";
    writeList({event});
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    EXPECT_THROW(manager_->start("Orvalo"), Error);
    EXPECT_NE(slog().find("Service failed on execute: Event 0: Invalid argument to date encode"), std::string::npos)
        << slog();
}

TEST_F(OrvaloServiceTest, UninstallLeavesARunningServiceRunning) {
    writeList({});
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    manager_->start("Orvalo");
    const pid_t pid = std::stoi(test::readFile(scm_ / "Orvalo.pid"));
    ASSERT_EQ(orvaloS("-uninstall -silent").first, 0);
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::NotInstalled);
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(scm_ / "Orvalo.pid"));  // what still names the running process
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitFor([&] {
        const std::string folder = "/proc/" + std::to_string(pid);
        return !std::filesystem::exists(folder) || test::readFile(folder + "/stat").find(") Z") != std::string::npos;
    }));
}

// A stop with nothing running ends at once, also when a run falls due inside the
// six seconds: from the stop request on nothing fires (once, such a run kept the
// service for its whole kill time, and every stop took six seconds).
TEST_F(OrvaloServiceTest, NothingFiresOnceAStopIsAskedFor) {
    const LocalDateTime due =
        toLocalDateTime(std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::now() + 4s));
    char start[128];
    std::snprintf(start, sizeof start,
                  "# Schedule: Generic\r\nStart.Date = %04d/%02d/%02d\r\nStart.Time = %02d:%02d:%02d.000\r\n"
                  "# Schedule: Recurring info\r\nRecur type = srkOneShot\r\n",
                  due.year, due.month, due.day, due.hour, due.minute, due.second);
    StoredEvent once = makeTimeEvent(0, {"Once", "touch " + (home_ / "ran").string(), "Normal", 1}, "d", start);
    once.active = "Enabled";
    writeList({once});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    // Asked to stop two seconds before the run is due.
    const auto dueAt = std::chrono::system_clock::now() + 4s;
    std::this_thread::sleep_until(std::chrono::system_clock::now() + (dueAt - std::chrono::system_clock::now()) / 2);
    const auto asked = std::chrono::steady_clock::now();
    ::kill(service.pid(), SIGTERM);
    ASSERT_EQ(service.waitExit(30s), 0) << service.output();
    const auto took = std::chrono::steady_clock::now() - asked;
    std::printf("stop took %lld ms with a run due inside the six seconds\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 2s);
    std::this_thread::sleep_until(dueAt + 1s);
    EXPECT_FALSE(std::filesystem::exists(home_ / "ran"));
}

// A stop waits only for what still goes, the six seconds at most: a command
// without a kill time is left to its keeper at once; a mail being sent (to a
// server that never answers) holds the stop for the six seconds, then ends.
TEST_F(OrvaloServiceTest, AStopWaitsSixSecondsAtMostAndOnlyForWhatGoes) {
    test::SilentServer smtp;
    for (const bool mailing : {false, true}) {
        std::filesystem::remove(home_ / "started");
        StoredEvent event = everySecond("touch " + (home_ / "started").string() + "; sleep 30");
        if (mailing) {
            event.email = "1";
            test::writeFile(home_ / "Orvalo.ini",
                            "[MAIN]\nemail=ops@example.org\n[MAIL]\nEEmail=orvalo@example.org\n"
                            "ESMTP=127.0.0.1:" +
                                std::to_string(smtp.port()) + "\n");
        }
        writeList({event});
        ConsoleService service(home_.path(), home_ / "out.txt");
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "started"); }));
        const auto asked = std::chrono::steady_clock::now();
        ::kill(service.pid(), SIGTERM);
        ASSERT_EQ(service.waitExit(30s), 0) << service.output();
        const auto took = std::chrono::steady_clock::now() - asked;
        if (mailing) {
            EXPECT_GE(took, 5900ms);
            EXPECT_LE(took, 9s);
        } else {
            EXPECT_LT(took, 2s);
        }
    }
}

// One service per program folder: a second refuses to start and says why.
// In a container without an init, OrvaloS -console is PID 1, and everywhere it is
// the subreaper of what runs below it: the orphans its commands leave are handed to
// it and reaped, none stays a zombie. In the foreground its log goes to the output.
TEST_F(OrvaloServiceTest, TheServiceReapsTheOrphansBelowIt) {
    const struct {
        const char* name;
        const char* wrapper;
    } cases[] = {{"subreaper", ""}, {"PID 1", "unshare --fork --pid --mount-proc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.wrapper).empty() == false && ::geteuid() != 0) {
            std::printf("skipped: a PID namespace needs root\n");
            continue;
        }
        const auto parents = home_ / "parents.txt";
        std::filesystem::remove(parents);
        std::filesystem::remove(home_ / "slog.txt");
        // The command ends at once; what it left in the background ends later, an orphan.
        writeList({everySecond("(sleep 0.3; exec grep PPid /proc/self/status >> " + parents.string() + ") &")});
        ConsoleService service(home_.path(), home_ / "out.txt", "", c.wrapper);
        ASSERT_TRUE(waitFor([&] { return lines("parents.txt") >= 3; }));
        pid_t orvaloS = service.pid();
        if (!std::string(c.wrapper).empty()) {
            const std::string children = test::readFile("/proc/" + std::to_string(service.pid()) + "/task/" +
                                                        std::to_string(service.pid()) + "/children");
            orvaloS = std::atoi(children.c_str());
        }
        // Zombies of the service that stay: seen twice, a second apart.
        const auto zombies = [&] {
            std::set<pid_t> found;
            for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(orvaloS) + "/task")) {
                std::ifstream list(task.path() / "children");
                for (pid_t pid; list >> pid;) {
                    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
                    if (stat.find(") Z ") != std::string::npos) found.insert(pid);
                }
            }
            return found;
        };
        const std::set<pid_t> first = zombies();
        std::this_thread::sleep_for(1s);
        std::set<pid_t> staying;
        for (const pid_t pid : zombies())
            if (first.count(pid) != 0) staying.insert(pid);
        EXPECT_TRUE(staying.empty()) << staying.size() << " zombies stay";
        const std::string adopter = std::string(c.wrapper).empty() ? std::to_string(orvaloS) : "1";
        const std::string seen = test::readFile(parents);
        EXPECT_NE(seen.find("PPid:\t" + adopter + "\n"), std::string::npos) << seen;
        ::kill(orvaloS, SIGTERM);
        EXPECT_EQ(service.waitExit(20s), 0);
        EXPECT_NE(service.output().find("Service init OK"), std::string::npos) << service.output();
    }
}

TEST_F(OrvaloServiceTest, ASecondServiceOnTheSameFolderRefusesToStart) {
    writeList({});
    ConsoleService first(home_.path(), home_ / "first.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    ConsoleService second(home_.path(), home_ / "second.txt");
    EXPECT_EQ(second.waitExit(10s), 1);
    EXPECT_NE(
        second.output().find("Service failed on execute: Another OrvaloS is already running on the program folder " +
                             home_.path().string()),
        std::string::npos)
        << second.output();
    EXPECT_EQ(::kill(first.pid(), 0), 0);
    // The refusal is the second one's, not a line in the running service's log.
    EXPECT_EQ(slog().find("Another OrvaloS"), std::string::npos) << slog();

    // A folder that ORVALO_HOME names and that does not exist is named.
    ConsoleService nowhere(home_ / "no-such-folder", home_ / "nowhere.txt");
    EXPECT_EQ(nowhere.waitExit(10s), 1);
    EXPECT_NE(
        nowhere.output().find("ORVALO_HOME names " + (home_ / "no-such-folder").string() + ", which is no folder"),
        std::string::npos)
        << nowhere.output();
}

// An idle service keeps only its own code and the C library resident: SQLite goes
// after the start's pruning, libcurl lives in the network helper, and the C++
// library is linked in.
TEST_F(OrvaloServiceTest, AnIdleServiceMapsOnlyTheCLibrary) {
    writeList({});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    ASSERT_TRUE(std::filesystem::exists(home_ / "runs.db"));
    const std::string maps = test::readFile("/proc/" + std::to_string(service.pid()) + "/maps");
    if (maps.find("libasan") != std::string::npos || maps.find("libtsan") != std::string::npos)
        GTEST_SKIP() << "the sanitizers' runtime maps the C++ library";
    for (const char* library : {"libsqlite3", "libcurl", "libstdc++", "libm."})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
    EXPECT_NE(maps.find("libc."), std::string::npos);
}

// What an interrupted save left is removed at start; files of other names stay.
TEST_F(OrvaloServiceTest, LeftoversOfInterruptedSavesAreRemovedAtStart) {
    writeList({});
    for (const char* name : {".sl.csv.Ab12Cd", ".sl.csv.toolong1", "keep.sl.csv.123456", ".L.csv.Ab12Cd"})
        test::writeFile(home_ / name, "x");
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    EXPECT_FALSE(std::filesystem::exists(home_ / ".sl.csv.Ab12Cd"));
    for (const char* name : {".sl.csv.toolong1", "keep.sl.csv.123456", ".L.csv.Ab12Cd"})
        EXPECT_TRUE(std::filesystem::exists(home_ / name)) << name;
}

// A web event against a server that never answers is checked again every period,
// as a busy event always was, each check a helper process of its own and no thread: the
// service's threads stay few. Under the overlap rule "skip" the hanging check holds
// the next ones.
TEST_F(OrvaloServiceTest, AHangingWebCheckHoldsTheNextOnlyUnderItsOverlapRule) {
    test::SilentServer silent;
    for (const Overlap overlap : {Overlap::Parallel, Overlap::Skip}) {
        SCOPED_TRACE(overlapName(overlap));
        WebCondition web;
        web.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
        web.searchText = "x";
        web.checkMinutes = "1";  // every six ticks
        StoredEvent event = makeWebEvent(10000, {"Web", "true", "Normal", 0}, web);
        event.active = "Enabled";
        event.runOverlap = overlapName(overlap);
        writeList({event});
        std::filesystem::remove(home_ / "slog.txt");
        ::setenv("ORVALO_TICK_MS", "50", 1);
        ConsoleService service(home_.path(), home_ / "out.txt");
        ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
        std::this_thread::sleep_for(3s);  // ten checks due
        const int threads = service.threads();
        EXPECT_GT(threads, 0);
        EXPECT_LE(threads, 4) << "threads";
        const std::string log = slog();
        std::size_t checks = 0;
        for (auto at = log.find("Active event 10000 "); at != std::string::npos;
             at = log.find("Active event 10000 ", at + 1))
            ++checks;
        if (overlap == Overlap::Skip) EXPECT_EQ(checks, 1u);
        else EXPECT_GE(checks, 5u);
        ::kill(service.pid(), SIGTERM);
        EXPECT_EQ(service.waitExit(20s), 0);  // the stop ends the transfers
    }
}

// A full disk (here a file size limit smaller than the list and the log) stops no
// run: the commands go on, and each failure is reported once.
TEST_F(OrvaloServiceTest, AFullDiskStopsNoRun) {
    StoredEvent padding =
        makeTimeEvent(1, {std::string(200, 'n'), std::string(300, 'c'), "Normal", 0}, "d", kEverySecond);
    writeList({everySecond("touch " + (home_ / "ran").string()), padding});
    ASSERT_GT(std::filesystem::file_size(home_ / "sl.csv"), 1024u);
    ConsoleService service(home_.path(), home_ / "out.txt", "ulimit -f 2;", "", true);  // 1 KiB
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran"); }));
    std::filesystem::remove(home_ / "ran");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran"); }));  // and again
    std::this_thread::sleep_for(1500ms);
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
    const std::string output = service.output();
    const auto count = [&](const std::string& text) { return occurrences(output, text); };
    EXPECT_EQ(count("The event list cannot be saved; runs go on: "), 1u) << output;
    EXPECT_EQ(count("The log file " + (home_ / "slog.txt").string() + " cannot be written: File too large"), 1u)
        << output;
}

// A service started on a full disk runs its events all the same, says once that it
// cannot write, and writes its log and list again once space is back.
TEST_F(OrvaloServiceTest, AServiceStartsOnAFullDiskAndWritesAgainOnceThereIsSpace) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime writes a file as the program starts: a size limit of 0 kills it";
#endif
    writeList({everySecond("touch " + (home_ / "ran").string())});
    ConsoleService service(home_.path(), home_ / "out.txt", "ulimit -S -f 0;");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran"); }));
    // The list is saved just after the command's start: by the next run, a save has
    // failed (unseen: the output file cannot be written either).
    std::filesystem::remove(home_ / "ran");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran"); }));
    EXPECT_EQ(std::filesystem::file_size(home_ / "slog.txt"), 0u) << slog();
    // Space is back.
    ASSERT_EQ(std::system(("prlimit --pid " + std::to_string(service.pid()) + " --fsize=unlimited").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return slog().find("Active event 0") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] {
        CsvDataSet table;
        configureEventListTable(table, (home_ / "sl.csv").string(), false);
        table.open();
        return !table.value("LASTRUN").empty();
    }));
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
    // What the service said while nothing could be written is lost with its output
    // file; the ends of the streaks say how long they lasted.
    const std::string output = service.output();
    EXPECT_NE(output.find("The log file " + (home_ / "slog.txt").string() + " is written again ("), std::string::npos)
        << output;
    EXPECT_NE(output.find("The event list is saved again ("), std::string::npos) << output;
}

// The direct backend knows its service by pid and start time: another OrvaloS that
// has the recorded pid is neither taken for it nor signalled.
TEST_F(OrvaloServiceTest, AForeignProcessWithTheRecordedPidIsNotTheService) {
    test::TempFolder elsewhere;
    writeEventListFile(elsewhere / "sl.csv", {});
    ConsoleService foreign(elsewhere.path(), elsewhere / "out.txt");
    ASSERT_TRUE(
        waitFor([&] { return test::readFile(elsewhere / "slog.txt").find("Service init OK") != std::string::npos; }));
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    for (const std::string& record : {std::to_string(foreign.pid()) + "\n",  // a pid alone names nobody
                                      std::to_string(foreign.pid()) + " 12345\n"}) {
        test::writeFile(scm_ / "Orvalo.pid", record);
        EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Stopped) << record;
        EXPECT_EQ(test::errorOf([&] { manager_->stop("Orvalo"); }), "The service has not been started");
        EXPECT_EQ(::kill(foreign.pid(), 0), 0);
    }
}

// SIGHUP: the service reads its list again, taking a handed sl.new, and loads it
// in place of the one it had; a list that cannot be read leaves it on the old one.
TEST_F(OrvaloServiceTest, AReloadLoadsAHandedListAndKeepsTheOldOneWhenItCannotBeRead) {
    writeList({everySecond("echo old >> " + (home_ / "old.txt").string())});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    const auto count = [&](const char* name) { return lines(name); };
    ASSERT_TRUE(waitFor([&] { return count("old.txt") >= 1; }));

    test::writeFile(home_ / "sl.new", "ID;NO_SUCH_COLUMN\r\n");
    ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] {
        return slog().find("The event list was not read again, the service runs the list it had: ") !=
               std::string::npos;
    }));
    const std::size_t before = count("old.txt");
    ASSERT_TRUE(waitFor([&] { return count("old.txt") >= before + 2; }));  // the old list runs on

    // A handed list is held to sl.csv's rules: never a link (which would take sl.csv's
    // place), never a file others may write.
    const std::string refused = "The event list was not read again, the service runs the list it had: ";
    test::TempFolder elsewhere;
    writeEventListFile(elsewhere / "list.csv", {everySecond("echo linked >> " + (home_ / "linked.txt").string())});
    std::filesystem::create_symlink(elsewhere / "list.csv", home_ / "sl.new");
    ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return occurrences(slog(), refused) == 2; }));
    writeEventListFile(home_ / "sl.new", {everySecond("echo open >> " + (home_ / "open.txt").string())});
    std::filesystem::permissions(home_ / "sl.new", std::filesystem::perms(0666));
    ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return occurrences(slog(), refused) == 3; }));
    EXPECT_NE(slog().find("sl.new must belong to"), std::string::npos) << slog();
    EXPECT_FALSE(std::filesystem::is_symlink(home_ / "sl.csv"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "linked.txt"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "open.txt"));

    StoredEvent fresh = everySecond("echo new >> " + (home_ / "new.txt").string());
    writeEventListFile(home_ / "sl.new", {fresh});
    ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return slog().find("The event list is loaded again") != std::string::npos; }));
    EXPECT_FALSE(std::filesystem::exists(home_ / "sl.new"));
    ASSERT_TRUE(waitFor([&] { return count("new.txt") >= 2; }));
    const std::size_t oldRuns = count("old.txt");
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(count("old.txt"), oldRuns + 1);  // at most a run already under way
    EXPECT_TRUE(std::filesystem::exists(home_ / "sl.loaded"));
}

// A reload keeps each watched row's counters: a web event checked every minute
// (six ticks) is checked on time however often the list is handed over; a list
// the start would refuse is not taken, and sl.csv stays the list that runs.
TEST_F(OrvaloServiceTest, AReloadKeepsTheWebChecksPeriodAndRefusesWhatAStartWould) {
    test::TempFolder site;
    test::writeFile(site / "status.html", "state: READY\n");
    test::PythonServer http("http_server.py", {site.path().string()});
    WebCondition web;
    web.url = http.url("/status.html");
    web.searchText = "READY";
    StoredEvent webEvent =
        makeWebEvent(10000, {"Web", "echo run >> " + (home_ / "web.txt").string(), "Normal", 0}, web);
    webEvent.active = "Enabled";
    writeList({webEvent});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    // The check comes every 6 ticks of 200 ms; a list is handed over every 3 ticks.
    const auto handOver = [&](const std::vector<StoredEvent>& records) {
        writeEventListFile(home_ / "sl.new", records);
        ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
        ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(home_ / "sl.new"); }));
    };
    const auto giveUp = std::chrono::steady_clock::now() + 6s;
    while (lines("web.txt") < 3 && std::chrono::steady_clock::now() < giveUp) {
        handOver({webEvent});
        std::this_thread::sleep_for(600ms);
    }
    EXPECT_GE(lines("web.txt"), 3u) << "the period began anew at each reload";

    StoredEvent bad = makeTimeEvent(0, {"Bad", "true", "Normal", 0}, "d",
                                    "# Schedule: Generic\r\nStart.Date = 2026/13/45\r\nStart.Time = 00:00:00.000\r\n");
    handOver({bad, webEvent});
    EXPECT_TRUE(waitFor([&] {
        return slog().find(
                   "The event list was not read again, the service runs the list it had: Event 0: Invalid "
                   "argument to date encode") != std::string::npos;
    })) << slog();
    EXPECT_EQ(test::readFile(home_ / "sl.csv").find("2026/13/45"), std::string::npos);
}

// The direct backend's records decide what a root manager starts and signals, so
// they are read only when nobody else could have written them: a record, pid file
// or program of another user, a folder others may write, or a link is refused, and
// nothing is started or signalled.
TEST_F(OrvaloServiceTest, TheDirectBackendTrustsOnlyRecordsNobodyElseCouldWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
    const std::filesystem::path ran = scm_ / "ran";
    const std::filesystem::path program = scm_ / "evil.sh";
    test::writeFile(program, "#!/bin/sh\ntouch " + ran.string() + "\nexec sleep 30\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string record =
        "Name=Orvalo\nDisplayName=Orvalo\nProgram=" + program.string() + "\nStart=demand\nWaitHint=5000\n";
    ConsoleService foreign(home_.path(), home_ / "out.txt", "", "");  // a process a forged pid file names
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    const std::string foreignPid = std::to_string(foreign.pid()) + " " + processStartTime(foreign.pid()) + "\n";
    struct Case {
        const char* what;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"a record of another user", [&] { ::chown((scm_ / "Orvalo.service").c_str(), 65534, 65534); }},
        {"a record others may write", [&] { ::chmod((scm_ / "Orvalo.service").c_str(), 0666); }},
        {"a folder others may write", [&] { ::chmod(scm_.path().c_str(), 0777); }},
        {"a program others may write", [&] { ::chmod(program.c_str(), 0777); }},
        {"a link at the record",
         [&] {
             test::writeFile(scm_ / "elsewhere", record);
             std::filesystem::remove(scm_ / "Orvalo.service");
             std::filesystem::create_symlink(scm_ / "elsewhere", scm_ / "Orvalo.service");
         }},
        {"a pid file of another user",
         [&] {
             test::writeFile(scm_ / "Orvalo.pid", foreignPid);
             ::chown((scm_ / "Orvalo.pid").c_str(), 65534, 65534);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(scm_.path().c_str(), 0700), 0);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        for (const char* name : {"Orvalo.service", "Orvalo.pid", "elsewhere"}) std::filesystem::remove(scm_ / name);
        test::writeFile(scm_ / "Orvalo.service", record);
        ::chmod((scm_ / "Orvalo.service").c_str(), 0600);
        c.setUp();
        const std::string started = test::errorOf([&] { manager_->start("Orvalo"); });
        EXPECT_NE(started.find("cannot be trusted"), std::string::npos) << c.what << ": " << started;
        EXPECT_FALSE(std::filesystem::exists(ran)) << c.what;
        const std::string stopped = test::errorOf([&] { manager_->stop("Orvalo"); });
        EXPECT_FALSE(stopped.empty()) << c.what;
        EXPECT_EQ(::kill(foreign.pid(), 0), 0) << c.what;
    }
    // Records of its own are trusted again.
    ASSERT_EQ(::chmod(scm_.path().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    for (const char* name : {"Orvalo.service", "Orvalo.pid", "elsewhere"}) std::filesystem::remove(scm_ / name);
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::NotInstalled);
}

// Strict modes: a service refuses a folder, list or settings file that another
// user could change, says why, and writes nothing there. A user's service checks
// the same against its user.
TEST_F(OrvaloServiceTest, AServiceRefusesFilesOthersCouldChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
    writeList({everySecond("touch " + (home_ / "ran").string())});
    struct Case {
        const char* what;
        std::string prefix;  // how the service is started
        std::function<void()> setUp;
        bool starts;
    };
    const auto own = [&](uid_t user, mode_t folderMode) {
        ASSERT_EQ(::chown(home_.path().c_str(), user, user), 0);
        ASSERT_EQ(::chown((home_ / "sl.csv").c_str(), user, user), 0);
        ASSERT_EQ(::chmod(home_.path().c_str(), folderMode), 0);
        ASSERT_EQ(::chmod((home_ / "sl.csv").c_str(), 0644), 0);
    };
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const Case cases[] = {
        {"root, a folder others may write", "", [&] { own(0, 0777); }, false},
        {"root, a list of another user", "",
         [&] {
             own(0, 0755);
             ::chown((home_ / "sl.csv").c_str(), 65534, 65534);
         },
         false},
        {"root, a group-writable list", "",
         [&] {
             own(0, 0755);
             ::chmod((home_ / "sl.csv").c_str(), 0664);
         },
         false},
        {"root, a manager's list of another user", "",
         [&] {
             own(0, 0755);
             test::writeFile(home_ / "L.csv", "");
             ::chown((home_ / "L.csv").c_str(), 65534, 65534);
         },
         false},
        {"nobody, a list of a third user", asNobody,
         [&] {
             own(65534, 0700);
             ::chown((home_ / "sl.csv").c_str(), 1234, 1234);
         },
         false},
        {"nobody, its own files", asNobody, [&] { own(65534, 0700); }, true},
    };
    for (const Case& c : cases) {
        c.setUp();
        std::filesystem::remove(home_ / "slog.txt");
        const std::filesystem::path output = scm_ / "out.txt";
        // Its output goes to a file that root keeps.
        std::optional<ConsoleService> service;
        service.emplace(home_.path(), output, "", c.prefix);
        if (c.starts) {
            EXPECT_TRUE(waitFor([&] { return serviceReady(); })) << c.what << ": " << service->output();
            continue;
        }
        EXPECT_EQ(service->waitExit(10s), 1) << c.what;
        EXPECT_NE(service->output().find("Service failed on execute: The service runs as "), std::string::npos)
            << c.what << ": " << service->output();
        EXPECT_FALSE(std::filesystem::exists(home_ / "slog.txt")) << c.what;
    }
    own(0, 0700);

    // ORVALO_HOME through a link in another user's folder: they could point it at a
    // folder of their own once the checks have passed.
    test::TempFolder theirs;
    ASSERT_EQ(::chown(theirs.path().c_str(), 65534, 65534), 0);
    std::filesystem::create_symlink(home_.path(), theirs / "svc");
    std::filesystem::remove(home_ / "slog.txt");
    ConsoleService linked(theirs / "svc", scm_ / "out.txt");
    EXPECT_EQ(linked.waitExit(10s), 1);
    EXPECT_NE(linked.output().find("so " + theirs.path().string() + " must belong to root"), std::string::npos)
        << linked.output();
    EXPECT_FALSE(std::filesystem::exists(home_ / "slog.txt"));
}

// Commands start in the program folder with the documented environment, whoever
// started the service and from wherever.
TEST_F(OrvaloServiceTest, CommandsStartInTheProgramFolderWithAKnownEnvironment) {
    // Each run replaces the files whole: a look never catches one half written.
    const std::string env = (home_ / "env.txt").string();
    writeList({everySecond("pwd > " + (home_ / "pwd.tmp").string() + "; mv " + (home_ / "pwd.tmp").string() + " " +
                           (home_ / "pwd.txt").string() + "; env > " + env + ".tmp; mv " + env + ".tmp " + env +
                           "; touch " + (home_ / "made").string())});
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    // Whoever starts the service hands it neither their variables, nor their locale,
    // nor their umask.
    ::setenv("ORVALO_TEST_SECRET", "from the installer", 1);
    const char* lang = std::getenv("LANG");
    const std::string oldLang = lang != nullptr ? lang : "";
    ::setenv("LANG", "de_DE.UTF-8", 1);
    const mode_t oldMask = ::umask(0);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scm_.path());
    manager_->start("Orvalo");
    std::filesystem::current_path(before);
    ::umask(oldMask);
    ::setenv("LANG", oldLang.c_str(), 1);
    ::unsetenv("ORVALO_TEST_SECRET");
    ASSERT_TRUE(waitFor([&] { return test::readFile(home_ / "env.txt").find("ORVALO_HOME=") != std::string::npos; }));
    EXPECT_EQ(test::readFile(home_ / "pwd.txt"), home_.path().string() + "\n");
    EXPECT_EQ(test::readFile(home_ / "env.txt").find("LANG=de_DE"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "made"); }));
    EXPECT_EQ(std::filesystem::status(home_ / "made").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    std::vector<std::string> names;
    std::istringstream lines(test::readFile(home_ / "env.txt"));
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('=')));
    std::sort(names.begin(), names.end());
    names.erase(std::remove(names.begin(), names.end(), "LANG"), names.end());  // when the service has one
    names.erase(std::remove(names.begin(), names.end(), "PWD"), names.end());   // the shell's own
    EXPECT_EQ(names, (std::vector<std::string>{"HOME", "LOGNAME", "ORVALO_EVENT_ID", "ORVALO_EVENT_NAME", "ORVALO_HOME",
                                               "ORVALO_RUN_ID", "ORVALO_TRIGGER", "PATH", "SHELL", "USER"}));
    // What started the run, and its number in the history.
    const std::string said = test::readFile(home_ / "env.txt");
    for (const char* part : {"ORVALO_EVENT_ID=0\n", "ORVALO_EVENT_NAME=Tick\n", "ORVALO_TRIGGER=time\n"})
        EXPECT_NE(said.find(part), std::string::npos) << part << said;
    const auto at = said.find("ORVALO_RUN_ID=");
    ASSERT_NE(at, std::string::npos);
    const long long run = std::stoll(said.substr(at + 14));
    // Its row is committed by the service's worker a moment after the start.
    RunHistory history(home_ / "runs.db", false);
    std::optional<HistoryRun> record;
    ASSERT_TRUE(waitFor([&] { return (record = history.run(run)).has_value(); })) << run;
    EXPECT_EQ(record->start.event, 0);
    EXPECT_NE(record->start.command.find("env > "), std::string::npos) << record->start.command;
}

// The service mails a failed run's result to a real SMTP server. A run whose
// service is killed goes on under its keeper, which records its end.
// A service killed just after a burst of short runs, while their rows may still wait
// for their commit: every command that ran has its row, with its result, made by its
// keeper if the service could not.
TEST_F(OrvaloServiceTest, AKillJustAfterRunsEndedLosesNoneOfTheirRows) {
    std::vector<StoredEvent> events;
    for (int i = 0; i < 20; ++i) {
        StoredEvent event = everySecond("echo $ORVALO_RUN_ID >> " + (home_ / "ran").string());
        event.id = std::to_string(i);
        events.push_back(event);
    }
    writeList(events);
    {
        ConsoleService service(home_.path(), home_ / "out.txt");
        ASSERT_TRUE(waitFor([&] { return lines("ran") >= 20; }));
        ::kill(service.pid(), SIGKILL);
        service.waitExit(5s);
    }
    std::set<long long> ran;
    std::istringstream numbers(test::readFile(home_ / "ran"));
    for (long long number; numbers >> number;) ran.insert(number);
    ASSERT_GE(ran.size(), 20u);
    RunHistory history(home_ / "runs.db", false);
    HistoryQuery all;
    all.limit = 1000;
    std::vector<HistoryRun> rows;
    const auto recorded = [&] {
        rows = history.runs(all);
        std::set<long long> ended;
        for (const HistoryRun& row : rows)
            if (row.end) ended.insert(row.run);
        return std::includes(ended.begin(), ended.end(), ran.begin(), ran.end());
    };
    ASSERT_TRUE(waitFor(recorded, 10s)) << rows.size() << " rows for " << ran.size() << " runs";
    for (const HistoryRun& row : rows) {
        if (ran.count(row.run) == 0) continue;
        EXPECT_EQ(runResultText(row), "exit 0") << row.run;
    }
}

TEST_F(OrvaloServiceTest, FailedRunsAreMailedAndACrashedServicesRunsAreStillRecorded) {
    test::TempFolder inbox;
    test::PythonServer smtp("smtp_server.py", {inbox.path().string()});
    test::writeFile(home_ / "Orvalo.ini",
                    "[MAIN]\r\nemail=ops@example.org\r\n[MAIL]\r\nEEmail=orvalo@example.org\r\n"
                    "ESMTP=127.0.0.1:" +
                        std::to_string(smtp.port()) + "\r\nResultMail=failure\r\nAllowClear=1\r\n");
    StoredEvent failing = everySecond("echo OUT; exit 7");
    StoredEvent hanging = everySecond("echo $$ >> " + (home_ / "hang.pid").string() + "; exec sleep 100");
    hanging.id = "1";
    hanging.name = "Hang";
    writeList({failing, hanging});
    RunHistory history(home_ / "runs.db", false);
    HistoryQuery hangs;
    hangs.event = 1;
    hangs.limit = 1000;
    {
        ConsoleService service(home_.path(), home_ / "out.txt");
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(inbox / "mail1.txt"); }));
        const std::string mail = test::readFile(inbox / "mail1.txt");
        EXPECT_NE(mail.find("Subject: Orvalo: Tick failed (exit 7)\r\n"), std::string::npos) << mail;
        EXPECT_NE(mail.find("OUT\r\n"), std::string::npos) << mail;
        ASSERT_TRUE(waitFor([&] { return history.lastRuns().count(1) > 0; }));
        ::kill(service.pid(), SIGKILL);  // while "Hang" runs
        service.waitExit(5s);
    }
    std::vector<HistoryRun> runs = history.runs(hangs);
    ASSERT_FALSE(runs.empty());
    for (const HistoryRun& run : runs) EXPECT_EQ(runResultText(run), "running");  // their keepers follow them still
    const auto lines = [&] {
        const std::string text = test::readFile(home_ / "hang.pid");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    ASSERT_TRUE(waitFor([&] { return lines() >= runs.size(); }));
    std::istringstream pids(test::readFile(home_ / "hang.pid"));
    for (int pid; pids >> pid;) ::kill(pid, SIGTERM);
    ASSERT_TRUE(waitFor([&] {
        runs = history.runs(hangs);
        return std::all_of(runs.begin(), runs.end(), [](const HistoryRun& run) { return run.end.has_value(); });
    }));
    for (const HistoryRun& run : runs) EXPECT_EQ(runResultText(run), "signal 15");
}

// A file event's check is held only while its run is between its first and final
// pass: with a command that runs on (no kill time), each tick that finds the file
// runs it again, as the watch table's loop says.
TEST_F(OrvaloServiceTest, ACommandStillRunningDoesNotHoldItsFileEventsChecks) {
    test::writeFile(home_ / "there", "x");
    FileCondition file;
    file.path = (home_ / "there").string();
    file.runEvery = true;
    file.onExist = true;
    file.infinity = true;
    file.loopWaitMinutes = "0";
    StoredEvent event = makeFileEvent(1000, {"Watch", "exec sleep 20", "Normal", 0}, file);
    event.active = "Enabled";
    writeList({event});
    {
        ConsoleService service(home_.path(), home_ / "out.txt");
        ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
        std::this_thread::sleep_for(1500ms);  // seven ticks of 200 ms
        ::kill(service.pid(), SIGTERM);
        EXPECT_EQ(service.waitExit(15s), 0);
    }
    const std::string log = slog();
    std::size_t runs = 0;
    for (std::size_t at = 0; (at = log.find("Active event 1000 ", at)) != std::string::npos; ++at) ++runs;
    EXPECT_GE(runs, 5u) << log;
    EXPECT_GE(test::endKeptCommands(home_ / "runs.db"), 5);
}

// A time event every millisecond whose commands wait for their kill time fills the
// run limit: the service refuses what is beyond it with one log line, records the
// refusals, and an every-second event beside it still runs every second.
TEST_F(OrvaloServiceTest, AFloodAgainstTheRunLimitLeavesTheServiceAndItsOtherEventsOnTime) {
    test::writeFile(home_ / "Orvalo.ini", "[RUNS]\r\nMaxRuns=20\r\n");
    std::string everyMillisecond = kEverySecond;
    everyMillisecond.replace(everyMillisecond.find("Frequency interval = 00:00:01.000"), 33,
                             "Frequency interval = 00:00:00.001");
    StoredEvent flood = makeTimeEvent(0, {"Flood", "exec sleep 30", "Normal", 1}, "d", everyMillisecond);
    flood.active = "Enabled";
    StoredEvent tick = everySecond("date +%s.%N >> " + (home_ / "ticks").string());
    tick.id = "1";
    writeList({flood, tick});
    {
        ConsoleService service(home_.path(), home_ / "out.txt");
        ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
        ASSERT_TRUE(waitFor([&] { return lines("ticks") >= 5; }, 10s));
        EXPECT_FALSE(service.waitExit(0ms));  // alive
        ::kill(service.pid(), SIGTERM);
        EXPECT_EQ(service.waitExit(15s), 0);
    }
    std::istringstream ticks(test::readFile(home_ / "ticks"));
    std::vector<double> at;
    for (double t; ticks >> t;) at.push_back(t);
    // One tick in each second, each well within its second: none lost or held back.
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_EQ(std::floor(at[i]) - std::floor(at[i - 1]), 1.0) << i;
        EXPECT_LT(at[i] - std::floor(at[i]), 0.9) << i;
    }
    const std::string log = slog();
    std::size_t refused = 0;
    for (std::size_t found = 0; (found = log.find("Runs are refused: ", found)) != std::string::npos; ++found)
        ++refused;
    EXPECT_EQ(refused, 1u) << log;
    RunHistory history(home_ / "runs.db", false);
    HistoryQuery floods;
    floods.event = 0;
    floods.limit = 100'000;
    long long skipped = 0, started = 0;
    for (const HistoryRun& run : history.runs(floods)) {
        if (run.end && run.end->skipped > 0) skipped += run.end->skipped;
        else ++started;
    }
    EXPECT_EQ(started, 10);  // half of the limit
    EXPECT_GT(skipped, 1000);
    EXPECT_EQ(test::endKeptCommands(home_ / "runs.db"), 0);  // the stop closed them
}

// Only a run's first save of sl.csv is renamed before it reaches the disk (it is
// flushed once the command has started); every other save is flushed first.
TEST_F(OrvaloServiceTest, OnlyARunsFirstSaveIsRenamedBeforeItIsFlushed) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    writeList({everySecond("true")});
    const auto trace = home_ / "trace.txt";
    {
        ConsoleService service(
            home_.path(), home_ / "out.txt", "",
            "strace -f -y -o " + trace.string() + " -e trace=fsync,fdatasync,rename,renameat,renameat2");
        ASSERT_TRUE(waitFor(
            [&] { return slog().find("Active event 0", slog().find("Active event 0") + 1) != std::string::npos; }));
        std::this_thread::sleep_for(1500ms);
        // The service is strace's child: it gets the stop, and strace ends with it.
        std::istringstream children(test::readFile("/proc/" + std::to_string(service.pid()) + "/task/" +
                                                   std::to_string(service.pid()) + "/children"));
        for (int child; children >> child;) ::kill(child, SIGTERM);
        service.waitExit(20s);
    }
    std::size_t runs = 0;
    for (std::size_t at = 0; (at = slog().find("Active event 0", at)) != std::string::npos; ++at) ++runs;
    // Each rename of a new list over sl.csv, and whether its file was flushed first.
    std::istringstream lines(test::readFile(trace));
    std::set<std::string> flushed;
    std::size_t flushedFirst = 0, renamedFirst = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('<'), close = line.find('>');
        if ((line.find(" fsync(") != std::string::npos || line.find(" fdatasync(") != std::string::npos) &&
            open != std::string::npos && close != std::string::npos)
            flushed.insert(line.substr(open + 1, close - open - 1));
        const auto rename = line.find("rename(\"");
        if (rename == std::string::npos || line.find("/sl.csv\")") == std::string::npos) continue;
        const std::string from = line.substr(rename + 8, line.find('"', rename + 8) - rename - 8);
        (flushed.count(from) > 0 ? flushedFirst : renamedFirst) += 1;
    }
    EXPECT_GE(runs, 2u);
    EXPECT_LE(renamedFirst, runs);      // the first passes
    EXPECT_GE(flushedFirst, runs - 1);  // the final passes (and the closing save)
}

// Someone rewrites sl.csv in place, slowly, then puts an unreadable list there, then
// a good one: the service never takes or saves a half-written or unreadable list,
// runs on with the one it read before, says so once, and takes the next good one.
TEST_F(OrvaloServiceTest, AListBeingWrittenOrUnreadableIsNeitherTakenNorSavedOver) {
    std::vector<StoredEvent> events{everySecond("touch " + (home_ / "ran").string())};
    for (long long id = 1; id <= 10; ++id)
        events.push_back(makeTimeEvent(id, {"Padding" + std::to_string(id), "true", "Normal", 0}, "d", kEverySecond));
    writeList(events);
    const auto eventsOnDisk = [&] {
        CsvDataSet table;
        configureEventListTable(table, (home_ / "sl.csv").string(), false);
        table.open();
        return table.recordCount();
    };
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran"); }));

    // In place: truncated, half written, a pause over a run, the rest.
    const std::string whole = test::readFile(home_ / "sl.csv");
    {
        std::FILE* file = std::fopen((home_ / "sl.csv").c_str(), "w");
        std::fwrite(whole.data(), 1, whole.size() / 2, file);
        std::fflush(file);
        std::this_thread::sleep_for(1200ms);
        std::fwrite(whole.data() + whole.size() / 2, 1, whole.size() - whole.size() / 2, file);
        std::fclose(file);
    }
    std::this_thread::sleep_for(3500ms);  // settled and taken by a run
    EXPECT_EQ(eventsOnDisk(), 11);

    // Unreadable: runs go on, the file stays as it is.
    const std::string broken = whole.substr(0, 20) + std::string(1, '\0') + whole.substr(20);
    test::writeFile(home_ / "broken.csv", broken);
    std::filesystem::rename(home_ / "broken.csv", home_ / "sl.csv");
    std::filesystem::remove(home_ / "ran");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran"); }));
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(test::readFile(home_ / "sl.csv"), broken);

    // A good list again, with a new command: taken.
    events[0] = everySecond("touch " + (home_ / "ran-new").string());
    writeEventListFile(home_ / "next.csv", events);
    std::filesystem::rename(home_ / "next.csv", home_ / "sl.csv");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ran-new"); }));
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
    EXPECT_EQ(eventsOnDisk(), 11);
    const std::string output = service.output();
    const auto count = [&](const std::string& text) { return occurrences(output, text); };
    EXPECT_EQ(count("The event list cannot be read; runs go on with the list read before: "), 1u) << output;
    EXPECT_EQ(count("The event list is read again"), 1u) << output;
}

// An event whose user the machine does not have is named in the log at the start,
// and each of its runs is refused with the reason in the history; the others run.
TEST_F(OrvaloServiceTest, AnEventOfAnUnknownUserIsSaidAtTheStartAndRefused) {
    StoredEvent stranger = everySecond("true");
    stranger.runAs = "no-such-user-here";
    StoredEvent tick = everySecond("touch " + (home_ / "ticked").string());
    tick.id = "1";
    writeList({stranger, tick});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "ticked"); }));
    const std::string expected =
        ::geteuid() == 0 ? "the event runs as user no-such-user-here, and there is no such user on this machine"
                         : "the event runs as user no-such-user-here, and only a service run by root runs "
                           "commands as another user; this program runs as " +
                               currentUserAccount().name;
    EXPECT_NE(slog().find("Event 0 cannot run: " + expected), std::string::npos) << slog();
    RunHistory history(home_ / "runs.db", false);
    ASSERT_TRUE(waitFor([&] { return history.lastRuns().count(0) > 0; }));
    EXPECT_EQ(runResultText(history.lastRuns().at(0)), "did not start: " + expected);
}

// Commands never see the variables by which a service manager talks to its
// service: an OrvaloS started by an event would take itself for the service.
// The direct backend watches the service it starts, as the unit's
// Restart=on-failure does: a service killed is said as failed (how and when, with
// status 3) and started again after a back-off; a stop is a stop.
TEST_F(OrvaloServiceTest, TheDirectBackendTellsACrashFromAStopAndRestartsTheService) {
    writeList({everySecond("true")});
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    manager_->start("Orvalo");
    const pid_t watch = std::atoi(test::readFile(scm_ / "Orvalo.pid").c_str());
    const auto service = [&] {
        const std::vector<std::string> words = [&] {
            std::vector<std::string> found;
            std::istringstream children(
                test::readFile("/proc/" + std::to_string(watch) + "/task/" + std::to_string(watch) + "/children"));
            for (std::string pid; children >> pid;) found.push_back(pid);
            return found;
        }();
        return words.empty() ? pid_t{-1} : static_cast<pid_t>(std::stoi(words.front()));
    };
    ASSERT_TRUE(waitFor([&] { return service() > 0; }));
    EXPECT_EQ(test::readFile("/proc/" + std::to_string(watch) + "/comm"), "OrvaloS-watch\n");
    EXPECT_FALSE(manager_->lastFailure("Orvalo").has_value());
    const pid_t first = service();
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    std::optional<ServiceManager::Failure> failure;
    ASSERT_TRUE(waitFor([&] { return (failure = manager_->lastFailure("Orvalo")) && failure->down; }));
    EXPECT_TRUE(failure->what.starts_with("ended by signal 9 at ")) << failure->what;
    const auto [code, said] = orvaloS("service status", "orvaloctl");
    if (manager_->query("Orvalo") != ServiceState::Running) {  // still in its back-off
        EXPECT_EQ(code, 3) << said;
        EXPECT_NE(said.find("Service: failed (it ended by signal 9 at "), std::string::npos) << said;
    }
    ASSERT_TRUE(waitFor([&] { return manager_->query("Orvalo") == ServiceState::Running && service() != first; }));
    ASSERT_TRUE(waitFor([&] { return occurrences(slog(), "Service init OK") == 2; }));
    const auto [runningCode, runningSaid] = orvaloS("service status", "orvaloctl");
    EXPECT_EQ(runningCode, 0) << runningSaid;
    EXPECT_NE(runningSaid.find("Last crash: it ended by signal 9 at "), std::string::npos) << runningSaid;

    manager_->stop("Orvalo");
    EXPECT_EQ(manager_->query("Orvalo"), ServiceState::Stopped);
    EXPECT_FALSE(manager_->lastFailure("Orvalo")->down);
    const auto [stoppedCode, stoppedSaid] = orvaloS("service status", "orvaloctl");
    EXPECT_EQ(stoppedCode, 0) << stoppedSaid;
    EXPECT_NE(stoppedSaid.find("Service: stopped"), std::string::npos) << stoppedSaid;
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(occurrences(slog(), "Service init OK"), 2u) << "a stop is not restarted";
}

TEST_F(OrvaloServiceTest, CommandsDoNotInheritTheServiceManagersVariables) {
    StoredEvent event = everySecond("env > " + (home_ / "env.txt").string());
    writeList({event});
    ASSERT_EQ(orvaloS("-install -silent").first, 0);
    manager_->start("Orvalo");
    ASSERT_TRUE(waitFor([&] { return test::readFile(home_ / "env.txt").find("ORVALO_HOME=") != std::string::npos; }));
    const std::string environment = test::readFile(home_ / "env.txt");
    for (const char* name : {"ORVALO_SERVICE_STATUS_FILE=", "INVOCATION_ID=", "NOTIFY_SOCKET=", "LISTEN_FDS="})
        EXPECT_EQ(environment.find(name), std::string::npos) << name;
    // Nor does the service itself carry the folder its starter was in.
    const std::string pid =
        test::readFile(scm_ / "Orvalo.pid").substr(0, test::readFile(scm_ / "Orvalo.pid").find(' '));
    std::string own = test::readFile("/proc/" + pid + "/environ");
    std::replace(own.begin(), own.end(), '\0', '\n');
    EXPECT_NE(own.find("ORVALO_HOME="), std::string::npos) << own;
    for (const char* name : {"\nOLDPWD=", "\nPWD="}) EXPECT_EQ(("\n" + own).find(name), std::string::npos) << own;
}

}  // namespace
}  // namespace orvalo

namespace orvalo {
namespace {

std::string cronScheduleText(const char* expression, const ScheduleOptions& options) {
    Schedule s;
    s.setStartDate({0, dateOf(2020, 1, 1)});
    s.setRecurringType(ScheduleRecurringKind::Cron);
    s.setCron(expression);
    s.setOptions(options);
    return scheduleToText(s);
}

// A start owes two kinds of runs: the events that run at boot, once per boot of the
// machine (its boot ID noted in Orvalo.boot), and the events that catch up, once,
// when a moment of theirs passed since their last run. A run held by its random
// delay when the stop comes is in the history, unstarted.
TEST_F(OrvaloServiceTest, AStartRunsBootEventsOncePerBootAndCatchesUpMissedRuns) {
    const std::string said = (home_ / "said.txt").string();
    const auto event = [&](long long id, const std::string& name, const char* cron, const ScheduleOptions& options) {
        StoredEvent r = makeTimeEvent(id, {name, "echo \"" + name + " $ORVALO_TRIGGER\" >> " + said, "Normal", 0}, "d",
                                      cronScheduleText(cron, options));
        r.active = "Enabled";
        return r;
    };
    writeList({event(0, "Boot", "@reboot", {false, true, 0, ""}),
               event(1, "Nightly", "0 0 * * *", {true, false, 0, ""}),
               event(2, "Plain", "0 0 * * *", {false, false, 0, ""}),
               event(3, "Late", "@reboot", {false, true, 86'400, ""})});
    {
        // Both nightly events last ran two days ago.
        RunHistory history(home_ / "runs.db", RunHistory::Role::Writer);
        const std::int64_t then = RunHistory::nowMs() - 2 * 86'400'000;
        RunEnd end;
        end.endMs = then + 10;
        end.exitCode = 0;
        for (const long long id : {1, 2}) history.record({id, "N", RunTrigger::Time, then, then, "echo", {}}, end);
    }
    std::size_t starts = 0;
    const auto startAndStop = [&] {
        ConsoleService service(home_.path(), home_ / "out.txt");
        ++starts;
        ASSERT_TRUE(waitFor([&] { return occurrences(slog(), "Service init OK") == starts; }));
        ::kill(service.pid(), SIGTERM);  // the stop waits for the runs going
        ASSERT_EQ(service.waitExit(30s), 0) << service.output();
    };
    startAndStop();
    const std::string first = test::readFile(said);
    EXPECT_TRUE(first == "Boot boot\nNightly catch-up\n" || first == "Nightly catch-up\nBoot boot\n") << first;
    EXPECT_NE(slog().find("Event 0 runs at boot"), std::string::npos) << slog();
    EXPECT_NE(slog().find("Event 1 catches up its run due at "), std::string::npos) << slog();
    EXPECT_EQ(test::readFile(home_ / "Orvalo.boot"), test::readFile("/proc/sys/kernel/random/boot_id"));

    // A restart within the same boot owes nothing: the boot is noted, the catch-up ran.
    startAndStop();
    EXPECT_EQ(test::readFile(said), first);

    // A new boot (another ID noted) runs the boot events again.
    test::writeFile(home_ / "Orvalo.boot", "00000000-0000-0000-0000-000000000000\n");
    startAndStop();
    EXPECT_EQ(occurrences(test::readFile(said), "Boot boot\n"), 2u);
    EXPECT_EQ(occurrences(test::readFile(said), "catch-up"), 1u);

    RunHistory history(home_ / "runs.db", false);
    HistoryQuery late;
    late.event = 3;
    const std::vector<HistoryRun> held = history.runs(late);
    ASSERT_EQ(held.size(), 2u);  // once per boot
    for (const HistoryRun& run : held) {
        EXPECT_EQ(run.start.trigger, RunTrigger::Boot);
        ASSERT_TRUE(run.end);
        EXPECT_TRUE(run.end->note.starts_with("the stop came during its random delay")) << run.end->note;
    }
}

// A file event wakes at once when its file comes, not at the next tick (there is
// none within this test), and a pattern's run is told which file it is for. A file
// that comes while the run goes on is run for once the run has ended.
TEST_F(OrvaloServiceTest, AFileEventRunsWhenItsFileComesAndLearnsWhichFile) {
    ::setenv("ORVALO_TICK_MS", "3600000", 1);
    const std::filesystem::path in = home_ / "in";
    std::filesystem::create_directory(in);
    FileCondition file;
    file.path = (in / "*.csv").string();
    file.runEvery = true;
    file.infinity = true;
    file.loopWaitMinutes = "0";
    StoredEvent event = makeFileEvent(
        1000,
        {"Inbox", "echo \"$ORVALO_FILE\" >> " + (home_ / "got.txt").string() + "; sleep 1; rm \"$ORVALO_FILE\"",
         "Normal", 0},
        file);
    event.active = "Enabled";
    writeList({event});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    // Until the watch is set (right after the start), only a tick would see the file.
    struct stat folder {};
    ASSERT_EQ(::stat(in.c_str(), &folder), 0);
    std::ostringstream inode;
    inode << "ino:" << std::hex << folder.st_ino << " ";  // as inotify's fdinfo lines give it
    ASSERT_TRUE(waitFor([&] {
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(service.pid()) + "/fdinfo"))
            if (test::readFile(fd.path()).find(inode.str()) != std::string::npos) return true;
        return false;
    }));
    test::writeFile(in / "skip.txt", "x");
    test::writeFile(in / "report.csv", "x");
    ASSERT_TRUE(waitFor([&] { return lines("got.txt") == 1; }, 5s)) << slog();
    EXPECT_EQ(test::readFile(home_ / "got.txt"), (in / "report.csv").string() + "\n");
    test::writeFile(in / "second.csv", "x");  // while the first run sleeps
    ASSERT_TRUE(waitFor([&] { return lines("got.txt") == 2; }, 5s)) << slog();
    EXPECT_TRUE(std::filesystem::exists(in / "skip.txt"));
}

// A pattern's files each get their run under the overlap rule "queue": the queued
// run is for the file that was due, and a file that comes while a run goes is run
// after it, not passed over.
TEST_F(OrvaloServiceTest, EachFileOfAPatternRunsUnderTheQueueRule) {
    std::filesystem::create_directory(home_ / "in");
    FileCondition file;
    file.path = (home_ / "in" / "*.csv").string();
    file.runEvery = true;
    file.infinity = true;
    file.loopWaitMinutes = "0";
    StoredEvent event = makeFileEvent(
        1000, {"Queue", "echo \"$ORVALO_FILE\" >> " + (home_ / "log").string() + "; sleep 0.5", "Normal", 0}, file);
    event.active = "Enabled";
    event.runOverlap = "queue";
    writeList({event});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    test::writeFile(home_ / "in" / "a.csv", "a");
    ASSERT_TRUE(waitFor([&] { return lines("log") == 1; }));
    test::writeFile(home_ / "in" / "b.csv", "b");
    test::writeFile(home_ / "in" / "c.csv", "c");
    ASSERT_TRUE(waitFor([&] { return lines("log") >= 3; }, 10s)) << test::readFile(home_ / "log");
    std::this_thread::sleep_for(1s);  // and none twice
    const std::string in = (home_ / "in").string();
    EXPECT_EQ(test::readFile(home_ / "log"), in + "/a.csv\n" + in + "/b.csv\n" + in + "/c.csv\n");
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
}

// Files a pattern watched for changes still owes runs are run after an update of
// the list as before it: the update keeps what the row saw and owes.
TEST_F(OrvaloServiceTest, AnUpdateForgetsNoFileAPatternOwes) {
    std::filesystem::create_directory(home_ / "in");
    FileCondition file;
    file.path = (home_ / "in" / "*.csv").string();
    file.onExist = false;
    file.runEvery = true;
    file.infinity = true;
    file.loopWaitMinutes = "0";
    StoredEvent event = makeFileEvent(
        1000, {"Changes", "echo \"$ORVALO_FILE\" >> " + (home_ / "log").string() + "; sleep 0.3", "Normal", 0}, file);
    event.active = "Enabled";
    event.runOverlap = "skip";  // one file at a time
    writeList({event});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    std::this_thread::sleep_for(2100ms);  // the files' times a step after the loading's
    for (int i = 0; i < 10; ++i) test::writeFile(home_ / "in" / ("f" + std::to_string(i) + ".csv"), "x");
    ASSERT_TRUE(waitFor([&] { return lines("log") >= 1; }));
    writeEventListFile(home_ / "sl.new", {event});
    ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return slog().find("The event list is loaded again") != std::string::npos; }));
    EXPECT_TRUE(waitFor([&] { return lines("log") >= 10; }, 10s)) << test::readFile(home_ / "log");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(lines("log"), 10u);
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
}

// A file event whose runs may overlap (the default) is checked at every tick while
// a run of it still waits for its kill time, and starts a run each time, as a
// second trigger of a busy event does.
TEST_F(OrvaloServiceTest, ABusyFileEventStartsASecondRunUnlessItsRuleHoldsIt) {
    FileCondition file;
    file.path = (home_ / "trigger").string();
    file.runEvery = true;
    file.infinity = true;
    file.loopWaitMinutes = "0";
    StoredEvent event =
        makeFileEvent(1000, {"Busy", "echo x >> " + (home_ / "runs").string() + "; exec sleep 60", "Normal", 1}, file);
    event.active = "Enabled";
    writeList({event});
    test::writeFile(home_ / "trigger", "x");
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    std::this_thread::sleep_for(2s);  // ten ticks of 200 ms
    EXPECT_GE(lines("runs"), 6u);
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
}

// A run that read its event before an update of the list does not start after the
// update with what it read: a web event whose page check was under way starts the
// old command neither before `service update` returns (the stamp) nor after.
TEST_F(OrvaloServiceTest, NoRunStartsTheOldCommandAfterAnUpdate) {
    test::TempFolder site;
    test::PythonServer http("http_server.py", {site.path().string()});
    WebCondition web;
    web.url = http.url("/slow");  // the page comes after two seconds
    web.searchText = "READY";
    web.checkMinutes = "1";  // every six ticks
    StoredEvent event = makeWebEvent(10000, {"Web", "echo old >> " + (home_ / "log").string(), "Normal", 0}, web);
    event.active = "Enabled";
    writeList({event});
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    ASSERT_TRUE(waitFor([&] { return slog().find("Active event 10000 ") != std::string::npos; }));
    StoredEvent changed = event;
    changed.commandLine = "echo new >> " + (home_ / "log").string();
    writeEventListFile(home_ / "sl.new", {changed});
    const std::string stampBefore = test::readFile(home_ / "sl.loaded");
    ASSERT_EQ(::kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return test::readFile(home_ / "sl.loaded") != stampBefore; }));
    ASSERT_TRUE(waitFor([&] { return lines("log") >= 1; }, 15s));
    EXPECT_EQ(test::readFile(home_ / "log").find("old"), std::string::npos) << test::readFile(home_ / "log");
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0);
}

// A stop closes the commands that wait for their kill time and hears each of them
// end: every end is in the service's log, as in the history.
TEST_F(OrvaloServiceTest, AStopLogsTheEndOfEveryCommandItCloses) {
    constexpr int kEvents = 50;
    std::string everyTenSeconds = kEverySecond;
    everyTenSeconds.replace(everyTenSeconds.find("Frequency interval = 00:00:01.000"), 33,
                            "Frequency interval = 00:00:10.000");
    std::vector<StoredEvent> records;
    for (int i = 0; i < kEvents; ++i) {
        StoredEvent r = makeTimeEvent(
            i, {"E" + std::to_string(i), "echo x >> " + (home_ / "started").string() + "; exec sleep 600", "Normal", 5},
            "d", everyTenSeconds);
        r.active = "Enabled";
        records.push_back(r);
    }
    writeList(records);
    ConsoleService service(home_.path(), home_ / "out.txt");
    ASSERT_TRUE(waitFor([&] { return serviceReady(); }));
    ASSERT_TRUE(waitFor([&] { return lines("started") >= kEvents; }));
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.waitExit(30s), 0);
    EXPECT_EQ(occurrences(slog(), ") ended: stopped after "), lines("started"));
}

}  // namespace
}  // namespace orvalo
