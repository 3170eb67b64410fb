// The manager's settings commands: start with login, the SMTP account, the
// notification address and when results are mailed. Each takes effect at once and
// saves Orvalo.ini. A facet of ManagerCore, which owns it and the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "eventlist/settings_file.h"
#include "execution/mail_notifier.h"
#include "platform/autostart_entry.h"

namespace orvalo {

class ManagerCore;

class SettingsCommands {
public:
    static constexpr const char* kMailSettingsOk = MailNotifier::kSettingsOk;

    explicit SettingsCommands(ManagerCore& core);
    SettingsCommands(const SettingsCommands&) = delete;
    SettingsCommands& operator=(const SettingsCommands&) = delete;

    // The settings as they stand (the core's).
    const ManagerSettings& current() const;
    // Start with the user's login: the autostart entry and the settings follow.
    // mode 0 starts the window hidden in the tray ("-tray"), 1 shown.
    void setStartupOptions(bool startWithLogin, bool allUsers, std::int64_t mode);
    void setAutostart(AutostartFolders folders, std::filesystem::path managerProgram);
    // The SMTP account; saved at once.
    void setMailSettings(const MailSettings& mail);
    // Saves the account, then connects to its server: kMailSettingsOk or "ERROR: "
    // and the reason.
    std::string saveAndTestMail(const MailSettings& mail);
    void setNotifyEmail(const std::string& address);
    // When a run's result is mailed to the notify address; saved at once.
    void setResultMail(ResultMail mode);
    // [METRICS] File: an absolute path, or "" for none; Error for any other text.
    void setMetricsFile(const std::string& path);

private:
    ManagerCore& core_;
    AutostartFolders autostart_ = AutostartFolders::standard();
    std::filesystem::path managerProgram_;
};

}  // namespace orvalo
