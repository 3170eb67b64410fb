/*
 * Turns an event record's RUN_* text fields into a RunOptions value and back, and checks each
 * option as a user gives it. runOptionsOf passes each field through its parser or checker and
 * prefixes any Error with the event's ID. writeRunOptions writes the matching stored forms, so the
 * helpers work in pairs: environmentField with environmentOfField, inputField with inputOfField,
 * umaskText with parseUmask. Default values are stored as empty fields.
 */
#include "eventlist/run_options.h"

#include "base/error.h"
#include "base/text.h"
#include "eventlist/stored_event.h"

namespace orvalo {

namespace {

// These are the four characters backslash, r, backslash, n, not a carriage return and line feed,
// so a joined RUN_ENV field stays on one line.
constexpr std::string_view kLineBreak = "\\r\\n";

// Bytes below 0x20 and DEL count. The cast through unsigned char keeps bytes of 0x80 and up, as in
// UTF-8, from counting.
bool hasControlCharacter(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

const char* overlapName(Overlap overlap) {
    switch (overlap) {
        case Overlap::Parallel: return "parallel";
        case Overlap::Skip: return "skip";
        case Overlap::Queue: return "queue";
        case Overlap::Replace: return "replace";
    }
    return "parallel";
}

// Blank text gives the default Parallel. Otherwise the trimmed text must match a name in any case,
// so " Queue " gives Queue and "queued" gives nullopt.
std::optional<Overlap> overlapOf(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return Overlap::Parallel;
    for (const Overlap overlap : {Overlap::Parallel, Overlap::Skip, Overlap::Queue, Overlap::Replace})
        if (equalsIgnoreCase(text, overlapName(overlap))) return overlap;
    return std::nullopt;
}

// A digit passes only after the first character: "_A1" passes, while "1A", "A-B" and "" fail.
bool validVariableName(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string checkedFolder(std::string_view folder) {
    if (folder.empty()) return {};
    if (hasControlCharacter(folder))
        throw Error("Working folder: a line break or control character cannot be part of it");
    if (folder.front() != '/')
        throw Error("Working folder: '" + printableExcerpt(folder) + "' is not an absolute path");
    return std::string(folder);
}

std::string checkedVariable(std::string_view assignment) {
    // The name is everything before the first '=', so "A=b=c" has name A and value "b=c". With no
    // '=' the npos test throws.
    const std::size_t equals = assignment.find('=');
    const std::string_view name = assignment.substr(0, equals);
    if (equals == std::string_view::npos || !validVariableName(name))
        throw Error("Environment: '" + printableExcerpt(assignment) +
                    "' is not NAME=value with a NAME of letters, digits and _ that does not start with a digit");
    const std::string_view value = assignment.substr(equals + 1);
    // The value must not hold CR, LF, NUL or a control character. It also must not hold the
    // four-character \r\n text, which would split it into two lines when environmentOfField reads
    // it back.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos || controlCharacterIn(value) ||
        value.find(kLineBreak) != std::string_view::npos)
        throw Error("Environment: the value of " + std::string(name) +
                    " cannot hold a line break, a control character or the characters \\r\\n");
    return std::string(assignment);
}

std::string checkedUserName(std::string_view user) {
    user = trimBlanks(user);
    if (user.empty()) return {};
    // After trimming, a name is refused if it is over 32 characters, holds a control character, a
    // space, ':', '/' or ',', or starts with '-'.
    if (user.size() > 32 || hasControlCharacter(user) || user.find_first_of(" :/,") != std::string_view::npos ||
        user.front() == '-')
        throw Error("Run as user: '" + printableExcerpt(user) + "' is not a user name");
    return std::string(user);
}

// Takes one to four octal digits, so "22", "022" and "0022" all give 022. ok stays false after a
// bad digit while value keeps adding up. The final check throws for empty text, a bad digit, five
// or more digits, or a value such as "1000" that is above 0777.
unsigned parseUmask(std::string_view text) {
    text = trimBlanks(text);
    unsigned value = 0;
    bool ok = !text.empty() && text.size() <= 4;
    for (const char c : text) {
        ok = ok && c >= '0' && c <= '7';
        value = value * 8 + static_cast<unsigned>(c - '0');
    }
    if (!ok || value > 0777)
        throw Error("Umask: '" + printableExcerpt(text) + "' is not an octal mask from 000 to 777");
    return value;
}

// CR and NUL are refused here, and byteName names the byte. Other controls are left to
// terminalControlIn, whose text goes into the same message.
std::string checkedInput(std::string_view text) {
    for (const char c : text)
        if (c == '\r' || c == '\0')
            throw Error("Standard input: a control character (" + byteName(static_cast<unsigned char>(c)) +
                        ") cannot be part of it; line breaks and tabs can");
    if (const auto control = terminalControlIn(text))
        throw Error("Standard input: a control character (" + *control +
                    ") cannot be part of it; line breaks and tabs can");
    return std::string(text);
}

std::optional<ResultMail> parseEventMail(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    if (const auto mode = resultMailOf(text)) return mode;
    throw Error("Result mail: '" + printableExcerpt(text) + "' is not never, failure, always or output");
}

std::string umaskText(unsigned umask) {
    std::string text;
    for (int shift = 6; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((umask >> shift) & 7));
    return text;
}

std::string environmentField(const std::vector<std::string>& variables) {
    std::string field;
    for (const std::string& variable : variables) {
        if (!field.empty()) field += kLineBreak;
        field += variable;
    }
    return field;
}

// Lines that are blank after trimming are dropped, but kept lines are stored untrimmed.
// "A=1\r\n\r\nB=2" gives {"A=1", "B=2"}.
std::vector<std::string> environmentOfField(std::string_view field) {
    std::vector<std::string> variables;
    while (!field.empty()) {
        const std::size_t end = field.find(kLineBreak);
        const std::string_view line = field.substr(0, end);
        if (!trimBlanks(line).empty()) variables.emplace_back(line);
        if (end == std::string_view::npos) break;
        field.remove_prefix(end + kLineBreak.size());
    }
    return variables;
}

// Backslashes are doubled, so an input holding a backslash and then n is stored as \\n and is not
// read back as a line break.
std::string inputField(std::string_view input) {
    std::string field;
    for (const char c : input) {
        if (c == '\\') field += "\\\\";
        else if (c == '\n') field += "\\n";
        else field += c;
    }
    return field;
}

std::string inputOfField(std::string_view field) {
    std::string input;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size() && (field[i + 1] == 'n' || field[i + 1] == '\\')) {
            input += field[++i] == 'n' ? '\n' : '\\';
            continue;
        }
        input += field[i];
    }
    return input;
}

RunOptions runOptionsOf(const StoredEvent& record) {
    RunOptions options;
    try {
        options.folder = checkedFolder(record.runFolder);
        // Lines no shell would take as a variable (a bad name, an exported function)
        // are dropped, as a shell drops them from its environment.
        for (const std::string& variable : environmentOfField(record.runEnv))
            if (validVariableName(variable.substr(0, variable.find('='))) && variable.find('=') != std::string::npos)
                options.environment.push_back(variable);
        options.user = checkedUserName(record.runAs);
        if (!trimBlanks(record.runUmask).empty()) options.umask = parseUmask(record.runUmask);
        options.input = checkedInput(inputOfField(record.runInput));
        options.mail = parseEventMail(record.runMail);
        options.mailTo = std::string(trimBlanks(record.runMailTo));
    } catch (const Error& e) {
        throw Error("Event " + record.id + ": " + e.what());
    }
    // Read outside the try so that its message names the RUN_OVERLAP column itself. A blank field
    // gives Parallel.
    const std::optional<Overlap> overlap = overlapOf(record.runOverlap);
    if (!overlap)
        throw Error("Event " + record.id + ": RUN_OVERLAP '" + printableExcerpt(record.runOverlap) +
                    "' is not parallel, skip, queue or replace");
    options.overlap = *overlap;
    return options;
}

void writeRunOptions(StoredEvent& record, const RunOptions& options) {
    record.runFolder = options.folder;
    record.runEnv = environmentField(options.environment);
    record.runAs = options.user;
    record.runUmask = options.umask ? umaskText(*options.umask) : "";
    // The default stays empty, as in a list written before the column existed.
    record.runOverlap = options.overlap == Overlap::Parallel ? "" : overlapName(options.overlap);
    record.runInput = inputField(options.input);
    record.runMail = options.mail ? resultMailName(*options.mail) : "";
    record.runMailTo = options.mailTo;
}

}  // namespace orvalo
