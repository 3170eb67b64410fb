// Time zones read from the system's database against the C library's reading of
// the same zones (TZ set for the test): the local time of moments from 1900 to
// 2200, past the files' last transitions where their closing rule takes over, and
// the moment of local times, repeated hours included.
#include "platform/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <random>

#include "base/error.h"

namespace orvalo {
namespace {

class TimeZoneTest : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    static void useZone(const std::string& zone) {
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
};

const char* const kZones[] = {"Europe/Prague",     "America/New_York", "Australia/Sydney",  "Asia/Kolkata",
                              "America/Sao_Paulo", "Pacific/Chatham",  "Africa/Casablanca", "UTC",
                              "America/St_Johns",  "Europe/Dublin"};

TEST_F(TimeZoneTest, LocalTimesAreTheCLibrarys) {
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<std::int64_t> moment(-2'208'988'800, 7'258'118'400);  // 1900 to 2200
    for (const char* name : kZones) {
        const TimeZone& zone = TimeZone::named(name);
        useZone(name);
        for (int i = 0; i < 20'000; ++i) {
            const std::time_t t = static_cast<std::time_t>(moment(random));
            std::tm tm{};
            ::localtime_r(&t, &tm);
            const LocalDateTime ours = zone.local(std::chrono::system_clock::from_time_t(t));
            ASSERT_EQ(zone.offsetAt(t), tm.tm_gmtoff) << name << " at " << t;
            ASSERT_EQ(
                (std::array<int, 6>{ours.year, ours.month, ours.day, ours.hour, ours.minute, ours.second}),
                (std::array<int, 6>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}))
                << name << " at " << t;
            // Back: a local time's moment is its first pass.
            const WallTime back = zone.moment(ours);
            const std::time_t first = std::chrono::system_clock::to_time_t(back);
            ASSERT_TRUE(first == t || (first < t && zone.local(back).hour == ours.hour)) << name << " at " << t;
        }
    }
}

TEST_F(TimeZoneTest, RepeatedAndSkippedTimesAsTheSchedulerReadsThem) {
    const TimeZone& prague = TimeZone::named("Europe/Prague");
    // 2027-10-31 02:30 comes twice (CEST, then CET): its first pass, 00:30 UTC.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(prague.moment({2027, 10, 31, 2, 30, 0, 0})), 1'824'942'600);
    // 2027-03-28 02:30 never comes: moved on by the hour, to 03:30 CEST (01:30 UTC).
    EXPECT_EQ(std::chrono::system_clock::to_time_t(prague.moment({2027, 3, 28, 2, 30, 0, 0})), 1'806'197'400);
}

TEST_F(TimeZoneTest, OnlyZonesOfTheDatabaseAreRead) {
    for (const char* name : {"Nowhere/City", "", "/etc/passwd", "../../etc/passwd", "Europe/../../../etc/shadow",
                             "Europe", "Europe/Prague\n"})
        EXPECT_THROW(TimeZone::named(name), Error) << name;
    EXPECT_EQ(&TimeZone::named("Europe/Prague"), &TimeZone::named("Europe/Prague"));  // read once
    EXPECT_THROW(TimeZone("x", "TZif2 too short"), Error);
}

}  // namespace
}  // namespace orvalo
