/*
 * Tests readCrontab, which turns crontab text into one CrontabLine per line, numbered from 1 and
 * classed Empty, Setting, Job or Bad. Settings carry a name and value. Jobs carry their schedule
 * text, the parsed schedule, the command and its standard input. Bad lines carry a problem message
 * that names the field or rule. The first test walks one file through every kind of line, and the
 * second checks how "%" splits a command from its input.
 */
#include "manager/core/crontab_file.h"

#include <gtest/gtest.h>

namespace orvalo {
namespace {

using Kind = CrontabLine::Kind;

// A crontab as users write them: every kind of line, each read as cron reads it.
TEST(CrontabFile, EachLineIsReadAsCronReadsIt) {
    const std::vector<CrontabLine> lines = readCrontab(
        "# m h dom mon dow command\n"
        "\n"
        "MAILTO=ops@example.org\r\n"
        "PATH = /usr/local/bin:/usr/bin:/bin\n"
        "GREETING=\"hello world\"\n"
        "30 2 * * 1-5 /usr/local/bin/backup --full  \n"
        "  */15\t8-17 * * *   curl -s http://x/ping?a=b\n"
        "@daily rm -f /tmp/old\n"
        "@reboot /usr/bin/start-agent\n"
        "0 0 * * * date +\\%Y-\\%m-\\%d >> /var/log/days\n"
        "5 0 * * * mail -s report ops%body line%\n"
        "61 0 * * * too-late\n"
        "0 0 * *\n"
        "not a job at all\n"
        "0 12 * * *\n"
        "0 13 * * * the last line, without a line break");
    // Sixteen entries: the last line counts even without a line break, and the comment and the
    // blank line each give an Empty entry.
    ASSERT_EQ(lines.size(), 16u);
    const Kind kinds[] = {Kind::Empty, Kind::Empty, Kind::Setting, Kind::Setting, Kind::Setting, Kind::Job,
                          Kind::Job,   Kind::Job,   Kind::Job,     Kind::Job,     Kind::Job,     Kind::Bad,
                          Kind::Bad,   Kind::Bad,   Kind::Bad,     Kind::Bad};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, kinds[i]) << lines[i].text;
        // Numbers start at 1, so lines[2] is the third line of the text.
        EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(lines[2].name, "MAILTO");
    // The "\r" of the "\r\n" ending is not part of the value.
    EXPECT_EQ(lines[2].value, "ops@example.org");
    EXPECT_EQ(lines[3].name, "PATH");
    // Spaces around "=" are dropped from both name and value.
    EXPECT_EQ(lines[3].value, "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(lines[4].value, "hello world");

    // Trailing spaces are trimmed from the command, while the schedule text keeps its own inner
    // spacing.
    EXPECT_EQ(lines[5].scheduleText, "30 2 * * 1-5");
    EXPECT_EQ(lines[5].command, "/usr/local/bin/backup --full");
    // Leading blanks are dropped, but the tab between fields stays in scheduleText as written.
    EXPECT_EQ(lines[6].scheduleText, "*/15\t8-17 * * *");
    EXPECT_EQ(lines[6].command, "curl -s http://x/ping?a=b");
    EXPECT_EQ(lines[7].scheduleText, "@daily");
    EXPECT_EQ(lines[7].schedule.expression, parseCronSchedule("0 0 * * *").expression);
    EXPECT_TRUE(lines[8].schedule.atReboot());
    // "\%" becomes a literal "%" in the command and does not split it.
    EXPECT_FALSE(lines[9].percentInCommand) << "escaped";
    EXPECT_EQ(lines[9].command, "date +%Y-%m-%d >> /var/log/days");
    EXPECT_TRUE(lines[10].percentInCommand);
    EXPECT_EQ(lines[10].command, "mail -s report ops");
    // Each "%" after the first becomes a line break, so the trailing "%" ends the input with "\n".
    EXPECT_EQ(lines[10].input, "body line\n");

    EXPECT_EQ(lines[11].problem, "Minute field: 61 is out of range 0-59");
    EXPECT_EQ(lines[12].problem, "A cron expression has five fields; this one has 4");
    EXPECT_EQ(lines[13].problem, "Minute field: 'not' is not a number");
    // Five valid fields with nothing after them make a Bad line.
    EXPECT_EQ(lines[14].problem, "the line has no command");
    EXPECT_EQ(lines[15].problem,
              "the file ends without a line break after this line: cron skips such a line, and crontab refuses the "
              "file (\"missing newline before EOF\")");
    // A last line that is blank or a comment needs no line break.
    EXPECT_EQ(readCrontab("0 1 * * * x\n# end").back().kind, Kind::Empty);
}

// cron ends a command at its first unescaped "%" and feeds the rest to its standard
// input, each further "%" a line break; "\%" is a "%" in either part. A command
// that looks cut there says so: the "%" was most likely meant for it.
TEST(CrontabFile, APercentSplitsTheCommandFromItsInput) {
    // cut is true in the three cases where the "%" sits inside arithmetic, a command substitution
    // or quotes.
    const struct {
        const char* line;
        const char* command;
        const char* input;
        bool percent;
        bool cut;
    } cases[] = {
        {"0 22 * * 1-5 mail -s \"It's 10pm\" joe%Joe,%%Where are your kids?%", "mail -s \"It's 10pm\" joe",
         "Joe,\n\nWhere are your kids?\n", true, false},
        {"* * * * * cat > /tmp/in%one%two", "cat > /tmp/in", "one\ntwo", true, false},
        {"* * * * * date +\\%Y-\\%m >> f", "date +%Y-%m >> f", "", false, false},
        {"* * * * * printf '\\%s' x%a\\%b", "printf '%s' x", "a%b", true, false},
        {"* * * * * echo a\\\\%in", "echo a\\\\", "in", true, false},
        {"*/10 * * * * sleep $(( RANDOM % 600 )); run", "sleep $(( RANDOM", " 600 )); run", true, true},
        {"0 0 * * * tar czf /b/$(date +%F).tgz /srv", "tar czf /b/$(date +", "F).tgz /srv", true, true},
        {"0 0 * * * echo \"%\"", "echo \"", "\"", true, true},
    };
    for (const auto& c : cases) {
        // Each case gets a trailing "\n" so that the missing-line-break rule cannot make it Bad.
        const std::vector<CrontabLine> lines = readCrontab(std::string(c.line) + "\n");
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].kind, Kind::Job) << c.line << ": " << lines[0].problem;
        EXPECT_EQ(lines[0].command, c.command) << c.line;
        // In the printf case, "\%" in the input part also stays a literal "%", giving "a%b". In
        // the echo case, the doubled backslash does not escape the "%", which still splits.
        EXPECT_EQ(lines[0].input, c.input) << c.line;
        EXPECT_EQ(lines[0].percentInCommand, c.percent) << c.line;
        EXPECT_EQ(lines[0].commandLooksCut, c.cut) << c.line;
    }
    // A "%" right after the schedule leaves an empty command, and that gets its own message.
    EXPECT_EQ(readCrontab("* * * * * %only input\n")[0].problem, "the line has no command before its %");
}

}  // namespace
}  // namespace orvalo
