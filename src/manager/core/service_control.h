// The manager's service commands: install, uninstall, update, start, stop, what the
// service runs, and the switch between "Application" and "Service" mode that
// install and uninstall make. A facet of ManagerCore, which owns it; the service
// program is OrvaloS beside this program.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/kept_texts.h"
#include "eventlist/stored_event.h"
#include "platform/clock.h"
#include "platform/service_manager.h"

namespace orvalo {

class ManagerCore;

enum class ServiceCommand { Install, Uninstall, Update };
struct ServiceOutcome {
    std::string message;
    ServiceCommand command;
};

class ServiceControl {
public:
    static constexpr const char* kServiceInstalled = kept::kServiceInstalled;
    static constexpr const char* kServiceUninstalled = kept::kServiceUninstalled;
    static constexpr const char* kServiceUpdated = kept::kServiceUpdated;
    // How long the service program's -install / -uninstall run may take.
    static constexpr std::chrono::seconds kRegistrationLimit{20};
    // How long an update waits for a running service to load the list handed to it
    // before it stops and starts the service instead.
    static constexpr std::chrono::seconds kReloadWait{5};

    explicit ServiceControl(ManagerCore& core);
    ~ServiceControl();
    ServiceControl(const ServiceControl&) = delete;
    ServiceControl& operator=(const ServiceControl&) = delete;

    // Each returns the message to show, empty for none; errors that stop the command
    // are Error.
    std::string install() { return runCommand(ServiceCommand::Install); }
    std::string uninstall() { return runCommand(ServiceCommand::Uninstall); }
    std::string update() { return runCommand(ServiceCommand::Update); }
    // The same in two steps, for a caller that keeps its thread free (the window):
    // work() talks to the service manager and copies the list, on any thread, one
    // command at a time; finish() then switches the run mode on the loop's thread.
    ServiceOutcome work(ServiceCommand command);
    void finish(const ServiceOutcome& outcome);
    std::string start();
    std::string stop();
    ServiceState state();
    // When a running (or paused) service loaded its list last; none when no service
    // runs or it has not said.
    std::optional<WallTime> listLoaded();
    // For a running service whose list is older than L.csv: "The service still runs
    // the list of <time>: `orvaloctl service update` hands it this change"; else "".
    std::string listNote();
    // The service panel's words, from what this program knows (no service query):
    // whether its changes wait for "Update service", and since when.
    std::string panelText() const;
    void setProgram(std::filesystem::path program) { program_ = std::move(program); }
    void setManager(std::unique_ptr<ServiceManager> manager) { serviceManager_ = std::move(manager); }

private:
    // Copies L.csv over sl.csv (or the target) with pending edits saved first; ""
    // or the failure.
    std::string handListToService(const char* target = kServiceListFile);
    // Error with the start's message ("Service failed on execute: Event 5: ...") and
    // that nothing was handed over, when a start of the service would refuse L.csv
    // (pending edits saved first). Install and update call it before any hand-over.
    void requireStartableList();
    std::string runServiceProgram(const char* option);
    std::string runCommand(ServiceCommand command);
    std::string installWork();
    std::string uninstallWork();
    std::string updateWork();
    // Hands the list to a running service, which reads it again with its runs going
    // on; false when it did not say it had within kReloadWait.
    bool reloadRunningService();
    // Stops the service when it runs (or is paused); true when it did. Error
    // "The service did not stop, so <command> changed nothing: ..." when it does
    // not stop by its time limit.
    bool stopRunningService(const char* command);
    // The strict modes for the files the service will act on; UntrustedPathError.
    void requireTrustedServiceFiles() const;
    ServiceManager& serviceManager();

    ManagerCore& core_;
    std::filesystem::path program_;
    std::unique_ptr<ServiceManager> serviceManager_;
};

}  // namespace orvalo
