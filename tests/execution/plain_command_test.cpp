/*
 * Checks that plainCommandWords splits a command line into words only when those words are exactly
 * what the shell would run. For any other line it returns no value, so the line is left to the
 * shell. Such lines include redirection, pipes, lists, expansions, globs, quoting, escapes,
 * grouping, comments, assignments, control characters, shell builtins and keywords, and empty or
 * blank-only lines.
 */
#include "execution/plain_command.h"

#include <gtest/gtest.h>

namespace orvalo {
namespace {

using Words = std::vector<std::string>;

TEST(PlainCommandWords, PlainLinesSplitAtBlanks) {
    // Tabs and runs of leading, inner or trailing blanks all separate words. Characters such as @,
    // :, =, %, +, the comma and non-ASCII letters stay plain.
    const std::pair<const char*, Words> cases[] = {
        {"touch /tmp/x", {"touch", "/tmp/x"}},
        {"  /usr/bin/rsync\t-a  /home/ user@host:/backup/ ", {"/usr/bin/rsync", "-a", "/home/", "user@host:/backup/"}},
        {"dd if=/dev/zero of=out bs=1k count=10", {"dd", "if=/dev/zero", "of=out", "bs=1k", "count=10"}},
        {"./run.sh 50% +1,2", {"./run.sh", "50%", "+1,2"}},
        {"notify-send Grüße", {"notify-send", "Grüße"}},
    };
    for (const auto& [line, words] : cases) {
        const auto got = plainCommandWords(line);
        // ASSERT ends this case before *got would read an empty optional.
        ASSERT_TRUE(got.has_value()) << line;
        EXPECT_EQ(*got, words) << line;
    }
}

// Whatever the shell would read differently from its words keeps the shell.
TEST(PlainCommandWords, EverythingElseKeepsTheShell) {
    // Words like echo, cd, pwd, true, test and exec are refused even though they are plain. The
    // shell runs these itself, so a direct start of a program of that name could act differently.
    for (const char* line : {"",
                             "   ",
                             "date > out",
                             "a | b",
                             "a; b",
                             "a && b",
                             "a &",
                             "echo $HOME",
                             "ls *.txt",
                             "ls ?",
                             "ls [ab]",
                             "cat ~/x",
                             "say 'hi there'",
                             "say \"hi\"",
                             "a\\ b",
                             "echo `date`",
                             "(cd /)",
                             "{ a; }",
                             "a # note",
                             "x!y",
                             "a\nb",
                             "a\rb",
                             "NAME=value cmd",
                             "echo hello",
                             "cd /tmp",
                             "exit 1",
                             "pwd",
                             "kill 1",
                             "true",
                             "test -f x",
                             "[ -f x ]",
                             "exec sleep 1",
                             ". ./env",
                             ": nothing",
                             "if",
                             "a^b"})
        EXPECT_FALSE(plainCommandWords(line).has_value()) << line;
}

}  // namespace
}  // namespace orvalo
