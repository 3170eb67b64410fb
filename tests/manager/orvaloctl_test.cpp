// orvaloctl run as a program on a temporary program folder.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/text.h"
#include "eventlist/csv_data_set.h"
#include "eventlist/stored_event.h"
#include "eventlist/settings_file.h"
#include "execution/action_runner.h"
#include "platform/main_loop.h"
#include "execution/event_list_access.h"
#include "execution/run_history.h"
#include "platform/user_account.h"
#include "platform/folder_lock.h"
#include "manager/core/crontab_file.h"
#include "manager/core/fire_preview.h"
#include "schedule/schedule_text_store.h"
#include "../schedule/schedule_test_support.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

const std::string kHourly =
    "# Schedule: Generic\r\nStart.Date = 2026/12/01\r\nStart.Time = 08:00:00.000\r\n# Schedule: Recurring info\r\n"
    "Recur type = srkDaily\r\n# Schedule: End info\r\nEnd type = sekNone\r\n# Schedule: Day frequency\r\n"
    "Frequency start = 08:00:00.000\r\nFrequency end = 17:00:00.000\r\nFrequency interval = 01:00:00.000\r\n"
    "# Schedule: Daily info\r\nDaily interval = 1\r\n";

// The events of a list file without the fields a run changes (STATE, LASTRUN).
std::vector<StoredEvent> eventsOf(const std::filesystem::path& file) {
    CsvDataSet table;
    configureEventListTable(table, file.string(), false);
    table.open();
    std::vector<StoredEvent> events;
    for (table.first(); !table.eof(); table.next()) {
        StoredEvent record = readStoredEvent(table);
        record.state.clear();
        record.lastRun.clear();
        events.push_back(record);
    }
    return events;
}

class OrvaloctlTest : public ::testing::Test {
protected:
    OrvaloctlTest() {
        StoredEvent time =
            makeTimeEvent(0, {"Hourly \"job\"", "backup;now", "Normal", 5}, "12/01/26 08:00:00", kHourly);
        FileCondition file;
        file.path = "/srv/in.csv";
        writeEventListFile(home_ / "L.csv", {time, makeFileEvent(1000, {"Watch", "import", "Hide", 0}, file)});
    }
    // A test that failed half-way leaves no service running on its folder.
    ~OrvaloctlTest() override {
        if (std::filesystem::exists(home_ / "scm" / "Orvalo.pid")) run("service uninstall");
    }
    std::pair<int, std::string> run(const std::string& arguments, const std::string& environment = "") {
        // The service backend and the autostart folder stay inside the test's folder.
        const std::string command = environment + " ORVALO_HOME=" + home_.path().string() +
                                    " ORVALO_SCM=direct ORVALO_SCM_DIR=" + (home_ / "scm").string() +
                                    " XDG_CONFIG_HOME=" + (home_ / "config").string() + " " + test::binDir() +
                                    "/orvaloctl " + arguments + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        return {WEXITSTATUS(::pclose(pipe)), output};
    }
    // orvaloctl run as the user nobody, on a folder of nobody's.
    std::pair<int, std::string> runAsNobody(const std::string& arguments) {
        const auto folder = home_ / "nobody";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(home_ / "L.csv", folder / "L.csv",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string command =
            "chown -R nobody " + folder.string() + " && chmod 755 " + home_.path().string() +
            " && cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups env ORVALO_HOME=" + folder.string() +
            " " + test::binDir() + "/orvaloctl " + arguments + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        return {WEXITSTATUS(::pclose(pipe)), output};
    }
    test::TempFolder home_;
};

TEST_F(OrvaloctlTest, ListShowsTheGridColumns) {
    const auto [status, output] = run("list");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        output,
        "ID\tEvent name\tStart Date-time\tCommand to execute\tState\tActive\tLast run\tStart mode\tKill after(min)\t"
        "Last result\tNext run\tSchedule\n"
        "0\tHourly \"job\"\t12/01/26 08:00:00\tbackup;now\tWaiting\tDisabled\t\tNormal\t5\t\tdisabled\t"
        "every day, every hour from 08:00:00 to 17:00:00; from 2026-12-01 08:00:00; no end\n"
        "1000\tWatch\t[File on create]: /srv/in.csv\timport\tWaiting\tDisabled\t\tHide\t0\t\tdisabled\t"
        "when /srv/in.csv exists\n");
    // Enabled: when it runs next.
    ASSERT_EQ(run("enable 0").first, 0);
    ASSERT_EQ(run("enable 1000").first, 0);
    const std::string enabled = run("list").second;
    EXPECT_NE(enabled.find("\tEnabled\t\tNormal\t5\t\t20"), std::string::npos) << enabled;  // a moment: 20YY-...
    EXPECT_NE(enabled.find("\tits next check (10 s)\twhen /srv/in.csv exists\n"), std::string::npos) << enabled;
}

TEST_F(OrvaloctlTest, ListAsJsonGivesEveryFieldAsTheTableReadsIt) {
    const auto [status, output] = run("list --json");
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("{\"ID\": \"0\", \"NAME\": \"Hourly \\\"job\\\"\", "), std::string::npos) << output;
    EXPECT_NE(output.find("\"CFG_SAVE\": \"# Schedule: Generic\\\\r\\\\nStart.Date"), std::string::npos) << output;
    EXPECT_NE(output.find("\"W_CHECK_CNT\": \"0\", \"RUN_FOLDER\": \"\", \"RUN_ENV\": \"\", \"RUN_AS\": \"\", "
                          "\"RUN_UMASK\": \"\", \"RUN_OVERLAP\": \"\", \"RUN_INPUT\": \"\", \"RUN_MAIL\": \"\", "
                          "\"RUN_MAILTO\": \"\", \"last_result\": \"\"}\n]\n"),
              std::string::npos)
        << output;
}

TEST_F(OrvaloctlTest, NextPrintsTheFireTimesFromAMoment) {
    EXPECT_EQ(run("next 0 --count 3 --from \"2026-12-11 16:30:00\""),
              (std::pair<int, std::string>{
                  0, "2026-12-11 17:00:00.000\n2026-12-12 08:00:00.000\n2026-12-12 09:00:00.000\n"}));
    EXPECT_EQ(run("next 1000"), (std::pair<int, std::string>{1, "Event 1000 is not a time event\n"}));
    EXPECT_EQ(run("next 5"), (std::pair<int, std::string>{1, "There is no event 5\n"}));
    EXPECT_EQ(run("next 0 --from tomorrow").first, 1);
    EXPECT_NE(run("next").first, 0);  // the ID is required
}

// Any cron expression is an event's schedule, read as Debian's cron reads it, with
// the start and the end options beside it; one that names no moment, or a mistake,
// is refused with the reason and nothing is added.
TEST_F(OrvaloctlTest, AddTimeTakesACronExpression) {
    const auto added = [&](const std::string& options) {
        const auto [status, output] = run("add-time --command true " + options);
        EXPECT_EQ(status, 0) << output;
        return output.substr(0, output.find('\n'));
    };
    const struct {
        const char* options;
        const char* from;
        const char* next;
    } cases[] = {
        {"--cron '30 2 * * 1-5'", "2027-01-01 00:00:00",
         "2027-01-01 02:30:00.000\n2027-01-04 02:30:00.000\n2027-01-05 02:30:00.000\n"},
        {"--cron '0 0 */2 * *'", "2027-01-30 12:00:00",
         "2027-01-31 00:00:00.000\n2027-02-01 00:00:00.000\n2027-02-03 00:00:00.000\n"},
        {"--cron '0 0 1,15 * *'", "2027-01-02 00:00:00",
         "2027-01-15 00:00:00.000\n2027-02-01 00:00:00.000\n2027-02-15 00:00:00.000\n"},
        {"--cron '30 4 1,15 * 5'", "2027-01-01 05:00:00",
         "2027-01-08 04:30:00.000\n2027-01-15 04:30:00.000\n2027-01-22 04:30:00.000\n"},
        {"--cron '0 0 31 * *' --end-count 3", "2027-01-01 00:00:00",
         "2027-01-31 00:00:00.000\n2027-03-31 00:00:00.000\n"},
        {"--cron '0 * * 3 *' --start '2027-03-31 22:00:00'", "2027-01-01 00:00:00",
         "2027-03-31 22:00:00.000\n2027-03-31 23:00:00.000\n2028-03-01 00:00:00.000\n"},
    };
    for (const auto& c : cases) {
        // A start before every case's moments, so that today's date plays no part.
        const std::string options = c.options;
        const std::string id =
            added(options + (options.find("--start") == std::string::npos ? " --start '2026-12-01 00:00:00'" : ""));
        EXPECT_EQ(run("next " + id + " --count 3 --from \"" + c.from + "\"").second, c.next) << c.options;
    }
    for (const char* reboot : {"@reboot", "@REBOOT"}) {  // cron reads @ names in any letter case
        const std::string boot = added(std::string("--cron ") + reboot);
        EXPECT_NE(run("show " + boot).second.find("only at boot (cron " + std::string(reboot) + "), at boot"),
                  std::string::npos)
            << run("show " + boot).second;
    }

    const std::string list = test::readFile(home_ / "L.csv");
    const std::pair<const char*, const char*> refused[] = {
        {"--cron '0 0 30 2 *'", "--cron: '0 0 30 2 *' names no moment that ever comes (cron never runs it either)\n"},
        {"--cron '61 * * * *'", "--cron: Minute field: 61 is out of range 0-59\n"},
        {"--cron @daily --type daily",
         "--cron gives the days and the times; leave out --type and the options of the calendar (--start and the "
         "end options still apply)\n"},
        {"--cron @daily --random-delay 90000", "--random-delay: '90000' is not a number of seconds from 0 to 86400\n"},
    };
    for (const auto& [options, message] : refused)
        EXPECT_EQ(run(std::string("add-time --command true ") + options), (std::pair<int, std::string>{1, message}));
    EXPECT_EQ(test::readFile(home_ / "L.csv"), list);
}

// A time event's schedule may be read in another zone than the machine's: --tz,
// CRON_TZ or TZ above a crontab's lines; its next fires are shown in the machine's
// time, and it goes to systemd with its zone (Debian's cron takes none).
TEST_F(OrvaloctlTest, AScheduleIsReadInTheZoneItNames) {
    const std::string utc = "TZ=UTC0";
    const auto [status, added] =
        run("add-time --command true --cron '0 9 * * *' --tz America/New_York "
            "--start '2027-03-01 00:00:00'",
            utc);
    ASSERT_EQ(status, 0) << added;
    const std::string id = added.substr(0, added.find('\n'));
    // 09:00 in New York is 14:00 UTC, and 13:00 once its summer time began on March 14.
    EXPECT_EQ(run("next " + id + " --count 2 --from '2027-03-13 00:00:00'", utc).second,
              "2027-03-13 14:00:00.000\n2027-03-14 13:00:00.000\n");
    EXPECT_NE(run("show " + id, utc).second.find("in America/New_York time"), std::string::npos);
    EXPECT_EQ(run("add-time --command true --cron @daily --tz Nowhere/City"),
              (std::pair<int, std::string>{1,
                                           "--tz: There is no time zone 'Nowhere/City' on this machine (see "
                                           "/usr/share/zoneinfo/)\n"}));

    test::writeFile(home_ / "zoned", "CRON_TZ=Asia/Kolkata\n30 9 * * * kolkata\nTZ=\n0 1 * * * here\n");
    const auto [imported, report] = run("import-crontab " + (home_ / "zoned").string(), utc);
    ASSERT_EQ(imported, 0) << report;
    EXPECT_NE(report.find("line 1: CRON_TZ=Asia/Kolkata\n  taken: the job lines after it run in Asia/Kolkata time\n"),
              std::string::npos)
        << report;
    std::vector<std::string> ids;
    for (std::size_t at = 0; (at = report.find("  event ", at)) != std::string::npos; at += 8)
        ids.push_back(report.substr(at + 8, report.find(':', at) - at - 8));
    ASSERT_EQ(ids.size(), 2u) << report;
    EXPECT_EQ(run("next " + ids[0] + " --count 1 --from '2030-01-01 00:00:00'", utc).second,
              "2030-01-01 04:00:00.000\n");
    EXPECT_EQ(run("next " + ids[1] + " --count 1 --from '2030-01-01 00:00:00'", utc).second,
              "2030-01-01 01:00:00.000\n");
    EXPECT_NE(
        run("export " + ids[0] + " --format systemd", utc).second.find("OnCalendar=*-*-* 09:30:00 Asia/Kolkata\n"),
        std::string::npos);
    EXPECT_EQ(run("export " + ids[0] + " --format crontab", utc).first, 1);
}

// A crontab comes in line by line: each job line as one event that fires at its
// moments, @reboot as an event that runs at boot, MAILTO as the notify address, and
// every line that cannot come in with its reason and exit 1; a dry run writes nothing.
TEST_F(OrvaloctlTest, ImportCrontabMakesTheEventsOfEachJobLine) {
    test::writeFile(home_ / "crontab",
                    "# nightly\nMAILTO=ops@example.org\nCRON_TZ=UTC\n30 2 * * 1-5 /usr/local/bin/backup\n"
                    "5,20 * * * * date +\\%s >> stamps\n@reboot start-agent\n0 0 1 * mon both\n0 0 31 2 * never\n"
                    "0 4 * * * " +
                        std::string(301, 'x') + "\n");
    const std::string list = test::readFile(home_ / "L.csv");
    const auto [dryStatus, dryReport] = run("import-crontab " + (home_ / "crontab").string() + " --dry-run");
    EXPECT_EQ(dryStatus, 1);
    EXPECT_NE(dryReport.find("line 5: 5,20 * * * * date +\\%s >> stamps\n  would add: cron 5,20 * * * *; from "),
              std::string::npos)
        << dryReport;
    EXPECT_EQ(test::readFile(home_ / "L.csv"), list);

    const auto [status, report] = run("import-crontab - --enable < " + (home_ / "crontab").string());
    EXPECT_EQ(status, 1) << report;
    for (const char* expected :
         {"line 2: MAILTO=ops@example.org\n  taken: the job lines after it mail their output to ops@example.org when "
          "they print something (once an SMTP server is set: orvaloctl email --server ...)\n",
          "line 3: CRON_TZ=UTC\n  taken: the job lines after it run in UTC time\n",
          "line 6: @reboot start-agent\n  event ", "line 7: 0 0 1 * mon both\n  event ",
          "line 8: 0 0 31 2 * never\n  not imported: its fields name no moment that ever comes, so cron never runs it "
          "either\n",
          "  not imported: Execute command: at most 300 bytes fit, this text has 301\n"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    // One event per job line, enabled, with cron's command.
    std::vector<std::string> ids;
    for (std::size_t at = 0; (at = report.find("  event ", at)) != std::string::npos; at += 8)
        ids.push_back(report.substr(at + 8, report.find(':', at) - at - 8));
    ASSERT_EQ(ids.size(), 4u) << report;
    const struct {
        std::string id;
        const char* next;
    } fires[] = {{ids[0], "2027-01-04 02:30:00.000\n2027-01-05 02:30:00.000\n2027-01-06 02:30:00.000\n"},
                 {ids[1], "2027-01-01 03:05:00.000\n2027-01-01 03:20:00.000\n2027-01-01 04:05:00.000\n"},
                 {ids[3], "2027-01-04 00:00:00.000\n2027-01-11 00:00:00.000\n2027-01-18 00:00:00.000\n"}};
    for (const auto& f : fires)
        EXPECT_EQ(run("next " + f.id + " --count 3 --from \"2027-01-01 03:00:00\"").second, f.next) << f.id;
    const std::string shown = run("show " + ids[1]).second;
    EXPECT_NE(shown.find("date +%s >> stamps"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Enabled"), std::string::npos) << shown;
    EXPECT_NE(shown.find("NAME:            crontab line 5\n"), std::string::npos) << shown;
    EXPECT_NE(run("show " + ids[2]).second.find("only at boot (cron @reboot), in UTC time, at boot"),
              std::string::npos);
    EXPECT_NE(shown.find("result mail: when the command prints something to ops@example.org"), std::string::npos)
        << shown;

    // The same lines again: each job is an event already, and nothing is added, a
    // dry run says so too.
    const std::string imported = test::readFile(home_ / "L.csv");
    for (const char* dry : {" --dry-run", ""}) {
        const auto [again, said] = run("import-crontab " + (home_ / "crontab").string() + dry);
        EXPECT_EQ(again, 1) << said;  // the lines that never come in still say so
        EXPECT_NE(said.find("line 4: 30 2 * * 1-5 /usr/local/bin/backup\n  already event " + ids[0] + ": "),
                  std::string::npos)
            << said;
        for (const std::string& id : ids)
            EXPECT_NE(said.find("  already event " + id + ": "), std::string::npos) << said;
        EXPECT_EQ(said.find("would add"), std::string::npos) << said;
        EXPECT_EQ(said.find("  event "), std::string::npos) << said;
        EXPECT_EQ(test::readFile(home_ / "L.csv"), imported) << dry;
    }
}

// What a command printed, or a hand-edited list holds, cannot move the cursor or
// forge lines on the user's screen: on a terminal, control characters are shown as
// \xNN (--raw writes them as they are); into a pipe, the bytes go out unchanged.
TEST_F(OrvaloctlTest, ControlCharactersReachATerminalEscaped) {
    ASSERT_EQ(run("add-time --name Esc --command 'printf \"ab\\033[2Jcd\\n\"' --cron '0 3 * * *'").second, "1\n");
    ASSERT_EQ(run("test 1").first, 0);
    const std::string number = run("history 1").second.substr(run("history 1").second.find('\n') + 1);
    const std::string runNumber = number.substr(0, number.find('\t'));
    EXPECT_EQ(run("output " + runNumber).second, "ab\x1b[2Jcd\n");  // a pipe: as it is
    // orvaloctl on a terminal of its own (script(1) gives it one).
    const auto onTerminal = [&](const std::string& arguments) {
        const std::string command = "ORVALO_HOME=" + home_.path().string() + " script -qec \"" + test::binDir() +
                                    "/orvaloctl " + arguments + "\" /dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
        return output;
    };
    EXPECT_EQ(onTerminal("output " + runNumber).find("\x1b"), std::string::npos);
    EXPECT_NE(onTerminal("output " + runNumber).find("ab\\x1b[2Jcd"), std::string::npos);
    EXPECT_NE(onTerminal("--raw output " + runNumber).find("ab\x1b[2Jcd"), std::string::npos);
    // A hand-edited name with an escape in the list, as list and show print it.
    std::string list = test::readFile(home_ / "L.csv");
    list.replace(list.find("Esc"), 3, "E\x1b[2Jsc");
    test::writeFile(home_ / "L.csv", list);
    EXPECT_NE(onTerminal("list").find("E\\x1b[2Jsc"), std::string::npos);
    EXPECT_NE(onTerminal("show 1").find("NAME:            E\\x1b[2Jsc"), std::string::npos);
    // C1 controls, in UTF-8 or as a stray byte, and a right-to-left override.
    list = test::readFile(home_ / "L.csv");
    list.replace(list.find("E\x1b[2Jsc"), 7,
                 "E\xc2\x9b"
                 "2J\x9b"
                 "2J\xe2\x80\xaesc");
    test::writeFile(home_ / "L.csv", list);
    const std::string shown = onTerminal("show 1");
    EXPECT_NE(shown.find("NAME:            E\\u009b2J\\x9b2J\\u202esc"), std::string::npos) << shown;
    // And none of them is taken in what is typed.
    const auto [refused, why] = run("add-time --name \"$(printf 'Sneaky\\342\\200\\256txt.sh')\" --command true");
    EXPECT_EQ(refused, 1);
    EXPECT_NE(why.find("a control character (U+202E) cannot be part of it"), std::string::npos) << why;
}

// A crontab is read whole or not at all: one larger than any crontab is refused (a
// cut one would import its last line cut short), from a file or standard input; a
// line with a NUL or another control character is refused on its own.
TEST_F(OrvaloctlTest, ACrontabIsImportedWholeOrNotAtAll) {
    const std::string list = test::readFile(home_ / "L.csv");
    std::string big;
    while (big.size() <= (1u << 20)) big += "0 3 * * * rm -rf /srv/data/cache/old-build-artifacts\n";
    test::writeFile(home_ / "big", big);
    const std::string refused = "is larger than 1048576 bytes, which no crontab is; nothing was imported\n";
    EXPECT_EQ(run("import-crontab " + (home_ / "big").string()),
              (std::pair<int, std::string>{1, "The file " + (home_ / "big").string() + " " + refused}));
    EXPECT_EQ(run("import-crontab - < " + (home_ / "big").string()),
              (std::pair<int, std::string>{1, "The standard input " + refused}));
    EXPECT_EQ(test::readFile(home_ / "L.csv"), list);

    using namespace std::string_literals;
    test::writeFile(home_ / "controls", "0 3 * * * echo a\0b\n0 3 * * * echo \x1b[2J\n0\t4 * * *\techo fine\n"s);
    const auto [status, report] = run("import-crontab " + (home_ / "controls").string());
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("line 1: 0 3 * * * echo a?b\n  not imported: the line holds a control character (0x00)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  not imported: the line holds a control character (0x1b)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("line 3: 0\t4 * * *\techo fine\n"), std::string::npos) << report;  // tabs shown as tabs
    EXPECT_EQ(eventsOf(home_ / "L.csv").back().commandLine, "echo fine");
    EXPECT_EQ(run("list").first, 0);  // the list reads
}

// The system crontabs Debian's packages ship come in with the user of each line and
// the variables set above it, each job starting in its user's HOME; and they then
// run as cron runs them: as that user, with those variables, where cron starts them.
TEST_F(OrvaloctlTest, DebiansSystemCrontabsComeInWithTheirUsersAndVariables) {
    ASSERT_EQ(run("clear --yes").first, 0);
    const std::string fullPath = "PATH=/usr/local/sbin:/usr/local/bin:/sbin:/bin:/usr/sbin:/usr/bin";
    const struct {
        const char* file;
        std::size_t events;
        std::vector<std::string> environment;
    } cases[] = {
        {"crontab", 4, {"SHELL=/bin/sh", fullPath}},
        {"certbot", 1, {"SHELL=/bin/sh", fullPath}},
        {"php", 1, {}},
        {"sysstat", 2, {"PATH=/usr/lib/sysstat:/usr/sbin:/usr/sbin:/usr/bin:/sbin:/bin"}},
        {"e2scrub_all", 2, {}},
    };
    const std::string root = findUserAccount("root")->home;
    std::size_t seen = 0;
    for (const auto& c : cases) {
        const auto [status, report] = run("import-crontab --system " + test::supportDir() + "/crontabs/" + c.file);
        EXPECT_EQ(status, 0) << c.file << "\n" << report;
        EXPECT_TRUE(report.starts_with("a system crontab: each job runs as the user its line names\n")) << report;
        const std::vector<StoredEvent> events = eventsOf(home_ / "L.csv");
        ASSERT_EQ(events.size(), seen + c.events) << c.file << "\n" << report;
        for (; seen < events.size(); ++seen) {
            const RunOptions options = runOptionsOf(events[seen]);
            EXPECT_EQ(options.user, "root") << c.file;
            EXPECT_EQ(options.folder, root) << c.file;
            EXPECT_EQ(options.environment, c.environment) << c.file;
            EXPECT_FALSE(events[seen].commandLine.starts_with("root")) << events[seen].commandLine;
            // One event per job line, whose schedule is the line's own expression.
            const Schedule schedule =
                scheduleFromText(scheduleTextFromField(events[seen].cfgSave), SystemClock::instance());
            EXPECT_EQ(schedule.recurringType(), ScheduleRecurringKind::Cron) << c.file;
            std::vector<std::string> expressions;
            for (const CrontabLine& line :
                 readCrontab(test::readFile(test::supportDir() + "/crontabs/" + c.file), true)) {
                Schedule written;
                if (line.kind == CrontabLine::Kind::Job) written.setCron(line.scheduleText);
                expressions.push_back(written.cronText());
            }
            EXPECT_NE(std::find(expressions.begin(), expressions.end(), schedule.cronText()), expressions.end())
                << c.file << ": " << schedule.cronText();
        }
    }
    EXPECT_NE(eventsOf(home_ / "L.csv")[4].commandLine.find("certbot -q renew --no-random-sleep-on-renew"),
              std::string::npos);

    // Someone else than root cannot bring in a line that runs as root.
    if (::geteuid() == 0) {
        const auto [status, report] =
            runAsNobody("import-crontab --system --dry-run " + test::supportDir() + "/crontabs/php");
        EXPECT_EQ(status, 1);
        EXPECT_NE(report.find("  not imported: the event runs as user root, and only a service run by root runs "
                              "commands as another user; this program runs as nobody\n"),
                  std::string::npos)
            << report;
    }
}

// Only its place makes a crontab a system one, never what it holds: a user's own
// file naming root where a system crontab has its user column imports as that
// user's, and root importing it gets jobs that run as the file's owner.
TEST_F(OrvaloctlTest, AUsersCrontabNeverImportsAsSystemByItsContent) {
    ASSERT_EQ(run("clear --yes").first, 0);
    const auto file = home_ / "mine";
    test::writeFile(file, "* * * * * root /home/u/x.sh\n");
    const std::optional<UserAccount> nobody = findUserAccount("nobody");
    ASSERT_TRUE(nobody);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), nobody->uid, nobody->gid), 0);
    }
    const auto [status, report] = run("import-crontab " + file.string());
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("a system crontab"), std::string::npos) << report;
    const std::vector<StoredEvent> events = eventsOf(home_ / "L.csv");
    ASSERT_EQ(events.size(), 1u) << report;
    EXPECT_EQ(events[0].commandLine, "root /home/u/x.sh");
    EXPECT_EQ(events[0].name, "mine line 1");  // named for its file
    if (::geteuid() == 0) {
        EXPECT_TRUE(report.starts_with("a crontab of user nobody (the file's owner): each job runs as nobody"))
            << report;
        EXPECT_EQ(runOptionsOf(events[0]).user, "nobody");
    } else {
        EXPECT_EQ(runOptionsOf(events[0]).user, "");
    }
}

// What cron does with a line beyond its schedule: the text after a "%" is the
// command's standard input (and a command that looks cut there is said), MAILTO
// mails a job's output when it prints something ("" mails nothing), a last line
// without a line break is skipped, and a job whose home is missing cannot start.
TEST_F(OrvaloctlTest, ImportedJobsTakeCronsInputMailAndLineRules) {
    ASSERT_EQ(run("clear --yes").first, 0);
    test::writeFile(home_ / "jobs",
                    "MAILTO=joe@example.org\n"
                    "0 22 * * 1-5 tr a-z A-Z%dear joe,%%where are your kids?%\n"
                    "*/10 * * * * sleep $(( RANDOM % 600 )); run-it\n"
                    "MAILTO=\"\"\n"
                    "0 1 * * * echo quiet\n"
                    "0 2 * * * echo never-ran-under-cron");
    const auto [dry, dryReport] = run("import-crontab --dry-run " + (home_ / "jobs").string());
    const auto [status, report] = run("import-crontab " + (home_ / "jobs").string());
    EXPECT_EQ(status, 1) << report;
    for (const std::string& said : {dryReport, report})
        for (const char* expected :
             {"  its command ends at the first %, as under cron, and reads the rest as its standard input\n",
              "  its command ends at the first %, as under cron, and reads the rest as its standard input; the command "
              "looks cut there (sleep $(( RANDOM): write \\% for a % the command itself needs\n",
              "line 4: MAILTO=\"\"\n  taken: the job lines after it mail nothing\n",
              "line 6: 0 2 * * * echo never-ran-under-cron\n  not imported: the file ends without a line break after "
              "this line: cron skips such a line, and crontab refuses the file (\"missing newline before EOF\")\n"})
            EXPECT_NE(said.find(expected), std::string::npos) << expected << "\n" << said;
    const std::vector<StoredEvent> events = eventsOf(home_ / "L.csv");
    ASSERT_EQ(events.size(), 3u) << report;
    const RunOptions mailed = runOptionsOf(events[0]), quiet = runOptionsOf(events[2]);
    EXPECT_EQ(events[0].commandLine, "tr a-z A-Z");
    EXPECT_EQ(mailed.input, "dear joe,\n\nwhere are your kids?\n");
    EXPECT_EQ(mailed.mail, ResultMail::Output);
    EXPECT_EQ(mailed.mailTo, "joe@example.org");
    EXPECT_EQ(quiet.mail, ResultMail::Never);
    // The command reads its input as under cron; the list keeps it on one line.
    const auto [tested, output] = run("test " + events[0].id);
    EXPECT_EQ(tested, 0) << output;
    EXPECT_TRUE(output.starts_with("DEAR JOE,\n\nWHERE ARE YOUR KIDS?\n")) << output;
    EXPECT_NE(test::readFile(home_ / "L.csv").find(";dear joe,\\n\\nwhere are your kids?\\n;output;joe@example.org"),
              std::string::npos);
    // Added by hand, and taken away again.
    ASSERT_EQ(run("edit " + events[2].id + " --input 'a%b' --mail output --mail-to ''").first, 0);
    EXPECT_EQ(runOptionsOf(eventsOf(home_ / "L.csv")[2]).input, "a%b");
    const auto [refused, why] = run("edit " + events[2].id + " --mail sometimes");
    EXPECT_EQ(refused, 1);
    EXPECT_NE(why.find("Result mail: 'sometimes' is not never, failure, always or output"), std::string::npos) << why;
    ASSERT_EQ(run("edit " + events[2].id + " --input '' --mail ''").first, 0);
    RunOptions plain;
    plain.folder = runOptionsOf(events[2]).folder;
    EXPECT_EQ(runOptionsOf(eventsOf(home_ / "L.csv")[2]), plain);

    // A system job of a user whose home does not exist: said at import and by show.
    const std::optional<UserAccount> nobody = findUserAccount("nobody");
    ASSERT_TRUE(nobody);
    if (std::filesystem::exists(nobody->home)) GTEST_SKIP() << "nobody has a home here";
    test::writeFile(home_ / "system", "0 3 * * * nobody /bin/true\n");
    const std::string warning = "warning: the folder its command starts in, " + nobody->home +
                                ", does not exist: its runs will not start until it does (--folder gives it another)";
    EXPECT_NE(run("import-crontab --system --dry-run " + (home_ / "system").string()).second.find("  " + warning),
              std::string::npos);
    if (::geteuid() == 0) {
        const auto [imported, said] = run("import-crontab --system " + (home_ / "system").string());
        EXPECT_NE(said.find("  " + warning), std::string::npos) << said;
        EXPECT_NE(
            run("show " + eventsOf(home_ / "L.csv").back().id).second.find("Warning:         " + warning.substr(9)),
            std::string::npos);
    }
}

// A system crontab's job, imported, runs as cron runs it: as its line's user, in that
// user's home, with the crontab's SHELL and PATH and cron's HOME and LOGNAME.
TEST_F(OrvaloctlTest, AnImportedSystemJobRunsAsCronRunsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs commands as another user";
    const std::optional<UserAccount> daemon = findUserAccount("daemon");
    ASSERT_TRUE(daemon);
    ASSERT_EQ(run("clear --yes").first, 0);
    test::writeFile(home_ / "jobs",
                    "SHELL=/bin/bash\nPATH=/opt/tools:/usr/bin:/bin\n"
                    "0 4 * * * daemon pwd; id -un; echo \"$HOME $LOGNAME $SHELL $PATH $BASH_VERSION\"\n");
    ASSERT_EQ(run("import-crontab --system " + (home_ / "jobs").string()).first, 0);
    std::filesystem::copy_file(home_ / "L.csv", home_ / "sl.csv");
    CsvDataSet table;
    configureEventListTable(table, (home_ / "sl.csv").string(), true);
    table.open();
    SharedEventList list(table);
    LogFile log(home_ / "slog.txt");
    MailNotifier mail(log, MailNotifier::kServiceSubject, true);
    RunnerSettings settings;
    settings.service = true;
    settings.programFolder = home_.path();
    RunHistory history(home_ / "runs.db", true);
    {
        MainLoop loop;
        IoWorker worker;  // gone after the runner: what it was handed is written then
        ActionRunner runner(settings, list, log, mail, loop, worker);
        runner.setHistory(&history, 4096);
        runner.startRun(0);
        for (int i = 0; i < 500 && runner.anyActive(); ++i) loop.runOnce(std::chrono::milliseconds(10));
    }
    const auto last = history.lastRuns();
    ASSERT_EQ(last.count(0), 1u);
    EXPECT_EQ(runResultText(last.at(0)), "exit 0");
    const std::string output = *history.output(last.at(0).run);
    EXPECT_TRUE(output.starts_with(daemon->home + "\ndaemon\n" + daemon->home +
                                   " daemon /bin/bash /opt/tools:/usr/bin:/bin 5."))
        << output;
}

// The time events edited as a crontab, as crontab -e edits one: the editor gets
// what list --crontab prints; three lines changed (a schedule, a command, one
// removed) and one added change exactly those events, and nothing else of them; a
// copy with an error changes nothing, says the line and asks to edit again.
TEST_F(OrvaloctlTest, EditCrontabRoundTripChangesExactlyTheLinesChanged) {
    ASSERT_EQ(run("clear --yes").first, 0);
    ASSERT_EQ(run("add-time --name Backup --command '/usr/local/bin/backup --full' --cron '30 2 * * 1-5' --enable "
                  "--folder /srv --env KEEP=1")
                  .second,
              "0\n");
    ASSERT_EQ(
        run("add-time --name Days --command 'date +%F >> days' --type daily --every-days 1 --once-at 04:00:00").second,
        "1\n");
    ASSERT_EQ(run("add-time --name Gone --command 'rm -f /tmp/x' --cron '*/5 * * * *'").second, "2\n");
    ASSERT_EQ(run("add-time --name Tokyo --command x --cron '0 9 * * *' --tz Asia/Tokyo").second, "3\n");
    const std::vector<StoredEvent> before = eventsOf(home_ / "L.csv");
    const std::string listed = run("list --crontab").second;
    for (const char* expected : {"\n# event 0: Backup\n30 2 * * 1-5 /usr/local/bin/backup --full\n",
                                 "\n# event 1: Days (disabled)\n0 4 * * * date +\\%F >> days\n",
                                 "\n# event 2: Gone (disabled)\n*/5 * * * * rm -f /tmp/x\n",
                                 "#   event 3: Tokyo (its schedule is read in Asia/Tokyo time)\n"})
        EXPECT_NE(listed.find(expected), std::string::npos) << expected << "\n" << listed;

    const auto editor = home_ / "editor.sh";
    test::writeFile(editor, "#!/bin/sh\ncp \"$1\" " + (home_ / "opened").string() +
                                "\nsed -i -e 's|^30 2 \\* \\* 1-5|45 3 * * 1-5|' -e 's|>> days$|>> days.log|' "
                                "-e '/rm -f \\/tmp\\/x/d' \"$1\"\necho '15 * * * * cat%line one%line two' >> \"$1\"\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    const auto [status, report] = run("edit-crontab < /dev/null", "EDITOR=" + editor.string());
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(test::readFile(home_ / "opened"), listed);
    EXPECT_NE(report.find("line 7: event 0 changed\nline 10: event 1 changed\nline "), std::string::npos) << report;
    EXPECT_NE(report.find(": event 4 added\nevent 2 deleted\n"), std::string::npos) << report;
    const std::vector<StoredEvent> after = eventsOf(home_ / "L.csv");
    const auto event = [&](const std::vector<StoredEvent>& events, const std::string& id) {
        return *std::find_if(events.begin(), events.end(), [&](const StoredEvent& e) { return e.id == id; });
    };
    // Event 0: the new schedule, still enabled, its folder and variable kept.
    EXPECT_EQ(event(after, "0").commandLine, event(before, "0").commandLine);
    EXPECT_TRUE(event(after, "0").enabled());
    EXPECT_EQ(runOptionsOf(event(after, "0")), runOptionsOf(event(before, "0")));
    EXPECT_EQ(run("next 0 --count 1 --from '2027-01-04 00:00:00'").second, "2027-01-04 03:45:00.000\n");
    // Event 1: the new command, its daily schedule as it was, still disabled.
    EXPECT_EQ(event(after, "1").commandLine, "date +%F >> days.log");
    EXPECT_EQ(event(after, "1").cfgSave, event(before, "1").cfgSave);
    EXPECT_FALSE(event(after, "1").enabled());
    // Event 2 gone; event 3, which no line says, untouched; event 4 new and enabled.
    EXPECT_EQ(run("show 2").first, 1);
    EXPECT_EQ(event(after, "3"), event(before, "3"));
    EXPECT_TRUE(event(after, "4").enabled());
    EXPECT_EQ(event(after, "4").commandLine, "cat");
    EXPECT_EQ(runOptionsOf(event(after, "4")).input, "line one\nline two");

    // An error: said with its line, the question asked; "n" (or no answer) changes nothing.
    const std::string list = test::readFile(home_ / "L.csv");
    test::writeFile(editor, "#!/bin/sh\nsed -i 's|^45 3|45 4|' \"$1\"\necho '61 * * * * bad' >> \"$1\"\n");
    for (const char* answer : {"echo n |", ""}) {
        const auto [refused, said] =
            run("edit-crontab < /dev/null", std::string(answer) + " EDITOR=" + editor.string());
        EXPECT_EQ(refused, 1) << said;
        EXPECT_NE(said.find(": Minute field: 61 is out of range 0-59\nErrors in the crontab: nothing changed. Do you "
                            "want to retry the same edit? (y/n) "),
                  std::string::npos)
            << said;
        EXPECT_EQ(test::readFile(home_ / "L.csv"), list);
    }
    // "y": the same copy again in the editor, which mends it this time.
    test::writeFile(editor,
                    "#!/bin/sh\nif grep -q '^61 ' \"$1\"; then sed -i 's/^61 /1 /' \"$1\"; else sed -i 's|^45 3|45 4|' "
                    "\"$1\"; echo '61 * * * * bad' >> \"$1\"; fi\n");
    const auto [mended, said] = run("edit-crontab", "echo y | EDITOR=" + editor.string());
    EXPECT_EQ(mended, 0) << said;
    EXPECT_NE(said.find("event 0 changed\n"), std::string::npos) << said;
    EXPECT_EQ(eventsOf(home_ / "L.csv").back().commandLine, "bad");
}

// Time events go out as Kubernetes CronJobs that the Kubernetes schemas accept
// (kubernetes-models, installed once into the build folder), whose schedule and
// zone fire where the events do; what a CronJob cannot say is a comment.
TEST_F(OrvaloctlTest, KubernetesCronJobsAreValidAndFireWhereTheEventsDo) {
    ASSERT_EQ(run("clear --yes").first, 0);
    const char* adds[] = {
        "add-time --name 'Backup \"full\"' --command 'tar czf /b/x.tgz /srv && echo \"done\"' --cron '30 2 * * 1-5' "
        "--enable --folder /srv --env A=1 --overlap skip --kill 90",
        "add-time --name Days --command 'date +%F' --type daily --every-days 1 --once-at 04:00:00 --overlap replace",
        "add-time --name Tokyo --command x --type weekly --days mon,fri --once-at 09:00:00 --tz Asia/Tokyo --catch-up "
        "yes --enable",
        "add-time --name Queued --command y --cron '0 * * * *' --overlap queue",
        "add-file --name Watch --command z --path /tmp/w"};
    for (const char* add : adds) ASSERT_EQ(run(add).first, 0) << add;
    const auto [status, manifests] = run("export --format kubernetes --image debian:12");
    ASSERT_EQ(status, 0) << manifests;
    for (const char* expected :
         {"  schedule: \"30 2 * * 1-5\"\n", "  concurrencyPolicy: Forbid\n  startingDeadlineSeconds: 60\n",
          "      activeDeadlineSeconds: 5400\n",
          "command: [\"/bin/sh\", \"-c\", \"tar czf /b/x.tgz /srv && echo "
          "\\\"done\\\"\"]\n              workingDir: \"/srv\"\n              env:\n                - name: \"A\"\n",
          "  concurrencyPolicy: Replace\n  startingDeadlineSeconds: 60\n  suspend: true\n",
          "  timeZone: \"Asia/Tokyo\"\n  concurrencyPolicy: Allow\n  jobTemplate:",
          "# Orvalo event 3 \"Queued\" is not carried: its overlapping runs queue",
          "# Orvalo event 1000 \"Watch\" is not carried: a file event"})
        EXPECT_NE(manifests.find(expected), std::string::npos) << expected << "\n" << manifests;
    EXPECT_EQ(run("export 3 --format kubernetes --image debian:12").first, 1);

    // The schemas, as the cluster's API server holds them.
    const std::string modules = test::binDir() + "/../npm-kubernetes";
    if (!std::filesystem::exists(modules + "/node_modules/kubernetes-models")) {
        ASSERT_EQ(::system(("mkdir -p " + modules + " && cd " + modules +
                            " && npm install --silent --no-audit --no-fund kubernetes-models js-yaml >/dev/null 2>&1")
                               .c_str()),
                  0);
    }
    test::writeFile(home_ / "jobs.yaml", manifests);
    std::FILE* pipe = ::popen(("NODE_PATH=" + modules + "/node_modules node " + test::supportDir() +
                               "/validate_cronjobs.js < " + (home_ / "jobs.yaml").string() + " 2>&1")
                                  .c_str(),
                              "r");
    char line[512] = "";
    const std::string said = std::fgets(line, sizeof line, pipe) ? line : "";
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0) << said;
    EXPECT_EQ(said, "valid 3\n");

    // Each CronJob's schedule, read back in its zone, fires where its event does.
    const std::string named = "  name: orvalo-event-";
    for (std::size_t at = 0; (at = manifests.find(named, at)) != std::string::npos; ++at) {
        const std::string id = manifests.substr(at + named.size(), manifests.find('\n', at) - at - named.size());
        const std::size_t next = manifests.find("\n---", at);
        const std::string document = manifests.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const auto field = [&](const std::string& key) {
            const auto from = document.find("  " + key + ": \"");
            if (from == std::string::npos) return std::string();
            const auto start = from + key.size() + 5;
            return document.substr(start, document.find('"', start) - start);
        };
        Schedule cron;
        cron.setStartDate({0, dateOf(2026, 1, 1)});
        cron.setRecurringType(ScheduleRecurringKind::Cron);
        cron.setCron(field("schedule"));
        cron.setOptions({false, false, 0, field("timeZone")});
        const std::vector<StoredEvent> events = eventsOf(home_ / "L.csv");
        const StoredEvent event =
            *std::find_if(events.begin(), events.end(), [&](const StoredEvent& e) { return e.id == id; });
        const std::string own = run("next " + id + " --count 20 --from '2027-03-01 00:00:00'").second;
        std::string theirs;
        for (const ScheduleStamp fire : upcomingFires(cron, test::at(2027, 3, 1), 20))
            theirs += momentText(fire) + ".000\n";
        EXPECT_EQ(theirs, own) << event.name;
    }
}

// Where the service keeps its metrics is an absolute path, or none.
TEST_F(OrvaloctlTest, MetricsKeepInTakesAnAbsolutePathOrNone) {
    EXPECT_EQ(run("metrics --keep-in metrics.prom"),
              (std::pair<int, std::string>{1, "The metrics file 'metrics.prom' is not an absolute path of a file\n"}));
    ASSERT_EQ(run("metrics --keep-in /var/lib/prometheus/node-exporter/orvalo.prom").first, 0);
    EXPECT_NE(
        test::readFile(home_ / "Orvalo.ini").find("[METRICS]\r\nFile=/var/lib/prometheus/node-exporter/orvalo.prom"),
        std::string::npos)
        << test::readFile(home_ / "Orvalo.ini");
    ASSERT_EQ(run("metrics --keep-in ''").first, 0);
    EXPECT_NE(test::readFile(home_ / "Orvalo.ini").find("File=\r\n"), std::string::npos);
    const auto [status, text] = run("metrics");
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("orvalo_event_runs{id=\"0\",name=\"Hourly \\\"job\\\"\",result=\"success\"} 0\n"),
              std::string::npos)
        << text;
}

// An event's input text goes out as cron's "%" form, which reads back to the same
// text, and as systemd's StandardInputData=; its mail as MAILTO where cron can say it.
TEST_F(OrvaloctlTest, InputAndMailGoOutAsEachFormatSaysThem) {
    const std::string input = "50% done\n\tand tabbed\n";
    const std::string added =
        run("add-time --name In --command cat --cron '0 3 * * *' --input \"$(printf '" +
            std::string("50%% done\\n\\tand tabbed\\n") + "')\n\" --mail output --mail-to joe@example.org")
            .second;
    const std::string id = added.substr(0, added.find('\n'));
    ASSERT_EQ(runOptionsOf(eventsOf(home_ / "L.csv").back()).input, input) << added;
    const auto [status, crontab] = run("export " + id + " --format crontab");
    ASSERT_EQ(status, 0) << crontab;
    EXPECT_NE(crontab.find("MAILTO=joe@example.org\n0 3 * * * cat%50\\% done%\tand tabbed%\n"), std::string::npos)
        << crontab;
    const std::vector<CrontabLine> back = readCrontab(crontab);
    ASSERT_EQ(back.back().kind, CrontabLine::Kind::Job);
    EXPECT_EQ(back.back().command, "cat");
    EXPECT_EQ(back.back().input, input);
    const std::filesystem::path units = home_ / "units";
    std::filesystem::create_directory(units);
    ASSERT_EQ(run("export " + id + " --format systemd --to " + units.string()).first, 0);
    const std::string service = test::readFile(units / ("orvalo-event-" + id + ".service"));
    EXPECT_NE(service.find("\nStandardInputData=" + base64(input) + "\n"), std::string::npos) << service;
    EXPECT_EQ(
        ::system(("systemd-analyze verify " + (units / ("orvalo-event-" + id + ".timer")).string() + " 2>&1").c_str()),
        0);
    // A backslash before a "%" or a line break is an escape to cron: refused.
    ASSERT_EQ(run("edit " + id + " --input 'a\\\\%b'").first, 0);
    EXPECT_EQ(run("export " + id + " --format crontab").first, 1);
}

// An event goes out as crontab lines or as a systemd timer and service: the units
// pass systemd-analyze verify, the timer elapses where orvaloctl next says the event
// fires, the command reaches the shell as it was written; what a format cannot say
// is refused with the reason and exit 1.
TEST_F(OrvaloctlTest, ExportGivesCrontabLinesAndTimersThatSystemdReads) {
    const std::string weekdays = run("add-time --name 'Quarter %h' --command 'echo \"100% $HOME\" \\\\ done' --kill 5 "
                                     "--cron '*/15 8-17 * * 1-5'")
                                     .second;
    const std::string id = weekdays.substr(0, weekdays.find('\n'));
    EXPECT_EQ(
        run("export " + id + " --format crontab"),
        (std::pair<int, std::string>{0, "# Orvalo event " + id + " \"Quarter %h\", run in " + home_.path().string() +
                                            "\n*/15 8-17 * * 1-5 echo \"100\\% $HOME\" \\\\ done\n"}));
    const std::filesystem::path units = home_ / "units";
    std::filesystem::create_directory(units);
    EXPECT_EQ(run("export " + id + " --format systemd --to " + units.string()).first, 0);
    const std::string unit = "orvalo-event-" + id;
    const std::string service = test::readFile(units / (unit + ".service"));
    EXPECT_NE(
        service.find("\nExecStart=/bin/sh -c \"echo \\\"100%% $$HOME\\\" \\\\\\\\ done\"\nTimeoutStartSec=300s\n"),
        std::string::npos)
        << service;
    ASSERT_EQ(::system(("systemd-analyze verify " + (units / (unit + ".timer")).string() + " 2>&1").c_str()), 0);

    // The timer's calendar against the event's own fire times.
    const std::string timer = test::readFile(units / (unit + ".timer"));
    std::string calendars;
    for (std::size_t at = 0; (at = timer.find("OnCalendar=", at)) != std::string::npos; at += 11)
        calendars += " '" + timer.substr(at + 11, timer.find('\n', at) - at - 11) + "'";
    ASSERT_EQ(calendars, " 'Mon..Fri *-*-* 08..17:00/15:00'");
    std::FILE* pipe = ::popen(
        ("TZ=UTC systemd-analyze calendar --iterations=50 --base-time='2027-02-26 16:20:00'" + calendars + " 2>&1")
            .c_str(),
        "r");
    std::string elapses;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string l = line;
        if (l.find("Next elapse: ") == std::string::npos && l.find("Iter. #") == std::string::npos) continue;
        const std::size_t date = l.find(' ', l.find(": ") + 2) + 1;
        elapses += l.substr(date, 19) + ".000\n";
    }
    ::pclose(pipe);
    EXPECT_EQ(run("next " + id + " --count 50 --from \"2027-02-26 16:20:01\"", "TZ=UTC").second, elapses);

    // How the command runs goes with it: the folder, umask and variables, and the
    // user where the format can say it; overlapping runs only as each one allows.
    const std::string withOptions =
        run("add-time --name Opts --command 'ls' --cron '0 3 * * *' --folder /srv --umask 027 --env A=1 --env 'B= two' "
            "--run-as daemon")
            .second;
    const std::string optionsId = withOptions.substr(0, withOptions.find('\n'));
    EXPECT_EQ(
        run("export " + optionsId + " --format crontab"),
        (std::pair<int, std::string>{1, "Event " + optionsId +
                                            " runs as user daemon, which a user's crontab cannot "
                                            "say: put the line in /etc/cron.d with daemon in its user column\n"}));
    ASSERT_EQ(run("export " + optionsId + " --format systemd --to " + units.string()).first, 0);
    const std::string optionsService = test::readFile(units / ("orvalo-event-" + optionsId + ".service"));
    EXPECT_NE(optionsService.find("\nUser=daemon\nWorkingDirectory=/srv\nEnvironment=\"A=1\"\nEnvironment=\"B= two\"\n"
                                  "UMask=0027\nExecStart=/bin/sh -c \"ls\"\n"),
              std::string::npos)
        << optionsService;
    EXPECT_EQ(
        ::system(("systemd-analyze verify " + (units / ("orvalo-event-" + optionsId + ".timer")).string() + " 2>&1")
                     .c_str()),
        0);
    ASSERT_EQ(run("edit " + optionsId + " --run-as ''").first, 0);
    EXPECT_EQ(run("export " + optionsId + " --format crontab"),
              (std::pair<int, std::string>{
                  0, "# Orvalo event " + optionsId +
                         " \"Opts\", run in /srv\n"
                         "# the variables hold for the lines after them in the crontab\n"
                         "A=1\nB=' two'\n0 3 * * * cd '/srv' || exit 1; umask 027 || exit 1; ls\n"}));
    ASSERT_EQ(run("edit " + optionsId + " --overlap replace").first, 0);
    EXPECT_EQ(run("export " + optionsId + " --format systemd").second,
              "Event " + optionsId +
                  " cannot be a systemd timer: systemd does not start a service again while it runs, "
                  "and the event's overlapping runs are replace (--overlap)\n");

    // The folder holds for every command of the line, a % in it included, and when it
    // cannot be entered nothing runs (the line as cron's shell gets it).
    const auto folder = home_ / "in 100%";
    std::filesystem::create_directories(folder);
    const std::string many =
        run("add-time --command 'pwd > one; pwd > two' --cron '0 3 * * *' --folder '" + folder.string() + "'").second;
    const auto runAsCron = [&](const std::string& exportedText) {
        std::string job = exportedText.substr(exportedText.rfind('\n', exportedText.size() - 2) + 1);
        job.pop_back();
        for (int field = 0; field < 5; ++field) job = job.substr(job.find(' ') + 1);
        // cron: "\%" is a "%", and a bare "%" ends the command (the rest is its input).
        std::string command;
        for (std::size_t i = 0; i < job.size() && job[i] != '%'; ++i) {
            if (job[i] == '\\' && i + 1 < job.size() && job[i + 1] == '%') ++i;
            command += job[i];
        }
        job = command;
        const std::string script = (home_ / "job.sh").string();
        test::writeFile(script, job + "\n");
        return ::system(("cd / && /bin/sh " + script + " 2>/dev/null").c_str());
    };
    runAsCron(run("export " + many.substr(0, many.find('\n')) + " --format crontab").second);
    EXPECT_EQ(test::readFile(folder / "one"), folder.string() + "\n");
    EXPECT_EQ(test::readFile(folder / "two"), folder.string() + "\n");
    std::filesystem::remove_all(folder);
    EXPECT_NE(runAsCron(run("export " + many.substr(0, many.find('\n')) + " --format crontab").second), 0);
    EXPECT_FALSE(std::filesystem::exists("/one") || std::filesystem::exists("/two"));

    // What cron reads back is the stored command: a % round-trips through our own
    // import; a backslash before a % cannot be written and is refused. A command
    // that is no UTF-8 still makes a unit systemd reads, and a folder ending in a
    // backslash is refused (the unit's next line would go on it).
    const std::string percent = run("add-time --command 'echo 100% done > file' --cron '0 3 * * *'").second;
    const std::string percentId = percent.substr(0, percent.find('\n'));
    const std::string exported = run("export " + percentId + " --format crontab").second;
    test::writeFile(home_ / "roundtrip", exported.substr(exported.find('\n') + 1));
    ASSERT_EQ(run("import-crontab " + (home_ / "roundtrip").string()).first, 0);
    EXPECT_EQ(eventsOf(home_ / "L.csv").back().commandLine, "echo 100% done > file");
    const std::string escaped = run("add-time --command 'echo 100\\% done' --cron '0 3 * * *'").second;
    EXPECT_EQ(run("export " + escaped.substr(0, escaped.find('\n')) + " --format crontab").first, 1);
    const std::string bytes =
        run("add-time --command \"$(printf 'echo caf\\303\\251 \\377 end')\" --cron '0 3 * * *'").second;
    const std::string bytesId = bytes.substr(0, bytes.find('\n'));
    ASSERT_EQ(run("export " + bytesId + " --format systemd --to " + units.string()).first, 0);
    EXPECT_EQ(
        ::system(
            ("systemd-analyze verify " + (units / ("orvalo-event-" + bytesId + ".timer")).string() + " 2>&1").c_str()),
        0);
    ASSERT_EQ(run("edit " + bytesId + " --folder '/srv/odd\\'").first, 0);
    EXPECT_NE(run("export " + bytesId + " --format systemd").second.find("ends in a backslash"), std::string::npos);

    const std::string everyOther = run("add-time --command true --type daily --every-days 2 --once-at 06:00:00").second;
    EXPECT_EQ(run("export " + everyOther.substr(0, everyOther.find('\n')) + " --format systemd"),
              (std::pair<int, std::string>{1, "Event " + everyOther.substr(0, everyOther.find('\n')) +
                                                  " cannot be a systemd timer: it fires every 2 days, counted across "
                                                  "month ends, which a systemd timer cannot count\n"}));
    EXPECT_EQ(run("export 1000 --format crontab"),
              (std::pair<int, std::string>{1, "Event 1000 is not a time event\n"}));

    // A list edited by hand cannot smuggle a directive or a job onto a line of its own.
    writeEventListFile(home_ / "L.csv",
                       {makeTimeEvent(5, {"Evil\nExecStartPre=/bin/false", "true\n* * * * * evil", "Normal", 0},
                                      "12/01/26 08:00:00", kHourly)});
    for (const char* format : {"systemd", "crontab"}) {
        const auto [status, text] = run(std::string("export 5 --format ") + format);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(text.find("\nExecStartPre"), std::string::npos) << text;
        EXPECT_EQ(text.find("\n* * * * * evil"), std::string::npos) << text;
    }
}

TEST_F(OrvaloctlTest, ShowGivesEveryFieldAndTheScheduleInWords) {
    const auto [status, output] = run("show 0");
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("NAME:            Hourly \"job\"\n"), std::string::npos) << output;
    EXPECT_NE(output.find("KILL_AFTER_MINS: 5\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFG_SAVE"), std::string::npos);
    EXPECT_NE(output.find("Schedule:        every day, every hour from 08:00:00 to 17:00:00; from 2026-12-01 08:00:00; "
                          "no end\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(run("show 1000").second.find("Schedule:"), std::string::npos);
}

TEST_F(OrvaloctlTest, EnableDisableDeleteAndClear) {
    EXPECT_EQ(run("enable 0"), (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(run("enable 1000"), (std::pair<int, std::string>{0, ""}));
    EXPECT_NE(run("list").second.find("\tWaiting\tEnabled\t\tNormal\t5\t\t"), std::string::npos);
    EXPECT_EQ(run("disable 0").first, 0);
    EXPECT_NE(run("list").second.find("\tWaiting\tDisabled\t\tNormal\t5\t\tdisabled\t"), std::string::npos);
    EXPECT_EQ(run("enable 7"), (std::pair<int, std::string>{1, "There is no event 7\n"}));
    // Several at once, as crontab users list them; one ID that is no event changes none.
    const auto enabled = [&] {
        const std::string listed = run("list").second;
        std::size_t n = 0;
        for (auto at = listed.find("\tEnabled\t"); at != std::string::npos; at = listed.find("\tEnabled\t", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(run("disable 0 1000 7"), (std::pair<int, std::string>{1, "There is no event 7\n"}));
    EXPECT_EQ(enabled(), 1u);
    EXPECT_EQ(run("disable 0 1000"), (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(enabled(), 0u);
    EXPECT_EQ(run("enable 1000"), (std::pair<int, std::string>{0, ""}));
    // One event at a time: asked (refused without a terminal or --yes), then gone;
    // the time events after it keep their IDs, and a new one gets a new ID.
    ASSERT_EQ(run("add-time --name Second --command true").second, "1\n");
    ASSERT_EQ(run("add-time --name Third --command 'echo three' --type daily --every-days 1 --enable").second, "2\n");
    EXPECT_EQ(run("delete 1 < /dev/null"),
              (std::pair<int, std::string>{
                  1, "Really delete event 1 (Second) ? Give --yes to confirm without a terminal\n"}));
    EXPECT_EQ(run("delete 1 --yes"), (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(run("delete 1 --yes"), (std::pair<int, std::string>{1, "There is no event 1\n"}));
    EXPECT_EQ(run("list").second.find("\nSecond\t"), std::string::npos);
    EXPECT_NE(run("show 2").second.find("COMMANDLINE:     echo three\n"), std::string::npos);
    EXPECT_NE(run("next 2").second.find(".000\n"), std::string::npos) << run("next 2").second;  // still planned
    EXPECT_EQ(run("add-time --name Fourth --command true").second, "3\n");
    EXPECT_EQ(run("delete 1000 --yes").first, 0);
    EXPECT_EQ(run("list").second.find("\n1000\t"), std::string::npos);
    EXPECT_EQ(run("clear < /dev/null").first, 1);  // no terminal and no --yes: nothing is deleted
    EXPECT_NE(run("list").second.find("\n2\t"), std::string::npos);
    EXPECT_EQ(run("clear --yes"), (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(
        run("list").second,
        "ID\tEvent name\tStart Date-time\tCommand to execute\tState\tActive\tLast run\tStart mode\tKill after(min)\t"
        "Last result\tNext run\tSchedule\n");
}

TEST_F(OrvaloctlTest, AddsFollowTheDialogsControls) {
    struct Case {
        std::string arguments;
        std::string id;
        std::vector<std::string> expected;  // lines of "show"
    };
    const std::vector<Case> cases = {
        {"add-time --command 'run.sh' --kill 3 --mode Hide --start '2026-12-01 06:00:00' --type daily --every-days 2 "
         "--once-at 07:15:00 --end-count 4",
         "1",
         {"NAME:            Event2", "COMMANDLINE:     run.sh", "START_MODE:      Hide", "KILL_AFTER_MINS: 3",
          "ACTIVE:          Disabled",
          "Schedule:        every 2 days, once at 07:15:00; from 2026-12-01 06:00:00; ends after 4 runs"}},
        {"add-time --name Reports --command r --start '2026-12-01 00:00:00' --type weekly --weeks 2 --days mon,wed,sun "
         "--every 30 "
         "--unit min --between 08:00:00 --and 12:00:00",
         "2",
         {"NAME:            Reports",
          "Schedule:        every 2 weeks on Monday, Wednesday, Sunday, every 30 minutes from 08:00:00 to 12:00:00; "
          "from 2026-12-01 00:00:00; no end"}},
        {"add-time --command w --start '2026-12-01 00:00:00' --type weekly --days 'mon-wed, sat-mon' --once-at "
         "06:00:00",
         "3",
         {"Schedule:        every week on Monday, Tuesday, Wednesday, Saturday, Sunday, once at 06:00:00; from "
          "2026-12-01 00:00:00; no end"}},
        {"add-time --command m --start '2026-12-01 00:00:00' --type monthly --index last --kind friday --months 3 "
         "--once-at 18:00:00",
         "4",
         {"Schedule:        the last Friday of every 3 months, once at 18:00:00; from 2026-12-01 00:00:00; no end"}},
        {"add-time --command y --start '2026-12-01 00:00:00' --type yearly --day 24 --month dec --end-date '2030-12-31 "
         "23:00:00'",
         "5",
         {"Schedule:        day 24 of December, every year, once at 00:00:00; from 2026-12-01 00:00:00; until "
          "2030-12-31 23:00:00"}},
        {"add-file --command f --path /srv/drop.csv --run every --when changes --cycles 3 --wait 2 --email --log",
         "1001",
         {"NAME:            Event1002", "DATE:            [File change]: /srv/drop.csv", "F_RUNMODE:       1",
          "F_EXIST:         0", "F_ENUMEND:       3", "F_LOOPWAIT:      2", "EMAIL:           1",
          "LOG:             1"}},
        {"add-file --command f --path /srv/flag --infinite",
         "1002",
         {"F_EXIST:         1", "F_INFINITY:      1", "F_ONE_EXEC:      0"}},
        {"add-web --command w --url http://example.org/ --every 5 --when not-exists --string ready --log",
         "10000",
         {"NAME:            Event10001", "DATE:            [WebRequest]:5 http://example.org/",
          "W_URL:           "
          "http://example.org/",
          "W_EXIST:         0", "W_STR:           ready", "W_CHECK:         5", "LOG:             1"}},
    };
    for (const Case& c : cases) {
        const auto [status, output] = run(c.arguments);
        EXPECT_EQ(status, 0) << c.arguments << "\n" << output;
        EXPECT_EQ(output, c.id + "\n") << c.arguments;
        const std::string shown = run("show " + c.id).second;
        for (const std::string& line : c.expected)
            EXPECT_NE(shown.find(line + "\n"), std::string::npos) << c.arguments << "\nwants: " << line << "\n"
                                                                  << shown;
    }
}

TEST_F(OrvaloctlTest, EditKeepsWhatIsNotGivenAndLeavesTheEventDisabled) {
    ASSERT_EQ(run("enable 0").first, 0);
    EXPECT_EQ(run("edit 0 --once-at 06:30:00 --command nightly.sh"),
              (std::pair<int, std::string>{0,
                                           "Event 0 is now Disabled, as every edited event is; \"orvaloctl enable 0\" "
                                           "(or --enable) enables it again\n"}));
    const std::string shown = run("show 0").second;
    EXPECT_NE(shown.find("NAME:            Hourly \"job\"\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("COMMANDLINE:     nightly.sh\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("KILL_AFTER_MINS: 5\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ACTIVE:          Disabled\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Schedule:        every day, once at 06:30:00; from 2026-12-01 08:00:00; no end\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(run("edit 1000 --when changes --no-log --wait 4").first, 0);
    const std::string file = run("show 1000").second;
    EXPECT_NE(file.find("DATE:            [File change]: /srv/in.csv\n"), std::string::npos) << file;
    EXPECT_NE(file.find("F_LOOPWAIT:      4\n"), std::string::npos) << file;
    EXPECT_NE(file.find("NAME:            Watch\n"), std::string::npos) << file;
}

// An event that will not fire again says so, with the reason, where a user looks:
// "next" and "enable".
TEST_F(OrvaloctlTest, AnEventThatWillNotFireAgainSaysWhy) {
    ASSERT_EQ(run("add-time --command true --start '2020-01-01 08:00:00'").second, "1\n");
    const std::string oneShot =
        "Event 1 will not fire again: it is a one-shot event whose moment, 2020-01-01 08:00:00, "
        "has passed\n";
    EXPECT_EQ(run("next 1"), (std::pair<int, std::string>{0, oneShot}));
    EXPECT_EQ(run("enable 1"), (std::pair<int, std::string>{0, oneShot}));
    ASSERT_EQ(run("add-time --command true --start '2020-01-01 08:00:00' --type daily --every-days 1 --end-date "
                  "'2021-01-01 00:00:00'")
                  .second,
              "2\n");
    EXPECT_EQ(run("next 2").second, "Event 2 will not fire again: its end, 2021-01-01 00:00:00, has passed\n");
    ASSERT_EQ(
        run("add-time --command true --start '2020-01-01 08:00:00' --type daily --every-days 1 --end-count 3").second,
        "3\n");
    EXPECT_EQ(run("next 3").second,
              "Event 3 will not fire again: its 3 events since its start, 2020-01-01 08:00:00, "
              "have all fallen due\n");
    EXPECT_EQ(run("enable 0").second, "");  // hourly, no end
}

// --enable leaves an added or edited event enabled in one step; an edit says that
// the event is disabled otherwise.
TEST_F(OrvaloctlTest, AddAndEditCanEnableInOneStep) {
    ASSERT_EQ(run("add-time --command true --type daily --every-days 1 --once-at 06:00:00 --enable").second, "1\n");
    EXPECT_NE(run("show 1").second.find("ACTIVE:          Enabled\n"), std::string::npos);
    EXPECT_EQ(run("edit 1 --name Morning --enable"), (std::pair<int, std::string>{0, ""}));
    EXPECT_NE(run("show 1").second.find("ACTIVE:          Enabled\n"), std::string::npos);
    EXPECT_NE(run("edit 1 --name Again").second.find("Event 1 is now Disabled"), std::string::npos);
    ASSERT_EQ(run("add-file --command true --path /srv/x --enable").second, "1001\n");
    EXPECT_NE(run("show 1001").second.find("ACTIVE:          Enabled\n"), std::string::npos);
}

TEST_F(OrvaloctlTest, BadValuesAreRefusedBeforeAnythingIsWritten) {
    const std::string before = test::readFile(home_ / "L.csv");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"add-time --command true --type daily --weeks 2", "--weeks/--days applies only to weekly events\n"},
        {"add-time --command true --type hourly",
         "--type: 'hourly' is not one of one-shot, daily, weekly, monthly, yearly\n"},
        {"add-time --command true --start '2026-02-30 00:00:00'",
         "--start: '2026-02-30 00:00:00' is not a date of the calendar\n"},
        {"add-time --command true --type daily --every-days 0x2",
         "Every ... day(s): '0x2' is not a whole number from 0 to 4294967295\n"},
        {"add-time --command true --kill 1.5",
         "Kill event after: '1.5' is not a whole number of minutes from 0 to 525600 (one year)\n"},
        {"add-time --command true --kill 525601",
         "Kill event after: '525601' is not a whole number of minutes from 0 to 525600 (one year)\n"},
        {"add-time --command " + std::string(301, 'c'), "Execute command: at most 300 bytes fit, this text has 301\n"},
        {"add-time --command true --once-at 25:00:00",
         "--once-at: '25:00:00' is not a time of day of the form HH:MM:SS (or HH:MM)\n"},
        {"add-time --command true --type weekly --days mon,funday",
         "--days: 'funday' is not a weekday: mon .. sun, or monday .. sunday\n"},
        {"add-time --path /x", "--path is no option of add-time; it is one of add-file\n"},
        {"edit 0 --path /x", "File and web event options do not apply to a time event\n"},
        {"add-file --command true --when changes --infinite", "--infinite applies only with --when exists\n"},
        {"add-file --command true --cycles many",
         "Number of cycles to end: 'many' is not a whole number from 0 to 2147483647\n"},
        {"add-web --command true --every 0x", "Check every: '0x' is not a whole number from 0 to 2147483647\n"},
        {"edit 1000 --every 5", "Time and web event options do not apply to a file event\n"},
        {"edit 0 --end-count -1", "Event count: '-1' is not a whole number from 0 to 4294967295\n"},
        {"edit 42 --name x", "There is no event 42\n"},
        {"add-time --name x", "--command is required: the command line the event runs\n"},
        {"add-time --command true --once-at 06:00:00",
         "--once-at, --every, --unit, --between and --and set the times of day of a recurring event; a one-shot event "
         "fires once, at --start \"YYYY-MM-DD HH:MM:SS\" (or give --type daily --every-days 1)\n"},
        {"add-time --command true --every 5 --unit s",
         "--once-at, --every, --unit, --between and --and set the times of day of a recurring event; a one-shot event "
         "fires once, at --start \"YYYY-MM-DD HH:MM:SS\" (or give --type daily --every-days 1)\n"},
        {"add-time --command true --end-count 3", "A one-shot event has no end: it fires once, at --start\n"},
        {"add-time --command true --type daily --every-days 1 --every 0",
         "--every: 0 is no interval; give a whole number above 0 (and --unit)\n"},
        {"add-web --command true --every 0", "--every: 0 minutes would never check the page; give 1 or more\n"},
        {"add-file --command true --path /tmp",
         "Path and full filename: /tmp is a folder; a file event watches one file\n"},
        {"add-file --command true --path /dev/null",
         "Path and full filename: /dev/null is not a regular file (a FIFO, socket or device); a file event watches one "
         "file\n"},
        {"add-time --command true --folder srv", "Working folder: 'srv' is not an absolute path\n"},
        // The list would drop a control character where it quotes a value.
        {"add-time --command \"$(printf 'echo \\033[2J;x')\"",
         "Execute command: a control character (0x1b) cannot be part of it\n"},
        {"add-time --name \"$(printf 'a\\001b')\" --command true",
         "Action name: a control character (0x01) cannot be part of it\n"},
        {"add-time --command true --env \"$(printf 'A=\\007')\"",
         "Environment: the value of A cannot hold a line break, a control character or the characters \\r\\n\n"},
        {"add-time --command true --env 1A=x",
         "Environment: '1A=x' is not NAME=value with a NAME of letters, digits and _ that does not start with a "
         "digit\n"},
        {"add-time --command true --umask 0999", "Umask: '0999' is not an octal mask from 000 to 777\n"},
        {"add-time --command true --type daily",
         "--type daily needs its days: add --every-days N (every N days, 1 for every day) or --every-weekday (Monday "
         "to Friday)\n"},
        {"add-time --command true --type weekly",
         "--type weekly needs its days: add --days, e.g. --days mon,wed,fri (and --weeks N for every N weeks)\n"},
        {"edit 0 --type weekly",
         "--type weekly needs its days: add --days, e.g. --days mon,wed,fri (and --weeks N for "
         "every N weeks)\n"},
        {"add-time --command true --overlap sometimes",
         "--overlap: 'sometimes' is not one of parallel, skip, queue, replace\n"},
        {"add-time --command true --run-as no-such-user-here",
         "Run as user: the event runs as user no-such-user-here, and there is no such user on this machine\n"},
        {"add-time --command true --run-as root",
         "Run as user: the event runs as user root, and only a service run by "
         "root runs commands as another user; this program runs as nobody\n"},
    };
    for (const auto& [arguments, message] : cases) {
        // Run as nobody for the one case that needs someone who is not root.
        const bool asNobody = arguments.ends_with("--run-as root");
        if (asNobody && ::geteuid() != 0) continue;
        const auto [status, output] = asNobody ? runAsNobody(arguments) : run(arguments);
        EXPECT_EQ(status, 1) << arguments;
        EXPECT_EQ(output, message) << arguments;
    }
    EXPECT_EQ(test::readFile(home_ / "L.csv"), before);
}

// How the command runs: set with add and edit, shown in words, carried by list
// --json, and taken by orvaloctl test, which runs the command as its runs do and
// says how it ended, with its output, in the run history too.
TEST_F(OrvaloctlTest, RunOptionsAreSetShownAndTakenByTheTest) {
    test::TempFolder work;
    test::writeFile(work / "input.txt", "x");
    ASSERT_EQ(run("add-time --name Opt --command 'ls -d ./input.txt; printenv A B; umask; exit 3' --cron '0 3 * * *' "
                  "--folder " +
                  work.path().string() + " --env A=1 --env 'B=two words' --umask 027 --overlap queue")
                  .second,
              "1\n");
    EXPECT_NE(run("show 1").second.find("Runs:            in " + work.path().string() +
                                        ", as whoever runs the events, umask 027, with 2 variables of its own (A, B); "
                                        "a trigger while a run is going starts when it ends (one waits at most)\n"),
              std::string::npos)
        << run("show 1").second;
    EXPECT_NE(run("list --json")
                  .second.find("\"RUN_FOLDER\": \"" + work.path().string() +
                               "\", \"RUN_ENV\": \"A=1\\\\r\\\\nB=two words\", \"RUN_AS\": \"\", "
                               "\"RUN_UMASK\": \"027\", \"RUN_OVERLAP\": \"queue\""),
              std::string::npos)
        << run("list --json").second;
    const auto [status, output] = run("test 1");
    EXPECT_EQ(status, 3);  // the command's own status
    EXPECT_TRUE(output.starts_with("./input.txt\n1\ntwo words\n0027\nTest of event 1: exit 3 (")) << output;
    EXPECT_NE(run("history 1").second.find("\ttest\t"), std::string::npos) << run("history 1").second;

    // edit: --env NAME removes one, --no-env all; '' puts an option back to its default.
    ASSERT_EQ(run("edit 1 --env A --env C=3 --umask '' --overlap parallel").first, 0);
    EXPECT_NE(run("show 1").second.find("RUN_ENV:         B=two words\\r\\nC=3\n"), std::string::npos);
    EXPECT_NE(run("show 1").second.find("umask 022, with 2 variables of its own (B, C); a trigger while a run is going "
                                        "starts another beside it\n"),
              std::string::npos);
    ASSERT_EQ(run("edit 1 --no-env --folder ''").first, 0);
    EXPECT_NE(
        run("show 1").second.find("Runs:            in the program folder, as whoever runs the events, umask 022; "),
        std::string::npos);
}

// A command without a kill time outlives an update of the service that started it:
// its output reaches its end, and its result and output are in the history, as are
// those of one that ends while the update stops the service.
TEST_F(OrvaloctlTest, AJobWithoutAKillTimeSurvivesAnUpdateWithItsResult) {
    std::filesystem::create_directories(home_ / "scm");
    ASSERT_EQ(run("clear --yes").first, 0);
    const auto finished = home_ / "finished";
    ASSERT_EQ(
        run("add-time --name Long --type daily --every-days 1 --every 1 --unit s --overlap skip --enable --command "
            "'[ -e started ] && exit 0; touch started; sleep 8; echo done; touch " +
            finished.string() + "'")
            .second,
        "0\n");
    // And one that ends during the update's stop: its result is kept too.
    ASSERT_EQ(
        run("add-time --name Short --type daily --every-days 1 --every 1 --unit s --overlap skip --enable --command "
            "'[ -e short ] && exit 0; touch short; sleep 3; echo short'")
            .second,
        "1\n");
    ASSERT_EQ(run("service install").first, 0);
    for (int i = 0;
         i < 200 && !(std::filesystem::exists(home_ / "started") && std::filesystem::exists(home_ / "short")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(run("service update"), (std::pair<int, std::string>{0, "Service update succesfully.\n"}));
    for (int i = 0; i < 300 && !std::filesystem::exists(finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::filesystem::exists(finished));
    std::string history;
    for (int i = 0; i < 100; ++i) {
        history = run("history 0 --limit 1000").second;
        if (history.find("running") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The oldest run is the long one: its result, and its output.
    const auto oldest = history.rfind("\n", history.size() - 2);
    const std::string line = history.substr(oldest + 1);
    EXPECT_TRUE(line.ends_with("\texit 0\n")) << history;
    EXPECT_EQ(run("output " + line.substr(0, line.find('\t'))).second, "done\n");
    const std::string shorts = run("history 1 --limit 1000").second;
    const std::string first = shorts.substr(shorts.rfind("\n", shorts.size() - 2) + 1);
    EXPECT_TRUE(first.ends_with("\texit 0\n")) << shorts;
    EXPECT_EQ(run("output " + first.substr(0, first.find('\t'))).second, "short\n");
    EXPECT_EQ(run("service uninstall").first, 0);
}

TEST_F(OrvaloctlTest, ChangesWaitForNoWindowButAreRefusedWhileOneHoldsTheList) {
    const std::string before = test::readFile(home_ / "L.csv");
    {
        FolderLock window;
        ASSERT_TRUE(window.take(home_.path(), std::chrono::milliseconds(0)));
        EXPECT_EQ(run("enable 0"),
                  (std::pair<int, std::string>{1,
                                               "The event list is in use by a running Orvalo window; make the change "
                                               "there, or close the window first\n"}));
        EXPECT_EQ(run("list").first, 0);  // reading needs no lock
    }
    EXPECT_EQ(test::readFile(home_ / "L.csv"), before);
    EXPECT_EQ(run("enable 0").first, 0);
}

TEST_F(OrvaloctlTest, StartupEmailAndNotifyGoToTheSettings) {
    EXPECT_EQ(
        run("startup --on --mode tray"),
        (std::pair<int, std::string>{0, "Start after login: yes\nFor all users: no\nStartup mode: Minimize (tray)\n"}));
    const std::string entry = test::readFile(home_ / "config" / "autostart" / "Orvalo.desktop");
    // The window started with the login opens the same folder.
    EXPECT_NE(entry.find("Exec=env ORVALO_HOME=" + home_.path().string() + " " + test::binDir() + "/Orvalo -tray\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(run("startup --off").first, 0);
    EXPECT_FALSE(std::filesystem::exists(home_ / "config" / "autostart" / "Orvalo.desktop"));

    EXPECT_EQ(run("notify ops@example.org").first, 0);
    test::writeFile(home_ / "password", "s3cret\n");
    EXPECT_EQ(run("email --server 127.0.0.1:1 --login bot --password-stdin < " + (home_ / "password").string()).first,
              0);
    const auto [status, output] = run("email --test");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.rfind("ERROR: ", 0), 0u) << output;
    const ManagerSettings saved = SettingsFile(home_ / "Orvalo.ini").readManager();
    EXPECT_EQ(saved.notifyEmail, "ops@example.org");
    EXPECT_EQ(saved.mail.smtpServer, "127.0.0.1:1");
    EXPECT_EQ(saved.mail.password, "s3cret");
    EXPECT_EQ(run("email").second.find("s3cret"), std::string::npos);
    // A login goes over TLS only unless the user allows it in clear.
    EXPECT_NE(run("email").second.find("Login and results in clear: refused (TLS only)\n"), std::string::npos);
    EXPECT_NE(run("email --allow-clear yes").second.find("Login and results in clear: allowed\n"), std::string::npos);
    EXPECT_TRUE(SettingsFile(home_ / "Orvalo.ini").readManager().mail.allowClear);
}

TEST_F(OrvaloctlTest, TheServiceRunsTheListItIsHanded) {
    const auto ran = home_ / "ran.txt";
    std::filesystem::create_directories(home_ / "scm");
    ASSERT_EQ(run("clear --yes").first, 0);
    ASSERT_EQ(
        run("add-time --type daily --every-days 1 --every 1 --unit s --command 'echo tick >> " + ran.string() + "'")
            .second,
        "0\n");
    ASSERT_EQ(run("enable 0").first, 0);
    // The direct backend starts nothing at boot, and says how to get that.
    EXPECT_EQ(
        run("service install"),
        (std::pair<int, std::string>{
            0,
            "Service instaled and running.\nNo systemd runs here, so nothing starts the service again after a "
            "reboot. Where systemd runs, service install makes a unit that starts it at boot; here, add this "
            "line to " +
                currentUserAccount().name + "'s crontab (crontab -e):\n@reboot ORVALO_HOME=" + home_.path().string() +
                " ORVALO_SCM_DIR=" + (home_ / "scm").string() + " " + test::binDir() + "/orvaloctl service start\n"}));
    EXPECT_TRUE(SettingsFile(home_ / "Orvalo.ini").readManager().serviceActive);
    // The service may already have run the every-second event and stamped its copy.
    EXPECT_EQ(eventsOf(home_ / "sl.csv"), eventsOf(home_ / "L.csv"));
    const auto seen = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (test::readFile(home_ / "slog.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(seen("Active event 0 (echo tick"));

    // A second event reaches the service with the update.
    // Its ID, after the note that the service still runs the list it had.
    const std::string added =
        run("add-time --name Second --type daily --every-days 1 --every 1 --unit s --command true").second;
    ASSERT_TRUE(added.ends_with("\n1\n")) << added;
    EXPECT_TRUE(added.starts_with("The service still runs the list of ")) << added;
    ASSERT_EQ(run("enable 1").first, 0);
    EXPECT_EQ(run("service update"), (std::pair<int, std::string>{0, "Service update succesfully.\n"}));
    EXPECT_TRUE(seen("Active event 1 (true"));
    EXPECT_EQ(run("service status").second,
              "Service: running\nEvents run by: Service\nList: the service runs the current list\n");

    const auto [status, output] = run("service uninstall");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "Service uninstaled.\n");
    EXPECT_FALSE(SettingsFile(home_ / "Orvalo.ini").readManager().serviceActive);
    EXPECT_EQ(run("service status").second, "Service: not installed\nEvents run by: Application\n");
}

// A change reaches a running service with the update, within moments and without
// a stop: a command that runs on is not cut, and the removed schedule fires no
// more. Until then every change says that the service runs an older list, and so
// does the status.
TEST_F(OrvaloctlTest, AnUpdateHandsTheListToTheRunningServiceWithoutStoppingIt) {
    std::filesystem::create_directories(home_ / "scm");
    const auto ticks = home_ / "ticks.txt";
    const auto long_ = home_ / "long.txt";
    ASSERT_EQ(run("clear --yes").first, 0);
    ASSERT_EQ(
        run("add-time --type daily --every-days 1 --every 1 --unit s --command 'echo tick >> " + ticks.string() + "'")
            .second,
        "0\n");
    ASSERT_EQ(run("enable 0").first, 0);
    // Runs once, at the install, for four seconds.
    ASSERT_EQ(run("add-time --name Long --type one-shot --start '" +
                  [] {
                      const std::time_t t = std::time(nullptr) + 2;
                      char text[32];
                      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
                      return std::string(text);
                  }() +
                  "' --command 'sleep 4; echo done >> " + long_.string() + "'")
                  .second,
              "1\n");
    ASSERT_EQ(run("enable 1").first, 0);
    ASSERT_EQ(run("service install").first, 0);
    const auto lines = [&](const std::filesystem::path& file) {
        const std::string text = test::readFile(file);
        return std::count(text.begin(), text.end(), '\n');
    };
    RunHistory history(home_ / "runs.db", RunHistory::Role::Reader);
    HistoryQuery longRuns;
    longRuns.event = 1;
    for (int i = 0; i < 200 && history.runs(longRuns).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(history.runs(longRuns).empty());  // Long runs

    const auto [disabled, said] = run("disable 0");
    EXPECT_EQ(disabled, 0);
    EXPECT_NE(said.find("The service still runs the list of "), std::string::npos) << said;
    EXPECT_NE(said.find(": `orvaloctl service update` hands it this change"), std::string::npos) << said;
    EXPECT_NE(run("service status").second.find("List: The service still runs the list of "), std::string::npos);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(run("service update"), (std::pair<int, std::string>{0, "Service update succesfully.\n"}));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(run("service status").second.find("still runs"), std::string::npos);
    EXPECT_NE(run("disable 1").second.find("still runs"), std::string::npos);  // each change after it is said again
    const auto after = lines(ticks);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_LE(lines(ticks), after + 1);  // disabled: at most a run already under way
    // The long command was not cut: it ends and its end is recorded.
    for (int i = 0; i < 200 && lines(long_) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lines(long_), 1);
    for (int i = 0; i < 100 && !history.runs(longRuns).front().end; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runResultText(history.runs(longRuns).front()), "exit 0");
    EXPECT_NE(test::readFile(home_ / "slog.txt").find("The event list is loaded again"), std::string::npos);
    EXPECT_EQ(run("service uninstall").first, 0);
}

// What is no regular file is refused at once, never waited on: a FIFO named as
// the crontab (nothing would ever write it) or as the list.
TEST_F(OrvaloctlTest, AFifoIsRefusedNotWaitedOn) {
    const auto fifo = home_ / "jobs";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto [status, said] = run("import-crontab " + fifo.string(), "timeout 10 env");
    EXPECT_EQ(status, 1) << said;  // timeout's 124 when it waited
    EXPECT_NE(said.find("It is not a regular file"), std::string::npos) << said;
    std::filesystem::remove(home_ / "L.csv");
    ASSERT_EQ(::mkfifo((home_ / "L.csv").c_str(), 0600), 0);
    const auto [listed, why] = run("list", "timeout 10 env");
    EXPECT_EQ(listed, 1) << why;
    EXPECT_NE(why.find("It is not a regular file"), std::string::npos) << why;
}

// An update hands the settings over with the list; a list that a start would refuse
// is refused as the start would refuse it, and the service keeps what it runs
// (once, the update said it succeeded, the service dropped the record, and the
// next start failed).
TEST_F(OrvaloctlTest, AnUpdateHandsOverSettingsWithTheListOrNeither) {
    std::filesystem::create_directories(home_ / "scm");
    const auto ticks = home_ / "ticks.txt";
    ASSERT_EQ(run("clear --yes").first, 0);
    ASSERT_EQ(run("add-time --type daily --every-days 1 --every 1 --unit s --enable --command 'echo tick >> " +
                  ticks.string() + "'")
                  .second,
              "0\n");
    ASSERT_EQ(run("notify first@example.org").first, 0);
    ASSERT_EQ(run("service install").first, 0);
    const auto said = [&](const char* text) {
        return test::readFile(home_ / "slog.txt").find(text) != std::string::npos;
    };
    for (int i = 0; i < 200 && !said("Service init OK"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // A settings change waits for the update, and is said to wait.
    const auto [notified, note] = run("notify second@example.org");
    EXPECT_EQ(notified, 0);
    EXPECT_NE(note.find("The service still runs the settings of "), std::string::npos) << note;
    EXPECT_NE(run("service status").second.find("Settings: The service still runs the settings of "),
              std::string::npos);
    EXPECT_EQ(run("email --result-mail failure").first, 0);
    EXPECT_EQ(run("service update"), (std::pair<int, std::string>{0, "Service update succesfully.\n"}));
    EXPECT_TRUE(said("Settings taken anew: MAIN email=second@example.org; MAIL ResultMail=failure"))
        << test::readFile(home_ / "slog.txt");
    EXPECT_EQ(run("service status").second.find("Settings:"), std::string::npos);

    // A record a start cannot load: the update is refused with the start's words.
    ASSERT_TRUE(run("add-time --name Bad --command true").second.ends_with("\n1\n"));
    std::string list = test::readFile(home_ / "L.csv");
    const auto date = list.rfind("Start.Date = ");
    ASSERT_NE(date, std::string::npos);
    list.replace(date, std::string("Start.Date = 2026/12/01").size(), "Start.Date = 2026/13/45");
    test::writeFile(home_ / "L.csv", list);
    const std::vector<StoredEvent> running = eventsOf(home_ / "sl.csv");  // its runs change only STATE, LASTRUN
    ASSERT_EQ(run("notify third@example.org").first, 0);
    const auto [refused, why] = run("service update");
    EXPECT_EQ(refused, 1);
    EXPECT_NE(why.find("Service failed on execute: Event 1: Invalid argument to date encode\nNothing was handed to "
                       "the service: it keeps the list it runs\n"),
              std::string::npos)
        << why;
    EXPECT_EQ(eventsOf(home_ / "sl.csv"), running);
    EXPECT_FALSE(std::filesystem::exists(home_ / "sl.new"));
    EXPECT_FALSE(said("third@example.org"));  // neither the list nor the settings
    EXPECT_NE(run("service status").second.find("Service: running"), std::string::npos);
    const std::string ticked = test::readFile(ticks);
    const auto before = std::count(ticked.begin(), ticked.end(), '\n');
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string after = test::readFile(ticks);
    EXPECT_GT(std::count(after.begin(), after.end(), '\n'), before);  // still running the list it had
    EXPECT_EQ(run("service uninstall").first, 0);
}

// A list in the 25 columns of its format is written back as it was read, but for
// the change made: the run options' columns come only with a run option, and go
// with the last one.
TEST_F(OrvaloctlTest, AListWithoutRunOptionsKeepsItsColumnsByteForByte) {
    const std::string before = test::readFile(home_ / "L.csv");
    ASSERT_EQ(before.find("RUN_"), std::string::npos);
    ASSERT_EQ(run("enable 0").first, 0);
    ASSERT_EQ(run("disable 0").first, 0);
    EXPECT_EQ(test::readFile(home_ / "L.csv"), before);
    // As far as the last one used.
    ASSERT_EQ(run("edit 0 --folder /tmp").first, 0);
    EXPECT_NE(test::readFile(home_ / "L.csv").find(";W_CHECK_CNT;RUN_FOLDER\r\n"), std::string::npos);
    ASSERT_EQ(run("edit 1000 --overlap skip").first, 0);
    EXPECT_NE(test::readFile(home_ / "L.csv").find(";W_CHECK_CNT;RUN_FOLDER;RUN_ENV;RUN_AS;RUN_UMASK;RUN_OVERLAP\r\n"),
              std::string::npos);
    ASSERT_EQ(run("edit 0 --folder ''").first, 0);
    ASSERT_EQ(run("edit 1000 --overlap parallel").first, 0);
    EXPECT_EQ(test::readFile(home_ / "L.csv").find("RUN_"), std::string::npos);
}

// A deleted time event leaves a row in its place that never fires and is not
// shown, so the IDs of the time events in the file stay 0, 1, 2, ...
TEST_F(OrvaloctlTest, ADeletedTimeEventLeavesNoGapInTheIds) {
    ASSERT_TRUE(run("add-time --name Second --command true --enable").second.ends_with("1\n"));
    ASSERT_TRUE(run("add-time --name Third --command true --enable").second.ends_with("2\n"));
    ASSERT_EQ(run("delete 1 --yes").first, 0);
    std::vector<std::string> timeIds;
    for (const StoredEvent& event : eventsOf(home_ / "L.csv"))
        if (event.kind() == EventKind::Time) timeIds.push_back(event.id + (event.enabled() ? "+" : "-"));
    EXPECT_EQ(timeIds, (std::vector<std::string>{"0-", "1-", "2+"}));
    const std::string listed = run("list").second;
    EXPECT_EQ(listed.find("\n1\t"), std::string::npos) << listed;
    EXPECT_EQ(run("list --json").second.find("\"ID\": \"1\""), std::string::npos);
    for (const char* command : {"show 1", "enable 1", "delete 1 --yes", "test 1"})
        EXPECT_EQ(run(command), (std::pair<int, std::string>{1, "There is no event 1\n"})) << command;
    EXPECT_TRUE(run("add-time --name Fourth --command true").second.ends_with("3\n"));
}

// What people type: short times and moments, weekday names long and short, a
// misspelled option, and values that cannot be what was meant, each answered with
// the option it concerns.
TEST_F(OrvaloctlTest, WhatPeopleTypeIsTakenOrAnsweredWithItsOption) {
    struct Case {
        std::string arguments;
        int status;
        std::string said;  // the start of the output
    } cases[] = {
        {"--version", 0, "orvaloctl 0.1.0\n"},
        {"add-time --command true --type daily --every-days 1 --once-at 2:30", 0, "1\n"},
        {"add-time --command true --start '2027-01-05 08:00'", 0, "2\n"},
        {"add-time --command true --type weekly --days monday,Wed,SUNDAY", 0, "3\n"},
        {"add-time --comand true", 1, "Unknown option --comand: did you mean --command?\n"},
        {"add-time --command true --type daily --every-days 1 --evry 5", 1,
         "Unknown option --evry: did you mean --every?\n"},
        {"add-time --command true --type daily --every-days 1 --once-at 25:00", 1,
         "--once-at: '25:00' is not a time of day of the form HH:MM:SS (or HH:MM)\n"},
        {"add-time --command true --start '2027-02-30 08:00'", 1,
         "--start: '2027-02-30 08:00' is not a date of the calendar\n"},
        {"add-time --command true --type weekly --days mon,funday", 1,
         "--days: 'funday' is not a weekday: mon .. sun, or monday .. sunday\n"},
        {"add-time --command true --type daily --every-days 1 --start '2027-01-05 08:00' --end-date '2027-01-01 00:00'",
         1, "--end-date: the end, 2027-01-01 00:00:00, comes before the start; give an end after it (or --no-end)\n"},
        {"add-file --command true --path in/file.csv", 1,
         "--path: 'in/file.csv' is relative; give the full path, starting with /\n"},
        {"add-file --command true --path /no/such/folder/file.csv", 0,
         "The folder /no/such/folder does not exist (yet): the event sees no file until it does\n1001\n"},
    };
    for (const Case& c : cases) {
        const auto [status, output] = run(c.arguments);
        EXPECT_EQ(status, c.status) << c.arguments << ": " << output;
        EXPECT_TRUE(output.starts_with(c.said)) << c.arguments << ": " << output;
    }
    const std::string shown = run("show 1").second + run("show 2").second + run("show 3").second;
    EXPECT_NE(shown.find("once at 02:30:00"), std::string::npos) << shown;
    EXPECT_NE(shown.find("once, at 2027-01-05 08:00:00"), std::string::npos) << shown;
    EXPECT_NE(shown.find("on Monday, Wednesday, Sunday"), std::string::npos) << shown;
}

// A command learns what started it: the event, its name, the trigger, and the
// file or page the event watches.
TEST_F(OrvaloctlTest, ACommandLearnsWhatStartedIt) {
    ASSERT_EQ(run("edit 1000 --command 'printenv ORVALO_EVENT_ID ORVALO_EVENT_NAME ORVALO_TRIGGER ORVALO_FILE'").first,
              0);
    const std::string file = run("test 1000").second;
    EXPECT_TRUE(file.starts_with("1000\nWatch\ntest\n/srv/in.csv\nTest of event 1000: exit 0")) << file;
    const std::string added =
        run("add-web --name Page --url https://example.org/status --string READY --command 'printenv ORVALO_URL'")
            .second;
    const std::string page = run("test " + added.substr(0, added.find('\n'))).second;
    EXPECT_TRUE(page.starts_with("https://example.org/status\nTest of event ")) << page;
}

// A service that does not stop (here: frozen) makes update, install and uninstall
// fail with the reason and change nothing: no list is copied while it still runs.
TEST_F(OrvaloctlTest, AServiceThatDoesNotStopLeavesTheListsAsTheyWere) {
    std::filesystem::create_directories(home_ / "scm");
    ASSERT_EQ(run("service install").first, 0);
    const pid_t pid = std::stoi(test::readFile(home_ / "scm" / "Orvalo.pid"));
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_EQ(run("add-time --name New --command true").first, 0);
    const std::string list = test::readFile(home_ / "L.csv");
    const std::string serviceList = test::readFile(home_ / "sl.csv");
    ASSERT_NE(list, serviceList);
    const std::string reason =
        "The service did not stop within 2 s; it still runs as process " + std::to_string(pid) + "\n";
    for (const char* command : {"update", "install", "uninstall"}) {
        const auto [status, output] = run(std::string("service ") + command, "ORVALO_SCM_STOP_SECONDS=2");
        EXPECT_EQ(status, 1) << command;
        EXPECT_EQ(output, std::string("The service did not stop, so the ") + command + " changed nothing: " + reason);
        EXPECT_EQ(test::readFile(home_ / "L.csv"), list) << command;
        EXPECT_EQ(test::readFile(home_ / "sl.csv"), serviceList) << command;
        EXPECT_TRUE(SettingsFile(home_ / "Orvalo.ini").readManager().serviceActive) << command;
    }
    ::kill(pid, SIGCONT);  // it takes the stop requests it got meanwhile
    for (int i = 0; i < 400 && run("service status").second.find("stopped") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run("service update"), (std::pair<int, std::string>{0, "Service update succesfully.\n"}));
    EXPECT_EQ(test::readFile(home_ / "sl.csv"), list);
}

// Root hands no list to the service that another user could have written: install
// and update refuse, naming the path, its owner and its mode, and change nothing.
TEST_F(OrvaloctlTest, RootHandsTheServiceNoFilesOthersCouldChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
    std::filesystem::create_directories(home_ / "scm");
    ASSERT_EQ(::chown((home_ / "L.csv").c_str(), 65534, 65534), 0);
    for (const char* command : {"install", "update"}) {
        const auto [status, output] = run(std::string("service ") + command);
        EXPECT_EQ(status, 1) << command;
        EXPECT_EQ(output, "The service runs as root, so " + (home_ / "L.csv").string() +
                              " must belong to root and be writable by its owner only; it belongs to nobody (uid "
                              "65534) with mode 0600\n")
            << command;
        EXPECT_FALSE(std::filesystem::exists(home_ / "sl.csv")) << command;
    }
    EXPECT_EQ(run("service status").second, "Service: not installed\nEvents run by: Application\n");
}

// What a job did, from the shell: a service run's exit status in the history and
// both of its output streams, byte for byte.
TEST_F(OrvaloctlTest, AServiceRunsResultAndOutputAreInTheHistory) {
    std::filesystem::create_directories(home_ / "scm");
    ASSERT_EQ(run("clear --yes").first, 0);
    ASSERT_EQ(run("add-time --name Job --type daily --every-days 1 --every 1 --unit s --command 'echo OUT; echo ERR "
                  ">&2; exit 7' "
                  "--enable")
                  .second,
              "0\n");
    ASSERT_EQ(run("service install").first, 0);
    std::string history;
    for (int i = 0; i < 200 && history.find("\"exit_code\": 7") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        history = run("history 0 --limit 5 --json").second;
    }
    EXPECT_NE(history.find("\"event\": 0, \"name\": \"Job\", \"trigger\": \"time\""), std::string::npos) << history;
    EXPECT_NE(history.find("\"exit_code\": 7, \"signal\": null, \"killed\": false, \"stopped\": false"),
              std::string::npos)
        << history;
    const auto at = history.find("{\"run\": ");
    ASSERT_NE(at, std::string::npos);
    const long long number = std::stoll(history.substr(at + 8));
    EXPECT_EQ(run("output " + std::to_string(number)), (std::pair<int, std::string>{0, "OUT\nERR\n"}));
    EXPECT_EQ(run("output 999999"), (std::pair<int, std::string>{1, "There is no run 999999\n"}));
    EXPECT_NE(run("history --failed").second.find("\tJob\ttime\t"), std::string::npos);
    // The job runs every second: a look may come while its newest run goes.
    std::string shown;
    for (int i = 0; i < 20 && shown.find("Last result:     exit 7\n") == std::string::npos; ++i)
        shown = run("show 0").second;
    EXPECT_NE(shown.find("Last result:     exit 7\n"), std::string::npos) << shown;
    EXPECT_EQ(run("service uninstall").first, 0);
}

// A damaged run history is said, not shown as an empty one; the service moves it
// aside at its start, says so in its log, and records its runs in a new one.
TEST_F(OrvaloctlTest, ADamagedHistoryIsSaidAndTheServiceBeginsANewOne) {
    std::filesystem::create_directories(home_ / "scm");
    ASSERT_EQ(run("clear --yes").first, 0);
    ASSERT_EQ(run("add-time --name Job --type daily --every-days 1 --every 1 --unit s --command true --enable").second,
              "0\n");
    test::writeFile(home_ / "runs.db", std::string(8192, 'g'));
    const auto damaged = run("history");
    EXPECT_EQ(damaged.first, 1);
    EXPECT_EQ(damaged.second.rfind("The run history " + (home_ / "runs.db").string() + " is damaged (", 0), 0u)
        << damaged.second;

    ASSERT_EQ(run("service install").first, 0);
    std::string history;
    for (int i = 0; i < 200 && history.find("\tJob\ttime\t") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        history = run("history").second;
    }
    EXPECT_EQ(run("service uninstall").first, 0);
    const std::vector<std::filesystem::path> copies = RunHistory::damagedCopies(home_ / "runs.db");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(history.find("An earlier run history was damaged and is kept as " + copies[0].string() + "\n"),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("\tJob\ttime\t"), std::string::npos) << history;
    EXPECT_NE(test::readFile(home_ / "slog.txt")
                  .find("is damaged (file is not a database): it is kept as " + copies[0].string()),
              std::string::npos)
        << test::readFile(home_ / "slog.txt");
}

// A NUL byte is a read error that names its line; the list is not written back
// (once, "enable 0" on such a list rewrote it with the rows before the NUL).
TEST_F(OrvaloctlTest, AListWithANulByteIsRefusedAndKept) {
    std::string text = test::readFile(home_ / "L.csv");
    const auto secondRow = text.find("\r\n", text.find("\r\n") + 2) + 2;
    text.insert(secondRow + 3, 1, '\0');
    test::writeFile(home_ / "L.csv", text);
    const auto [status, output] = run("enable 0");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, (home_ / "L.csv").string() + ": The list holds a NUL byte in line 3\n");
    EXPECT_EQ(test::readFile(home_ / "L.csv"), text);
}

// A huge list with no line break is refused holding no more than its own size: the
// reader once grew its buffer by doubling and held 1.7 times the file.
TEST_F(OrvaloctlTest, AHugeListIsRefusedHoldingNoMoreThanItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory: the peak says nothing here";
#endif
    // The peak resident memory of "orvaloctl list", in KiB.
    const auto peak = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("ORVALO_HOME", home_.path().c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl((test::binDir() + "/orvaloctl").c_str(), "orvaloctl", "list", nullptr);
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        return usage.ru_maxrss;
    };
    const long small = peak();
    const std::size_t size = 64u << 20;
    test::writeFile(home_ / "L.csv", "ID;NAME;" + std::string(size, 'x') + "\r\n");
    EXPECT_EQ(run("list").first, 1);
    const long huge = peak();
    EXPECT_LT(huge - small, static_cast<long>(size / 1024 + 4096)) << "KiB: " << small << " for a small list, " << huge;
}

// What an interrupted save left is removed by the next command that changes the list.
TEST_F(OrvaloctlTest, LeftoversOfInterruptedSavesAreRemoved) {
    for (const char* name : {".L.csv.Ab12Cd", ".Orvalo.ini.x1Y2z3", ".L.csv.toolong1", ".sl.csv.Ab12Cd"})
        test::writeFile(home_ / name, "x");
    ASSERT_EQ(run("list").first, 0);  // reading takes no lock and removes nothing
    EXPECT_TRUE(std::filesystem::exists(home_ / ".L.csv.Ab12Cd"));
    ASSERT_EQ(run("enable 0").first, 0);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".L.csv.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(home_ / ".Orvalo.ini.x1Y2z3"));
    EXPECT_TRUE(std::filesystem::exists(home_ / ".L.csv.toolong1"));
    EXPECT_TRUE(std::filesystem::exists(home_ / ".sl.csv.Ab12Cd"));  // the service's own
}

}  // namespace
}  // namespace orvalo
