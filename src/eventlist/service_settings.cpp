/*
 * Reduces the settings to the keys a service uses, and compares two such sets. keysOf lists those
 * keys in one fixed order with text values. Both the fingerprint and the change list walk that
 * list, so a key listed there counts in both.
 */
#include "eventlist/service_settings.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace orvalo {

namespace {

struct Key {
    const char* name;
    std::string value;
    bool secret = false;
};

// Only the password entry is marked secret. Numbers and the flag become text here, so every value
// is compared as a string.
std::vector<Key> keysOf(const ServiceMailSettings& s) {
    return {{"MAIN email", s.notifyEmail},
            {"MAIL EEmail", s.mail.senderEmail},
            {"MAIL EPSW", s.mail.password, true},
            {"MAIL EJm", s.mail.senderName},
            {"MAIL ELogin", s.mail.login},
            {"MAIL ESMTP", s.mail.smtpServer},
            {"MAIL AllowClear", s.mail.allowClear ? "1" : "0"},
            {"MAIL CAFile", s.mail.caFile},
            {"MAIL ResultMail", resultMailName(s.resultMail)},
            {"HISTORY OutputBytes", std::to_string(s.history.outputBytes)},
            {"HISTORY RunsPerEvent", std::to_string(s.history.runsPerEvent)},
            {"HISTORY DaysKept", std::to_string(s.history.daysKept)},
            {"HISTORY MaxMB", std::to_string(s.history.maxMegabytes)},
            {"RUNS MaxRuns", std::to_string(s.maxRuns)},
            {"RUNS MaxCommands", std::to_string(s.maxCommands)},
            {"METRICS File", s.metricsFile}};
}

}  // namespace

ServiceMailSettings serviceSettingsOf(const ManagerSettings& s) {
    return {s.notifyEmail, s.mail, s.resultMail, s.history, s.maxRuns, s.maxCommands, s.metricsFile};
}

std::string serviceSettingsFingerprint(const ServiceMailSettings& settings) {
    // This is the 64-bit FNV-1a offset basis. Each byte is XORed in and then multiplied by the FNV
    // prime.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const Key& key : keysOf(settings)) {
        // The length first, so that no two lists of values hash the same text.
        for (const std::string& part : {std::to_string(key.value.size()) + ":", key.value})
            for (const unsigned char c : part) {
                hash ^= c;
                hash *= 1099511628211ULL;
            }
    }
    // Sixteen hex digits plus the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<std::string> changedServiceSettings(const ServiceMailSettings& before, const ServiceMailSettings& after) {
    const std::vector<Key> was = keysOf(before);
    const std::vector<Key> is = keysOf(after);
    std::vector<std::string> changes;
    // Both lists come from keysOf, so index i is the same key in each.
    for (std::size_t i = 0; i < is.size(); ++i)
        if (was[i].value != is[i].value)
            changes.push_back(std::string(is[i].name) + (is[i].secret ? "" : "=" + is[i].value));
    return changes;
}

}  // namespace orvalo
