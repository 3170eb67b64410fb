#include "manager/core/service_control.h"

#include <filesystem>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "base/text.h"
#include "manager/core/manager_core.h"
#include "execution/start_check.h"
#include "manager/core/service_list_state.h"
#include "platform/current_user.h"
#include "platform/atomic_file.h"
#include "platform/local_time.h"
#include "platform/program_run.h"
#include "platform/program_folder.h"
#include "platform/strict_modes.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

namespace {

constexpr const char* kServiceName = "Orvalo";

}  // namespace

ServiceControl::ServiceControl(ManagerCore& core) : core_(core), program_(executableFolder() / "OrvaloS") {}

ServiceControl::~ServiceControl() = default;

ServiceManager& ServiceControl::serviceManager() {
    if (!serviceManager_) serviceManager_ = ServiceManager::forEnvironment();
    return *serviceManager_;
}

ServiceState ServiceControl::state() { return serviceManager().query(kServiceName); }

std::optional<WallTime> ServiceControl::listLoaded() {
    return orvalo::serviceListLoaded(core_.folder_, serviceManager());
}

std::string ServiceControl::listNote() { return orvalo::serviceListNote(core_.folder_, serviceManager()); }

std::string ServiceControl::panelText() const {
    if (!core_.changesPending_) return "The service runs this list";
    const std::optional<WallTime> loaded = serviceListStamp(core_.folder_);
    return "The service still runs the list" +
           (loaded ? " of " + momentText(toStamp(toLocalDateTime(*loaded))) : std::string()) +
           ": \"Update service\" hands it your changes";
}

bool ServiceControl::reloadRunningService() {
    const WallTime asked = SystemClock::instance().now();
    const std::filesystem::path handed = core_.folder_ / kHandedListFile;
    if (!handListToService(kHandedListFile).empty()) return false;
    const auto loadedSince = [&](std::chrono::seconds wait) {
        const auto giveUp = std::chrono::steady_clock::now() + wait;
        do {
            // The stamp alone: the service's state was asked before the hand-over.
            const std::optional<WallTime> loaded = serviceListStamp(core_.folder_);
            // Milliseconds in the stamp: a load in the same millisecond counts.
            if (loaded && *loaded >= std::chrono::time_point_cast<std::chrono::milliseconds>(asked)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < giveUp);
        return false;
    };
    bool asking = true;
    try {
        serviceManager().reload(kServiceName);
    } catch (const std::exception&) {
        asking = false;
    }
    if (asking && loadedSince(kReloadWait)) return true;
    // Taken back, unless the service has taken it meanwhile: then its load is near.
    std::error_code ec;
    if (std::filesystem::remove(handed, ec) || ec) return false;
    return loadedSince(kReloadWait);
}

std::string ServiceControl::handListToService(const char* target) {
    const ManagerCore::ListLock lock(core_);
    const std::filesystem::path source = core_.folder_ / kManagerListFile;
    std::string failure;
    try {
        // Closing writes what is still pending, so the service gets every edit.
        core_.listCopy_.close();
        std::string text;
        if (readWholeFile(source, text)) writeFileAtomically(core_.folder_ / target, text);
        else if (target == std::string_view(kServiceListFile))
            std::filesystem::remove(core_.folder_ / target);  // no list file: an empty list for both
        else failure = "There is no list to hand over";
    } catch (const std::exception& e) {
        failure = std::string("The event list could not be handed to the service: ") + e.what();
    }
    core_.listCopy_.open();
    core_.noteShownListSaved();
    return failure;
}

void ServiceControl::requireStartableList() {
    const ManagerCore::ListLock lock(core_);
    // What is still pending is part of what would be handed over.
    if (core_.listCopy_.changed()) core_.listCopy_.saveIfChanged();
    std::string text;
    readWholeFile(core_.folder_ / kManagerListFile, text);
    // What a start of the service would refuse is not handed over: the service keeps
    // the list it runs, and a restart still starts.
    if (const std::string refusal = startRefusal(text, core_.engine_.scheduler(), core_.loop_); !refusal.empty())
        throw Error(std::string(kept::kServiceFailedOnExecute) + refusal +
                    "\nNothing was handed to the service: it keeps the list it runs");
}

std::string ServiceControl::runServiceProgram(const char* option) {
    // The registration keeps this folder, so the service finds the list handed to it.
    const auto code =
        runProgram(program_, {option, "-silent"}, {"ORVALO_HOME=" + core_.folder_.string()}, kRegistrationLimit);
    if (!code)
        return std::string("OrvaloS ") + option + " did not finish within " +
               std::to_string(kRegistrationLimit.count()) + " s";
    if (*code != 0) return std::string("OrvaloS ") + option + " failed (exit status " + std::to_string(*code) + ")";
    return "";
}

std::string ServiceControl::start() {
    ServiceManager& manager = serviceManager();
    if (manager.query(kServiceName) == ServiceState::NotInstalled) return "";
    std::string failure;
    try {
        manager.setAutomaticStart(kServiceName, true);
        manager.start(kServiceName);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Running is said only when it runs (it may have been running already).
    const ServiceState state = manager.query(kServiceName);
    if (state == ServiceState::Running) return kServiceInstalled;
    return std::string("The service is ") + serviceStateName(state) + (failure.empty() ? "" : ": " + failure);
}

bool ServiceControl::stopRunningService(const char* command) {
    ServiceManager& manager = serviceManager();
    const ServiceState state = manager.query(kServiceName);
    // A paused service still runs its events.
    if (state != ServiceState::Running && state != ServiceState::Paused) return false;
    try {
        manager.stop(kServiceName);
    } catch (const std::exception& e) {
        if (manager.query(kServiceName) == ServiceState::Stopped) return true;  // it ended meanwhile
        throw Error(std::string("The service did not stop, so ") + command + " changed nothing: " + e.what());
    }
    return true;
}

std::string ServiceControl::stop() {
    return stopRunningService("the stop") ? kServiceUninstalled : "";  // not running: nothing to say
}

void ServiceControl::requireTrustedServiceFiles() const {
    requireTrustedPaths(
        {core_.folder_, core_.folder_ / kManagerListFile, core_.folder_ / kServiceListFile,
         core_.folder_ / SettingsFile::kFileName, program_, program_.parent_path(),
         netHelperProgram(program_.parent_path()), netHelperProgram(program_.parent_path()).parent_path(),
         keeperProgram(program_.parent_path()), keeperProgram(program_.parent_path()).parent_path()},
        effectiveUserId());
}

ServiceOutcome ServiceControl::work(ServiceCommand command) {
    switch (command) {
        case ServiceCommand::Install: return {installWork(), command};
        case ServiceCommand::Uninstall: return {uninstallWork(), command};
        case ServiceCommand::Update: return {updateWork(), command};
    }
    return {"", command};
}

void ServiceControl::finish(const ServiceOutcome& outcome) {
    switch (outcome.command) {
        case ServiceCommand::Install:
            // The service starts with this list and these settings: nothing waits.
            core_.changesPending_ = false;
            return core_.enterServiceMode();
        case ServiceCommand::Uninstall: return core_.enterApplicationMode();
        case ServiceCommand::Update: core_.changesPending_ = false; return;
    }
}

std::string ServiceControl::runCommand(ServiceCommand command) {
    const ServiceOutcome outcome = work(command);
    finish(outcome);
    return outcome.message;
}

std::string ServiceControl::installWork() {
    if (!std::filesystem::exists(program_))
        throw Error("The service program " + program_.string() + " is missing; the service cannot be installed");
    // The service will run this folder's list as this user: nobody else may have a hand in it.
    requireTrustedServiceFiles();
    requireStartableList();
    // A service still running from an earlier install would write its old list over
    // the copy; it is stopped first (or nothing is done) and started again below.
    stopRunningService("the install");
    if (std::string failure = handListToService(); !failure.empty()) throw Error(failure);
    // A service registered before makes the run fail; it is started all the same.
    const std::string registration = runServiceProgram("-install");
    std::string message = start();
    if (!registration.empty()) message = registration + (message.empty() ? "" : "\n" + message);
    if (const std::string note = serviceManager().installNote(); !note.empty())
        message += (message.empty() ? "" : "\n") + note;
    return message;
}

std::string ServiceControl::uninstallWork() {
    if (!std::filesystem::exists(program_))
        throw Error("The service program " + program_.string() + " is missing; the service cannot be uninstalled");
    // A service that goes on running would run the events beside this program.
    std::string message = stopRunningService("the uninstall") ? kServiceUninstalled : "";
    const std::string registration = runServiceProgram("-uninstall");
    if (!registration.empty()) message += (message.empty() ? "" : "\n") + registration;
    return message;
}

std::string ServiceControl::updateWork() {
    requireTrustedServiceFiles();
    requireStartableList();
    // A running service takes the new list in place (it never writes over a list it
    // has not read, and carries its run fields into the new one); its runs go on.
    const ServiceState state = this->state();
    if ((state == ServiceState::Running || state == ServiceState::Paused) && reloadRunningService())
        return kServiceUpdated;
    // Otherwise, and when the service does not answer: stopped, copied, started.
    // One that does not stop leaves both lists as they were.
    const bool restart = stopRunningService("the update");  // a service that was not running stays stopped
    const std::string failure = handListToService();
    std::string restartFailure;
    if (restart) {
        try {
            serviceManager().start(kServiceName);
        } catch (const std::exception& e) {
            restartFailure = std::string("\nThe service did not start again: ") + e.what();
        }
    }
    return (failure.empty() ? kServiceUpdated : failure) + restartFailure;
}

}  // namespace orvalo
