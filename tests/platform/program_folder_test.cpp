/*
 * Tests how programFolder picks the data folder: the executable's folder when ORVALO_HOME is unset
 * or empty, ORVALO_HOME when it names an existing folder, and an error, with nothing created, when
 * it names none. programFolderFor decides from a bin folder and a user id: a build tree keeps data
 * beside its programs, an installed copy uses XDG_DATA_HOME/orvalo for a user and /var/lib/orvalo
 * for root, and ORVALO_HOME overrides both. The fixture restores ORVALO_HOME after each test.
 */
#include "platform/program_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orvalo {
namespace {

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("ORVALO_HOME")) saved_ = home;
    }
    void TearDown() override {
        if (saved_) ::setenv("ORVALO_HOME", saved_->c_str(), 1);
        else ::unsetenv("ORVALO_HOME");
    }
    // Empty when ORVALO_HOME was unset before the test, which TearDown then restores by unsetting
    // it.
    std::optional<std::string> saved_;
};

TEST_F(ProgramFolderTest, IsTheExecutablesFolderUnlessOrvaloHomeIsSet) {
    ::unsetenv("ORVALO_HOME");
    EXPECT_EQ(programFolder(), executableFolder());
    EXPECT_TRUE(std::filesystem::exists(executableFolder() / "platform_test"));

    ::setenv("ORVALO_HOME", "", 1);
    // An empty ORVALO_HOME counts as unset.
    EXPECT_EQ(programFolder(), executableFolder());

    test::TempFolder home;
    ::setenv("ORVALO_HOME", home.path().c_str(), 1);
    EXPECT_EQ(programFolder(), home.path());

    // A mistyped one is named, not made.
    const std::filesystem::path missing = home / "mistyped";
    ::setenv("ORVALO_HOME", missing.c_str(), 1);
    try {
        // A missing folder must throw; the message tells the user to create it with mode 700, and
        // the check after the catch shows nothing was made.
        programFolder();
        ADD_FAILURE() << "a missing ORVALO_HOME was taken";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "ORVALO_HOME names " + missing.string() +
                                             ", which is no folder: make it (mkdir -m 700 " + missing.string() +
                                             ") or name another");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// An installed copy keeps its data out of its bin/ folder, whoever runs it; a build
// tree's programs keep theirs beside them.
TEST_F(ProgramFolderTest, AnInstalledCopyKeepsItsDataOutOfBin) {
    ::unsetenv("ORVALO_HOME");
    test::TempFolder root;
    std::filesystem::create_directories(root / "build" / "bin");
    // The only file written is CMakeCache.txt beside build/bin, which is what sets that tree apart
    // from usr/bin below.
    test::writeFile(root / "build" / "CMakeCache.txt", "");
    std::filesystem::create_directories(root / "usr" / "bin");
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // The fixture restores only ORVALO_HOME, so XDG_DATA_HOME is saved here and put back at the
    // end.
    const std::optional<std::string> data = savedData ? std::optional<std::string>(savedData) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    EXPECT_EQ(programFolderFor(root / "build" / "bin", 1000), root / "build" / "bin");
    EXPECT_EQ(programFolderFor(root / "build" / "bin", 0), root / "build" / "bin");
    // A user (uid 1000) running the installed copy gets XDG_DATA_HOME plus orvalo, here
    // root/data/orvalo.
    EXPECT_EQ(programFolderFor(root / "usr" / "bin", 1000), root / "data" / "orvalo");
    // Root's window, orvaloctl and service share one folder, which a purge removes.
    EXPECT_EQ(programFolderFor(root / "usr" / "bin", 0), std::filesystem::path("/var/lib/orvalo"));
    ::setenv("ORVALO_HOME", "/srv/orvalo-data", 1);
    // ORVALO_HOME takes precedence over root's /var/lib default as well.
    EXPECT_EQ(programFolderFor(root / "usr" / "bin", 0), std::filesystem::path("/srv/orvalo-data"));
    if (data) ::setenv("XDG_DATA_HOME", data->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace orvalo
