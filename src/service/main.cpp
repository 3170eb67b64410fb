// OrvaloS: registers or removes the Orvalo service, or runs it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/kept_texts.h"
#include "platform/event_log.h"
#include "platform/free_memory.h"
#include "platform/orphan_reaper.h"
#include "platform/process_limits.h"
#include "platform/program_folder.h"
#include "platform/service_manager.h"
#include "platform/service_supervisor.h"
#include "platform/signal_watch.h"
#include "platform/strict_modes.h"
#include "service/orvalo_service.h"
#include "service/service_command_line.h"

namespace {

using namespace orvalo;

int registration(const ServiceCommandLine& line) {
    const char* what = line.install ? "install" : "uninstall";
    ServiceRegistration registration;
    try {
        registration.program = executableFolder() / "OrvaloS";
        if (const auto home = programFolderOverride()) registration.home = home->string();
        auto manager = ServiceManager::forEnvironment();
        if (line.install) manager->install(registration);
        else manager->uninstall(registration.name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Service \"%s\" failed to %s with error: \"%s\"\n", registration.displayName.c_str(), what,
                     e.what());
        return 1;
    }
    if (!line.silent)
        std::printf("%s\n", line.install ? "Service installed successfully" : "Service uninstalled successfully");
    return 0;
}

int runService(bool console) {
    // Before any thread starts, so that every thread leaves these signals to the loop.
    blockSignals({SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD});
    // Orphans below the service (a keeper whose spawner has gone) are handed to it
    // and reaped here, rather than to an init that a container may not have.
    becomeChildSubreaper();
    limitMemoryPools();
    // A socket for each command followed: as many as the hard limit allows; the
    // commands get the limit the service was started with.
    raiseOpenFileLimit();
    // A file size limit makes a write fail, which is reported, instead of ending the service.
    std::signal(SIGXFSZ, SIG_IGN);
    // In the foreground, what goes to the system log is seen on the terminal too.
    copyEventLogToStandardError(console);
    MainLoop loop;
    loop.setErrorHandler(
        [](std::exception_ptr error) { writeEventLogError(kept::kServiceFailedOnExecute + errorText(error)); });
    const auto refuse = [&](const std::string& message) {
        writeEventLogError(message);
        if (!console) std::fprintf(stderr, "%s\n", message.c_str());
        reportServiceStatus("stopped");
        return 1;
    };
    std::filesystem::path folder;
    try {
        folder = programFolder();
    } catch (const std::exception& e) {
        return refuse(kept::kServiceFailedOnExecute + std::string(e.what()));
    }
    OrvaloService service(folder, loop);
    // In the foreground (a container), slog.txt's lines are the output to collect.
    service.log().copyToStandardOutput(console);
    reportServiceStatus("starting");
    try {
        service.start();
    } catch (const std::exception& e) {
        const std::string message = kept::kServiceFailedOnExecute + std::string(e.what());
        try {
            // Nothing is written in a folder that fails the strict modes, nor in the log
            // of the service that already runs on it.
            if (dynamic_cast<const UntrustedPathError*>(&e) == nullptr &&
                dynamic_cast<const FolderInUse*>(&e) == nullptr)
                service.log().writeLog(message);
        } catch (const std::exception&) {
        }
        return refuse(message);
    }
    reportServiceStatus("running", true);
    SignalWatch signals(loop, {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD}, [&](int signal) {
        // Pausing changes what the service reports, not what its events do.
        if (signal == SIGCHLD) reapAdoptedChildren();
        else if (signal == SIGUSR1) reportServiceStatus("paused");
        else if (signal == SIGUSR2) reportServiceStatus("running");
        else if (signal == SIGHUP) service.reload();
        else loop.quit();
    });
    loop.run();
    reportServiceStatus("stopping");
    service.stop();
    reportServiceStatus("stopped");
    return 0;
}

}  // namespace

constexpr const char* kUsage =
    "OrvaloS: the Orvalo service. It runs the events of sl.csv in its program folder (the folder of this\n"
    "program, or ORVALO_HOME) unattended, and writes slog.txt there.\n"
    "\n"
    "  OrvaloS -install [-silent]     register the service \"Orvalo\"\n"
    "  OrvaloS -uninstall [-silent]   remove the registration\n"
    "  OrvaloS -console               run the service in the foreground; Ctrl-C or SIGTERM stops it\n"
    "  OrvaloS -help                  this text\n"
    "\n"
    "Switches may stand anywhere, start with \"-\" or \"/\", in any letter case. Without a switch the\n"
    "program runs only when the service manager starts it. orvaloctl service install|update|... hands\n"
    "the manager's list to the service and controls it.\n";

int main(int argc, char** argv) {
    const ServiceCommandLine line = parseServiceCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.install || line.uninstall) return registration(line);
    // Started by the direct backend: a watch stays to restart it after a crash.
    if (const auto status = directStatusFile(); status && !line.console)
        if (const std::optional<int> end = superviseThisService(*status)) return *end;
    if (line.console || startedByServiceManager()) return runService(line.console);
    const std::string message =
        "The service process could not connect to the service controller. Start it with the service "
        "manager, or run \"OrvaloS -console\" in the foreground.";
    writeEventLogError(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}
