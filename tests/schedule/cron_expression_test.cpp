/*
 * Tests the cron text parser. Each case is parsed with parseCronSchedule, and the expression's
 * bitsets are turned back into comma lists, so an expected expansion can be written as plain text
 * and checked field by field. The @ names are checked by comparing their parsed expressions with
 * those of the five-field forms they stand for. Malformed inputs are checked by the exact message
 * of the thrown Error, which names the field at fault.
 */
#include "schedule/cron_expression.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace orvalo {
namespace {

// Lists the set bit positions in rising order, joined by commas: bits 0, 15, 30 and 45 give
// "0,15,30,45", and an empty set gives an empty string.
template <std::size_t N>
std::string bits(const std::bitset<N>& set) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i)
        if (set[i]) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
}

// Each field as the list of values it names.
struct Expanded {
    std::string minutes, hours, days, months, weekdays;
    bool anyDay, anyWeekday;
};

Expanded expand(std::string_view text) {
    const CronSchedule s = parseCronSchedule(text);
    // Checked first because the next line dereferences the expression, and a failure here names
    // the text that caused it.
    EXPECT_FALSE(s.atReboot()) << text;
    const CronExpression& e = *s.expression;
    return {bits(e.minutes), bits(e.hours), bits(e.days), bits(e.months), bits(e.weekdays), e.anyDay, e.anyWeekday};
}

TEST(CronExpression, FieldsExpandToTheValuesTheyName) {
    const std::string allDays = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
    const std::string allMonths = "1,2,3,4,5,6,7,8,9,10,11,12";
    const std::string allWeekdays = "0,1,2,3,4,5,6";
    const std::string allHours = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23";
    struct Case {
        const char* text;
        Expanded want;
    } cases[] = {
        {"30 2 * * 1-5", {"30", "2", allDays, allMonths, "1,2,3,4,5", true, false}},
        {"*/15 8-17 * * *", {"0,15,30,45", "8,9,10,11,12,13,14,15,16,17", allDays, allMonths, allWeekdays, true, true}},
        {"5 4 * * sun", {"5", "4", allDays, allMonths, "0", true, false}},
        {"0 9,17 1,15 * *", {"0", "9,17", "1,15", allMonths, allWeekdays, false, true}},
        {"5,20 * * JAN-Mar,dec 7", {"5,20", allHours, allDays, "1,2,3,12", "0", true, false}},
        {"0-10/5 */6 */10 */4 mon-fri/2", {"0,5,10", "0,6,12,18", "1,11,21,31", "1,5,9", "1,3,5", true, false}},
        {"50/5 0 1 1 0,7", {"50,55", "0", "1", "1", "0", false, false}},
        {"\t0   0 * *\tsat ", {"0", "0", allDays, allMonths, "6", true, false}},
        // Debian's cron: a backward range names nothing, a step past the range its first value.
        {"1,10-5 */100 * * *", {"1", "0", allDays, allMonths, allWeekdays, true, true}},
        {"0 0 */2 * fri", {"0", "0", "1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31", allMonths, "5", true, false}},
    };
    // Each field has its own check, so a failure names which field differs.
    for (const Case& c : cases) {
        const Expanded got = expand(c.text);
        EXPECT_EQ(got.minutes, c.want.minutes) << c.text;
        EXPECT_EQ(got.hours, c.want.hours) << c.text;
        EXPECT_EQ(got.days, c.want.days) << c.text;
        EXPECT_EQ(got.months, c.want.months) << c.text;
        EXPECT_EQ(got.weekdays, c.want.weekdays) << c.text;
        EXPECT_EQ(got.anyDay, c.want.anyDay) << c.text;
        EXPECT_EQ(got.anyWeekday, c.want.anyWeekday) << c.text;
    }
}

TEST(CronExpression, AtNamesAreTheirExpressions) {
    const std::pair<const char*, const char*> cases[] = {
        {"@yearly", "0 0 1 1 *"}, {"@ANNUALLY", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
        {"@daily", "0 0 * * *"},  {"@midnight", "0 0 * * *"}, {"@hourly", "0 * * * *"}};
    // Equal parsed expressions mean the name and its five fields fire alike; "@ANNUALLY" shows the
    // names ignore letter case.
    for (const auto& [name, expression] : cases)
        EXPECT_EQ(parseCronSchedule(name).expression, parseCronSchedule(expression).expression) << name;
    EXPECT_TRUE(parseCronSchedule("@reboot").atReboot());
}

TEST(CronExpression, MistakesAreNamedWithTheirField) {
    const std::pair<const char*, const char*> cases[] = {
        {"61 * * * *", "Minute field: 61 is out of range 0-59"},
        {"* 24 * * *", "Hour field: 24 is out of range 0-23"},
        {"* * 0 * *", "Day-of-month field: 0 is out of range 1-31"},
        {"* * * 13 *", "Month field: 13 is out of range 1-12"},
        {"* * * * 8", "Day-of-week field: 8 is out of range 0-7"},
        {"* * * * fry", "Day-of-week field: 'fry' is not a number or a name"},
        {"* * * foo *", "Month field: 'foo' is not a number or a name"},
        {"x * * * *", "Minute field: 'x' is not a number"},
        {"*/0 * * * *", "Minute field: the step in '*/0' is not a number from 1 to 1000"},
        {"1,,2 * * * *", "Minute field: a list has an empty item"},
        {"* * * *", "A cron expression has five fields; this one has 4"},
        {"* * * * * *", "A cron expression has five fields; this one has 6"},
        {"", "A cron expression has five fields; this one has 0"},
        {"@often", "'@often' is not a cron @ name"},
        {"+5 * * * *", "Minute field: '+5' is not a number"},
    };
    // ADD_FAILURE is reached only when the parser returns instead of throwing. A throw is then
    // held to its exact message; "+5" shows a sign is refused, and an empty text counts as zero
    // fields.
    for (const auto& [text, message] : cases) {
        try {
            parseCronSchedule(text);
            ADD_FAILURE() << text << " was taken";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
}

}  // namespace
}  // namespace orvalo
