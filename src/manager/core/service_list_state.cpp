/*
 * Reads the stamp the service leaves in the folder (kServiceLoadedFile) to tell when it last
 * loaded its list and which settings fingerprint it took, and compares these with L.csv's
 * modification time and the current settings. The query helpers first ask the service manager
 * whether "Orvalo" runs or is paused and only then trust the stamp, so a stamp left by a stopped
 * service yields no note. Each reader answers none or "" on a missing or unreadable stamp.
 */
#include "manager/core/service_list_state.h"

#include <chrono>

#include "base/text.h"
#include "eventlist/service_settings.h"
#include "eventlist/stored_event.h"
#include "platform/atomic_file.h"
#include "platform/file_status.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

namespace {

// The stamp's lines: the moment in milliseconds, then the settings' fingerprint.
std::string stampLine(const std::filesystem::path& folder, int line) {
    std::string text;
    try {
        // At most 128 bytes are read; a failed read or an exception makes the line empty, which
        // every caller takes as "not said".
        if (!readWholeFile(folder / kServiceLoadedFile, text, 128, false)) return "";
    } catch (const std::exception&) {
        return "";
    }
    std::string_view rest = text;
    for (int i = 0; i < line && !rest.empty(); ++i) {
        const auto end = rest.find('\n');
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::string(trimWhitespace(rest.substr(0, rest.find('\n'))));
}

}  // namespace

std::optional<std::string> serviceSettingsStamp(const std::filesystem::path& folder) {
    std::string fingerprint = stampLine(folder, 1);
    // An empty second line, whether there is no stamp or no fingerprint in it, counts as none.
    if (fingerprint.empty()) return std::nullopt;
    return fingerprint;
}

bool serviceSettingsDiffer(const std::filesystem::path& folder, const ManagerSettings& settings) {
    const std::optional<std::string> taken = serviceSettingsStamp(folder);
    // No stamp means no difference; only a fingerprint that is present and unequal to the one
    // computed from these settings gives true.
    return taken && *taken != serviceSettingsFingerprint(serviceSettingsOf(settings));
}

std::optional<WallTime> serviceListStamp(const std::filesystem::path& folder) {
    const std::optional<std::int64_t> ms = parseInteger(stampLine(folder, 0));
    // A zero, negative or non-numeric first line gives none, so an empty stamp never reads as the
    // clock's zero.
    if (!ms || *ms <= 0) return std::nullopt;
    return WallTime(std::chrono::milliseconds(*ms));
}

std::optional<WallTime> serviceListLoaded(const std::filesystem::path& folder, ServiceManager& manager) {
    const ServiceState state = manager.query("Orvalo");
    // Only a running or paused service is taken to hold the list the stamp names; any other state
    // gives none.
    if (state != ServiceState::Running && state != ServiceState::Paused) return std::nullopt;
    return serviceListStamp(folder);
}

std::string serviceSettingsNote(const std::filesystem::path& folder, ServiceManager& manager) {
    const std::optional<WallTime> loaded = serviceListLoaded(folder, manager);
    // The short-circuit means Orvalo.ini is read only when a running service has left a stamp.
    if (!loaded || !serviceSettingsDiffer(folder, SettingsFile(folder / SettingsFile::kFileName).readManager()))
        return "";
    return "The service still runs the settings of " + momentText(toStamp(toLocalDateTime(*loaded))) +
           ": `orvaloctl service update` hands it this change";
}

std::string serviceListNote(const std::filesystem::path& folder, ServiceManager& manager) {
    const std::optional<WallTime> loaded = serviceListLoaded(folder, manager);
    const std::optional<FileIdentity> list = fileIdentity(folder / kManagerListFile);
    if (!loaded || !list) return "";
    // L.csv's modification time in nanoseconds becomes a WallTime in the clock's own unit, so it
    // compares directly with the load moment.
    const WallTime changed(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(list->modifiedNs)));
    // A list changed at or before the load is one the service has; only a strictly later change
    // gets a note.
    if (changed <= *loaded) return "";
    return "The service still runs the list of " + momentText(toStamp(toLocalDateTime(*loaded))) +
           ": `orvaloctl service update` hands it this change";
}

}  // namespace orvalo
