// The Orvalo window over a manager core on a temporary program folder.
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QFontMetrics>
#include <QImage>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

#include "execution/log_file.h"
#include "execution/run_history.h"
#include "manager/gui/event_table_model.h"
#include "manager/gui/loop_bridge.h"
#include "manager/gui/crontab_import_dialog.h"
#include "manager/gui/main_window.h"
#include "manager/gui/messages.h"
#include "manager/gui/window_tray.h"
#include "manager/gui/time_event_dialog.h"
#include "schedule/scheduler_thread.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

using namespace orvalo;

// Every case gets a new temporary program folder from init; open builds the core, bridge and
// window over it, and cleanup takes them down in reverse order, while loop_ and scheduler_ last as
// long as the test object.
class MainWindowTest : public QObject {
    Q_OBJECT

    void open(bool serviceMode) {
        // The settings file is written before core_ is built, so the core starts with the service
        // flag already set.
        if (serviceMode) {
            ManagerSettings settings;
            settings.serviceActive = true;
            SettingsFile(folder() / "Orvalo.ini").writeManager(settings);
        }
        // The core starts before the window is built on top of it; the window holds *core_, which
        // is why cleanup resets the window first.
        core_.emplace(folder(), loop_, scheduler_);
        core_->start();
        bridge_.emplace(loop_);
        window_.emplace(*core_);
        window_->show();
    }
    std::filesystem::path folder() const { return home_->path().toStdString(); }
    template <typename W = QWidget>
    W* find(const char* name) {
        W* widget = window_->findChild<W*>(name);
        if (widget == nullptr) qFatal("no control %s", name);
        return widget;
    }
    // The column is found by its header title, so the check follows a column that moves; an
    // unknown title gives an invalid QColor.
    QColor cellColour(int row, const char* title) {
        EventTableModel& model = window_->model();
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title)
                return model.data(model.index(row, c), Qt::BackgroundRole).value<QColor>();
        return {};
    }
    QString cell(int row, int column) {
        return window_->model().data(window_->model().index(row, column), Qt::DisplayRole).toString();
    }
    // Fills the modal dialog that the next command opens.
    void onNextDialog(std::function<void(QDialog&)> fill) {
        // A zero-delay timer runs fill once the next command's modal dialog is inside its event
        // loop; the click that opens it returns only after fill has accepted or rejected it. A
        // failed QVERIFY here leaves only the lambda.
        QTimer::singleShot(0, this, [fill] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            fill(*dialog);
        });
    }

    // Adds a daily event firing every second through the time-event dialog.
    void addEverySecondEvent(const QString& command) {
        onNextDialog([command](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("EAct")->setText(command);
            dialog.findChild<QRadioButton*>("rbDaily")->click();
            // Every day: the default, every weekday, would not fire at weekends.
            dialog.findChild<QRadioButton*>("rbDailyInterval")->click();
            dialog.findChild<QRadioButton*>("rbFreqInterval")->click();
            dialog.findChild<QLineEdit*>("edFreqInterval")->setText("1");
            // Index 1 of the unit combo is seconds, so the event fires each second.
            dialog.findChild<QComboBox*>("cbFreqIntervalUnit")->setCurrentIndex(1);  // seconds
            dialog.accept();
        });
        find<QPushButton>("PBAdd")->click();
    }

private slots:
    void init() {
        // A new temporary folder per case, so no list, settings or log is left over from an
        // earlier case.
        home_.emplace();
        messages_.clear();
        setMessageHooks({[this](const QString& m) { messages_ << m; },
                         [this](const QString& q) {
                             messages_ << q;
                             return answer_;
                         }});
    }
    void cleanup() {
        // Reverse order of open: the window goes before the core it refers to.
        window_.reset();
        bridge_.reset();
        core_.reset();
        setMessageHooks({});
    }

    // "Import crontab..." shows what the lines would become, one event each; Cancel
    // adds nothing, "Add" adds the events and the report names them.
    void importingACrontabShowsTheReportAndAddsOnlyOnAdd() {
        open(false);
        const int before = window_->model().rowCount();
        // Three lines, @reboot included, and each one becomes one event, hence "Add 3 event(s)".
        const std::string crontab = "30 2 * * 1-5 backup\n5,20 * * * * stamp\n@reboot agent\n";
        QString report;
        const auto fill = [&](bool add) {
            // The captures by reference stay valid because the click below returns only after the
            // dialog is closed.
            onNextDialog([&, add](QDialog& dialog) {
                dynamic_cast<CrontabImportDialog&>(dialog).setCrontab("test", crontab);
                report = dialog.findChild<QPlainTextEdit*>("ECrontabReport")->toPlainText();
                QCOMPARE(dialog.findChild<QPushButton*>("PBCrontabAdd")->text(), QString("Add 3 event(s)"));
                if (add) {
                    dialog.findChild<QPushButton*>("PBCrontabAdd")->click();
                    // After Add the report is read again: it now names each added event, one "
                    // event " line each.
                    report = dialog.findChild<QPlainTextEdit*>("ECrontabReport")->toPlainText();
                }
                dialog.findChild<QPushButton*>("PBCrontabClose")->click();
            });
            find<QPushButton>("PBImportCron")->click();
        };
        fill(false);
        QVERIFY2(report.contains("line 1: 30 2 * * 1-5 backup\n  would add: cron 30 2 * * 1-5; from "),
                 qPrintable(report));
        QVERIFY2(report.contains("line 3: @reboot agent\n  would add: only at boot (cron @reboot), at boot"),
                 qPrintable(report));
        QCOMPARE(window_->model().rowCount(), before);
        fill(true);
        QCOMPARE(window_->model().rowCount(), before + 3);
        QCOMPARE(report.count("\n  event "), 3);
        // The import reports in its own dialog, so no message reaches the hooks.
        QVERIFY(messages_.isEmpty());
    }

    void addingATimeEventThroughTheDialogShowsItsRow() {
        open(false);
        QCOMPARE(find<QLabel>("LERun")->text(), QString("Application"));
        QCOMPARE(find<QPushButton>("PBInstallS")->text(), QString("Install service"));
        QVERIFY(find("PanelS")->isHidden() && find("LInfo")->isHidden());
        QVERIFY(find("PBSLog")->isHidden() && !find("PBAppLog")->isHidden());
        QCOMPARE(window_->palette().color(QPalette::Window), QColor(152, 180, 209));

        onNextDialog([](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Setting event"));
            // A new event's default name is Event1, and it is added disabled, with matching cell
            // colours.
            QCOMPARE(dialog.findChild<QLineEdit*>("EName")->text(), QString("Event1"));
            dialog.findChild<QLineEdit*>("EAct")->setText("backup.sh");
            dialog.findChild<QRadioButton*>("rbDaily")->click();
            dialog.accept();
        });
        find<QPushButton>("PBAdd")->click();
        QCOMPARE(window_->model().rowCount(), 1);
        QCOMPARE(cell(0, 0), QString("Event1"));
        QCOMPARE(cell(0, 2), QString("backup.sh"));
        QCOMPARE(cell(0, 4), QString("Disabled"));
        QCOMPARE(cellColour(0, "Active"), QColor(255, 153, 128));
        QCOMPARE(cellColour(0, "State"), QColor(247, 251, 143));
        QCOMPARE(core_->engine().events().count(), 1);

        // A cancelled add leaves no trace.
        onNextDialog([](QDialog& dialog) { dialog.reject(); });
        find<QPushButton>("PBAdd")->click();
        QCOMPARE(window_->model().rowCount(), 1);
        QCOMPARE(core_->engine().events().count(), 1);

        // Selected by id, so the Enable button acts on that event; the engine then shows it
        // waiting.
        window_->selectId("0");
        find<QPushButton>("BEnable")->click();
        QCOMPARE(cell(0, 4), QString("Enabled"));
        QCOMPARE(cellColour(0, "Active"), QColor(174, 252, 173));
        QCOMPARE(core_->engine().events().items(0).state(), EventItemState::Waiting);

        find<QPushButton>("PBDel")->click();
        QCOMPARE(messages_, QStringList{"Only disable event."});
        // With "No" the clear keeps the row; with "Yes" the row goes, and the question is the last
        // message.
        answer_ = false;
        find<QPushButton>("PBClear")->click();
        QCOMPARE(window_->model().rowCount(), 1);
        answer_ = true;
        find<QPushButton>("PBClear")->click();
        QCOMPARE(window_->model().rowCount(), 0);
        QCOMPARE(messages_.last(), QString("Really all delete ?"));
        QVERIFY(find("BTestSave")->isHidden());
    }

    // There is always a current row: the first at start, the new event after an add,
    // the edited one after an edit, so the buttons act on the event in view (once,
    // Enable right after adding Event2 enabled Event1).
    void theCurrentRowFollowsWhatTheUserDid() {
        // A one-shot event in 2040 with id 0; the add below gives id 1, and the file event made by
        // PBSetting gets id 1000.
        writeEventListFile(
            folder() / "L.csv",
            {makeTimeEvent(0, {"Event1", "a", "Normal", 0}, "d",
                           "# Schedule: Generic\r\nStart.Date = 2040/01/01\r\nStart.Time = 08:00:00.000\r\n"
                           "# Schedule: Recurring info\r\nRecur type = srkOneShot\r\n")});
        open(false);
        QCOMPARE(window_->currentId(), QString("0"));
        onNextDialog([](QDialog& dialog) { dialog.accept(); });
        find<QPushButton>("PBAdd")->click();
        QCOMPARE(window_->currentId(), QString("1"));
        // Enable must act on the new event, Event2 (row 1), and leave Event1 disabled.
        find<QPushButton>("BEnable")->click();
        QCOMPARE(cell(0, 4), QString("Disabled"));
        QCOMPARE(cell(1, 4), QString("Enabled"));
        onNextDialog([](QDialog& dialog) { dialog.accept(); });
        find<QPushButton>("PBSetting")->click();  // a file event
        QCOMPARE(window_->currentId(), QString("1000"));
        window_->selectId("0");
        onNextDialog([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("EName")->setText("Renamed");
            dialog.accept();
        });
        find<QPushButton>("PBEdit")->click();
        QCOMPARE(window_->currentId(), QString("0"));
        QCOMPARE(cell(0, 0), QString("Renamed"));
    }

    // Column widths are minimums: no title, state, date-time or start mode is cut;
    // a long command line is elided and whole in its tool tip.
    void theGridShowsWholeTextsAndKeepsItsColoursWhenSelected() {
        // About 230 characters, too long for the command column, so it must be elided there and
        // whole in the tool tip.
        const std::string command = "/usr/local/bin/backup --to /srv/backup/" + std::string(200, 'x') + " --verify";
        StoredEvent event = makeTimeEvent(0, {"Nightly backup of the file server", command, "Minimize", 525600},
                                          "12/11/2026 08:59:16 PM", "");
        event.state = "Running";
        event.lastRun = "12/11/2026 08:59:16 PM";
        writeEventListFile(folder() / "L.csv", {event});
        open(false);
        auto* grid = find<QTableView>("Grid1");
        EventTableModel& model = window_->model();
        const QFontMetrics bold = [&] {
            QFont font = grid->font();
            font.setBold(true);
            return QFontMetrics(font);
        }();
        for (int c = 0; c < model.columnCount(); ++c) {
            const QString text = model.data(model.index(0, c), Qt::DisplayRole).toString();
            const QString title = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            QVERIFY2(grid->columnWidth(c) >= grid->fontMetrics().horizontalAdvance(title), qPrintable(title));
            if (c == 2) {
                QVERIFY(grid->columnWidth(c) < grid->fontMetrics().horizontalAdvance(text));  // elided
                QCOMPARE(model.data(model.index(0, c), Qt::ToolTipRole).toString(), QString::fromStdString(command));
            } else {
                // Columns 0 and 1 are drawn bold, so their texts are measured in the bold font.
                const QFontMetrics& metrics = c <= 1 ? bold : grid->fontMetrics();  // names and dates are bold
                QVERIFY2(grid->columnWidth(c) >= metrics.horizontalAdvance(text), qPrintable(title));
            }
        }
        // Selected, the coloured cells keep their colours (the selection is a frame).
        window_->selectId("0");
        // Scrolled so the Active cell is in view; visualRect is cut to the grabbed image, and
        // share gives the fraction of pixels of exactly one colour.
        grid->scrollTo(model.index(0, 4));
        QApplication::processEvents();
        const QImage shot = grid->viewport()->grab().toImage();
        const auto share = [&](int column, QColor colour) {
            const QRect r = grid->visualRect(model.index(0, column)) & shot.rect();
            int same = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) same += shot.pixelColor(x, y) == colour ? 1 : 0;
            return double(same) / (r.width() * r.height());
        };
        const QColor highlight = grid->palette().color(QPalette::Highlight);
        QVERIFY(share(4, QColor(255, 153, 128)) > 0.3 && share(4, highlight) < 0.3);  // "Disabled"
        QVERIFY(share(3, QColor(174, 252, 173)) > 0.3 && share(3, highlight) < 0.3);  // "Running"
    }

    // "Test action" is tracked: closing the window during its test time closes the
    // command, as a stop does (once, Exit left it running).
    void closingEndsATestAction() {
        const std::string pidFile = (folder() / "pid").string();
        // The shell writes its own pid and exec turns it into sleep, so the pid in the file
        // belongs to the running command.
        writeEventListFile(
            folder() / "L.csv",
            {makeTimeEvent(0, {"Event1", "echo $$ > " + pidFile + "; exec sleep 60", "Normal", 5}, "d", "")});
        open(false);
        // The wait on closing is capped at 300 ms, so the test needs no long waits.
        window_->setStopWait(std::chrono::milliseconds(300));
        find<QPushButton>("BTest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(test::readFile(pidFile).size() > 1, 5000);
        const pid_t pid = std::stoi(test::readFile(pidFile));
        QVERIFY(core_->runsActive());
        window_->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 5000);
        // kill(pid, 0) fails once the process is gone; a zombie state (") Z" in /proc stat) counts
        // as ended too, since the command may be dead but not yet reaped.
        QTRY_VERIFY_WITH_TIMEOUT(
            ::kill(pid, 0) != 0 ||
                test::readFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos,
            5000);
    }

    // After the grid's own columns, in their order: when each event runs next and its
    // schedule, in words (whole in the tool tip).
    void theGridSaysWhenEachEventRunsNextAndItsSchedule() {
        StoredEvent daily =
            makeTimeEvent(0, {"Daily", "true", "Normal", 0}, "d",
                          "# Schedule: Generic\r\nStart.Date = 2020/01/01\r\nStart.Time = 00:00:00.000\r\n"
                          "# Schedule: Recurring info\r\nRecur type = srkDaily\r\n"
                          "# Schedule: End info\r\nEnd type = sekNone\r\n# Schedule: Day frequency\r\n"
                          "Frequency start = 02:30:00.000\r\nFrequency end = 02:30:00.000\r\n"
                          "Frequency interval = 00:01:00.000\r\n"
                          "# Schedule: Daily info\r\nDaily interval = 1\r\n");
        // Only the enabled event gets a time in Next run; the disabled one shows "disabled".
        daily.active = "Enabled";
        writeEventListFile(folder() / "L.csv", {daily, makeTimeEvent(1, {"Off", "true", "Normal", 0}, "d", "")});
        open(false);
        EventTableModel& model = window_->model();
        QStringList titles;
        for (int c = 0; c < model.columnCount(); ++c)
            titles << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(titles,
                 (QStringList{"Event name", "Start Date-time", "Command to execute", "State", "Active", "Last run",
                              "Start mode", "Kill after(min)", "Last result", "Next run", "Schedule"}));
        QVERIFY2(cell(0, 9).endsWith(" 02:30:00"), qPrintable(cell(0, 9)));
        QVERIFY2(cell(0, 10).startsWith("every day, once at 02:30:00"), qPrintable(cell(0, 10)));
        QCOMPARE(model.data(model.index(0, 10), Qt::ToolTipRole).toString(), cell(0, 10));
        QCOMPARE(cell(1, 9), QString("disabled"));
    }

    // In Service mode the service writes its own copy of the list: "Last run" comes
    // from the run history, as "Last result" does.
    void serviceModeShowsTheLastRunFromTheHistory() {
        writeEventListFile(folder() / "L.csv", {makeTimeEvent(0, {"Event1", "true", "Normal", 0}, "d", "")});
        {
            RunHistory history(folder() / "runs.db", RunHistory::Role::Writer);
            const std::int64_t startMs = RunHistory::nowMs() - 60'000;
            // The run began a minute ago, ended 5 ms later and exited 0, which is what Last result
            // shows.
            const long long run = history.begin({0, "Event1", RunTrigger::Time, std::nullopt, startMs, "true"});
            RunEnd end;
            end.endMs = startMs + 5;
            end.exitCode = 0;
            history.finish(run, end);
        }
        open(true);
        QVERIFY2(!cell(0, 5).isEmpty(), "Last run is empty in Service mode");
        QCOMPARE(cell(0, 8), QString("exit 0"));
    }

    // The filter over the grid shows the rows whose texts hold what is typed, in any
    // letter case; the buttons name their keys in their tips.
    void theFilterShowsMatchingRowsAndTheButtonsNameTheirKeys() {
        writeEventListFile(folder() / "L.csv", {makeTimeEvent(0, {"Backup", "backup.sh", "Normal", 0}, "d", ""),
                                                makeTimeEvent(1, {"Report", "report.sh", "Normal", 0}, "d", "")});
        open(false);
        auto* grid = find<QTableView>("Grid1");
        // Typed in upper case, and it still matches "Report" and hides "Backup".
        QTest::keyClicks(find<QLineEdit>("EFilter"), "REPORT");
        QVERIFY(grid->isRowHidden(0));
        QVERIFY(!grid->isRowHidden(1));
        find<QLineEdit>("EFilter")->clear();
        QVERIFY(!grid->isRowHidden(0) && !grid->isRowHidden(1));
        QCOMPARE(find<QPushButton>("BTest")->shortcut(), QKeySequence("Ctrl+R"));
        QVERIFY(find<QPushButton>("BTest")->toolTip().endsWith("(Ctrl+R)"));
    }

    // "Test action" says how the command ended, with its output, when it is over.
    void aTestActionShowsItsResult() {
        writeEventListFile(folder() / "L.csv", {makeTimeEvent(0, {"Event1", "echo hi; exit 7", "Normal", 0}, "d", "")});
        open(false);
        find<QPushButton>("BTest")->click();
        // Waits up to 10 s for the test run to end and its one message to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 10000);
        QVERIFY2(messages_[0].startsWith("Test of event 0: exit 7 ("), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].endsWith(" ms)\n\nOutput:\nhi\n"), qPrintable(messages_[0]));
    }

    // One event is deleted from the grid, by the Delete key or the row's menu, after
    // a question; No keeps it, and the "Delete Event" button keeps its answer.
    void oneEventIsDeletedFromTheGridAfterAQuestion() {
        writeEventListFile(folder() / "L.csv", {makeTimeEvent(0, {"One", "true", "Normal", 0}, "d", ""),
                                                makeTimeEvent(1, {"Two", "true", "Normal", 0}, "d", ""),
                                                makeTimeEvent(2, {"Three", "true", "Normal", 0}, "d", "")});
        open(false);
        auto* grid = find<QTableView>("Grid1");
        const auto names = [&] {
            QStringList shown;
            for (int row = 0; row < window_->model().rowCount(); ++row) shown << cell(row, 0);
            return shown;
        };
        window_->activateWindow();
        // Key events reach the grid only while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&*window_));
        grid->setFocus();
        grid->setCurrentIndex(window_->model().index(1, 0));
        answer_ = false;
        QTest::keyClick(grid, Qt::Key_Delete);
        QVERIFY(!messages_.isEmpty());
        QCOMPARE(messages_.last(), QString("Really delete event 1 (Two) ?"));
        QCOMPARE(names(), (QStringList{"One", "Two", "Three"}));
        answer_ = true;
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(names(), (QStringList{"One", "Three"}));

        // The menu of the row under the pointer.
        QTimer::singleShot(200, this, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            QCOMPARE(menu->actions().value(0)->text(), QString("Delete this event..."));
            menu->actions().value(0)->trigger();
            menu->close();
        });
        const QPoint at = grid->visualRect(window_->model().index(1, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        // After "Two" is gone, row 1 holds event 2, so the question names ids, not rows.
        QCOMPARE(messages_.last(), QString("Really delete event 2 (Three) ?"));
        QCOMPARE(names(), (QStringList{"One"}));
        // The button still only says to disable; it deletes nothing.
        find<QPushButton>("PBDel")->click();
        QCOMPARE(messages_.last(), QString("Only disable event."));
    }

    // A log is shown even where no viewer for text files is installed: in a view of
    // the window's own that follows new lines. A missing log is said, not ignored.
    void theLogsAreShownWithoutADesktopViewer() {
        open(false);
        // The opener reports failure, so the window falls back to its own log view.
        window_->setDesktopOpener([](const QString&) { return false; });
        find<QPushButton>("PBAppLog")->click();
        QCOMPARE(messages_, QStringList{"There is no applog.txt yet: nothing has been logged."});
        // The file's CRLF endings are not shown in the viewer; a line appended later shows within
        // 5 s.
        test::writeFile(folder() / "applog.txt", "12/11/26:10:00:00:first\r\n");
        find<QPushButton>("PBAppLog")->click();
        auto* viewer = window_->findChild<QDialog*>("LogViewer");
        QVERIFY(viewer != nullptr && viewer->isVisible());
        auto* text = viewer->findChild<QPlainTextEdit*>("LogText");
        QCOMPARE(text->toPlainText(), QString("12/11/26:10:00:00:first"));
        LogFile(folder() / "applog.txt").writeLog("second");
        QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().endsWith(":second"), 5000);
        QVERIFY(text->isReadOnly());
    }

    // The service buttons talk to the service manager off the window's thread: the
    // window goes on ticking while a service starts and stops, busy meanwhile.
    void theServiceButtonsKeepTheWindowResponding() {
        QTemporaryDir scm;
        // These variables point service control at a temporary folder in place of the system's
        // service manager.
        qputenv("ORVALO_SCM", "direct");
        qputenv("ORVALO_SCM_DIR", scm.path().toUtf8());
        open(false);
        core_->serviceControl().setProgram(test::binDir() + "/OrvaloS");
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        // A 20 ms ticker counts how often the event loop turns; elapsed/60 asks for a third of the
        // ticks that would fit in the time taken.
        ticker.start(20);
        bool done = false;
        window_->onServiceCommandDone([&] { done = true; });
        QElapsedTimer installing;
        installing.start();
        find<QPushButton>("PBInstallS")->click();
        // While the command runs, the window is disabled and takes no input.
        QVERIFY(!window_->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        // The window turned all along: a third of the ticks at least, however long it took.
        QVERIFY2(ticks >= installing.elapsed() / 60,
                 qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(installing.elapsed())));
        QCOMPARE(find<QLabel>("LERun")->text(), QString("Service"));
        QVERIFY2(messages_.last().startsWith("Service instaled and running.\nNo systemd runs here, so nothing starts "
                                             "the service again after a reboot."),
                 qPrintable(messages_.last()));
        done = false;
        ticks = 0;
        QElapsedTimer uninstalling;
        uninstalling.start();
        // The same button now uninstalls; with nothing running, the stop must take under 5 s.
        find<QPushButton>("PBInstallS")->click();  // now "Uninstall service": a stop with nothing running
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY2(uninstalling.elapsed() < 5000, qPrintable(QString::number(uninstalling.elapsed())));
        QVERIFY2(ticks >= uninstalling.elapsed() / 60, qPrintable(QString::number(ticks)));
        QCOMPARE(find<QLabel>("LERun")->text(), QString("Application"));
        QVERIFY(window_->isEnabled());
        qunsetenv("ORVALO_SCM");
        qunsetenv("ORVALO_SCM_DIR");
    }

    // A run's result in the grid's "Last result" (red when it failed) and its output
    // in the History dialog.
    void theWindowShowsEachRunsResultAndOutput() {
        open(false);
        // A command that writes to stdout and stderr and exits 7, run every second once enabled.
        addEverySecondEvent("echo OUT; echo ERR >&2; exit 7");
        find<QPushButton>("BEnable")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cell(0, 8), QString("exit 7"), 10000);
        QCOMPARE(cellColour(0, "Last result"), QColor(255, 110, 110));
        find<QPushButton>("BDisable")->click();
        find<QPushButton>("PBHistory")->click();
        auto* history = window_->findChild<QDialog*>("HistoryDialog");
        QVERIFY(history != nullptr);
        auto* runs = history->findChild<QTableWidget*>("RunsTable");
        // The newest row may be a run that started just before the disable.
        int ended = -1;
        // The newest row may be a run still going when Disable came, so the first row that ended
        // with exit 7 is picked.
        for (int row = 0; row < runs->rowCount() && ended < 0; ++row)
            if (runs->item(row, 4)->text() == "exit 7") ended = row;
        QVERIFY(ended >= 0);
        runs->selectRow(ended);
        // The output holds both streams: stdout's line, then stderr's.
        QCOMPARE(history->findChild<QPlainTextEdit*>("RunOutput")->toPlainText(), QString("OUT\nERR\n"));
    }

    void aRunRefreshesTheGridWithoutBlockingTheWindow() {
        open(false);
        const QString marker = QString::fromStdString((folder() / "ran").string());
        // The marker path is quoted in single quotes for the shell.
        addEverySecondEvent("echo ran >> '" + marker + "'");
        window_->selectId("0");
        find<QPushButton>("BEnable")->click();
        // The run stamps "Last run" in the list; the grid follows without a click.
        QTRY_VERIFY_WITH_TIMEOUT(!cell(0, 5).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    }

    void serviceModeShowsTheServicePanelRedAfterAChange() {
        open(true);
        FileEventForm file;
        file.condition.path = "/tmp/none";
        // Added through the core, so refresh is needed before the grid and panel show it.
        core_->eventCommands().addFileEvent(file);
        window_->refresh();
        QCOMPARE(find<QLabel>("LERun")->text(), QString("Service"));
        QCOMPARE(find<QPushButton>("PBInstallS")->text(), QString("Uninstall service"));
        QVERIFY(!find("PanelS")->isHidden() && !find("LInfo")->isHidden());
        QVERIFY(!find("PBSLog")->isHidden() && find("PBAppLog")->isHidden());
        QCOMPARE(window_->palette().color(QPalette::Window), QColor(150, 222, 139));
        window_->selectId("1000");
        find<QPushButton>("BEnable")->click();
        // In Service mode a change turns the service panel red, and the watcher's row shows the
        // event enabled.
        QCOMPARE(find("PanelS")->palette().color(QPalette::Window), QColor(255, 0, 0));
        QCOMPARE(core_->watcher().rows()[0].enable, 1);
    }

    void theMailDialogKeepsWhatWasTypedEvenOnCancel() {
        open(false);
        onNextDialog([](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Setting e-mail"));
            auto* password = dialog.findChild<QLineEdit*>("Passw");
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            password->setText("new secret");
            // Port 1 on the local host: the save-and-test is expected to fail, with a message
            // starting "ERROR: ".
            dialog.findChild<QLineEdit*>("EESMTP")->setText("127.0.0.1:1");
            dialog.findChild<QPushButton*>("PBSaveTest")->click();
            // The test runs off the window's thread; the dialog takes no input meanwhile.
            QVERIFY(!dialog.isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), 10000);
            // Rejected, yet the password and server typed are still in the settings file.
            dialog.reject();
        });
        find<QPushButton>("PBSetEmail")->click();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].startsWith("ERROR: "), qPrintable(messages_[0]));
        const ManagerSettings saved = SettingsFile(folder() / "Orvalo.ini").readManager();
        QCOMPARE(saved.mail.password, std::string("new secret"));
        QCOMPARE(saved.mail.smtpServer, std::string("127.0.0.1:1"));
    }

    void closingLetsRunsFinishWithTheWindowResponsive() {
        open(false);
        window_->setStopWait(std::chrono::milliseconds(300));
        // The first close only starts stopping: the window stays visible with LStopping shown,
        // then hides within 5 s.
        window_->close();
        QVERIFY(window_->isVisible());
        QVERIFY(!find("LStopping")->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 5000);
        QVERIFY(std::filesystem::exists(folder() / "Orvalo.ini"));  // the settings are saved
    }

    void withoutATrayHidingMinimisesAndSaysSoOnce() {
        open(false);
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this platform has a tray");
        // Hidden twice, yet the message that there is no tray is given once.
        window_->tray().hideToTray();
        window_->tray().hideToTray();
        QCOMPARE(messages_, QStringList{"There is no system tray here: Orvalo is minimised instead."});
    }

    void aSecondWindowBringsTheFirstToTheFrontAndEnds() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ORVALO_HOME", home_->path());
        QDir(home_->path()).mkdir("run");
        // A private runtime folder, readable only by its owner, holds the first instance's socket.
        QFile::setPermissions(home_->path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", home_->path() + "/run");
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QString::fromStdString(test::binDir() + "/Orvalo"), {});
        QVERIFY(first.waitForStarted());
        // The lock file shows the first instance is up before the second is started.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home_->path() + "/Orvalo.lock"), 10000);
        // The instance's socket is in the user's private folder, where no one else can take its name.
        QVERIFY(QFile::exists(home_->path() + QStringLiteral("/run/Orvalo-%1.socket").arg(::getuid())));
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QString::fromStdString(test::binDir() + "/Orvalo"), {"-tray"});
        // The second instance, started with -tray, exits with code 0 while the first keeps
        // running.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        first.waitForFinished(10000);
    }

private:
    // Optional members, so each case can build and drop them in a fixed order; window_ is declared
    // last, so it is also destroyed first.
    std::optional<QTemporaryDir> home_;
    MainLoop loop_;
    SchedulerThread scheduler_;
    std::optional<ManagerCore> core_;
    std::optional<LoopBridge> bridge_;
    std::optional<MainWindow> window_;
    QStringList messages_;
    bool answer_ = true;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
