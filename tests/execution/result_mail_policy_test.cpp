#include "execution/result_mail_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalo {
namespace {

using Mail = ResultMailPolicy::Mail;

constexpr std::int64_t kMinute = 60'000;

// One event's results, a minute apart unless a case says otherwise, and the mails
// they send.
TEST(ResultMailPolicy, MailsChangesAndAnHourlyReminderWhileFailing) {
    struct Run {
        bool succeeded;
        std::int64_t minute;
        Mail mail;
        long long failedRuns = 0;
        std::int64_t sinceMinute = 0;
    };
    struct Case {
        const char* name;
        std::optional<bool> before;  // the history's run before the start
        std::vector<Run> runs;
    } cases[] = {
        {"successes alone mail nothing", std::nullopt, {{true, 0, Mail::None}, {true, 1, Mail::None}}},
        {"repeated failures: the first mails, the rest wait for the hour",
         std::nullopt,
         {{false, 0, Mail::Failed},
          {false, 1, Mail::None},
          {false, 2, Mail::None},
          {false, 59, Mail::None},
          {false, 60, Mail::StillFailing, 5, 0},
          {false, 61, Mail::None},
          {false, 120, Mail::StillFailing, 7, 0},
          {true, 121, Mail::Recovered, 7, 0},
          {true, 122, Mail::None}}},
        {"a failure after a success, and the next streak counts afresh",
         true,
         {{true, 0, Mail::None},
          {false, 1, Mail::Failed},
          {true, 2, Mail::Recovered, 1, 1},
          {false, 3, Mail::Failed},
          {false, 4, Mail::None},
          {true, 5, Mail::Recovered, 2, 3}}},
        {"failing before the start: the first failure mails, a success says it recovered",
         false,
         {{false, 0, Mail::Failed}, {false, 1, Mail::None}, {true, 2, Mail::Recovered, 2, 0}}},
        {"failing before the start and succeeding now", false, {{true, 0, Mail::Recovered, 0, 0}}},
    };
    for (const Case& c : cases) {
        ResultMailPolicy policy;
        int asked = 0;
        const auto previous = [&] {
            ++asked;
            return c.before;
        };
        for (const Run& run : c.runs) {
            const auto d = policy.onResult(7, run.succeeded, run.minute * kMinute, previous);
            const std::string where = std::string(c.name) + ", minute " + std::to_string(run.minute);
            EXPECT_EQ(d.mail, run.mail) << where;
            if (run.mail == Mail::StillFailing || (run.mail == Mail::Recovered && run.failedRuns > 0)) {
                EXPECT_EQ(d.failedRuns, run.failedRuns) << where;
                EXPECT_EQ(d.failingSinceMs, run.sinceMinute * kMinute) << where;
            }
        }
        EXPECT_EQ(asked, 1) << c.name;
    }
}

// Two events failing every minute for four minutes: one mail each, not eight.
TEST(ResultMailPolicy, EventsKeepTheirOwnStreaks) {
    ResultMailPolicy policy;
    int mails = 0;
    for (int minute = 0; minute < 4; ++minute)
        for (long long event : {1, 2})
            if (policy.onResult(event, false, minute * kMinute, {}).mail != Mail::None) ++mails;
    EXPECT_EQ(mails, 2);
    EXPECT_EQ(policy.onResult(2, true, 5 * kMinute, {}).mail, Mail::Recovered);
    EXPECT_EQ(policy.onResult(1, false, 5 * kMinute, {}).mail, Mail::None);
}

// A flapping event sends at most four change mails an hour; the changes held back
// are told with the next mail that goes, or in a summary at its first run once the
// hour has room again, also when the flapping has stopped.
TEST(ResultMailPolicy, AFlappingEventSendsAtMostFourChangeMailsAnHour) {
    ResultMailPolicy policy;
    std::vector<std::pair<std::int64_t, Mail>> mails;
    std::vector<long long> held;
    const auto result = [&](std::int64_t minute, bool succeeded) {
        const ResultMailPolicy::Decision d = policy.onResult(7, succeeded, minute * kMinute, [] { return true; });
        if (d.mail != Mail::None) {
            mails.emplace_back(minute, d.mail);
            held.push_back(d.unmailedChanges);
        }
    };
    for (std::int64_t minute = 0; minute < 90; ++minute) result(minute, minute % 2 == 0);  // flaps every minute
    for (std::int64_t minute = 90; minute < 130; ++minute) result(minute, true);           // then stays well
    const std::vector<std::pair<std::int64_t, Mail>> expected = {
        {1, Mail::Failed},     {2, Mail::Recovered}, {3, Mail::Failed},     {4, Mail::Recovered}, {61, Mail::Failed},
        {62, Mail::Recovered}, {63, Mail::Failed},   {64, Mail::Recovered}, {121, Mail::Summary}};
    EXPECT_EQ(mails, expected);
    EXPECT_EQ(held, (std::vector<long long>{0, 0, 0, 0, 56, 0, 0, 0, 26}));
    // Another event is not held back by this one.
    EXPECT_EQ(policy.onResult(8, false, 100 * kMinute, [] { return true; }).mail, Mail::Failed);
}

}  // namespace
}  // namespace orvalo
