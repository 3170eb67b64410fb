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
        "0 12 * * *");
    ASSERT_EQ(lines.size(), 15u);
    const Kind kinds[] = {Kind::Empty, Kind::Empty, Kind::Setting, Kind::Setting, Kind::Setting,
                          Kind::Job,   Kind::Job,   Kind::Job,     Kind::Job,     Kind::Job,
                          Kind::Job,   Kind::Bad,   Kind::Bad,     Kind::Bad,     Kind::Bad};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, kinds[i]) << lines[i].text;
        EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(lines[2].name, "MAILTO");
    EXPECT_EQ(lines[2].value, "ops@example.org");
    EXPECT_EQ(lines[3].name, "PATH");
    EXPECT_EQ(lines[3].value, "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(lines[4].value, "hello world");

    EXPECT_EQ(lines[5].scheduleText, "30 2 * * 1-5");
    EXPECT_EQ(lines[5].command, "/usr/local/bin/backup --full");
    EXPECT_EQ(lines[6].scheduleText, "*/15\t8-17 * * *");
    EXPECT_EQ(lines[6].command, "curl -s http://x/ping?a=b");
    EXPECT_EQ(lines[7].scheduleText, "@daily");
    EXPECT_EQ(lines[7].schedule.expression, parseCronSchedule("0 0 * * *").expression);
    EXPECT_TRUE(lines[8].schedule.atReboot());
    EXPECT_FALSE(lines[9].percentInCommand) << "escaped";
    EXPECT_EQ(lines[9].command, "date +%Y-%m-%d >> /var/log/days");
    EXPECT_TRUE(lines[10].percentInCommand);

    EXPECT_EQ(lines[11].problem, "Minute field: 61 is out of range 0-59");
    EXPECT_EQ(lines[12].problem, "A cron expression has five fields; this one has 4");
    EXPECT_EQ(lines[13].problem, "Minute field: 'not' is not a number");
    EXPECT_EQ(lines[14].problem, "the line has no command");
}

}  // namespace
}  // namespace orvalo
