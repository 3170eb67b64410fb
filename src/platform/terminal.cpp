/*
 * Answers with isatty on standard input and output; an error also counts as not a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace orvalo {

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace orvalo
