// Whether a person is at the other end: standard input (can be asked) or standard
// output (reads what is printed) is a terminal.
#pragma once

namespace orvalo {

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

}  // namespace orvalo
