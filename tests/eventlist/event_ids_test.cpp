/*
 * Tests how IDs are handed out to the three event kinds that share one list. Time events count
 * from 0 and are capped at 1000. File events count from 1000 and web events from 10000. Each next
 * ID is found from the IDs already present. proposedEventName builds a default name from an ID,
 * and eventIds collects the numeric IDs of a table without moving its cursor.
 */
#include "eventlist/event_ids.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "eventlist/csv_data_set.h"
#include "eventlist/stored_event.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

using Ids = std::vector<std::int64_t>;

// Row order does not matter, and a negative ID is ignored. Time IDs only look below 1000. The file
// ID is one past the highest ID of 1000 or more, web IDs included: {0, 1000, 10000} gives 10001.
// The web ID is one past the highest ID but never below 10000.
TEST(EventIds, EachKindCountsOnFromItsOwnStart) {
    struct Case {
        const char* what;
        Ids ids;
        std::int64_t time, file, web;
    };
    const Case cases[] = {
        {"empty list", {}, 0, 1000, 10000},
        {"three time events", {0, 1, 2}, 3, 1000, 10000},
        {"times and a file event", {0, 1, 1000}, 2, 1001, 10000},
        {"times, file and web", {0, 1000, 10000}, 1, 10001, 10001},
        {"web event first in the file", {10000, 2, 0, 1}, 3, 10001, 10001},
        {"hand-made negative ID", {-5}, 0, 1000, 10000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextTimeEventId(c.ids), c.time) << c.what;
        EXPECT_EQ(nextFileEventId(c.ids), c.file) << c.what;
        EXPECT_EQ(nextWebEventId(c.ids), c.web) << c.what;
    }
}

// IDs 0 to 998 leave 999 free. Once 999 is taken all 1000 time slots are used and the call throws.
// A file ID can still be given, and one past the largest int64 throws instead of wrapping.
TEST(EventIds, TheThousandAndFirstTimeEventIsRefused) {
    Ids ids;
    for (std::int64_t i = 0; i < 999; ++i) ids.push_back(i);
    EXPECT_EQ(nextTimeEventId(ids), 999);
    ids.push_back(999);
    ids.push_back(1000);
    try {
        nextTimeEventId(ids);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "The list already holds 1000 time events, the most it can hold; no time event can be added");
    }
    EXPECT_EQ(nextFileEventId(ids), 1001);
    EXPECT_THROW(nextFileEventId({std::numeric_limits<std::int64_t>::max()}), Error);
}

TEST(EventIds, ProposedNamesAreTheIdPlusOne) {
    EXPECT_EQ(proposedEventName(0), "Event1");
    EXPECT_EQ(proposedEventName(1000), "Event1001");
    EXPECT_EQ(proposedEventName(10000), "Event10001");
}

// The row "broken" is not a number and is skipped. IDs come back in file order. The cursor left on
// record 2 is still there after the scan.
TEST(EventIds, ScanTheWholeTableAndKeepTheCursor) {
    test::TempFolder folder;
    test::writeFile(folder / "L.csv", "ID;NAME\r\n0;a\r\n10000;b\r\nbroken;c\r\n1;d\r\n1000;e\r\n");
    CsvDataSet table;
    configureEventListTable(table, (folder / "L.csv").string(), false);
    table.open();
    table.moveTo(2);
    const Ids ids = eventIds(table);
    EXPECT_EQ(ids, (Ids{0, 10000, 1, 1000}));
    EXPECT_EQ(table.recNo(), 2);
    EXPECT_EQ(nextTimeEventId(ids), 2);
    EXPECT_EQ(nextWebEventId(ids), 10001);
}

}  // namespace
}  // namespace orvalo
