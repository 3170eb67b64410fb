#include "execution/event_list_access.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "eventlist/stored_event.h"
#include "execution/io_worker.h"
#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/file_status.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// The service's list, sl.csv, shared by its runs; someone else replaces the file
// meanwhile, as the manager's copy or a user's editor does.
class SharedEventListTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeEventListFile(file(), {event(0, "old"), event(1, "old")});
        configureEventListTable(table_, file().string(), true);
        MutexLock lock(list_.lock());
        list_.open();
    }
    std::filesystem::path file() const { return folder_ / "sl.csv"; }
    static StoredEvent event(long long id, const std::string& command) {
        return makeTimeEvent(id, {"Event" + std::to_string(id), command, "Normal", 0}, "d", "schedule");
    }
    // What a run's first pass does to its record.
    void markRunning(long long id, const std::string& lastRun) {
        list_.pass([&](CsvDataSet& table) {
            ASSERT_TRUE(table.locate("ID", std::to_string(id)));
            table.edit();
            table.setValue("LASTRUN", lastRun);
            table.setValue("STATE", "Running");
            table.post();
        });
    }
    std::vector<StoredEvent> onDisk() {
        CsvDataSet table;
        configureEventListTable(table, file().string(), false);
        table.open();
        std::vector<StoredEvent> records;
        for (table.first(); !table.eof(); table.next()) records.push_back(readStoredEvent(table));
        return records;
    }

    std::string fileBytes() const {
        std::string text;
        readWholeFile(file(), text);
        return text;
    }
    // Now as far from the file's last change as the test says.
    void sinceChange(std::chrono::milliseconds age) {
        const FileIdentity id = *fileIdentity(file());
        clock_.set(
            WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(id.modifiedNs)) + age));
    }

    test::TempFolder folder_;
    // Files written by a test count as settled unless it says otherwise.
    ManualClock clock_{std::chrono::system_clock::now() + std::chrono::hours(1)};
    CsvDataSet table_;
    SharedEventList list_{table_, clock_};
};

TEST_F(SharedEventListTest, AReplacedFileKeepsItsRowsAndGetsTheRunFields) {
    markRunning(0, "run 1");
    // Replaced: new commands, a new event, and run fields of its own.
    StoredEvent changed = event(0, "new");
    changed.lastRun = "theirs";
    writeEventListFile(file(), {changed, event(1, "new"), event(2, "added")});
    markRunning(1, "run 2");

    const std::vector<StoredEvent> records = onDisk();
    ASSERT_EQ(records.size(), 3u);
    for (const StoredEvent& r : records) EXPECT_EQ(r.commandLine, r.id == "2" ? "added" : "new") << r.id;
    EXPECT_EQ(records[0].lastRun, "run 1");
    EXPECT_EQ(records[0].state, "Running");
    EXPECT_EQ(records[1].lastRun, "run 2");
    EXPECT_EQ(records[2].lastRun, "");
    EXPECT_EQ(records[2].state, "Waiting");
}

TEST_F(SharedEventListTest, ClosingDoesNotWriteTheOldListOverAReplacedOne) {
    markRunning(0, "run 1");
    list_.pass([](CsvDataSet& table) {  // a pending change, as a final pass leaves it
        table.locate("ID", "0");
        table.edit();
        table.setValue("STATE", "Waiting");
        table.post();
    });
    writeEventListFile(file(), {event(0, "new")});
    {
        // Unsaved until the close: a change made without a pass.
        MutexLock lock(list_.lock());
        table_.locate("ID", "0");
        table_.edit();
        table_.setValue("LASTRUN", "run 3");
        table_.post();
    }
    list_.close();
    const std::vector<StoredEvent> records = onDisk();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].commandLine, "new");
    EXPECT_EQ(records[0].lastRun, "run 3");
}

// A list written in place, in two steps with a pause, is not read half-way: the
// runs meanwhile go on with the rows read before and their run fields wait, and
// the file is taken once it has stayed unchanged for the settle time.
TEST_F(SharedEventListTest, AFileBeingWrittenIsTakenOnlyOnceItSettles) {
    writeEventListFile(file(), {event(0, "new")});  // the first half of {0, 1}
    sinceChange(std::chrono::milliseconds(300));
    const std::string half = fileBytes();
    markRunning(1, "run 1");
    EXPECT_EQ(fileBytes(), half) << "saved over a file being written";
    std::string command;
    list_.pass([&](CsvDataSet& table) {
        ASSERT_TRUE(table.locate("ID", "1"));
        command = table.value("COMMANDLINE");
    });
    EXPECT_EQ(command, "old");
    list_.afterFirstPass();
    {
        MutexLock lock(list_.lock());
        EXPECT_EQ(table_.recordCount(), 2);
    }

    writeEventListFile(file(), {event(0, "new"), event(1, "new")});  // the rest
    sinceChange(SharedEventList::kSettleTime);
    list_.saveWaiting();
    const std::vector<StoredEvent> records = onDisk();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].commandLine, "new");
    EXPECT_EQ(records[1].lastRun, "run 1");
    EXPECT_EQ(records[1].state, "Running");
}

// A replaced list that cannot be read is reported once and never written over;
// the runs go on with the rows read before, and a readable list put back is taken
// with the run fields of the runs meanwhile.
TEST_F(SharedEventListTest, AnUnreadableReplacementKeepsTheListReadBefore) {
    const std::string good = fileBytes();
    const std::string header = good.substr(0, good.find("\r\n"));
    const std::string row = good.substr(header.size() + 2, good.find("\r\n", header.size() + 2) - header.size() - 2);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"NUL byte", header + "\r\n" + row.substr(0, 10) + std::string(1, '\0') + row.substr(10) + "\r\n"},
        {"over-long line", header + "\r\n" + row + std::string(70000, 'x') + "\r\n"},
        {"broken header", "ID;NO_SUCH_COLUMN\r\n" + row + "\r\n"},
        // Copies cut short: taken, they lost events or wrote a garbled row back.
        {"last line without its line break", header + "\r\n" + row + "\r\n" + row.substr(0, row.size() / 2)},
        {"a value cut inside its quotes", header + "\r\n" + row.substr(0, row.size() / 2) + ";\"cut\r\n"},
        {"a header without a column of the list",
         header.substr(0, header.find(";W_CHECK_CNT")) + "\r\n" + row + "\r\n"},
    };
    std::vector<std::string> systemLog;
    setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
    std::vector<std::string> reports;
    list_.reportTo([&](const std::string& line) { reports.push_back(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog.clear();
        reports.clear();
        std::string before;
        list_.pass([&](CsvDataSet& table) { before = table.value("COMMANDLINE"); });
        writeFileAtomically(file(), c.text, 0600);
        markRunning(0, std::string("during ") + c.name);
        markRunning(1, std::string("during ") + c.name);
        list_.afterFirstPass();
        list_.saveWaiting();
        EXPECT_EQ(fileBytes(), c.text);
        std::string command;
        list_.pass([&](CsvDataSet& table) {
            ASSERT_TRUE(table.locate("ID", "1"));
            command = table.value("COMMANDLINE");
        });
        EXPECT_EQ(command, before);
        ASSERT_EQ(systemLog.size(), 1u);
        EXPECT_EQ(systemLog[0].rfind("The event list cannot be read; runs go on with the list read before: ", 0), 0u)
            << systemLog[0];
        EXPECT_NE(systemLog[0].find(file().string()), std::string::npos) << systemLog[0];
        // Said once in the program's log too, however many runs met it.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("The event list was replaced by a file that cannot be taken, the list read before "
                                   "stays: ",
                                   0),
                  0u)
            << reports[0];

        writeEventListFile(file(), {event(0, "new"), event(1, "new")});
        markRunning(1, std::string("after ") + c.name);
        const std::vector<StoredEvent> records = onDisk();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].commandLine, "new");
        EXPECT_EQ(records[0].lastRun, std::string("during ") + c.name);
        EXPECT_EQ(records[1].lastRun, std::string("after ") + c.name);
        ASSERT_EQ(systemLog.size(), 2u);
        EXPECT_EQ(systemLog[1].rfind("The event list is read again", 0), 0u) << systemLog[1];
    }
    setEventLogSink({});
}

// At the close an unreadable list keeps what its writer put there, and a write that
// fails is reported, not raised.
TEST_F(SharedEventListTest, ClosingOverAnUnreadableListLeavesItAsItIs) {
    markRunning(0, "run 1");
    {
        MutexLock lock(list_.lock());
        table_.locate("ID", "0");
        table_.edit();
        table_.setValue("LASTRUN", "run 2");
        table_.post();
    }
    const std::string broken = "ID;NO_SUCH_COLUMN\r\n";
    writeFileAtomically(file(), broken, 0600);
    std::vector<std::string> systemLog;
    setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
    EXPECT_NO_THROW(list_.close());
    setEventLogSink({});
    EXPECT_EQ(fileBytes(), broken);
    EXPECT_FALSE(systemLog.empty());
}

// The passes of a burst's runs come one after another. Their changes are saved by
// the I/O worker, but not once per run: a write waits for the writer's rest after
// the last one, and then carries every change made meanwhile. No change is lost.
TEST_F(SharedEventListTest, TheRunsOfABurstShareTheirSaves) {
    constexpr int kEvents = 1000;
    constexpr int kRuns = 100;
    std::vector<StoredEvent> events;
    for (int id = 0; id < kEvents; ++id) events.push_back(event(id, "command of event " + std::to_string(id)));
    writeEventListFile(file(), events);
    {
        MutexLock lock(list_.lock());
        table_.close();
        list_.open();
    }
    IoWorker worker;
    list_.saveThrough(worker);
    const std::uint64_t writesBefore = list_.writes();
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(2 * run));
        markRunning(run * (kEvents / kRuns), "run " + std::to_string(run));
        list_.afterFirstPass();  // as the runner does once its turn is over
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    worker.drain();

    const std::uint64_t writes = list_.writes() - writesBefore;
    const auto rest = SharedEventList::restAfter(fileBytes().size());
    ASSERT_GT(rest, std::chrono::milliseconds(10));
    // The first write never waits; every later one waits for its rest; the drain's is last.
    EXPECT_LE(writes, 2 + static_cast<std::uint64_t>(elapsed / rest))
        << "in " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    const std::vector<StoredEvent> records = onDisk();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kEvents));
    for (int run = 0; run < kRuns; ++run)
        EXPECT_EQ(records[run * (kEvents / kRuns)].lastRun, "run " + std::to_string(run));
}

// A table its owner opened before handing it over counts as read from the file as
// it is: its first save is no reason to read the file again.
TEST(SharedEventList, ATableOpenedBeforeKeepsItsChanges) {
    test::TempFolder folder;
    writeEventListFile(folder / "sl.csv", {makeTimeEvent(0, {"Event1", "old", "Normal", 0}, "d", "s")});
    CsvDataSet table;
    configureEventListTable(table, (folder / "sl.csv").string(), true);
    table.open();
    SharedEventList list(table);
    list.pass([](CsvDataSet& t) {
        t.first();
        t.edit();
        t.setValue("COMMANDLINE", "new");
        t.post();
    });
    CsvDataSet check;
    configureEventListTable(check, (folder / "sl.csv").string(), false);
    check.open();
    EXPECT_EQ(check.value("COMMANDLINE"), "new");
}

}  // namespace
}  // namespace orvalo
