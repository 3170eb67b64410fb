/*
 * Resolves a program name the way a shell would. A name containing a slash is taken as a path,
 * relative names being resolved against commandFolder. Any other name is looked for in each PATH
 * folder in turn, and the first regular executable file found is returned.
 */
#include "platform/program_search.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalo {

namespace {

bool executableFile(const std::string& path) {
    struct stat st {};
    // stat follows links, and S_ISREG rules out a folder that has its execute bit set.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name, std::string_view path,
                                       const std::string& commandFolder) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        // A relative path with no command folder is not resolved against the working folder; it
        // simply gives nothing.
        if (name.front() != '/' && commandFolder.empty()) return std::nullopt;
        const std::string file = name.front() == '/' ? name : commandFolder + "/" + name;
        if (executableFile(file)) return file;
        return std::nullopt;
    }
    while (true) {
        const std::size_t colon = path.find(':');
        const std::string_view folder = path.substr(0, colon);
        // An empty or relative entry ends the search: "/usr/bin::/bin" looks only in /usr/bin.
        if (folder.empty() || folder.front() != '/') return std::nullopt;
        std::string file(folder);
        file += '/';
        file += name;
        if (executableFile(file)) return file;
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

std::optional<std::string> findProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset, /usr/bin and then /bin are searched.
    return findProgram(name, path != nullptr ? path : "/usr/bin:/bin", "");
}

}  // namespace orvalo
