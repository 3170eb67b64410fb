/*
 * Builds and reads the settings dialog of a file-triggered event: an action box, the e-mail and
 * log checks, a path with a browse button, the "Execute" choice and three pairs of radio buttons
 * for the trigger, the single or looping run and the loop's end. setForm copies a FileEventForm
 * into the widgets and then applies the two visibility rules; form() reads every widget back into
 * a new FileEventForm. gbxClick and gb1Click are those rules, run both by the radio buttons'
 * toggled signals and by setForm. accept() closes the dialog only when the read-back form passes
 * its check.
 */
#include "manager/gui/file_event_dialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "manager/gui/action_fields_box.h"
#include "manager/gui/dialog_parts.h"
#include "manager/gui/window_colors.h"

namespace orvalo {

FileEventDialog::FileEventDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFSettings");
    setWindowTitle("Settings for file event");
    colour(this, colors::kApplicationWindow);
    action_ = new ActionFieldsBox;
    fname_ = named(new QLineEdit, "Fname");
    auto* browse = named(new QToolButton, "FnameButton");
    browse->setText("...");
    // The file dialog opens at the path already typed. Its result is taken only when it is not
    // empty, so a cancelled dialog leaves the field as it was.
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Path and full filename", fname_->text());
        if (!path.isEmpty()) fname_->setText(path);
    });
    cbr_ = named(new QComboBox, "CBR");
    // Index 0 means a single run and index 1 "Every". setForm and form() both map runEvery to
    // index 1, so these two items must stay in this order.
    cbr_->addItems({"One time", "Every"});

    gbx_ = named(new QGroupBox("Execute when"), "GBX");
    rbExist_ = named(new QRadioButton("exist file"), "RBExist");
    rbChange_ = named(new QRadioButton("change date/time/size"), "RBChange");
    auto* gbxLayout = new QVBoxLayout(gbx_);
    gbxLayout->addWidget(rbExist_);
    gbxLayout->addWidget(rbChange_);

    gb1_ = named(new QGroupBox("One executing event"), "GB1");
    rbOnlyOne_ = named(new QRadioButton("Only one executing event"), "RBOnlyOne");
    rbLoop_ = named(new QRadioButton("Loop"), "RBLoop");
    auto* gb1Layout = new QVBoxLayout(gb1_);
    gb1Layout->addWidget(rbOnlyOne_);
    gb1Layout->addWidget(rbLoop_);

    gb2_ = named(new QGroupBox("Loop"), "GB2");
    rbInf_ = named(new QRadioButton("Infinity"), "RBInf");
    rbNumCycles_ = named(new QRadioButton("Number of cycles to end"), "RBNUmCycles");
    eNum_ = named(new QLineEdit("1"), "ENum");
    eMin_ = named(new QLineEdit("1"), "EMin");
    eNum_->setMaximumWidth(80);
    eMin_->setMaximumWidth(80);
    auto* gb2Layout = new QGridLayout(gb2_);
    gb2Layout->addWidget(rbInf_, 0, 0);
    gb2Layout->addWidget(rbNumCycles_, 1, 0);
    gb2Layout->addWidget(eNum_, 1, 1);
    gb2Layout->addWidget(new QLabel("Loop - wait between cykles:"), 2, 0);
    auto* minutes = new QHBoxLayout;
    minutes->addWidget(eMin_);
    minutes->addWidget(new QLabel("min."));
    gb2Layout->addLayout(minutes, 2, 1);

    // Each pair is its own choice; a click runs the group's rule.
    for (auto [a, b] :
         {std::pair{rbExist_, rbChange_}, std::pair{rbOnlyOne_, rbLoop_}, std::pair{rbInf_, rbNumCycles_}}) {
        // The group makes the two buttons of a pair exclusive of each other. It is parented to the
        // dialog, so it lives as long as the buttons do.
        auto* group = new QButtonGroup(this);
        group->addButton(a);
        group->addButton(b);
    }
    // Only the first button of the pair is connected. Because the pair is exclusive, clicking
    // either button changes rbExist_'s state, and toggled fires on both checking and unchecking.
    // One connection therefore covers both buttons.
    connect(rbExist_, &QRadioButton::toggled, this, [this] { gbxClick(); });
    // The same single connection for the "one run" or "Loop" pair, whose rule is gb1Click.
    connect(rbOnlyOne_, &QRadioButton::toggled, this, [this] { gb1Click(); });

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(fname_);
    pathRow->addWidget(browse);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Path and full filename"), 0, 0);
    grid->addLayout(pathRow, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Execute"), 1, 0);
    grid->addWidget(cbr_, 1, 1);
    grid->addWidget(gbx_, 2, 0);
    grid->addWidget(gb1_, 2, 1);
    grid->addWidget(gb2_, 2, 2);
    QHBoxLayout* checks = infoChecks(email_, log_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(action_);
    layout->addLayout(checks);
    layout->addWidget(separator());
    layout->addWidget(boldLabel("File trigged conditions"));
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(okCancel(this));
    // Starts every field from a default-constructed form, so the "1" given to the cycle and minute
    // fields above lasts only until the form's own values replace it.
    setForm(FileEventForm{});
}

// The loop box is hidden, not cleared, while "Only one executing event" is checked. form() still
// reads its values.
void FileEventDialog::gb1Click() { gb2_->setVisible(!rbOnlyOne_->isChecked()); }

// With "exist file" both loop endings are offered. With "change date/time/size", "Infinity" is
// hidden and "Number of cycles to end" is checked, so a change trigger always ends up with a cycle
// count. Going back to "exist file" shows "Infinity" again but does not check it.
void FileEventDialog::gbxClick() {
    if (rbExist_->isChecked()) {
        rbInf_->setVisible(true);
        return;
    }
    rbInf_->setVisible(false);
    rbNumCycles_->setChecked(true);
}

void FileEventDialog::setForm(const FileEventForm& form) {
    action_->setFields(form.action);
    const FileCondition& c = form.condition;
    fname_->setText(QString::fromStdString(c.path));
    cbr_->setCurrentIndex(c.runEvery ? 1 : 0);
    (c.infinity ? rbInf_ : rbNumCycles_)->setChecked(true);
    (c.onExist ? rbExist_ : rbChange_)->setChecked(true);
    (c.oneExecution ? rbOnlyOne_ : rbLoop_)->setChecked(true);
    // The cycle count and the wait are kept as raw text. They are judged only by the check in
    // accept().
    eNum_->setText(QString::fromStdString(c.cycles));
    eMin_->setText(QString::fromStdString(c.loopWaitMinutes));
    email_->setChecked(c.email);
    log_->setChecked(c.log);
    // The rules are run here as well because toggled fires only when a button's state changes.
    // Loading a form that keeps rbExist_ as it was would otherwise leave the visibility stale.
    // Example: a form with infinity true and onExist false ends with "Number of cycles to end"
    // checked, so form() then reports infinity false.
    gbxClick();
    gb1Click();
}

// Every widget is read as it stands, hidden ones included. A hidden loop box still supplies
// infinity, cycles and minutes.
FileEventForm FileEventDialog::form() const {
    FileEventForm form;
    form.action = action_->fields();
    FileCondition& c = form.condition;
    c.path = fname_->text().toStdString();
    c.runEvery = cbr_->currentIndex() == 1;
    c.onExist = rbExist_->isChecked();
    c.oneExecution = rbOnlyOne_->isChecked();
    c.infinity = rbInf_->isChecked();
    c.cycles = eNum_->text().toStdString();
    c.loopWaitMinutes = eMin_->text().toStdString();
    c.email = email_->isChecked();
    c.log = log_->isChecked();
    return form;
}

void FileEventDialog::accept() {
    // The dialog stays open when passes() returns false for the check of the read-back form.
    if (passes(this, [this] { form().check(); })) QDialog::accept();
}

}  // namespace orvalo
