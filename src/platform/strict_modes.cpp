#include "platform/strict_modes.h"

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvalo {

namespace {

std::string userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

[[noreturn]] void refuse(const std::filesystem::path& path, const struct stat& st, uid_t user) {
    const std::string owners = user == 0 ? "root" : userName(user) + " or root";
    throw UntrustedPathError("The service runs as " + (user == 0 ? std::string("root") : userName(user)) + ", so " +
                             path.string() + " must belong to " + owners +
                             " and be writable by its owner only; it belongs to " + userName(st.st_uid) +
                             " with mode " + modeText(st.st_mode));
}

void requireTrustedStatus(const std::filesystem::path& path, const struct stat& st, uid_t user, bool above) {
    const bool owned = st.st_uid == user || st.st_uid == 0;
    const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (!owned || (othersMayWrite && !(above && sticky))) refuse(path, st, user);
}

void requireTrusted(const std::filesystem::path& path, uid_t user, bool above) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    requireTrustedStatus(path, st, user, above);
}

}  // namespace

namespace {

constexpr int kMostLinks = 40;

// Walks path from the root folder, checking every folder on the way and the entry
// it ends in (last: the path's own end, not a folder above something else). A link
// counts as part of its folder: it must belong to the user or root, and its target
// is walked in turn, so that nothing on the way, a link included, can be changed by
// someone else after the check. Stops at the first entry that does not exist.
// Returns the path with its links resolved.
std::filesystem::path walkTrusted(const std::filesystem::path& path, uid_t user, bool last, int& links) {
    std::filesystem::path current = "/";
    requireTrusted(current, user, true);
    std::vector<std::filesystem::path> parts;
    for (const std::filesystem::path& part : path.relative_path())
        if (!part.empty() && part != ".") parts.push_back(part);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool end = last && i + 1 == parts.size();
        if (parts[i] == "..") {
            current = current.parent_path();  // current holds no link: its parent is the real one
            continue;
        }
        const std::filesystem::path next = current / parts[i];
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return next;
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMostLinks) throw UntrustedPathError(path.string() + " runs through too many symbolic links");
            if (st.st_uid != user && st.st_uid != 0) refuse(next, st, user);
            std::error_code ec;
            const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
            if (ec) return next;
            current = walkTrusted(target.is_absolute() ? target : current / target, user, end, links);
            continue;
        }
        requireTrustedStatus(next, st, user, !end);
        current = next;
    }
    return current;
}

}  // namespace

void requireTrustedPaths(const std::vector<std::filesystem::path>& paths, uid_t user) {
    for (const std::filesystem::path& given : paths) {
        std::error_code ec;
        const std::filesystem::path path = given.is_absolute() ? given : std::filesystem::absolute(given, ec);
        int links = 0;
        walkTrusted(ec ? given : path, user, true, links);
    }
}

void requireTrustedDescriptor(int fd, const std::filesystem::path& shownAs, uid_t user) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw UntrustedPathError(shownAs.string() + " cannot be examined");
    requireTrustedStatus(shownAs, st, user, false);
}

}  // namespace orvalo
