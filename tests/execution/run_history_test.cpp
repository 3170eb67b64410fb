#include "execution/run_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>

#include <functional>
#include <set>

#include "platform/event_log.h"
#include "platform/local_time.h"
#include "platform/process_identity.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// A history in a fresh folder, its runs made by hand.
class RunHistoryTest : public ::testing::Test {
protected:
    long long record(long long event, std::int64_t startMs, std::optional<int> exit, std::optional<int> signal = {},
                     bool killed = false) {
        const long long run = history_.begin({event, "Event" + std::to_string(event), RunTrigger::Time, startMs - 5,
                                              startMs, "cmd" + std::to_string(event)});
        RunEnd end;
        end.endMs = startMs + 1200;
        end.exitCode = exit;
        end.signal = signal;
        end.killed = killed;
        end.output = "out of " + std::to_string(run);
        history_.finish(run, end);
        return run;
    }

    test::TempFolder folder_;
    RunHistory history_{folder_ / "runs.db", true};
};

TEST_F(RunHistoryTest, RecordsRunsAndAnswersQueriesNewestFirst) {
    const long long a = record(3, 1'000'000, 0);
    const long long b = record(3, 2'000'000, 7);
    const long long c = record(4, 3'000'000, std::nullopt, 9);
    const long long d = record(4, 4'000'000, std::nullopt, 15, true);
    const long long running = history_.begin({5, "Running", RunTrigger::File, std::nullopt, 5'000'000, "sleep"});

    const auto all = history_.runs({});
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].run, running);
    EXPECT_EQ(all[4].run, a);
    const std::vector<std::string> results = {runResultText(all[0]), runResultText(all[1]), runResultText(all[2]),
                                              runResultText(all[3]), runResultText(all[4])};
    EXPECT_EQ(results, (std::vector<std::string>{"running", "killed at kill time", "signal 9", "exit 7", "exit 0"}));
    EXPECT_EQ(all[4].start.dueMs, 999'995);
    EXPECT_EQ(all[4].start.command, "cmd3");
    EXPECT_EQ(all[0].start.trigger, RunTrigger::File);

    HistoryQuery failed;
    failed.failedOnly = true;
    std::vector<long long> numbers;
    for (const HistoryRun& r : history_.runs(failed)) numbers.push_back(r.run);
    EXPECT_EQ(numbers, (std::vector<long long>{d, c, b}));
    HistoryQuery ofThree;
    ofThree.event = 3;
    ofThree.limit = 1;
    ASSERT_EQ(history_.runs(ofThree).size(), 1u);
    EXPECT_EQ(history_.runs(ofThree)[0].run, b);
    HistoryQuery since;
    since.sinceMs = 3'000'000;
    EXPECT_EQ(history_.runs(since).size(), 3u);

    EXPECT_EQ(history_.output(b), "out of " + std::to_string(b));
    EXPECT_FALSE(history_.output(999).has_value());
    const auto last = history_.lastRuns();
    EXPECT_EQ(runResultText(last.at(3)), "exit 7");
    EXPECT_EQ(runResultText(last.at(4)), "killed at kill time");
    EXPECT_EQ(runResultText(last.at(5)), "running");

    // A reader sees the writer's runs; the database is the user's own.
    RunHistory reader(folder_ / "runs.db", false);
    EXPECT_EQ(reader.runs({}).size(), 5u);
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / "runs.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A note that carries a line break (a system error's text) is kept on one line, so
// a table of runs keeps one line per run.
TEST_F(RunHistoryTest, ANoteIsKeptOnOneLine) {
    const long long run = history_.begin({2, "Event2", RunTrigger::Time, 1'000, 1'000, "cmd"});
    RunEnd end;
    end.endMs = 2'000;
    end.note = "System Error.  Code: 22.\nInvalid argument\r\nand more";
    history_.finish(run, end);
    const auto runs = history_.runs({});
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].end);
    EXPECT_EQ(runs[0].end->note, "System Error.  Code: 22. Invalid argument and more");
    EXPECT_EQ(runResultText(runs[0]), "did not start: System Error.  Code: 22. Invalid argument and more");
}

TEST_F(RunHistoryTest, PruningKeepsTheNewestRunsOfEachEventAndTheRecentDays) {
    const std::int64_t day = 86'400'000;
    const std::int64_t now = 200 * day;
    for (int i = 0; i < 10; ++i) record(1, now - day + i, 0);
    record(2, now - 100 * day, 0);  // older than 90 days
    record(2, now - 2 * day, 0);
    HistoryLimits limits;
    limits.runsPerEvent = 4;
    history_.prune(limits, now);
    HistoryQuery one;
    one.event = 1;
    EXPECT_EQ(history_.runs(one).size(), 4u);
    HistoryQuery two;
    two.event = 2;
    ASSERT_EQ(history_.runs(two).size(), 1u);
    EXPECT_EQ(history_.runs(two)[0].start.startMs, now - 2 * day);
}

// A run its recorder left open (the program was killed) reads as ended without a
// result once the next writer opens the history; a run of a live recorder stays.
// An idle history gives its database back and opens it again when next used, a run
// that was going on meanwhile included, without taking that run for a lost one.
TEST_F(RunHistoryTest, ReleasedWhenIdleAndOpenedAgainWhenUsed) {
    const long long done = record(1, 1'000'000, 0);
    const long long going = history_.begin({2, "Long", RunTrigger::Time, std::nullopt, 2'000'000, "sleep 60"});
    ASSERT_TRUE(history_.loaded());
    history_.releaseIfIdle(std::chrono::hours(1));
    EXPECT_TRUE(history_.loaded()) << "used just now";
    const auto before = history_.version();
    history_.releaseIfIdle(std::chrono::seconds(0));
    EXPECT_FALSE(history_.loaded());

    RunEnd end;
    end.endMs = 2'060'000;
    end.exitCode = 3;
    history_.finish(going, end);
    EXPECT_TRUE(history_.loaded());
    EXPECT_EQ(runResultText(*history_.run(going)), "exit 3");
    EXPECT_EQ(runResultText(*history_.run(done)), "exit 0");
    EXPECT_NE(history_.version(), before);

    RunHistory reader(folder_ / "runs.db", false);
    EXPECT_EQ(reader.runs({}).size(), 2u);
    reader.releaseIfIdle(std::chrono::seconds(0));
    EXPECT_FALSE(reader.loaded());
    record(3, 3'000'000, 0);
    EXPECT_EQ(reader.runs({}).size(), 3u);
}

// A row open after its recorder has gone reads by what is known of the run: its
// keeper gone too, it ended without a result; its keeper still there, it runs (and
// its end, when it comes, is the result); no keeper ever, its command never started.
TEST_F(RunHistoryTest, RunsOfADeadRecorderReadByTheirKeeper) {
    const auto run = [&](const char* keeper) {
        RunStart start(2, "F", RunTrigger::Time, std::nullopt, 1000, "sleep 100", keeper);
        return history_.begin(start);
    };
    const long long mine = history_.begin({1, "E", RunTrigger::Time, std::nullopt, 1000, "sleep 100"});
    const std::string alive = thisProcessIdentity() + ".7";
    const long long keeperGone = run("1:1"), keeperAlive = run(alive.c_str()), neverStarted = run("");
    // As a recorder that has ended would have left them: a pid with a start time no
    // process has.
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open((folder_ / "runs.db").c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE runs SET recorder = '1:1' WHERE run <> " + std::to_string(mine) +
                            "; UPDATE runs SET keeper = NULL WHERE run = " + std::to_string(neverStarted);
    ASSERT_EQ(::sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ::sqlite3_close(db);

    // Said as soon as it is read, by a reader too, not only when a writer next starts.
    RunHistory reader(folder_ / "runs.db", false);
    EXPECT_EQ(runResultText(*reader.run(mine)), "running");
    EXPECT_EQ(runResultText(*reader.run(keeperGone)), "ended without a result");
    EXPECT_EQ(runResultText(*reader.run(keeperAlive)), "running");
    EXPECT_EQ(runResultText(*reader.run(neverStarted)), "did not start: its program ended before the command started");
    EXPECT_FALSE(runSucceeded(*reader.run(keeperGone)));
    EXPECT_TRUE(reader.run(keeperGone)->lost);
    HistoryQuery failed;
    failed.failedOnly = true;
    const auto failedRuns = [&] {
        std::set<long long> runs;
        for (const HistoryRun& r : reader.runs(failed)) runs.insert(r.run);
        return runs;
    };
    EXPECT_EQ(failedRuns(), (std::set<long long>{keeperGone, neverStarted}));

    // An end that still comes (a keeper slow to write it) is the run's result.
    RunEnd end;
    end.endMs = 2000;
    end.exitCode = 0;
    history_.finishKept("1:1", end);
    history_.finishKept(alive, end);
    EXPECT_EQ(runResultText(*reader.run(keeperGone)), "exit 0");
    EXPECT_FALSE(reader.run(keeperGone)->lost);
    EXPECT_EQ(failedRuns(), std::set<long long>{neverStarted});
}

// A folder reached through a link (a root-owned /srv/orvalo to /data/orvalo) is
// recorded in; only a link in the database's own place is refused.
TEST(RunHistoryPath, AFolderReachedThroughALinkIsRecordedIn) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    {
        RunHistory writer(folder / "link" / RunHistory::kFileName, RunHistory::Role::Writer);
        EXPECT_NE(writer.begin({1, "E", RunTrigger::Time, std::nullopt, 1000, "true"}), 0);
    }
    RunHistory reader(folder / "link" / RunHistory::kFileName, false);
    EXPECT_EQ(reader.runs(HistoryQuery{}).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder / "real" / RunHistory::kFileName));

    test::writeFile(folder / "elsewhere.db", "");
    std::filesystem::create_symlink(folder / "elsewhere.db", folder / "real" / "planted.db");
    RunHistory planted(folder / "real" / "planted.db", RunHistory::Role::Writer);
    EXPECT_EQ(planted.begin({1, "E", RunTrigger::Time, std::nullopt, 1000, "true"}), 0);
    EXPECT_EQ(std::filesystem::file_size(folder / "elsewhere.db"), 0u);
}

// A run's keeper and its program may both record the run: one row, whoever is
// first, and the end by the keeper's name.
TEST_F(RunHistoryTest, AKeptRunIsRecordedOnce) {
    RunStart start(4, "Kept", RunTrigger::Web, std::nullopt, 1000, "cmd", "123:456");
    const long long first = history_.begin(start);
    EXPECT_NE(first, 0);
    EXPECT_EQ(history_.begin(start), first);
    RunEnd end;
    end.endMs = 2000;
    end.exitCode = 0;
    end.output = "done\n";
    history_.finishKept("123:456", end);
    HistoryQuery all;
    const auto runs = history_.runs(all);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runResultText(runs[0]), "exit 0");
    EXPECT_EQ(runs[0].start.keeper, "123:456");
    EXPECT_EQ(history_.output(first), "done\n");
}

// A damaged database (garbage, or a file cut short) is read by nobody as an empty
// history: a reader says it is damaged, and the writer moves it aside as
// runs.db.damaged-<time>, says so in the system log and its own log, and records
// the next run in a new one.
TEST(RunHistoryDamage, ADamagedDatabaseIsMovedAsideAndANewOneBegun) {
    const auto makeHistory = [](const std::filesystem::path& file) {
        RunHistory history(file, true);
        for (int i = 0; i < 3000; ++i) {
            const long long run = history.begin({i % 40, "E", RunTrigger::Time, std::nullopt, 1000 + i, "cmd"});
            RunEnd end;
            end.endMs = 2000 + i;
            end.exitCode = 0;
            end.output = std::string(300, 'o');
            history.finish(run, end);
        }
    };
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        const char* reason;
    } cases[] = {
        {"garbage", [](const std::filesystem::path& file) { test::writeFile(file, std::string(70000, 'g')); },
         "file is not a database"},
        {"cut short",
         [&](const std::filesystem::path& file) {
             makeHistory(file);
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         },
         "database disk image is malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const auto file = folder / "runs.db";
        c.damage(file);
        const std::string damaged = test::readFile(file);

        RunHistory reader(file, false);
        HistoryQuery all;
        all.limit = 5000;
        reader.runs(all);
        EXPECT_TRUE(reader.damage().has_value());
        EXPECT_EQ(test::readFile(file), damaged) << "a reader changed it";

        std::vector<std::string> systemLog, ownLog;
        setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
        {
            RunHistory writer(file, RunHistory::Role::Writer, [&](const std::string& line) { ownLog.push_back(line); });
            const long long run = writer.begin({7, "After", RunTrigger::Time, std::nullopt, 5000, "true"});
            EXPECT_GT(run, 0);
            ASSERT_EQ(writer.runs(all).size(), 1u);
            EXPECT_EQ(writer.runs(all)[0].start.name, "After");
        }
        setEventLogSink({});
        const auto copies = RunHistory::damagedCopies(file);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test::readFile(copies[0]), damaged);
        ASSERT_EQ(ownLog.size(), 1u);
        EXPECT_EQ(ownLog[0].rfind("The run history " + file.string() + " is damaged (" + c.reason + ")", 0), 0u)
            << ownLog[0];
        EXPECT_NE(ownLog[0].find("): it is kept as " + copies[0].string() + ", and a new history starts"),
                  std::string::npos)
            << ownLog[0];
        EXPECT_EQ(systemLog, ownLog);

        // The reader sees the new history once it looks again.
        reader.runs(all);
        EXPECT_EQ(reader.runs(all).size(), 1u);
        EXPECT_FALSE(reader.damage().has_value());
    }
}

// A file put in the database's place, or its removal, while a writer has it open is
// noticed at the writer's next write: what took its place is kept aside, both logs
// say so, a new history starts and run numbers go on; a reader follows.
TEST(RunHistoryReplaced, AReplacedOrRemovedDatabaseIsNoticedAtTheNextWrite) {
    test::TempFolder folder;
    const auto file = folder / RunHistory::kFileName;
    std::vector<std::string> systemLog, ownLog;
    setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
    RunHistory writer(file, RunHistory::Role::Writer, [&](const std::string& line) { ownLog.push_back(line); });
    RunHistory reader(file, false);
    long long last = 0;
    const auto runNow = [&](const char* name) {
        const long long run = writer.begin({1, name, RunTrigger::Time, std::nullopt, 1000, "true"});
        EXPECT_GT(run, last) << name;
        last = run;
    };
    for (int i = 0; i < 5; ++i) runNow("before");
    ASSERT_EQ(reader.runs(HistoryQuery{}).size(), 5u);

    test::writeFile(folder / "other", "someone else's file");
    std::filesystem::rename(folder / "other", file);
    runNow("after replacing");
    std::filesystem::remove(file);
    runNow("after removing");
    runNow("again");
    setEventLogSink({});

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("runs.db.replaced-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), "someone else's file");
    EXPECT_EQ(ownLog, (std::vector<std::string>{
                          "The run history " + file.string() + " was replaced by another file: it is kept as " +
                              aside[0].string() + ", and a new history starts",
                          "The run history " + file.string() + " was removed, and a new history starts"}));
    EXPECT_EQ(systemLog, ownLog);
    std::vector<std::string> names;
    for (const HistoryRun& run : reader.runs(HistoryQuery{})) names.push_back(run.start.name);
    EXPECT_EQ(names, (std::vector<std::string>{"again", "after removing"}));
}

// A full disk, as a file size limit of 0 makes it: no write reaches the database.
class FullDisk {
public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &was_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = was_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &was_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit was_{};
    void (*signal_)(int) = nullptr;
};

// On a full disk every run still gets a number of its own; once rows are written
// again, the rows made before are closed with their ends, and the runs whose rows
// could not be made are said once.
TEST(RunHistoryFullDisk, RunsAreNumberedAndWhatWasNotRecordedIsSaidOnceThereIsSpace) {
    test::TempFolder folder;
    const auto file = folder / RunHistory::kFileName;
    std::vector<std::string> ownLog;
    setEventLogSink([](const std::string&) {});
    RunHistory writer(file, RunHistory::Role::Writer, [&](const std::string& line) { ownLog.push_back(line); });
    const auto begin = [](long long run, std::int64_t startMs) {
        HistoryWrite w;
        w.start = {1, "E", RunTrigger::Time, std::nullopt, startMs, "cmd"};
        w.start.run = run;
        return w;
    };
    const auto finish = [](long long run) {
        HistoryWrite w;
        w.kind = HistoryWrite::Kind::Finish;
        w.run = run;
        w.end.endMs = 3'000'000;
        w.end.exitCode = 0;
        w.end.output = std::string(100'000, 'o');
        return w;
    };
    const long long first = writer.reserve(2);
    ASSERT_NE(first, 0);
    writer.write({begin(first, 1'000'000)});
    long long full = 0;
    {
        FullDisk disk;
        full = writer.reserve(4);
        HistoryWrite record = begin(full + 1, 2'060'000);
        record.kind = HistoryWrite::Kind::Record;
        record.end.endMs = 2'060'000;
        record.end.note = "not started";
        writer.write({finish(first), begin(full, 2'000'000), record});
        writer.write({finish(full)});
    }
    EXPECT_GT(full, first + 1) << "numbered on the full disk, after what was reserved";
    EXPECT_FALSE(ownLog.empty());
    EXPECT_TRUE(ownLog[0].starts_with("The run history " + file.string() + " cannot be written: ")) << ownLog[0];
    ownLog.clear();

    writer.write({begin(full + 2, 4'000'000)});
    setEventLogSink({});
    RunHistory reader(file, false);
    HistoryQuery all;
    std::vector<std::pair<long long, std::string>> runs;
    for (const HistoryRun& r : reader.runs(all)) runs.emplace_back(r.run, runResultText(r));
    EXPECT_EQ(runs, (std::vector<std::pair<long long, std::string>>{{full + 2, "running"}, {first, "exit 0"}}));
    EXPECT_TRUE(reader.run(first)->end->outputTruncated);
    const auto moment = [](std::int64_t ms) {
        const LocalDateTime t = toLocalDateTime(WallTime(std::chrono::milliseconds(ms)));
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        return std::string(text);
    };
    ASSERT_EQ(ownLog.size(), 2u) << ownLog.back();
    EXPECT_TRUE(ownLog[0].starts_with("The run history is written again (")) << ownLog[0];
    EXPECT_EQ(ownLog[1], "2 runs between " + moment(2'000'000) + " and " + moment(2'060'000) +
                             " were not recorded in the run history " + file.string());
    EXPECT_GT(writer.reserve(1), full + 3);
}

// Pruned by size too: an event whose runs keep a long output stays within the
// limit, and the pages freed go back to the file system.
TEST_F(RunHistoryTest, PruningKeepsTheDatabaseWithinItsSizeAndGivesSpaceBack) {
    HistoryLimits limits;
    limits.maxMegabytes = 1;
    history_.prune(limits, 1000);
    for (int i = 0; i < 2000; ++i) {
        const long long run = history_.begin({1, "E", RunTrigger::Time, std::nullopt, 1000 + i, "cmd"});
        RunEnd end;
        end.endMs = 2000 + i;
        end.exitCode = 0;
        end.output = std::string(4096, static_cast<char>('a' + i % 26));
        history_.finish(run, end);
    }
    // Checked as runs are recorded, not only at the hourly prune (the write-ahead
    // log is cut back to 4 MiB at its checkpoints).
    EXPECT_LT(std::filesystem::file_size(folder_ / "runs.db"), 2u << 20);
    EXPECT_LT(history_.fileBytes(), 7u << 20);
    history_.prune(limits, 3000);
    EXPECT_LE(std::filesystem::file_size(folder_ / "runs.db"), 1u << 20);
    HistoryQuery all;
    all.limit = 5000;
    const auto runs = history_.runs(all);
    ASSERT_FALSE(runs.empty());
    EXPECT_LT(runs.size(), 300u);
    EXPECT_EQ(runs.front().start.startMs, 1000 + 1999) << "the newest runs are kept";
}

// A database made before incremental vacuum gets it at its first prune, and gives
// back what pruning frees.
TEST(RunHistoryVacuum, AnOlderDatabaseGivesBackFreedPages) {
    test::TempFolder folder;
    const auto file = folder / "runs.db";
    { RunHistory history(file, true); }
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(::sqlite3_exec(db, "PRAGMA auto_vacuum=NONE; VACUUM;", nullptr, nullptr, nullptr), SQLITE_OK);
    ::sqlite3_close(db);
    RunHistory history(file, true);
    for (int i = 0; i < 500; ++i) {
        const long long run = history.begin({1, "E", RunTrigger::Time, std::nullopt, 1000 + i, "cmd"});
        RunEnd end;
        end.endMs = 2000 + i;
        end.exitCode = 0;
        end.output = std::string(4096, 'x');
        history.finish(run, end);
    }
    history.releaseIfIdle(std::chrono::seconds(0));
    const auto before = history.fileBytes();
    HistoryLimits limits;
    limits.runsPerEvent = 10;
    history.prune(limits, 3000);
    EXPECT_LT(history.fileBytes(), before / 10);
}

// Kept within its size fairly: an event writing large outputs every second pays
// for its own size; a quiet event beside it keeps all its runs.
TEST_F(RunHistoryTest, PruningBySizeKeepsAQuietEventsRuns) {
    HistoryLimits limits;
    limits.maxMegabytes = 1;
    history_.prune(limits, 1000);
    const auto add = [&](long long event, int i, std::size_t bytes) {
        const long long run = history_.begin({event, "E", RunTrigger::Time, std::nullopt, 1000 + i, "cmd"});
        RunEnd end;
        end.endMs = 2000 + i;
        end.exitCode = 0;
        end.output = std::string(bytes, 'o');
        history_.finish(run, end);
    };
    for (int i = 0; i < 83; ++i) add(2, i, 100);
    for (int i = 0; i < 400; ++i) add(1, 100 + i, 64 * 1024);
    history_.prune(limits, 3000);
    EXPECT_LE(std::filesystem::file_size(folder_ / "runs.db"), 1u << 20);
    HistoryQuery quiet;
    quiet.event = 2;
    quiet.limit = 1000;
    EXPECT_EQ(history_.runs(quiet).size(), 83u);
    HistoryQuery loud;
    loud.event = 1;
    loud.limit = 1000;
    const auto kept = history_.runs(loud);
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 20u);
    EXPECT_EQ(kept.front().start.startMs, 1000 + 100 + 399) << "its newest runs are kept";
}

// Run numbers reserved in blocks are never handed out twice: not by two programs
// on one history, not to runs recorded without one, not after the database is gone.
TEST(RunHistoryNumbers, ReservedNumbersNeverRepeat) {
    test::TempFolder folder;
    const auto file = folder / RunHistory::kFileName;
    long long highest = 0;
    {
        RunHistory service(file, RunHistory::Role::Writer);
        RunHistory window(file, RunHistory::Role::Writer);
        const long long a = service.reserve(10);
        const long long b = window.reserve(10);
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
        EXPECT_TRUE(a + 10 <= b || b + 10 <= a) << a << " " << b;
        // A run recorded without a reserved number takes one after every block.
        const long long plain = window.begin({1, "E", RunTrigger::Test, std::nullopt, 5, "true"});
        EXPECT_GE(plain, std::max(a, b) + 10);
        highest = plain;
    }
    // The history removed (as a damaged one is moved aside): numbers go on.
    for (const std::string& name :
         {std::string(RunHistory::kFileName), std::string("runs.db-wal"), std::string("runs.db-shm")})
        std::filesystem::remove(folder / name);
    RunHistory fresh(file, RunHistory::Role::Writer);
    EXPECT_GT(fresh.reserve(10), highest);
}

}  // namespace
}  // namespace orvalo
