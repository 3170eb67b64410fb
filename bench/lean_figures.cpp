// The service beside its partners, measured in one run and printed as a table with
// ratios (bench/lean_figures.sh builds everything and starts cron first):
//  - memory: OrvaloS idle with 1,000 time and 1,000 file events, and with 100 web
//    events more (their pages fetched every minute from a local server): VmRSS and
//    its private part (RssAnon), beside cron with 2,000 jobs (--cron PID); and the
//    same 2,000 with every run feature in use (cron expressions, 100 watched
//    folders, run as another user with folder, umask, overlap and variables);
//  - idle CPU of the first over the same time, and its start-up (median of 5);
//  - fire delay: an event every 2 s (even seconds) beside fire_limit, the machine's
//    limit, on the odd seconds, both running `date +%s.%N >> file` through the
//    shell; the delay from the due second to the command's own stamp; quiet and
//    with one core kept busy;
//  - burst: 100 events due every 10 s, each running `stamp file` (no shell needed),
//    beside fire_limit starting the same 100 commands at its own seconds, directly
//    and through /bin/sh -c; then `stamp file > /dev/null` (the shell's) beside
//    fire_limit through /bin/sh -c; the time from the due second until the last
//    command has started.
//  - with --versus DIR: the fire delay and the burst of plain commands beside the
//    OrvaloS of DIR (another build, say the one before a change) instead of
//    fire_limit, the two services taking turns (even and odd seconds).
//  - with --trace: the fire delay, quiet and busy, with the service's trace of each
//    run (ORVALO_TRACE): the median moment of each step after the due second.
//  - 1,000 events due at once (the most a list holds): the bytes the service writes
//    beside its list, its threads and resident memory at most beside idle, and the
//    time until the last command has started beside fire_limit executing directly
//    (alone: --burst-bytes, with --versus DIR beside another build, with --trace the
//    steps of the burst's runs);
//  - steady load: 200 events every second for five fire-delay phases (10 minutes by
//    default; alone: --steady SECONDS): every run once, each with its history row,
//    and the service's CPU per run beside fire_limit's;
//  - 100 `sleep 60` going at once: the memory each running command costs beside the
//    command (PSS of the service's growth, the keepers and their spawner), beside
//    cron's child per job (--cron PID, as root; alone: --memory-per-command).
// Usage: lean_figures [--cron PID] [--seconds S (each fire-delay phase, default 120)] [--versus DIR]
//        lean_figures --trace [--seconds S]
//        lean_figures --burst-bytes [--versus DIR] [--trace]
//        lean_figures --steady SECONDS
//        lean_figures --memory-per-command [--cron PID]
//        lean_figures --write-list FOLDER [URL]   (writes the idle list to FOLDER/sl.csv,
//                                                   with 100 web events on URL)
//        lean_figures --write-every-feature-list FOLDER
//        lean_figures --write-burst-list FOLDER N S  (N events every S seconds, each
//                                                    running `stamp FOLDER/stamps.txt`)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eventlist/run_options.h"
#include "eventlist/stored_event.h"
#include "execution/run_history.h"
#include "schedule/schedule.h"
#include "schedule/schedule_text_store.h"
#include "platform/program_folder.h"
#include "sample_event_list.h"

extern char** environ;

namespace {

using namespace orvalo;
using namespace std::chrono;

const std::filesystem::path kBench = executableFolder();
const std::filesystem::path kBin = kBench / ".." / "bin";

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
            const std::string& output = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end(pid_t pid, int signal = SIGKILL) {
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
}

// A bench folder goes once the runs that wrote into it are over: the keepers of the
// last commands may still be finishing their files for a moment.
void removeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (int attempt = 0; attempt < 50 && std::filesystem::remove_all(folder, ec) == static_cast<std::uintmax_t>(-1);
         ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pid_t startService(const std::filesystem::path& home, const std::filesystem::path& bin = kBin,
                   const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"ORVALO_HOME=" + home.string()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return spawn({(bin / "OrvaloS").string(), "-console"}, env, (home / "console.txt").string());
}

void waitReady(const std::filesystem::path& home) {
    const auto giveUp = steady_clock::now() + seconds(30);
    while (readAll(home / "slog.txt").find("Service init OK") == std::string::npos) {
        if (steady_clock::now() > giveUp) {
            std::fprintf(stderr, "the service in %s did not start:\n%s\n", home.c_str(),
                         readAll(home / "console.txt").c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(microseconds(200));
    }
}

// CPU time of the process's threads in ms, at nanosecond resolution (schedstat).
double cpuMs(pid_t pid) {
    double ns = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::istringstream in(readAll(task.path() / "schedstat"));
        double onCpu = 0;
        if (in >> onCpu) ns += onCpu;
    }
    return ns / 1e6;
}

// A field of /proc/<pid>/status in kB ("VmRSS:", "RssAnon:").
long statusKb(pid_t pid, const std::string& field) {
    std::istringstream in(readAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5)];
}

std::vector<double> stamps(const std::filesystem::path& file) {
    std::vector<double> out;
    std::ifstream in(file);
    for (double s; in >> s;) out.push_back(s);
    return out;
}

// ms after the whole second of each stamp.
std::vector<double> delaysMs(const std::vector<double>& all) {
    std::vector<double> out;
    for (double s : all) out.push_back((s - static_cast<double>(static_cast<long long>(s))) * 1000.0);
    return out;
}

// Per due second, ms from it until the last stamp of that second.
std::vector<double> burstsMs(const std::vector<double>& all, std::size_t perBurst) {
    std::map<long long, std::vector<double>> bySecond;
    for (double s : all) bySecond[static_cast<long long>(s)].push_back(s);
    std::vector<double> out;
    for (const auto& [second, group] : bySecond)
        if (group.size() == perBurst)
            out.push_back((*std::max_element(group.begin(), group.end()) - static_cast<double>(second)) * 1000.0);
    return out;
}

// Every n seconds of the day, from the offset-th second.
std::string everySeconds(int n, int offset = 0) {
    char interval[32], from[32];
    std::snprintf(interval, sizeof interval, "00:%02d:%02d.000", n / 60, n % 60);
    std::snprintf(from, sizeof from, "00:00:%02d.000", offset);
    return "# Schedule: Generic\r\nStart.Date = 2020/01/01\r\nStart.Time = 00:00:00.000\r\n"
           "# Schedule: Recurring info\r\nRecur type = srkDaily\r\n# Schedule: End info\r\nEnd type = sekNone\r\n"
           "# Schedule: Day frequency\r\nFrequency start = " +
           std::string(from) +
           "\r\nFrequency end = 23:59:59.999\r\n"
           "Frequency interval = " +
           std::string(interval) + "\r\n# Schedule: Daily info\r\nDaily interval = 1\r\n";
}

StoredEvent timeEvent(long long id, const std::string& command, const std::string& schedule) {
    StoredEvent r = makeTimeEvent(id, {"E" + std::to_string(id), command, "Normal", 0}, "01/01/20 00:00:00", schedule);
    r.active = "Enabled";
    return r;
}

// The local time an hour from now.
std::tm anHourFromNow() {
    const auto inAnHour = system_clock::to_time_t(system_clock::now() + hours(1));
    std::tm local{};
    localtime_r(&inAnHour, &local);
    return local;
}

// 1,000 time events (daily, an hour from now) and 1,000 file events, then `web`
// web events on url.
std::vector<StoredEvent> idleList(const std::filesystem::path& home, int web, const std::string& url) {
    const std::tm local = anHourFromNow();
    char at[16];
    std::snprintf(at, sizeof at, "%02d:%02d:%02d.000", local.tm_hour, local.tm_min, local.tm_sec);
    const std::string daily =
        "# Schedule: Generic\r\nStart.Date = 2020/01/01\r\nStart.Time = 00:00:00.000\r\n"
        "# Schedule: Recurring info\r\nRecur type = srkDaily\r\n# Schedule: End info\r\n"
        "End type = sekNone\r\n# Schedule: Day frequency\r\nFrequency start = " +
        std::string(at) + "\r\nFrequency end = " + at +
        "\r\nFrequency interval = 00:00:00.001\r\n"
        "# Schedule: Daily info\r\nDaily interval = 1\r\n";
    std::vector<StoredEvent> records;
    for (int i = 0; i < 1000; ++i) records.push_back(timeEvent(i, "true", daily));
    for (int i = 0; i < 1000; ++i) {
        FileCondition f;
        f.path = (home / ("absent" + std::to_string(i))).string();
        StoredEvent r = makeFileEvent(1000 + i, {"F", "true", "Normal", 0}, f);
        r.active = "Enabled";
        records.push_back(r);
    }
    for (int i = 0; i < web; ++i) {
        WebCondition w;
        w.url = url + "?event=" + std::to_string(i);
        w.searchText = "never there";
        StoredEvent r = makeWebEvent(2000 + i, {"W", "true", "Normal", 0}, w);
        r.active = "Enabled";
        records.push_back(r);
    }
    return records;
}

// The idle list with every run feature in use: the 1,000 time events on cron
// expressions (each at its own minute, an hour from now), the 1,000 file events in 100
// watched folders (every tenth a pattern), and every event running as nobody with its
// own folder, umask, overlap rule and three variables.
std::vector<StoredEvent> everyFeatureList(const std::filesystem::path& home) {
    std::vector<StoredEvent> records = idleList(home, 0, "");
    const std::tm local = anHourFromNow();
    RunOptions options;
    options.folder = "/tmp";
    options.user = "nobody";
    options.umask = 027;
    options.overlap = Overlap::Skip;
    for (std::size_t i = 0; i < records.size(); ++i) {
        StoredEvent& r = records[i];
        if (i < 1000) {
            Schedule schedule;
            schedule.setRecurringType(ScheduleRecurringKind::Cron);
            schedule.setCron(std::to_string((local.tm_min + static_cast<int>(i)) % 60) + " " +
                             std::to_string(local.tm_hour) + " * * *");
            r.cfgSave = scheduleToText(schedule);
        } else {
            const std::size_t file = i - 1000;
            const auto folder = home / ("watched" + std::to_string(file % 100));
            std::filesystem::create_directories(folder);
            r.fileName =
                (folder / (file % 10 == 0 ? "*.part" + std::to_string(file) : "f" + std::to_string(file))).string();
        }
        options.environment = {"LANG=C.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin", "JOB=" + r.id};
        writeRunOptions(r, options);
    }
    return records;
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void row(const std::string& what, const std::string& ours, const std::string& partner, double ratio) {
    std::printf("| %s | %s | %s | %.2f |\n", what.c_str(), ours.c_str(), partner.c_str(), ratio);
    std::fflush(stdout);
}

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
    char out[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return out;
}

void memory(std::optional<pid_t> cron, int idleSeconds) {
    const auto plain = makeBenchFolder();
    const auto withWeb = makeBenchFolder();
    const auto everyFeature = makeBenchFolder();
    const int port = freePort();
    const auto site = makeBenchFolder();
    std::ofstream(site / "status.html") << "state: busy\n";
    const pid_t server = spawn({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                site.string(), std::to_string(port)});
    writeEventListFile(plain / "sl.csv", idleList(plain, 0, ""));
    writeEventListFile(withWeb / "sl.csv",
                       idleList(withWeb, 100, "http://127.0.0.1:" + std::to_string(port) + "/status.html"));
    writeEventListFile(everyFeature / "sl.csv", everyFeatureList(everyFeature));
    const pid_t a = startService(plain);
    const pid_t b = startService(withWeb);
    const pid_t c = startService(everyFeature);
    waitReady(plain);
    waitReady(withWeb);
    waitReady(everyFeature);
    const double cpuBefore = cpuMs(a);
    long highA = 0, highB = 0, highC = 0;  // the highest VmRSS seen, sampled every second
    for (int i = 0; i < idleSeconds; ++i) {
        std::this_thread::sleep_for(seconds(1));
        highA = std::max(highA, statusKb(a, "VmRSS:"));
        highB = std::max(highB, statusKb(b, "VmRSS:"));
        highC = std::max(highC, statusKb(c, "VmRSS:"));
    }
    const double cpu = cpuMs(a) - cpuBefore;
    const long rssA = statusKb(a, "VmRSS:"), anonA = statusKb(a, "RssAnon:");
    const long rssB = statusKb(b, "VmRSS:"), anonB = statusKb(b, "RssAnon:");
    const long rssC = statusKb(c, "VmRSS:"), anonC = statusKb(c, "RssAnon:");
    long rssCron = -1, anonCron = -1;
    if (cron) {
        rssCron = statusKb(*cron, "VmRSS:");
        anonCron = statusKb(*cron, "RssAnon:");
    }
    end(a);
    end(b);
    end(c);
    end(server);
    const auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
    const std::string partner = cron ? text("cron, 2,000 jobs: %.2f MB, private %.2f MB", mb(rssCron), mb(anonCron))
                                     : std::string("cron not running");
    const double ratioBase = cron ? static_cast<double>(rssCron) : 0;
    row(text("resident memory after %d s idle, 1,000 time + 1,000 file events (highest seen)", idleSeconds),
        text("%.2f MB, private %.2f MB (%.2f MB)", mb(rssA), mb(anonA), mb(highA)), partner,
        ratioBase > 0 ? static_cast<double>(rssA) / ratioBase : 0);
    row("the same + 100 web events fetched every minute",
        text("%.2f MB, private %.2f MB (%.2f MB)", mb(rssB), mb(anonB), mb(highB)), partner,
        ratioBase > 0 ? static_cast<double>(rssB) / ratioBase : 0);
    row("1,000 cron-expression time + 1,000 file events in 100 watched folders, all run as nobody with "
        "their own folder, umask, overlap rule and variables",
        text("%.2f MB, private %.2f MB (%.2f MB)", mb(rssC), mb(anonC), mb(highC)), partner,
        ratioBase > 0 ? static_cast<double>(rssC) / ratioBase : 0);
    std::printf("| idle CPU over %d s, 1,000 time + 1,000 file events | %.1f ms | | |\n", idleSeconds, cpu);
    removeFolder(plain);
    removeFolder(withWeb);
    removeFolder(everyFeature);
    removeFolder(site);
}

void startUp() {
    const auto home = makeBenchFolder();
    writeEventListFile(home / "sl.csv", idleList(home, 0, ""));
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        std::filesystem::remove(home / "slog.txt");
        const auto spawned = steady_clock::now();
        const pid_t pid = startService(home);
        waitReady(home);
        times.push_back(duration<double, std::milli>(steady_clock::now() - spawned).count());
        end(pid);
    }
    std::printf("| start to \"Service init OK\", 1,000 time + 1,000 file events, median of 5 | %.1f ms | | |\n",
                percentile(times, 50));
    removeFolder(home);
}

// A process that keeps one core busy, or none.
pid_t busyCore(bool busy) {
    if (!busy) return -1;
    const pid_t spinner = ::fork();
    if (spinner == 0)
        for (;;) asm volatile("" ::: "memory");
    return spinner;
}

// The p50 and p99 rows of two lists of fire delays.
void delayRows(const std::vector<double>& ours, const std::vector<double>& theirs, bool busy, const char* partner) {
    const char* when = busy ? "one core busy" : "quiet";
    for (double p : {50.0, 99.0}) {
        const double a = percentile(ours, p), b = percentile(theirs, p);
        row(text("fire delay p%.0f, due second to the command's stamp, ", p) + when +
                text(" (%.0f and %.0f fires)", static_cast<double>(ours.size()), static_cast<double>(theirs.size())),
            text("%.2f ms", a), text("%s %.2f ms", partner, b), a / b);
    }
}

// The steps of a run as the service's trace gives them (run_trace.h), in its order.
const char* const kTraceSteps[] = {"handler has the due item",        "row read and marked",
                                   "log lines out, mail posted",      "command's context made",
                                   "request handed to a keeper",      "keeper has the request (its clock)",
                                   "command exec'd (keeper's clock)", "runner hears it started"};

// Each step's moments after the due second, in ms, over the trace's runs.
std::vector<std::vector<double>> traceSteps(const std::filesystem::path& trace) {
    std::vector<std::vector<double>> steps(std::size(kTraceSteps));
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long id = 0, due = 0;
        fields >> id >> due;
        for (std::vector<double>& step : steps)
            if (long long at = -1; fields >> at && at >= 0) step.push_back(static_cast<double>(at) / 1000.0);
    }
    return steps;
}

// The median of each step's µs after the due second, over the trace's runs.
void traceRows(const std::filesystem::path& trace, const char* when) {
    constexpr std::size_t kSteps = std::size(kTraceSteps);
    const std::vector<std::vector<double>> steps = traceSteps(trace);
    std::printf("\n| %s, %zu runs | median after the due second | after the step before |\n|---|---|---|\n", when,
                steps[0].size());
    double before = 0;
    for (std::size_t i = 0; i < kSteps; ++i) {
        const double at = percentile(steps[i], 50);
        std::printf("| %s | %.3f ms | %.3f ms |\n", kTraceSteps[i], at, at - before);
        before = at;
    }
    std::printf("\n| figure | OrvaloS | partner | ratio |\n|---|---|---|---|\n");
    std::fflush(stdout);
}

// For a burst: each step's moment after the due second, for the middle run and the
// last.
void burstTraceRows(const std::filesystem::path& trace) {
    constexpr std::size_t kSteps = std::size(kTraceSteps);
    const std::vector<std::vector<double>> steps = traceSteps(trace);
    std::printf("\n| burst, %zu runs | median after the due second | last |\n|---|---|---|\n", steps[0].size());
    for (std::size_t i = 0; i < kSteps; ++i)
        std::printf("| %s | %.1f ms | %.1f ms |\n", kTraceSteps[i], percentile(steps[i], 50),
                    percentile(steps[i], 100));
    std::printf("\n| figure | OrvaloS | partner | ratio |\n|---|---|---|---|\n");
    std::fflush(stdout);
}

void fireDelay(int seconds, bool busy, bool traced = false) {
    const auto home = makeBenchFolder();
    const std::string command = "date +%s.%N >> ";
    writeEventListFile(home / "sl.csv", {timeEvent(0, command + (home / "service.txt").string(), everySeconds(2))});
    std::ofstream(home / "limit.cmd") << command << (home / "limit.txt").string() << "\n";
    const pid_t spinner = busyCore(busy);
    const pid_t service =
        startService(home, kBin,
                     traced ? std::vector<std::string>{"ORVALO_TRACE=" + (home / "trace.txt").string()}
                            : std::vector<std::string>{});
    waitReady(home);
    const pid_t limit = spawn({(kBench / "fire_limit").string(), "2", "1", std::to_string(seconds / 2), "shell",
                               (home / "limit.cmd").string()});
    ::waitpid(limit, nullptr, 0);
    std::this_thread::sleep_for(milliseconds(500));
    end(service);
    if (busy) end(spinner);
    delayRows(delaysMs(stamps(home / "service.txt")), delaysMs(stamps(home / "limit.txt")), busy, "fire_limit");
    if (traced) traceRows(home / "trace.txt", busy ? "one core busy" : "quiet");
    removeFolder(home);
}

// Bytes the process has handed to write(2) so far (wchar of /proc/<pid>/io).
long long writtenBytes(pid_t pid) {
    std::istringstream in(readAll("/proc/" + std::to_string(pid) + "/io"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("wchar:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// Whether the OrvaloS in bin reads the run columns after the list's first 25.
bool readsRunColumns(const std::filesystem::path& bin) {
    return readAll(bin / "OrvaloS").find("RUN_OVERLAP") != std::string::npos;
}

// The list as a build from before the run options reads it: the first 25 columns.
void keepFirst25Columns(const std::filesystem::path& list) {
    const std::string text = readAll(list);
    std::string old;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start);
        for (int i = 0; i < 5; ++i) line.erase(line.rfind(';'));
        old += line + "\r\n";
        start = end + 2;
    }
    std::ofstream(list, std::ios::trunc) << old;
}

// The fire delay of this build's OrvaloS (even seconds) beside the one in `versus`
// (odd seconds), both running the same every-2-s event at once.
void fireDelayVersus(int seconds, bool busy, const std::filesystem::path& versus) {
    const auto ours = makeBenchFolder();
    const auto theirs = makeBenchFolder();
    const std::string command = "date +%s.%N >> ";
    writeEventListFile(ours / "sl.csv", {timeEvent(0, command + (ours / "stamps.txt").string(), everySeconds(2))});
    writeEventListFile(theirs / "sl.csv",
                       {timeEvent(0, command + (theirs / "stamps.txt").string(), everySeconds(2, 1))});
    if (!readsRunColumns(versus)) keepFirst25Columns(theirs / "sl.csv");
    const pid_t spinner = busyCore(busy);
    const pid_t a = startService(ours);
    const pid_t b = startService(theirs, versus);
    waitReady(ours);
    waitReady(theirs);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    end(a);
    end(b);
    if (busy) end(spinner);
    delayRows(delaysMs(stamps(ours / "stamps.txt")), delaysMs(stamps(theirs / "stamps.txt")), busy, "the other build");
    removeFolder(ours);
    removeFolder(theirs);
}

// 100 events due every 10 s running `stamp file` + suffix, beside fire_limit starting
// the same 100 command lines at its own seconds (offsets 3 and 6) in each mode given.
void burst(int rounds, const std::string& suffix, const std::vector<std::string>& modes) {
    const auto home = makeBenchFolder();
    const std::string stamp = (kBench / "stamp").string();
    std::vector<StoredEvent> records;
    for (int i = 0; i < 100; ++i)
        records.push_back(timeEvent(i, stamp + " " + (home / "service.txt").string() + suffix, everySeconds(10)));
    writeEventListFile(home / "sl.csv", records);
    for (const std::string& mode : modes) {
        std::ofstream out(home / (mode + ".cmd"));
        for (int i = 0; i < 100; ++i) out << stamp << " " << (home / (mode + ".txt")).string() << suffix << "\n";
    }
    const pid_t service = startService(home);
    waitReady(home);
    std::vector<pid_t> limits;
    for (std::size_t i = 0; i < modes.size(); ++i)
        limits.push_back(spawn({(kBench / "fire_limit").string(), "10", std::to_string(3 + 3 * i),
                                std::to_string(rounds), modes[i], (home / (modes[i] + ".cmd")).string()}));
    for (const pid_t limit : limits) ::waitpid(limit, nullptr, 0);
    std::this_thread::sleep_for(seconds(4));  // the service's last burst is as old
    end(service);
    const auto ours = burstsMs(stamps(home / "service.txt"), 100);
    const double a = percentile(ours, 50);
    for (const std::string& mode : modes) {
        const auto theirs = burstsMs(stamps(home / (mode + ".txt")), 100);
        const double b = percentile(theirs, 50);
        row(text("100 runs due together of `stamp FILE%s`, due second to the last command's stamp, median of %zu "
                 "bursts (partner's %zu)",
                 suffix.c_str(), ours.size(), theirs.size()),
            text("%.1f ms", a),
            text("fire_limit %s: %.1f ms", mode == "shell" ? "through /bin/sh -c" : "executing directly", b), a / b);
    }
    removeFolder(home);
}

// The first Unix second from now + lead that is a multiple of period.
long long nextDue(int period, int lead) {
    const long long now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + lead;
    return (now + period - 1) / period * period;
}

void sleepUntil(double unixSeconds) {
    std::this_thread::sleep_until(
        system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(unixSeconds))));
}

struct BurstCost {
    double megabytes = -1;  // handed to write(2) by the service during the burst
    double lastMs = -1;     // due second to the last command's stamp
    long idleKb = -1;       // VmRSS half a second before the due second
    long highKb = -1;       // the highest VmRSS seen during the burst
    long threads = -1;      // the most threads seen during the burst
    double listKb = -1;     // the list's size
};

// n events due at the same second (every 30 s), each running `stamp FILE`, in the
// OrvaloS of bin: what it writes from half a second before the due second until its
// writing has rested for a second (the runs' final passes included), and the time
// until the last command has started.
BurstCost burstCost(int n, const std::filesystem::path& bin, bool traced = false) {
    const auto home = makeBenchFolder();
    const std::string stamp = (kBench / "stamp").string() + " " + (home / "stamps.txt").string();
    std::vector<StoredEvent> records;
    for (int i = 0; i < n; ++i) records.push_back(timeEvent(i, stamp, everySeconds(30)));
    writeEventListFile(home / "sl.csv", records);
    if (!readsRunColumns(bin)) keepFirst25Columns(home / "sl.csv");
    const pid_t service =
        startService(home, bin,
                     traced ? std::vector<std::string>{"ORVALO_TRACE=" + (home / "trace.txt").string()}
                            : std::vector<std::string>{});
    waitReady(home);
    const long long due = nextDue(30, 3);
    sleepUntil(static_cast<double>(due) - 0.5);
    BurstCost cost;
    cost.listKb = static_cast<double>(std::filesystem::file_size(home / "sl.csv")) / 1024.0;
    cost.idleKb = statusKb(service, "VmRSS:");
    const long long before = writtenBytes(service);
    const auto giveUp = steady_clock::now() + seconds(60);
    std::vector<double> burst;
    while (steady_clock::now() < giveUp) {
        cost.highKb = std::max(cost.highKb, statusKb(service, "VmRSS:"));
        cost.threads = std::max(cost.threads, statusKb(service, "Threads:"));
        burst.clear();
        for (double s : stamps(home / "stamps.txt"))
            if (s >= static_cast<double>(due) && s < static_cast<double>(due + 30)) burst.push_back(s);
        if (burst.size() >= static_cast<std::size_t>(n)) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (burst.size() >= static_cast<std::size_t>(n))
        cost.lastMs = (*std::max_element(burst.begin(), burst.end()) - static_cast<double>(due)) * 1000.0;
    for (long long last = -1, now = writtenBytes(service); now != last; now = writtenBytes(service)) {
        last = now;
        for (int i = 0; i < 50; ++i) {  // the runs' ends and records, sampled too
            cost.highKb = std::max(cost.highKb, statusKb(service, "VmRSS:"));
            cost.threads = std::max(cost.threads, statusKb(service, "Threads:"));
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
    cost.megabytes = static_cast<double>(writtenBytes(service) - before) / 1e6;
    end(service, SIGTERM);
    if (traced) burstTraceRows(home / "trace.txt");
    removeFolder(home);
    return cost;
}

// fire_limit starting the same n command lines, executing them directly: ms from
// the due second to the last stamp.
double limitBurstMs(int n) {
    const auto home = makeBenchFolder();
    {
        std::ofstream out(home / "limit.cmd");
        for (int i = 0; i < n; ++i) out << (kBench / "stamp").string() << " " << (home / "stamps.txt").string() << "\n";
    }
    const pid_t limit =
        spawn({(kBench / "fire_limit").string(), "10", "0", "1", "direct", (home / "limit.cmd").string()});
    ::waitpid(limit, nullptr, 0);
    std::this_thread::sleep_for(seconds(2));
    const std::vector<double> all = stamps(home / "stamps.txt");
    if (all.empty()) return -1;
    // Its due second: the multiple of 10 it started the burst at.
    const double due = std::floor(*std::min_element(all.begin(), all.end()) / 10.0) * 10.0;
    const double last = (*std::max_element(all.begin(), all.end()) - due) * 1000.0;
    removeFolder(home);
    return last;
}

// Runs due together and the list saves they share: bytes written and burst time for
// 1,000 and 2,000 events, this build beside the one in versus (when given) and beside
// fire_limit executing directly.
void burstBytes(const std::optional<std::filesystem::path>& versus, bool traced) {
    for (const int n : {1000}) {  // a list holds at most 1,000 time events (IDs 0 to 999)
        const BurstCost ours = burstCost(n, kBin, traced);
        if (versus) {
            const BurstCost theirs = burstCost(n, *versus);
            row(text("%d events due at once: MB the service writes", n), text("%.1f MB", ours.megabytes),
                text("the other build: %.1f MB", theirs.megabytes), ours.megabytes / theirs.megabytes);
            row(text("%d events due at once: due second to the last command's stamp", n), text("%.0f ms", ours.lastMs),
                text("the other build: %.0f ms", theirs.lastMs), ours.lastMs / theirs.lastMs);
        }
        row(text("%d events due at once: bytes the service writes, beside its list", n),
            text("%.2f MB", ours.megabytes), text("the list: %.0f kB", ours.listKb),
            ours.megabytes * 1000.0 / ours.listKb);
        row(text("%d events due at once: resident memory at most, beside idle before", n),
            text("%.2f MB (%ld threads at most)", static_cast<double>(ours.highKb) / 1024.0, ours.threads),
            text("idle: %.2f MB", static_cast<double>(ours.idleKb) / 1024.0),
            static_cast<double>(ours.highKb) / static_cast<double>(ours.idleKb));
        const double limit = limitBurstMs(n);
        row(text("%d events due at once: due second to the last command's stamp", n), text("%.0f ms", ours.lastMs),
            text("fire_limit executing directly: %.0f ms", limit), ours.lastMs / limit);
    }
}

// CPU time of a process and its threads, in ms, from /proc/PID/stat (ticks).
// Waits for a child and gives its own CPU time in ms (user and system, which the
// kernel scales to its precise run time). fire_limit ignores SIGCHLD, so the
// commands it spawned are not counted in.
double reapedCpuMs(pid_t pid) {
    rusage usage{};
    int status = 0;
    if (::wait4(pid, &status, 0, &usage) != pid) return -1;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream in(readAll(entry.path() / "stat"));
        std::string pid, comm, state;
        long ppid = 0;
        if (in >> pid >> comm >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// The keepers' spawners (they leave the program that started them, for init) and
// their keepers: where a service's commands are started.
std::vector<pid_t> keeperProcesses() {
    std::vector<pid_t> found;
    for (const pid_t child : childrenOf(1)) {
        if (readAll("/proc/" + std::to_string(child) + "/comm") != "orvalo-run\n") continue;
        found.push_back(child);
        for (const pid_t keeper : childrenOf(child)) found.push_back(keeper);
    }
    return found;
}

// CPU time of the service and of its spawner and keepers, in ms, by pid: a process
// that ends between two samples is missed, so compare keepers that stay.
std::map<pid_t, double> serviceCpuMs(pid_t service) {
    std::map<pid_t, double> cpu{{service, cpuMs(service)}};
    for (const pid_t p : keeperProcesses()) {
        try {
            cpu[p] = cpuMs(p);
        } catch (const std::exception&) {  // gone meanwhile
        }
    }
    return cpu;
}

double cpuGrowthMs(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
    double grown = 0;
    for (const auto& [pid, ms] : after) {
        const auto it = before.find(pid);
        grown += ms - (it != before.end() ? it->second : 0.0);
    }
    return grown;
}

// 200 events every second for `seconds`, each running `stamp FILE` into a file of its
// own: every run once (one stamp a second in each file), each with its history row,
// and the service's CPU per run (its keepers' included) beside fire_limit's starting
// the same 200 commands every second for a minute after.
void steadyLoad(int seconds) {
    const auto home = makeBenchFolder();
    const std::string stamp = (kBench / "stamp").string();
    std::vector<StoredEvent> records;
    for (int i = 0; i < 200; ++i)
        records.push_back(timeEvent(i, stamp + " " + (home / ("s" + std::to_string(i))).string(), everySeconds(1)));
    writeEventListFile(home / "sl.csv", records);
    const pid_t service = startService(home);
    waitReady(home);
    const long long first = nextDue(1, 1);
    sleepUntil(static_cast<double>(first) - 0.5);
    const auto cpuBefore = serviceCpuMs(service);
    const long long last = first + seconds - 1;
    sleepUntil(static_cast<double>(last) + 0.9);
    const double cpu = cpuGrowthMs(cpuBefore, serviceCpuMs(service));
    std::this_thread::sleep_for(milliseconds(3000));  // the last runs recorded
    end(service, SIGTERM);
    long long missing = 0, twice = 0;
    for (int i = 0; i < 200; ++i) {
        std::map<long long, int> perSecond;
        for (double t : stamps(home / ("s" + std::to_string(i))))
            if (t >= static_cast<double>(first) && t < static_cast<double>(last + 1))
                ++perSecond[static_cast<long long>(t)];
        for (long long second = first; second <= last; ++second) {
            const int n = perSecond.count(second) != 0 ? perSecond[second] : 0;
            if (n == 0) ++missing;
            if (n > 1) twice += n - 1;
        }
    }
    // The history: rows of time runs that ended with exit 0, due in the window.
    long long recorded = 0;
    {
        RunHistory history(home / RunHistory::kFileName, RunHistory::Role::Reader);
        HistoryQuery all;
        all.limit = 1 << 30;
        all.sinceMs = first * 1000;
        for (const HistoryRun& run : history.runs(all))
            if (run.start.trigger == RunTrigger::Time && run.start.dueMs && *run.start.dueMs < (last + 1) * 1000 &&
                run.end && run.end->exitCode == 0)
                ++recorded;
    }
    const long long runs = 200LL * seconds;

    const auto limitHome = makeBenchFolder();
    {
        std::ofstream out(limitHome / "limit.cmd");
        for (int i = 0; i < 200; ++i) out << stamp << " " << (limitHome / ("s" + std::to_string(i))).string() << "\n";
    }
    constexpr int kLimitSeconds = 60;
    const pid_t limit = spawn({(kBench / "fire_limit").string(), "1", "0", std::to_string(kLimitSeconds), "direct",
                               (limitHome / "limit.cmd").string()});
    const double limitCpu = reapedCpuMs(limit);
    row(text("200 every-second events for %d s: runs missed, run twice, with a history row (of %lld)", seconds, runs),
        text("%lld missed, %lld twice, %lld rows", missing, twice, recorded), "", 0);
    row("CPU time per run of the program that starts the commands (the service with its keepers)",
        text("%.3f ms", cpu / static_cast<double>(runs)),
        text("fire_limit, 200 a second for %d s: %.3f ms", kLimitSeconds, limitCpu / (200.0 * kLimitSeconds)),
        (cpu / static_cast<double>(runs)) / (limitCpu / (200.0 * kLimitSeconds)));
    removeFolder(home);
    removeFolder(limitHome);
}

// Proportional set size of a process, kB (smaps_rollup); -1 when it is gone.
long pssKb(pid_t pid) {
    std::istringstream in(readAll("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    return -1;
}

std::optional<pid_t> processNamed(const std::string& command, pid_t parent) {
    for (const pid_t child : childrenOf(parent))
        if (readAll("/proc/" + std::to_string(child) + "/comm") == command + "\n") return child;
    return std::nullopt;
}

// 100 `sleep 60` going at once: what each running command costs in memory beside
// its command, as PSS: the service's growth over idle, the keepers and their
// spawner, per command; beside cron's per-job child (cron must run as `cron_pid`,
// and /etc/cron.d be writable: as root).
void memoryPerCommand(std::optional<pid_t> cron) {
    const auto home = makeBenchFolder();
    const long long due = nextDue(60, 20);
    // Every hour from the due moment's minute and second on (the local second of the
    // hour is UTC's where the zone's offset is whole hours).
    const long long offset = due % 3600;
    char from[32];
    std::snprintf(from, sizeof from, "00:%02lld:%02lld.000", offset / 60, offset % 60);
    const std::string hourly =
        "# Schedule: Generic\r\nStart.Date = 2020/01/01\r\nStart.Time = 00:00:00.000\r\n"
        "# Schedule: Recurring info\r\nRecur type = srkDaily\r\n# Schedule: End info\r\n"
        "End type = sekNone\r\n# Schedule: Day frequency\r\nFrequency start = " +
        std::string(from) +
        "\r\nFrequency end = 23:59:59.999\r\nFrequency interval = 01:00:00.000\r\n"
        "# Schedule: Daily info\r\nDaily interval = 1\r\n";
    std::vector<StoredEvent> records;
    for (int i = 0; i < 100; ++i) records.push_back(timeEvent(i, "sleep 60", hourly));
    writeEventListFile(home / "sl.csv", records);
    const pid_t service = startService(home);
    waitReady(home);
    sleepUntil(static_cast<double>(due) - 2);
    const long idle = pssKb(service);
    sleepUntil(static_cast<double>(due) + 10);
    const long during = pssKb(service);
    long keepers = 0;
    int commands = 0;
    for (const pid_t child : childrenOf(1)) {
        const std::string comm = readAll("/proc/" + std::to_string(child) + "/comm");
        if (comm != "orvalo-run\n") continue;
        keepers += pssKb(child);  // the spawner
        for (const pid_t keeper : childrenOf(child)) {
            keepers += pssKb(keeper);
            commands += processNamed("sleep", keeper) ? 1 : 0;
        }
    }
    end(service, SIGTERM);
    const double ours = static_cast<double>(during - idle + keepers) / std::max(commands, 1);
    std::string partner = "cron not running";
    double ratio = 0;
    if (cron) {
        const long long cronDue = nextDue(60, 20);
        std::tm local{};
        const std::time_t at = static_cast<std::time_t>(cronDue);
        localtime_r(&at, &local);
        {
            std::ofstream jobs("/etc/cron.d/orvalo-sleep");
            for (int i = 0; i < 100; ++i)
                jobs << local.tm_min << " " << local.tm_hour << " * * * root sleep 60 # job " << i << "\n";
        }
        sleepUntil(static_cast<double>(cronDue) + 10);
        long cronKb = 0;
        int jobs = 0;
        for (const pid_t child : childrenOf(*cron)) {
            cronKb += pssKb(child);
            ++jobs;
        }
        std::filesystem::remove("/etc/cron.d/orvalo-sleep");
        if (jobs > 0) {
            partner = text("cron's child per job: %.0f kB (%d jobs)", static_cast<double>(cronKb) / jobs, jobs);
            ratio = ours / (static_cast<double>(cronKb) / jobs);
        }
    }
    row(text("100 `sleep 60` going at once: memory per running command beside the command (PSS: the service's "
             "growth, the keepers and their spawner; %d commands seen)",
             commands),
        text("%.0f kB", ours), partner, ratio);
    removeFolder(home);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--write-list") == 0) {  // the idle list alone, for other comparisons
        writeEventListFile(std::filesystem::path(argv[2]) / "sl.csv",
                           idleList(argv[2], argc > 3 ? 100 : 0, argc > 3 ? argv[3] : ""));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--write-burst-list") == 0) {  // N events every S seconds
        const std::filesystem::path home = argv[2];
        std::vector<StoredEvent> records;
        for (int i = 0; i < std::atoi(argv[3]); ++i)
            records.push_back(timeEvent(i, (kBench / "stamp").string() + " " + (home / "stamps.txt").string(),
                                        everySeconds(std::atoi(argv[4]))));
        writeEventListFile(home / "sl.csv", records);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-every-feature-list") == 0) {
        writeEventListFile(std::filesystem::path(argv[2]) / "sl.csv", everyFeatureList(argv[2]));
        return 0;
    }
    std::optional<pid_t> cron;
    int seconds = 120;
    std::optional<std::filesystem::path> versus;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cron") == 0) cron = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--versus") == 0) versus = std::filesystem::absolute(argv[i + 1]);
    }
    std::printf("| figure | OrvaloS | partner | ratio |\n|---|---|---|---|\n");
    if (argc >= 2 && std::strcmp(argv[1], "--burst-bytes") == 0) {
        for (int i = 2; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--versus") == 0) versus = std::filesystem::absolute(argv[i + 1]);
        bool traced = false;
        for (int i = 2; i < argc; ++i) traced = traced || std::strcmp(argv[i], "--trace") == 0;
        burstBytes(versus, traced);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--steady") == 0) {
        steadyLoad(argc >= 3 ? std::atoi(argv[2]) : 600);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--memory-per-command") == 0) {
        for (int i = 2; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--cron") == 0) cron = std::atoi(argv[i + 1]);
        memoryPerCommand(cron);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--trace") == 0) {
        for (int i = 2; i + 1 < argc; i += 2)
            if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
        for (const bool busy : {false, true}) fireDelay(seconds, busy, true);
        return 0;
    }
    if (versus) {
        fireDelayVersus(seconds, false, *versus);
        fireDelayVersus(seconds, true, *versus);
        return 0;
    }
    memory(cron, 90);  // the web events are checked at 60 s; 90 s leaves their runs ended and given back
    startUp();
    fireDelay(seconds, false);
    fireDelay(seconds, true);
    burst(6, "", {"direct", "shell"});    // a plain command: executed directly
    burst(6, " > /dev/null", {"shell"});  // one the shell must run
    burstBytes(std::nullopt, false);
    steadyLoad(5 * seconds);
    memoryPerCommand(cron);
    return 0;
}
