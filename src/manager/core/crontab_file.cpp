#include "manager/core/crontab_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/error.h"
#include "base/text.h"
#include "platform/user_account.h"

namespace orvalo {

namespace {

bool nameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// NAME=value as cron reads it; false when the line is no setting.
bool readSetting(std::string_view line, CrontabLine& out) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view name = trimBlanks(line.substr(0, equals));
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    if (name.empty() || !std::all_of(name.begin(), name.end(), nameByte)) return false;
    std::string_view value = trimBlanks(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    out.kind = CrontabLine::Kind::Setting;
    out.name = name;
    out.value = value;
    return true;
}

// Where the schedule ends: after the @ word, or after five fields.
std::size_t scheduleEnd(std::string_view line) {
    const int words = line.front() == '@' ? 1 : 5;
    std::size_t at = 0;
    for (int i = 0; i < words; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return line.size();
        at = line.find_first_of(" \t", at);
        if (at == std::string_view::npos) return line.size();
    }
    return at;
}

// Whether a command looks cut short: a quote or a parenthesis left open, or an end
// no command has ("date +" of "date +%Y").
bool looksCut(std::string_view command) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"') ++i;
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '(' || c == '{') {
            ++depth;
        } else if (c == ')' || c == '}') {
            --depth;
        }
    }
    const std::string_view trimmed = trimBlanks(command);
    return quote != 0 || depth > 0 || trimmed.empty() ||
           std::string_view("+-=$(|&,").find(trimmed.back()) != std::string_view::npos;
}

// The command and its standard input as cron splits them at the first unescaped
// "%"; in both, "\\%" stands for "%", and in the input each further "%" is a line
// break. Other backslashes stay; in the command, the byte after one is never a "%"
// that ends it.
void splitAtPercent(CrontabLine& line) {
    std::string command, input;
    bool inInput = false;
    for (std::size_t i = 0; i < line.command.size(); ++i) {
        const char c = line.command[i];
        std::string& out = inInput ? input : command;
        if (c == '\\' && i + 1 < line.command.size() && line.command[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (c == '\\' && !inInput && i + 1 < line.command.size()) {
            out += line.command.substr(i, 2);  // cron takes the byte after a backslash as it is
            ++i;
        } else if (c == '%') {
            if (inInput) input += '\n';
            else line.commandLooksCut = looksCut(std::string_view(line.command).substr(0, i));
            inInput = true;
        } else {
            out += c;
        }
    }
    line.percentInCommand = inInput;
    line.command = std::string(trimBlanks(command));
    line.input = input;
}

}  // namespace

std::vector<CrontabLine> readCrontab(std::string_view text, bool system) {
    std::vector<CrontabLine> lines;
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t newline = text.find('\n', start);
        std::string_view raw =
            text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        start = newline == std::string_view::npos ? text.size() : newline + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        CrontabLine line;
        line.number = ++number;
        line.text = raw;
        const std::string_view body = trimBlanks(raw);
        // A NUL or another control character is no part of a job cron would run as
        // written, and no part of what the list can keep.
        if (const auto control = controlCharacterIn(raw); control && !body.empty() && body.front() != '#') {
            line.kind = CrontabLine::Kind::Bad;
            line.problem = "the line holds a control character (" + byteName(*control) + ")";
            lines.push_back(std::move(line));
            continue;
        }
        if (body.empty() || body.front() == '#') {
            lines.push_back(std::move(line));
            continue;
        }
        // cron reads a line only up to its line break: it skips a last line without
        // one, and crontab refuses the file.
        if (newline == std::string_view::npos) {
            line.kind = CrontabLine::Kind::Bad;
            line.problem =
                "the file ends without a line break after this line: cron skips such a line, and crontab refuses "
                "the file (\"missing newline before EOF\")";
            lines.push_back(std::move(line));
            continue;
        }
        // A job's schedule starts with a digit, "*" or "@"; anything else may be a setting.
        const bool looksLikeJob =
            body.front() == '*' || body.front() == '@' || std::isdigit(static_cast<unsigned char>(body.front())) != 0;
        if (!looksLikeJob && readSetting(body, line)) {
            lines.push_back(std::move(line));
            continue;
        }
        const std::size_t end = scheduleEnd(body);
        line.scheduleText = trimBlanks(body.substr(0, end));
        line.command = trimBlanks(body.substr(end));
        if (system) {
            const std::size_t userEnd = std::min(line.command.find_first_of(" \t"), line.command.size());
            line.user = line.command.substr(0, userEnd);
            line.command = trimBlanks(std::string_view(line.command).substr(userEnd));
        }
        try {
            line.schedule = parseCronSchedule(line.scheduleText);
            if (system && line.user.empty()) throw Error("the line has no user, which a system crontab gives");
            if (line.command.empty()) throw Error("the line has no command");
            splitAtPercent(line);
            if (line.command.empty()) throw Error("the line has no command before its %");
            line.kind = CrontabLine::Kind::Job;
        } catch (const Error& e) {
            line.kind = CrontabLine::Kind::Bad;
            line.problem = e.what();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool isSystemCrontab(const std::string& path) {
    if (path.empty() || path == "-") return false;
    // By its place as cron reads it, never by what it holds: a user's own file that
    // names root where a system crontab has its user column stays the user's.
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    return where == "/etc/crontab" || where.parent_path() == "/etc/cron.d";
}

}  // namespace orvalo
