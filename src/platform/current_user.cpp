/*
 * Reports the real and effective user ids, and lets a root process drop to the user named nobody
 * for good.
 */
#include "platform/current_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvalo {

unsigned currentUserId() { return static_cast<unsigned>(::getuid()); }

unsigned effectiveUserId() { return static_cast<unsigned>(::geteuid()); }

bool giveUpRootForNobody() {
    if (::geteuid() != 0) return true;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    // Root counts as given up only if setuid(0) fails afterwards and no-new-privileges was set.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::setuid(0) != 0 &&
           ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

}  // namespace orvalo
