#include "execution/io_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/temp_folder.h"

namespace orvalo {
namespace {

using namespace std::chrono_literals;

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = 5s) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A change of the list is saved on its own, after the short delay that keeps the
// save off a command's start, also when the worker was idle; changes that come
// while a save rests are carried by one save.
TEST(IoWorker, AChangedListIsSavedSoonAndChangesShareASave) {
    std::atomic<int> saves{0};
    IoWorker worker;
    worker.setListSave([&] {
        ++saves;
        return std::chrono::steady_clock::duration(300ms);  // the rest before the next
    });
    worker.listChanged();
    ASSERT_TRUE(waitFor([&] { return saves == 1; }));
    for (int i = 0; i < 20; ++i) {
        worker.listChanged();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(waitFor([&] { return saves == 2; }));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(saves, 2);
}

// History writes handed over together are committed together, and in order: a
// run's start before its end.
TEST(IoWorker, HistoryWritesAreCommittedInGroupsAndInOrder) {
    test::TempFolder folder;
    RunHistory history(folder / RunHistory::kFileName, RunHistory::Role::Writer);
    const long long first = history.reserve(100);
    ASSERT_NE(first, 0);
    IoWorker worker;
    worker.setHistory(&history);
    for (long long run = first; run < first + 100; ++run) {
        HistoryWrite begin;
        begin.start = {7, "E", RunTrigger::Time, std::nullopt, 1000 + run, "true"};
        begin.start.run = run;
        worker.record(begin);
        HistoryWrite finish;
        finish.kind = HistoryWrite::Kind::Finish;
        finish.run = run;
        finish.end.endMs = 2000 + run;
        finish.end.exitCode = 0;
        worker.record(finish);
    }
    worker.drain();
    EXPECT_LE(worker.commits(), 3u);
    HistoryQuery all;
    all.limit = 1000;
    const std::vector<HistoryRun> runs = history.runs(all);
    ASSERT_EQ(runs.size(), 100u);
    for (const HistoryRun& run : runs) EXPECT_EQ(runResultText(run), "exit 0") << run.run;
    EXPECT_EQ(runs.front().run, first + 99);  // the newest start first
}

}  // namespace
}  // namespace orvalo
