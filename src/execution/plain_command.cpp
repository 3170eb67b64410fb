/*
 * Splits a command line into words only when every byte is one the shell would pass through
 * unchanged, so the words can be run as a program directly; a quote, dollar sign, glob,
 * redirection, separator or any other byte outside the set sends the line back to the shell as
 * nullopt. The first word is checked as well, since an assignment or a shell word would not run as
 * a program of that name.
 */
#include "execution/plain_command.h"

#include <algorithm>
#include <iterator>

namespace orvalo {

namespace {

// ASCII bytes pass only as letters, digits or the listed punctuation; control bytes, newline
// included, are not plain.
bool plainByte(unsigned char c) {
    if (c >= 0x80) return true;  // the shell takes bytes of UTF-8 text as they are
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_./,:+@%=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Words the shell gives a meaning of its own: keywords, built-ins, and the
// built-ins whose programs behave differently.
constexpr std::string_view kShellWords[] = {
    ".",      ":",    "[",    "alias",    "bg",      "break",  "case",    "cd",    "command", "continue", "do",
    "done",   "echo", "elif", "else",     "esac",    "eval",   "exec",    "exit",  "export",  "false",    "fc",
    "fg",     "fi",   "for",  "function", "getopts", "hash",   "if",      "in",    "jobs",    "kill",     "local",
    "printf", "pwd",  "read", "readonly", "return",  "select", "set",     "shift", "test",    "then",     "time",
    "times",  "trap", "true", "type",     "ulimit",  "umask",  "unalias", "unset", "until",   "wait",     "while"};

bool shellWord(std::string_view word) {
    return std::find(std::begin(kShellWords), std::end(kShellWords), word) != std::end(kShellWords);
}

}  // namespace

// One pass over the bytes: spaces and tabs end a word, and a run of them gives no empty word. For
// example "ls  -l /tmp" gives {"ls", "-l", "/tmp"}, while "ls *.txt" returns nullopt at the '*'.
std::optional<std::vector<std::string>> plainCommandWords(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else if (plainByte(static_cast<unsigned char>(c))) {
            word += c;
        } else {
            return std::nullopt;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    // A blank line, a first word such as "A=1", or a first word such as "echo" or "cd" all leave
    // the line to the shell.
    if (words.empty() || words.front().find('=') != std::string::npos || shellWord(words.front())) return std::nullopt;
    return words;
}

}  // namespace orvalo
