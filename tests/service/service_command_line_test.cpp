/*
 * Tests the service command-line parser and the systemd unit text built from a service
 * registration. The parser checks show that switches count in any case, with "-" or "/" in front,
 * that install beats uninstall, and which spellings ask for help. The unit checks look for exact
 * lines in the text. They then run systemd-analyze verify on a unit whose paths hold blanks, "%"
 * and "$", once as a system unit and once as a user unit.
 */
#include "service/service_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "base/text.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

#include "platform/service_manager.h"

namespace orvalo {
namespace {

TEST(ServiceCommandLine, SwitchesAnywhereInAnyCase) {
    // The lambda takes the vector by value so each check can pass a brace list directly.
    const auto parse = [](std::vector<std::string> a) { return parseServiceCommandLine(a); };
    EXPECT_TRUE(parse({"-install", "-silent"}).install);
    EXPECT_TRUE(parse({"-install", "-silent"}).silent);
    EXPECT_TRUE(parse({"x", "/UnInstall"}).uninstall);
    // With both switches given, install is set and uninstall is cleared, whatever their order.
    const auto both = parse({"-uninstall", "/INSTALL"});
    EXPECT_TRUE(both.install);
    EXPECT_FALSE(both.uninstall);
    EXPECT_TRUE(parse({"-Console"}).console);
    // A bare word, a double dash before install and a lone dash set nothing, though help does
    // accept "--help" below.
    const auto none = parse({"install", "--install", "-"});
    EXPECT_FALSE(none.install || none.uninstall || none.silent || none.console || none.help);
    for (const char* help : {"--help", "-help", "/?", "-h", "/HELP"}) EXPECT_TRUE(parse({help}).help) << help;
}

TEST(ServiceUnit, NamesTheProgramAndItsHome) {
    ServiceRegistration r;
    r.program = "/opt/orvalo/OrvaloS";
    r.home = "/srv/orvalo";
    const std::string unit = systemdUnitText(r, false);
    EXPECT_NE(unit.find("Description=Orvalo\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(unit.find("ExecStart=\"/opt/orvalo/OrvaloS\"\n"), std::string::npos);
    EXPECT_NE(unit.find("Environment=\"ORVALO_HOME=/srv/orvalo\"\n"), std::string::npos);
    EXPECT_NE(unit.find("TimeoutStartSec=5000ms\n"), std::string::npos);
    // A service that fails at its start (a full disk after a reboot) comes back.
    EXPECT_NE(unit.find("Restart=on-failure\nRestartSec=10s\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
    // A user unit hangs off default.target instead of multi-user.target.
    EXPECT_NE(systemdUnitText(r, true).find("WantedBy=default.target\n"), std::string::npos);
    // Without a home the unit has no Environment line at all.
    r.home.reset();
    EXPECT_EQ(systemdUnitText(r, false).find("Environment="), std::string::npos);
}

// The unit passes systemd's own verifier without a word, for the system and for a
// user, also with blanks, "%" and "$" in its paths. The verifier needs no running
// systemd.
TEST(ServiceUnit, PassesSystemdAnalyzeVerify) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    test::TempFolder folder;
    // The folder name holds a blank, "%" and "$", so a clean verify shows the unit text quotes or
    // escapes them.
    const std::filesystem::path programFolder = folder / "bin 100% $HOME";
    std::filesystem::create_directories(programFolder);
    // The built program is copied in so that ExecStart names a file that really exists.
    std::filesystem::copy_file(test::binDir() + "/OrvaloS", programFolder / "OrvaloS");
    std::filesystem::create_directories(folder / "run");
    // A private runtime folder, handed to the user check as XDG_RUNTIME_DIR below.
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
    ServiceRegistration r;
    r.program = programFolder / "OrvaloS";
    r.home = (folder / "lists of a b%c").string();
    for (const bool user : {false, true}) {
        test::writeFile(folder / "orvalo.service", systemdUnitText(r, user));
        // The paths are shell-quoted because they hold blanks and "$", and stderr is merged so
        // that warnings land in the output.
        const std::string command = "cd " + shellQuoted(folder.path().string()) +
                                    " && XDG_RUNTIME_DIR=" + shellQuoted((folder / "run").string()) +
                                    " systemd-analyze " + (user ? "--user " : "") + "verify ./orvalo.service 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << (user ? "user: " : "system: ") << output;
        // A zero status is not enough: any printed warning also fails the check.
        EXPECT_EQ(output, "") << (user ? "user" : "system");
    }
}

}  // namespace
}  // namespace orvalo
