/*
 * Tests StoredEvent, the 33 text fields of one event-list row kept as stored. The field list must
 * follow the table definition. A table writes its run columns only as far as rows use them.
 * makeTimeEvent, makeFileEvent and makeWebEvent fill fixed values per kind, and the edit functions
 * reset run state. Kill minutes round half to even, date texts are built per kind, and a
 * schedule's line breaks survive a write and read through a real file.
 */
#include "eventlist/stored_event.h"

#include <cmath>
#include <gtest/gtest.h>

#include "base/error.h"
#include "eventlist/csv_data_set.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// The 25 field values in file order.
std::vector<std::string> fieldsOf(const StoredEvent& record) {
    // Each kFields entry pairs a column name with a pointer to a std::string member.
    // record.*field.member reads that member.
    std::vector<std::string> values;
    for (const auto& field : StoredEvent::kFields) values.push_back(record.*field.member);
    return values;
}

// A kill time of 2.5 minutes is stored as "2", because halves round to even.
const EventAction kAction{"Backup", "/usr/bin/backup --all", "Hide", 2.5};

// An empty table still builds its columns from kEventListFieldDef. Their count, names and order
// must equal kFields. headerRow joins the names with ';'.
TEST(StoredEvent, FieldsFollowTheDefinitionOrder) {
    CsvDataSet table;
    table.setCsvFieldDef(std::string(kEventListFieldDef));
    table.loadText("");
    ASSERT_EQ(table.columns().size(), StoredEvent::kFields.size());
    for (std::size_t i = 0; i < StoredEvent::kFields.size(); ++i)
        EXPECT_EQ(table.columns()[i].name, StoredEvent::kFields[i].name);
    EXPECT_EQ(table.headerRow(),
              "ID;NAME;DATE;COMMANDLINE;CFG_SAVE;STATE;ACTIVE;LASTRUN;START_MODE;KILL_AFTER_MINS;F_RUNMODE;FILE;"
              "FILENAME;F_EXIST;F_ONE_EXEC;F_INFINITY;F_ENUMEND;F_LOOPWAIT;EMAIL;LOG;W_CHECK;W_URL;W_EXIST;W_STR;"
              "W_CHECK_CNT;RUN_FOLDER;RUN_ENV;RUN_AS;RUN_UMASK;RUN_OVERLAP;RUN_INPUT;RUN_MAIL;RUN_MAILTO");
}

// The run columns are written as far as a row uses them, and nothing a row holds is
// left out: not its run options, nor a value after the last named column.
TEST(StoredEvent, RunColumnsAreWrittenAsFarAsARowUsesThem) {
    // parts is the 25-column header of a list without run options. row fills those 25 columns. run
    // holds the eight run column names, each with its leading separator.
    const std::string parts =
        "ID;NAME;DATE;COMMANDLINE;CFG_SAVE;STATE;ACTIVE;LASTRUN;START_MODE;KILL_AFTER_MINS;F_RUNMODE;FILE;FILENAME;"
        "F_EXIST;F_ONE_EXEC;F_INFINITY;F_ENUMEND;F_LOOPWAIT;EMAIL;LOG;W_CHECK;W_URL;W_EXIST;W_STR;W_CHECK_CNT";
    const std::string row = "0;A;d;true;s;Waiting;Enabled;;Normal;0;0;0;;0;0;0;0;0;0;0;0;;0;;0";
    const std::string run = ";RUN_FOLDER;RUN_ENV;RUN_AS;RUN_UMASK;RUN_OVERLAP;RUN_INPUT;RUN_MAIL;RUN_MAILTO";
    // Each case loads text and compares the written file. Run columns that every row leaves empty
    // are dropped from the header and the rows. Columns up to the last one a row fills are kept. A
    // value past the 33rd column keeps all of them, so nothing is lost.
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"the 25 columns", parts + "\r\n" + row + "\r\n", parts + "\r\n" + row + "\r\n"},
        {"run columns no row uses", parts + run + "\r\n" + row + ";;;;;;;;\r\n", parts + "\r\n" + row + "\r\n"},
        {"a folder", parts + run + "\r\n" + row + ";/srv;;;;;;;\r\n", parts + ";RUN_FOLDER\r\n" + row + ";/srv\r\n"},
        {"a mail", parts + run + "\r\n" + row + ";;;;;;;output;\r\n",
         parts + run.substr(0, run.find(";RUN_MAILTO")) + "\r\n" + row + ";;;;;;;output\r\n"},
        {"a value after the last column", parts + run + "\r\n" + row + ";;;;;;;;;x\r\n",
         parts + run + "\r\n" + row + ";;;;;;;;;x\r\n"},
    };
    for (const auto& c : cases) {
        CsvDataSet table;
        // The empty path means the table is only loaded from text and written with fileText, never
        // opened from disk.
        configureEventListTable(table, "", true);
        table.loadText(c.text);
        EXPECT_EQ(table.fileText(), c.written) << c.name;
    }
}

TEST(StoredEvent, CreationValuesPerKind) {
    // A time event stores its date and schedule text as given. FILE and F_RUNMODE are "0", it
    // starts Waiting and Disabled with no last run, and 2.5 kill minutes become "2". The eight run
    // fields stay empty when the action sets no run options.
    const StoredEvent time = makeTimeEvent(0, kAction, "date text", "schedule\r\ntext\r\n");
    EXPECT_EQ(fieldsOf(time), (std::vector<std::string>{"0",
                                                        "Backup",
                                                        "date text",
                                                        "/usr/bin/backup --all",
                                                        "schedule\r\ntext\r\n",
                                                        "Waiting",
                                                        "Disabled",
                                                        "",
                                                        "Hide",
                                                        "2",
                                                        "0",
                                                        "0",
                                                        "",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "",
                                                        "0",
                                                        "",
                                                        "0",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        ""}));

    // The file fields follow the condition. onExist false gives the "[File change]" date. runEvery
    // sets F_RUNMODE to "1" and FILE is "1". infinity sets F_INFINITY, cycles "03" is kept as
    // written, and email and log become "1" and "0".
    FileCondition fc;
    fc.path = "/srv/in/new.txt";
    fc.runEvery = true;
    fc.onExist = false;
    fc.oneExecution = false;
    fc.infinity = true;
    fc.cycles = "03";
    fc.loopWaitMinutes = "5";
    fc.email = true;
    fc.log = false;
    const StoredEvent file = makeFileEvent(1000, kAction, fc);
    EXPECT_EQ(fieldsOf(file), (std::vector<std::string>{"1000",
                                                        "Backup",
                                                        "[File change]: /srv/in/new.txt",
                                                        "/usr/bin/backup --all",
                                                        "",
                                                        "Waiting",
                                                        "Disabled",
                                                        "",
                                                        "Hide",
                                                        "2",
                                                        "1",
                                                        "1",
                                                        "/srv/in/new.txt",
                                                        "0",
                                                        "0",
                                                        "1",
                                                        "03",
                                                        "5",
                                                        "1",
                                                        "0",
                                                        "0",
                                                        "",
                                                        "0",
                                                        "",
                                                        "0",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        ""}));

    // A web event has FILE "2". checkMinutes "5" goes into both W_CHECK and W_CHECK_CNT, and
    // whenExists false gives W_EXIST "0".
    WebCondition wc;
    wc.url = "http://127.0.0.1/status";
    wc.checkMinutes = "5";
    wc.whenExists = false;
    wc.searchText = "DOWN";
    wc.email = false;
    wc.log = true;
    // How the command runs goes into the last five fields.
    EventAction withOptions = kAction;
    withOptions.run.folder = "/srv";
    // The environment entries are joined with an escaped line break, so the list stores
    // "A=1\\r\\nB=two words" in one field.
    withOptions.run.environment = {"A=1", "B=two words"};
    // The umask is stored as three octal digits, "027". Overlap::Skip is stored as "skip".
    withOptions.run.umask = 027;
    withOptions.run.overlap = Overlap::Skip;
    const StoredEvent web = makeWebEvent(10000, withOptions, wc);
    EXPECT_EQ(fieldsOf(web), (std::vector<std::string>{"10000",
                                                       "Backup",
                                                       "[WebRequest]:5 http://127.0.0.1/status",
                                                       "/usr/bin/backup --all",
                                                       "",
                                                       "Waiting",
                                                       "Disabled",
                                                       "",
                                                       "Hide",
                                                       "2",
                                                       "0",
                                                       "2",
                                                       "",
                                                       "0",
                                                       "0",
                                                       "0",
                                                       "0",
                                                       "0",
                                                       "0",
                                                       "1",
                                                       "5",
                                                       "http://127.0.0.1/status",
                                                       "0",
                                                       "DOWN",
                                                       "5",
                                                       "/srv",
                                                       "A=1\\r\\nB=two words",
                                                       "",
                                                       "027",
                                                       "skip",
                                                       "",
                                                       "",
                                                       ""}));
    // runOptionsOf reads the run fields back into options equal to what went in.
    EXPECT_EQ(runOptionsOf(web), withOptions.run);
    // kind() is decided by the FILE field: "0" time, "1" file, "2" web.
    EXPECT_EQ(web.kind(), EventKind::Web);
    EXPECT_EQ(file.kind(), EventKind::File);
    EXPECT_EQ(time.kind(), EventKind::Time);
}

// Every edit keeps the ID and sets the event to Disabled, Waiting and never run. Fields that
// belong to other kinds are left as they were, as wUrl and fEnumEnd show.
TEST(StoredEvent, EditsLeaveTheEventDisabledWaitingAndNeverRun) {
    FileCondition fc;
    fc.path = "/a";
    StoredEvent record = makeFileEvent(1000, kAction, fc);
    record.active = "Enabled";
    record.state = "Running";
    record.lastRun = "01.01.2026 10:00:00";
    record.wUrl = "kept web field";

    fc.onExist = false;
    fc.path = "/b";
    editFileEvent(record, {"Renamed", "cmd", "Normal", 0}, fc);
    EXPECT_EQ(record.id, "1000");
    EXPECT_EQ(record.name, "Renamed");
    EXPECT_EQ(record.date, "[File change]: /b");
    EXPECT_EQ(record.active, "Disabled");
    EXPECT_EQ(record.state, "Waiting");
    EXPECT_EQ(record.lastRun, "");
    EXPECT_EQ(record.wUrl, "kept web field");

    StoredEvent time = makeTimeEvent(4, kAction, "d", "s");
    time.active = "Enabled";
    time.fEnumEnd = "kept";
    editTimeEvent(time, kAction, "d2", "s2");
    EXPECT_EQ(time.id, "4");
    EXPECT_EQ(time.active, "Disabled");
    EXPECT_EQ(time.cfgSave, "s2");
    EXPECT_EQ(time.fEnumEnd, "kept");

    StoredEvent web = makeWebEvent(10003, kAction, {});
    web.active = "Enabled";
    web.lastRun = "x";
    WebCondition wc;
    wc.url = "http://other";
    editWebEvent(web, kAction, wc);
    // A web edit leaves the row equal to a new web event with the same ID. No earlier state
    // survives it: not Enabled, not the last run.
    EXPECT_EQ(web, [&] {
        StoredEvent expected = makeWebEvent(10003, kAction, wc);
        return expected;
    }());
}

TEST(StoredEvent, KillMinutesRoundHalvesToEven) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},   {0.4, "0"},  {0.5, "0"},  {1.5, "2"},           {2.5, "2"},           {3.5, "4"},
        {1.6, "2"}, {-0.4, "0"}, {-0.5, "0"}, {525600.5, "525600"}, {525601.5, "525602"}, {1e15, "1000000000000000"}};
    for (const auto& [minutes, text] : cases) EXPECT_EQ(killMinutesText(minutes), text) << minutes;
    for (double bad : {-1.0, -0.6, 2e15, std::nan(""), static_cast<double>(INFINITY)})
        EXPECT_THROW(killMinutesText(bad), Error) << bad;
}

TEST(StoredEvent, DateTexts) {
    // Under the "C" locale the date is month/day/two-digit year. A time of exactly midnight writes
    // the date alone.
    const LocalTimeFormat c("C");
    EXPECT_EQ(timeEventDateText({2026, 3, 5, 0, 0, 0, 0}, c), "03/05/26");
    EXPECT_EQ(timeEventDateText({2026, 3, 5, 8, 30, 0, 0}, c), "03/05/26 08:30:00");
    // true selects the "on create" text and false the "change" text. The web text puts the check
    // minutes right after the colon, then a space, then the URL.
    EXPECT_EQ(fileEventDateText(true, "/tmp/a b"), "[File on create]: /tmp/a b");
    EXPECT_EQ(fileEventDateText(false, "/tmp/a b"), "[File change]: /tmp/a b");
    EXPECT_EQ(webEventDateText("5", "http://x"), "[WebRequest]:5 http://x");
}

// The row is written through a real file and read back from a freshly opened table.
TEST(StoredEvent, ScheduleTextSurvivesTheListWithItsLineBreaks) {
    test::TempFolder folder;
    const auto path = folder / "L.csv";
    const std::string schedule = "# Schedule: Generic\r\nStart.Date = 2009/03/02\r\nStart.Time = 08:00:00.000\r\n";
    {
        CsvDataSet table;
        configureEventListTable(table, path.string(), true);
        table.open();
        table.append();
        writeStoredEvent(table, makeTimeEvent(0, kAction, "d", schedule));
        table.post();
        table.close();
    }
    const std::string file = test::readFile(path);
    // On disk, each CRLF in the schedule is escaped as backslash-r backslash-n inside a quoted
    // field.
    EXPECT_NE(file.find("\"# Schedule: Generic\\r\\nStart.Date = 2009/03/02\\r\\n"), std::string::npos) << file;

    CsvDataSet table;
    configureEventListTable(table, path.string(), true);
    table.open();
    // The field read from the table keeps the escapes, and scheduleTextFromField turns them back
    // into CRLF. The lowercase "cfg_save" still finds the column.
    EXPECT_EQ(scheduleTextFromField(table.value("cfg_save")), schedule);
}

// Only a backslash-r backslash-n pair, in any letter case, becomes CRLF. A lone \r or \n, or a
// pair cut short by a trailing backslash, stays as written.
TEST(StoredEvent, ScheduleEscapesAreMatchedInAnyCase) {
    EXPECT_EQ(scheduleTextFromField("a\\R\\Nb\\r\\Nc\\R\\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(scheduleTextFromField("lone\\r and \\n stay"), "lone\\r and \\n stay");
    EXPECT_EQ(scheduleTextFromField("end\\r\\"), "end\\r\\");
}

}  // namespace
}  // namespace orvalo
