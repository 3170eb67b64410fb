/*
 * Builds the "Run options" dialog: eight editors in a form with a folder browse button and a note
 * below. The constructor lays the editors out first and then fills them from the given
 * RunOptionFields. fields() reads them back into a new RunOptionFields without checking anything.
 * accept() closes the dialog only when passes() accepts a step that turns those fields into
 * options, so bad values keep it open.
 */
#include "manager/gui/run_options_dialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "manager/gui/dialog_parts.h"

namespace orvalo {

namespace {

// The choices in the order of Overlap.
const char* const kOverlapChoices[] = {"Start another run beside it", "Skip the trigger",
                                       "Start when the run ends (one waits at most)", "Close the run, then start"};

// The choices of "Result mail": the settings' choice, then ResultMail in order.
const char* const kMailChoices[] = {"As the e-mail settings say", "Never", "After a failure", "After every run",
                                    "When the command prints something"};

}  // namespace

// Each editor is created with the object name passed to named(). The parent is set later, when the
// layout below takes the editor.
RunOptionsDialog::RunOptionsDialog(const RunOptionFields& fields, QWidget* parent)
    : QDialog(parent),
      folder_(named(new QLineEdit, "ERunFolder")),
      environment_(named(new QPlainTextEdit, "ERunEnv")),
      user_(named(new QLineEdit, "ERunAs")),
      umask_(named(new QLineEdit, "ERunUmask")),
      overlap_(named(new QComboBox, "CBOverlap")),
      input_(named(new QPlainTextEdit, "ERunInput")),
      mail_(named(new QComboBox, "CBRunMail")),
      mailTo_(named(new QLineEdit, "ERunMailTo")) {
    setWindowTitle("Run options");
    folder_->setPlaceholderText("the program folder (a run-as user's home)");
    environment_->setPlaceholderText("NAME=value, one per line");
    environment_->setTabChangesFocus(true);
    environment_->setMinimumHeight(90);
    user_->setPlaceholderText("whoever runs the events");
    umask_->setPlaceholderText("022");
    umask_->setMaxLength(4);
    // The validator and the length limit both allow zero to four octal digits. An empty field and
    // "0022" can be typed, but "8" cannot. Whether an empty or short umask may be stored is
    // decided by options(), not here.
    umask_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-7]{0,4}"), umask_));
    umask_->setMaximumWidth(80);
    for (const char* choice : kOverlapChoices) overlap_->addItem(choice);
    input_->setPlaceholderText("nothing: the command reads an empty input");
    input_->setTabChangesFocus(true);
    input_->setMinimumHeight(60);
    for (const char* choice : kMailChoices) mail_->addItem(choice);
    mailTo_->setPlaceholderText("the notify address");

    auto* browse = named(new QPushButton("..."), "PBRunFolder");
    browse->setAccessibleName("Choose working folder");
    // The folder picker opens at the folder already typed. Cancelling returns an empty string,
    // which leaves the field as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, "Working folder", folder_->text());
        if (!chosen.isEmpty()) folder_->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);

    auto* form = new QFormLayout;
    form->addRow("Working folder", folderRow);
    form->addRow("Environment", environment_);
    form->addRow("Run as user", user_);
    form->addRow("Umask", umask_);
    form->addRow("When it triggers while a run is going", overlap_);
    form->addRow("Standard input", input_);
    form->addRow("Result mail", mail_);
    form->addRow("Mail to", mailTo_);
    auto* note = new QLabel(
        "Every command gets PATH, HOME, USER, LOGNAME, SHELL, LANG and ORVALO_HOME, then these "
        "variables. A run-as user is taken on only by a service run by root.");
    note->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(okCancel(this));

    // The values are filled in only after every editor has been placed in the layout, so
    // sizeHint() below measures the filled dialog.
    folder_->setText(QString::fromStdString(fields.folder));
    environment_->setPlainText(QString::fromStdString(fields.environment));
    user_->setText(QString::fromStdString(fields.user));
    umask_->setText(QString::fromStdString(fields.umask));
    // The combo index is the Overlap value itself, so kOverlapChoices must stay in the order of
    // Overlap.
    overlap_->setCurrentIndex(static_cast<int>(fields.overlap));
    input_->setPlainText(QString::fromStdString(fields.input));
    // An empty mail choice shows entry 0, the settings' choice. A set value shows its ResultMail
    // number plus one, so value 0 shows entry 1 and value 3 shows entry 4.
    mail_->setCurrentIndex(fields.mail ? static_cast<int>(*fields.mail) + 1 : 0);
    mailTo_->setText(QString::fromStdString(fields.mailTo));
    // The width is fixed at 520, and the height is whatever the filled form asks for.
    resize(520, sizeHint().height());
}

void RunOptionsDialog::accept() {
    // The options built from the fields are thrown away. The call is made only so that bad values
    // fail inside passes() before the dialog can close.
    if (passes(this, [this] { fields().options(); })) QDialog::accept();
}

RunOptionFields RunOptionsDialog::fields() const {
    RunOptionFields fields;
    fields.folder = folder_->text().toStdString();
    fields.environment = environment_->toPlainText().toStdString();
    fields.user = user_->text().toStdString();
    fields.umask = umask_->text().toStdString();
    // std::max turns index -1, from a combo with no current item, into 0, the first Overlap.
    fields.overlap = static_cast<Overlap>(std::max(0, overlap_->currentIndex()));
    fields.input = input_->toPlainText().toStdString();
    // Entry 0 leaves mail empty, so the e-mail settings decide. Entry k stores ResultMail k-1,
    // which reverses the +1 used in the constructor.
    if (mail_->currentIndex() > 0) fields.mail = static_cast<ResultMail>(mail_->currentIndex() - 1);
    fields.mailTo = mailTo_->text().toStdString();
    return fields;
}

}  // namespace orvalo
