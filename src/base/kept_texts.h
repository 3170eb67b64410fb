// Texts the system has always shown or logged, kept letter for letter although
// some look misspelled or are in Czech: users' scripts, log readers and habits rely
// on them as they stand. They are gathered here so that nobody corrects them by
// accident; new texts belong with the code that uses them.
#pragma once

namespace orvalo::kept {

// The window's and orvaloctl's reports of the service commands.
inline constexpr const char* kServiceInstalled = "Service instaled and running.";
inline constexpr const char* kServiceUninstalled = "Service uninstaled.";
inline constexpr const char* kServiceUpdated = "Service update succesfully.";
inline constexpr const char* kServiceFailedOnExecute = "Service failed on execute: ";
// The window's button that deletes every event.
inline constexpr const char* kDeleteAllButton = "Deleter all events";
// The e-mail settings' connection test: its first line when the settings work.
inline constexpr const char* kMailSettingsOk = "Nastavení v pořádku.";
// The log lines around an information mail, and of its outcome (the mail's text follows).
inline constexpr const char* kMailStart = "Odeslani e-mailu start.";
inline constexpr const char* kMailEnd = "Odeslani e-mailu konec.";
inline constexpr const char* kMailSent = "Odeslani e-mailu:OK ...Body:";
inline constexpr const char* kMailFailed = "Odeslani e-mailu:chyba... Body:";

}  // namespace orvalo::kept
