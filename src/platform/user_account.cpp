/*
 * Reads the password and shadow databases through the reentrant _r calls, each call with its own
 * 16 KiB buffer, and turns a passwd entry into a UserAccount through accountOf so every lookup
 * fills the fields the same way. The shadow check comes in two parts: one overload reads the entry
 * and today's day number, and the other only compares day numbers, so it can be given fixed
 * values. userGroups grows its array until getgrouplist fits.
 */
#include "platform/user_account.h"

#include <grp.h>
#include <ctime>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

namespace orvalo {

namespace {

// A null name or shell becomes "". A home that is missing or not absolute becomes "/", so a
// relative directory is never handed on as HOME.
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
    // A lookup error is treated the same as no such user: both give nullopt.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return accountOf(entry);
}

std::optional<UserAccount> findUserAccountById(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An entry with an empty name counts as no user, unlike findUserAccount, whose caller already
    // supplied a name.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr || found->pw_name[0] == '\0')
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
    // With no usable entry, the name is the number itself (uid 1001 gives "1001") and the shell
    // stays "".
    UserAccount account;
    account.uid = ::geteuid();
    account.gid = ::getegid();
    account.name = std::to_string(account.uid);
    account.home = "/";
    return account;
}

bool runningAsRoot() { return ::geteuid() == 0; }

std::string accountRefusal(const ShadowDates& entry, long today) {
    // Turns a day number into an ISO date in UTC: day 0 is 1970-01-01 and day 1 is 1970-01-02.
    const auto day = [](long days) {
        const std::time_t at = static_cast<std::time_t>(days) * 86400;
        std::tm t{};
        ::gmtime_r(&at, &t);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &t);
        return std::string(text);
    };
    // The expiry day itself is already refused: expires 19000 refuses from today 19000 on.
    if (entry.expires >= 0 && today >= entry.expires) return "its account expired on " + day(entry.expires);
    // lastChange 0 means the password must be changed, so only a positive day counts. With
    // lastChange 100, maxDays 30 and inactiveDays 7, the account is refused from day 137 on.
    if (entry.lastChange > 0 && entry.maxDays >= 0 && entry.inactiveDays >= 0 &&
        today >= entry.lastChange + entry.maxDays + entry.inactiveDays)
        return "its password expired and the account is inactive since " +
               day(entry.lastChange + entry.maxDays + entry.inactiveDays);
    // "!" alone (or "*") is an account that never had a password: service accounts
    // run their jobs. "!" before a password is one an administrator locked.
    if (entry.password.size() > 1 && entry.password[0] == '!' && entry.password[1] != '!' && entry.password[1] != '*')
        return "its account is locked";
    return "";
}

std::string accountRefusal(const std::string& user) {
    spwd entry{};
    spwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A missing or unreadable shadow entry lets the job run.
    if (::getspnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
    ShadowDates dates;
    dates.password = entry.sp_pwdp != nullptr ? entry.sp_pwdp : "";
    dates.lastChange = entry.sp_lstchg;
    dates.maxDays = entry.sp_max;
    dates.inactiveDays = entry.sp_inact;
    dates.expires = entry.sp_expire;
    // Today is the number of whole days since the epoch, the unit shadow's fields use.
    return accountRefusal(dates, static_cast<long>(std::time(nullptr) / 86400));
}

std::vector<gid_t> userGroups(const UserAccount& user) {
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // getgrouplist fails while the array is too small and sets count to the size it needs. When
    // that count is no larger than the array, the array doubles instead, so each pass grows it.
    while (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
        groups.resize(static_cast<std::size_t>(count));
    }
    // Trims the array to the number of groups actually stored.
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

}  // namespace orvalo
