/*
 * Applies each settings change to the core's in-memory settings, hands it to the part that uses it
 * (mail notifier, runner or autostart entry), then saves Orvalo.ini through the core, so a change
 * works at once and survives a restart. The class writes ManagerCore's members directly and keeps
 * only the autostart folders and the program path the entry points at.
 */
#include "manager/core/settings_commands.h"

#include "base/error.h"
#include "base/text.h"

#include <filesystem>

#include "manager/core/manager_core.h"
#include "platform/program_folder.h"
#include "platform/program_run.h"

namespace orvalo {

// The entry points at "Orvalo" in the running executable's folder until setAutostart names another
// program.
SettingsCommands::SettingsCommands(ManagerCore& core) : core_(core), managerProgram_(executableFolder() / "Orvalo") {}

const ManagerSettings& SettingsCommands::current() const { return core_.settings_; }

void SettingsCommands::setAutostart(AutostartFolders folders, std::filesystem::path managerProgram) {
    autostart_ = std::move(folders);
    managerProgram_ = std::move(managerProgram);
}

void SettingsCommands::setStartupOptions(bool startWithLogin, bool allUsers, std::int64_t mode) {
    core_.settings_.appStart = startWithLogin;
    core_.settings_.appStartAllUsers = allUsers;
    core_.settings_.appStartMode = mode;
    // Exactly one entry afterwards, or none; a folder that cannot be written is passed over.
    removeRunEntries(autostart_);
    // Modes other than 0 and 1 are stored but write no entry; mode 0 passes "-tray", mode 1 passes
    // no argument.
    if (startWithLogin && (mode == 0 || mode == 1))
        writeRunEntry(allUsers, managerProgram_, mode == 0 ? "-tray" : "", autostart_, programFolderOverride());
    core_.saveSettings();
}

void SettingsCommands::setMailSettings(const MailSettings& mail) {
    core_.settings_.mail = mail;
    core_.mail_.setSettings(mail);
    core_.saveSettings();
}

std::string SettingsCommands::saveAndTestMail(const MailSettings& mail) {
    setMailSettings(mail);
    // The account is saved before the test, so it stays stored even when the connection fails.
    return MailNotifier::testConnection(mail);
}

void SettingsCommands::setResultMail(ResultMail mode) {
    core_.settings_.resultMail = mode;
    core_.runner_.setResultMail(mode);
    core_.saveSettings();
}

void SettingsCommands::setMetricsFile(const std::string& path) {
    // Empty clears the setting; otherwise the path must start with '/', hold no CR or LF and not
    // end in '/', so "/var/x/" is refused before anything is stored.
    if (!path.empty() &&
        (!path.starts_with('/') || path.find_first_of("\r\n") != std::string::npos || path.back() == '/'))
        throw Error("The metrics file '" + printableExcerpt(path) + "' is not an absolute path of a file");
    core_.settings_.metricsFile = path;
    core_.saveSettings();
}

void SettingsCommands::setNotifyEmail(const std::string& address) {
    core_.settings_.notifyEmail = address;
    core_.runner_.setRecipient(address);
    core_.saveSettings();
}

}  // namespace orvalo
