/*
 * Locates the running program through /proc/self/exe and decides where its data lives. The order
 * is ORVALO_HOME first, then a build tree's own folder, then /var/lib/orvalo for root, then the
 * user's XDG data folder. Helper programs are searched for in three places relative to the program
 * folder. programFolder() adds the existence check for ORVALO_HOME and creates any other folder it
 * picks.
 */
#include "platform/program_folder.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "base/error.h"

namespace orvalo {

namespace {

// A build tree's programs sit in build/bin beside the build's CMakeCache.txt.
bool installedCopy(const std::filesystem::path& folder) {
    std::error_code ec;
    // A bin folder counts as a build tree only with CMakeCache.txt beside it; when the check
    // itself fails, exists gives false and the folder counts as installed.
    if (folder.filename() == "bin") return !std::filesystem::exists(folder.parent_path() / "CMakeCache.txt", ec);
    // Any other folder counts as installed when this user cannot write to it.
    return ::access(folder.c_str(), W_OK) != 0;
}

std::filesystem::path userDataFolder(const std::filesystem::path& fallback) {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        return std::filesystem::path(xdg) / "orvalo";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return std::filesystem::path(home) / ".local/share/orvalo";
    return fallback;
}

}  // namespace

std::filesystem::path executablePath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw Error("Cannot find the program folder: " + ec.message());
    return exe;
}

std::filesystem::path executableFolder() { return executablePath().parent_path(); }

std::filesystem::path helperProgram(const char* name, const std::filesystem::path& folder) {
    // The order decides: the first executable candidate is returned.
    const std::filesystem::path candidates[] = {folder / name, folder.parent_path() / "libexec" / "orvalo" / name,
                                                folder.parent_path() / "bin" / name};
    for (const std::filesystem::path& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return candidates[0];
}

std::filesystem::path netHelperProgram(const std::filesystem::path& folder) {
    return helperProgram(kNetHelperName, folder);
}

std::filesystem::path keeperProgram(const std::filesystem::path& folder) { return helperProgram(kKeeperName, folder); }

std::optional<std::filesystem::path> programFolderOverride() {
    if (const char* home = std::getenv("ORVALO_HOME"); home != nullptr && *home != '\0')
        return std::filesystem::absolute(home);
    return std::nullopt;
}

std::filesystem::path programFolderFor(const std::filesystem::path& executableFolder, uid_t uid) {
    // The override wins before the build-tree test.
    if (auto home = programFolderOverride()) return *home;
    if (!installedCopy(executableFolder)) return executableFolder;
    // Root's window, orvaloctl and service share one folder, so that a service
    // installed by root runs the list root edits, and a purge finds it all.
    if (uid == 0) return "/var/lib/orvalo";
    return userDataFolder(executableFolder);
}

std::filesystem::path programFolder() {
    if (auto home = programFolderOverride()) {
        // A mistyped one is reported, not made.
        std::error_code ec;
        if (!std::filesystem::is_directory(*home, ec))
            throw Error("ORVALO_HOME names " + home->string() + ", which is no folder: make it (mkdir -m 700 " +
                        home->string() + ") or name another");
        return *home;
    }
    // The effective user decides, so root's folder is used whenever the process runs with uid 0.
    const std::filesystem::path folder = programFolderFor(executableFolder(), ::geteuid());
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        // Errors are ignored here; a folder that could not be made shows up when it is first used.
        std::filesystem::create_directories(folder.parent_path(), ec);
        std::filesystem::create_directory(folder, ec);
        // Private, as the service's strict modes want it.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    return folder;
}

}  // namespace orvalo
