/*
 * Tests CsvDataSet, a table that reads a delimited file with a header row, binds its columns by
 * name and walks the rows with a cursor. Rows are changed through edit, insert or append followed
 * by post or cancel, and written back by saveIfChanged or close. The fixture writes a file into a
 * temporary folder, sets the file name, field and key definitions and key uniqueness, and then
 * opens the table; setFileName refuses an open table, so configuring always comes first. The
 * expected texts show the save format: CRLF line ends, quoting only for values that need it, line
 * breaks stored as backslash escapes, and untouched rows kept as read.
 */
#include "eventlist/csv_data_set.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"
#include <sys/stat.h>

#include "base/error.h"
#include "eventlist/stored_event.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

using test::errorOf;
using test::readFile;
using test::writeFile;

// A small table: ID key, a 10-character NAME and a 20-character NOTE.
class CsvDataSetTest : public ::testing::Test {
protected:
    // The sizes 5, 10 and 20 are what cut values further down; unique defaults to true, so a
    // repeated ID fails on post.
    void configure(CsvDataSet& table, bool unique = true) {
        table.setFileName(path().string());
        table.setCsvFieldDef("ID:$5;NAME:$10;NOTE:$20");
        table.setCsvKeyDef("ID");
        table.setCsvUniqueKeys(unique);
    }
    std::filesystem::path path() const { return folder_ / "t.csv"; }
    // Open leaves the cursor on the first row, so tests read value() straight after this without
    // calling first().
    void openWith(const std::string& contents, bool unique = true) {
        writeFile(path(), contents);
        configure(table_, unique);
        table_.open();
    }
    // After post the appended row stays current, which the size test relies on.
    void appendRow(const std::string& id, const std::string& name, const std::string& note = "") {
        table_.append();
        table_.setValue("ID", id);
        table_.setValue("NAME", name);
        table_.setValue("NOTE", note);
        table_.post();
    }
    // Leaves the cursor at eof, so a caller that needs a row must move to it again.
    std::vector<std::string> column(const char* name) {
        std::vector<std::string> values;
        for (table_.first(); !table_.eof(); table_.next()) values.push_back(table_.value(name));
        return values;
    }
    test::TempFolder folder_;
    CsvDataSet table_;
};

// Opening a missing file neither fails nor creates it; only the first save creates it, with the
// header in field-definition order.
TEST_F(CsvDataSetTest, MissingFileOpensEmptyAndFirstSaveCreatesIt) {
    configure(table_);
    table_.open();
    EXPECT_TRUE(table_.active());
    EXPECT_EQ(table_.recordCount(), 0);
    EXPECT_TRUE(table_.eof());
    EXPECT_FALSE(std::filesystem::exists(path()));

    appendRow("1", "first", "n");
    EXPECT_TRUE(table_.changed());
    table_.saveIfChanged();
    EXPECT_FALSE(table_.changed());
    EXPECT_EQ(readFile(path()), "ID;NAME;NOTE\r\n1;first;n\r\n");
}

TEST_F(CsvDataSetTest, HeaderOnlyGivesNoRecords) {
    openWith("ID;NAME;NOTE\r\n");
    EXPECT_EQ(table_.recordCount(), 0);
    // With no current record, value returns an empty string instead of throwing.
    EXPECT_EQ(table_.value("NAME"), "");
}

TEST_F(CsvDataSetTest, ValuesRoundTripThroughTheFile) {
    configure(table_);
    table_.open();
    appendRow("1", "a;b", "say \"hi\"");
    appendRow("2", " spaced ", "x\r\ny");
    appendRow("3", "tab\there", "");
    table_.close();

    // Values holding the separator or a quote are quoted, with inner quotes doubled; blanks and a
    // tab inside a value are not quoted, and CR LF becomes its two-character escape.
    EXPECT_EQ(readFile(path()),
              "ID;NAME;NOTE\r\n"
              "1;\"a;b\";\"say \"\"hi\"\"\"\r\n"
              "2; spaced ;\"x\\r\\ny\"\r\n"
              "3;tab\there;\r\n");

    table_.open();
    // Blanks around a value are trimmed on reading, so ' spaced ' comes back as 'spaced', while
    // the tab inside 'tab\there' stays.
    EXPECT_EQ(column("NAME"), (std::vector<std::string>{"a;b", "spaced", "tab\there"}));
    // CR and LF come back as the escape characters; readers of schedule texts turn them back.
    EXPECT_EQ(column("NOTE"), (std::vector<std::string>{"say \"hi\"", "x\\r\\ny", ""}));
}

TEST_F(CsvDataSetTest, ValuesAreCutToTheColumnSize) {
    configure(table_);
    table_.open();
    // The note is 10 line breaks plus 15 x, 25 characters in all, cut to the column's 20.
    appendRow("1", std::string(25, 'n'), std::string(10, '\n') + std::string(15, 'x'));
    EXPECT_EQ(table_.value("NAME"), std::string(10, 'n'));
    table_.close();
    table_.open();
    EXPECT_EQ(table_.value("NAME"), std::string(10, 'n'));
    // Each line break counts once, as it did when the value was written.
    std::string note;
    for (int i = 0; i < 10; ++i) note += "\\n";
    // Worked: the 20 kept characters are 10 breaks and 10 x; read back, each break is the
    // two-character escape, so the value is 30 characters long and is not cut again.
    EXPECT_EQ(table_.value("NOTE"), note + std::string(10, 'x'));
}

TEST_F(CsvDataSetTest, UntouchedRowsAreWrittenBackByteForByte) {
    const std::string odd = "  2 ;\"quoted\"\"name\";  \t note with blanks  ";
    const std::string hand = "3;\"unbalanced;quote;and more";
    // The header mixes case, has blanks around a name and carries a type suffix, and it still
    // binds. The unbalanced quote line is one record, so the count is 4; the empty line and the
    // '>>' line are not records.
    openWith("id; Name ;NOTE:$20\n1;one;x\r" + odd + "\r\n\r\n" + hand + "\n>>special line\n4;four;y\r\n");
    EXPECT_EQ(table_.recordCount(), 4);
    ASSERT_TRUE(table_.locate("ID", "1"));
    table_.edit();
    table_.setValue("NOTE", "changed");
    table_.post();
    table_.saveIfChanged();
    // Only the edited row is re-encoded. The header and the other rows keep their text but all end
    // in CRLF, and the empty and '>>' lines are gone.
    EXPECT_EQ(readFile(path()), "id; Name ;NOTE:$20\r\n1;one;changed\r\n" + odd + "\r\n" + hand + "\r\n4;four;y\r\n");
}

TEST_F(CsvDataSetTest, ShortRowsReadEmptyAndWidenWhenWritten) {
    openWith("ID;NAME;NOTE\r\n7\r\n8;eight\r\n");
    EXPECT_EQ(column("NAME"), (std::vector<std::string>{"", "eight"}));
    table_.first();
    table_.edit();
    table_.setValue("NOTE", "late");
    table_.post();
    table_.close();
    // The edited short row is written with every column, '7;;late', while the untouched '8;eight'
    // keeps its two fields.
    EXPECT_EQ(readFile(path()), "ID;NAME;NOTE\r\n7;;late\r\n8;eight\r\n");
}

TEST_F(CsvDataSetTest, ReorderedHeaderIsReadByNameAndStaysConsistentAfterSave) {
    openWith("NOTE;ID;NAME\r\nnote1;1;one\r\n");
    EXPECT_EQ(table_.value("ID"), "1");
    EXPECT_EQ(table_.value("NAME"), "one");
    EXPECT_EQ(table_.value("NOTE"), "note1");
    // The appended row is written in the file's column order, not in field-definition order.
    appendRow("2", "two", "note2");
    table_.close();
    // The header keeps the order the rows are in, so the file reads the same again.
    EXPECT_EQ(readFile(path()), "NOTE;ID;NAME\r\nnote1;1;one\r\nnote2;2;two\r\n");
    table_.open();
    EXPECT_EQ(column("NAME"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(CsvDataSetTest, HeaderLackingColumnsAppendsThem) {
    openWith("ID;NAME\r\n1;one\r\n");
    EXPECT_EQ(table_.value("NOTE"), "");
    // headerRow lists NOTE right after open, and the save writes that widened header.
    EXPECT_EQ(table_.headerRow(), "ID;NAME;NOTE");
    table_.edit();
    table_.setValue("NOTE", "new");
    table_.post();
    table_.close();
    EXPECT_EQ(readFile(path()), "ID;NAME;NOTE\r\n1;one;new\r\n");
}

TEST_F(CsvDataSetTest, SpecialAndEmptyLinesDisappearAfterTheNextSave) {
    openWith("ID;NAME;NOTE\r\n>>meta\r\n\r\n1;one;\r\n\n\n>>more\r\n");
    EXPECT_EQ(table_.recordCount(), 1);
    table_.edit();
    // Setting NAME to the value it already has still counts as a change, so close rewrites the
    // file and drops the meta and empty lines.
    table_.setValue("NAME", "one");
    table_.post();
    table_.close();
    EXPECT_EQ(readFile(path()), "ID;NAME;NOTE\r\n1;one;\r\n");
}

TEST_F(CsvDataSetTest, AFirstValueLookingLikeASpecialLineIsQuotedSoTheRowSurvives) {
    openWith("NAME;ID;NOTE\r\n");
    appendRow("1", ">>special");
    table_.close();
    // NAME is the first column here, so its '>>' value is quoted; unquoted, the next open would
    // skip the row as a special line.
    EXPECT_EQ(readFile(path()), "NAME;ID;NOTE\r\n\">>special\";1;\r\n");
    table_.open();
    EXPECT_EQ(table_.recordCount(), 1);
    EXPECT_EQ(table_.value("NAME"), ">>special");
}

TEST_F(CsvDataSetTest, AnyLineEndEndsALine) {
    // CR alone, LF alone, CRLF and a missing final line end each end a row.
    openWith("ID;NAME;NOTE\r1;a\n2;b\r\n3;c");
    EXPECT_EQ(column("NAME"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(CsvDataSetTest, ANulByteIsAReadErrorNamingItsLineAndTheFileIsKept) {
    std::string text = "ID;NAME;NOTE\r1;a\n2;b\r\n3;c";
    text += '\0';
    text += "4;hidden\r\n";
    writeFile(path(), text);
    configure(table_);
    EXPECT_EQ(test::errorOf([&] { table_.open(); }), path().string() + ": The list holds a NUL byte in line 4");
    EXPECT_NE(test::errorOf([&] { table_.saveIfChanged(); }).find("so it is not written"), std::string::npos);
    // close does not throw on the unreadable list, and it leaves the file byte for byte as it was.
    table_.close();
    EXPECT_EQ(readFile(path()), text);
}

TEST_F(CsvDataSetTest, BadHeadersFailToOpenWithTheirMessages) {
    struct Case {
        const char* header;
        std::string message;
    };
    const std::string name = path().string();
    const Case cases[] = {
        {"ID;NAME;EXTRA;NOTE", name + ": ProcessCsvHeaderRow: Field EXTRA found in file, but not in field definitions"},
        {"ID;;NAME", name + ": Error processing first line of CSV file"},
        {"ID;NAME;NOTE;", name + ": Error processing first line of CSV file"},
    };
    for (const auto& c : cases) {
        CsvDataSet table;
        writeFile(path(), std::string(c.header) + "\r\n1;a;b\r\n");
        configure(table);
        EXPECT_EQ(errorOf([&] { table.open(); }), c.message) << c.header;
        // A failed open leaves the table inactive.
        EXPECT_FALSE(table.active());
    }
}

TEST_F(CsvDataSetTest, OverlongLinesAndTooManyColumnsAreRefused) {
    const std::string longLine = "1;" + std::string(20000, 'z');
    CsvDataSet table;
    writeFile(path(), "ID;NAME;NOTE\r\n" + longLine + "\r\n");
    configure(table);
    // The message shows the line's first 40 characters and then '...'; unlike most messages, it
    // has no file name in front.
    EXPECT_EQ(errorOf([&] { table.open(); }), "CSV string is too long: " + longLine.substr(0, 40) + "...");

    CsvDataSet wide;
    // 130 separators make 131 fields, past the limit of 120 named in the message.
    writeFile(path(), "ID;NAME;NOTE\r\n" + std::string(130, ';') + "\r\n");
    configure(wide);
    EXPECT_EQ(errorOf([&] { wide.open(); }),
              "CsvData - Internal Limit of MAXCOLUMNS (120) reached. CSV Data has too many columns");
}

TEST_F(CsvDataSetTest, AListThatFailedToOpenIsNeverWrittenBack) {
    const std::string broken = "ID;NAME;BOGUS\r\n1;precious;data\r\n";
    writeFile(path(), broken);
    configure(table_);
    EXPECT_THROW(table_.open(), CsvDataSetError);
    EXPECT_THROW(table_.append(), CsvDataSetError);
    const std::string message = errorOf([&] { table_.saveIfChanged(); });
    // The refusal says the list was not loaded and repeats the column that made the open fail.
    EXPECT_NE(message.find("not loaded"), std::string::npos) << message;
    EXPECT_NE(message.find("BOGUS"), std::string::npos) << message;
    table_.close();
    EXPECT_EQ(readFile(path()), broken);

    // Once the file is mended, the table opens and saves again.
    writeFile(path(), "ID;NAME;NOTE\r\n1;precious;data\r\n");
    // A failed open is not sticky: the same object opens again once the file is readable.
    table_.open();
    table_.edit();
    table_.setValue("NOTE", "kept");
    table_.post();
    EXPECT_NO_THROW(table_.saveIfChanged());
}

TEST_F(CsvDataSetTest, UniqueKeysRefuseDuplicatesOnPost) {
    openWith("ID;NAME;NOTE\r\n1;one;\r\n2;two;\r\n");
    const std::string keyError = path().string() + " - Key is not unique ";

    table_.first();
    table_.edit();
    table_.setValue("ID", "2");
    EXPECT_EQ(errorOf([&] { table_.post(); }), keyError);
    // A refused post keeps the row in Edit state, so cancel is needed before the cursor can be
    // used in browse again.
    EXPECT_EQ(table_.state(), CsvDataSet::State::Edit);
    table_.cancel();

    table_.edit();
    table_.setValue("NAME", "uno");
    // Posting the row with its own unchanged key is not a duplicate.
    EXPECT_NO_THROW(table_.post());

    table_.append();
    table_.setValue("ID", "1");
    EXPECT_THROW(table_.post(), CsvKeyError);
    table_.cancel();

    table_.first();
    table_.insert();
    // With no cursor move after the failed append, the insert here works against the first row.
    table_.setValue("ID", " 2 ");  // the stored text is compared trimmed
    EXPECT_THROW(table_.post(), CsvKeyError);
    table_.cancel();
    EXPECT_EQ(column("NAME"), (std::vector<std::string>{"uno", "two"}));
}

TEST_F(CsvDataSetTest, KeysMayRepeatWhenNotUnique) {
    openWith("ID;NAME;NOTE\r\n1;one;\r\n", false);
    appendRow("1", "again");
    EXPECT_EQ(table_.recordCount(), 2);
}

TEST_F(CsvDataSetTest, CaseInsensitiveKeysCompareUpperCased) {
    writeFile(path(), "ID;NAME;NOTE\r\nab;one;\r\n");
    configure(table_);
    // Case-insensitivity is set before open, so 'ab' already in the file clashes with 'AB'.
    table_.setCaseInsensitive(true);
    table_.open();
    table_.append();
    table_.setValue("ID", "AB");
    EXPECT_THROW(table_.post(), CsvKeyError);
}

TEST_F(CsvDataSetTest, InsertPlacesTheRowAtTheCursor) {
    openWith("ID;NAME;NOTE\r\n1;one;\r\n3;three;\r\n");
    table_.next();
    // The cursor is on row 1, ID 3, so the new row goes before it and becomes row 1.
    table_.insert();
    table_.setValue("ID", "2");
    table_.setValue("NAME", "two");
    table_.post();
    EXPECT_EQ(table_.recNo(), 1);
    EXPECT_EQ(column("ID"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(CsvDataSetTest, CancelDropsTheEditButTheWriteStillCountsAsAChange) {
    openWith("ID;NAME;NOTE\r\n1;one;\r\n");
    table_.edit();
    table_.setValue("NAME", "other");
    EXPECT_EQ(table_.value("NAME"), "other");
    table_.cancel();
    EXPECT_EQ(table_.value("NAME"), "one");
    // Cancel restores the old value, yet changed stays true, so a later save still writes.
    EXPECT_TRUE(table_.changed());
}

TEST_F(CsvDataSetTest, DeleteRowRangeStopsAtTheEndAndMovesTheCursor) {
    openWith("ID;NAME;NOTE\r\n1;a;\r\n2;b;\r\n3;c;\r\n4;d;\r\n");
    table_.moveTo(3);
    // A range that runs past the end stops at the last row, so 99999 means to the end.
    table_.deleteRowRange(2, 99999);
    EXPECT_EQ(column("ID"), (std::vector<std::string>{"1", "2"}));
    table_.moveTo(0);
    table_.deleteRowRange(1, 1);
    EXPECT_EQ(table_.recNo(), 0);
    EXPECT_EQ(table_.value("ID"), "1");

    table_.saveIfChanged();
    // Deleting every row after a save marks the table changed again and leaves it at eof; close
    // then writes only the header.
    table_.deleteRowRange(0, 99999);
    EXPECT_EQ(table_.recordCount(), 0);
    EXPECT_TRUE(table_.changed());
    EXPECT_TRUE(table_.eof());
    table_.close();
    EXPECT_EQ(readFile(path()), "ID;NAME;NOTE\r\n");
}

TEST_F(CsvDataSetTest, CursorWalksTheRowsInFileOrder) {
    openWith("ID;NAME;NOTE\r\n1;a;\r\n2;b;\r\n3;c;\r\n");
    EXPECT_EQ(table_.recNo(), 0);
    EXPECT_TRUE(table_.bof());
    EXPECT_FALSE(table_.eof());
    table_.last();
    EXPECT_EQ(table_.value("ID"), "3");
    table_.prior();
    EXPECT_EQ(table_.value("ID"), "2");
    EXPECT_TRUE(table_.locate("NAME", "a"));
    EXPECT_EQ(table_.recNo(), 0);
    EXPECT_FALSE(table_.locate("NAME", "zz"));
    // A failed locate leaves the cursor where it was.
    EXPECT_EQ(table_.recNo(), 0);
    table_.moveTo(2);
    // Refreshing keeps the cursor on row 2.
    table_.refreshKeepingPosition();
    EXPECT_EQ(table_.value("ID"), "3");
}

TEST_F(CsvDataSetTest, FieldsAreFoundWithoutRegardToCase) {
    openWith("ID;NAME;NOTE\r\n12;one;\r\n");
    EXPECT_EQ(table_.fieldByName("name").asString(), "one");
    // asInteger parses the stored text, and setAsInteger below writes '5' into a text column; both
    // need only edit state, not a numeric type.
    EXPECT_EQ(table_.fieldByName("Id").asInteger(), 12);
    EXPECT_EQ(errorOf([&] { table_.fieldByName("MISSING"); }), path().string() + ": Field 'MISSING' not found");
    table_.edit();
    table_.fieldByName("note").setAsInteger(5);
    EXPECT_EQ(table_.value("NOTE"), "5");
}

TEST_F(CsvDataSetTest, MisuseGivesClearErrors) {
    const std::string prefix = path().string() + ": ";
    configure(table_);
    // Each misuse fails with its own message, in the order the state allows: post before open,
    // setValue in browse, edit on an empty table, and renaming an open table.
    EXPECT_EQ(errorOf([&] { table_.post(); }), prefix + "Cannot post. Not in dsEdit or dsInsert mode");
    table_.open();
    EXPECT_EQ(errorOf([&] { table_.setValue("NAME", "x"); }), prefix + "Dataset not in edit or insert mode");
    EXPECT_EQ(errorOf([&] { table_.edit(); }), prefix + "Cannot edit. The table holds no current record");
    EXPECT_EQ(errorOf([&] { table_.setFileName("other.csv"); }),
              prefix + "Cannot perform this operation on an open dataset");
    table_.append();
    // After append the table is in insert state, so delete and refresh are refused until the
    // cancel.
    EXPECT_EQ(errorOf([&] { table_.deleteRowRange(0, 1); }), prefix + "Cannot delete. Not in dsBrowse mode");
    EXPECT_EQ(errorOf([&] { table_.refreshKeepingPosition(); }), prefix + "Cannot refresh. Not in dsBrowse mode");
    table_.cancel();

    CsvDataSet unnamed;
    unnamed.setCsvFieldDef("ID");
    // A table with no file name fails both open and save, each with its own message and no path in
    // front.
    EXPECT_EQ(errorOf([&] { unnamed.open(); }), "TCustomCsvDataSet.GetFileName - TableName property is not set");
    EXPECT_EQ(errorOf([&] { unnamed.saveIfChanged(); }), "TableName not specified");

    CsvDataSet badKey;
    configure(badKey);
    badKey.setCsvKeyDef("NOPE");
    // A key naming an undefined field is accepted when set and refused only at open.
    EXPECT_EQ(errorOf([&] { badKey.open(); }),
              prefix + "CsvKeyDef contains field 'NOPE' which is not defined. InternalInitFieldDefs failed");
}

TEST_F(CsvDataSetTest, SeparatorIsValidated) {
    const std::pair<char, const char*> refused[] = {
        {'\0', "#00"}, {'\b', "#08"}, {'\n', "#10"}, {'\f', "#12"}, {'\r', "#13"}, {'!', "!"},
        {'"', "\""},   {'#', "#"},    {'$', "$"},    {'%', "%"},    {'&', "&"},    {'\'', "'"},
        {'*', "*"},    {'-', "-"},    {'/', "/"},    {'@', "@"},    {'\\', "\\"},  {'^', "^"},
    };
    for (const auto& [c, shown] : refused)
        EXPECT_EQ(errorOf([&] { table_.setSeparator(c); }), std::string("Invalid separator character (") + shown + ")");
    for (char c : {',', '\t', '|', ';'}) EXPECT_NO_THROW(table_.setSeparator(c));
}

TEST_F(CsvDataSetTest, OtherSeparatorsWork) {
    table_.setSeparator(',');
    configure(table_);
    // The field definition must use the new separator too; setSeparator comes before configure
    // here.
    table_.setCsvFieldDef("ID:$5,NAME:$10,NOTE:$20");
    table_.open();
    appendRow("1", "a,b;c");
    table_.close();
    // The comma forces quoting, while ';' is now plain text.
    EXPECT_EQ(readFile(path()), "ID,NAME,NOTE\r\n1,\"a,b;c\",\r\n");
}

TEST_F(CsvDataSetTest, RelativeDotNamesResolveAgainstTheFolderAtCreation) {
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    // The table is created while the working folder is the temporary folder. The '.' name set
    // after the folder change still resolves there, because it is tied to the folder at creation
    // time, not at setFileName or open.
    CsvDataSet table;
    std::filesystem::create_directory(folder_ / "elsewhere");
    std::filesystem::current_path(folder_ / "elsewhere");
    table.setFileName("./rel.csv");
    table.setCsvFieldDef("ID");
    table.open();
    table.append();
    table.setValue("ID", "1");
    table.post();
    table.close();
    std::filesystem::current_path(saved);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "rel.csv"));
}

TEST_F(CsvDataSetTest, SaveKeepsPermissionsAndLeavesNoTemporaryFiles) {
    writeFile(path(), "ID;NAME;NOTE\r\n1;one;\r\n");
    ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
    configure(table_);
    table_.open();
    appendRow("2", "two");
    table_.saveIfChanged();
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    // The save keeps the file's 0640 mode, and the folder holds only t.csv afterwards.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(CsvDataSetTest, SaveIntoAMissingFolderCreatesIt) {
    table_.setFileName((folder_ / "new" / "deeper" / "l.csv").string());
    table_.setCsvFieldDef("ID");
    table_.open();
    table_.append();
    table_.setValue("ID", "1");
    table_.post();
    table_.close();
    // Both missing folder levels are created on save.
    EXPECT_EQ(readFile(folder_ / "new" / "deeper" / "l.csv"), "ID\r\n1\r\n");
}

// The event list's own definitions: a record with every field full, and every
// character one that needs quoting, still saves and reads back whole.
TEST(CsvDataSetLimits, AFullEventRecordReadsBackWhole) {
    test::TempFolder folder;
    const auto path = folder / "L.csv";
    StoredEvent full;
    for (const auto& field : StoredEvent::kFields) {
        CsvDataSet probe;
        probe.setCsvFieldDef(std::string(kEventListFieldDef));
        // Loading an empty text gives columns() and fieldIndex() the definition's sizes without
        // any file.
        probe.loadText("");
        const std::size_t size = probe.columns()[static_cast<std::size_t>(probe.fieldIndex(field.name))].size;
        // Every character is a quote, so each one is doubled when written: the longest form a full
        // field can take.
        full.*field.member = std::string(size, '"');
    }
    // cfgSave and id are set after the loop, replacing the quotes it gave them with 600 line
    // breaks and a plain '0'.
    full.cfgSave = std::string(600, '\n');
    full.id = "0";
    {
        CsvDataSet table;
        configureEventListTable(table, path.string(), true);
        table.open();
        table.append();
        writeStoredEvent(table, full);
        table.post();
        table.close();
    }
    // More than 4000 bytes shows that the record was written at full length.
    EXPECT_GT(readFile(path).size(), 4000u);
    CsvDataSet table;
    configureEventListTable(table, path.string(), true);
    table.open();
    StoredEvent back = readStoredEvent(table);
    std::string escaped;
    for (int i = 0; i < 600; ++i) escaped += "\\n";
    EXPECT_EQ(back.cfgSave, escaped);
    // After the escape check, cfgSave is copied back so the whole-record comparison covers every
    // other field.
    back.cfgSave = full.cfgSave;
    EXPECT_EQ(back, full);
}

}  // namespace
}  // namespace orvalo
