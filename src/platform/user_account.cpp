#include "platform/user_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace orvalo {

namespace {

UserAccount accountOf(const passwd& entry) {
    UserAccount account;
    account.name = entry.pw_name != nullptr ? entry.pw_name : "";
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    account.home = entry.pw_dir != nullptr && entry.pw_dir[0] == '/' ? entry.pw_dir : "/";
    account.shell = entry.pw_shell != nullptr ? entry.pw_shell : "";
    return account;
}

}  // namespace

std::optional<UserAccount> findUserAccount(const std::string& name) {
    if (name.empty()) return std::nullopt;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return accountOf(entry);
}

UserAccount currentUserAccount() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        return accountOf(entry);
    UserAccount account;
    account.uid = ::geteuid();
    account.gid = ::getegid();
    account.name = std::to_string(account.uid);
    account.home = "/";
    return account;
}

bool runningAsRoot() { return ::geteuid() == 0; }

std::vector<gid_t> userGroups(const UserAccount& user) {
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

}  // namespace orvalo
