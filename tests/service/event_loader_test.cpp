/*
 * Tests loadServiceList, which reads the event list CSV and sends time events to a ScheduledEvents
 * engine, sends file and web events to a ConditionWatcher as watch rows, and logs each event. Each
 * test writes StoredEvent records to a temporary sl.csv and points list_ at it. It then calls
 * load() and checks the engine's collection, the watcher's rows and the log lines. watchRowOf and
 * carryWatchState are also driven directly. Other tests cover the error a bad record raises,
 * upper-case escapes and an absent list.
 */
#include "service/event_loader.h"

#include <gtest/gtest.h>

#include "eventlist/parsed_event.h"
#include "eventlist/stored_event.h"
#include "execution/watch_row_loading.h"
#include "platform/main_loop.h"
#include "schedule/scheduler_thread.h"
#include "support/temp_folder.h"
#include "support/test_helpers.h"

namespace orvalo {
namespace {

// A one-shot start in 2030, so loaded time events stay Waiting and never fire while a test runs.
const std::string kSchedule =
    "# Schedule: Generic\r\nStart.Date = 2030/01/01\r\nStart.Time = 08:00:00.000\r\n"
    "# Schedule: Recurring info\r\nRecur type = srkOneShot\r\n";

class EventLoaderTest : public ::testing::Test {
protected:
    // Name T<id> and command cmd<id> tell the events apart in the engine and the log. "Enabled"
    // loads as Waiting and "Disabled" as Stopped.
    StoredEvent timeEvent(long long id, bool enabled) {
        StoredEvent r =
            makeTimeEvent(id, {"T" + std::to_string(id), "cmd" + std::to_string(id), "Normal", 0}, "d", kSchedule);
        r.active = enabled ? "Enabled" : "Disabled";
        return r;
    }
    StoredEvent fileEvent(long long id, const std::string& path, bool onExist) {
        FileCondition f;
        f.path = path;
        f.onExist = onExist;
        StoredEvent r = makeFileEvent(id, {"F", "cmd", "Normal", 0}, f);
        r.active = "Enabled";
        return r;
    }
    // Must run before load(), which reads through access_, the wrapper around list_.
    void write(const std::vector<StoredEvent>& records) {
        writeEventListFile(folder_ / "sl.csv", records);
        configureEventListTable(list_, (folder_ / "sl.csv").string(), true);
    }
    void load() {
        // The per-item callback does nothing, so the loader's side effects are only the engine,
        // the watcher and the log.
        loadServiceList(access_, engine_, watcher_, log_, [](EventCollectionItem&) {});
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        const std::string text = test::readFile(log_.path());
        // Assumes every line, the last included, ends with CRLF.
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find("\r\n", start);
            // A line shorter than 18 characters would make substr throw std::out_of_range.
            lines.push_back(text.substr(start, end - start).substr(18));  // "12/11/26:04:26:38:"
            start = end + 2;
        }
        return lines;
    }

    test::TempFolder folder_;
    const LocalTimeFormat c_{"C"};
    LogFile log_{folder_ / "slog.txt", SystemClock::instance(), c_};
    MainLoop loop_;
    SchedulerThread scheduler_;
    // Members are built in declaration order: folder_ before log_ uses its path, scheduler_ and
    // loop_ before engine_, list_ before access_.
    ScheduledEvents engine_{scheduler_, loop_};
    // The trigger callback ignores every call, so nothing a watch row triggers runs.
    ConditionWatcher watcher_{[](long long, RunTrigger, const std::string&) {}};
    CsvDataSet list_;
    SharedEventList access_{list_};
};

TEST_F(EventLoaderTest, TimeEventsGoToTheEngineAndOthersToTheWatchTable) {
    write({timeEvent(0, true), timeEvent(1, true), timeEvent(2, false),
           fileEvent(1000, (folder_ / "missing.txt").string(), false)});
    load();
    // Only the ids 0, 1 and 2 reach the engine; the file event 1000 goes to the watcher alone.
    ASSERT_EQ(engine_.events().count(), 3);
    EXPECT_EQ(engine_.events().items(0).state(), EventItemState::Waiting);
    EXPECT_EQ(engine_.events().items(1).state(), EventItemState::Waiting);
    EXPECT_EQ(engine_.events().items(2).state(), EventItemState::Stopped);
    EXPECT_EQ(engine_.events().items(1).name(), "T1");
    EXPECT_TRUE(engine_.events().items(0).countMissedEvents());
    ASSERT_EQ(watcher_.rows().size(), 1u);
    const WatchRow& row = watcher_.rows()[0];
    // onExist false makes it a change watch; the missing file gives size 0.
    EXPECT_TRUE(row.onChange);
    EXPECT_EQ(row.size, 0u);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u + 9 + 3 + 2 + 1);
    EXPECT_EQ(lines[0], ">> All events for scheduler: 4");
    EXPECT_EQ(lines[1], "* 0:T0:d");
    EXPECT_EQ(lines[2], " Command:cmd0 State:Waiting Active:Enabled");
    EXPECT_EQ(lines[3], " Kill after mins:0");
    EXPECT_EQ(lines[10], "* 1000:F:[File change]: " + (folder_ / "missing.txt").string());
    EXPECT_EQ(lines[13], "2");
    EXPECT_EQ(lines[14], "3");
    EXPECT_EQ(lines[15], "Service init OK");
}

// A deleted time event leaves a gap in the IDs: every other event keeps its
// position, in any order of the records, and the gap never fires.
TEST_F(EventLoaderTest, GapsLeftByDeletedEventsKeepEveryIdInItsPlace) {
    // Ids out of order; the engine is sized by the highest id, 5 + 1 = 6 slots.
    write({timeEvent(3, true), timeEvent(0, true), timeEvent(5, false)});
    load();
    ASSERT_EQ(engine_.events().count(), 6);
    for (const int id : {0, 3, 5}) EXPECT_EQ(engine_.events().items(id).eventId(), id);
    for (const int gap : {1, 2, 4}) {
        EXPECT_EQ(engine_.events().items(gap).eventId(), EventCollectionItem::kNoEvent);
        EXPECT_NE(engine_.events().items(gap).state(), EventItemState::Waiting);
    }
    EXPECT_EQ(engine_.events().items(3).state(), EventItemState::Waiting);
}

TEST_F(EventLoaderTest, WatchRowsFollowTheRecord) {
    // 70,000 bytes is above 65,535, so a size cut to 16 bits would show here.
    test::writeFile(folder_ / "big.bin", std::string(70'000, 'x'));
    StoredEvent exist = fileEvent(1000, (folder_ / "x").string(), true);
    StoredEvent big = fileEvent(1001, (folder_ / "big.bin").string(), false);
    big.fEnumEnd = "5";
    // fInfinity "1" gives loopNum -1. The test pins waitNumMax at 11 for these fields.
    big.fInfinity = "1";
    big.fOneExec = "0";
    big.fLoopWait = "2";
    StoredEvent once = big;
    once.id = "1002";
    once.fOneExec = "1";
    // Since the comparison is exact, this row gets enable 0.
    once.active = "enabled";  // not exactly "Enabled"
    WebCondition web;
    web.checkMinutes = "1";
    StoredEvent everyMinute = makeWebEvent(10000, {"W", "c", "Normal", 0}, web);
    web.checkMinutes = "0";
    // A period of 0 gives wCheck -1.
    StoredEvent never = makeWebEvent(10001, {"W", "c", "Normal", 0}, web);
    write({exist, big, once, everyMinute, never});
    load();
    const auto& rows = watcher_.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(rows[0].onChange);
    EXPECT_EQ(rows[0].size, 0u);
    EXPECT_TRUE(rows[1].onChange);
    EXPECT_EQ(rows[1].size, 70'000u);  // sizes are kept whole
    EXPECT_EQ(rows[1].loopNum, -1);
    EXPECT_EQ(rows[1].waitNumMax, 11);
    EXPECT_EQ(rows[1].enable, 1);
    EXPECT_EQ(rows[2].loopNum, 1);
    EXPECT_EQ(rows[2].enable, 0);
    EXPECT_EQ(rows[3].wCheck, 5);
    EXPECT_EQ(rows[3].wCheckCnt, 5);
    EXPECT_EQ(rows[4].wCheck, -1);
    EXPECT_TRUE(rows[3].isWebRow());
}

// A list loaded anew keeps the state of each row whose event it did not change:
// its next page check, its cycles left, what it saw; a changed event starts afresh.
TEST_F(EventLoaderTest, ALoadAnewKeepsTheStateOfUnchangedRows) {
    StoredEvent file = fileEvent(1000, (folder_ / "x").string(), true);
    file.fInfinity = "0";
    file.fEnumEnd = "5";
    WebCondition web;
    web.checkMinutes = "10";
    StoredEvent page = makeWebEvent(10000, {"W", "c", "Normal", 0}, web);
    const auto loadRows = [&](const std::vector<StoredEvent>& records) {
        std::vector<WatchRow> rows;
        // Builds rows without the loader; the second argument is 0 for every row.
        for (const StoredEvent& record : records) rows.push_back(watchRowOf(ParsedEvent::from(record), 0));
        return rows;
    };
    std::vector<WatchRow> before = loadRows({file, page});
    before[0].loopNum = 2;  // three of its five runs made
    before[0].datetime = 42;
    before[1].wCheckCnt = 7;  // its next check in seven ticks
    std::vector<WatchRow> same = loadRows({file, page});
    // Copies counters from before into the rows whose event is unchanged.
    carryWatchState(same, before);
    EXPECT_EQ(same[0].loopNum, 2);
    EXPECT_EQ(same[0].datetime, 42);
    EXPECT_EQ(same[1].wCheckCnt, 7);

    // Only the URL differs, which is enough to make the page row start afresh, while the file row
    // keeps loopNum 2.
    StoredEvent otherPage = page;
    otherPage.wUrl = "http://127.0.0.1/other";
    std::vector<WatchRow> changed = loadRows({file, otherPage});
    carryWatchState(changed, before);
    EXPECT_EQ(changed[0].loopNum, 2);
    EXPECT_EQ(changed[1].wCheckCnt, 59);  // a full period: it watches another page
}

TEST_F(EventLoaderTest, BadRecordsEndTheLoadingNamingTheEvent) {
    StoredEvent broken = timeEvent(0, true);
    broken.cfgSave = "not a schedule";
    write({broken});
    // The message starts with "Event <id>:", and the failed load leaves the engine empty.
    EXPECT_EQ(test::errorOf([&] { load(); }), "Event 0: Incorrect structure found");
    EXPECT_EQ(engine_.events().count(), 0);

    // A gap is a deleted event's (see above); an ID no time event can have is not.
    list_.close();
    write({timeEvent(0, true), timeEvent(1000, true)});
    EXPECT_EQ(test::errorOf([&] { load(); }), "Event 1000: List index out of bounds (1000)");

    list_.close();
    StoredEvent noLoop = fileEvent(1000, "/tmp/x", true);
    // An empty run mode fails the integer parse.
    noLoop.fRunMode = "";
    write({noLoop});
    EXPECT_EQ(test::errorOf([&] { load(); }), "Event 1000: '' is not a valid integer value");

    list_.close();
    StoredEvent badId = fileEvent(1000, "/tmp/x", true);
    // The raw id text appears in the message, even though it is not a number.
    badId.id = "x1";
    write({badId});
    EXPECT_EQ(test::errorOf([&] { load(); }), "Event x1: 'x1' is not a valid integer value");
}

TEST_F(EventLoaderTest, UpperCaseLineBreakEscapesAreReadToo) {
    StoredEvent event = timeEvent(0, false);
    write({event});
    std::string text = test::readFile(folder_ / "sl.csv");
    // Replaces the four-character escapes \r\n with \R\N; the schedule must still decode to its
    // 2030-01-01 start.
    for (std::size_t at = 0; (at = text.find("\\r\\n", at)) != std::string::npos;) text.replace(at, 4, "\\R\\N");
    test::writeFile(folder_ / "sl.csv", text);
    load();
    EXPECT_EQ(engine_.events().items(0).schedule().startDate().date, dateOf(2030, 1, 1));
}

TEST_F(EventLoaderTest, AMissingListLoadsNothing) {
    // No file is written; the log holds only the zero count and the init line.
    configureEventListTable(list_, (folder_ / "sl.csv").string(), true);
    load();
    EXPECT_EQ(logLines(), (std::vector<std::string>{">> All events for scheduler: 0", "Service init OK"}));
}

}  // namespace
}  // namespace orvalo
