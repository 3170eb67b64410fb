/*
 * Tests SettingsFile, which stores the manager's settings and the service's mail settings in one
 * INI file. A missing file reads as defaults. A write puts the main and mail keys in a fixed order
 * with owner-only permissions, adds the run limit and TLS keys only when set, and keeps keys it
 * does not know. A failed write reports the path and leaves existing files alone.
 */
#include "eventlist/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/error.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// The password holds "=" and ";" to show they are written and read back as they are. allowClear is
// false and caFile is empty, so no TLS keys appear.
ManagerSettings sample() {
    ManagerSettings s;
    s.serviceActive = true;
    s.appStart = true;
    s.appStartAllUsers = false;
    s.appStartMode = 1;
    s.notifyEmail = "ops@example.org";
    s.mail = {"orvalo@example.org", "p=ss;word", "Orvalo Bot", "bot", "127.0.0.1", false, ""};
    return s;
}

TEST(SettingsFile, MissingFileGivesDefaults) {
    test::TempFolder folder;
    const SettingsFile file(folder / "Orvalo.ini");
    EXPECT_EQ(file.readManager(), ManagerSettings{});
    EXPECT_EQ(file.readService(), ServiceMailSettings{});
}

// The ten keys are five under [MAIN] and five under [MAIL], all with CRLF endings. The permission
// bits are checked with stat.
TEST(SettingsFile, WritesTheTenKeysInOrderOwnerOnly) {
    test::TempFolder folder;
    const SettingsFile file(folder / "Orvalo.ini");
    file.writeManager(sample());
    EXPECT_EQ(
        test::readFile(file.path()),
        "[MAIN]\r\nService_Active=1\r\nApp_start=1\r\nApp_startu=0\r\nApp_start_t=1\r\nemail=ops@example.org\r\n"
        "[MAIL]\r\nEEmail=orvalo@example.org\r\nEPSW=p=ss;word\r\nEJm=Orvalo Bot\r\nELogin=bot\r\nESMTP=127.0.0.1\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(file.readManager(), sample());
    // The service view takes the notify address and the mail settings from the file. Its other
    // fields keep their defaults: ResultMail::Never, zero and empty.
    EXPECT_EQ(file.readService(),
              (ServiceMailSettings{"ops@example.org", sample().mail, ResultMail::Never, {}, 0, 0, ""}));

    // The run limit is written only when set, and read by both programs; a value that
    // is no positive number means the machine's default.
    ManagerSettings limited = sample();
    limited.maxRuns = 64;
    file.writeManager(limited);
    EXPECT_NE(test::readFile(file.path()).find("[RUNS]\r\nMaxRuns=64\r\n"), std::string::npos);
    EXPECT_EQ(file.readService().maxRuns, 64);
    // writeFile replaces the whole file. The -3 is no positive number, so it reads as 0.
    test::writeFile(file.path(), "[RUNS]\r\nMaxRuns=-3\r\n");
    EXPECT_EQ(file.readManager().maxRuns, 0);

    // So are the mail's TLS choices.
    ManagerSettings clear = sample();
    clear.mail.allowClear = true;
    clear.mail.caFile = "/etc/orvalo/ca.pem";
    file.writeManager(clear);
    EXPECT_NE(test::readFile(file.path()).find("ESMTP=127.0.0.1\r\nAllowClear=1\r\nCAFile=/etc/orvalo/ca.pem\r\n"),
              std::string::npos);
    EXPECT_EQ(file.readService().mail, clear.mail);

    ManagerSettings uninstalled = sample();
    uninstalled.serviceActive = false;
    file.writeManager(uninstalled);
    EXPECT_NE(test::readFile(file.path()).find("\r\nService_Active=0\r\n"), std::string::npos);
}

TEST(SettingsFile, HandEditedFilesAreReadLeniently) {
    test::TempFolder folder;
    // Section and key case differ from what writeManager produces, and "= mail.local " has spaces
    // to trim. Any nonzero service_active counts as true.
    test::writeFile(folder / "Orvalo.ini",
                    "[main]\nservice_active=5\napp_start_t=7\n[Mail]\nesmtp = mail.local \nextra=kept\n");
    const SettingsFile file(folder / "Orvalo.ini");
    const ManagerSettings s = file.readManager();
    EXPECT_TRUE(s.serviceActive);
    EXPECT_EQ(s.appStartMode, 7);
    EXPECT_EQ(s.mail.smtpServer, "mail.local");
    file.writeManager(s);
    EXPECT_NE(test::readFile(file.path()).find("extra=kept"), std::string::npos);
}

// The parent path is a plain file, so the settings file cannot be created there.
TEST(SettingsFile, UnwritableFileSaysWhereAndKeepsTheOldOne) {
    test::TempFolder folder;
    test::writeFile(folder / "blocker", "a file where a folder should be");
    const SettingsFile file(folder / "blocker" / "Orvalo.ini");
    try {
        file.writeManager(sample());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.path().string());
    }
    // The failed write leaves the file that blocked it unchanged.
    EXPECT_EQ(test::readFile(folder / "blocker"), "a file where a folder should be");
}

}  // namespace
}  // namespace orvalo
