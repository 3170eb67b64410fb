#include "manager/core/service_list_state.h"

#include <chrono>

#include "base/text.h"
#include "eventlist/stored_event.h"
#include "platform/atomic_file.h"
#include "platform/file_status.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

std::optional<WallTime> serviceListStamp(const std::filesystem::path& folder) {
    std::string text;
    try {
        if (!readWholeFile(folder / kServiceLoadedFile, text, 64, false)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> ms = parseInteger(trimWhitespace(text));
    if (!ms || *ms <= 0) return std::nullopt;
    return WallTime(std::chrono::milliseconds(*ms));
}

std::optional<WallTime> serviceListLoaded(const std::filesystem::path& folder, ServiceManager& manager) {
    const ServiceState state = manager.query("Orvalo");
    if (state != ServiceState::Running && state != ServiceState::Paused) return std::nullopt;
    return serviceListStamp(folder);
}

std::string serviceListNote(const std::filesystem::path& folder, ServiceManager& manager) {
    const std::optional<WallTime> loaded = serviceListLoaded(folder, manager);
    const std::optional<FileIdentity> list = fileIdentity(folder / kManagerListFile);
    if (!loaded || !list) return "";
    const WallTime changed(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(list->modifiedNs)));
    if (changed <= *loaded) return "";
    return "The service still runs the list of " + momentText(toStamp(toLocalDateTime(*loaded))) +
           ": `orvaloctl service update` hands it this change";
}

}  // namespace orvalo
