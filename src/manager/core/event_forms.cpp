#include "manager/core/event_forms.h"

#include "base/error.h"
#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/parsed_event.h"
#include "execution/mail_address.h"
#include "execution/run_context.h"
#include "platform/file_pattern.h"
#include "platform/file_status.h"

namespace orvalo {

namespace {

// A text field is stored whole or refused: the list would cut it at its width
// (a command line cut short is another command), and a line break would start a
// second command or a second address.
void checkText(const std::string& text, EventColumn column, const char* field, bool oneLine) {
    if (oneLine && text.find_first_of("\r\n") != std::string::npos)
        throw Error(std::string(field) + ": a line break cannot be part of it");
    // The list would drop it where the value is quoted: the stored text would differ.
    // A C1 or bidirectional control would also show the text otherwise than stored.
    if (const auto control = terminalControlIn(text))
        throw Error(std::string(field) + ": a control character (" + *control + ") cannot be part of it");
    const std::size_t width = columnWidth(column);
    if (text.size() > width)
        throw Error(std::string(field) + ": at most " + std::to_string(width) + " bytes fit, this text has " +
                    std::to_string(text.size()));
}

// A number field as the watcher and the runner will read it: a whole number from 0.
void checkCount(const std::string& text, const char* field) {
    const auto value = parseInteger(text);
    if (!value || *value < 0 || *value > 2'147'483'647)
        throw Error(std::string(field) + ": '" + text + "' is not a whole number from 0 to 2147483647");
}

}  // namespace

EventAction ActionFields::action() const {
    checkText(name, EventColumn::Name, "Action name", false);
    checkText(commandLine, EventColumn::CommandLine, "Execute command", true);
    const auto minutes = parseInteger(killMinutes);
    if (!minutes || *minutes < 0 || *minutes > kMaxKillMinutes)
        throw Error("Kill event after: '" + killMinutes + "' is not a whole number of minutes from 0 to " +
                    std::to_string(kMaxKillMinutes) + " (one year)");
    return {name, commandLine, startMode, static_cast<double>(*minutes), run.options()};
}

RunOptions RunOptionFields::options() const {
    RunOptions options;
    options.folder = checkedFolder(std::string(trimBlanks(folder)));
    checkText(options.folder, EventColumn::RunFolder, "Working folder", true);
    std::size_t start = 0;
    while (start <= environment.size()) {
        const std::size_t end = std::min(environment.find('\n', start), environment.size());
        std::string_view line = std::string_view(environment).substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!trimBlanks(line).empty()) options.environment.push_back(checkedVariable(line));
        start = end + 1;
    }
    checkText(environmentField(options.environment), EventColumn::RunEnvironment, "Environment", true);
    options.user = checkedUserName(user);
    if (const std::string refusal = runAsRefusal(RunDefaults::forService(""), options.user); !refusal.empty())
        throw Error("Run as user: " + refusal);
    if (!trimBlanks(umask).empty()) options.umask = parseUmask(umask);
    options.overlap = overlap;
    options.input = checkedInput(input);
    checkText(inputField(options.input), EventColumn::RunInput, "Standard input", true);
    options.mail = mail;
    options.mailTo = std::string(trimBlanks(mailTo));
    checkText(options.mailTo, EventColumn::RunMailTo, "Mail to", true);
    if (!options.mailTo.empty() && mailboxAddresses(options.mailTo).empty())
        throw Error("Mail to: '" + printableExcerpt(options.mailTo) + "' holds no e-mail address");
    return options;
}

RunOptionFields RunOptionFields::of(const RunOptions& options) {
    RunOptionFields fields;
    fields.folder = options.folder;
    for (const std::string& variable : options.environment) fields.environment += variable + "\n";
    fields.user = options.user;
    fields.umask = options.umask ? umaskText(*options.umask) : "";
    fields.overlap = options.overlap;
    fields.input = options.input;
    fields.mail = options.mail;
    fields.mailTo = options.mailTo;
    return fields;
}

ActionFields actionFromRecord(const StoredEvent& record) {
    ActionFields fields;
    fields.name = record.name;
    fields.commandLine = record.commandLine;
    fields.killMinutes = record.killAfterMins.empty() ? "0" : record.killAfterMins;
    fields.startMode = record.startMode;
    // A hand-edited option that is wrong shows as the record holds it, to be mended.
    try {
        fields.run = RunOptionFields::of(runOptionsOf(record));
    } catch (const Error&) {
        fields.run.folder = record.runFolder;
        fields.run.environment = record.runEnv;
        fields.run.user = record.runAs;
        fields.run.umask = record.runUmask;
    }
    return fields;
}

void FileEventForm::chooseChange() {
    condition.onExist = false;
    condition.infinity = false;
}

void FileEventForm::check() const {
    action.action();
    checkText(condition.path, EventColumn::FileName, "Path and full filename", true);
    // A pattern names files of one folder: "/srv/in/*.csv".
    if (holdsWildcard(std::filesystem::path(condition.path).parent_path().string()))
        throw Error("Path and full filename: only the file's name may be a pattern (* ? [...]), not its folder: " +
                    condition.path);
    // A file event watches one file; a folder or a FIFO there would never count as it.
    const PathKind kind = condition.path.empty() ? PathKind::Missing : pathKind(condition.path);
    if (kind == PathKind::Folder)
        throw Error("Path and full filename: " + condition.path + " is a folder; a file event watches one file");
    if (kind == PathKind::Other)
        throw Error("Path and full filename: " + condition.path +
                    " is not a regular file (a FIFO, socket or device); a file event watches one file");
    checkCount(condition.cycles, "Number of cycles to end");
    checkCount(condition.loopWaitMinutes, "Loop - wait between cykles");
}

FileEventForm FileEventForm::fromRecord(const StoredEvent& record) {
    FileEventForm form;
    form.action = actionFromRecord(record);
    const ParsedEvent event = ParsedEvent::from(record);
    FileCondition& c = form.condition;
    c.path = event.fileName;
    c.runEvery = event.fileRunMode.isOne();
    c.onExist = event.onExist;
    c.oneExecution = event.oneExecution;
    c.infinity = event.infinity;
    c.cycles = event.fileCycles.text();
    c.loopWaitMinutes = event.fileLoopWaitMinutes.text();
    c.email = event.email.isOne();
    c.log = event.log.isOne();
    // Loading runs the same rule as a click on "change date/time/size".
    if (!c.onExist) form.chooseChange();
    return form;
}

void WebEventForm::check() const {
    action.action();
    checkText(condition.url, EventColumn::WebUrl, "Web url path to check for string on web page", true);
    checkText(condition.searchText, EventColumn::WebText, "Checked String", false);
    checkCount(condition.checkMinutes, "Check every");
    // Only http and https are fetched: any other address would never be checked.
    const std::string_view url = trimBlanks(condition.url);
    const std::size_t scheme = url.find("://");
    const bool web = scheme != std::string_view::npos && (equalsIgnoreCase(url.substr(0, scheme), "http") ||
                                                          equalsIgnoreCase(url.substr(0, scheme), "https"));
    if (!web || url.size() == scheme + 3)
        throw Error("Web url path to check for string on web page: '" + printableExcerpt(url) +
                    "' is not an http:// or https:// address of a page");
    // An empty string is never found on a page.
    if (condition.searchText.empty()) throw Error("Checked String: give the string to look for on the page");
}

WebEventForm WebEventForm::fromRecord(const StoredEvent& record) {
    WebEventForm form;
    form.action = actionFromRecord(record);
    const ParsedEvent event = ParsedEvent::from(record);
    WebCondition& c = form.condition;
    c.url = event.webUrl;
    // What the dialog showed last: the count the list keeps beside the period.
    c.checkMinutes = record.wCheckCnt.empty() ? record.wCheck : record.wCheckCnt;
    c.whenExists = event.webExist.isOne();
    c.searchText = event.webText;
    c.email = event.email.isOne();
    c.log = event.log.isOne();
    return form;
}

}  // namespace orvalo
