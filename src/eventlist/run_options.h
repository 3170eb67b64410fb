// How an event's command runs, beyond the command line itself: its working folder,
// its own environment variables, the user it runs as, its umask, and what happens
// when the event triggers while a run of it is still going, the text its standard
// input reads, and which of its results are mailed to whom. Stored in the list's
// last columns; empty fields (a list written before they existed) mean the
// defaults, which are how every event ran before. Pure data and functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eventlist/settings_file.h"

namespace orvalo {

struct StoredEvent;

// RUN_OVERLAP: a trigger while a run of the event is still going (from its start
// until its command has ended) starts a second run beside it (parallel, the
// default), is skipped, is queued to start when the run ends (one at most), or
// closes the run going and then starts.
enum class Overlap { Parallel, Skip, Queue, Replace };
const char* overlapName(Overlap overlap);  // "parallel", "skip", "queue", "replace"
std::optional<Overlap> overlapOf(std::string_view text);

struct RunOptions {
    std::string folder;                    // RUN_FOLDER: empty: the default folder
    std::vector<std::string> environment;  // RUN_ENV: NAME=value, in order
    std::string user;                      // RUN_AS: empty: whoever runs the event
    std::optional<unsigned> umask;         // RUN_UMASK, octal: none: 022
    Overlap overlap = Overlap::Parallel;   // RUN_OVERLAP
    std::string input;                     // RUN_INPUT: the standard input; empty: none (/dev/null)
    std::optional<ResultMail> mail;        // RUN_MAIL: none: as the settings say (MAIL ResultMail)
    std::string mailTo;                    // RUN_MAILTO: empty: the notify address

    bool operator==(const RunOptions&) const = default;
};

inline constexpr unsigned kDefaultUmask = 022;

// Whether a variable's name is one a shell can take: a letter or "_", then letters,
// digits and "_".
bool validVariableName(std::string_view name);

// Each checks one option as a user gives it and returns it as stored; Error naming
// the option and what is wrong.
std::string checkedFolder(std::string_view folder);
std::string checkedVariable(std::string_view assignment);  // "NAME=value"
std::string checkedUserName(std::string_view user);
unsigned parseUmask(std::string_view text);
// Any text but NUL and control characters other than tab and line break.
std::string checkedInput(std::string_view text);
// "never", "failure", "always" or "output"; "" (none) for the settings' choice.
std::optional<ResultMail> parseEventMail(std::string_view text);
std::string umaskText(unsigned umask);  // "027"

// The options an event record holds; Error naming the field for a value that is
// not one (a hand-edited list). RUN_ENV lines that are no variable are dropped.
RunOptions runOptionsOf(const StoredEvent& record);
// Writes the options into the record's fields.
void writeRunOptions(StoredEvent& record, const RunOptions& options);
// RUN_ENV holds its lines joined by the characters \r\n, as CFG_SAVE does.
std::string environmentField(const std::vector<std::string>& variables);
std::vector<std::string> environmentOfField(std::string_view field);
// RUN_INPUT keeps its text on one line: a line break as the characters \n, a
// backslash as \\.
std::string inputField(std::string_view input);
std::string inputOfField(std::string_view field);

}  // namespace orvalo
