// "Run options": how an event's command runs — its working folder, its own
// variables, the user it runs as, its umask, what a trigger does while a run of it
// is going, the text it reads on its standard input and which results are mailed. A thin dialog over RunOptionFields,
// which checks the values: OK closes it only when they can be stored.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "manager/core/event_forms.h"

namespace orvalo {

class RunOptionsDialog : public QDialog {
public:
    RunOptionsDialog(const RunOptionFields& fields, QWidget* parent = nullptr);
    RunOptionFields fields() const;
    // Closes the dialog only when the values can be stored; else says which is wrong.
    void accept() override;

private:
    QLineEdit* folder_;
    QPlainTextEdit* environment_;
    QLineEdit* user_;
    QLineEdit* umask_;
    QComboBox* overlap_;
    QPlainTextEdit* input_;
    QComboBox* mail_;
    QLineEdit* mailTo_;
};

}  // namespace orvalo
