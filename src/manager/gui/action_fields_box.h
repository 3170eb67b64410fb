// The fields every event dialog has at its top: "Action name", "Execute command",
// "Kill event after" and "Mode start as :", and the "Run options..." button that
// opens how the command runs (run_options_dialog.h).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "manager/core/event_forms.h"

namespace orvalo {

class ActionFieldsBox : public QWidget {
public:
    explicit ActionFieldsBox(QWidget* parent = nullptr);
    void setFields(const ActionFields& fields);
    ActionFields fields() const;

private:
    void editRunOptions();
    void showRunOptions();

    QLineEdit* name_;
    QLineEdit* command_;
    QLineEdit* minutes_;
    QComboBox* startMode_;
    QPushButton* runOptions_;
    RunOptionFields run_;
};

// A bold label, as the dialogs show their captions.
QWidget* boldLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace orvalo
