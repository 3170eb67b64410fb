// "Import crontab...": the user's crontab (or a chosen file) read as orvaloctl
// import-crontab reads it, the report of what would be added shown first, and the
// events added only when "Add" is pressed; the report then names them.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "manager/core/manager_core.h"

namespace orvalo {

class CrontabImportDialog : public QDialog {
public:
    // Starts with `crontab -l`; its error is shown in place of a report.
    explicit CrontabImportDialog(ManagerCore& core, QWidget* parent = nullptr);
    // Shows what importing the text would add (the window's tests give it here).
    void setCrontab(const QString& source, std::string text, const std::string& path = "");

private:
    void chooseFile();
    void add();

    ManagerCore& core_;
    std::string crontab_;
    bool system_ = false;
    std::string runAs_;                 // a user's crontab that root imports runs as its owner
    std::string fileName_ = "crontab";  // the file's name, which names the events
    QLabel* source_;
    QPlainTextEdit* report_;
    QCheckBox* enable_;
    QPushButton* add_;
    QPushButton* close_;
};

}  // namespace orvalo
