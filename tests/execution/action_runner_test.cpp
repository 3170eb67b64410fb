#include "execution/action_runner.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"
#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <thread>

#include "eventlist/stored_event.h"
#include "execution/run_history.h"
#include "platform/event_log.h"
#include "platform/main_loop.h"
#include "platform/user_account.h"
#include "schedule/schedule_stamp.h"
#include "schedule/scheduled_events.h"
#include "schedule/scheduler_thread.h"
#include "support/python_server.h"
#include "support/silent_server.h"
#include "support/kept_commands.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

using namespace std::chrono_literals;

// An event list in a fresh program folder, a runner of the chosen variant over it,
// and a main loop this test thread pumps.
class ActionRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { clock_.set(std::chrono::system_clock::now()); }

    void makeList(const std::vector<StoredEvent>& records) {
        writeEventListFile(folder_ / "sl.csv", records);
        configureEventListTable(table_, (folder_ / "sl.csv").string(), true);
        table_.open();
    }
    ActionRunner& runner(bool service) {
        RunnerSettings settings;
        settings.service = service;
        settings.programFolder = folder_.path();
        settings.killWaitStep = 10ms;
        settings.closeGrace = 300ms;
        settings.fetchLimits.total = 5s;
        mail_.emplace(log_, service ? MailNotifier::kServiceSubject : MailNotifier::kManagerSubject, service);
        runner_.emplace(settings, list_, log_, *mail_, loop_, worker_, clock_, c_);
        return *runner_;
    }
    // The runner records its runs in a fresh runs.db of the folder.
    RunHistory& recordIn(ActionRunner& runner) {
        history_.emplace(folder_ / RunHistory::kFileName, RunHistory::Role::Writer);
        runner.setHistory(&*history_, 1000);
        return *history_;
    }
    // The runner, its records written and its history gone, ready for another case.
    void resetRunner() {
        runner_.reset();
        worker_.drain();
        history_.reset();
        std::filesystem::remove(folder_ / RunHistory::kFileName);
        std::filesystem::remove(folder_ / (std::string(RunHistory::kFileName) + ".next"));
    }
    // The runner's mails go to a test server on this port, for ops@example.org.
    void mailThrough(int port) {
        mail_->setSettings({"orvalo@example.org", "", "Orvalo", "", "127.0.0.1:" + std::to_string(port), true, ""});
        runner_->setRecipient("ops@example.org");
    }
    StoredEvent timeEvent(long long id, const std::string& command, long long kill = 0) {
        StoredEvent r = makeTimeEvent(
            id, {"Event" + std::to_string(id + 1), command, "Normal", static_cast<double>(kill)}, "d", "schedule");
        r.log = "1";
        return r;
    }
    StoredEvent webEvent(long long id, const std::string& url, const std::string& text, bool whenExists) {
        WebCondition web;
        web.url = url;
        web.searchText = text;
        web.whenExists = whenExists;
        web.log = true;
        return makeWebEvent(id, {"Web", "touch ran" + std::to_string(id), "Hide", 0}, web);
    }
    // The record with the ID, as the file holds it now.
    StoredEvent stored(long long id) {
        CsvDataSet table;
        configureEventListTable(table, (folder_ / "sl.csv").string(), false);
        table.open();
        EXPECT_TRUE(table.locate("ID", std::to_string(id)));
        return readStoredEvent(table);
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        const std::string text = test::readFile(log_.path());
        const std::string prefix =
            c_.shortDate(toLocalDateTime(clock_.now())) + ":" + c_.longTime(toLocalDateTime(clock_.now())) + ":";
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find("\r\n", start);
            std::string line = text.substr(start, end - start);
            EXPECT_TRUE(line.starts_with(prefix)) << line;
            lines.push_back(line.substr(prefix.size()));
            start = end + 2;
        }
        return lines;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(folder_ / name); }
    template <typename Done>
    bool pumpUntil(Done done, std::chrono::milliseconds limit = 10s) {
        return test::pumpUntil(loop_, done, limit);
    }
    // Until the runner has no run going and what its runs wrote is written.
    bool settle(ActionRunner& runner, std::chrono::milliseconds limit = 10s) {
        const bool over = pumpUntil([&] { return !runner.anyActive(); }, limit);
        worker_.drain();
        return over;
    }
    void runAndWait(ActionRunner& runner, long long id) {
        runner.startRun(id);
        ASSERT_TRUE(settle(runner));
    }
    void TearDown() override {
        if (runner_) {
            pumpUntil([&] { return !runner_->anyActive(); });
            runner_.reset();
        }
        worker_.drain();
    }

    test::TempFolder folder_;
    ManualClock clock_;
    const LocalTimeFormat c_{"C"};
    LogFile log_{folder_ / "slog.txt", clock_, c_};
    MainLoop loop_;
    CsvDataSet table_;
    SharedEventList list_{table_};
    std::optional<RunHistory> history_;
    IoWorker worker_;  // after what it writes to
    std::optional<MailNotifier> mail_;
    std::optional<ActionRunner> runner_;
};

TEST_F(ActionRunnerTest, AServiceRunMarksTheRecordLogsAndStartsTheCommand) {
    makeList({timeEvent(0, "cd " + folder_.path().string() + " && touch ran0")});
    ActionRunner& r = runner(true);
    runAndWait(r, 0);
    ASSERT_TRUE(pumpUntil([&] { return exists("ran0"); }));
    const StoredEvent after = stored(0);
    EXPECT_EQ(after.state, "Waiting");
    const LocalDateTime now = toLocalDateTime(clock_.now());
    EXPECT_EQ(after.lastRun, c_.shortDate(now) + " " + c_.longTime(now));
    const std::string command = "cd " + folder_.path().string() + " && touch ran0";
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Active event 0 (" + command + " Normal)",
                                        "Run event0 Execute command:" + command + " Wait for terminate:0 mins.",
                                        "Email:0 SMTP: Notiemail:"}));
}

// With a trace file each started run leaves one line: its ID, its due moment and
// the moment of each step after it, in order; without one nothing is written.
TEST_F(ActionRunnerTest, ATracedRunSaysWhenEachStepCameAfterItsDueMoment) {
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string())});
    RunnerSettings settings;
    settings.service = true;
    settings.programFolder = folder_.path();
    settings.traceFile = folder_ / "trace.txt";
    MailNotifier mail(log_, MailNotifier::kServiceSubject, true);
    {
        ActionRunner traced(settings, list_, log_, mail, loop_, worker_, clock_, c_);
        recordIn(traced);
        const std::int64_t dueMs = RunHistory::nowMs();
        traced.startRun(0, RunTrigger::Time, dueMs);
        ASSERT_TRUE(settle(traced));
        std::istringstream line(test::readFile(folder_ / "trace.txt"));
        long long id = -1, due = -1;
        line >> id >> due;
        EXPECT_EQ(id, 0);
        EXPECT_EQ(due, dueMs * 1000);
        std::vector<long long> steps;
        for (long long at = 0; line >> at;) steps.push_back(at);
        // handler, row, log, context, handed over, the keeper's request and exec, its word
        ASSERT_EQ(steps.size(), 8u);
        EXPECT_GE(steps[0], 0);
        for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i], steps[i - 1]) << i;
    }
    resetRunner();
    std::filesystem::remove(folder_ / "trace.txt");
    runAndWait(runner(true), 0);
    EXPECT_FALSE(exists("trace.txt"));
}

TEST_F(ActionRunnerTest, TheRecordSaysRunningUntilTheKillTimeEndsTheProgram) {
    makeList({timeEvent(0, "echo $$ > " + (folder_ / "pid").string() + "; exec sleep 30", 1)});
    ActionRunner& r = runner(false);
    r.startRun(0);
    ASSERT_TRUE(pumpUntil([&] { return exists("pid") && test::readFile(folder_ / "pid").size() > 1; }));
    EXPECT_EQ(stored(0).state, "Running");
    ASSERT_TRUE(settle(r));  // 61 steps of 10 ms
    EXPECT_EQ(stored(0).state, "Waiting");
    const pid_t pid = std::stoi(test::readFile(folder_ / "pid"));
    EXPECT_TRUE(pumpUntil([&] { return ::kill(pid, 0) != 0; }, 5s));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("Terminate event0 Execute command:")) << lines[1];
}

TEST_F(ActionRunnerTest, StopFlagEndsTheKillTimeWaitAndClosesTheProgram) {
    makeList({timeEvent(0, "echo $$ > " + (folder_ / "pid").string() + "; exec sleep 30", 1000)});
    ActionRunner& r = runner(true);
    r.startRun(0);
    ASSERT_TRUE(pumpUntil([&] { return exists("pid") && test::readFile(folder_ / "pid").size() > 1; }));
    EXPECT_TRUE(r.anyActive());
    r.beginStop();
    ASSERT_TRUE(pumpUntil([&] { return !r.anyActive(); }, 5s));
    EXPECT_EQ(stored(0).state, "Waiting");
    const pid_t pid = std::stoi(test::readFile(folder_ / "pid"));
    EXPECT_TRUE(pumpUntil([&] { return ::kill(pid, 0) != 0; }, 5s));
}

TEST_F(ActionRunnerTest, TheServiceKillsAProgramThatIgnoresTheCloseRequest) {
    makeList({timeEvent(0, "trap '' TERM; echo $$ > " + (folder_ / "pid").string() + "; sleep 30", 1)});
    ActionRunner& r = runner(true);
    r.startRun(0);
    ASSERT_TRUE(settle(r));
    const pid_t pid = std::stoi(test::readFile(folder_ / "pid"));
    EXPECT_TRUE(pumpUntil([&] { return ::kill(pid, 0) != 0; }, 5s));
}

TEST_F(ActionRunnerTest, WebEventsRunByWhetherTheStringIsOnThePage) {
    test::TempFolder site;
    test::writeFile(site / "page.html", "<p>\nstatus: READY\n</p>\n");
    test::PythonServer http("http_server.py", {site.path().string()});
    const std::string page = http.url("/page.html");
    const std::string dead = "http://127.0.0.1:1/page.html";
    struct Case {
        std::string url;
        std::string text;
        bool whenExists;
        bool runs;
    };
    const std::vector<Case> cases = {
        {page, "READY", true, true},    {page, "READY", false, false}, {page, "MISSING", true, false},
        {page, "MISSING", false, true}, {dead, "READY", true, false},  {dead, "READY", false, true},
    };
    std::vector<StoredEvent> records;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        records.push_back(
            webEvent(10000 + static_cast<long long>(i), cases[i].url, cases[i].text, cases[i].whenExists));
        records.back().commandLine = "touch " + (folder_ / ("ran" + std::to_string(10000 + i))).string();
    }
    makeList(records);
    ActionRunner& r = runner(false);
    for (std::size_t i = 0; i < cases.size(); ++i) runAndWait(r, 10000 + static_cast<long long>(i));
    pumpUntil([] { return false; }, 300ms);  // let started commands finish
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const long long id = 10000 + static_cast<long long>(i);
        EXPECT_EQ(exists("ran" + std::to_string(id)), cases[i].runs) << "case " << i;
        EXPECT_FALSE(stored(id).lastRun.empty()) << "case " << i;  // every check counts as a run
        EXPECT_EQ(stored(id).state, "Waiting");
        EXPECT_EQ(exists("tmp" + std::to_string(id) + ".web"), cases[i].url == page) << "case " << i;
    }
    const auto lines = logLines();
    EXPECT_EQ(lines.front(), "Test web condition to run event10000 URL :" + page +
                                 " Search string:READY Execute command:touch " + (folder_ / "ran10000").string());
}

// A page that cannot be fetched is said once per streak, with its reason, and each
// check it keeps from its command is in the history; an error status is said too
// (its page still counts, as whatever a server answers does).
TEST_F(ActionRunnerTest, AFailingPageIsSaidOncePerStreakAndRecorded) {
    test::TempFolder site;
    test::writeFile(site / "page.html", "READY\n");
    test::PythonServer http("http_server.py", {site.path().string()});
    StoredEvent event = webEvent(10000, "http://127.0.0.1:1/page.html", "READY", true);
    makeList({event});
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);
    const auto check = [&](const std::string& url) {
        table_.close();
        StoredEvent changed = event;
        changed.wUrl = url;
        writeEventListFile(folder_ / "sl.csv", {changed});
        table_.open();
        runAndWait(r, 10000);
    };
    for (int i = 0; i < 3; ++i) check("http://127.0.0.1:1/page.html");
    check(http.url("/page.html"));
    check(http.url("/error"));
    check(http.url("/error"));
    std::vector<std::string> said;
    for (const std::string& line : logLines())
        if (line.starts_with("Web page of event")) said.push_back(line);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Web page of event 10000 could not be fetched: Couldn't connect to server",
                        "Web page of event 10000 is fetched again", "Web page of event 10000 answered HTTP 500"}));
    HistoryQuery all;
    std::vector<std::string> results;
    for (const HistoryRun& run : history.runs(all)) results.insert(results.begin(), runResultText(run));
    const std::string notFetched =
        "did not start: the web page http://127.0.0.1:1/page.html could not be fetched: "
        "Couldn't connect to server";
    EXPECT_EQ(results, (std::vector<std::string>{notFetched, notFetched, notFetched, "exit 0"}));
}

// A network helper ended from outside gives no answer: the event that runs when its
// text is absent does not take that for a page without it, and the history says why.
TEST_F(ActionRunnerTest, AKilledNetworkHelperIsNoAnswer) {
    test::SilentServer silent;
    StoredEvent event = webEvent(10000, "http://127.0.0.1:" + std::to_string(silent.port()) + "/", "READY", false);
    makeList({event});
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);
    r.startRun(10000);
    std::vector<pid_t> helpers;
    ASSERT_TRUE(pumpUntil([&] { return !(helpers = test::childrenNamed("orvalo-net")).empty(); }));
    pumpUntil([] { return false; }, 100ms);
    ::kill(helpers.front(), SIGKILL);
    ASSERT_TRUE(settle(r));
    EXPECT_FALSE(exists("ran10000"));
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    const std::vector<HistoryRun> runs = history.runs(HistoryQuery{});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runResultText(runs[0]),
              "did not start: the web page " + url + " was not checked: the network helper was ended by signal 9");
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Web page of event 10000 was not checked: the network helper was ended by signal 9"),
              lines.end());
}

TEST_F(ActionRunnerTest, BrokenFieldsEndTheRunEarly) {
    StoredEvent noLog = timeEvent(0, "touch " + (folder_ / "ran0").string());
    noLog.log = "";
    StoredEvent badFile = timeEvent(1, "touch " + (folder_ / "ran1").string());
    badFile.file = "x";
    StoredEvent badKill = webEvent(10000, "http://127.0.0.1:1/", "x", false);
    badKill.killAfterMins = "abc";  // the URL is dropped and W_EXIST taken as 1: no run
    badKill.commandLine = "touch " + (folder_ / "ran10000").string();
    makeList({noLog, badFile, badKill});
    const std::string before = test::readFile(folder_ / "sl.csv");
    ActionRunner& r = runner(true);
    runAndWait(r, 0);
    runAndWait(r, 1);
    EXPECT_EQ(test::readFile(folder_ / "sl.csv"), before);  // neither record changed
    runAndWait(r, 10000);
    runAndWait(r, 77);  // no such event
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(exists("ran0"));
    EXPECT_FALSE(exists("ran1"));
    EXPECT_FALSE(exists("ran10000"));
    EXPECT_EQ(stored(10000).state, "Waiting");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("Active event 1 (")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Active event 10000 (")) << lines[1];
    EXPECT_EQ(lines[2],
              "Test web condition to run event10000 URL : Search : command:touch " + (folder_ / "ran10000").string());
    EXPECT_TRUE(lines[3].starts_with("Web page of event 10000 could not be fetched: ")) << lines[3];
    EXPECT_EQ(lines[4], "Email:0 SMTP: Notiemail:");
}

TEST_F(ActionRunnerTest, SendsTheInformationMailWhenAsked) {
    test::TempFolder inbox;
    test::PythonServer smtp("smtp_server.py", {inbox.path().string()});
    StoredEvent event = webEvent(10000, "http://127.0.0.1:1/", "x", false);
    event.email = "1";
    event.log = "0";
    event.commandLine = "true";
    makeList({event});
    ActionRunner& r = runner(true);
    mailThrough(smtp.port());
    runAndWait(r, 10000);
    mail_->drain();
    const std::string mail = test::readFile(inbox / "mail1.txt");
    EXPECT_NE(mail.find(" send info :Run event10000 Execute command:true Wait for terminate:0 mins."),
              std::string::npos)
        << mail;
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Active event 10000 (true Hide)");
    EXPECT_TRUE(lines[1].starts_with("Web page of event 10000 could not be fetched: ")) << lines[1];
    EXPECT_EQ(lines[2], "Email:1 SMTP:127.0.0.1:" + std::to_string(smtp.port()) + " Notiemail:ops@example.org");
    EXPECT_EQ(lines[4], "Odeslani e-mailu:OK ...Body:Run event10000 Execute command:true Wait for terminate:0 mins.");
}

TEST_F(ActionRunnerTest, RunsOfOneEventOverlapEachWithItsOwnProgram) {
    makeList({timeEvent(0, "echo $$ >> " + (folder_ / "pids").string() + "; exec sleep 30", 1000)});
    ActionRunner& r = runner(false);
    r.startRun(0);
    r.startRun(0);
    ASSERT_TRUE(pumpUntil([&] {
        const std::string pids = test::readFile(folder_ / "pids");
        return std::count(pids.begin(), pids.end(), '\n') == 2;
    }));
    EXPECT_EQ(r.activeRuns(), 2);
    r.beginStop();
    ASSERT_TRUE(settle(r));
    EXPECT_EQ(stored(0).state, "Waiting");
}

TEST_F(ActionRunnerTest, TheManagersRunsOpenTheListForEachPass) {
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string())});
    table_.close();  // the manager's runs use their own table per pass
    Mutex listLock;
    int reloads = 0;
    bool reloadedUnlocked = false;
    PerPassEventList perPass(folder_ / "sl.csv", listLock, [&] {
        // The shown list is re-read under the lock its owner reads it with.
        if (listLock.try_lock()) {
            reloadedUnlocked = true;
            listLock.unlock();
        }
        ++reloads;
    });
    RunnerSettings settings;
    settings.programFolder = folder_.path();
    MailNotifier mail(log_, MailNotifier::kManagerSubject, false);
    ActionRunner manager(settings, perPass, log_, mail, loop_, worker_, clock_, c_);
    manager.startRun(0);
    ASSERT_TRUE(pumpUntil([&] { return !manager.anyActive() && exists("ran0"); }));
    EXPECT_EQ(stored(0).state, "Waiting");
    EXPECT_FALSE(stored(0).lastRun.empty());
    EXPECT_EQ(reloads, 2);  // after the first and after the final pass
    EXPECT_FALSE(reloadedUnlocked);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Run event0 Execute command:touch " + (folder_ / "ran0").string() +
                                                    " Wait for terminate:0 mins."}));
}

// A log that cannot be written (a full disk, a missing folder) never stops a run;
// the system log hears of it once per streak.
TEST_F(ActionRunnerTest, ALogThatCannotBeWrittenDoesNotStopTheRun) {
    std::vector<std::string> systemLog;
    setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string())});
    LogFile broken(folder_ / "no-such-folder" / "applog.txt", clock_, c_);
    RunnerSettings settings;
    settings.programFolder = folder_.path();
    MailNotifier mail(broken, MailNotifier::kManagerSubject, false);
    {
        ActionRunner failing(settings, list_, broken, mail, loop_, worker_, clock_, c_);
        for (int run = 0; run < 3; ++run) {
            failing.startRun(0);  // its "Run event" line cannot be written
            ASSERT_TRUE(pumpUntil([&] { return !failing.anyActive(); }));
        }
    }
    EXPECT_TRUE(pumpUntil([&] { return exists("ran0"); }));
    EXPECT_EQ(stored(0).state, "Waiting");
    EXPECT_FALSE(stored(0).lastRun.empty());
    ASSERT_EQ(systemLog.size(), 1u);
    EXPECT_TRUE(systemLog[0].starts_with("The log file " + (folder_ / "no-such-folder" / "applog.txt").string() +
                                         " cannot be written: No such file or directory"))
        << systemLog[0];
    std::filesystem::create_directory(folder_ / "no-such-folder");
    EXPECT_TRUE(broken.tryWriteLog("back"));
    ASSERT_EQ(systemLog.size(), 2u);
    EXPECT_EQ(systemLog[1], "The log file " + (folder_ / "no-such-folder" / "applog.txt").string() +
                                " is written again (3 failures)");
    setEventLogSink({});
}

// A list that cannot be saved (here: a file size limit, as a full disk) does not
// stop the run either: the command starts, and the change is saved once saving
// works again.
TEST_F(ActionRunnerTest, AListThatCannotBeSavedDoesNotStopTheRun) {
    std::vector<std::string> systemLog;
    setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string())});
    ActionRunner& r = runner(true);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 64;  // smaller than the list, so every save fails
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    r.startRun(0);
    const bool ended = pumpUntil([&] { return !r.anyActive(); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(pumpUntil([&] { return exists("ran0"); }));
    EXPECT_TRUE(stored(0).lastRun.empty());  // not saved
    // Once, though both passes failed to save (the log fails too, under this limit).
    const auto listLines = std::count_if(systemLog.begin(), systemLog.end(), [](const std::string& l) {
        return l.starts_with("The event list cannot be saved; runs go on: Cannot create file");
    });
    EXPECT_EQ(listLines, 1);
    std::filesystem::remove(folder_ / "ran0");
    runAndWait(r, 0);  // saving works again and carries the earlier change
    EXPECT_TRUE(pumpUntil([&] { return exists("ran0"); }));
    EXPECT_EQ(stored(0).state, "Waiting");
    EXPECT_FALSE(stored(0).lastRun.empty());
    EXPECT_NE(std::find_if(systemLog.begin(), systemLog.end(),
                           [](const std::string& line) { return line.starts_with("The event list is saved again"); }),
              systemLog.end());
    setEventLogSink({});
}

// LASTRUN holds the whole text in every locale, "PM" included.
TEST_F(ActionRunnerTest, LastRunKeepsTheWholeDateAndTimeOfTheLocale) {
    const LocalTimeFormat us("en_US.UTF-8");
    if (us.longTime(LocalDateTime{2026, 12, 11, 20, 59, 16, 0}) != "08:59:16 PM")
        GTEST_SKIP() << "no en_US.UTF-8 locale";
    makeList({timeEvent(0, "true")});
    clock_.set(toWallTime(toStamp(LocalDateTime{2026, 12, 11, 20, 59, 16, 0})));
    RunnerSettings settings;
    settings.programFolder = folder_.path();
    settings.service = true;
    MailNotifier mail(log_, MailNotifier::kServiceSubject, true);
    ActionRunner usRunner(settings, list_, log_, mail, loop_, worker_, clock_, us);
    usRunner.startRun(0);
    ASSERT_TRUE(pumpUntil([&] { return !usRunner.anyActive(); }));
    EXPECT_EQ(stored(0).lastRun, "12/11/2026 08:59:16 PM");
}

// The kill time closes the command's whole process group, also what it left
// running in the background after its shell ended.
TEST_F(ActionRunnerTest, TheKillTimeClosesWhatTheCommandLeftBehind) {
    for (const bool service : {false, true}) {
        makeList({timeEvent(0, "sleep 30 & echo $! > " + (folder_ / "bg").string() + "; exit 0", 1)});
        ActionRunner& r = runner(service);
        r.startRun(0);
        ASSERT_TRUE(pumpUntil([&] { return exists("bg") && test::readFile(folder_ / "bg").size() > 1; }));
        const pid_t background = std::stoi(test::readFile(folder_ / "bg"));
        ASSERT_TRUE(settle(r));  // 61 steps of 10 ms
        EXPECT_TRUE(pumpUntil([&] { return ::kill(background, 0) != 0; }, 5s)) << (service ? "service" : "manager");
        resetRunner();
        table_.close();
        std::filesystem::remove(folder_ / "bg");
    }
}

// A kill time beyond a year (once an overflow that killed at once) means a year.
TEST_F(ActionRunnerTest, AKillTimeBeyondAYearMeansAYear) {
    StoredEvent event = timeEvent(0, "echo $$ > " + (folder_ / "pid").string() + "; exec sleep 30");
    event.killAfterMins = "9999999999";
    makeList({event});
    ActionRunner& r = runner(true);
    r.startRun(0);
    ASSERT_TRUE(pumpUntil([&] { return exists("pid") && test::readFile(folder_ / "pid").size() > 1; }));
    const pid_t pid = std::stoi(test::readFile(folder_ / "pid"));
    pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_TRUE(r.anyActive());
    r.beginStop();
    ASSERT_TRUE(settle(r));
    EXPECT_TRUE(pumpUntil([&] { return ::kill(pid, 0) != 0; }, 5s));
}

// Once the stop has begun no run starts, and a waiting one ends within its step.
TEST_F(ActionRunnerTest, NoRunStartsOnceTheStopHasBegun) {
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string())});
    ActionRunner& r = runner(true);
    r.beginStop();
    EXPECT_FALSE(r.startRun(0));
    EXPECT_FALSE(r.anyActive());
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(exists("ran0"));
    EXPECT_TRUE(stored(0).lastRun.empty());
}

// A slow or dead SMTP server never delays the command: the mail goes out beside
// it, and a stop ends the transfer within about a second, with the mail's lines.
TEST_F(ActionRunnerTest, ADeadMailServerNeverDelaysTheCommand) {
    test::SilentServer dead;
    StoredEvent event = timeEvent(0, "touch " + (folder_ / "ran0").string());
    event.email = "1";
    event.log = "0";
    makeList({event});
    ActionRunner& r = runner(true);
    mailThrough(dead.port());
    r.startRun(0);
    ASSERT_TRUE(pumpUntil([&] { return exists("ran0") && !r.anyActive(); }, 5s));
    // The stop's wait (half a second here) is the mail's last chance; then it ends.
    const auto stopAsked = std::chrono::steady_clock::now();
    r.stop(stopAsked + 500ms);
    mail_->drain();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 3s);
    const auto lines = logLines();
    const std::string text =
        "Run event0 Execute command:touch " + (folder_ / "ran0").string() + " Wait for terminate:0 mins.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Odeslani e-mailu:chyba... Body:" + text), lines.end());
    EXPECT_EQ(lines.back(), "Odeslani e-mailu konec.");
}

// A mail being sent when the stop comes may finish within the stop's wait: it is
// not cut off at the stop's first moment.
TEST_F(ActionRunnerTest, AMailBeingSentFinishesWithinTheStopsWait) {
    test::TempFolder inbox;
    test::PythonServer slow("smtp_server.py", {inbox.path().string(), "slow"});  // two seconds a message
    StoredEvent event = timeEvent(0, "true");
    event.email = "1";
    makeList({event});
    ActionRunner& r = runner(true);
    mailThrough(slow.port());
    runAndWait(r, 0);
    r.stop(std::chrono::steady_clock::now() + 4s);
    mail_->drain();
    EXPECT_TRUE(std::filesystem::exists(inbox / "mail1.txt"));
    const auto lines = logLines();
    EXPECT_NE(std::find_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("Odeslani e-mailu:OK ...Body:Run event0"); }),
              lines.end());
}

// A web page is fetched only up to its size limit; a larger one is not fetched and
// the log says so. A stop ends a transfer that hangs within about a second.
TEST_F(ActionRunnerTest, WebPagesHaveASizeLimitAndAStopEndsTheirTransfer) {
    test::TempFolder site;
    test::writeFile(site / "big.html", std::string(100'000, 'x') + "\nREADY\n");
    test::PythonServer http("http_server.py", {site.path().string()});
    test::SilentServer silent;
    StoredEvent big = webEvent(10000, http.url("/big.html"), "READY", true);
    StoredEvent hanging = webEvent(10001, "http://127.0.0.1:" + std::to_string(silent.port()) + "/", "READY", true);
    makeList({big, hanging});
    RunnerSettings settings;
    settings.service = true;
    settings.programFolder = folder_.path();
    settings.fetchLimits.maxBytes = 64 * 1024;
    settings.fetchLimits.total = 60s;
    mail_.emplace(log_, MailNotifier::kServiceSubject, true);
    runner_.emplace(settings, list_, log_, *mail_, loop_, worker_, clock_, c_);
    runAndWait(*runner_, 10000);
    EXPECT_FALSE(exists("ran10000"));
    EXPECT_FALSE(exists("tmp10000.web"));
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Web page of event 10000 is larger than 65536 bytes; it counts as not fetched"),
              lines.end());
    EXPECT_EQ(FetchLimits{}.maxBytes, 16u << 20);

    runner_->startRun(10001);
    pumpUntil([] { return false; }, 300ms);
    ASSERT_TRUE(runner_->anyActive());
    const auto stopAsked = std::chrono::steady_clock::now();
    runner_->beginStop();
    ASSERT_TRUE(pumpUntil([&] { return !runner_->anyActive(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 3s);
    EXPECT_FALSE(exists("ran10001"));
}

// The engine's handler runs the event the item was made for, by the ID it keeps.
TEST_F(ActionRunnerTest, TheEngineHandlerRunsTheItemsEvent) {
    makeList({timeEvent(0, "true"), timeEvent(1, "touch " + (folder_ / "ran1").string())});
    ActionRunner& r = runner(true);
    SchedulerThread scheduler(clock_);
    ScheduledEvents engine(scheduler, loop_, clock_);
    engine.events().add();
    EventCollectionItem& second = engine.events().add();
    second.setEventId(1);
    r.onItemDue(second);
    ASSERT_TRUE(pumpUntil([&] { return !r.anyActive() && exists("ran1"); }));
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Try run Event."), lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("Active event 1 ("); }),
              lines.end());
    EXPECT_FALSE(stored(1).lastRun.empty());
    EXPECT_TRUE(stored(0).lastRun.empty());
}

// The run history: each run's trigger, result and output, a command without a kill
// time followed to its end, and the end said in the system log.
TEST_F(ActionRunnerTest, RunsAreRecordedWithTheirResultAndOutput) {
    std::vector<std::string> systemLog;
    setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
    makeList({timeEvent(0, "echo OUT; echo ERR >&2; exit 7"), timeEvent(1, "sleep 0.3; echo late; exit 3"),
              timeEvent(2, "echo started; exec sleep 30", 1),
              timeEvent(3, "head -c 200000 /dev/zero | tr '\\0' x; echo; echo END")});
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);

    r.startRun(0, RunTrigger::File);
    r.startRun(1);
    r.startRun(2);
    r.startRun(3);
    // Without a kill time the record is "Waiting" again at once, while the run is
    // still followed to its command's end.
    ASSERT_TRUE(pumpUntil([&] { return stored(1).state == "Waiting"; }));
    ASSERT_TRUE(settle(r));
    const auto last = history.lastRuns();
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(runResultText(last.at(0)), "exit 7");
    EXPECT_EQ(last.at(0).start.trigger, RunTrigger::File);
    EXPECT_EQ(last.at(0).start.name, "Event1");
    EXPECT_EQ(history.output(last.at(0).run), "OUT\nERR\n");
    EXPECT_EQ(runResultText(last.at(1)), "exit 3");
    // The keeper stamps the start once its exec has returned; the shell may be on
    // its way by then.
    EXPECT_GE(last.at(1).end->endMs - last.at(1).start.startMs, 290);
    EXPECT_EQ(history.output(last.at(1).run), "late\n");
    EXPECT_EQ(runResultText(last.at(2)), "killed at kill time");
    EXPECT_EQ(history.output(last.at(2).run), "started\n");
    // A command that writes a lot never blocks; the tail is kept.
    EXPECT_EQ(runResultText(last.at(3)), "exit 0");
    EXPECT_TRUE(last.at(3).end->outputTruncated);
    const std::string tail = *history.output(last.at(3).run);
    EXPECT_EQ(tail.size(), 1000u);
    EXPECT_TRUE(tail.ends_with("x\nEND\n"));

    const auto ended = std::count_if(systemLog.begin(), systemLog.end(), [](const std::string& line) {
        return line.starts_with("Event 0 (Event1) ended: exit 7 after ");
    });
    EXPECT_EQ(ended, 1);
    setEventLogSink({});
}

// A run for an event no row carries any more (its list was replaced under it)
// starts nothing, says so in its history row and leaves the list as it was.
TEST_F(ActionRunnerTest, ARunWhoseRowIsGoneStartsNothingAndSaysWhy) {
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string())});
    const std::string before = test::readFile(folder_ / "sl.csv");
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);
    runAndWait(r, 5);
    const auto last = history.lastRuns();
    ASSERT_EQ(last.count(5), 1u);
    EXPECT_EQ(runResultText(last.at(5)), "did not start: there is no event 5 in the list");
    EXPECT_EQ(test::readFile(folder_ / "sl.csv"), before);
    EXPECT_FALSE(exists("ran0"));
}

// Result mails: to the notify address through the same account, naming the event
// and the outcome; in the "failure" mode when the result changes.
TEST_F(ActionRunnerTest, ResultsAreMailedWhenTheyChange) {
    test::TempFolder inbox;
    test::PythonServer smtp("smtp_server.py", {inbox.path().string()});
    const std::filesystem::path fixed = folder_ / "fixed";
    makeList({timeEvent(0, "echo OUT; test -e " + fixed.string() + " || exit 7"), timeEvent(1, "echo fine")});
    ActionRunner& r = runner(true);
    recordIn(r);
    mailThrough(smtp.port());
    r.setResultMail(ResultMail::Failure);
    runAndWait(r, 1);  // succeeds: no mail
    for (int i = 0; i < 3; ++i) runAndWait(r, 0);
    mail_->drain();
    const std::string mail = test::readFile(inbox / "mail1.txt");
    EXPECT_NE(mail.find("Subject: Orvalo: Event1 failed (exit 7)\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Result: exit 7\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("OUT\r\n"), std::string::npos) << mail;
    EXPECT_FALSE(std::filesystem::exists(inbox / "mail2.txt"));  // the next two failures wait for the hour

    test::writeFile(fixed, "");
    runAndWait(r, 0);
    runAndWait(r, 0);
    mail_->drain();
    const std::string recovered = test::readFile(inbox / "mail2.txt");
    EXPECT_NE(recovered.find("Subject: Orvalo: Event1 succeeded\r\n"), std::string::npos) << recovered;
    EXPECT_NE(recovered.find("Succeeded after 3 runs failed since "), std::string::npos) << recovered;
    EXPECT_FALSE(std::filesystem::exists(inbox / "mail3.txt"));

    r.setResultMail(ResultMail::Always);
    runAndWait(r, 0);
    mail_->drain();
    EXPECT_NE(test::readFile(inbox / "mail3.txt").find("Subject: Orvalo: Event1 succeeded\r\n"), std::string::npos);
    // Nothing of the information mail's log lines for a result mail.
    for (const std::string& line : logLines()) EXPECT_EQ(line.find("Odeslani"), std::string::npos) << line;
}

// An event's own mail choice wins over the settings': "output" mails, as cron
// mails a job, only a run that printed something, to the event's addresses; an
// event set to "never" mails nothing whatever the settings say. The command reads
// the event's input text.
TEST_F(ActionRunnerTest, AnEventsOwnMailChoiceMailsItsOutputAsCronDoes) {
    test::TempFolder inbox;
    test::PythonServer smtp("smtp_server.py", {inbox.path().string()});
    StoredEvent reads = timeEvent(0, "tr a-z A-Z");
    StoredEvent silent = timeEvent(1, "true");
    StoredEvent never = timeEvent(2, "echo loud; exit 3");
    RunOptions options;
    options.input = "dear joe,\n\nwhere are your kids?\n";
    options.mail = ResultMail::Output;
    options.mailTo = "joe@example.org";
    writeRunOptions(reads, options);
    writeRunOptions(silent, options);
    options.input.clear();
    options.mail = ResultMail::Never;
    writeRunOptions(never, options);
    makeList({reads, silent, never});
    ActionRunner& r = runner(true);
    recordIn(r);
    mailThrough(smtp.port());
    r.setResultMail(ResultMail::Always);
    for (const long long id : {1, 2, 0}) runAndWait(r, id);
    mail_->drain();
    const std::string mail = test::readFile(inbox / "mail1.txt");
    EXPECT_NE(mail.find("TO joe@example.org\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: Orvalo: Event1 succeeded\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("DEAR JOE,\r\n\r\nWHERE ARE YOUR KIDS?\r\n"), std::string::npos) << mail;
    EXPECT_FALSE(std::filesystem::exists(inbox / "mail2.txt"));
}

// What a trigger does while a run of its event is still going (its command runs,
// without a kill time): each policy against two triggers 100 ms apart.
TEST_F(ActionRunnerTest, EachOverlapPolicyDoesWhatItSays) {
    struct Case {
        Overlap overlap;
        std::string log;                   // what the commands wrote, in order
        std::vector<std::string> results;  // the history, oldest first
    } cases[] = {
        {Overlap::Parallel, "start\nstart\nstart\nend\nend\nend\n", {"exit 0", "exit 0", "exit 0"}},
        {Overlap::Skip, "start\nend\n", {"exit 0", "skipped 2 times: a run of the event is still going"}},
        {Overlap::Queue,
         "start\nend\nstart\nend\n",
         {"exit 0", "skipped: a run of the event is still going and another is queued", "exit 0"}},
        {Overlap::Replace, "start\nstart\nstart\nend\n", {"replaced by a new run", "replaced by a new run", "exit 0"}},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        StoredEvent event = timeEvent(0, "echo start >> log; sleep 1.5; echo end >> log");
        event.runFolder = folder.path().string();
        event.runOverlap = overlapName(c.overlap);
        makeList({event});
        ActionRunner& r = runner(true);
        RunHistory& history = recordIn(r);
        r.describeEvent(0, event.name, event.commandLine, c.overlap);
        // The runner has heard that the first command started (its row is in the
        // history) before the others come: a streak of refusals lasts until the
        // event's next start.
        r.startRun(0);
        ASSERT_TRUE(pumpUntil([&] { return !history.lastRuns().empty(); }, 10s));
        for (int i = 0; i < 2; ++i) {
            r.startRun(0);
            pumpUntil([] { return false; }, 100ms);
        }
        ASSERT_TRUE(settle(r)) << overlapName(c.overlap);
        EXPECT_EQ(test::readFile(folder / "log"), c.log) << overlapName(c.overlap);
        HistoryQuery all;
        std::vector<std::string> results;
        for (const HistoryRun& run : history.runs(all)) results.insert(results.begin(), runResultText(run));
        EXPECT_EQ(results, c.results) << overlapName(c.overlap);
        resetRunner();
        table_.close();
    }
}

// A file or web check of an event whose runs may go side by side is never held; one
// that skips overlapping runs is held while its command runs. A command without a
// kill time counts against the run limit only until its run's final pass.
TEST_F(ActionRunnerTest, OnlyAnOverlapRuleHoldsTheNextCheck) {
    StoredEvent skipping = timeEvent(1, "sleep 1");
    skipping.runOverlap = "skip";
    makeList({timeEvent(0, "sleep 1"), skipping});
    ActionRunner& r = runner(true);
    r.describeEvent(1, "", "", Overlap::Skip);
    r.startRun(0, RunTrigger::File);
    r.startRun(1, RunTrigger::File);
    EXPECT_FALSE(r.busy(0));
    EXPECT_TRUE(r.busy(1));
    ASSERT_TRUE(pumpUntil([&] { return stored(0).state == "Waiting" && stored(1).state == "Waiting"; }));
    EXPECT_EQ(r.runsGoing(0), 1u);  // its command still runs
    EXPECT_EQ(r.runsGoing(), 0u);   // but no run counts against the limit
    EXPECT_FALSE(r.busy(0));
    EXPECT_TRUE(r.busy(1));
    ASSERT_TRUE(settle(r));
    EXPECT_FALSE(r.busy(1));
}

// Beyond the limit a trigger is refused, never a crash: one log line for the
// streak, a skipped row per event, and no event takes more than half the limit.
TEST_F(ActionRunnerTest, TriggersBeyondTheRunLimitAreSkipped) {
    makeList({timeEvent(0, "sleep 5", 1), timeEvent(1, "sleep 5", 1), timeEvent(2, "sleep 5", 1)});
    ActionRunner& r = runner(true);
    r.setLimits({4});
    RunHistory& history = recordIn(r);
    int started = 0;
    for (int i = 0; i < 5; ++i) started += r.startRun(0) ? 1 : 0;
    EXPECT_EQ(started, 2);  // half of the limit
    EXPECT_TRUE(r.startRun(1));
    EXPECT_TRUE(r.startRun(2));
    EXPECT_FALSE(r.startRun(2));  // the limit itself
    EXPECT_EQ(r.runsGoing(), 4u);
    const auto refusals = [&] {
        const std::vector<std::string> lines = logLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.starts_with("Runs are refused: "); });
    };
    EXPECT_EQ(refusals(), 1);
    worker_.drain();
    HistoryQuery skipped;
    skipped.failedOnly = true;
    std::vector<std::string> results;
    for (const HistoryRun& run : history.runs(skipped)) results.push_back(runResultText(run));
    EXPECT_EQ(results, (std::vector<std::string>{"skipped: the limit of 4 runs at once",
                                                 "skipped: the limit of 2 runs of one event at once"}));
    ASSERT_TRUE(settle(r));  // closed at their kill time
}

// RUN_FOLDER, RUN_ENV, RUN_UMASK and RUN_AS reach the command, run by the service
// or the window; a run-as user only a root service can take on ends the run with
// the reason in the history.
TEST_F(ActionRunnerTest, TheEventsRunOptionsReachItsCommand) {
    test::TempFolder work;
    StoredEvent event = timeEvent(0, "pwd; umask; printenv GREETING; id -un; touch made; stat -c %a made");
    event.runFolder = work.path().string();
    event.runEnv = "GREETING=hello there\\r\\n1BAD=dropped";
    event.runUmask = "027";
    StoredEvent other = event;
    other.id = "1";
    other.runAs = "nobody";
    other.runFolder = "/tmp";
    other.commandLine = "id -un; pwd; printenv HOME USER";
    makeList({event, other});
    for (const bool service : {true, false}) {
        ActionRunner& r = runner(service);
        RunHistory& history = recordIn(r);
        runAndWait(r, 0);
        runAndWait(r, 1);
        const auto last = history.lastRuns();
        const std::string me = currentUserAccount().name;
        EXPECT_EQ(history.output(last.at(0).run), work.path().string() + "\n0027\nhello there\n" + me + "\n640\n");
        std::filesystem::remove(work / "made");
        if (service && runningAsRoot()) {
            EXPECT_EQ(history.output(last.at(1).run),
                      "nobody\n/tmp\n" + findUserAccount("nobody")->home + "\nnobody\n");
        } else {
            EXPECT_TRUE(runResultText(last.at(1))
                            .starts_with("did not start: the event runs as user nobody, and only a "
                                         "service run by root runs commands as another user"))
                << runResultText(last.at(1));
        }
        resetRunner();
    }
}

// A queued run is the trigger that was due, whole: the file its pattern matched and
// the random delay drawn for it.
TEST_F(ActionRunnerTest, AQueuedRunIsTheTriggerThatWasDue) {
    test::TempFolder work;
    StoredEvent event = timeEvent(0, "echo \"$ORVALO_FILE\" >> log; sleep 0.3");
    event.runFolder = work.path().string();
    event.runOverlap = "queue";
    makeList({event});
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);
    r.describeEvent(0, event.name, event.commandLine, Overlap::Queue);
    EXPECT_TRUE(r.startRun(0, RunTrigger::File, {}, 0ms, "/srv/in/a.csv"));
    EXPECT_FALSE(r.startRun(0, RunTrigger::File, {}, 500ms, "/srv/in/b.csv"));  // queued
    ASSERT_TRUE(settle(r));
    EXPECT_EQ(test::readFile(work / "log"), "/srv/in/a.csv\n/srv/in/b.csv\n");
    const std::vector<HistoryRun> runs = history.runs({});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs[1].end);
    EXPECT_GE(runs[0].start.startMs - runs[1].end->endMs, 500) << "the queued run kept its delay";
}

// A list loaded anew ends the runs still in their random delay, and drops the
// queued triggers, of events that no longer run (disabled or removed), unstarted
// and in the history; the others go on.
TEST_F(ActionRunnerTest, ALoadAnewEndsTheWaitingRunsOfEventsItDisabled) {
    StoredEvent queued = timeEvent(2, "echo x >> " + (folder_ / "ran2").string() + "; sleep 0.3");
    queued.runOverlap = "queue";
    makeList({timeEvent(0, "touch " + (folder_ / "ran0").string()),
              timeEvent(1, "touch " + (folder_ / "ran1").string()), queued});
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);
    r.describeEvent(2, queued.name, queued.commandLine, Overlap::Queue);
    r.startRun(0, RunTrigger::Time, {}, 300ms);
    r.startRun(1, RunTrigger::Time, {}, 300ms);
    ASSERT_TRUE(r.startRun(2));
    ASSERT_FALSE(r.startRun(2));  // queued
    r.listReloaded([](long long id) { return id == 1; });
    ASSERT_TRUE(settle(r));
    EXPECT_FALSE(exists("ran0"));
    EXPECT_TRUE(pumpUntil([&] { return exists("ran1"); }));
    EXPECT_EQ(test::readFile(folder_ / "ran2"), "x\n");  // the run going went on; the queued one not
    const std::string why = "did not start: its event was disabled or removed by an update before it started";
    std::vector<std::string> results;
    HistoryQuery all;
    for (const HistoryRun& run : history.runs(all))
        results.push_back(std::to_string(run.start.event) + " " + runResultText(run));
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"0 " + why, "1 exit 0", "2 " + why, "2 exit 0"}));
}

// A command without a kill time counts against the run limit only until its run
// ends (at once); the commands going have a limit of their own, reported as the run
// limit is: refused, one log line for the streak, a skipped row.
TEST_F(ActionRunnerTest, ACommandWithoutAKillTimeCountsOnlyUntilItsRunEnds) {
    makeList({timeEvent(0, "exec sleep 30")});
    ActionRunner& r = runner(true);
    r.setLimits({4, 6});
    RunHistory& history = recordIn(r);
    int started = 0;
    for (int i = 0; i < 8; ++i) {
        started += r.startRun(0) ? 1 : 0;
        ASSERT_TRUE(pumpUntil([&] { return r.runsGoing() == 0; }));  // its run is over at once
    }
    EXPECT_EQ(started, 6);
    EXPECT_EQ(r.keepersLive(), 6u);
    worker_.drain();
    const auto lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line ==
                                       "Runs are refused: 0 are going, the limit of 6 commands running at once; "
                                       "triggers are skipped until runs end";
                            }),
              1);
    HistoryQuery skipped;
    skipped.failedOnly = true;
    std::vector<std::string> results;
    for (const HistoryRun& run : history.runs(skipped)) results.push_back(runResultText(run));
    EXPECT_EQ(results, std::vector<std::string>{"skipped: the limit of 6 commands running at once"});
    r.beginStop();  // the commands run on under their keepers
    ASSERT_TRUE(settle(r));
    EXPECT_EQ(test::endKeptCommands(folder_ / RunHistory::kFileName), 6);
}

// A stop closes the commands waiting for their kill time and hears each of them end:
// every end is in the log and the history.
TEST_F(ActionRunnerTest, AStopLogsTheEndOfEveryRunItCloses) {
    constexpr int kRuns = 50;
    makeList({timeEvent(0, "echo x >> " + (folder_ / "started").string() + "; exec sleep 30", 5)});
    ActionRunner& r = runner(true);
    RunHistory& history = recordIn(r);
    for (int i = 0; i < kRuns; ++i) ASSERT_TRUE(r.startRun(0));
    ASSERT_TRUE(pumpUntil([&] {
        const std::string started = test::readFile(folder_ / "started");
        return std::count(started.begin(), started.end(), '\n') == kRuns;
    }));
    r.stop(std::chrono::steady_clock::now() + 100ms);
    worker_.drain();
    const auto lines = logLines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.starts_with("Event 0 (Event1) ended: stopped"); }),
        kRuns);
    HistoryQuery all;
    all.limit = 1000;
    const std::vector<HistoryRun> runs = history.runs(all);
    EXPECT_EQ(
        std::count_if(runs.begin(), runs.end(), [](const HistoryRun& run) { return runResultText(run) == "stopped"; }),
        kRuns);
}

}  // namespace
}  // namespace orvalo
