/*
 * Previews and then performs the import of crontab text into the core's events. setCrontab stores
 * the text together with how it is to be read (system flag, run-as user, file name) and runs
 * importCrontabText as a preview, which fills the count, the report and the Add button. add()
 * repeats that call with the stored members, so it imports the same text with the same reading the
 * preview showed.
 */
#include "manager/gui/crontab_import_dialog.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "manager/core/crontab_file.h"
#include "manager/core/crontab_import.h"
#include "manager/gui/messages.h"

namespace orvalo {

CrontabImportDialog::CrontabImportDialog(ManagerCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle("Import crontab");
    resize(720, 420);
    auto* layout = new QVBoxLayout(this);
    source_ = new QLabel;
    source_->setObjectName("LCrontabSource");
    source_->setWordWrap(true);
    report_ = new QPlainTextEdit;
    report_->setObjectName("ECrontabReport");
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    enable_ = new QCheckBox("Enable the events added");
    enable_->setObjectName("CBCrontabEnable");
    auto* choose = new QPushButton("Choose file...");
    choose->setObjectName("PBCrontabFile");
    add_ = new QPushButton("Add");
    add_->setObjectName("PBCrontabAdd");
    close_ = new QPushButton("Cancel");
    close_->setObjectName("PBCrontabClose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(choose);
    buttons->addWidget(enable_);
    buttons->addStretch();
    buttons->addWidget(add_);
    buttons->addWidget(close_);
    layout->addWidget(source_);
    layout->addWidget(report_);
    layout->addLayout(buttons);
    connect(choose, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    // If `crontab -l` fails, its message replaces the source line and Add is disabled; the dialog
    // still opens, so a file can be chosen.
    try {
        setCrontab("Your crontab (crontab -l)", userCrontab());
    } catch (const std::exception& e) {
        source_->setText(QString::fromStdString(e.what()));
        add_->setEnabled(false);
    }
}

void CrontabImportDialog::setCrontab(const QString& source, std::string text, const std::string& path) {
    crontab_ = std::move(text);
    // A file of /etc/cron.d or /etc/crontab names the user of each job; another
    // user's file that root imports runs as its owner.
    const CrontabReading reading = crontabReading(path, false);
    system_ = reading.system;
    runAs_ = reading.runAs;
    fileName_ = reading.source;
    // This preview call differs from add()'s only in its two flags, which add() sets to true and
    // to the Enable check box.
    const CrontabImport preview = importCrontabText(&core_, crontab_, false, false, system_, runAs_, fileName_);
    source_->setText(source + (reading.note.empty() ? QString() : " (" + QString::fromStdString(reading.note) + ")") +
                     QString(": %1 event(s) would be added").arg(preview.events) +
                     (preview.missed ? QString(", some lines cannot come in (see below)") : QString()));
    report_->setPlainText(QString::fromStdString(preview.report));
    add_->setText(QString("Add %1 event(s)").arg(preview.events));
    // A text that yields nothing to add, for example an empty crontab giving 0 events, leaves Add
    // disabled.
    add_->setEnabled(preview.events > 0);
    // After an earlier import set "Close", a new preview puts back "Cancel", because nothing of
    // this new text has been added yet.
    close_->setText("Cancel");
}

void CrontabImportDialog::chooseFile() {
    const QString path = QFileDialog::getOpenFileName(this, "Import crontab");
    // An empty path means the file dialog was cancelled; the current preview stays.
    if (path.isEmpty()) return;
    try {
        setCrontab(path, crontabFile(path.toStdString()), path.toStdString());
    } catch (const std::exception& e) {
        // When the file cannot be read, crontabFile throws before setCrontab runs, so the previous
        // text and preview stay in place.
        showMessage(this, QString::fromStdString(e.what()));
    }
}

void CrontabImportDialog::add() {
    const CrontabImport done =
        importCrontabText(&core_, crontab_, true, enable_->isChecked(), system_, runAs_, fileName_);
    source_->setText(QString("%1 event(s) added").arg(done.events));
    report_->setPlainText(QString::fromStdString(done.report));
    // Add stays disabled after one import, so the same text cannot be added twice; choosing
    // another file turns it back on through setCrontab.
    add_->setEnabled(false);
    close_->setText("Close");
}

}  // namespace orvalo
