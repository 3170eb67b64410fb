// The program folder: where the event lists, Orvalo.ini, the logs and the page
// files live. ORVALO_HOME names it when set. Otherwise a build tree's programs
// (build/bin, beside CMakeCache.txt) keep their data in their own folder, and an
// installed copy (programs in another bin/ folder, e.g. /usr/bin) keeps it out of
// there, whoever runs it: root's programs (window, orvaloctl and service alike) in
// /var/lib/orvalo, everyone else in $XDG_DATA_HOME/orvalo (~/.local/share/orvalo). A folder that is
// neither and that the user may not write is treated as installed. Thread-safe;
// reads the environment on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace orvalo {

// The running executable, read from /proc/self/exe, and its folder.
std::filesystem::path executablePath();
std::filesystem::path executableFolder();

// A helper of the programs in folder: beside them (a build tree, or a copy with
// every program together), in ../libexec/orvalo (an installed copy), or in ../bin
// (the tests and benchmarks of a build tree). The first that exists; the one beside
// them when none does, so that an error names it.
std::filesystem::path helperProgram(const char* name, const std::filesystem::path& folder = executableFolder());
// The network helper, and the keeper every command runs under.
inline constexpr const char* kNetHelperName = "orvalo-net";
inline constexpr const char* kKeeperName = "orvalo-run";
std::filesystem::path netHelperProgram(const std::filesystem::path& folder = executableFolder());
std::filesystem::path keeperProgram(const std::filesystem::path& folder = executableFolder());

// ORVALO_HOME as an absolute path, when set and not empty.
std::optional<std::filesystem::path> programFolderOverride();

// The program folder of this process; one that is not ORVALO_HOME is created
// (0700) when missing. An ORVALO_HOME that names no folder is an Error naming it.
std::filesystem::path programFolder();

// The rule itself, for a program in executableFolder run by the user uid.
std::filesystem::path programFolderFor(const std::filesystem::path& executableFolder, uid_t uid);

}  // namespace orvalo
