// orvaloctl edit-crontab and list --crontab: the time events as a crontab, edited
// in the user's editor as crontab -e edits one.
#pragma once

namespace orvalo {

// Prints the events as edit-crontab opens them.
void printEventsAsCrontab();

// Opens the crontab in $VISUAL/$EDITOR; once saved, applies what changed. A copy
// with errors says each one and asks whether to edit it again (standard input;
// anything but y, or its end, is no); nothing changes then. 0 when it applied
// the copy or nothing changed, 1 otherwise.
int editEventsAsCrontab();

}  // namespace orvalo
