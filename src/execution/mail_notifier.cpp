/*
 * Builds the information and result e-mails and hands each one to the network helper process as an
 * SMTP request, then logs or tracks the outcome. send and sendResult copy the settings under
 * settingsMutex_, compose the message and call transmit, which adds the TLS fields and runs the
 * helper; sendMutex_ keeps this to one transfer at a time. post and postResult queue a Mail under
 * queueMutex_ and start a sender thread when none runs. sendQueued works through the queue,
 * routing each mail by whether its subject is empty, then clears senderBusy_ and wakes drain. The
 * helper run watches aborted_, and teardown needs abort, drain and join in that order.
 */
#include "execution/mail_notifier.h"

#include <ctime>
#include <optional>
#include <vector>

#include "base/text.h"
#include "execution/mail_address.h"
#include "execution/net_request.h"
#include "platform/atomic_file.h"
#include "platform/helper_process.h"
#include "platform/host_name.h"
#include "platform/program_folder.h"

namespace orvalo {

namespace {

std::string angle(std::string_view address) { return "<" + std::string(address) + ">"; }

// Local time with its numeric UTC offset; localtime_r is used because sender threads call this
// concurrently and it does not share localtime's static buffer.
std::string rfc2822Date() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &tm);
    return text;
}

std::string senderAddress(const MailSettings& settings) {
    // Returns the first address of the sender text, or an empty string when it holds none, which
    // then goes out as "<>".
    const std::vector<std::string> sender = mailboxAddresses(settings.senderEmail);
    return sender.empty() ? std::string() : sender.front();
}

}  // namespace

MailNotifier::MailNotifier(LogFile& log, std::string subject, bool serviceLines, MailLimits limits)
    : log_(log), subject_(std::move(subject)), serviceLines_(serviceLines), limits_(limits) {}

MailNotifier::~MailNotifier() {
    // abort comes first so a transfer under way stops and waiting mails fail at once; without it,
    // drain could wait out the total limit for each queued mail.
    abort();
    drain();
    // The ended thread may still be joinable after drain, because it is only joined by the next
    // post.
    if (sender_.joinable()) sender_.join();
}

void MailNotifier::setSettings(const MailSettings& settings) {
    MutexLock lock(settingsMutex_);
    settings_ = settings;
}

MailSettings MailNotifier::settings() const {
    MutexLock lock(settingsMutex_);
    return settings_;
}

std::string MailNotifier::composeMessage(const MailSettings& settings, const std::string& recipients,
                                         const std::string& subject, const std::string& hostName,
                                         const std::string& text) {
    std::string body;
    // The body is the computer's name on its own line when known, then " send info :" and the
    // text.
    if (!hostName.empty()) body += hostName + "\n";
    body += " send info :" + text;
    return composeMail(settings, recipients, subject, body);
}

std::string MailNotifier::composeMail(const MailSettings& settings, const std::string& recipients,
                                      const std::string& subject, const std::string& body) {
    const std::string name = displayNamePhrase(settings.senderName);
    std::string m;
    m += "Date: " + rfc2822Date() + "\r\n";
    // With no display name the From line holds only the address in angle brackets.
    m += "From: " + (name.empty() ? "" : name + " ") + angle(oneLine(senderAddress(settings))) + "\r\n";
    m += "To: " + recipientsHeader(recipients) + "\r\n";
    m += "Subject: " + headerText(subject) + "\r\n";
    m += "X-Mailer: agent\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "\r\n";
    // Body lines get CR LF whatever line ends they had, and one more CR LF closes the body.
    m += withCrLf(body) + "\r\n";
    return m;
}

namespace {

// Runs the network helper with a mail request; its exit status, or nullopt when it
// did not run to its end (aborted, hung, not started) with the reason in reason.
std::optional<int> runMailHelper(const char* what, const NetRequest& request, std::chrono::seconds limit,
                                 const std::atomic<bool>* abort, std::string& reason) {
    // Ten seconds beyond the helper's own total limit: with a total of 300 s, the helper may run
    // up to 310 s before it counts as hung.
    const auto deadline = std::chrono::steady_clock::now() + limit + std::chrono::seconds(10);
    const HelperResult helper =
        runHelper(netHelperProgram(), {what}, encodeNetRequest(request), deadline, abort, [&](std::string_view piece) {
            // Keeps at most the first 1000 bytes of the helper's output; once reason holds 1000
            // bytes, each further piece adds nothing.
            reason.append(piece.substr(0, 1000 - std::min<std::size_t>(reason.size(), 1000)));
            return true;
        });
    // On a normal exit reason holds the helper's output, which callers read as the failure text
    // or, in a test, as "tls=yes".
    if (helper.end == HelperEnd::Exited) return helper.exitStatus;
    if (helper.end == HelperEnd::NotStarted)
        reason = "the network helper " + netHelperProgram().string() + " cannot be started: " + helper.error;
    else reason = helper.end == HelperEnd::Aborted ? "stopped" : "the network helper did not answer in time";
    return std::nullopt;
}

}  // namespace

namespace {

// The TLS fields of a mail request: TLS is demanded for a login, and for what the
// caller calls confidential, unless the settings allow them in clear.
bool addTlsFields(const MailSettings& settings, bool confidential, NetRequest& request, std::string& reason) {
    // What goes to this machine's own relay does not cross a network.
    const bool require =
        !settings.allowClear && !smtpServerOnLoopback(settings.smtpServer) && (confidential || !settings.login.empty());
    // Example: with a login set, AllowClear off and server "smtp.example:587", TLS is required;
    // the same settings with "localhost" only try it.
    request["tls"] = require ? "require" : "try";
    if (settings.caFile.empty()) return true;
    std::string pem;
    try {
        // One byte more than allowed tells a file over the limit.
        if (!readWholeFile(settings.caFile, pem, MailNotifier::kMaxCaFileBytes + 1)) {
            reason = "the CA file " + settings.caFile + " does not exist";
            return false;
        }
    } catch (const std::exception& e) {
        reason = "the CA file cannot be read: " + std::string(e.what());
        return false;
    }
    // A file of exactly kMaxCaFileBytes passes; the read stops at one byte more, so any bigger
    // file shows up as the limit plus one.
    if (pem.size() > MailNotifier::kMaxCaFileBytes) {
        reason = "the CA file " + settings.caFile + " is larger than " + std::to_string(MailNotifier::kMaxCaFileBytes) +
                 " bytes";
        return false;
    }
    // The PEM text goes in whole; the request format carries any bytes.
    request["ca"] = pem;
    return true;
}

// The helper's refusal of a clear login, with what to do about it.
void adviseOnClear(std::string& reason) {
    // Only the exact no-TLS text gets this advice; every other reason stays as it is.
    if (reason == kNetNoTls)
        reason +=
            ", and a login or a run's result goes over TLS only: to send them in clear all the same, allow "
            "it in the e-mail settings (\"Send the login and result mails in clear\" in the window, orvaloctl "
            "email --allow-clear yes, or AllowClear=1 in [MAIL])";
}

}  // namespace

bool MailNotifier::transmit(const MailSettings& settings, const std::string& recipients, const std::string& message,
                            bool confidential, std::string& reason) {
    // Once stopped, the notifier tries no mail, so the queue empties quickly after abort.
    if (aborted_) {
        reason = "stopped";
        return false;
    }
    std::string rcpt;
    // One bracketed address per line; an empty result means no item held a usable address.
    for (const std::string& address : mailboxAddresses(recipients)) rcpt += angle(address) + "\n";
    if (rcpt.empty()) {
        reason = "no address in \"" + printableExcerpt(recipients) + "\"";
        return false;
    }
    NetRequest request{{"url", smtpUrl(settings.smtpServer)},
                       {"from", angle(senderAddress(settings))},
                       {"recipients", rcpt},
                       {"login", settings.login},
                       {"password", settings.password},
                       {"connect_seconds", std::to_string(limits_.connect.count())},
                       {"reply_seconds", std::to_string(limits_.perReply.count())},
                       {"total_seconds", std::to_string(limits_.total.count())},
                       {"message", message}};
    // A missing, unreadable or oversized CA file fails the mail before the helper runs.
    if (!addTlsFields(settings, confidential, request, reason)) return false;
    const std::optional<int> status = runMailHelper("mail", request, limits_.total, &aborted_, reason);
    // Any other exit status, or no exit at all, is a failure, carrying either the helper's output
    // or runMailHelper's reason.
    if (status == kNetDone) return true;
    if (reason.empty()) reason = "the SMTP client failed";
    adviseOnClear(reason);
    return false;
}

std::string MailNotifier::testConnection(const MailSettings& settings, MailLimits limits) {
    if (trimWhitespace(settings.smtpServer).empty()) return "ERROR: no SMTP server is set";
    const std::string url = smtpUrl(settings.smtpServer);
    // No sender, recipients or login go in, so the test only connects; the TLS demand still
    // follows the settings' login, as a mail's would.
    NetRequest request{{"url", url},
                       {"connect_seconds", std::to_string(limits.connect.count())},
                       {"reply_seconds", std::to_string(limits.perReply.count())}};
    std::string reason;
    if (!addTlsFields(settings, false, request, reason)) return "ERROR: " + reason;
    // No abort flag is passed, so a test runs to its own deadline: the connect limit plus the
    // reply limit plus runMailHelper's ten seconds.
    const std::optional<int> status =
        runMailHelper("smtp-test", request, limits.connect + limits.perReply, nullptr, reason);
    if (status != kNetDone) {
        if (reason.empty()) reason = "the SMTP client failed";
        adviseOnClear(reason);
        return "ERROR: " + reason;
    }
    // The settings' own words first; then, in the window's language, what was done.
    std::string outcome = std::string(kSettingsOk) + "\nConnected to " + url;
    // The helper reports TLS by writing "tls=yes"; an smtps URL means TLS from the start, and
    // anything else means STARTTLS.
    if (reason == "tls=yes") outcome += url.rfind("smtps:", 0) == 0 ? " over TLS" : " over TLS (STARTTLS)";
    else {
        outcome += " in clear: the server offers no TLS";
        // The warning appears only when result mails would be refused, since TLS is demanded for a
        // confidential mail to a server that is not loopback.
        if (!settings.allowClear && !smtpServerOnLoopback(settings.smtpServer))
            outcome +=
                ".\nResult mails hold a command's output and go over TLS only, so this server will not get "
                "them: to send them in clear all the same, allow it (\"Send the login and result mails in clear\" "
                "in the window, orvaloctl email --allow-clear yes, or AllowClear=1 in [MAIL])";
    }
    return outcome + ", and disconnected; no mail was sent.";
}

void MailNotifier::send(const std::string& recipients, const std::string& text) {
    // Held for the whole transfer so that the sender thread and a direct send never talk to the
    // server at the same time.
    MutexLock lock(sendMutex_);
    if (serviceLines_) log(kept::kMailStart);
    bool sent = false;
    std::string reason;
    try {
        // One copy of the settings serves both composing and transmitting, so a setSettings call
        // in between cannot mix two accounts.
        const MailSettings current = settings();
        sent = transmit(current, recipients, composeMessage(current, recipients, subject_, computerName(), text), false,
                        reason);
    } catch (const std::exception& e) {
        // Out of memory building the message: a failed mail like any other.
        reason = e.what();
    }
    // The mail text is logged on success and on failure alike.
    log(std::string(sent ? kept::kMailSent : kept::kMailFailed) + text);
    if (!sent) log("The e-mail was not sent: " + printableExcerpt(reason, 300));
    if (serviceLines_) log(kept::kMailEnd);
}

void MailNotifier::postResult(std::string recipients, std::string subject, std::string body) {
    MutexLock lock(queueMutex_);
    // The mail under way stays at the front of the queue until it is done, so it counts toward
    // this limit.
    if (queue_.size() >= limits_.queued) {
        resultFailures_.failed("too many mails waiting");
        return log("A result mail was not sent: " + std::to_string(limits_.queued) +
                   " mails wait for the server already");
    }
    queue_.push_back({std::move(recipients), std::move(body), std::move(subject)});
    // A running sender picks this mail up before it ends, because it clears senderBusy_ only after
    // finding the queue empty under this same lock.
    if (senderBusy_) return;
    // Assigning over a joinable std::thread would terminate the program, so the ended sender is
    // joined first.
    if (sender_.joinable()) sender_.join();
    try {
        sender_ = std::thread([this] { sendQueued(); });
        senderBusy_ = true;
    } catch (const std::system_error&) {
        // The mail just pushed is taken back so that nothing waits without a sender to send it.
        queue_.pop_back();
        resultFailures_.failed("no thread to send it");
        log("A result mail was not sent: no thread to send it");
    }
}

void MailNotifier::sendResult(const Mail& mail) {
    MutexLock lock(sendMutex_);
    const MailSettings current = settings();
    bool sent = false;
    std::string reason;
    try {
        // A result carries a command's output: never in clear unless allowed.
        sent = transmit(current, mail.recipients, composeMail(current, mail.recipients, mail.subject, mail.text), true,
                        reason);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // A success ends any failure streak.
    if (sent) return resultFailures_.succeeded();
    const std::string why = "the SMTP server " + current.smtpServer + " did not take \"" + mail.subject +
                            "\": " + printableExcerpt(reason, 300);
    resultFailures_.failed(why);
    // Each one in the program's log too, where the user looks first.
    log("A result mail was not sent: " + oneLine(why));
}

void MailNotifier::post(std::string recipients, std::string text) {
    MutexLock lock(queueMutex_);
    if (queue_.size() >= limits_.queued) {
        // The lock is released before logging, so the log writes do not hold up the sender
        // thread's access to the queue.
        lock.unlock();
        // The server cannot keep up: this mail fails now rather than pile up.
        failAtOnce(text, std::to_string(limits_.queued) + " mails wait for the server already");
        return;
    }
    // text is copied, not moved, because failAtOnce still needs it if no thread starts.
    queue_.push_back({std::move(recipients), text, ""});
    if (senderBusy_) return;
    if (sender_.joinable()) sender_.join();  // it has ended: senderBusy_ was false
    try {
        sender_ = std::thread([this] { sendQueued(); });
        senderBusy_ = true;
    } catch (const std::system_error&) {
        queue_.pop_back();
        lock.unlock();
        failAtOnce(text, "no thread could be started to send it");
    }
}

void MailNotifier::failAtOnce(const std::string& text, const std::string& reason) {
    if (serviceLines_) log(kept::kMailStart);
    log(kept::kMailFailed + text);
    log("The e-mail was not sent: " + reason);
    if (serviceLines_) log(kept::kMailEnd);
}

void MailNotifier::sendQueued() {
    MutexLock lock(queueMutex_);
    while (!queue_.empty()) {
        // The mail stays queued while it is sent, so queue_.size() includes it and idle stays
        // false.
        const Mail mail = std::move(queue_.front());
        // The queue is unlocked during the transfer so that posts can add mails in the meantime.
        lock.unlock();
        // An empty subject marks an information mail; any other subject marks a result mail.
        if (mail.subject.empty()) send(mail.recipients, mail.text);
        else sendResult(mail);
        lock.lock();
        queue_.pop_front();
    }
    // Cleared and signalled under queueMutex_ with the queue empty, so a later post starts a new
    // thread and drain cannot miss the wake-up.
    senderBusy_ = false;
    queueEmpty_.notify_all();
}

void MailNotifier::drain() {
    MutexLock lock(queueMutex_);
    // Returns at once when no sender runs; it does not stop new posts from starting another
    // sender.
    queueEmpty_.wait(lock.native(), [this]() REQUIRES(queueMutex_) { return !senderBusy_; });
}

bool MailNotifier::idle() {
    MutexLock lock(queueMutex_);
    // senderBusy_ stays true while any mail is queued, so this flag alone shows whether anything
    // waits.
    return !senderBusy_;
}

// The flag is never reset, so after abort every transmit fails with "stopped".
void MailNotifier::abort() { aborted_ = true; }

}  // namespace orvalo
