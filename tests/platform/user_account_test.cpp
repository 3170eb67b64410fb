#include "platform/user_account.h"

#include <gtest/gtest.h>

namespace orvalo {
namespace {

// cron's account check, from the shadow entry's fields: an account past its expiry
// date, or inactive after its password expired, or whose password an administrator
// locked, runs nothing; a service account that never had a password does.
TEST(AccountRefusal, ExpiredInactiveAndLockedAccountsAreRefused) {
    const long today = 20'000;  // 2024-10-04
    const struct {
        ShadowDates entry;
        const char* refusal;
    } cases[] = {
        {{"$6$salt$hash", 19'000, 99'999, -1, -1}, ""},
        {{"*", -1, -1, -1, -1}, ""},
        {{"!", 19'000, -1, -1, -1}, ""},
        {{"!*", -1, -1, -1, -1}, ""},
        {{"$6$salt$hash", 19'000, -1, -1, 20'000}, "its account expired on 2024-10-04"},
        {{"!", 19'000, -1, -1, 1}, "its account expired on 1970-01-02"},  // usermod -L -e 1
        {{"$6$salt$hash", 19'000, -1, -1, 20'001}, ""},
        {{"$6$salt$hash", 19'900, 30, 7, -1}, "its password expired and the account is inactive since 2024-08-02"},
        {{"$6$salt$hash", 19'990, 30, 7, -1}, ""},
        {{"$6$salt$hash", 0, 30, 7, -1}, ""},  // must change its password: cron runs it
        {{"!$6$salt$hash", 19'000, -1, -1, -1}, "its account is locked"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountRefusal(c.entry, today), c.refusal) << c.entry.password << " " << c.entry.expires;
    // An account that may log in, and one that does not exist, are not refused here.
    EXPECT_EQ(accountRefusal("root"), "");
    EXPECT_EQ(accountRefusal("no-such-user-here"), "");
}

}  // namespace
}  // namespace orvalo
