/*
 * Edits the SMTP account and the result-mail choice and stores them through SettingsCommands. The
 * constructor fills the fields from settings_.current(). fields() reads them back into a
 * MailSettings but leaves out the result-mail choice, which done() stores on its own. saveAndTest
 * stores the fields first and starts the connection test in the background only if that store
 * passes; the test's answer is then shown from the window's thread.
 */
#include "manager/gui/email_dialog.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "execution/mail_notifier.h"
#include "manager/core/settings_commands.h"
#include "manager/gui/background_task.h"
#include "manager/gui/dialog_parts.h"
#include "manager/gui/messages.h"

namespace orvalo {

EmailDialog::EmailDialog(SettingsCommands& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      fromName_(named(new QLineEdit, "FromName")),
      from_(named(new QLineEdit, "From")),
      login_(named(new QLineEdit, "Login")),
      password_(named(new QLineEdit, "Passw")),
      server_(named(new QLineEdit, "EESMTP")) {
    setObjectName("TFSetEml");
    setWindowTitle("Setting e-mail");
    resize(335, 347);
    password_->setEchoMode(QLineEdit::Password);
    const MailSettings& mail = settings_.current().mail;
    fromName_->setText(QString::fromStdString(mail.senderName));
    from_->setText(QString::fromStdString(mail.senderEmail));
    login_->setText(QString::fromStdString(mail.login));
    password_->setText(QString::fromStdString(mail.password));
    server_->setText(QString::fromStdString(mail.smtpServer));

    resultMail_ = named(new QComboBox, "CBResultMail");
    resultMail_->addItems({"never", "when the result changes (hourly while failing)", "after every run"});
    // The combo's positions follow the ResultMail values in order, so the enum serves as the index
    // here and is cast back in done().
    resultMail_->setCurrentIndex(static_cast<int>(settings_.current().resultMail));
    allowClear_ =
        named(new QCheckBox("Send the login and result mails in clear when the server offers no TLS"), "CBAllowClear");
    allowClear_->setChecked(mail.allowClear);
    allowClear_->setToolTip("Off: a login and a run's result go over TLS only (STARTTLS, or smtps:// and port 465)");
    caFile_ = named(new QLineEdit(QString::fromStdString(mail.caFile)), "ECAFile");
    caFile_->setPlaceholderText("the system's certificates only");

    auto* form = new QFormLayout;
    form->addRow("Sender name", fromName_);
    form->addRow("Sender e-mail adress", from_);
    form->addRow("Login", login_);
    form->addRow("Password", password_);
    form->addRow("Server SMTP", server_);
    form->addRow("Mail each run's result", resultMail_);
    form->addRow(allowClear_);
    form->addRow("Trusted CA file (PEM)", caFile_);
    auto* test = named(new QPushButton("Save and Test"), "PBSaveTest");
    connect(test, &QPushButton::clicked, this, [this] { saveAndTest(); });
    auto* buttons = okCancel(this);
    buttons->insertWidget(0, test);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
}

MailSettings EmailDialog::fields() const {
    MailSettings mail;
    mail.senderName = fromName_->text().toStdString();
    mail.senderEmail = from_->text().toStdString();
    mail.login = login_->text().toStdString();
    mail.password = password_->text().toStdString();
    mail.smtpServer = server_->text().toStdString();
    mail.allowClear = allowClear_->isChecked();
    mail.caFile = caFile_->text().toStdString();
    return mail;
}

void EmailDialog::saveAndTest() {
    const MailSettings mail = fields();
    // When passes reports that storing failed, no server test is started.
    if (!passes(this, [&] { settings_.setMailSettings(mail); })) return;
    // A server that does not answer takes its time limits: the dialog stays alive.
    runInBackground<std::string>(
        this, [mail] { return MailNotifier::testConnection(mail); },
        [this](const TaskOutcome<std::string>& outcome) {
            // On success the text the test returned is shown; otherwise the error message is
            // shown.
            showMessage(this, QString::fromStdString(outcome.value ? *outcome.value : outcome.error));
            // tested_ may be empty; without a handler nothing more happens after the message.
            if (tested_) tested_();
        });
}

void EmailDialog::done(int result) {
    // Cancel keeps what was typed, as OK does.
    passes(this, [this] {
        settings_.setMailSettings(fields());
        settings_.setResultMail(static_cast<ResultMail>(resultMail_->currentIndex()));
    });
    QDialog::done(result);
}

}  // namespace orvalo
