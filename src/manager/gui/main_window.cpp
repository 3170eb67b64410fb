/*
 * Builds and drives the manager's main window: a filterable grid of events, a column of command
 * buttons, the service panel, the startup settings and a clock. Each change goes through
 * command(), which pauses the core's watcher while a dialog is open, shows any std::exception as a
 * message and then calls refresh(). refresh() re-reads the model and reapplies the filter, column
 * widths, current event and run-mode look. The core also reports list changes through
 * onListChanged, and the destructor removes that callback. Closing happens in two passes:
 * closeEvent starts the core's stop and polls until runs are done, then finishClosing marks the
 * window stopped and closes it again.
 */
#include "manager/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "base/kept_texts.h"
#include "manager/core/test_action.h"
#include "manager/gui/background_task.h"
#include "manager/gui/dialog_parts.h"
#include "manager/gui/email_dialog.h"
#include "manager/gui/event_table_model.h"
#include "manager/gui/file_event_dialog.h"
#include "manager/gui/crontab_import_dialog.h"
#include "manager/gui/history_dialog.h"
#include "manager/gui/log_viewer.h"
#include "manager/gui/messages.h"
#include "manager/gui/status_cell_delegate.h"
#include "manager/gui/time_event_dialog.h"
#include "manager/gui/web_event_dialog.h"
#include "manager/gui/window_colors.h"
#include "manager/gui/window_tray.h"
#include "platform/atomic_file.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// The grid's column widths are minimums: a column grows to fit its title and its
// texts, except the command line, which is elided (its tool tip holds it whole).
constexpr int kColumnWidths[] = {110, 123, 194, 49, 53, 100, 66, 80, 90, 130, 200};
constexpr int kStartColumn = 1;
constexpr int kCommandColumn = 2;
// The command column may widen up to this width, beyond its 194-pixel minimum. Anything longer is
// elided.
constexpr int kLongestCommandWidth = 320;

QPushButton* button(const char* caption, const char* name) { return named(new QPushButton(caption), name); }

// The date and time labels share this look: 16-pixel Arial, bold, italic, white text.
QLabel* clockLabel(const char* name) {
    auto* label = named(new QLabel, name);
    QFont font("Arial");
    font.setPixelSize(16);
    font.setBold(true);
    font.setItalic(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

}  // namespace

MainWindow::MainWindow(ManagerCore& core, QWidget* parent)
    : QWidget(parent),
      core_(core),
      openWithDesktop_([](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {
    setObjectName("Form1");
    // changeEvent hands window-state changes to the tray, and "Hide to tray" uses it too.
    tray_ = new WindowTray(*this);
    setWindowTitle("Orvalo");
    auto* title = named(new QLabel("Orvalo"), "LTitle");
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() * 2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* clockFrame = named(new QFrame, "PanelClock");
    clockFrame->setFrameShape(QFrame::Panel);
    clockFrame->setFrameShadow(QFrame::Raised);
    date_ = clockLabel("LDate");
    time_ = clockLabel("LTime");
    auto* clockLayout = new QHBoxLayout(clockFrame);
    clockLayout->addWidget(date_);
    clockLayout->addWidget(time_);
    auto* top = new QHBoxLayout;
    top->addWidget(title);
    top->addStretch();
    top->addWidget(clockFrame);

    stopping_ = named(new QLabel("Stopping: running events get their time to finish..."), "LStopping");
    // Stays hidden until closeEvent starts a stop.
    stopping_->setHidden(true);

    auto* middle = new QHBoxLayout;
    auto* gridSide = new QVBoxLayout;
    filter_ = named(new QLineEdit, "EFilter");
    filter_->setPlaceholderText("Filter: a name, command or schedule (Ctrl+F)");
    filter_->setClearButtonEnabled(true);
    // The grid is refiltered on every keystroke.
    connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    auto* focusFilter = new QAction(this);
    focusFilter->setShortcut(QKeySequence::Find);
    connect(focusFilter, &QAction::triggered, this, [this] {
        filter_->setFocus();
        filter_->selectAll();
    });
    addAction(focusFilter);
    gridSide->addWidget(filter_);
    gridSide->addWidget(buildGrid(), 1);
    middle->addLayout(gridSide, 1);
    middle->addWidget(buildCommands());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel("List of events"));
    layout->addLayout(middle, 1);
    layout->addWidget(buildServicePanel());
    layout->addWidget(buildStartupGroup());
    layout->addWidget(stopping_);
    setAutoFillBackground(true);

    const ManagerSettings& s = core_.settings();
    startWithLogin_->setChecked(s.appStart);
    allUsers_->setChecked(s.appStartAllUsers);
    // A stored mode other than 0 or 1 leaves the combo with no item selected (-1). The clicked and
    // activated signals connected in buildStartupGroup fire only on user action, so loading the
    // saved values here writes nothing back.
    startupMode_->setCurrentIndex(s.appStartMode == 0 || s.appStartMode == 1 ? static_cast<int>(s.appStartMode) : -1);
    notify_->setText(QString::fromStdString(s.notifyEmail));

    // A change reported by the core refreshes only the model, the filter and the current row.
    // Column widths and the run-mode look are left to refresh().
    core_.onListChanged([this] {
        model_->refresh();
        applyFilter();
        ensureCurrentRow();
    });
    connect(&clock_, &QTimer::timeout, this, [this] { showClock(); });
    clock_.start(1000);
    showClock();
    applyRunMode();
    resize(1000, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Wide enough for every column up to "Last result" on a 1366x768 screen.
        const QRect room = screen->availableGeometry();
        // Example: on a 1366x768 screen the window becomes min(1340, 1350) = 1340 wide and
        // min(640, 728) = 640 high. Screens narrower than 1016 pixels still get 1000.
        resize(std::max(1000, std::min(1340, room.width() - 16)), std::min(640, room.height() - 40));
        move(room.center() - rect().center());
    }
}

QWidget* MainWindow::buildGrid() {
    // The model is parented to the window and reads the list through the same core.
    model_ = new EventTableModel(core_, this);
    grid_ = named(new QTableView, "Grid1");
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->setVisible(false);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->setItemDelegate(new StatusCellDelegate(grid_));
    grid_->horizontalHeader()->setStretchLastSection(true);
    fitColumns();
    ensureCurrentRow();
    connect(grid_, &QTableView::doubleClicked, this, [this] { editEvent(); });
    // One event is deleted from the grid itself (its menu, or the Delete key), after
    // a question; the "Delete Event" button keeps its answer.
    auto* remove = new QAction("Delete this event...", grid_);
    remove->setObjectName("ADeleteEvent");
    remove->setShortcut(QKeySequence::Delete);
    // WidgetShortcut makes Delete act only while the grid has focus, so Delete in the filter field
    // still edits text.
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, [this] { deleteCurrentEvent(); });
    grid_->addAction(remove);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QTableView::customContextMenuRequested, this, [this, remove](const QPoint& at) {
        // The row under the pointer becomes the current one, as a click would make it.
        const QModelIndex index = grid_->indexAt(at);
        // A right click below the last row opens no menu.
        if (!index.isValid()) return;
        grid_->setCurrentIndex(index);
        QMenu menu(grid_);
        menu.addAction(remove);
        menu.exec(grid_->viewport()->mapToGlobal(at));
    });
    return grid_;
}

// Each column is sized to its contents and then bounded by its minimum. Example for the command
// column: a fitted width of 500 becomes 320, and one of 100 becomes 194. The schedule column may
// reach its minimum plus 60, and the start column its minimum plus 70.
void MainWindow::fitColumns() {
    for (int c = 0; c < EventTableModel::kColumns; ++c) {
        grid_->resizeColumnToContents(c);  // the title and the texts in view
        const int fit = grid_->columnWidth(c);
        // Long texts are cut with their tool tip: the command line and the schedule.
        const int widest = c == kCommandColumn                     ? std::max(kColumnWidths[c], kLongestCommandWidth)
                           : c == EventTableModel::kScheduleColumn ? kColumnWidths[c] + 60
                           : c == kStartColumn ? kColumnWidths[c] + 70  // a file's path, a page's address
                                               : fit;
        grid_->setColumnWidth(c, std::clamp(fit, kColumnWidths[c], widest));
    }
}

void MainWindow::applyFilter() {
    // Rows are hidden, not taken out: a row's number stays its number in the model.
    const QString wanted = filter_ == nullptr ? QString() : filter_->text().trimmed();
    for (int row = 0; row < model_->rowCount(); ++row) {
        bool shown = wanted.isEmpty();
        // A row is shown when any cell's displayed text contains the filter, ignoring case. For
        // example, "BACKUP" matches "nightly backup".
        for (int c = 0; !shown && c < model_->columnCount(); ++c)
            shown =
                model_->data(model_->index(row, c), Qt::DisplayRole).toString().contains(wanted, Qt::CaseInsensitive);
        grid_->setRowHidden(row, !shown);
    }
}

void MainWindow::ensureCurrentRow() {
    // An existing current index is kept. The first row is chosen only when there is none.
    if (model_->rowCount() == 0 || grid_->currentIndex().isValid()) return;
    selectRow(0);
}

void MainWindow::selectRow(int row) {
    // Both the current index, which currentId reads, and the visible selection are set.
    grid_->setCurrentIndex(model_->index(row, 0));
    grid_->selectRow(row);
}

QWidget* MainWindow::buildCommands() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // Each button with its key and a tip that says what it does and names the key.
    const auto add = [&](const char* caption, const char* name, auto slot, const char* tip = nullptr,
                         const char* keys = nullptr) {
        QPushButton* b = button(caption, name);
        connect(b, &QPushButton::clicked, this, slot);
        if (keys != nullptr) b->setShortcut(QKeySequence(keys));
        if (tip != nullptr)
            b->setToolTip(keys != nullptr
                              ? QString("%1 (%2)").arg(tip, QKeySequence(keys).toString(QKeySequence::NativeText))
                              : QString(tip));
        layout->addWidget(b);
        return b;
    };
    add(
        "Add Time event", "PBAdd", [this] { addTimeEvent(); }, "Add an event that runs at set times", "Ctrl+T");
    add(
        "Add File event", "PBSetting", [this] { addFileEvent(); },
        "Add an event that runs when a file appears or changes", "Ctrl+Shift+F");
    add(
        "Add Web event", "PBWebAdd", [this] { addWebEvent(); },
        "Add an event that runs when a text is on a web page, or not", "Ctrl+Shift+W");
    add(
        "Import crontab...", "PBImportCron", [this] { importCrontab(); }, "Make events of a crontab's job lines",
        "Ctrl+I");
    add(
        "Edit && Info about Event", "PBEdit", [this] { editEvent(); }, "Change the current event", "Ctrl+E");
    layout->addSpacing(8);
    add(
        "Delete Event", "PBDel", [this] { showMessage(this, EventCommands::kOnlyDisable); },
        "Events are disabled here; the grid's menu and the Delete key delete the current one");
    add(
        "Enable", "BEnable", [this] { setActive(true); }, "Let the current event run", "Ctrl+Shift+E");
    add(
        "Disable", "BDisable", [this] { setActive(false); }, "Keep the current event from running", "Ctrl+Shift+D");
    add(
        "Test action", "BTest", [this] { testAction(); },
        "Run the current event's command once now and say how it ended", "Ctrl+R");
    add(
        "History", "PBHistory", [this] { showHistory(); }, "The current event's runs, with their output", "Ctrl+H");
    add(
        kept::kDeleteAllButton, "PBClear", [this] { clearAll(); }, "Delete every event (asks first)");
    // A hidden button with no key or tip; its action is testSave.
    add("Test save", "BTestSave", [this] { testSave(); })->setVisible(false);
    layout->addSpacing(8);
    add(
        "Set e-mail config", "PBSetEmail", [this] { editMail(); }, "The SMTP account, result mails and their security");
    layout->addStretch();
    add(
        "Hide to tray", "BHide", [this] { tray_->hideToTray(); }, "Hide the window; the tray icon brings it back",
        "Ctrl+M");
    add(
        "Exit", "BExit", [this] { close(); }, "Close the window (running commands get their time to finish)", "Ctrl+Q");
    return box;
}

QWidget* MainWindow::buildServicePanel() {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    runMode_ = named(new QLabel, "LERun");
    runMode_->setAutoFillBackground(true);
    QPalette lime = runMode_->palette();
    lime.setColor(QPalette::Window, colors::kRunLabel);
    runMode_->setPalette(lime);
    info_ = named(new QLabel("(Application only for manage service)"), "LInfo");
    installButton_ = button("Install service", "PBInstallS");
    connect(installButton_, &QPushButton::clicked, this, [this] { installOrUninstall(); });
    servicePanel_ = named(new QFrame, "PanelS");
    servicePanel_->setAutoFillBackground(true);
    servicePanel_->setFrameShape(QFrame::Panel);
    auto* panelLayout = new QHBoxLayout(servicePanel_);
    QPushButton* update = button("Update service", "PBUpdateService");
    connect(update, &QPushButton::clicked, this, [this] { updateService(); });
    panelLayout->addWidget(update);
    pendingText_ = named(new QLabel, "LPending");
    panelLayout->addWidget(pendingText_);
    serviceLog_ = button("View service log", "PBSLog");
    appLog_ = button("View application log", "PBAppLog");
    connect(serviceLog_, &QPushButton::clicked, this, [this] { viewLog(true); });
    connect(appLog_, &QPushButton::clicked, this, [this] { viewLog(false); });
    notify_ = named(new QLineEdit, "Notiemail");
    notify_->setAccessibleName("Notify e-mail");
    // editingFinished fires on Enter or loss of focus. notifyChanged ignores text equal to the
    // stored address.
    connect(notify_, &QLineEdit::editingFinished, this, [this] { notifyChanged(); });

    layout->addWidget(new QLabel("Events will run now from :"));
    layout->addWidget(runMode_);
    layout->addWidget(info_);
    layout->addWidget(installButton_);
    layout->addWidget(servicePanel_);
    layout->addWidget(serviceLog_);
    layout->addWidget(appLog_);
    layout->addStretch();
    layout->addWidget(new QLabel("Notify e-mail"));
    layout->addWidget(notify_);
    return box;
}

QWidget* MainWindow::buildStartupGroup() {
    auto* group = named(new QGroupBox("Settings for application startup"), "GBStartup");
    startWithLogin_ = named(new QCheckBox("Start after reboot windows"), "CHBReb");
    allUsers_ = named(new QCheckBox("For all users"), "CHBRebU");
    startupMode_ = named(new QComboBox, "CBReb");
    startupMode_->addItems({"Minimize (tray)", "Normal"});
    auto* layout = new QHBoxLayout(group);
    layout->addWidget(startWithLogin_);
    layout->addWidget(allUsers_);
    layout->addWidget(new QLabel("Startup mode:"));
    layout->addWidget(startupMode_);
    layout->addStretch();
    connect(startWithLogin_, &QCheckBox::clicked, this, [this] { startupChanged(); });
    connect(allUsers_, &QCheckBox::clicked, this, [this] { startupChanged(); });
    // activated fires only when the user picks an item, not when the code sets one.
    connect(startupMode_, &QComboBox::activated, this, [this] { startupChanged(); });
    return group;
}

void MainWindow::showClock() {
    // Results change without the list (a run without a kill time ends later): the
    // last-result column is looked at with the clock, every other second.
    if (++clockTicks_ % 2 == 0 && isVisible()) model_->refreshResults();
    const QDateTime now = QDateTime::currentDateTime();
    date_->setText(now.toString("dd.MM.yyyy"));
    time_->setText(now.toString("HH:mm:ss"));
}

void MainWindow::applyRunMode() {
    // The look follows the core's mode. In service mode the service panel and service log are
    // shown; otherwise the application log is.
    const bool service = core_.serviceMode();
    installButton_->setText(service ? "Uninstall service" : "Install service");
    runMode_->setText(service ? "Service" : "Application");
    info_->setVisible(service);
    servicePanel_->setVisible(service);
    serviceLog_->setVisible(service);
    appLog_->setVisible(!service);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, service ? colors::kServiceWindow : colors::kApplicationWindow);
    setPalette(palette);
    QPalette panel = servicePanel_->palette();
    // The panel's colour shows whether list changes still wait for "Update service".
    panel.setColor(QPalette::Window, core_.changesPending() ? colors::kChangesPending : colors::kNoChanges);
    servicePanel_->setPalette(panel);
    // The frame's colour in words.
    if (service) {
        // In application mode the panel is hidden, so its text is not updated.
        const std::string said = core_.serviceControl().panelText();
        // Short in the panel, whole in the tip.
        pendingText_->setText(core_.changesPending() ? "Your changes wait for \"Update service\""
                                                     : QString::fromStdString(said));
        pendingText_->setToolTip(QString::fromStdString(said));
    }
}

void MainWindow::refresh() {
    // The event a command has just made or changed, else the one that was current.
    const QString id = pendingCurrent_.isEmpty() ? currentId() : pendingCurrent_;
    pendingCurrent_.clear();
    model_->refresh();
    applyFilter();
    fitColumns();
    // An ID no longer in the list leaves the selection to ensureCurrentRow.
    if (!id.isEmpty()) selectId(id);
    ensureCurrentRow();
    applyRunMode();
}

// With no current row the index row is -1, for which idAt gives empty text.
QString MainWindow::currentId() const { return model_->idAt(grid_->currentIndex().row()); }

void MainWindow::selectId(const QString& id) {
    const int row = model_->rowOf(id);
    if (row >= 0) selectRow(row);
}

template <typename F>
void MainWindow::command(F&& body, bool dialog) {
    if (dialog) core_.pauseWatching(true);
    try {
        body();
    } catch (const std::exception& e) {
        showMessage(this, QString::fromStdString(e.what()));
    }
    // The watcher rests only while the dialog is open, whatever happened.
    if (dialog) core_.pauseWatching(false);
    refresh();
}

void MainWindow::addTimeEvent() {
    command(
        [this] {
            TimeEventDialog dialog(this);
            const LocalDateTime now = toLocalDateTime(nowStamp(SystemClock::instance()));
            TimeEventForm form = TimeEventForm::defaults(now);
            // Start time of day in milliseconds. For example, 14:05:30 gives
            // ((14*60+5)*60+30)*1000 = 50,730,000.
            form.startTimeMs = ((now.hour * 60 + now.minute) * 60 + now.second) * 1000;
            ActionFields action;
            action.name = core_.eventCommands().proposedName(EventKind::Time);
            dialog.setValues(action, form);
            if (dialog.exec() != QDialog::Accepted) return;
            // The new event's ID makes refresh() select it. A cancelled dialog leaves
            // pendingCurrent_ empty, so the previous event stays current.
            pendingCurrent_ = QString::number(core_.eventCommands().addTimeEvent(dialog.action(), dialog.form()));
        },
        true);
}

void MainWindow::addFileEvent() {
    command(
        [this] {
            FileEventDialog dialog(this);
            FileEventForm form;
            form.action.name = core_.eventCommands().proposedName(EventKind::File);
            dialog.setForm(form);
            if (dialog.exec() != QDialog::Accepted) return;
            pendingCurrent_ = QString::number(core_.eventCommands().addFileEvent(dialog.form()));
        },
        true);
}

void MainWindow::addWebEvent() {
    command(
        [this] {
            WebEventDialog dialog(this);
            WebEventForm form;
            form.action.name = core_.eventCommands().proposedName(EventKind::Web);
            dialog.setForm(form);
            if (dialog.exec() != QDialog::Accepted) return;
            pendingCurrent_ = QString::number(core_.eventCommands().addWebEvent(dialog.form()));
        },
        true);
}

void MainWindow::editEvent() {
    const QString text = currentId();
    if (text.isEmpty()) return;
    command(
        [this, id = text.toLongLong()] {
            // A record of no known kind opens no dialog, though refresh() still runs.
            const std::optional<EventKind> kind = core_.eventCommands().record(id).kind();
            if (kind == EventKind::Time) {
                TimeEventDialog dialog(this);
                const auto [action, form] = core_.eventCommands().timeEventForm(id);
                dialog.setValues(action, form);
                if (dialog.exec() == QDialog::Accepted)
                    core_.eventCommands().editTimeEvent(id, dialog.action(), dialog.form());
            } else if (kind == EventKind::File) {
                FileEventDialog dialog(this);
                dialog.setForm(core_.eventCommands().fileEventForm(id));
                if (dialog.exec() == QDialog::Accepted) core_.eventCommands().editFileEvent(id, dialog.form());
            } else if (kind == EventKind::Web) {
                WebEventDialog dialog(this);
                dialog.setForm(core_.eventCommands().webEventForm(id));
                if (dialog.exec() == QDialog::Accepted) core_.eventCommands().editWebEvent(id, dialog.form());
            }
        },
        true);
}

void MainWindow::setActive(bool enabled) {
    const QString id = currentId();
    if (id.isEmpty()) return;
    command([&] {
        enabled ? core_.eventCommands().enable(id.toLongLong()) : core_.eventCommands().disable(id.toLongLong());
    });
}

void MainWindow::deleteCurrentEvent() {
    const QString id = currentId();
    if (id.isEmpty()) return;
    command([&] {
        // The question text comes from the core. A "No" leaves the list as it is.
        if (!askYesNo(this, QString::fromStdString(core_.eventCommands().deleteQuestion(id.toLongLong())))) return;
        core_.eventCommands().deleteEvent(id.toLongLong());
    });
}

void MainWindow::clearAll() {
    // The question comes before command(), so a "No" causes no refresh at all.
    if (!askYesNo(this, EventCommands::kClearQuestion)) return;
    command([this] { core_.eventCommands().clearAll(); });
}

void MainWindow::testAction() {
    const QString id = currentId();
    if (id.isEmpty()) return;
    command([&] {
        // The test time would freeze the window: the core runs it on a thread of its
        // own and closes it when the window closes.
        QPointer<MainWindow> window(this);
        core_.eventCommands().startTestAction(id.toLongLong(), [window](const std::string& report) {
            const QString message = QString::fromStdString(report);
            QMetaObject::invokeMethod(qApp, [window, message] {
                if (window) showMessage(window, message);
            });
        });
    });
}

void MainWindow::importCrontab() {
    command(
        [this] {
            CrontabImportDialog dialog(core_, this);
            dialog.exec();
        },
        true);
}

void MainWindow::showHistory() {
    const QString id = currentId();
    RunHistory* history = core_.history();
    // Without a current event or a run history, no dialog opens.
    if (id.isEmpty() || history == nullptr) return;
    const int row = model_->rowOf(id);
    // The title's name is taken from the event's first column. The dialog is non-modal and frees
    // itself when closed.
    auto* dialog = new HistoryDialog(*history, id.toLongLong(),
                                     model_->data(model_->index(row, 0), Qt::DisplayRole).toString(), this);
    dialog->show();
}

void MainWindow::testSave() {
    command([this] {
        // Behind the hidden "Test save" button: deactivates the first event and writes its
        // schedule as text to SingleEventSaved.evt in the current directory. An empty list does
        // nothing.
        ScheduledEvents& engine = core_.engine();
        if (engine.events().count() == 0) return;
        EventCollectionItem& first = engine.events().items(0);
        first.deactivate();
        writeFileAtomically(std::filesystem::current_path() / "SingleEventSaved.evt", scheduleToText(first.schedule()));
    });
}

void MainWindow::serviceCommand(ServiceCommand which) {
    // The service manager may take seconds (a stop takes six): the window keeps
    // responding meanwhile, busy, and switches its run mode once the work is done.
    runInBackground<ServiceOutcome>(
        this, [this, which] { return core_.serviceControl().work(which); },
        [this](const TaskOutcome<ServiceOutcome>& outcome) {
            // A failure of the work itself is only shown; finish and the done callback are
            // skipped.
            if (!outcome.value) return showMessage(this, QString::fromStdString(outcome.error));
            // finish runs through command() so its errors are shown and the run mode and panel are
            // redrawn.
            command([&] { core_.serviceControl().finish(*outcome.value); });
            if (!outcome.value->message.empty()) showMessage(this, QString::fromStdString(outcome.value->message));
            // An optional callback, called after each completed service command.
            if (serviceCommandDone_) serviceCommandDone_();
        });
}

void MainWindow::installOrUninstall() {
    // The same button installs or uninstalls, depending on the current mode.
    serviceCommand(core_.serviceMode() ? ServiceCommand::Uninstall : ServiceCommand::Install);
}

void MainWindow::updateService() { serviceCommand(ServiceCommand::Update); }

void MainWindow::viewLog(bool service) {
    const std::filesystem::path log = core_.logFile(service);
    // A missing log is reported by its file name instead of being opened.
    if (!std::filesystem::exists(log)) {
        showMessage(this, QString("There is no %1 yet: nothing has been logged.")
                              .arg(QString::fromStdString(log.filename().string())));
        return;
    }
    const QString path = QString::fromStdString(log.string());
    // The user's viewer for text files, or, where there is none, a view of our own.
    if (openWithDesktop_(path)) return;
    // The window's own viewer is parented to the window and shown non-modally.
    auto* viewer = new LogViewer(path, this);
    viewer->show();
}

void MainWindow::startupChanged() {
    command([this] {
        // Any one of the three controls changing stores all three together.
        core_.settingsCommands().setStartupOptions(startWithLogin_->isChecked(), allUsers_->isChecked(),
                                                   startupMode_->currentIndex());
    });
}

void MainWindow::notifyChanged() {
    // Unchanged text causes no command and no refresh.
    if (notify_->text().toStdString() == core_.settings().notifyEmail) return;
    command([this] { core_.settingsCommands().setNotifyEmail(notify_->text().toStdString()); });
}

void MainWindow::editMail() {
    EmailDialog dialog(core_.settingsCommands(), this);
    dialog.exec();
    applyRunMode();  // a new account waits for "Update service" like a list change
}

void MainWindow::changeEvent(QEvent* event) {
    // The tray sees each window-state change before the base class handles it.
    if (event->type() == QEvent::WindowStateChange) tray_->windowStateChanged();
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The second close(), from finishClosing, is the one accepted.
    if (stopped_) return event->accept();
    event->ignore();
    // Further close requests during a stop are ignored.
    if (stopStarted_) return;
    stopStarted_ = true;
    stopping_->setVisible(true);
    // The window is disabled so no command can run while the stop goes on.
    setEnabled(false);
    core_.beginStop();
    // The runner's stop sequence goes on in the loop Qt pumps, so the window keeps
    // responding while running events get their time; it is asked now and then
    // whether it is over.
    const auto until = std::chrono::steady_clock::now() + stopWait_;
    connect(&stopPoll_, &QTimer::timeout, this, [this, until] {
        if (!core_.stopRunsDone(until)) return;
        stopPoll_.stop();
        finishClosing();
    });
    // The core is asked every 20 ms.
    stopPoll_.start(20);
}

void MainWindow::finishClosing() {
    try {
        // An error from finishStop is shown, but the window still closes.
        core_.finishStop();
    } catch (const std::exception& e) {
        showMessage(this, QString::fromStdString(e.what()));
    }
    stopped_ = true;
    close();
    // Called after the window has closed, if a callback was set.
    if (onStopped_) onStopped_();
}

MainWindow::~MainWindow() {
    // The core may outlive the window and still report a change (its runs end while
    // it stops): the report must not reach a window that is gone.
    core_.onListChanged({});
}

}  // namespace orvalo
