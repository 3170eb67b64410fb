// The settings a running service takes from Orvalo.ini (the e-mail account, the
// recipient, result mails, run limits, history limits), compared as a whole: the
// service notes a fingerprint of what it took, so a manager can tell whether the
// service runs the settings the file holds, and a service taking new ones can say
// which keys changed.
#pragma once

#include <string>
#include <vector>

#include "eventlist/settings_file.h"

namespace orvalo {

// The part of the manager's settings that the service takes.
ServiceMailSettings serviceSettingsOf(const ManagerSettings& settings);
// A short text that differs when any of the settings does (FNV-1a, 16 hex digits).
std::string serviceSettingsFingerprint(const ServiceMailSettings& settings);
// The keys whose values differ, as "SECTION Key" with the new value, except for the
// password, whose value is never said.
std::vector<std::string> changedServiceSettings(const ServiceMailSettings& before, const ServiceMailSettings& after);

}  // namespace orvalo
