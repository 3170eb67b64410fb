// Takes the pictures in docs/screenshots: the main window in both run modes, the
// grid with long texts, the three event dialogs, and the time-event dialog on a
// whole 1366x768 screen, over a small example list. Run it through
// scripts/screenshots.sh, which starts it under Xvfb with that screen.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollBar>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "eventlist/stored_event.h"
#include "execution/run_history.h"
#include "manager/core/manager_core.h"
#include "manager/gui/file_event_dialog.h"
#include "manager/gui/history_dialog.h"
#include "manager/gui/loop_bridge.h"
#include "manager/gui/main_window.h"
#include "manager/gui/run_options_dialog.h"
#include "manager/gui/time_event_dialog.h"
#include "manager/gui/web_event_dialog.h"
#include "schedule/scheduler_thread.h"

namespace {

using namespace orvalo;

// Runs the event loop twenty times for up to 10 ms each, so layout, painting and queued events
// finish before a picture is taken.
void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Shows the widget, lets it settle, saves a picture to file, prints the outcome, then hides the
// widget again so it does not sit behind the next one; the result is ANDed into the caller's
// overall flag.
bool save(QWidget& widget, const QString& file, bool wholeScreen = false) {
    widget.show();
    settle();
    QScreen* screen = widget.screen();
    // The whole-screen case grabs window 0, the screen's root, so surrounding desktop is included;
    // with no screen it falls back to the widget alone even when wholeScreen is set.
    const QPixmap picture = wholeScreen && screen != nullptr ? screen->grabWindow(0) : widget.grab();
    const bool saved = picture.save(file);
    // Prints for example "wrote docs/screenshots/x.png (800x600)", or "could not write" with the
    // same size.
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "could not write", qPrintable(file), picture.width(),
                picture.height());
    widget.hide();
    return saved;
}

// Builds the action part of an event from plain strings, since the kill minutes and start mode are
// held as text like the dialog fields.
ActionFields action(const char* name, const char* command, const char* kill, const char* mode) {
    ActionFields fields;
    fields.name = name;
    fields.commandLine = command;
    fields.killMinutes = kill;
    fields.startMode = mode;
    return fields;
}

// Starts from defaults anchored at a fixed moment, so the pictures do not change with the day they
// are taken.
TimeEventForm nightly() {
    TimeEventForm form = TimeEventForm::defaults({2026, 12, 11, 0, 0, 0, 0});
    form.type = TimeEventForm::Daily;
    // 2 × 3,600,000 + 30 × 60,000 = 9,000,000 ms, that is 2 h 30 min.
    form.freqOnceTimeMs = 2 * 3'600'000 + 30 * 60'000;
    return form;
}

// A few events of every kind, some enabled.
void fill(ManagerCore& core) {
    core.eventCommands().addTimeEvent(action("Nightly backup", "/usr/local/bin/backup --home", "30", "Hide"),
                                      nightly());
    TimeEventForm reports = nightly();
    reports.type = TimeEventForm::Weekly;
    // Seven flags, one per weekday, three of them set.
    reports.weeklyDays = {true, false, true, false, true, false, false};
    core.eventCommands().addTimeEvent(action("Weekly report", "make -C /srv/reports", "0", "Normal"), reports);
    FileEventForm file;
    file.action = action("Import orders", "/opt/shop/import /srv/drop/orders.csv", "5", "Normal");
    file.condition.path = "/srv/drop/orders.csv";
    file.condition.runEvery = true;
    core.eventCommands().addFileEvent(file);
    WebEventForm web;
    web.action = action("Site down alert", "notify-send 'shop is down'", "0", "Normal");
    web.condition.url = "https://shop.example.org/health";
    web.condition.searchText = "OK";
    web.condition.whenExists = false;
    web.condition.checkMinutes = "5";
    core.eventCommands().addWebEvent(web);
    // Enables by id; 1000 is the id later read back as the file event's form, so one time event
    // and the file event are enabled.
    core.eventCommands().enable(0);
    core.eventCommands().enable(1000);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The first argument, when given, replaces the default output folder; mkpath creates it and
    // any missing parents.
    const QString out = argc > 1 ? argv[1] : "docs/screenshots";
    QDir().mkpath(out);
    // Settings, event list and history all go into this temporary folder, which QTemporaryDir
    // removes when it goes out of scope.
    QTemporaryDir home;
    const std::filesystem::path folder = home.path().toStdString();
    bool ok = true;
    // The first pass, application mode, takes the main window and every dialog; the second,
    // service mode, takes only the main window.
    for (const bool serviceMode : {false, true}) {
        ManagerSettings settings;
        settings.serviceActive = serviceMode;
        settings.notifyEmail = "ops@example.org";
        // The settings are written into the folder before the core is built on it.
        SettingsFile(folder / "Orvalo.ini").writeManager(settings);
        // Removing the list file keeps the second pass from starting with the first pass's events
        // before fill adds them again.
        std::filesystem::remove(folder / "L.csv");
        MainLoop loop;
        SchedulerThread scheduler;
        ManagerCore core(folder, loop, scheduler);
        core.start(false);
        fill(core);
        LoopBridge bridge(loop);
        MainWindow window(core);
        // The size the window opens with on this 1366x768 screen.
        window.refresh();
        window.selectId("1");
        ok = save(window, out + (serviceMode ? "/main-window-service.png" : "/main-window-application.png")) && ok;
        // Service mode stops here, so the dialogs are drawn only once.
        if (serviceMode) continue;

        TimeEventDialog time(&window);
        time.setValues(action("Nightly backup", "/usr/local/bin/backup --home", "30", "Hide"), nightly());
        ok = save(time, out + "/time-event-dialog.png") && ok;
        // The largest recurrence, on a small laptop's screen: OK and Cancel in view.
        TimeEventForm yearly = nightly();
        yearly.type = TimeEventForm::Yearly;
        // Built without a parent so it is a top-level window that can be centred on the screen and
        // captured with the whole screen around it.
        TimeEventDialog onScreen;
        onScreen.setValues(action("New year", "/usr/local/bin/archive-year", "60", "Normal"), yearly);
        // adjustSize first gives the dialog its natural size, so the centring below uses the real
        // rectangle.
        onScreen.adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            onScreen.move(screen->availableGeometry().center() - onScreen.rect().center());
        ok = save(onScreen, out + "/time-event-dialog-1366x768.png", true) && ok;
        // A cron expression as the recurrence, its next fires shown as typed.
        TimeEventForm cron = nightly();
        cron.type = TimeEventForm::Cron;
        cron.cron = "30 4 1,15 * 5";
        cron.end = TimeEventForm::Never;
        cron.catchUp = true;
        cron.randomDelay = "300";
        TimeEventDialog cronDialog(&window);
        cronDialog.setValues(action("Reports", "/usr/local/bin/reports", "0", "Hide"), cron);
        ok = save(cronDialog, out + "/time-event-dialog-cron.png") && ok;
        FileEventDialog file(&window);
        file.setForm(core.eventCommands().fileEventForm(1000));
        ok = save(file, out + "/file-event-dialog.png") && ok;
        WebEventDialog web(&window);
        web.setForm(core.eventCommands().webEventForm(10000));
        ok = save(web, out + "/web-event-dialog.png") && ok;
        RunOptionFields run;
        run.folder = "/srv/backup";
        run.environment = "PATH=/usr/local/bin:/usr/bin:/bin\nBACKUP_TARGET=nas.example.org\n";
        run.umask = "027";
        run.overlap = Overlap::Skip;
        RunOptionsDialog options(run, &window);
        ok = save(options, out + "/run-options-dialog.png") && ok;
        // Stops the core at the end of each pass, before the loop, scheduler and window are
        // destroyed.
        core.beginStop();
    }

    // Long texts: every title, state and date-time whole, the command line cut with
    // its tool tip, the colours kept on the selected row.
    std::filesystem::remove(folder / "L.csv");
    // Default settings, so this core starts in application mode.
    SettingsFile(folder / "Orvalo.ini").writeManager(ManagerSettings{});
    StoredEvent longOne = makeTimeEvent(
        0,
        {"Nightly backup of the file server and the mail archive",
         "/usr/local/bin/backup --source /srv/files --source /srv/mail --target backup@vault.example.org:/pool/nightly "
         "--compress zstd --verify",
         "Minimize", 525600},
        "12/11/2026 08:59:16 PM", "");
    longOne.state = "Running";
    longOne.active = "Enabled";
    longOne.lastRun = "12/11/2026 08:59:16 PM";
    StoredEvent second =
        makeTimeEvent(1, {"Reports", "make -C /srv/reports", "Normal", 0}, "12/11/2026 06:00:00 AM", "");
    // The two events are written straight into the list file, with their state and last run set by
    // hand, which is why fill is not used here.
    writeEventListFile(folder / "L.csv", {longOne, second});
    {
        // A few runs in the history: a nightly backup that failed last night, reports that ran.
        RunHistory history(folder / RunHistory::kFileName, true);
        const std::int64_t day = 86'400'000;
        // The three backups start at three, two and one days ago; they last 754 s, 785 s and 816 s
        // (12 min 34 s, 13 min 5 s, 13 min 36 s), and only the last, most recent run exits with
        // code 7.
        const std::int64_t start = RunHistory::nowMs() - 3 * day;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t at = start + i * day;
            const long long run = history.begin({0, "Nightly backup of the file server and the mail archive",
                                                 RunTrigger::Time, at, at, longOne.commandLine});
            RunEnd end;
            end.endMs = at + 754'000 + i * 31'000;
            end.exitCode = i == 2 ? 7 : 0;
            end.output =
                i == 2 ? "backup: sending /srv/mail\nbackup: vault.example.org: connection refused\nbackup: giving up\n"
                       : "backup: sending /srv/files\nbackup: sending /srv/mail\nbackup: verified 18,204 files\n";
            history.finish(run, end);
        }
        const long long reports =
            history.begin({1, "Reports", RunTrigger::Time, start, start + day / 2, "make -C /srv/reports"});
        RunEnd done;
        done.endMs = start + day / 2 + 4'200;
        done.exitCode = 0;
        history.finish(reports, done);
    }
    {
        MainLoop loop;
        SchedulerThread scheduler;
        ManagerCore core(folder, loop, scheduler);
        core.start(false);
        LoopBridge bridge(loop);
        MainWindow window(core);
        // Wide enough for the long title, state and date-time columns to show whole.
        window.resize(1340, 600);
        window.refresh();
        window.selectId("0");
        ok = save(window, out + "/main-window-long-texts.png") && ok;
        // The grid scrolled to its end, where the "Last result" column is.
        if (auto* grid = window.findChild<QTableView*>("Grid1")) {
            grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
            ok = save(window, out + "/main-window-last-result.png") && ok;
            // Scrolls back so the window is left as it opened.
            grid->horizontalScrollBar()->setValue(0);
        }
        HistoryDialog history(*core.history(), 0, "Nightly backup of the file server and the mail archive", &window);
        // The dialog lives on the stack, so it must not delete itself when closed.
        history.setAttribute(Qt::WA_DeleteOnClose, false);
        ok = save(history, out + "/history-dialog.png") && ok;
        core.beginStop();
    }
    // Exits with 1 if any picture could not be written.
    return ok ? 0 : 1;
}
