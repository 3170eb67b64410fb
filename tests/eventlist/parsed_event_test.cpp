/*
 * Tests the typed view of one event-list row. FieldNumber keeps a field's raw text and reads it as
 * an integer only when it is one. ParsedEvent::from turns a StoredEvent into typed fields without
 * throwing, keeping bad fields for the reader that needs them. The EventColumn helpers name, size,
 * read and write columns of the current record of a CsvDataSet.
 */
#include "eventlist/parsed_event.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "eventlist/csv_data_set.h"
#include "eventlist/event_column.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// text() always returns the raw text unchanged. Surrounding spaces and a leading sign are allowed.
// Decimals, exponents, empty text and values beyond int64 are not numbers. For those, value()
// throws a ConvertError quoting the text, while valueOr returns its fallback.
TEST(FieldNumber, ReadsWholeNumbersAsTheListAlwaysDidAndKeepsTheRest) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> number;
    };
    const Case cases[] = {{"0", 0},
                          {"7", 7},
                          {" 12 ", 12},
                          {"+3", 3},
                          {"-1", -1},
                          {"", std::nullopt},
                          {"abc", std::nullopt},
                          {"1.5", std::nullopt},
                          {"1e3", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) {
        const FieldNumber field{c.text};
        EXPECT_EQ(field.valid(), c.number.has_value()) << c.text;
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(field.valueOr(-99), c.number.value_or(-99)) << c.text;
        EXPECT_EQ(field.isOne(), c.number == 1) << c.text;
        if (c.number) {
            EXPECT_EQ(field.value(), *c.number);
        } else {
            try {
                (void)field.value();
                ADD_FAILURE() << c.text << " read as a number";
            } catch (const ConvertError& e) {
                EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
            }
        }
    }
}

TEST(ParsedEvent, ReadsEachFieldAsWhatItMeans) {
    // The action's kill-after value of 3 is read back below as killAfterMinutes.
    StoredEvent stored = makeFileEvent(4, {"Copy", "cp a b", "Hide", 3}, {});
    stored.active = std::string(kActiveEnabled);
    stored.cfgSave = "a\\r\\nb";
    stored.fExist = "0";
    stored.fOneExec = "1";
    stored.fEnumEnd = " 5";
    stored.fileName = "/srv/in/x";
    stored.wExist = "7";  // any number but 1: the text must be absent
    stored.log = "1";
    stored.runUmask = "027";

    // from undoes the stored forms. The escaped line breaks in cfgSave become real CRLF, " 5"
    // reads as 5 cycles, and "027" is read as an octal umask.
    const ParsedEvent event = ParsedEvent::from(stored);
    EXPECT_EQ(event.id.value(), 4);
    EXPECT_TRUE(event.enabled);
    EXPECT_EQ(event.kind, EventKind::File);
    EXPECT_EQ(event.scheduleText, "a\r\nb");
    // A named file with onExist false does not run while the file exists.
    EXPECT_FALSE(event.onExist);
    EXPECT_FALSE(event.runsWhileFileExists());
    EXPECT_TRUE(event.oneExecution);
    EXPECT_FALSE(event.infinity);
    EXPECT_EQ(event.fileCycles.value(), 5);
    EXPECT_EQ(event.killAfterMinutes.value(), 3);
    EXPECT_FALSE(event.webExist.isOne());
    EXPECT_TRUE(event.log.isOne());
    EXPECT_FALSE(event.email.isOne());
    EXPECT_EQ(event.run.umask, 027u);
    EXPECT_TRUE(event.runOptionsError.empty());

    stored.fileName.clear();  // no file named: the row runs while "it" exists
    EXPECT_TRUE(ParsedEvent::from(stored).runsWhileFileExists());
}

// A FILE of "x" leaves kind empty, and kindNumber throws only when read. The umask error names the
// event by its raw ID text "two", since the ID itself is not a number.
TEST(ParsedEvent, AFieldThatIsWrongIsKeptForTheReaderThatNeedsIt) {
    StoredEvent stored = makeTimeEvent(2, {"T", "true", "Normal", 0}, "d", "s");
    stored.file = "x";
    stored.killAfterMins = "soon";
    stored.runUmask = "999";
    stored.id = "two";
    const ParsedEvent event = ParsedEvent::from(stored);  // parsing alone raises nothing
    EXPECT_FALSE(event.kind.has_value());
    EXPECT_THROW((void)event.kindNumber.value(), ConvertError);
    EXPECT_EQ(event.killAfterMinutes.valueOr(0), 0);
    EXPECT_FALSE(event.id.valid());
    EXPECT_EQ(event.runOptionsError, "Event two: Umask: '999' is not an octal mask from 000 to 777");
}

// loadText("") only builds the columns from the field definition. The 33 enum values must match
// its names and sizes in order.
TEST(EventColumn, NamesAndWidthsAreTheListsOwn) {
    CsvDataSet table;
    table.setCsvFieldDef(std::string(kEventListFieldDef));
    table.loadText("");
    ASSERT_EQ(table.columns().size(), 33u);
    for (int i = 0; i < 33; ++i) {
        const auto column = static_cast<EventColumn>(i);
        EXPECT_EQ(columnName(column), table.columns()[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(columnWidth(column), table.columns()[static_cast<std::size_t>(i)].size);
    }
    EXPECT_EQ(columnName(EventColumn::Schedule), "CFG_SAVE");
    EXPECT_EQ(columnWidth(EventColumn::RunEnvironment), 2000u);
}

// The list has only the 25 older columns. locateEvent moves the cursor to the row whose ID is 8
// and returns false when no row has ID 5.
TEST(EventColumn, ReadsWritesAndFindsTheCurrentRecord) {
    test::TempFolder folder;
    CsvDataSet table;
    configureEventListTable(table, (folder.path() / "L.csv").string(), true);
    table.loadText(std::string(
        "ID;NAME;DATE;COMMANDLINE;CFG_SAVE;STATE;ACTIVE;LASTRUN;START_MODE;KILL_AFTER_MINS;F_RUNMODE;FILE;FILENAME;"
        "F_EXIST;F_ONE_EXEC;F_INFINITY;F_ENUMEND;F_LOOPWAIT;EMAIL;LOG;W_CHECK;W_URL;W_EXIST;W_STR;W_CHECK_CNT\r\n"
        "3;three;;true;;Waiting;Enabled;;Normal;0;0;0;;0;0;0;0;0;0;0;0;;0;;0\r\n"
        "8;eight;;true;;Waiting;Disabled;;Normal;0;0;0;;0;0;0;0;0;0;0;0;;0;;0\r\n"));
    ASSERT_TRUE(locateEvent(table, 8));
    EXPECT_EQ(columnText(table, EventColumn::Name), "eight");
    EXPECT_EQ(columnText(table, EventColumn::RunOverlap), "");  // an older list reads the new columns empty
    // Changes are written through the edit, set, post sequence and then seen by readStoredEvent.
    table.edit();
    setColumnText(table, EventColumn::State, kStateRunning);
    table.post();
    EXPECT_EQ(readStoredEvent(table).state, kStateRunning);
    EXPECT_FALSE(locateEvent(table, 5));
}

}  // namespace
}  // namespace orvalo
