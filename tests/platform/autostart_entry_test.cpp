/*
 * Tests writing and removing the manager's autostart desktop entry, and the text of that entry.
 * The fixture gives each test a temporary home with a per-user folder that does not exist yet and
 * an all-users folder that does. writeRunEntry picks one of the two folders by its first argument
 * and returns whether it wrote the entry, while removeRunEntries clears the entry from both. The
 * text test checks how Exec quotes and escapes the program path and how it passes a lists folder.
 */
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.h"

namespace orvalo {
namespace {

class AutostartEntryTest : public ::testing::Test {
protected:
    AutostartEntryTest() {
        folders_.currentUser = home_ / "config" / "autostart";  // missing: made when needed
        folders_.allUsers = home_ / "xdg-autostart";
        // Only the all-users folder is created up front; the per-user folder is left missing to
        // test that it gets made on demand.
        std::filesystem::create_directory(folders_.allUsers);
    }
    bool exists(const std::filesystem::path& folder) { return std::filesystem::exists(folder / "Orvalo.desktop"); }
    test::TempFolder home_;
    AutostartFolders folders_;
};

TEST_F(AutostartEntryTest, OneEntryAfterEveryChange) {
    EXPECT_TRUE(writeRunEntry(false, "/opt/orvalo/Orvalo", "-tray", folders_));
    EXPECT_EQ(test::readFile(folders_.currentUser / "Orvalo.desktop"),
              "[Desktop Entry]\nType=Application\nName=Orvalo\nComment=Starts the Orvalo manager\n"
              "Exec=/opt/orvalo/Orvalo -tray\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    removeRunEntries(folders_);
    // The per-user entry was removed just before, so after this write only the all-users folder
    // holds the file.
    EXPECT_TRUE(writeRunEntry(true, "/opt/orvalo/Orvalo", "", folders_));
    EXPECT_FALSE(exists(folders_.currentUser));
    EXPECT_TRUE(exists(folders_.allUsers));
    removeRunEntries(folders_);
    EXPECT_FALSE(exists(folders_.allUsers));
    removeRunEntries(folders_);  // nothing to remove is no error
}

TEST_F(AutostartEntryTest, AFolderThatCannotBeWrittenIsPassedOver) {
    std::filesystem::remove(folders_.allUsers);
    // A plain file now stands where the all-users folder should be. The write reports false
    // instead of throwing, and removing entries still does not throw.
    test::writeFile(folders_.allUsers, "not a folder");
    EXPECT_FALSE(writeRunEntry(true, "/opt/orvalo/Orvalo", "-tray", folders_));
    EXPECT_NO_THROW(removeRunEntries(folders_));
}

TEST(AutostartEntryText, QuotesPathsThatNeedIt) {
    const std::string text = autostartEntryText("/home/a b/Orvalo$1", "-tray");
    // The path contains a space, so it is wrapped in double quotes; its "$" is escaped with a
    // backslash, and the arguments follow unquoted.
    EXPECT_NE(text.find("Exec=\"/home/a b/Orvalo\\$1\" -tray\n"), std::string::npos) << text;
    // A third argument adds an env prefix that sets ORVALO_HOME; the whole assignment is quoted
    // because the folder path contains a space.
    EXPECT_NE(autostartEntryText("/opt/orvalo/bin/Orvalo", "", "/home/a b/lists")
                  .find("Exec=env \"ORVALO_HOME=/home/a b/lists\" /opt/orvalo/bin/Orvalo\n"),
              std::string::npos);
}

}  // namespace
}  // namespace orvalo
