/*
 * Reads and writes the INI settings file through IniDocument, turning its keys into
 * ManagerSettings or the service's subset. Both readers use load and the same per-part helpers. So
 * the manager and the service parse each key alike and fall back to the same defaults for missing,
 * non-positive or unknown values. writeManager edits the loaded document rather than a fresh one,
 * then replaces the file in one atomic write.
 */
#include "eventlist/settings_file.h"

#include <algorithm>

#include "base/error.h"
#include "eventlist/ini_document.h"
#include "platform/atomic_file.h"

namespace orvalo {

namespace {

constexpr const char* kMain = "MAIN";
constexpr const char* kMail = "MAIL";
constexpr const char* kHistory = "HISTORY";
constexpr const char* kMetrics = "METRICS";

// When readWholeFile reports no file, an empty document comes back, so every read falls back to
// its default. An IoError gives the same result unless strictly is set; then it is rethrown.
IniDocument load(const std::filesystem::path& path, bool strictly = false) {
    std::string text;
    try {
        if (!readWholeFile(path, text)) return {};
    } catch (const IoError&) {
        if (strictly) throw;
        return {};  // unreadable: the defaults apply
    }
    return IniDocument::parse(text);
}

MailSettings readMail(const IniDocument& ini) {
    MailSettings mail;
    mail.senderEmail = ini.readString(kMail, "EEmail", "");
    mail.password = ini.readString(kMail, "EPSW", "");
    mail.senderName = ini.readString(kMail, "EJm", "");
    mail.login = ini.readString(kMail, "ELogin", "");
    mail.smtpServer = ini.readString(kMail, "ESMTP", "");
    mail.allowClear = ini.readBool(kMail, "AllowClear", false);
    mail.caFile = ini.readString(kMail, "CAFile", "");
    return mail;
}

ResultMail readResultMail(const IniDocument& ini) {
    // An unknown value, such as "Always" with a capital, reads as never.
    return resultMailOf(ini.readString(kMail, "ResultMail", "never")).value_or(ResultMail::Never);
}

HistoryLimits readHistory(const IniDocument& ini) {
    HistoryLimits limits;
    // A missing key, zero or a negative number keeps the default: DaysKept=0 or DaysKept=-5 reads
    // as 90.
    const auto positive = [&](const char* key, long long fallback) {
        const long long value = ini.readInteger(kHistory, key, fallback);
        return value > 0 ? value : fallback;
    };
    limits.outputBytes = positive("OutputBytes", limits.outputBytes);
    limits.runsPerEvent = positive("RunsPerEvent", limits.runsPerEvent);
    limits.daysKept = positive("DaysKept", limits.daysKept);
    // MaxMB is also capped at 1LL << 30.
    limits.maxMegabytes = std::min(positive("MaxMB", limits.maxMegabytes), 1LL << 30);
    return limits;
}

long long readRunLimit(const IniDocument& ini, const char* key) {
    // Zero or a negative value reads as 0, which the header gives as the machine's own limit.
    const long long value = ini.readInteger(kRunsSection, key, 0);
    return value > 0 ? value : 0;
}

// Only an absolute path is a place to keep the metrics: a relative one would depend
// on where the service was started.
std::string readMetricsFile(const IniDocument& ini) {
    // A value holding CR or LF is refused as well and gives empty, meaning no metrics file.
    const std::string file = ini.readString(kMetrics, "File", "");
    return file.starts_with('/') && file.find_first_of("\r\n") == std::string::npos ? file : std::string();
}

// Keys beyond the original ten are written only when they say something: a file
// that never used them keeps its ten keys.
void writeExtra(IniDocument& ini, const char* section, const char* key, const std::string& value,
                const std::string& fallback) {
    // A key already in the file is rewritten even when it is back at its default. So setting a
    // value back to the default replaces the old value in the file.
    if (value != fallback || ini.value(section, key)) ini.writeString(section, key, value);
}

}  // namespace

const char* resultMailName(ResultMail mode) {
    switch (mode) {
        case ResultMail::Failure: return "failure";
        case ResultMail::Always: return "always";
        case ResultMail::Output: return "output";
        // Any value outside the three named cases, Never included, gives "never".
        default: return "never";
    }
}

std::optional<ResultMail> resultMailOf(std::string_view text) {
    // Compares exactly, case included, against the names resultMailName gives.
    for (const ResultMail mode : {ResultMail::Never, ResultMail::Failure, ResultMail::Always, ResultMail::Output})
        if (text == resultMailName(mode)) return mode;
    return std::nullopt;
}

ManagerSettings SettingsFile::readManager() const {
    const IniDocument ini = load(path_);
    ManagerSettings settings;
    settings.serviceActive = ini.readBool(kMain, "Service_Active", false);
    settings.appStart = ini.readBool(kMain, "App_start", false);
    settings.appStartAllUsers = ini.readBool(kMain, "App_startu", false);
    settings.appStartMode = ini.readInteger(kMain, "App_start_t", 0);
    settings.notifyEmail = ini.readString(kMain, "email", "");
    settings.mail = readMail(ini);
    settings.resultMail = readResultMail(ini);
    settings.history = readHistory(ini);
    settings.maxRuns = readRunLimit(ini, "MaxRuns");
    settings.maxCommands = readRunLimit(ini, "MaxCommands");
    settings.metricsFile = readMetricsFile(ini);
    return settings;
}

void SettingsFile::writeManager(const ManagerSettings& settings) const {
    // Loads without strictly, so an unreadable file is rewritten from an empty document instead of
    // stopping the save.
    IniDocument ini = load(path_);
    ini.writeBool(kMain, "Service_Active", settings.serviceActive);
    ini.writeBool(kMain, "App_start", settings.appStart);
    ini.writeBool(kMain, "App_startu", settings.appStartAllUsers);
    ini.writeInteger(kMain, "App_start_t", settings.appStartMode);
    ini.writeString(kMain, "email", settings.notifyEmail);
    ini.writeString(kMail, "EEmail", settings.mail.senderEmail);
    ini.writeString(kMail, "EPSW", settings.mail.password);
    ini.writeString(kMail, "EJm", settings.mail.senderName);
    ini.writeString(kMail, "ELogin", settings.mail.login);
    ini.writeString(kMail, "ESMTP", settings.mail.smtpServer);
    writeExtra(ini, kMail, "AllowClear", settings.mail.allowClear ? "1" : "0", "0");
    writeExtra(ini, kMail, "CAFile", settings.mail.caFile, "");
    // Each history and run key is written only when it differs from a default-built HistoryLimits
    // or from 0, or when it is already present.
    const HistoryLimits defaults;
    writeExtra(ini, kMail, "ResultMail", resultMailName(settings.resultMail), "never");
    writeExtra(ini, kHistory, "OutputBytes", std::to_string(settings.history.outputBytes),
               std::to_string(defaults.outputBytes));
    writeExtra(ini, kHistory, "RunsPerEvent", std::to_string(settings.history.runsPerEvent),
               std::to_string(defaults.runsPerEvent));
    writeExtra(ini, kHistory, "DaysKept", std::to_string(settings.history.daysKept), std::to_string(defaults.daysKept));
    writeExtra(ini, kHistory, "MaxMB", std::to_string(settings.history.maxMegabytes),
               std::to_string(defaults.maxMegabytes));
    writeExtra(ini, kRunsSection, "MaxRuns", std::to_string(settings.maxRuns), "0");
    writeExtra(ini, kRunsSection, "MaxCommands", std::to_string(settings.maxCommands), "0");
    writeExtra(ini, kMetrics, "File", settings.metricsFile, "");
    try {
        // Any IoError from the atomic write becomes an Error naming the path.
        writeFileAtomically(path_, ini.text(), 0600, FileModes::Always);  // it holds the password
    } catch (const IoError&) {
        throw Error("Unable to write to " + path_.string());
    }
}

ServiceMailSettings SettingsFile::readService(bool strictly) const {
    // Uses the same helpers as readManager, so both see the same values for the shared keys.
    const IniDocument ini = load(path_, strictly);
    return {ini.readString(kMain, "email", ""),
            readMail(ini),
            readResultMail(ini),
            readHistory(ini),
            readRunLimit(ini, "MaxRuns"),
            readRunLimit(ini, "MaxCommands"),
            readMetricsFile(ini)};
}

}  // namespace orvalo
