// Users of this machine as the password database names them: what a command run
// as a user gets (its ids, groups, HOME and shell). Thread-safe (the _r lookups).
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvalo {

struct UserAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;   // "/" when the database gives none
    std::string shell;  // as the database gives it (cron's commands still get /bin/sh)
};

// nullopt when no such user exists.
std::optional<UserAccount> findUserAccount(const std::string& name);
// The same by the user's number.
std::optional<UserAccount> findUserAccountById(uid_t uid);
// The user this process runs as (its effective id); a user missing from the
// database gets its number as its name and "/" as its home.
UserAccount currentUserAccount();
// Whether this process runs as root, and may run commands as other users.
bool runningAsRoot();
// Why cron's account check would refuse to run a job as the user, from its shadow
// entry: the account has expired (its expiry date has passed, as usermod -e or -L
// -e 1 locks it), its password expired past its inactive days, or its password
// was locked (passwd -l: "!" before a password it had). "" when it may run, and
// when the shadow entry cannot be read (only root reads it, and only root runs
// commands as others).
std::string accountRefusal(const std::string& user);
struct ShadowDates {
    std::string password;    // the shadow password field
    long lastChange = -1;    // days since 1970-01-01; 0: must change; -1: none
    long maxDays = -1;       // -1: none
    long inactiveDays = -1;  // -1: none
    long expires = -1;       // the day the account expires; -1: never
};
// The same from an entry's fields; daysSinceEpoch is today, as shadow counts days.
std::string accountRefusal(const ShadowDates& entry, long daysSinceEpoch);

// The user's supplementary groups, its own group first; for setgroups() before it
// is taken on.
std::vector<gid_t> userGroups(const UserAccount& user);

}  // namespace orvalo
