/*
 * Tests ManagerCore against a temporary home folder, driving it through its event commands,
 * settings commands and service control, and checking the results in three places: the event list
 * file L.csv, the engine's time-event items and the watcher's rows for file and web events. The
 * fixture builds the core on a main loop and a scheduler thread. Many tests rebuild the core in
 * the same folder to act as a restart. The helpers make a runnable action, a daily 09:00 schedule
 * and one column of the saved list. Rejected input is expected to throw Error and leave the file,
 * engine and watcher exactly as they were.
 */
#include "manager/core/manager_core.h"

#include <gtest/gtest.h>

#include "eventlist/event_ids.h"
#include "eventlist/service_settings.h"
#include "manager/core/test_action.h"
#include "support/temp_folder.h"
#include "support/test_helpers.h"

namespace orvalo {
namespace {

class ManagerCoreTest : public ::testing::Test {
protected:
    // Service mode is chosen only by writing serviceActive into Orvalo.ini before the core is
    // built and started, so the file must exist before emplace.
    void startCore(bool serviceMode = false) {
        if (serviceMode) {
            ManagerSettings settings;
            settings.serviceActive = true;
            SettingsFile(home_ / "Orvalo.ini").writeManager(settings);
        }
        // The core is held in an optional so a test can reset it and build a new one over the same
        // home folder, loop and scheduler, which is how restarts are simulated.
        core_.emplace(home_.path(), loop_, scheduler_);
        core_->start();
    }
    ActionFields action(const std::string& name) {
        ActionFields fields;
        fields.name = name;
        // The shell command true exits at once with status 0, so any run of this action finishes
        // immediately.
        fields.commandLine = "true";
        return fields;
    }
    TimeEventForm dailyAtNine() {
        TimeEventForm form = TimeEventForm::defaults({2026, 12, 1, 0, 0, 0, 0});
        form.type = TimeEventForm::Daily;
        // The time of day is in milliseconds after midnight: 9 × 3,600,000 = 32,400,000 for 09:00.
        form.freqOnceTimeMs = 9 * 3'600'000;
        return form;
    }
    std::vector<std::string> column(const char* field) {
        CsvDataSet list;
        // The table is opened fresh from disk on each call, so it shows what the core has saved,
        // not its in-memory copy.
        configureEventListTable(list, (home_ / "L.csv").string(), false);
        list.open();
        std::vector<std::string> values;
        for (list.first(); !list.eof(); list.next()) values.push_back(list.value(field));
        return values;
    }

    test::TempFolder home_;
    MainLoop loop_;
    SchedulerThread scheduler_;
    std::optional<ManagerCore> core_;
};

// In "Application" mode the window's engine follows time-zone changes (and clock
// settings) as the service's does: busy items restart and the scheduler wakes.
TEST_F(ManagerCoreTest, AZoneChangeWakesTheEngine) {
    // The zone file lives in its own folder and is passed to the core in place of the system one,
    // with the system clock.
    test::TempFolder zone;
    test::writeFile(zone / "localtime", "UTC0");
    core_.emplace(home_.path(), loop_, scheduler_, SystemClock::instance(), zone / "localtime");
    core_->start();
    // Pending startup work runs first, so the baseline scan count does not include the scans made
    // at start.
    loop_.runPending();
    const unsigned long scans = scheduler_.scans();
    // The new zone is written beside the old file and renamed over it, so the file is replaced in
    // one step rather than edited in place.
    test::writeFile(zone / "localtime.new", "CET-1");
    std::filesystem::rename(zone / "localtime.new", zone / "localtime");
    EXPECT_TRUE(test::pumpUntil(loop_, [&] { return scheduler_.scans() > scans; }));
}

// Ids are given per kind. Time events count from 0, and the first file event is 1000. A web event
// added when the highest id is 1000 gets 10000. The file event after it gets 10001, one past the
// highest id in the list, not 1001.
TEST_F(ManagerCoreTest, AddsEventsWithTheirIdsRecordsEngineItemsAndWatchRows) {
    startCore();
    EXPECT_EQ(core_->eventCommands().addTimeEvent(action("Event1"), dailyAtNine()), 0);
    EXPECT_EQ(core_->eventCommands().addTimeEvent(action("Event2"), dailyAtNine()), 1);
    FileEventForm file;
    file.action = action("Watch");
    file.condition.path = (home_ / "in.csv").string();
    file.condition.loopWaitMinutes = "1";
    EXPECT_EQ(core_->eventCommands().addFileEvent(file), 1000);
    WebEventForm web;
    web.action = action("Web");
    web.condition.checkMinutes = "2";
    web.condition.url = "http://127.0.0.1/status";
    web.condition.searchText = "READY";
    EXPECT_EQ(core_->eventCommands().addWebEvent(web), 10000);
    EXPECT_EQ(core_->eventCommands().addFileEvent(file), 10001);

    EXPECT_EQ(column("ID"), (std::vector<std::string>{"0", "1", "1000", "10000", "10001"}));
    EXPECT_EQ(column("ACTIVE"), std::vector<std::string>(5, "Disabled"));
    // Only the two time events reach the engine. The file and web events become watcher rows
    // instead, which is why there are three rows.
    EXPECT_EQ(core_->engine().events().count(), 2);
    EXPECT_EQ(core_->engine().events().items(1).name(), "Event2");
    EXPECT_EQ(core_->engine().events().items(1).state(), EventItemState::Stopped);
    ASSERT_EQ(core_->watcher().rows().size(), 3u);
    EXPECT_EQ(core_->watcher().rows()[0].waitNum, 5);
    EXPECT_EQ(core_->watcher().rows()[1].wCheck, 11);
    EXPECT_TRUE(core_->changesPending());

    // Clearing empties the list, the engine and the watcher, and numbering starts over at 0.
    core_->eventCommands().clearAll();
    EXPECT_TRUE(column("ID").empty());
    EXPECT_EQ(core_->engine().events().count(), 0);
    EXPECT_TRUE(core_->watcher().rows().empty());
    EXPECT_EQ(core_->eventCommands().addTimeEvent(action("Event1"), dailyAtNine()), 0);
}

// Each rejected add throws before anything is written. The file bytes are compared, the engine
// still holds only Event1 and the watcher gets no row.
TEST_F(ManagerCoreTest, ABadFieldChangesNothing) {
    startCore();
    core_->eventCommands().addTimeEvent(action("Event1"), dailyAtNine());
    const std::string before = test::readFile(home_ / "L.csv");
    TimeEventForm bad = dailyAtNine();
    bad.dailyEveryWeekDay = false;
    bad.dailyInterval = "often";
    EXPECT_THROW(core_->eventCommands().addTimeEvent(action("Event2"), bad), Error);
    ActionFields badKill = action("Event2");
    badKill.killMinutes = "-3";
    EXPECT_THROW(core_->eventCommands().addTimeEvent(badKill, dailyAtNine()), Error);
    FileEventForm file;
    // The form has no path and a non-numeric cycle count.
    file.condition.cycles = "x";
    EXPECT_THROW(core_->eventCommands().addFileEvent(file), Error);
    EXPECT_EQ(test::readFile(home_ / "L.csv"), before);
    EXPECT_EQ(core_->engine().events().count(), 1);
    EXPECT_TRUE(core_->watcher().rows().empty());
}

// In application mode, enabling a time event moves its engine item from Stopped to Waiting.
// Enabling a file event sets its watcher row's enable flag. Both are recorded as Enabled in the
// list.
TEST_F(ManagerCoreTest, EnableStartsTimeEventsOnlyInApplicationMode) {
    startCore();
    core_->eventCommands().addTimeEvent(action("Event1"), dailyAtNine());
    FileEventForm file;
    file.condition.path = "/tmp/x";
    core_->eventCommands().addFileEvent(file);
    core_->eventCommands().enable(0);
    core_->eventCommands().enable(1000);
    EXPECT_EQ(core_->engine().events().items(0).state(), EventItemState::Waiting);
    EXPECT_EQ(core_->watcher().rows()[0].enable, 1);
    EXPECT_EQ(column("ACTIVE"), (std::vector<std::string>{"Enabled", "Enabled"}));
    core_->eventCommands().disable(0);
    EXPECT_EQ(core_->engine().events().items(0).state(), EventItemState::Stopped);
    EXPECT_EQ(column("ACTIVE")[0], "Disabled");
    EXPECT_EQ(test::errorOf([&] { core_->eventCommands().enable(5); }), "There is no event 5");

    // Started again in "Service" mode, the manager leaves the events to the service.
    core_.reset();
    // The list saved by the first core is still in the folder, so event 0 exists in the restarted
    // core.
    startCore(true);
    EXPECT_TRUE(core_->serviceMode());
    EXPECT_EQ(core_->engine().events().items(0).state(), EventItemState::Stopped);
    core_->eventCommands().enable(0);
    // In service mode, enabling only rewrites ACTIVE in the list and marks changes as pending; the
    // engine item stays Stopped.
    EXPECT_EQ(core_->engine().events().items(0).state(), EventItemState::Stopped);
    EXPECT_EQ(column("ACTIVE")[0], "Enabled");
    EXPECT_TRUE(core_->changesPending());
}

// The list is written directly. It holds a time event whose schedule text cannot be parsed, an
// enabled one-shot time event starting in 2040, and a file event whose loop wait is not an
// integer.
TEST_F(ManagerCoreTest, ABrokenRecordIsReportedAndTheRestLoads) {
    StoredEvent broken = makeTimeEvent(0, {"Broken", "true", "Normal", 0}, "d", "not a schedule");
    broken.active = "Enabled";
    StoredEvent good = makeTimeEvent(1, {"Good", "true", "Normal", 0}, "d",
                                     "# Schedule: Generic\r\nStart.Date = 2040/01/01\r\nStart.Time = 08:00:00.000\r\n"
                                     "# Schedule: Recurring info\r\nRecur type = srkOneShot\r\n");
    good.active = "Enabled";
    FileCondition condition;
    condition.path = "/tmp/x";
    StoredEvent badFile = makeFileEvent(1000, {"F", "true", "Normal", 0}, condition);
    badFile.fLoopWait = "soon";
    writeEventListFile(home_ / "L.csv", {broken, good, badFile});
    startCore();
    // Each record that fails to load gives one report naming its id and the parse error, in list
    // order; the other records still load.
    EXPECT_EQ(core_->loadReports(),
              (std::vector<std::string>{"Event 0 was not loaded: Incorrect structure found",
                                        "Event 1000 was not loaded: 'soon' is not a valid integer value"}))
        << ::testing::PrintToString(core_->loadReports());
    ASSERT_EQ(core_->engine().events().count(), 2);  // the broken one keeps its place
    // The good event is enabled and its start is in the future, so it loads as Waiting.
    EXPECT_EQ(core_->engine().events().items(1).state(), EventItemState::Waiting);
}

TEST_F(ManagerCoreTest, EditsLeaveEventsDisabledWaitingAndNeverRun) {
    startCore();
    core_->eventCommands().addTimeEvent(action("Event1"), dailyAtNine());
    FileEventForm file;
    file.action = action("Watch");
    file.condition.path = (home_ / "in.csv").string();
    file.condition.loopWaitMinutes = "1";
    core_->eventCommands().addFileEvent(file);
    WebEventForm web;
    web.action = action("Web");
    web.condition.checkMinutes = "2";
    web.condition.url = "http://127.0.0.1/status";
    web.condition.searchText = "READY";
    core_->eventCommands().addWebEvent(web);
    // All three events are enabled first, so the edits below have running state to clear.
    for (long long id : {0LL, 1000LL, 10000LL}) core_->eventCommands().enable(id);
    {
        // As a run leaves them.
        MutexLock lock(core_->listLock());
        // The list copy is shared with the core, so it is walked, edited and saved while its lock
        // is held.
        for (core_->listCopy().first(); !core_->listCopy().eof(); core_->listCopy().next()) {
            core_->listCopy().edit();
            core_->listCopy().setValue("STATE", "Running");
            core_->listCopy().setValue("LASTRUN", "1.12.2026 09:00:00");
            core_->listCopy().post();
        }
        core_->listCopy().saveIfChanged();
    }

    // The stored record is read back into the same action fields and schedule form used to add it,
    // so the round trip can be checked field by field.
    auto [fields, form] = core_->eventCommands().timeEventForm(0);
    EXPECT_EQ(fields.name, "Event1");
    EXPECT_EQ(form.type, TimeEventForm::Daily);
    EXPECT_EQ(form.freqOnceTimeMs, 9 * 3'600'000);
    fields.name = "Renamed";
    form.freqOnceTimeMs = 10 * 3'600'000;
    core_->eventCommands().editTimeEvent(0, fields, form);

    FileEventForm editedFile = core_->eventCommands().fileEventForm(1000);
    EXPECT_EQ(editedFile.condition.loopWaitMinutes, "1");
    editedFile.condition.loopWaitMinutes = "2";
    core_->eventCommands().editFileEvent(1000, editedFile);
    WebEventForm editedWeb = core_->eventCommands().webEventForm(10000);
    editedWeb.condition.searchText = "ready";
    core_->eventCommands().editWebEvent(10000, editedWeb);

    // Saving an edit through any of the three edit commands resets the record: ACTIVE becomes
    // Disabled, STATE Waiting and LASTRUN empty, whatever a run left there.
    EXPECT_EQ(column("NAME"), (std::vector<std::string>{"Renamed", "Watch", "Web"}));
    EXPECT_EQ(column("ACTIVE"), std::vector<std::string>(3, "Disabled"));
    EXPECT_EQ(column("STATE"), std::vector<std::string>(3, "Waiting"));
    EXPECT_EQ(column("LASTRUN"), std::vector<std::string>(3, ""));
    EXPECT_EQ(column("F_LOOPWAIT")[1], "2");
    EXPECT_EQ(column("W_STR")[2], "ready");
    EventCollectionItem& item = core_->engine().events().items(0);
    // The engine item takes the new name and is stopped, not restarted, by the edit.
    EXPECT_EQ(item.state(), EventItemState::Stopped);
    EXPECT_EQ(item.name(), "Renamed");
    EXPECT_EQ(core_->eventCommands().timeEventForm(0).second.freqOnceTimeMs, 10 * 3'600'000);
    const auto& rows = core_->watcher().rows();
    ASSERT_EQ(rows.size(), 2u);
    // The watcher rows are rebuilt from the edited values and left disabled, and their counters go
    // back to zero.
    EXPECT_EQ(rows[0].enable, 0);
    EXPECT_EQ(rows[0].waitNum, 0);  // the pause under way ends with the edit
    EXPECT_EQ(rows[0].waitNumMax, 11);
    EXPECT_EQ(rows[1].enable, 0);
    EXPECT_EQ(rows[1].wCheckCnt, 0);  // checked at the next tick
    EXPECT_EQ(rows[1].wStr, "ready");
}

// Every failed edit, and every request for a form of the wrong kind or a missing id, throws. The
// list, the engine state and the watcher row all stay as they were after enabling.
TEST_F(ManagerCoreTest, AnEditThatCannotBeMadeChangesNothing) {
    startCore();
    EXPECT_EQ(test::errorOf([&] { core_->eventCommands().fileEventForm(1000); }), "There is no event 1000");
    core_->eventCommands().addTimeEvent(action("Event1"), dailyAtNine());
    FileEventForm file;
    file.condition.path = "/tmp/x";
    core_->eventCommands().addFileEvent(file);
    core_->eventCommands().enable(0);
    // The snapshot is taken after enabling, so the comparison at the end also proves the failed
    // edits did not disable anything.
    const std::string before = test::readFile(home_ / "L.csv");

    auto [fields, form] = core_->eventCommands().timeEventForm(0);
    form.freqOnce = false;
    // The freqOnce flag is cleared alongside the new freqInterval value, and the value is written
    // in hex notation.
    form.freqInterval = "0x10";
    EXPECT_THROW(core_->eventCommands().editTimeEvent(0, fields, form), Error);
    fields.killMinutes = "1.5";
    EXPECT_THROW(core_->eventCommands().editTimeEvent(0, fields, core_->eventCommands().timeEventForm(0).second),
                 Error);
    FileEventForm badFile = core_->eventCommands().fileEventForm(1000);
    badFile.condition.cycles = "";
    EXPECT_THROW(core_->eventCommands().editFileEvent(1000, badFile), Error);
    // Asking for a web form of a file event names the FILE column value in its error.
    EXPECT_EQ(test::errorOf([&] { core_->eventCommands().webEventForm(1000); }),
              "Event 1000 is not a web event: its FILE is '1'");
    EXPECT_THROW(core_->eventCommands().editWebEvent(1000, WebEventForm{}), Error);

    EXPECT_EQ(test::readFile(home_ / "L.csv"), before);
    EXPECT_EQ(core_->engine().events().items(0).state(), EventItemState::Waiting);  // still running
    // The watcher row still has the maximum it got when the file event was added with default
    // fields.
    EXPECT_EQ(core_->watcher().rows()[0].waitNumMax, 5);
}

TEST_F(ManagerCoreTest, TestActionRunsTheCommandAndWritesNothing) {
    startCore();
    const auto marker = home_ / "ran";
    ActionFields quick = action("Quick");
    // The path is single-quoted for the shell, and each run appends one line to the marker file.
    quick.commandLine = "echo once >> '" + marker.string() + "'";
    core_->eventCommands().addTimeEvent(quick, dailyAtNine());
    ActionFields slow = action("Slow");
    // Standard error is silenced for the rest of the script. On TERM the script appends "closed"
    // and exits 0; otherwise it loops forever after writing "started".
    slow.commandLine = "exec 2>/dev/null; trap 'echo closed >> \"" + marker.string() +
                       "\"; exit 0' TERM; echo started >> '" + marker.string() + "'; while :; do sleep 0.05; done";
    slow.killMinutes = "5";
    core_->eventCommands().addTimeEvent(slow, dailyAtNine());
    const std::string list = test::readFile(home_ / "L.csv");

    const auto started = std::chrono::steady_clock::now();
    // The elapsed-time bound checks that testAction returns once the quick command ends, rather
    // than running for a fixed test time.
    const TestOutcome outcome = core_->eventCommands().testAction(0);  // no kill minutes: waited for until it ends
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(outcome.text(EventCommands::kTestRunTime), "exit 0");
    // The loop is pumped until the marker holds exactly one line from the quick run.
    ASSERT_TRUE(test::pumpUntil(loop_, [&] { return test::readFile(marker) == "once\n"; }));

    // The test itself, with a test time shorter than the ten seconds: the command
    // runs through it and is asked to close after it.
    const TestOutcome closed = runTestAction(TestAction::fromRecord(core_->eventCommands().record(1)),
                                             RunDefaults::forWindow(home_.path()), std::chrono::milliseconds(500));
    EXPECT_TRUE(closed.closed);
    EXPECT_TRUE(test::pumpUntil(loop_, [&] { return test::readFile(marker) == "once\nstarted\nclosed\n"; }));
    // A test run changes nothing on disk or in the engine: the list bytes are the same, no
    // application log is created and the item stays Stopped.
    EXPECT_EQ(test::readFile(home_ / "L.csv"), list);
    EXPECT_FALSE(std::filesystem::exists(home_ / "applog.txt"));
    EXPECT_EQ(core_->engine().events().items(1).state(), EventItemState::Stopped);
}

TEST_F(ManagerCoreTest, StartupOptionsKeepOneAutostartEntryAndTheSettings) {
    startCore();
    const AutostartFolders folders{home_ / "user", home_ / "all"};
    std::filesystem::create_directories(folders.currentUser);
    std::filesystem::create_directories(folders.allUsers);
    // The two autostart folders are created first; setAutostart records them and the program path
    // used in the entry's Exec line.
    core_->settingsCommands().setAutostart(folders, "/opt/orvalo/Orvalo");
    const auto userEntry = folders.currentUser / "Orvalo.desktop";
    const auto allEntry = folders.allUsers / "Orvalo.desktop";

    // With mode 0 the Exec line carries -tray; with mode 1 it is the bare program path.
    core_->settingsCommands().setStartupOptions(true, false, 0);
    EXPECT_NE(test::readFile(userEntry).find("Exec=/opt/orvalo/Orvalo -tray\n"), std::string::npos);
    core_->settingsCommands().setStartupOptions(true, false, 1);
    EXPECT_NE(test::readFile(userEntry).find("Exec=/opt/orvalo/Orvalo\n"), std::string::npos);
    // Switching to all users moves the entry, so only one of the two folders has it at a time.
    core_->settingsCommands().setStartupOptions(true, true, 1);
    EXPECT_FALSE(std::filesystem::exists(userEntry));
    EXPECT_TRUE(std::filesystem::exists(allEntry));
    ManagerSettings saved = SettingsFile(home_ / "Orvalo.ini").readManager();
    EXPECT_TRUE(saved.appStart && saved.appStartAllUsers);
    EXPECT_EQ(saved.appStartMode, 1);
    // Turning autostart off removes the entry from both folders and saves appStart as false.
    core_->settingsCommands().setStartupOptions(false, true, 1);
    EXPECT_FALSE(std::filesystem::exists(userEntry) || std::filesystem::exists(allEntry));
    EXPECT_FALSE(SettingsFile(home_ / "Orvalo.ini").readManager().appStart);
}

TEST_F(ManagerCoreTest, MailSettingsAreSavedEvenWhenTheTestFails) {
    startCore();
    MailSettings mail;
    // Port 1 on the loopback address is expected to refuse the test connection, so the outcome
    // must start with "ERROR: ".
    mail.smtpServer = "127.0.0.1:1";
    mail.login = "bot";
    mail.password = "new secret";
    const std::string outcome = core_->settingsCommands().saveAndTestMail(mail);
    // rfind starting at position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(outcome.rfind("ERROR: ", 0), 0u) << outcome;
    core_->settingsCommands().setNotifyEmail("ops@example.org");
    const ManagerSettings saved = SettingsFile(home_ / "Orvalo.ini").readManager();
    EXPECT_EQ(saved.mail, mail);
    EXPECT_EQ(saved.notifyEmail, "ops@example.org");
}

// In "Service" mode a settings change the service has not taken waits for "Update
// service" like a list change: the service notes which settings it took.
TEST_F(ManagerCoreTest, SettingsTheServiceHasNotTakenWaitForTheUpdate) {
    // The settings are written with service mode on, and sl.loaded holds a second line with the
    // fingerprint of the service's part of those same settings. A core started over them finds
    // nothing waiting.
    ManagerSettings taken;
    taken.serviceActive = true;
    taken.notifyEmail = "ops@example.org";
    SettingsFile(home_ / "Orvalo.ini").writeManager(taken);
    test::writeFile(home_ / "sl.loaded",
                    "1765000000000\n" + serviceSettingsFingerprint(serviceSettingsOf(taken)) + "\n");
    core_.emplace(home_.path(), loop_, scheduler_);
    core_->start();
    EXPECT_FALSE(core_->changesPending());
    core_->settingsCommands().setStartupOptions(false, false, 1);  // the window's own: nothing for the service
    EXPECT_FALSE(core_->changesPending());
    // The notify email is part of what the service takes, so changing it no longer matches the
    // fingerprint and marks changes as pending. The panel text then points to "Update service".
    core_->settingsCommands().setNotifyEmail("night@example.org");
    EXPECT_TRUE(core_->changesPending());
    EXPECT_NE(core_->serviceControl().panelText().find("\"Update service\" hands it your changes"), std::string::npos);

    // A window started while they still wait says so at once.
    core_.reset();
    // The rebuilt core compares the saved settings with sl.loaded at start, so the pending change
    // is reported without any new edit.
    core_.emplace(home_.path(), loop_, scheduler_);
    core_->start();
    EXPECT_TRUE(core_->changesPending());
}

}  // namespace
}  // namespace orvalo
