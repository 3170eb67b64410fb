// Whether a running service has the manager's list: the moment it last loaded its
// list (kServiceLoadedFile) beside L.csv's. Read from the files and the service
// manager alone, so a command can say it without loading the list itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "eventlist/settings_file.h"
#include "platform/clock.h"
#include "platform/service_manager.h"

namespace orvalo {

// The fingerprint of the settings the service took (eventlist/service_settings.h);
// none when it has not said.
std::optional<std::string> serviceSettingsStamp(const std::filesystem::path& folder);
// Whether the service said it took settings other than these.
bool serviceSettingsDiffer(const std::filesystem::path& folder, const ManagerSettings& settings);
// For a running service whose settings differ from Orvalo.ini's: "The service still
// runs the settings of <time>: `orvaloctl service update` hands it this change"; else "".
std::string serviceSettingsNote(const std::filesystem::path& folder, ServiceManager& manager);
// When the service noted it loaded its list; none when it has not said.
std::optional<WallTime> serviceListStamp(const std::filesystem::path& folder);
// The same for a service that runs (or is paused); none otherwise.
std::optional<WallTime> serviceListLoaded(const std::filesystem::path& folder, ServiceManager& manager);
// For a running service whose list is older than L.csv: "The service still runs
// the list of <time>: `orvaloctl service update` hands it this change"; else "".
std::string serviceListNote(const std::filesystem::path& folder, ServiceManager& manager);

}  // namespace orvalo
