// "Setting e-mail": the SMTP account. Every way of closing it (OK, Cancel, the
// close box) keeps what was typed and saves it; "Save and Test" saves, then tries
// the server off the window's thread (busy meanwhile) and says how that went.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <functional>

#include "eventlist/settings_file.h"

namespace orvalo {

class SettingsCommands;

class EmailDialog : public QDialog {
public:
    EmailDialog(SettingsCommands& settings, QWidget* parent = nullptr);
    MailSettings fields() const;
    void done(int result) override;
    // Called once a server test has been answered (tests).
    void onTested(std::function<void()> handler) { tested_ = std::move(handler); }

private:
    void saveAndTest();

    SettingsCommands& settings_;
    QLineEdit* fromName_;
    QLineEdit* from_;
    QLineEdit* login_;
    QLineEdit* password_;
    QLineEdit* server_;
    QComboBox* resultMail_;
    QCheckBox* allowClear_;
    QLineEdit* caFile_;
    std::function<void()> tested_;
};

}  // namespace orvalo
