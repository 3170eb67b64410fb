/*
 * Builds the grid of action name, command, kill minutes and start mode at the top of an event
 * dialog, and moves their values to and from an ActionFields. setFields fills the widgets and
 * copies the run options into run_; after that, only the Run options dialog changes run_. fields()
 * reads everything back. showRunOptions must follow every change of run_ so that the button's
 * caption and tooltip describe the options now held.
 */
#include "manager/gui/action_fields_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QRegularExpressionValidator>

#include "manager/core/run_description.h"
#include "manager/gui/run_options_dialog.h"

namespace orvalo {

// The label starts from its own default font with only the bold flag set, so it keeps the dialog's
// font family and size.
QWidget* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

ActionFieldsBox::ActionFieldsBox(QWidget* parent)
    : QWidget(parent),
      name_(new QLineEdit),
      command_(new QLineEdit),
      minutes_(new QLineEdit),
      startMode_(new QComboBox),
      runOptions_(new QPushButton("Run options...")) {
    name_->setObjectName("EName");
    command_->setObjectName("EAct");
    minutes_->setObjectName("CMin");
    startMode_->setObjectName("CBStart");
    minutes_->setMaxLength(10);
    // The validator accepts only zero to ten digits, with no sign or separator, so the field can
    // be empty; fields() then reports it as "0".
    minutes_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), minutes_));
    minutes_->setText("0");
    minutes_->setMaximumWidth(110);
    startMode_->addItems({"Normal", "Hide", "Minimize"});
    runOptions_->setObjectName("PBRunOptions");
    connect(runOptions_, &QPushButton::clicked, this, [this] { editRunOptions(); });
    // Called before the layout is built so that the button's caption already matches the
    // default-constructed run_ when the dialog first shows.
    showRunOptions();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(boldLabel("Action name"), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 3);
    grid->addWidget(boldLabel("Execute command"), 1, 0);
    grid->addWidget(command_, 1, 1, 1, 3);
    grid->addWidget(boldLabel("Kill event after"), 2, 0);
    auto* minutesRow = new QHBoxLayout;
    minutesRow->addWidget(minutes_);
    minutesRow->addWidget(boldLabel("minutes "));
    minutesRow->addStretch();
    grid->addLayout(minutesRow, 2, 1);
    grid->addWidget(boldLabel("Mode start as :"), 2, 2, Qt::AlignRight);
    grid->addWidget(startMode_, 2, 3);
    // The note spans columns 1 and 2 under the minutes field, leaving column 3 for the Run options
    // button beside it.
    grid->addWidget(new QLabel(" 0 - never ending, ends only before starts new event time"), 3, 1, 1, 2);
    grid->addWidget(runOptions_, 3, 3);
    grid->setColumnStretch(1, 1);
}

void ActionFieldsBox::setFields(const ActionFields& fields) {
    name_->setText(QString::fromStdString(fields.name));
    command_->setText(QString::fromStdString(fields.commandLine));
    minutes_->setText(QString::fromStdString(fields.killMinutes));
    // A stored mode that is not in the list leaves the list without a choice.
    startMode_->setCurrentIndex(startMode_->findText(QString::fromStdString(fields.startMode), Qt::MatchFixedString));
    run_ = fields.run;
    showRunOptions();
}

void ActionFieldsBox::editRunOptions() {
    RunOptionsDialog dialog(run_, this);
    // A cancelled dialog leaves run_ and the button as they were.
    if (dialog.exec() != QDialog::Accepted) return;
    run_ = dialog.fields();
    showRunOptions();
}

void ActionFieldsBox::showRunOptions() {
    // The button says when the event does not run the default way, and how it runs.
    try {
        // options() can throw for fields that do not make valid options; the catch below then
        // shows the error as the tooltip instead of a description.
        const RunOptions options = run_.options();
        runOptions_->setText(options == RunOptions{} ? "Run options..." : "Run options (set)...");
        runOptions_->setToolTip(QString::fromStdString("Runs " + describeRunOptions(options)));
    } catch (const std::exception& e) {
        runOptions_->setText("Run options (to mend)...");
        runOptions_->setToolTip(QString::fromStdString(e.what()));
    }
}

ActionFields ActionFieldsBox::fields() const {
    ActionFields fields;
    fields.name = name_->text().toStdString();
    fields.commandLine = command_->text().toStdString();
    // An empty minutes field is read as "0", the never-ending value that the note under the field
    // names.
    fields.killMinutes = minutes_->text().isEmpty() ? "0" : minutes_->text().toStdString();
    // With no item chosen (index -1) the mode is returned empty rather than as currentText's
    // value.
    fields.startMode = startMode_->currentIndex() < 0 ? "" : startMode_->currentText().toStdString();
    fields.run = run_;
    return fields;
}

}  // namespace orvalo
