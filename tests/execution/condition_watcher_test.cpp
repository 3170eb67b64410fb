#include "execution/condition_watcher.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

#include "support/temp_folder.h"
#include "support/test_helpers.h"

namespace orvalo {
namespace {

// A watcher whose runs are only recorded, by tick number, over files in a fresh
// folder whose modification times the test sets.
class ConditionWatcherTest : public ::testing::Test {
protected:
    ConditionWatcherTest()
        : watcher_([this](long long id, RunTrigger, const std::string& file) {
              runs_.push_back({tick_, id});
              files_.push_back(std::filesystem::path(file).filename().string());
          }) {}

    std::string path(const char* name) { return (folder_ / name).string(); }
    void setModified(const char* name, std::time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    }
    WatchRow fileRow(const char* name, int typ, int loop, int loopNum, int pauseMinutes) {
        WatchRow row;
        row.id = 1000 + static_cast<long long>(watcher_.rows().size());
        row.filename = path(name);
        row.onChange = typ != 0;
        row.enable = 1;
        row.loop = loop;
        row.loopNum = loopNum;
        row.waitNumMax = pauseMinutes * 6 - 1;
        // As the loaders set it: the file's time, or now when it is absent.
        row.datetime = ConditionWatcher::modifiedMoment(row.filename).value_or(watcher_.now());
        return row;
    }
    // Runs the given number of ticks; returns the ticks (1-based) that started runs.
    std::vector<int> ticks(int count, const std::function<void(int)>& before = {}) {
        std::vector<int> fired;
        for (int i = 0; i < count; ++i) {
            ++tick_;
            if (before) before(tick_);
            const std::size_t runsBefore = runs_.size();
            watcher_.checkConditions();
            if (runs_.size() > runsBefore) fired.push_back(tick_);
        }
        return fired;
    }

    test::TempFolder folder_;
    int tick_ = 0;
    std::vector<std::pair<int, long long>> runs_;
    std::vector<std::string> files_;  // the match a pattern row ran for
    ConditionWatcher watcher_;
};

TEST_F(ConditionWatcherTest, ExistFileOneTimeRunsOnceThenIsFinished) {
    watcher_.rows().push_back(fileRow("in.txt", 0, 0, 1, 0));
    EXPECT_TRUE(ticks(3).empty());
    test::writeFile(folder_ / "in.txt", "x");
    EXPECT_EQ(ticks(5), std::vector<int>{4});
    EXPECT_EQ(watcher_.rows()[0].stillWatched, 0);
}

TEST_F(ConditionWatcherTest, ExistFileLoopingWithoutPauseRunsEveryTickWhileThereIs) {
    watcher_.rows().push_back(fileRow("in.txt", 0, 1, -1, 0));
    test::writeFile(folder_ / "in.txt", "x");
    EXPECT_EQ(ticks(3), (std::vector<int>{1, 2, 3}));
    std::filesystem::remove(folder_ / "in.txt");
    EXPECT_TRUE(ticks(2).empty());
    EXPECT_EQ(watcher_.rows()[0].stillWatched, 1);
}

TEST_F(ConditionWatcherTest, APauseOfOneMinuteSkipsFiveTicksAfterTheRun) {
    watcher_.rows().push_back(fileRow("in.txt", 0, 1, -1, 1));
    test::writeFile(folder_ / "in.txt", "x");
    EXPECT_EQ(ticks(14), (std::vector<int>{1, 7, 13}));
}

TEST_F(ConditionWatcherTest, ChangesRunALimitedNumberOfCycles) {
    test::writeFile(folder_ / "data.csv", "one");
    setModified("data.csv", 1'700'000'000);
    watcher_.rows().push_back(fileRow("data.csv", 1, 1, 3, 0));
    watcher_.rows().back().size = 3;
    EXPECT_TRUE(ticks(2).empty());
    const auto fired = ticks(6, [&](int tick) {
        if (tick % 2 == 1) setModified("data.csv", 1'700'000'000 + 10 * tick);  // same size, new time
    });
    EXPECT_EQ(fired, (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(watcher_.rows()[0].stillWatched, 0);
}

TEST_F(ConditionWatcherTest, ANewTimeAndANewSizeFireOnTwoTicks) {
    test::writeFile(folder_ / "data.csv", "one");
    setModified("data.csv", 1'700'000'000);
    watcher_.rows().push_back(fileRow("data.csv", 1, 1, -1, 0));
    watcher_.rows().back().size = 3;
    test::writeFile(folder_ / "data.csv", "one and more");
    setModified("data.csv", 1'700'000'100);
    EXPECT_EQ(ticks(4), (std::vector<int>{1, 2}));  // the time, then the size
    EXPECT_EQ(watcher_.rows()[0].size, 12u);
}

TEST_F(ConditionWatcherTest, ChangesWithinTwoSecondsAndTheSameSizeAreNotSeen) {
    test::writeFile(folder_ / "data.csv", "one");
    setModified("data.csv", 1'700'000'000);
    watcher_.rows().push_back(fileRow("data.csv", 1, 1, -1, 0));
    watcher_.rows().back().size = 3;
    setModified("data.csv", 1'700'000'001);  // the same two-second slot
    EXPECT_TRUE(ticks(2).empty());
}

TEST_F(ConditionWatcherTest, ChangesDuringAPauseCountOnceAfterIt) {
    test::writeFile(folder_ / "data.csv", "one");
    setModified("data.csv", 1'700'000'000);
    watcher_.rows().push_back(fileRow("data.csv", 1, 1, -1, 1));
    watcher_.rows().back().size = 3;
    const auto fired = ticks(14, [&](int tick) {
        if (tick == 1 || tick == 3 || tick == 4) setModified("data.csv", 1'700'000'000 + 10 * tick);
    });
    EXPECT_EQ(fired, (std::vector<int>{1, 7}));
}

TEST_F(ConditionWatcherTest, AFileCreatedAfterLoadingIsSeenByItsTimeAndAnAbsentOneNever) {
    watcher_.rows().push_back(fileRow("later.csv", 1, 1, -1, 0));
    EXPECT_TRUE(ticks(3).empty());  // absent: neither the date nor the size test fires
    test::writeFile(folder_ / "later.csv", "");
    EXPECT_EQ(ticks(3), std::vector<int>{4});
}

TEST_F(ConditionWatcherTest, LargeFilesKeepTheirSize) {
    test::writeFile(folder_ / "big.bin", std::string(100'000, 'x'));
    setModified("big.bin", 1'700'000'000);
    watcher_.rows().push_back(fileRow("big.bin", 1, 1, -1, 0));
    watcher_.rows().back().size = 100'000;
    EXPECT_TRUE(ticks(2).empty());
    test::writeFile(folder_ / "big.bin", std::string(100'001, 'x'));
    setModified("big.bin", 1'700'000'000);
    EXPECT_EQ(ticks(2), std::vector<int>{3});
    EXPECT_EQ(watcher_.rows()[0].size, 100'001u);
}

TEST_F(ConditionWatcherTest, WebRowsCheckEveryPeriodFromLoading) {
    WatchRow everyMinute;
    everyMinute.id = 10000;
    everyMinute.filename = "   ";  // blanks only: a web row
    everyMinute.enable = 1;
    everyMinute.wCheck = everyMinute.wCheckCnt = 1 * 6 - 1;
    WatchRow never = everyMinute;
    never.id = 10001;
    never.wCheck = never.wCheckCnt = 0 * 6 - 1;
    WatchRow disabled = everyMinute;
    disabled.id = 10002;
    disabled.enable = 0;
    watcher_.rows() = {everyMinute, never, disabled};
    EXPECT_EQ(ticks(18), (std::vector<int>{6, 12, 18}));
    for (const auto& [tick, id] : runs_) EXPECT_EQ(id, 10000);
    EXPECT_EQ(watcher_.rows()[2].wCheckCnt, 5);  // an inactive row does not count down
}

// Runs of one event never pile up: while its last run goes on, its row is passed
// over, counters and all, and looked at again on the first tick after the run.
TEST_F(ConditionWatcherTest, ABusyEventIsNotCheckedAgain) {
    std::set<long long> busy;
    std::vector<std::pair<int, long long>> runs;
    ConditionWatcher watcher(
        [&](long long id, RunTrigger, const std::string&) {
            runs.push_back({tick_, id});
        },
        SystemClock::instance(), [&](long long id) { return busy.count(id) > 0; });
    WatchRow web;
    web.id = 10000;
    web.enable = 1;
    web.wCheck = web.wCheckCnt = 0;  // every tick
    test::writeFile(folder_ / "in.txt", "x");
    WatchRow file = fileRow("in.txt", 0, 1, -1, 0);  // every tick while the file exists
    watcher.rows() = {web, file};
    for (tick_ = 1; tick_ <= 6; ++tick_) {
        if (tick_ == 2) busy = {10000, file.id};
        if (tick_ == 5) busy.clear();
        watcher.checkConditions();
    }
    const std::vector<std::pair<int, long long>> expected = {{1, 10000},   {1, file.id}, {5, 10000},
                                                             {5, file.id}, {6, 10000},   {6, file.id}};
    EXPECT_EQ(runs, expected);
}

// A watched path is only looked at: a FIFO, a folder or a device counts as no file,
// and none of them can block a tick (once, opening a FIFO stopped the whole service).
TEST_F(ConditionWatcherTest, OnlyARegularFileIsTheFileAndNothingBlocks) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder_ / "folder");
    for (const char* name : {"fifo", "folder"}) {
        for (int typ : {0, 1}) {
            WatchRow row = fileRow(name, typ, 1, -1, 0);
            row.datetime = 0;  // whatever was seen before
            watcher_.rows().push_back(row);
        }
    }
    auto ticking = std::async(std::launch::async, [this] { return ticks(3); });
    if (ticking.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        // Unblock the open() that hangs, so the test can end and say so.
        const int fd = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK);
        ticking.wait();
        ::close(fd);
        FAIL() << "a tick blocked on the FIFO";
    }
    EXPECT_TRUE(ticking.get().empty());
    EXPECT_FALSE(ConditionWatcher::modifiedMoment("/dev/null").has_value());
}

TEST_F(ConditionWatcherTest, TicksComeFromTheMainLoop) {
    MainLoop loop;
    watcher_.rows().push_back(fileRow("in.txt", 0, 1, -1, 0));
    test::writeFile(folder_ / "in.txt", "x");
    watcher_.start(loop);
    loop.runPending();
    EXPECT_TRUE(runs_.empty());  // the first tick is one period away
    watcher_.stop();
}

// Between ticks, a change inotify reports in a watched file's folder checks that
// file's row at once: creating the file runs it, a file beside it does not, and a
// row in the pause after its run waits for its ticks.
TEST_F(ConditionWatcherTest, AChangeInTheFolderChecksTheFilesRowAtOnce) {
    MainLoop loop;
    watcher_.rows().push_back(fileRow("in.txt", 0, 1, -1, 1));  // while it exists, a minute's pause after a run
    watcher_.rows().push_back(fileRow("other.txt", 1, 1, -1, 0));
    watcher_.start(loop, std::chrono::hours(1));  // no tick comes in this test
    ASSERT_EQ(watcher_.watchedFolders(), 1u);
    test::writeFile(folder_ / "beside.txt", "x");
    test::writeFile(folder_ / "in.txt", "x");
    ASSERT_TRUE(test::pumpUntil(loop, [&] { return runs_.size() == 1; }));
    EXPECT_EQ(runs_.front().second, 1000);
    test::writeFile(folder_ / "in.txt", "y");  // in its pause now
    test::writeFile(folder_ / "other.txt", "z");
    ASSERT_TRUE(test::pumpUntil(loop, [&] { return runs_.size() == 2; }));
    EXPECT_EQ(runs_.back().second, 1001);
    loop.runOnce(std::chrono::milliseconds(100));
    EXPECT_EQ(runs_.size(), 2u);
    watcher_.stop();
}

// A pattern row runs for each matching file it owes at one check, the oldest first,
// and says which: while files exist, once for each file (again for a new version,
// or once it comes back); on changes, it leaves the files there at loading alone and
// runs for each new or changed one once, also for several changed within one moment.
TEST_F(ConditionWatcherTest, APatternRunsForEachMatchingFileOldestFirst) {
    for (const auto& [name, seconds] :
         {std::pair{"b.csv", 2'000'000'000}, {"a.csv", 2'000'000'100}, {"c.txt", 1'000}, {".hidden.csv", 1'000}}) {
        test::writeFile(folder_ / name, "x");
        setModified(name, seconds);
    }
    WatchRow exists = fileRow("*.csv", 0, 1, -1, 0);
    watcher_.rows().push_back(exists);
    // Once for each file, and once more for a new version or a file that came back.
    EXPECT_EQ(ticks(4), (std::vector<int>{1}));
    EXPECT_EQ(files_, (std::vector<std::string>{"b.csv", "a.csv"}));
    setModified("a.csv", 2'000'000'300);
    std::filesystem::remove(folder_ / "b.csv");
    EXPECT_EQ(ticks(2), (std::vector<int>{5}));
    test::writeFile(folder_ / "b.csv", "x");
    setModified("b.csv", 2'000'000'000);
    EXPECT_EQ(ticks(2), (std::vector<int>{7}));
    EXPECT_EQ(files_, (std::vector<std::string>{"b.csv", "a.csv", "a.csv", "b.csv"}));

    watcher_.rows().clear();
    runs_.clear();
    files_.clear();
    test::writeFile(folder_ / "old.csv", "x");
    setModified("old.csv", 2'000'000'000);
    WatchRow changes = fileRow("*.csv", 1, 1, -1, 0);
    changes.datetime = 0;
    ConditionWatcher::startFromPresentFiles(changes);
    watcher_.rows().push_back(changes);
    EXPECT_TRUE(ticks(2).empty());
    for (const char* name : {"n2.csv", "n1.csv"}) {
        test::writeFile(folder_ / name, "x");
        setModified(name, 2'000'000'500);
    }
    EXPECT_EQ(ticks(3).size(), 1u);  // both at once
    EXPECT_EQ(files_, (std::vector<std::string>{"n1.csv", "n2.csv"}));
    setModified("old.csv", 2'000'000'700);
    ticks(2);
    EXPECT_EQ(files_, (std::vector<std::string>{"n1.csv", "n2.csv", "old.csv"}));
}

// A pattern run on changes starts from its files' two-second step at loading: a
// file made after the loading within the same step is run, one there before is not.
TEST_F(ConditionWatcherTest, AFileMadeInTheLoadingsTwoSecondStepIsRun) {
    test::writeFile(folder_ / "before.csv", "x");
    setModified("before.csv", 2'000'000'000);
    WatchRow changes = fileRow("*.csv", 1, 1, -1, 0);
    changes.datetime =
        ConditionWatcher::modifiedMoment(path("before.csv")).value() + 1500;  // loaded 1.5 s into the step
    ConditionWatcher::startFromPresentFiles(changes);
    watcher_.rows().push_back(changes);
    test::writeFile(folder_ / "after.csv", "x");
    setModified("after.csv", 2'000'000'001);  // the same two-second step
    ticks(2);
    EXPECT_EQ(files_, std::vector<std::string>{"after.csv"});
}

// Only regular files match: a link another user plants among the matches, to a file
// they cannot read or to one that matches itself, never starts a run.
TEST_F(ConditionWatcherTest, APatternNeverMatchesALink) {
    test::TempFolder elsewhere;
    test::writeFile(elsewhere / "secret", "x");
    test::writeFile(folder_ / "real.csv", "x");
    std::filesystem::create_symlink(elsewhere / "secret", folder_ / "secret.csv");
    std::filesystem::create_symlink(folder_ / "real.csv", folder_ / "again.csv");
    std::filesystem::create_directory(folder_ / "folder.csv");
    for (int typ : {0, 1}) {
        watcher_.rows().clear();
        files_.clear();
        WatchRow row = fileRow("*.csv", typ, 1, -1, 0);
        row.datetime = 0;
        watcher_.rows().push_back(row);
        ticks(2);
        EXPECT_EQ(files_, std::vector<std::string>{"real.csv"}) << "typ " << typ;
    }
}

// Every matching file runs, however many the folder holds, and a folder past the
// size a check reads cheaply is said once.
TEST_F(ConditionWatcherTest, APatternRunsForEveryFileOfALargeFolderAndSaysItIsLarge) {
    std::vector<std::string> notices;
    watcher_.setNotice([&](const std::string& line) { notices.push_back(line); });
    const std::size_t count = ConditionWatcher::kLargeFolder + 50;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".csv";
        test::writeFile(folder_ / name, "x");
        setModified(name.c_str(), 2'000'000'000 + static_cast<std::time_t>(i % 7));
    }
    watcher_.rows().push_back(fileRow("*.csv", 0, 1, -1, 0));
    ticks(3);
    EXPECT_EQ(files_.size(), count);
    EXPECT_EQ(std::set<std::string>(files_.begin(), files_.end()).size(), count);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "The folder " + folder_.path().string() + " of event 1000 holds " + std::to_string(count) +
                              " files matching *.csv; each check of the event reads them all");
}

}  // namespace
}  // namespace orvalo
