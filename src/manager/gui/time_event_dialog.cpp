/*
 * Builds the time event editor: action fields on top, then panels for the start, the schedule
 * type, one panel for each kind of recurrence, the daily frequency, the end and some extra
 * options. setValues() copies a TimeEventForm into the controls, and form() reads them back as
 * plain strings, indexes and flags. The actual checking happens in controlsToSchedule(). Every
 * radio button toggle runs applyRules(), which picks the recurrence page and enables only the
 * editors of each chosen option. The cron preview is rebuilt whenever the cron text, the start or
 * the time zone changes, and accept() closes only when both the action and a scratch schedule can
 * be built.
 */
#include "manager/gui/time_event_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "base/error.h"
#include "manager/core/fire_preview.h"
#include "manager/gui/action_fields_box.h"
#include "manager/gui/dialog_parts.h"
#include "manager/gui/typed_date_time.h"
#include "manager/gui/window_colors.h"

namespace orvalo {

namespace {

// The position of an entry is stored as the index value. These combos are editable, so a number
// that matches no entry can be typed instead.
const QStringList kIndexValues{"1st", "2nd", "3rd", "4th", "Last"};
// The position is stored as the monthly index type or the yearly index kind. The constructor
// preselects position 1, "weekday".
const QStringList kIndexKinds{"day",       "weekday",  "weekendday", "monday",   "tuesday",
                              "wednesday", "thursday", "friday",     "saturday", "sunday"};
// The position is stored as a month index, with position 0 being the first month of the year.
const QStringList kMonths{"januari", "february", "march",     "april",   "may",      "june",
                          "july",    "august",   "september", "october", "november", "december"};
// The position is cast to TimeEventForm::Unit, so this order must match that type. The constructor
// preselects position 2, "Minutes".
const QStringList kUnits{"Milliseconds", "Seconds", "Minutes", "Hours"};
// Both tables run Monday to Sunday, the same order as TimeEventForm::weeklyDays. Index 0 is
// Monday's check box.
const char* const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kDayControls[7] = {"cbWeeklyMon", "cbWeeklyTue", "cbWeeklyWed", "cbWeeklyThu",
                                     "cbWeeklyFri", "cbWeeklySat", "cbWeeklySun"};

// Number editors start at "1" and have no validator. Their text is stored as typed and judged only
// when a schedule is built.
QLineEdit* numberField(const char* name) {
    auto* field = named(new QLineEdit("1"), name);
    field->setMaximumWidth(70);
    return field;
}

// Picks the entry at `chosen`. An editable box also accepts free text, which readIndex() below
// keeps.
QComboBox* list(const char* name, const QStringList& entries, int chosen, bool editable = false) {
    auto* box = named(new QComboBox, name);
    box->addItems(entries);
    box->setEditable(editable);
    box->setCurrentIndex(chosen);
    return box;
}

QTimeEdit* timeField(const char* name, QTime time) {
    auto* field = named(new QTimeEdit(time), name);
    field->setDisplayFormat("HH:mm:ss");
    typeOverWholeText(field);
    return field;
}

QDateEdit* dateField(const char* name) {
    auto* field = named(new QDateEdit(QDate::currentDate()), name);
    field->setDisplayFormat("dd-MM-yyyy");
    field->setCalendarPopup(true);
    typeOverWholeText(field);
    return field;
}

QGroupBox* panel(const QString& title) {
    auto* box = new QGroupBox(title);
    colour(box, colors::kDialogPanel);
    return box;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch();
    return layout;
}

QLabel* text(const char* t) { return new QLabel(t); }

// Times are stored as milliseconds since midnight: 01:00:00 becomes 3600000, and timeOf(3600000)
// gives it back.
int msOf(const QTime& t) { return t.msecsSinceStartOfDay(); }
QTime timeOf(int ms) { return QTime::fromMSecsSinceStartOfDay(ms); }
QDate dateOf(const CalendarDay& d) { return QDate(d.year, d.month, d.day); }
CalendarDay dayOf(const QDate& d) { return {d.year(), d.month(), d.day()}; }

// The value lists: an entry, or a typed number with no entry chosen.
void showIndex(QComboBox* box, int position, const std::string& typed) {
    // A position of 0 or more picks that entry. Otherwise no entry is selected and the typed text
    // is shown, so position -1 with "3" shows "3".
    if (position >= 0) {
        box->setCurrentIndex(position);
    } else {
        box->setCurrentIndex(-1);
        box->setEditText(QString::fromStdString(typed));
    }
}
void readIndex(const QComboBox* box, int& position, std::string& typed) {
    // MatchFixedString compares whole texts without regard to letter case. So "last" matches
    // "Last" at position 4 and stores no typed text, while "3" matches nothing and stores
    // kTypedIndexValue with the text "3".
    const int chosen = box->findText(box->currentText(), Qt::MatchFixedString);
    position = chosen >= 0 ? chosen : TimeEventForm::kTypedIndexValue;
    typed = chosen >= 0 ? std::string() : box->currentText().toStdString();
}

}  // namespace

TimeEventDialog::TimeEventDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFrmScheduleEditor");
    setWindowTitle("Setting event");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    colour(this, colors::kApplicationWindow);

    action_ = new ActionFieldsBox;

    // Start and type
    auto* startBox = panel("Start timed condition");
    // Both start editors feed the cron preview through the connections made further down.
    startDate_ = dateField("dtpStartDate");
    startTime_ = timeField("dtpStartTime", QTime(0, 0));
    startBox->setLayout(row({text("Date:"), startDate_, text("Time:"), startTime_}));
    auto* typeBox = panel("Schedule type");
    auto* typeLayout = new QGridLayout(typeBox);
    // The position in these tables is the TimeEventForm::Type value, which form(), applyRules()
    // and the recurrence pages rely on. Position 0 is one-shot and position 5 is cron. With i % 3
    // as the row and i / 3 as the column, the buttons fill two columns of three.
    const char* typeNames[6] = {"rbSingleShot", "rbDaily", "rbWeekly", "rbMonthly", "rbYearly", "rbCron"};
    const char* typeTitles[6] = {"One-shot", "Daily", "Weekly", "Monthly", "Yearly", "Cron expression"};
    for (int i = 0; i < 6; ++i) {
        types_[i] = named(new QRadioButton(typeTitles[i]), typeNames[i]);
        typeLayout->addWidget(types_[i], i % 3, i / 3);
    }

    // Daily
    dailyBox_ = panel("Daily");
    dailyEveryWeekDay_ = named(new QRadioButton("Every weekday"), "rbDailyEveryWeekDay");
    dailyInterval_ = named(new QRadioButton("Every"), "rbDailyInterval");
    edDailyInterval_ = numberField("edDailyInterval");
    auto* dailyLayout = new QVBoxLayout(dailyBox_);
    dailyLayout->addWidget(dailyEveryWeekDay_);
    dailyLayout->addLayout(row({dailyInterval_, edDailyInterval_, text("day(s)")}));

    // Weekly
    weeklyBox_ = panel("Weekly");
    edWeeklyInterval_ = numberField("edWeeklyInterval");
    auto* weeklyLayout = new QGridLayout(weeklyBox_);
    weeklyLayout->addLayout(row({text("Every"), edWeeklyInterval_, text("week(s) on:")}), 0, 0, 1, 4);
    for (int i = 0; i < 7; ++i) {
        weekDays_[i] = named(new QCheckBox(kDayNames[i]), kDayControls[i]);
        // Row 1 + i / 4 and column i % 4 put Monday to Thursday on the first row of check boxes
        // and Friday to Sunday on the second.
        weeklyLayout->addWidget(weekDays_[i], 1 + i / 4, i % 4);
    }

    // Monthly
    monthlyBox_ = panel("Monthly");
    monthlyDay_ = named(new QRadioButton("Day"), "rbMonthlyDay");
    monthlyIndex_ = named(new QRadioButton("The"), "rbMonthlyEveryIndex");
    edMonthlyDay_ = numberField("edMonthlyDay");
    edMonthlyEveryMonth_ = numberField("edMonthlyEveryMonth");
    // The index value box is editable so that a number can be typed where no entry fits. The kind
    // box is not editable.
    cbMonthlyIndexValue_ = list("cbMonthlyIndexValue", kIndexValues, 0, true);
    cbMonthlyIndexType_ = list("cbMonthlyIndexType", kIndexKinds, 1);
    edMonthlyIndexInterval_ = numberField("edMonthlyIndexInterval");
    auto* monthlyLayout = new QVBoxLayout(monthlyBox_);
    monthlyLayout->addLayout(
        row({monthlyDay_, edMonthlyDay_, text("of every"), edMonthlyEveryMonth_, text("month(s)")}));
    monthlyLayout->addLayout(row({monthlyIndex_, cbMonthlyIndexValue_, cbMonthlyIndexType_, text("of every"),
                                  edMonthlyIndexInterval_, text("month(s)")}));

    // Yearly
    yearlyBox_ = panel("Yearly");
    yearlyDate_ = named(new QRadioButton("On"), "rbYearlyDate");
    yearlyIndex_ = named(new QRadioButton("The"), "rbYearlyIndex");
    edYearlyDateDay_ = numberField("edYearlyDateDay");
    cbYearlyDateMonth_ = list("cbYearlyDateMonth", kMonths, 0);
    edYearlyDateInterval_ = numberField("edYearlyDateInterval");
    cbYearlyIndexValue_ = list("cbYearlyIndexValue", kIndexValues, 0, true);
    cbYearlyIndexKind_ = list("cbYearlyIndexKind", kIndexKinds, 1);
    cbYearlyIndexMonth_ = list("cbYearlyIndexMonth", kMonths, 0);
    edYearlyIndexInterval_ = numberField("edYearlyIndexInterval");
    auto* yearlyLayout = new QVBoxLayout(yearlyBox_);
    yearlyLayout->addLayout(row({yearlyDate_, edYearlyDateDay_, text("of"), cbYearlyDateMonth_, text("of every"),
                                 edYearlyDateInterval_, text("year(s)")}));
    yearlyLayout->addLayout(row({yearlyIndex_, cbYearlyIndexValue_, cbYearlyIndexKind_, text("of"), cbYearlyIndexMonth_,
                                 text("of every"), edYearlyIndexInterval_, text("year(s)")}));

    // Cron: the expression, and its next fires as it is typed
    cronBox_ = panel("Cron expression");
    edCron_ = named(new QLineEdit, "edCron");
    edCron_->setAccessibleName("Cron expression");
    edCron_->setPlaceholderText("minute hour day month weekday, e.g. 30 2 * * 1-5, or @daily");
    edCron_->setToolTip(
        "Five fields as crontab(5) writes them: numbers, names (jan, mon), ranges, lists, steps "
        "(*/15) and *, or @hourly, @daily, @weekly, @monthly, @yearly, @reboot");
    cronPreview_ = named(new QLabel, "lblCronPreview");
    cronPreview_->setWordWrap(true);
    cronPreview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* cronLayout = new QVBoxLayout(cronBox_);
    cronLayout->addWidget(edCron_);
    cronLayout->addWidget(cronPreview_);
    // Editing the cron text, the start date or the start time refreshes the preview. Each edit
    // rebuilds the whole form.
    connect(edCron_, &QLineEdit::textChanged, this, [this] { showCronPreview(); });
    connect(startDate_, &QDateEdit::dateChanged, this, [this] { showCronPreview(); });
    connect(startTime_, &QTimeEdit::timeChanged, this, [this] { showCronPreview(); });

    // Besides the moments
    optionsBox_ = panel("Also");
    atBoot_ = named(new QCheckBox("Run at boot"), "cbAtBoot");
    atBoot_->setToolTip("Once, when the service first starts after the machine booted");
    catchUp_ = named(new QCheckBox("Catch up missed runs"), "cbCatchUp");
    catchUp_->setToolTip("A start that finds runs missed while nothing ran the event runs it once");
    edRandomDelay_ = numberField("edRandomDelay");
    edRandomDelay_->setAccessibleName("Random delay in seconds");
    edRandomDelay_->setToolTip("Each run starts up to this many seconds late, drawn anew per run (0: on time)");
    edTimeZone_ = named(new QLineEdit, "edTimeZone");
    edTimeZone_->setAccessibleName("Time zone");
    edTimeZone_->setPlaceholderText("the machine's");
    edTimeZone_->setToolTip("Read the schedule in this zone of /usr/share/zoneinfo, e.g. Europe/Prague or UTC");
    // The time zone also changes when the cron moments fall, so the preview follows it.
    connect(edTimeZone_, &QLineEdit::textChanged, this, [this] { showCronPreview(); });
    auto* optionsLayout = new QVBoxLayout(optionsBox_);
    optionsLayout->addWidget(atBoot_);
    optionsLayout->addWidget(catchUp_);
    optionsLayout->addLayout(row({text("Random delay up to"), edRandomDelay_, text("s")}));
    optionsLayout->addLayout(row({text("Time zone"), edTimeZone_}));

    // Daily frequency
    frequencyBox_ = panel("Daily frequency");
    freqOnce_ = named(new QRadioButton("Occurs once at"), "rbFreqOneshot");
    freqInterval_ = named(new QRadioButton("Occurs every"), "rbFreqInterval");
    dtpDayFreqOneshot_ = timeField("dtpDayFreqOneshot", QTime(0, 0));
    edFreqInterval_ = numberField("edFreqInterval");
    cbFreqIntervalUnit_ = list("cbFreqIntervalUnit", kUnits, 2);
    dtpFreqFrom_ = timeField("dtpFreqFrom", QTime(0, 0));
    dtpFreqTo_ = timeField("dtpFreqTo", QTime(23, 59, 59));
    auto* frequencyLayout = new QVBoxLayout(frequencyBox_);
    frequencyLayout->addLayout(row({freqOnce_, dtpDayFreqOneshot_}));
    frequencyLayout->addLayout(row({freqInterval_, edFreqInterval_, cbFreqIntervalUnit_}));
    frequencyLayout->addLayout(row({text("between"), dtpFreqFrom_, text("and"), dtpFreqTo_}));

    // End
    endBox_ = panel("End");
    // ends_ is indexed by the TimeEventForm::End values, which form() reads back by position 0 to
    // 3.
    ends_[TimeEventForm::Never] = named(new QRadioButton("Never"), "rbInfinite");
    ends_[TimeEventForm::Date] = named(new QRadioButton("Date:"), "rbDate");
    ends_[TimeEventForm::EventCount] = named(new QRadioButton("Event count"), "rbTriggerCount");
    ends_[TimeEventForm::DayCount] = named(new QRadioButton("Day count"), "rbDayCount");
    edEventCount_ = numberField("edEventCount");
    edDayCount_ = numberField("edDayCount");
    dtpEndDate_ = dateField("dtpEndDate");
    dtpEndTime_ = timeField("dtpEndTime", QTime(23, 59, 59));
    auto* endLayout = new QVBoxLayout(endBox_);
    endLayout->addWidget(ends_[TimeEventForm::Never]);
    endLayout->addLayout(row({ends_[TimeEventForm::EventCount], edEventCount_}));
    endLayout->addLayout(row({ends_[TimeEventForm::DayCount], edDayCount_}));
    endLayout->addLayout(row({ends_[TimeEventForm::Date], dtpEndDate_, text("Time:"), dtpEndTime_}));

    // Each choice is one group of radio buttons.
    const auto group = [this](std::initializer_list<QRadioButton*> buttons) {
        // A QButtonGroup is exclusive, so only one button of each group is checked at a time.
        // toggled fires both for the button turning off and for the one turning on, so a switch
        // runs applyRules() twice.
        auto* g = new QButtonGroup(this);
        for (QRadioButton* b : buttons) {
            g->addButton(b);
            connect(b, &QRadioButton::toggled, this, [this] { applyRules(); });
        }
    };
    group({types_[0], types_[1], types_[2], types_[3], types_[4], types_[5]});
    group({dailyEveryWeekDay_, dailyInterval_});
    group({monthlyDay_, monthlyIndex_});
    group({yearlyDate_, yearlyIndex_});
    group({freqOnce_, freqInterval_});
    // This group takes positions 0 to 3, which assumes the four End values are exactly 0 to 3.
    group({ends_[0], ends_[1], ends_[2], ends_[3]});

    // accept is virtual, so the OK connection below reaches this class's accept() with its checks,
    // not the bare QDialog one.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOk");
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // One size whatever is chosen: the recurrence panels share one place as big as
    // the biggest, and the panels a one-shot event has no use for keep theirs.
    recurrence_ = new QStackedWidget;
    // The blank first page makes page numbers equal type numbers: daily is page 1 and cron is page
    // 5. The stack is as big as its biggest page, so switching types never resizes the dialog.
    recurrence_->addWidget(new QWidget);  // one-shot
    for (QWidget* box : {dailyBox_, weeklyBox_, monthlyBox_, yearlyBox_, cronBox_}) {
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(box);
        pageLayout->addStretch();
        recurrence_->addWidget(page);
    }
    // Hidden boxes keep their space, so hiding the frequency and end boxes for one-shot or cron
    // leaves the layout where it is.
    for (QWidget* box : {static_cast<QWidget*>(frequencyBox_), static_cast<QWidget*>(endBox_)}) {
        QSizePolicy policy = box->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        box->setSizePolicy(policy);
    }
    // The start box spans both columns, with the type choice beside the recurrence stack.
    // Frequency spans the next row, and end and options share the last one. Column 1 takes any
    // extra width.
    auto* grid = new QGridLayout;
    grid->addWidget(startBox, 0, 0, 1, 2);
    grid->addWidget(typeBox, 1, 0);
    grid->addWidget(recurrence_, 1, 1);
    grid->addWidget(frequencyBox_, 2, 0, 1, 2);
    grid->addWidget(endBox_, 3, 0);
    grid->addWidget(optionsBox_, 3, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(action_);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // A new dialog shows the defaults built from today's date, with the remaining values given as
    // zeros.
    setValues(ActionFields{}, TimeEventForm::defaults({QDate::currentDate().year(), QDate::currentDate().month(),
                                                       QDate::currentDate().day(), 0, 0, 0, 0}));
}

// Each setChecked may fire applyRules() early, and setting the cron text refreshes the preview,
// both while other fields still hold old values. The final applyRules() call brings the page and
// the enabled states into line with all values.
void TimeEventDialog::setValues(const ActionFields& action, const TimeEventForm& f) {
    action_->setFields(action);
    startDate_->setDate(dateOf(f.startDate));
    startTime_->setTime(timeOf(f.startTimeMs));
    // f.type must lie between 0 and 5, because it indexes types_ directly. The same holds for
    // f.end with ends_ below.
    types_[f.type]->setChecked(true);
    (f.dailyEveryWeekDay ? dailyEveryWeekDay_ : dailyInterval_)->setChecked(true);
    edDailyInterval_->setText(QString::fromStdString(f.dailyInterval));
    edWeeklyInterval_->setText(QString::fromStdString(f.weeklyInterval));
    for (std::size_t i = 0; i < 7; ++i) weekDays_[i]->setChecked(f.weeklyDays[i]);
    (f.monthlyByDay ? monthlyDay_ : monthlyIndex_)->setChecked(true);
    edMonthlyDay_->setText(QString::fromStdString(f.monthlyDay));
    edMonthlyEveryMonth_->setText(QString::fromStdString(f.monthlyEveryMonth));
    // A typed index value (a negative position) shows its text instead of an entry.
    showIndex(cbMonthlyIndexValue_, f.monthlyIndexValue, f.monthlyIndexText);
    cbMonthlyIndexType_->setCurrentIndex(f.monthlyIndexType);
    edMonthlyIndexInterval_->setText(QString::fromStdString(f.monthlyIndexInterval));
    (f.yearlyByDate ? yearlyDate_ : yearlyIndex_)->setChecked(true);
    edYearlyDateDay_->setText(QString::fromStdString(f.yearlyDateDay));
    cbYearlyDateMonth_->setCurrentIndex(f.yearlyDateMonth);
    edYearlyDateInterval_->setText(QString::fromStdString(f.yearlyDateInterval));
    showIndex(cbYearlyIndexValue_, f.yearlyIndexValue, f.yearlyIndexText);
    cbYearlyIndexKind_->setCurrentIndex(f.yearlyIndexKind);
    cbYearlyIndexMonth_->setCurrentIndex(f.yearlyIndexMonth);
    edYearlyIndexInterval_->setText(QString::fromStdString(f.yearlyIndexInterval));
    (f.freqOnce ? freqOnce_ : freqInterval_)->setChecked(true);
    dtpDayFreqOneshot_->setTime(timeOf(f.freqOnceTimeMs));
    edFreqInterval_->setText(QString::fromStdString(f.freqInterval));
    cbFreqIntervalUnit_->setCurrentIndex(f.freqIntervalUnit);
    dtpFreqFrom_->setTime(timeOf(f.freqFromMs));
    dtpFreqTo_->setTime(timeOf(f.freqToMs));
    ends_[f.end]->setChecked(true);
    edEventCount_->setText(QString::fromStdString(f.eventCount));
    edDayCount_->setText(QString::fromStdString(f.dayCount));
    dtpEndDate_->setDate(dateOf(f.endDate));
    dtpEndTime_->setTime(timeOf(f.endTimeMs));
    edCron_->setText(QString::fromStdString(f.cron));
    atBoot_->setChecked(f.atBoot);
    catchUp_->setChecked(f.catchUp);
    edRandomDelay_->setText(QString::fromStdString(f.randomDelay));
    edTimeZone_->setText(QString::fromStdString(f.timeZone));
    applyRules();
}

ActionFields TimeEventDialog::action() const { return action_->fields(); }

// Reads every control, including those of types not chosen, so they survive a type switch. Nothing
// is checked here.
TimeEventForm TimeEventDialog::form() const {
    TimeEventForm f;
    f.startDate = dayOf(startDate_->date());
    f.startTimeMs = msOf(startTime_->time());
    // When no type button is checked, f.type keeps the value a default-built TimeEventForm has.
    // The end choice below works the same way.
    for (int i = 0; i < 6; ++i)
        if (types_[i]->isChecked()) f.type = static_cast<TimeEventForm::Type>(i);
    f.dailyEveryWeekDay = dailyEveryWeekDay_->isChecked();
    f.dailyInterval = edDailyInterval_->text().toStdString();
    f.weeklyInterval = edWeeklyInterval_->text().toStdString();
    for (std::size_t i = 0; i < 7; ++i) f.weeklyDays[i] = weekDays_[i]->isChecked();
    f.monthlyByDay = monthlyDay_->isChecked();
    f.monthlyDay = edMonthlyDay_->text().toStdString();
    f.monthlyEveryMonth = edMonthlyEveryMonth_->text().toStdString();
    // Entry positions or typed numbers come back through readIndex(), which mirrors showIndex() in
    // setValues().
    readIndex(cbMonthlyIndexValue_, f.monthlyIndexValue, f.monthlyIndexText);
    f.monthlyIndexType = cbMonthlyIndexType_->currentIndex();
    f.monthlyIndexInterval = edMonthlyIndexInterval_->text().toStdString();
    f.yearlyByDate = yearlyDate_->isChecked();
    f.yearlyDateDay = edYearlyDateDay_->text().toStdString();
    f.yearlyDateMonth = cbYearlyDateMonth_->currentIndex();
    f.yearlyDateInterval = edYearlyDateInterval_->text().toStdString();
    readIndex(cbYearlyIndexValue_, f.yearlyIndexValue, f.yearlyIndexText);
    f.yearlyIndexKind = cbYearlyIndexKind_->currentIndex();
    f.yearlyIndexMonth = cbYearlyIndexMonth_->currentIndex();
    f.yearlyIndexInterval = edYearlyIndexInterval_->text().toStdString();
    f.freqOnce = freqOnce_->isChecked();
    f.freqOnceTimeMs = msOf(dtpDayFreqOneshot_->time());
    f.freqInterval = edFreqInterval_->text().toStdString();
    f.freqIntervalUnit = static_cast<TimeEventForm::Unit>(cbFreqIntervalUnit_->currentIndex());
    f.freqFromMs = msOf(dtpFreqFrom_->time());
    f.freqToMs = msOf(dtpFreqTo_->time());
    for (int i = 0; i < 4; ++i)
        if (ends_[i]->isChecked()) f.end = static_cast<TimeEventForm::End>(i);
    f.eventCount = edEventCount_->text().toStdString();
    f.dayCount = edDayCount_->text().toStdString();
    f.endDate = dayOf(dtpEndDate_->date());
    f.endTimeMs = msOf(dtpEndTime_->time());
    f.cron = edCron_->text().toStdString();
    f.atBoot = atBoot_->isChecked();
    f.catchUp = catchUp_->isChecked();
    f.randomDelay = edRandomDelay_->text().toStdString();
    f.timeZone = edTimeZone_->text().toStdString();
    return f;
}

// Builds a schedule from the whole form with the type forced to cron, so the preview works even
// before cron is chosen. It shows up to five next fires from now, the boot-only case, the reason
// no moment comes, or the error text when building throws.
void TimeEventDialog::showCronPreview() {
    TimeEventForm f = form();
    f.type = TimeEventForm::Cron;
    QString preview;
    try {
        Schedule schedule(SystemClock::instance());
        controlsToSchedule(f, schedule);
        const std::vector<ScheduleStamp> fires = upcomingFires(schedule, nowStamp(SystemClock::instance()), 5);
        for (const ScheduleStamp& fire : fires)
            preview += (preview.isEmpty() ? "Next: " : ", ") + QString::fromStdString(momentText(fire)).left(16);
        if (fires.empty())
            preview = schedule.bootOnly()
                          ? QString("Runs at boot only")
                          : "No moment comes: " +
                                QString::fromStdString(whyNoFire(schedule, nowStamp(SystemClock::instance())));
    } catch (const std::exception& e) {
        preview = QString::fromStdString(e.what());
    }
    cronPreview_->setText(preview);
}

// The checked type picks the recurrence page with the same number. The frequency box shows only
// for daily to yearly, and the end box is hidden only for one-shot. Each editor is enabled only
// while its own radio button is checked.
void TimeEventDialog::applyRules() {
    const bool oneShot = types_[TimeEventForm::OneShot]->isChecked();
    const bool cron = types_[TimeEventForm::Cron]->isChecked();
    for (int type = 0; type < 6; ++type)
        if (types_[type]->isChecked()) recurrence_->setCurrentIndex(type);
    // Choosing cron builds its preview at once, since the preview is otherwise rebuilt only on
    // edits.
    if (cron) showCronPreview();
    edDailyInterval_->setEnabled(dailyInterval_->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{edMonthlyDay_, edMonthlyEveryMonth_})
        w->setEnabled(monthlyDay_->isChecked());
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbMonthlyIndexValue_, cbMonthlyIndexType_, edMonthlyIndexInterval_})
        w->setEnabled(monthlyIndex_->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{edYearlyDateDay_, cbYearlyDateMonth_, edYearlyDateInterval_})
        w->setEnabled(yearlyDate_->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{cbYearlyIndexValue_, cbYearlyIndexKind_, cbYearlyIndexMonth_,
                                                      edYearlyIndexInterval_})
        w->setEnabled(yearlyIndex_->isChecked());
    frequencyBox_->setVisible(!oneShot && !cron);
    endBox_->setVisible(!oneShot);
    dtpDayFreqOneshot_->setEnabled(freqOnce_->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{edFreqInterval_, cbFreqIntervalUnit_, dtpFreqFrom_, dtpFreqTo_})
        w->setEnabled(freqInterval_->isChecked());
    edEventCount_->setEnabled(ends_[TimeEventForm::EventCount]->isChecked());
    edDayCount_->setEnabled(ends_[TimeEventForm::DayCount]->isChecked());
    dtpEndDate_->setEnabled(ends_[TimeEventForm::Date]->isChecked());
    dtpEndTime_->setEnabled(ends_[TimeEventForm::Date]->isChecked());
}

// Both steps run only for their checks, and their results are thrown away. A bad action or
// schedule fails inside passes(), and OK leaves the dialog open.
void TimeEventDialog::accept() {
    if (passes(this, [this] {
            action().action();
            Schedule scratch(SystemClock::instance());
            controlsToSchedule(form(), scratch);
        }))
        QDialog::accept();
}

}  // namespace orvalo
