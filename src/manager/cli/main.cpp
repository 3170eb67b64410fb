// orvaloctl: the manager's commands for terminals and scripts.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "base/error.h"
#include "manager/cli/command_core.h"
#include "manager/cli/crontab_edit_command.h"
#include "manager/cli/crontab_import.h"
#include "manager/cli/terminal_text.h"
#include "manager/cli/event_options.h"
#include "manager/cli/export_command.h"
#include "manager/cli/history_commands.h"
#include "manager/cli/kubernetes_export.h"
#include "manager/cli/metrics_command.h"
#include "manager/cli/view_commands.h"
#include "manager/core/fire_preview.h"
#include "manager/core/service_list_state.h"
#include "schedule/schedule_text_store.h"
#include "platform/program_folder.h"
#include "platform/terminal.h"

namespace {

using namespace orvalo;

// Prints the message on its own line; an empty message prints nothing.
void say(const std::string& message) {
    if (!message.empty()) std::printf("%s\n", message.c_str());
}

// "Event 3 will not fire again: ..." for a time event that has no fire time left
// from now; empty otherwise.
std::string noMoreFires(ManagerCore& core, long long id) {
    // Only time events can run out of fire times; file and web events always get the empty answer.
    const StoredEvent record = core.eventCommands().record(id);
    if (record.kind() != EventKind::Time) return "";
    const Schedule schedule = scheduleFromText(scheduleTextFromField(record.cfgSave), SystemClock::instance());
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    // A boot-only event still fires, at the next boot.
    if (schedule.options().atBoot || !upcomingFires(schedule, now, 1).empty()) return "";
    return "Event " + std::to_string(id) + " will not fire again: " + whyNoFire(schedule, now);
}

void enableEvent(ManagerCore& core, long long id) {
    // The event stays enabled even when the warning is printed; the warning goes to standard
    // error, so standard output carries only the command's own result.
    core.eventCommands().enable(id);
    if (const std::string warning = noMoreFires(core, id); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
}

// Every ID is looked up before any event changes: a mistyped one changes nothing.
void setActive(const std::vector<long long>& ids, bool active) {
    CommandCore core(true);
    for (const long long id : ids) (void)core->eventCommands().record(id);
    for (const long long id : ids) {
        // Enabling goes through enableEvent, so each ID enabled with no fire left gets its own
        // warning.
        if (active) enableEvent(*core, id);
        else core->eventCommands().disable(id);
    }
}

long long addEvent(const std::string& kind, const EventOptions& options) {
    // Checked once the other options have been, so each refusal names its own fault.
    const auto requireCommand = [&] {
        if (!options.command) throw Error("--command is required: the command line the event runs");
    };
    CommandCore core(true);
    long long id = 0;
    if (kind == "time") {
        ActionFields action;
        // The proposed name is set first, and the options are applied on top of it.
        action.name = core->eventCommands().proposedName(EventKind::Time);
        applyActionOptions(options, action);
        // As the window proposes it: starting now.
        const LocalDateTime now = toLocalDateTime(nowStamp(SystemClock::instance()));
        TimeEventForm form = TimeEventForm::defaults(now);
        // Milliseconds since midnight: at 14:05:30 that is (14*60+5)*60+30 = 50730 s, so 50730000.
        form.startTimeMs = ((now.hour * 60 + now.minute) * 60 + now.second) * 1000;
        // false marks a new event; changeEvent passes true for an edit.
        applyTimeOptions(options, form, false);
        requireCommand();
        id = core->eventCommands().addTimeEvent(action, form);
    } else if (kind == "file") {
        FileEventForm form;
        form.action.name = core->eventCommands().proposedName(EventKind::File);
        applyFileOptions(options, form);
        requireCommand();
        id = core->eventCommands().addFileEvent(form);
    } else {
        WebEventForm form;
        form.action.name = core->eventCommands().proposedName(EventKind::Web);
        applyWebOptions(options, form);
        requireCommand();
        id = core->eventCommands().addWebEvent(form);
    }
    // Events are added disabled; --enable turns the new one on through enableEvent, with its
    // warning.
    if (options.enable) enableEvent(*core, id);
    return id;
}

void changeEvent(long long id, const EventOptions& options) {
    CommandCore core(true);
    const StoredEvent record = core->eventCommands().record(id);
    // kind() is optional: a record whose FILE matches no kind falls through to the error below.
    const std::optional<EventKind> kind = record.kind();
    if (kind == EventKind::Time) {
        // The stored fields are read back as the form, so the options not given keep their values.
        auto [action, form] = core->eventCommands().timeEventForm(id);
        applyActionOptions(options, action);
        applyTimeOptions(options, form, true);
        core->eventCommands().editTimeEvent(id, action, form);
    } else if (kind == EventKind::File) {
        FileEventForm form = core->eventCommands().fileEventForm(id);
        applyFileOptions(options, form);
        core->eventCommands().editFileEvent(id, form);
    } else if (kind == EventKind::Web) {
        WebEventForm form = core->eventCommands().webEventForm(id);
        applyWebOptions(options, form);
        core->eventCommands().editWebEvent(id, form);
    } else {
        throw Error("Event " + std::to_string(id) + " cannot be edited: its FILE is '" + record.file + "'");
    }
    if (options.enable) enableEvent(*core, id);
}

void editEvent(long long id, const EventOptions& options) {
    changeEvent(id, options);
    // Without --enable the edit leaves the event disabled, and this message tells how to enable it
    // again.
    if (!options.enable)
        std::printf(
            "Event %lld is now Disabled, as every edited event is; \"orvaloctl enable %lld\" (or --enable) "
            "enables it again\n",
            id, id);
}

// Asks on a terminal (or takes --yes), as clear does.
bool confirmed(const std::string& question, bool yes) {
    // --yes answers without asking, even when there is no terminal.
    if (yes) return true;
    // With no terminal there is no one to ask, so the command is refused instead of reading an
    // answer from piped input.
    if (!standardInputIsTerminal()) throw Error(question + " Give --yes to confirm without a terminal");
    std::printf("%s [y/N] ", question.c_str());
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    // Only y, Y or yes confirm; an empty line, end of input or anything else declines.
    return answer == "y" || answer == "Y" || answer == "yes";
}

void deleteOne(long long id, bool yes) {
    CommandCore core(true);
    // The question names the event, so the core is opened before asking; clearAll asks before
    // opening it.
    if (!confirmed(core->eventCommands().deleteQuestion(id), yes)) return;
    core->eventCommands().deleteEvent(id);
}

void clearAll(bool yes) {
    // A declined question returns before the event list is opened at all.
    if (!confirmed(EventCommands::kClearQuestion, yes)) return;
    CommandCore core(true);
    core->eventCommands().clearAll();
}

// Exit status 0 when the service ends in the state the command is for.
// The test's output and result; exits with the command's status (128 + a signal).
int testCommand(long long id) {
    const TestOutcome outcome = CommandCore(false)->eventCommands().testAction(id);
    // The captured output comes before the report; a missing final newline is added so the report
    // starts on its own line.
    if (!outcome.output.empty()) writeOut(outcome.output.back() == '\n' ? outcome.output : outcome.output + "\n");
    std::printf("%s\n", outcome.report(id, EventCommands::kTestRunTime).c_str());
    return outcome.exitStatus();
}

// Says on standard error when a running service still runs an older list.
void noteServiceList() {
    // From the files and the service manager: the list need not be loaded again.
    if (const std::string note = serviceListNote(programFolder(), *ServiceManager::forEnvironment()); !note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
}

// Prints serviceSettingsNote's text on standard error when there is one; called after the commands
// that change settings.
void noteServiceSettings() {
    if (const std::string note = serviceSettingsNote(programFolder(), *ServiceManager::forEnvironment()); !note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
}

// Edits between two words (Levenshtein), for "did you mean".
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the edit table at a time: row[j] holds the distance from the first i letters of a
    // to the first j of b, and the first row counts 0 to b's length.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous row's value at j - 1, which row[j - 1] has already
        // overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Deleting, inserting, or keeping or replacing a letter, whichever costs least;
            // "comand" against "command" comes to 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// For the first "--word" the command does not know: "Unknown option --comand: did
// you mean --command?" (the closest option of the command within a third of its
// letters), or "Unknown option --x; orvaloctl COMMAND --help lists them"; empty
// when every option is known.
std::string closestOptionHint(CLI::App& app, int argc, char** argv) {
    // Without a subcommand word there is nothing to hint at.
    if (argc < 2) return "";
    CLI::App* command = nullptr;
    try {
        // argv[1] must name a subcommand: get_subcommand throws for anything else, a misspelled
        // command or --raw given first, and then no hint is given.
        command = app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
        return "";
    }
    // The top-level flags are accepted after the command as well, so they count as known.
    std::vector<std::string> known = {"help", "raw", "version"};
    for (const CLI::Option* option : command->get_options())
        for (const std::string& name : option->get_lnames()) known.push_back(name);
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // Words after -- are arguments, not options.
        if (word == "--") break;
        if (!word.starts_with("--")) continue;
        // The dashes and any =value are dropped: "--comand=ls" is checked as "comand".
        word = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
        if (std::find(known.begin(), known.end(), word) != known.end()) continue;
        std::string best;
        // A name counts only when strictly closer than a third of the word plus one: for "comand"
        // (6 letters) the limit is 3, so a distance of 2 or less. On a tie the earlier name in
        // known is kept.
        std::size_t bestDistance = word.size() / 3 + 1;
        for (const std::string& name : known) {
            const std::size_t d = editDistance(word, name);
            if (d < bestDistance) {
                bestDistance = d;
                best = name;
            }
        }
        // With no close name, an exact match among the other commands' options says which command
        // the option belongs to.
        if (best.empty())
            for (const CLI::App* other : app.get_subcommands([](const CLI::App*) { return true; }))
                for (const CLI::Option* option : other->get_options())
                    for (const std::string& name : option->get_lnames())
                        if (name == word)
                            return "--" + word + " is no option of " + argv[1] + "; it is one of " + other->get_name();
        // Only the first unknown option is reported; every option word before it was known.
        return "Unknown option --" + word +
               (best.empty() ? "; orvaloctl " + std::string(argv[1]) + " --help lists them"
                             : ": did you mean --" + best + "?");
    }
    // Empty when every option is known: the parse error is of another kind, and CLI11's own
    // message is printed instead.
    return "";
}

int serviceCommand(const std::string& action) {
    // Only status opens the core with false; every other action opens it with true.
    CommandCore core(action != "status");
    if (action == "install") {
        say(core->serviceControl().install());
        // install gives status 0 only when the service is running afterwards.
        return core->serviceControl().state() == ServiceState::Running ? 0 : 1;
    }
    if (action == "uninstall") {
        say(core->serviceControl().uninstall());
        return 0;
    }
    if (action == "update") {
        const std::string message = core->serviceControl().update();
        say(message);
        // update gives 0 only when it returns exactly kServiceUpdated; any other message is
        // printed and gives 1.
        return message == ServiceControl::kServiceUpdated ? 0 : 1;
    }
    // start and stop fall through to the status report below, so they print the resulting state
    // too.
    if (action == "start") core->serviceControl().start();
    if (action == "stop") core->serviceControl().stop();
    const ServiceState state = core->serviceControl().state();
    const std::unique_ptr<ServiceManager> manager = ServiceManager::forEnvironment();
    // A failure record can remain while the service runs again; failed holds only when it went
    // down and is not running now.
    const auto failure = manager->lastFailure("Orvalo");
    // A crash is not a stop: said, with a non-zero status, as systemctl's is-failed does.
    const bool failed = failure && failure->down && state != ServiceState::Running;
    if (failed) std::printf("Service: failed (it %s)\n", failure->what.c_str());
    else std::printf("Service: %s\n", serviceStateName(state));
    std::printf("Events run by: %s\n", core->serviceMode() ? "Service" : "Application");
    // A crash the service was restarted after is told, but the status stays 0.
    if (failure && !failed) std::printf("Last crash: it %s, and was started again\n", failure->what.c_str());
    // The list note comes first; with none, the list is confirmed only when listLoaded says so.
    if (const std::string note = core->serviceControl().listNote(); !note.empty())
        std::printf("List: %s\n", note.c_str());
    else if (core->serviceControl().listLoaded()) std::printf("List: the service runs the current list\n");
    if (const std::string note = serviceSettingsNote(programFolder(), *manager); !note.empty())
        std::printf("Settings: %s\n", note.c_str());
    // start gives 0 only when running, stop only when not running; status gives 3 when failed,
    // else 0.
    if (action == "start") return state == ServiceState::Running ? 0 : 1;
    if (action == "stop") return state == ServiceState::Running ? 1 : 0;
    return failed ? 3 : 0;
}

// The startup options as parsed: --on and --off exclude each other, as do --all-users and
// --current-user, and an empty mode means none was given.
struct StartupOptions {
    bool on = false, off = false, allUsers = false, currentUser = false;
    std::string mode;
};

void startupCommand(const StartupOptions& o) {
    // Any option given is a change; with none, nothing is set and the stored choice is only shown.
    CommandCore core(o.on || o.off || o.allUsers || o.currentUser || !o.mode.empty());
    ManagerSettings s = core->settings();
    if (o.on || o.off || o.allUsers || o.currentUser || !o.mode.empty()) {
        // Each setting not named keeps its stored value: --on sets true, --off false, neither
        // keeps appStart, and likewise for all users; tray is mode 0, normal 1. Stored appStart
        // yes with only --all-users stays yes, with all users now yes.
        core->settingsCommands().setStartupOptions(o.on || (s.appStart && !o.off),
                                                   o.allUsers || (s.appStartAllUsers && !o.currentUser),
                                                   o.mode.empty() ? s.appStartMode : (o.mode == "tray" ? 0 : 1));
        // Read back, so the lines printed are the stored ones.
        s = core->settings();
    }
    std::printf("Start after login: %s\nFor all users: %s\nStartup mode: %s\n", s.appStart ? "yes" : "no",
                s.appStartAllUsers ? "yes" : "no", s.appStartMode == 0 ? "Minimize (tray)" : "Normal");
}

// Each optional stays unset when its option was not given, so an option given as "" still counts
// as a change.
struct MailOptions {
    std::optional<std::string> senderName, sender, login, password, server, resultMail, allowClear, caFile;
    bool passwordStdin = false, test = false;
    // --test is not a change by itself; it saves through saveAndTestMail instead.
    bool changes() const {
        return senderName || sender || login || password || server || passwordStdin || resultMail || allowClear ||
               caFile;
    }
};

int emailCommand(MailOptions o) {
    // The password is read before the core is opened: the first line of standard input, even an
    // empty one, becomes it.
    if (o.passwordStdin) {
        std::string line;
        std::getline(std::cin, line);
        o.password = line;
    }
    CommandCore core(o.changes() || o.test);
    MailSettings mail = core->settings().mail;
    if (o.senderName) mail.senderName = *o.senderName;
    if (o.sender) mail.senderEmail = *o.sender;
    if (o.login) mail.login = *o.login;
    if (o.password) mail.password = *o.password;
    if (o.server) mail.smtpServer = *o.server;
    // Only "yes" allows clear text; "no" refuses it, and the option accepts only these two.
    if (o.allowClear) mail.allowClear = *o.allowClear == "yes";
    if (o.caFile) mail.caFile = *o.caFile;
    // The result mail is stored at once through its own setter, apart from the account fields,
    // even when --test follows.
    if (o.resultMail) core->settingsCommands().setResultMail(*resultMailOf(*o.resultMail));
    if (o.test) {
        const std::string outcome = core->settingsCommands().saveAndTestMail(mail);
        say(outcome);
        // Status 0 only when the outcome begins with kMailSettingsOk: rfind at position 0 is a
        // prefix test.
        return outcome.rfind(SettingsCommands::kMailSettingsOk, 0) == 0 ? 0 : 1;
    }
    // Without --test the account is saved only when some field was given.
    if (o.changes()) core->settingsCommands().setMailSettings(mail);
    // The values printed are the local copy with the changes applied; a password that is set shows
    // as asterisks.
    std::printf(
        "Sender name: %s\nSender e-mail adress: %s\nLogin: %s\nPassword: %s\nServer SMTP: %s\nNotify e-mail: %s\n"
        "Result mail: %s\nLogin and results in clear: %s\nCA file: %s\n",
        mail.senderName.c_str(), mail.senderEmail.c_str(), mail.login.c_str(), mail.password.empty() ? "" : "********",
        mail.smtpServer.c_str(), core->settings().notifyEmail.c_str(), resultMailName(core->settings().resultMail),
        mail.allowClear ? "allowed" : "refused (TLS only)", mail.caFile.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "orvaloctl: Orvalo's commands for terminals and scripts. The event list is L.csv in the "
        "program folder: ORVALO_HOME when set, else the folder of this program, or ~/.local/share/orvalo "
        "when that folder is not yours to write in."};
    // At most one subcommand per call; having none is refused after parsing.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("orvaloctl ") + ORVALO_VERSION);
    bool raw = false;
    // configurable(false): --raw cannot come from a configuration file, only from the command
    // line.
    app.add_flag("--raw", raw,
                 "Print stored and captured text as it is; on a terminal, control characters are shown as \\xNN")
        ->configurable(false);

    bool json = false;
    auto* list = app.add_subcommand("list", "Show every event with the grid's columns");
    auto* jsonFlag = list->add_flag("--json", json, "A JSON array with one object per event, every field by its name");
    bool asCrontab = false;
    // --crontab and --json exclude each other on list.
    list->add_flag("--crontab", asCrontab, "The time events as edit-crontab opens them")->excludes(jsonFlag);
    auto* metrics = app.add_subcommand(
        "metrics", "The run metrics in Prometheus's text format, as the service keeps them in [METRICS] File");
    std::optional<std::string> metricsFile;
    metrics->add_option("--keep-in", metricsFile,
                        "Have the service keep them in this file, replaced after runs ('' for none)");
    auto* editCrontab = app.add_subcommand(
        "edit-crontab",
        "Edit the time events as a crontab in $VISUAL or $EDITOR, as crontab -e does; the change applies "
        "when every line is good");

    // One id serves show, next, edit, delete and test; only one subcommand is parsed per call, so
    // they never compete for it.
    long long id = 0;
    auto* show = app.add_subcommand("show", "Every field of an event, and its schedule in words");
    show->add_option("ID", id, "The event's ID")->required();

    int count = 10;
    std::string from;
    auto* next = app.add_subcommand("next", "The fire times a time event would have if it were enabled now");
    next->add_option("ID", id, "The event's ID")->required();
    next->add_option("--count", count, "How many fire times (default 10)")->check(CLI::PositiveNumber);
    next->add_option("--from", from, "Activate at this moment, \"YYYY-MM-DD HH:MM:SS\" (default now)");

    // One EventOptions serves the three add commands and edit; addEventOptions gives each the
    // options of its set.
    EventOptions options;
    auto* addTime = app.add_subcommand("add-time", "Add a time event (disabled); prints its ID");
    addEventOptions(*addTime, options, OptionSet::Time);
    auto* addFile = app.add_subcommand("add-file", "Add a file event (disabled); prints its ID");
    addEventOptions(*addFile, options, OptionSet::File);
    auto* addWeb = app.add_subcommand("add-web", "Add a web event (disabled); prints its ID");
    addEventOptions(*addWeb, options, OptionSet::Web);
    auto* edit = app.add_subcommand("edit",
                                    "Change an event; options not given keep their values. The event is "
                                    "disabled afterwards");
    edit->add_option("ID", id, "The event's ID")->required();
    addEventOptions(*edit, options, OptionSet::Edit);

    std::optional<std::string> crontabFile;
    bool dryRun = false, enableImported = false, systemCrontab = false;
    auto* importCron = app.add_subcommand("import-crontab",
                                          "Add time events for a crontab's job lines, each firing at "
                                          "exactly the line's moments; reports line by line");
    importCron->add_option("FILE", crontabFile, "The crontab file, - for standard input (default: crontab -l)");
    importCron->add_flag("--dry-run", dryRun, "Report what would be added; write nothing");
    importCron->add_flag("--enable", enableImported, "Enable the events added");
    importCron->add_flag("--system", systemCrontab,
                         "A system crontab: a user column between schedule and command (found by itself for "
                         "/etc/crontab and /etc/cron.d; root importing another user's file runs its jobs as "
                         "that user)");

    std::string exportFormat;
    std::optional<std::string> exportFolder;
    // Optional here, because kubernetes can take every time event; the other formats need an ID,
    // checked when the command runs.
    std::optional<long long> exportId;
    std::string exportImage;
    auto* exportCmd = app.add_subcommand("export",
                                         "A time event as crontab lines, as a systemd .timer and .service, or "
                                         "as a Kubernetes CronJob, when the format can say its schedule exactly");
    exportCmd->add_option("ID", exportId, "The event's ID (kubernetes: every time event when left out)");
    exportCmd->add_option("--format", exportFormat, "crontab, systemd or kubernetes")
        ->required()
        ->check(CLI::IsMember({"crontab", "systemd", "kubernetes"}));
    exportCmd->add_option("--image", exportImage, "kubernetes: the container image the jobs run in");
    exportCmd->add_option("--to", exportFolder, "Write orvalo-event-ID.timer and .service into this folder");

    // enable and disable share the ID list; which of them ran is read from enable->parsed().
    std::vector<long long> ids;
    auto* enable = app.add_subcommand("enable", "Enable events");
    enable->add_option("ID", ids, "The events' IDs (all exist, or nothing changes)")->required();
    auto* disable = app.add_subcommand("disable", "Disable events");
    disable->add_option("ID", ids, "The events' IDs (all exist, or nothing changes)")->required();
    // delete and clear share the --yes flag.
    bool yes = false;
    auto* remove = app.add_subcommand("delete", "Delete one event (asks first; its run history stays)");
    remove->add_option("ID", id, "The event's ID")->required();
    remove->add_flag("--yes", yes, "Do not ask \"Really delete event ID (name) ?\"");
    auto* clear = app.add_subcommand("clear", "Delete all events");
    clear->add_flag("--yes", yes, "Do not ask \"Really all delete ?\"");
    auto* test = app.add_subcommand("test",
                                    "Run the event's command once as its runs do, and say how it ended (exit 1 "
                                    "when it failed); with kill minutes, ask it to close after 10 s, else wait "
                                    "for it up to 10 s. Only the run history changes.");
    test->add_option("ID", id, "The event's ID")->required();

    HistoryOptions historyOptions;
    auto* history = app.add_subcommand("history", "The runs of the events, newest first");
    history->add_option("ID", historyOptions.event, "Only this event's runs");
    history->add_option("--limit", historyOptions.limit, "How many runs (default 50)")->check(CLI::PositiveNumber);
    history->add_flag("--failed", historyOptions.failed, "Only runs that failed");
    history->add_option("--since", historyOptions.since, "Only runs started at or after \"YYYY-MM-DD HH:MM:SS\"");
    history->add_flag("--json", historyOptions.json, "A JSON array with one object per run");
    long long runNumber = 0;
    auto* output = app.add_subcommand("output", "The output a run captured (the last bytes of it), as it was");
    output->add_option("RUN", runNumber, "The run's number (see history)")->required();

    std::string serviceAction;
    auto* service = app.add_subcommand("service",
                                       "Install, uninstall, update (hand it the list), start, stop the "
                                       "service, or show its status");
    service->add_option("ACTION", serviceAction, "install, uninstall, update, start, stop or status")
        ->required()
        ->check(CLI::IsMember({"install", "uninstall", "update", "start", "stop", "status"}));

    bool serviceLog = false;
    auto* log = app.add_subcommand("log", "Print the application log (applog.txt)");
    log->add_flag("--service", serviceLog, "Print the service log (slog.txt)");

    StartupOptions startup;
    auto* startupCmd = app.add_subcommand("startup",
                                          "Start the Orvalo window with the login; without options, "
                                          "show the choice");
    auto* on = startupCmd->add_flag("--on", startup.on, "Start after login");
    startupCmd->add_flag("--off", startup.off, "Do not start after login")->excludes(on);
    auto* allUsers = startupCmd->add_flag("--all-users", startup.allUsers, "For all users");
    startupCmd->add_flag("--current-user", startup.currentUser, "For the current user only")->excludes(allUsers);
    startupCmd->add_option("--mode", startup.mode, "tray (start hidden in the tray) or normal")
        ->check(CLI::IsMember({"tray", "normal"}));

    MailOptions mail;
    auto* email = app.add_subcommand("email", "Set the SMTP account of the info e-mails; without options, show it");
    email->add_option("--sender-name", mail.senderName, "Sender name");
    email->add_option("--sender", mail.sender, "Sender e-mail address");
    email->add_option("--login", mail.login, "SMTP login");
    auto* password = email->add_option("--password", mail.password,
                                       "SMTP password (visible to other users; see "
                                       "--password-stdin)");
    // --password-stdin excludes --password, so the password comes from a single place.
    email->add_flag("--password-stdin", mail.passwordStdin, "Read the password from the first line of standard input")
        ->excludes(password);
    email->add_option("--server", mail.server,
                      "SMTP server, host or host:port (port 25 by default); smtps://host or port 465 for TLS from "
                      "the start, else STARTTLS whenever the server offers it");
    email
        ->add_option("--allow-clear", mail.allowClear,
                     "yes: a login, and a result mail, may go to a server that offers no TLS; no (the default): "
                     "they go over TLS only")
        ->check(CLI::IsMember({"yes", "no"}));
    email->add_option("--ca-file", mail.caFile,
                      "PEM file of certificates to trust besides the system's (a private CA); empty: none");
    email
        ->add_option("--result-mail", mail.resultMail,
                     "Mail run results to the notify address: never (the default), failure (when an "
                     "event's result changes, and hourly while it keeps failing) or always (every run)")
        ->check(CLI::IsMember({"never", "failure", "always"}));
    email->add_flag(
        "--test", mail.test,
        "Save, then connect to the server and disconnect (no mail is sent): \"Nastavení v pořádku.\" and how it "
        "connected, or \"ERROR: \" and why");

    std::string address;
    auto* notify = app.add_subcommand("notify", "Set the address that receives the info e-mails");
    notify->add_option("ADDRESS", address, "The address (\"\" for none)")->required();

    try {
        app.parse(argc, argv);
        // Having no subcommand is made a parse error, so it takes the same path as the others
        // below.
        if (app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
    } catch (const CLI::ParseError& e) {
        // An option that is not one, said with the closest real one.
        if (const std::string hint = closestOptionHint(app, argc, argv); !hint.empty()) {
            std::fprintf(stderr, "%s\n", hint.c_str());
            return 1;
        }
        // --help and --version are not errors; every other refusal of the command line is status 1.
        return app.exit(e) == 0 ? 0 : 1;
    }
    // The raw choice is set before any command prints.
    setRawOutput(raw);
    try {
        // list --crontab is checked before plain list, which handles --json itself.
        if (*list && asCrontab) printEventsAsCrontab();
        else if (*list) listEvents(json);
        else if (*metrics && metricsFile) {
            CommandCore(true)->settingsCommands().setMetricsFile(*metricsFile);
            noteServiceSettings();
        } else if (*metrics) printMetrics();
        else if (*editCrontab) {
            // edit-crontab returns its own status, which skips the shared note at the end, so it
            // notes the service list here.
            const int status = editEventsAsCrontab();
            noteServiceList();
            return status;
        } else if (*show) showEvent(id);
        else if (*next) printNextFires(id, count, from);
        else if (*addTime) std::printf("%lld\n", addEvent("time", options));
        else if (*addFile) std::printf("%lld\n", addEvent("file", options));
        else if (*addWeb) std::printf("%lld\n", addEvent("web", options));
        else if (*edit) editEvent(id, options);
        else if (*enable || *disable) setActive(ids, enable->parsed());
        else if (*remove) deleteOne(id, yes);
        else if (*clear) clearAll(yes);
        else if (*test) return testCommand(id);
        else if (*history) printHistory(historyOptions);
        else if (*output) printOutput(runNumber);
        else if (*service) return serviceCommand(serviceAction);
        else if (*log) {
            // A missing log is told on standard error, and the exit status stays 0.
            if (!printLog(serviceLog))
                std::fprintf(stderr, "There is no %s yet\n", serviceLog ? "slog.txt" : "applog.txt");
        } else if (*startupCmd) startupCommand(startup);
        else if (*email) {
            const int status = emailCommand(mail);
            noteServiceSettings();
            return status;
        } else if (*notify) {
            CommandCore(true)->settingsCommands().setNotifyEmail(address);
            noteServiceSettings();
        } else if (*importCron) {
            const int status = importCrontab(crontabFile, dryRun, enableImported, systemCrontab);
            // A dry run writes nothing, so there is no list change to note.
            if (!dryRun) noteServiceList();
            return status;
        } else if (*exportCmd && exportFormat == "kubernetes") {
            // The CronJobs go only to standard output, so --to is refused for kubernetes.
            if (exportFolder) throw Error("--to writes systemd's unit files; the CronJobs go to standard output");
            exportKubernetes(exportId, exportImage);
        } else if (*exportCmd) {
            // crontab and systemd export one event, so the ID is required for them.
            if (!exportId) throw Error("ID: the event to export is required");
            if (!exportImage.empty()) throw Error("--image applies only to --format kubernetes");
            exportEvent(*exportId, exportFormat, exportFolder);
        }
        // A change a running service has not been handed yet is said, every time.
        if (*addTime || *addFile || *addWeb || *edit || *enable || *disable || *clear || *remove) noteServiceList();
    } catch (const std::exception& e) {
        // Any std::exception a command throws is printed as its message on standard error and
        // gives status 1.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
