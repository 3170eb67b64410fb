// The information e-mail of a run, sent through SMTP by the network helper
// (orvalo-net, libcurl) to the SMTP host (port 25 unless the host names one,
// "host:2525", "[::1]:2525"; "smtps://host" or port 465 for TLS from the start),
// with STARTTLS whenever the server offers it, AUTH LOGIN when a login is set, and
// its outcome written to the program's log. A login, and a result mail (it holds a
// command's output), go over TLS only unless the settings allow them in clear.
//
// Runs post their mails and go on at once: one sender thread, started when a mail
// waits and ending when none does, sends them one at a time in order, so a slow or
// dead server never delays a command. abort() ends the transfer under way within
// 100 ms and fails the waiting mails (each still gets its log lines); the
// destructor aborts and joins. Thread-safe. Log failures never raise here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include "base/mutex.h"
#include <string>
#include <thread>

#include "base/kept_texts.h"
#include "eventlist/settings_file.h"
#include "execution/failure_streak.h"
#include "execution/log_file.h"

namespace orvalo {

struct MailLimits {
    std::chrono::seconds connect{30};
    std::chrono::seconds perReply{60};
    std::chrono::seconds total{300};
    std::size_t queued = 100;  // mails that may wait; beyond that a mail fails at once
};

class MailNotifier {
public:
    static constexpr const char* kManagerSubject = "Info - Orvalo";
    static constexpr const char* kServiceSubject = "Info - Orvalo(Service)";
    // What a connection test that worked says first.
    static constexpr const char* kSettingsOk = kept::kMailSettingsOk;
    static constexpr std::size_t kMaxCaFileBytes = 1 << 20;

    // serviceLines: also log "Odeslani e-mailu start." and "... konec." around the mail.
    MailNotifier(LogFile& log, std::string subject, bool serviceLines, MailLimits limits = {});
    ~MailNotifier();
    MailNotifier(const MailNotifier&) = delete;
    MailNotifier& operator=(const MailNotifier&) = delete;

    void setSettings(const MailSettings& settings);
    MailSettings settings() const;

    // Sends the information e-mail with the message text to the recipients (an
    // address list) and logs the outcome; returns when that is done.
    void send(const std::string& recipients, const std::string& text);
    // The same, on the sender thread; returns at once.
    void post(std::string recipients, std::string text);
    // A mail of our own (a run's result) through the same account and sender
    // thread: no log lines; a failure goes to the system log once per streak.
    void postResult(std::string recipients, std::string subject, std::string body);
    // Waits until every posted mail is sent or failed.
    void drain();
    // No mail is being sent or waits.
    bool idle();
    // Fails the transfer under way and every mail that waits or comes later.
    void abort();

    // Connects to the SMTP server of the settings (with TLS as a mail with these
    // settings would) and disconnects again, as the e-mail dialog's test does:
    // kSettingsOk and a line saying how it connected, or "ERROR: " + the reason.
    static std::string testConnection(const MailSettings& settings, MailLimits limits = {});

    // The message as it goes over the wire, for the given settings.
    static std::string composeMessage(const MailSettings& settings, const std::string& recipients,
                                      const std::string& subject, const std::string& hostName, const std::string& text);
    // The same with a body of its own (lines end in CR LF on the wire).
    static std::string composeMail(const MailSettings& settings, const std::string& recipients,
                                   const std::string& subject, const std::string& body);

private:
    struct Mail {
        std::string recipients;
        std::string text;     // an information mail's text, or a result mail's body
        std::string subject;  // a result mail's; empty for an information mail
    };
    void sendResult(const Mail& mail);
    // Whether the server took the message; else why not in reason.
    // confidential: over TLS only, unless the settings allow it in clear (a login
    // always is).
    bool transmit(const MailSettings& settings, const std::string& recipients, const std::string& message,
                  bool confidential, std::string& reason);
    void sendQueued();
    // The log lines of a mail that is not even tried.
    void failAtOnce(const std::string& text, const std::string& reason);
    void log(const std::string& line) { log_.tryWriteLog(line); }

    LogFile& log_;
    std::string subject_;
    bool serviceLines_;
    MailLimits limits_;
    mutable Mutex settingsMutex_;
    MailSettings settings_ GUARDED_BY(settingsMutex_);
    Mutex sendMutex_;  // one mail at a time
    FailureStreak resultFailures_{"A result mail cannot be sent", "Result mails are sent again"};
    std::atomic<bool> aborted_{false};

    Mutex queueMutex_;
    std::condition_variable queueEmpty_;
    std::deque<Mail> queue_ GUARDED_BY(queueMutex_);
    bool senderBusy_ GUARDED_BY(queueMutex_) = false;
    std::thread sender_;
};

}  // namespace orvalo
