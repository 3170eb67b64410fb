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
// The user this process runs as (its effective id); a user missing from the
// database gets its number as its name and "/" as its home.
UserAccount currentUserAccount();
// Whether this process runs as root, and may run commands as other users.
bool runningAsRoot();
// The user's supplementary groups, its own group first; for setgroups() before it
// is taken on.
std::vector<gid_t> userGroups(const UserAccount& user);

}  // namespace orvalo
