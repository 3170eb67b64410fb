/*
 * Tests the CSV text layer that the event list rests on. encodeCsvValue quotes a value for one
 * separator and decodeCsvValue reads a stored value back. cutReadValue shortens a read value to a
 * character limit. CsvRow splits a line into raw columns only outside quotes, replaces one column
 * in place with splice, and refuses rows past its column and length limits. Each test checks the
 * exact text stored, read or thrown.
 */
#include "eventlist/csv_row.h"

#include <gtest/gtest.h>

#include "eventlist/csv_data_set_error.h"

namespace orvalo {
namespace {

// Each case runs value through encodeCsvValue to get stored, then stored through decodeCsvValue to
// get readBack. The round trip is not always exact. CRLF is stored as the escapes backslash-r
// backslash-n and read back still escaped. Outer spaces are kept when written plain but trimmed on
// read. A lone quote is doubled inside a quoted value.
TEST(CsvValue, EncodesAndDecodesAsStored) {
    struct Case {
        std::string value;
        std::string stored;
        std::string readBack;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a;b", "\"a;b\"", "a;b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"x\r\ny", "\"x\\r\\ny\"", "x\\r\\ny"},
        {" padded ", " padded ", "padded"},
        {"tab\tin;side", "\"tab\tin;side\"", "tab\tin;side"},
        {"bell\a;", "\"bell;\"", "bell;"},  // control characters are dropped when quoted
        {"bell\a", "bell\a", "bell\a"},     // but kept when the value is written plain
        {"C:\\temp\\run.bat", "C:\\temp\\run.bat", "C:\\temp\\run.bat"},
        {"\"", "\"\"\"\"", "\""},
        {"", "", ""},
    };
    // Streaming c.value names the failing case in the test output.
    for (const auto& c : cases) {
        EXPECT_EQ(encodeCsvValue(c.value, ';'), c.stored) << c.value;
        EXPECT_EQ(decodeCsvValue(c.stored), c.readBack) << c.value;
    }
}

// Outer whitespace is trimmed before a surrounding quote pair is removed. A value that only opens
// a quote, or has one in the middle, comes back unchanged.
TEST(CsvValue, DecodesHandWrittenQuoting) {
    EXPECT_EQ(decodeCsvValue("  \"quoted\"  "), "quoted");
    EXPECT_EQ(decodeCsvValue("\"\""), "");
    EXPECT_EQ(decodeCsvValue("\"only-start"), "\"only-start");
    EXPECT_EQ(decodeCsvValue("mid\"dle"), "mid\"dle");
}

// For cutReadValue, each escaped r or n counts as one character. So "a\\r\\nbc" cut to 4 keeps a,
// \r, \n and b. The pair "\\x" still counts as two, so a limit of 2 keeps only "\\x".
TEST(CsvValue, ReadCutCountsEscapedLineBreaksAsOneCharacter) {
    EXPECT_EQ(cutReadValue("abcdef", 4), "abcd");
    EXPECT_EQ(cutReadValue("a\\r\\nb", 4), "a\\r\\nb");  // four characters as written
    EXPECT_EQ(cutReadValue("a\\r\\nbc", 4), "a\\r\\nb");
    EXPECT_EQ(cutReadValue("\\x\\y", 2), "\\x");
}

// The trailing separator opens an empty fifth column. The semicolon inside quotes and the doubled
// quote do not split. Raw columns keep their spaces and quotes, so callers decode them separately.
TEST(CsvRow, SplitsOutsideQuotesOnly) {
    const CsvRow row = CsvRow::parse("1; \"a;b\" ;\"x\"\"y\";last;", ';');
    ASSERT_EQ(row.columnCount(), 5);
    EXPECT_EQ(row.rawColumn(0), "1");
    EXPECT_EQ(row.rawColumn(1), " \"a;b\" ");
    EXPECT_EQ(row.rawColumn(2), "\"x\"\"y\"");
    EXPECT_EQ(row.rawColumn(3), "last");
    EXPECT_EQ(row.rawColumn(4), "");
    EXPECT_EQ(row.rawColumn(5), "");  // a column the row lacks reads empty
}

// splice replaces one column's text and shifts every later column's position. Splicing past the
// last column first pads the row with empty columns.
TEST(CsvRow, SpliceShiftsLaterColumnsAndWidensShortRows) {
    CsvRow row = CsvRow::parse("1;short;end", ';');
    row.splice(1, "\"much;longer\"", ';');
    EXPECT_EQ(row.text(), "1;\"much;longer\";end");
    EXPECT_EQ(row.rawColumn(2), "end");
    // Emptying the last column keeps its separator, so the row still has three columns.
    row.splice(2, "", ';');
    EXPECT_EQ(row.text(), "1;\"much;longer\";");
    // Column 4 on a three-column row inserts an empty column 3, giving five columns and ";;far".
    row.splice(4, "far", ';');
    EXPECT_EQ(row.text(), "1;\"much;longer\";;;far");
    EXPECT_EQ(row.columnCount(), 5);
    EXPECT_EQ(row.rawColumn(4), "far");
    row.splice(0, "22", ';');
    EXPECT_EQ(row.rawColumn(0), "22");
    EXPECT_EQ(row.rawColumn(4), "far");
}

// 119 separators make 120 columns, the limit, while 120 separators make 121 columns and throw.
// Separators inside quotes are not counted, so 300 of them stay within one column.
TEST(CsvRow, RefusesMoreThan120Columns) {
    EXPECT_NO_THROW(CsvRow::parse(std::string(119, ';'), ';'));
    EXPECT_NO_THROW(CsvRow::parse("\"" + std::string(300, ';') + "\"", ';'));
    try {
        CsvRow::parse(std::string(120, ';'), ';');
        FAIL();
    } catch (const CsvDataSetError& e) {
        EXPECT_STREQ(e.what(), "CsvData - Internal Limit of MAXCOLUMNS (120) reached. CSV Data has too many columns");
    }
}

// Columns far into a line up to the longest a row holds keep their place, also
// after a splice moves them; a longer line is refused.
TEST(CsvRow, HoldsLinesUpToItsLongestAndRefusesLonger) {
    // wide is kMaxLength-9 long, so the line is 2+wide+4 = kMaxLength-3 characters. Splicing "1"
    // to "1234" adds three, reaching exactly kMaxLength.
    const std::string wide(CsvRow::kMaxLength - 9, 'w');
    CsvRow row = CsvRow::parse("1;" + wide + ";end", ';');
    EXPECT_EQ(row.rawColumn(1).size(), wide.size());
    EXPECT_EQ(row.rawColumn(2), "end");
    row.splice(0, "1234", ';');
    EXPECT_EQ(row.rawColumn(2), "end");
    EXPECT_EQ(row.text().size(), CsvRow::kMaxLength);
    try {
        CsvRow::parse(std::string(CsvRow::kMaxLength + 1, 'x'), ';');
        FAIL();
    } catch (const CsvDataSetError& e) {
        // The message quotes only the first 40 characters of the refused line, followed by "...".
        EXPECT_STREQ(e.what(), ("CSV string is too long: " + std::string(40, 'x') + "...").c_str());
    }
}

}  // namespace
}  // namespace orvalo
