/*
 * Tests the mail notifier against a real SMTP server, a Python script that saves each mail it
 * receives as mail<n>.txt in an inbox folder. Each saved file starts with envelope lines (FROM,
 * TO, USER, TLS) and then the message, so a test can check both what the notifier sent and how it
 * connected. A shared fixture log, stamped in the C locale, collects the notifier's lines, and
 * logLines strips each line's stamp so whole lines can be compared. The tests cover sending,
 * logins, failures that are logged rather than thrown, the connection-test text, the TLS policy,
 * loopback detection, posting and aborting, and the helpers that parse addresses, names and
 * servers and compose headers.
 */
#include "execution/mail_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <ifaddrs.h>
#include <thread>

#include "execution/mail_address.h"
#include "platform/event_log.h"
#include "platform/host_name.h"
#include "support/python_server.h"
#include "support/silent_server.h"
#include "support/temp_folder.h"

namespace orvalo {
namespace {

// An IPv4 address of this machine that is not loopback, or "" when it has none: a
// server there is one a login must not reach in clear.
std::string outerAddress() {
    ifaddrs* all = nullptr;
    // A failed interface query gives "", so callers treat the machine as having no outer address
    // and pass over their cases.
    if (::getifaddrs(&all) != 0) return "";
    std::string found;
    // The loop stops at the first match because found is no longer empty, so only one address is
    // returned.
    for (const ifaddrs* a = all; a != nullptr && found.empty(); a = a->ifa_next) {
        // Some interfaces have no address and others are not IPv4; both are passed over before the
        // cast below.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        // INET_ADDRSTRLEN holds the longest dotted IPv4 text plus its terminator.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        // The prefix test treats the whole 127/8 range as loopback, not just 127.0.0.1.
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

// A mail notifier logging into a fresh folder, and a real SMTP server storing what
// it receives into another.
class MailNotifierTest : public ::testing::Test {
protected:
    MailSettings settingsFor(const test::PythonServer& server, const std::string& login = "",
                             const std::string& password = "") {
        // The sender comes first, then the password, the display name seen in From, the login seen
        // as USER, and the server, always loopback at the Python server's port.
        return {"orvalo@example.org",
                password,
                "Orvalo Bot",
                login,
                "127.0.0.1:" + std::to_string(server.port()),
                true,
                ""};
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        const std::string text = test::readFile(log_.path());
        // Each log line ends in CRLF, so the search below finds the end of every line.
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find("\r\n", start);
            const std::string line = text.substr(start, end - start);
            // Drop "<date>:<time>:" of the C locale, e.g. "12/11/26:03:54:09:".
            lines.push_back(line.substr(18));
            start = end + 2;
        }
        return lines;
    }
    // The server numbers the mails it stores from 1, so mail(1) is the first delivery, and a
    // missing mail2.txt shows that no second mail arrived.
    std::string mail(int n) { return test::readFile(inbox_ / ("mail" + std::to_string(n) + ".txt")); }

    test::TempFolder folder_;
    // The inbox has its own folder, so the server's files never mix with the log.
    test::TempFolder inbox_;
    const LocalTimeFormat c_{"C"};
    // The system clock is enough here because logLines drops every timestamp; the C format keeps
    // the prefix at a fixed 18 characters.
    LogFile log_{folder_ / "slog.txt", SystemClock::instance(), c_};
};

TEST_F(MailNotifierTest, SendsOneMessageToEveryRecipient) {
    test::PythonServer smtp("smtp_server.py", {inbox_.path().string()});
    // This notifier, built with the service subject and true, frames each send with start and end
    // lines; the manager-subject notifiers built with false in other tests log no such lines.
    MailNotifier notifier(log_, MailNotifier::kServiceSubject, true);
    notifier.setSettings(settingsFor(smtp));
    notifier.send("ops@example.org, night@example.org", "Run event3 Execute command:backup Wait for terminate:5 mins.");

    const std::string received = mail(1);
    // In the envelope the recipients are joined without spaces; "USER " with nothing after it and
    // "TLS no" mean no login and a plain connection to this machine.
    EXPECT_NE(received.find("FROM orvalo@example.org\nTO ops@example.org,night@example.org\nUSER \nTLS no\n"),
              std::string::npos)
        << received;
    EXPECT_NE(received.find("From: Orvalo Bot <orvalo@example.org>"), std::string::npos);
    EXPECT_NE(received.find("To: ops@example.org, night@example.org"), std::string::npos);
    EXPECT_NE(received.find("Subject: Info - Orvalo(Service)"), std::string::npos);
    EXPECT_NE(received.find("X-Mailer: agent"), std::string::npos);
    // The body begins with this machine's name, followed by the text after " send info :".
    EXPECT_NE(received.find("\r\n\r\n" + computerName() +
                            "\r\n send info :Run event3 Execute command:backup Wait for terminate:5 mins.\r\n"),
              std::string::npos)
        << received;
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "Odeslani e-mailu start.",
                  "Odeslani e-mailu:OK ...Body:Run event3 Execute command:backup Wait for terminate:5 mins.",
                  "Odeslani e-mailu konec."}));
}

TEST_F(MailNotifierTest, LogsInWithAuthLoginWhenALoginIsSet) {
    test::PythonServer smtp("smtp_server.py", {inbox_.path().string(), "login"});
    MailNotifier notifier(log_, MailNotifier::kManagerSubject, false);
    notifier.setSettings(settingsFor(smtp, "bot", "secret"));
    notifier.send("ops@example.org", "first");
    EXPECT_NE(mail(1).find("USER bot\n"), std::string::npos) << mail(1);
    EXPECT_NE(mail(1).find("Subject: Info - Orvalo\r\n"), std::string::npos);

    // The wrong password reaches the server and is refused with "Login denied".
    notifier.setSettings(settingsFor(smtp, "bot", "wrong"));
    notifier.send("ops@example.org", "second");
    // Without a login, this server refuses the data and the send fails; neither failed attempt
    // leaves a second mail.
    notifier.setSettings(settingsFor(smtp));  // no login: the server wants one
    notifier.send("ops@example.org", "third");
    EXPECT_FALSE(std::filesystem::exists(inbox_ / "mail2.txt"));
    // Each failure's reason follows the line the log always had.
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Odeslani e-mailu:OK ...Body:first", "Odeslani e-mailu:chyba... Body:second",
                                        "The e-mail was not sent: Login denied", "Odeslani e-mailu:chyba... Body:third",
                                        "The e-mail was not sent: Failed sending data to the peer"}));
}

TEST_F(MailNotifierTest, AnUnreachableServerIsAFailedMailNotAnError) {
    MailNotifier notifier(log_, MailNotifier::kServiceSubject, true);
    // The server is given without a port of its own at :1 on loopback, so the connection attempt
    // fails; send still returns without throwing and logs the reason.
    notifier.setSettings({"orvalo@example.org", "", "Orvalo", "", "127.0.0.1:1", true, ""});
    EXPECT_NO_THROW(notifier.send("ops@example.org", "text"));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Odeslani e-mailu start.", "Odeslani e-mailu:chyba... Body:text",
                                                    "The e-mail was not sent: Couldn't connect to server",
                                                    "Odeslani e-mailu konec."}));
}

TEST_F(MailNotifierTest, AServerThatRefusesIsAFailedMailAndAClearTestResult) {
    test::PythonServer refusing("refusing_smtp_server.py", {});
    MailNotifier notifier(log_, MailNotifier::kServiceSubject, true);
    notifier.setSettings(settingsFor(refusing));
    EXPECT_NO_THROW(notifier.send("ops@example.org", "text"));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Odeslani e-mailu start.", "Odeslani e-mailu:chyba... Body:text",
                                        "The e-mail was not sent: Weird server reply", "Odeslani e-mailu konec."}));
    // The connection test reports the refusal as text beginning "ERROR: " instead of raising.
    const std::string outcome = MailNotifier::testConnection(settingsFor(refusing));
    EXPECT_EQ(outcome.rfind("ERROR: ", 0), 0u) << outcome;
}

TEST_F(MailNotifierTest, TheConnectionTestSaysWhetherTheServerAnswers) {
    test::PythonServer smtp("smtp_server.py", {inbox_.path().string()});
    // A successful test starts with the OK line and then says how it connected and that no mail
    // was sent.
    EXPECT_EQ(MailNotifier::testConnection(settingsFor(smtp)),
              "Nastavení v pořádku.\nConnected to smtp://127.0.0.1:" + std::to_string(smtp.port()) +
                  " in clear: the server offers no TLS, and disconnected; no mail was sent.");
    EXPECT_EQ(MailNotifier::testConnection({"a@b", "", "", "", "127.0.0.1:1", true, ""}),
              "ERROR: Couldn't connect to server");
    // Default settings have no server at all, and the test says so without trying to connect.
    EXPECT_EQ(MailNotifier::testConnection({}), "ERROR: no SMTP server is set");
}

// The recipient text is an address list: each RCPT gets a bare address, the To
// header shows the list as given.
TEST_F(MailNotifierTest, NamedAndQuotedRecipientsEachGetTheMail) {
    test::PythonServer smtp("smtp_server.py", {inbox_.path().string()});
    MailNotifier notifier(log_, MailNotifier::kServiceSubject, true);
    notifier.setSettings(settingsFor(smtp));
    // The quoted display name contains a comma, so splitting the list on commas alone would break
    // it.
    const std::string list = "Bob Smith <bob@x.org>, \"Doe, Jane\" <jane@y.org>, c@y.org";
    notifier.send(list, "text");
    const std::string received = mail(1);
    EXPECT_NE(received.find("TO bob@x.org,jane@y.org,c@y.org\n"), std::string::npos) << received;
    EXPECT_NE(received.find("To: " + list + "\r\n"), std::string::npos) << received;
}

TEST_F(MailNotifierTest, AnIpv6ServerIsReachedInBrackets) {
    test::PythonServer smtp("smtp_server.py", {inbox_.path().string(), "ipv6"});
    MailNotifier notifier(log_, MailNotifier::kManagerSubject, false);
    MailSettings settings = settingsFor(smtp);
    // The IPv6 literal with a port must be written in brackets, and the URL in the connection text
    // keeps them.
    settings.smtpServer = "[::1]:" + std::to_string(smtp.port());
    notifier.setSettings(settings);
    notifier.send("ops@example.org", "text");
    EXPECT_NE(mail(1).find("TO ops@example.org\n"), std::string::npos);
    EXPECT_EQ(MailNotifier::testConnection(settings).rfind("Nastavení v pořádku.\nConnected to smtp://[::1]:", 0), 0u);
}

// A self-signed certificate for 127.0.0.1, made with openssl: cert.pem, key.pem.
void makeCertificate(const std::filesystem::path& folder) {
    // The certificate's IP subjectAltName lets verification succeed for 127.0.0.1. -nodes leaves
    // the key unencrypted so the server can load it, and two days of validity cover the run.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        (folder / "key.pem").string() + " -out " + (folder / "cert.pem").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// STARTTLS whenever offered, smtps:// from the start; a login and a result mail
// never go in clear unless the settings allow it, and a certificate that cannot be
// trusted is a failure, never a reason to fall back to clear text.
TEST_F(MailNotifierTest, LoginsAndResultsGoOverTlsUnlessClearIsAllowed) {
    test::TempFolder keys;
    makeCertificate(keys.path());
    // The server script takes the certificate and key as one "cert:key" argument after its mode.
    const std::string pair = (keys / "cert.pem").string() + ":" + (keys / "key.pem").string();
    struct Case {
        const char* name;
        std::string serverMode;  // "" (no TLS), "starttls=" or "smtps="
        bool smtpsUrl;
        bool login;
        bool result;  // a result mail, else an information mail
        bool allowClear;
        bool trustCa;
        std::string tls;       // "yes", "no", or "" when nothing may arrive
        std::string reason;    // the start of the failure's reason
        // The outside cases need a non-loopback address, since a relay on this machine takes
        // logins and result mails in clear (see the relay case).
        bool outside = false;  // the server on an address that is not loopback
    } cases[] = {
        {"STARTTLS with a login", "starttls=" + pair, false, true, false, false, true, "yes", ""},
        {"STARTTLS for a result mail", "starttls=" + pair, false, false, true, false, true, "yes", ""},
        {"smtps:// from the start", "smtps=" + pair, true, true, true, false, true, "yes", ""},
        {"a login to a server without TLS", "", false, true, false, false, true, "", "the server offers no TLS", true},
        {"a result mail to a server without TLS", "", false, false, true, false, true, "", "the server offers no TLS",
         true},
        {"an information mail without a login, in clear", "", false, false, false, false, true, "no", ""},
        {"a login in clear when allowed", "", false, true, true, true, true, "no", "", true},
        {"a login and a result in clear to this machine's relay", "", false, true, true, false, true, "no", ""},
        {"an untrusted certificate", "starttls=" + pair, false, true, false, true, false, "", "SSL peer certificate"},
    };
    const std::string outer = outerAddress();
    for (const Case& c : cases) {
        // Cases that need an outer address are passed over on a loopback-only machine and reported
        // on stdout.
        if (c.outside && outer.empty()) {
            std::printf("%s: passed over, this machine has no address but loopback\n", c.name);
            continue;
        }
        test::TempFolder inbox;
        std::vector<std::string> arguments = {inbox.path().string()};
        if (c.login) arguments.push_back("login");
        if (!c.serverMode.empty()) arguments.push_back(c.serverMode);
        if (c.outside) arguments.push_back("host=" + outer);
        test::PythonServer smtp("smtp_server.py", arguments);
        MailSettings settings = settingsFor(smtp, c.login ? "bot" : "", c.login ? "secret" : "");
        // For outside cases, the settings point at the same port on the outer address the server
        // was bound to.
        if (c.outside) settings.smtpServer = outer + ":" + std::to_string(smtp.port());
        if (c.smtpsUrl) settings.smtpServer = "smtps://127.0.0.1:" + std::to_string(smtp.port());
        settings.allowClear = c.allowClear;
        // With no CA file, the self-signed certificate cannot be verified, and the untrusted case
        // must fail rather than fall back to clear text.
        settings.caFile = c.trustCa ? (keys / "cert.pem").string() : "";
        std::vector<std::string> systemLog;
        setEventLogSink([&](const std::string& line) { systemLog.push_back(line); });
        {
            MailNotifier notifier(log_, MailNotifier::kManagerSubject, false);
            notifier.setSettings(settings);
            if (c.result) {
                notifier.postResult("ops@example.org", "Orvalo: Backup failed (exit 7)", "secret output");
                notifier.drain();
            } else {
                notifier.send("ops@example.org", "text");
            }
        }
        setEventLogSink({});
        const std::filesystem::path received = inbox / "mail1.txt";
        if (c.tls.empty()) {
            EXPECT_FALSE(std::filesystem::exists(received)) << c.name;
            // The failure's reason may land in the program's log or in the last system-log line,
            // so both are searched.
            const std::string said = test::readFile(log_.path()) + (systemLog.empty() ? "" : systemLog.back());
            EXPECT_NE(said.find(c.reason), std::string::npos) << c.name << ": " << said;
            if (c.reason == std::string("the server offers no TLS")) {
                // A missing TLS offer must name the control command that allows clear text.
                EXPECT_NE(said.find("orvaloctl email --allow-clear yes"), std::string::npos) << c.name << ": " << said;
            }
            // A refused result mail is said in the program's own log, not only the system's.
            if (c.result) {
                EXPECT_NE(test::readFile(log_.path()).find("A result mail was not sent: "), std::string::npos)
                    << c.name;
            }
        } else {
            ASSERT_TRUE(std::filesystem::exists(received)) << c.name << ": " << test::readFile(log_.path());
            EXPECT_NE(test::readFile(received).find("\nTLS " + c.tls + "\n"), std::string::npos) << c.name;
        }
        // The log is emptied so the next case's checks see only its own lines.
        std::filesystem::resize_file(log_.path(), 0);
    }
}

// The connection test applies the same rules and says how it connected.
TEST_F(MailNotifierTest, TheConnectionTestSaysWhetherItUsedTls) {
    test::TempFolder keys;
    makeCertificate(keys.path());
    test::PythonServer tls("smtp_server.py", {inbox_.path().string(), "starttls=" + (keys / "cert.pem").string() + ":" +
                                                                          (keys / "key.pem").string()});
    MailSettings settings = settingsFor(tls, "bot", "secret");
    settings.allowClear = false;
    settings.caFile = (keys / "cert.pem").string();
    // With a trusted CA and a login, the test connects over STARTTLS and says so.
    EXPECT_EQ(MailNotifier::testConnection(settings),
              "Nastavení v pořádku.\nConnected to smtp://127.0.0.1:" + std::to_string(tls.port()) +
                  " over TLS (STARTTLS), and disconnected; no mail was sent.");
    settings.caFile = (keys / "missing.pem").string();
    // A CA file that does not exist is reported with its path as an error.
    EXPECT_EQ(MailNotifier::testConnection(settings), "ERROR: the CA file " + settings.caFile + " does not exist");

    // A relay on this machine takes the login in clear; the test says so.
    test::PythonServer plain("smtp_server.py", {inbox_.path().string()});
    MailSettings local = settingsFor(plain, "bot", "secret");
    local.allowClear = false;
    // A login to a loopback relay without TLS is accepted in clear, even though allowClear is
    // false.
    EXPECT_EQ(MailNotifier::testConnection(local),
              "Nastavení v pořádku.\nConnected to smtp://127.0.0.1:" + std::to_string(plain.port()) +
                  " in clear: the server offers no TLS, and disconnected; no "
                  "mail was sent.");

    const std::string outer = outerAddress();
    // The remaining checks need a server on an address that is not loopback.
    if (outer.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    // Elsewhere a login is refused at once, and without one the test says that
    // result mails will not go.
    test::PythonServer outside("smtp_server.py", {inbox_.path().string(), "host=" + outer});
    MailSettings clear = settingsFor(outside, "bot", "secret");
    clear.smtpServer = outer + ":" + std::to_string(outside.port());
    clear.allowClear = false;
    const std::string refused = MailNotifier::testConnection(clear);
    // Off this machine, a login without TLS is refused with an error instead of being connected in
    // clear.
    EXPECT_EQ(refused.rfind("ERROR: the server offers no TLS (STARTTLS), and a login", 0), 0u) << refused;
    clear.login.clear();
    const std::string warned = MailNotifier::testConnection(clear);
    // Without a login, the connection counts as fine, but the text warns that result mails will
    // not be sent to this server.
    EXPECT_EQ(warned.rfind("Nastavení v pořádku.\nConnected to smtp://" + outer, 0), 0u) << warned;
    EXPECT_NE(warned.find("Result mails hold a command's output and go over TLS only, so this server will not get "
                          "them"),
              std::string::npos)
        << warned;
}

TEST(SmtpServerOnLoopback, NamesThisMachineOnly) {
    const struct {
        const char* server;
        bool loopback;
    } cases[] = {{"127.0.0.1", true},           {"127.0.0.1:2525", true},
                 {"127.8.9.10", true},          {"smtp://127.0.0.1", true},
                 {"smtps://localhost", true},   {"LocalHost:25", true},
                 {"[::1]:2525", true},          {"::1", true},
                 {"128.0.0.1", false},          {"127.0.0", false},
                 {"127.0.0.1.5", false},        {"127.0.0.256", false},
                 {"127.0.0.1.evil.org", false}, {"localhost.evil.org", false},
                 {"mail.example.org", false},   {"", false},
                 {"192.0.2.2:25", false},       {"[::2]", false}};
    // Any 127/8 address, localhost in any case, and ::1 with or without brackets count as
    // loopback, with scheme and port ignored. Lookalikes with extra octets, octets out of range,
    // or a domain suffix do not, and neither does an empty string.
    for (const auto& c : cases) EXPECT_EQ(smtpServerOnLoopback(c.server), c.loopback) << c.server;
}

// Posting returns at once; abort() ends a transfer to a server that never answers
// within about a second, and every mail still gets its lines.
TEST_F(MailNotifierTest, PostedMailsNeverWaitAndAnAbortEndsThem) {
    // This server accepts the connection but never answers, so a transfer to it would hang until
    // aborted.
    test::SilentServer dead;
    MailNotifier notifier(log_, MailNotifier::kServiceSubject, true);
    notifier.setSettings(
        {"orvalo@example.org", "", "Orvalo", "", "127.0.0.1:" + std::to_string(dead.port()), true, ""});
    const auto posted = std::chrono::steady_clock::now();
    notifier.post("ops@example.org", "first");
    notifier.post("ops@example.org", "second");
    // Both posts return in under half a second, because the transfers run apart from the caller.
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(500));
    // The pause lets the first transfer begin before the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto aborted = std::chrono::steady_clock::now();
    notifier.abort();
    notifier.drain();
    // The abort and the drain together end well within three seconds of the abort.
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::seconds(3));
    // Each mail gets its full set of four lines with the reason "stopped", in the order the mails
    // were posted.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Odeslani e-mailu start.", "Odeslani e-mailu:chyba... Body:first",
                                                    "The e-mail was not sent: stopped", "Odeslani e-mailu konec.",
                                                    "Odeslani e-mailu start.", "Odeslani e-mailu:chyba... Body:second",
                                                    "The e-mail was not sent: stopped", "Odeslani e-mailu konec."}));
}

TEST(MailAddresses, AddressListsNamesAndServers) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
        {"a@x.org", {"a@x.org"}},
        {" a@x.org , b@y.org,", {"a@x.org", "b@y.org"}},
        {"Bob Smith <bob@x.org>, c@y.org", {"bob@x.org", "c@y.org"}},
        {"\"Doe, Jane\" <jane@y.org>", {"jane@y.org"}},
        {"\"a \\\" b, c\" <q@x.org>, d@x.org (Dee, at work)", {"q@x.org", "d@x.org"}},
        {"<bare@x.org>", {"bare@x.org"}},
        {"no address <>, white space@x.org, e@x.org", {"e@x.org"}},
        {"", {}},
    };
    // Names, comments and quoted commas are skipped, and only bare addresses are kept. Empty
    // entries, an empty <> and an address containing white space are dropped.
    for (const auto& [list, addresses] : lists) EXPECT_EQ(mailboxAddresses(list), addresses) << list;

    const std::vector<std::pair<std::string, std::string>> names = {
        {"Orvalo Bot", "Orvalo Bot"},
        {"Smith, Bob", "\"Smith, Bob\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"Jiří Novák", "=?UTF-8?B?SmnFmcOtIE5vdsOhaw==?="},
        {"", ""},
        {"a\r\nBcc: x@y", "\"a  Bcc: x@y\""},
    };
    // A plain ASCII name stays as it is, and a name with a comma or quotes is quoted with its
    // quotes escaped. A non-ASCII name becomes an encoded word, and CR and LF become spaces, so a
    // name cannot start a header.
    for (const auto& [name, phrase] : names) EXPECT_EQ(displayNamePhrase(name), phrase) << name;
    // A long name becomes several encoded words of at most 75 characters.
    const std::string longName = displayNamePhrase(std::string(40, 'x') + "é" + std::string(40, 'y'));
    // The words are split on spaces; when no space is left, find gives npos, min turns it into the
    // size, and start then passes the end.
    for (std::size_t start = 0; start < longName.size();) {
        const auto end = std::min(longName.find(' ', start), longName.size());
        EXPECT_LE(end - start, 75u);
        start = end + 1;
    }

    const std::vector<std::pair<std::string, std::string>> servers = {
        {"mail.x.org", "smtp://mail.x.org:25"},
        {"mail.x.org:2525", "smtp://mail.x.org:2525"},
        {"10.0.0.1", "smtp://10.0.0.1:25"},
        {"::1", "smtp://[::1]:25"},
        {"[::1]:2525", "smtp://[::1]:2525"},
        {"[fe80::1]", "smtp://[fe80::1]:25"},
        {" mail.x.org ", "smtp://mail.x.org:25"},
        {"mail.x.org:465", "smtps://mail.x.org:465"},
        {"smtps://mail.x.org", "smtps://mail.x.org:465"},
        {"smtps://mail.x.org:2465/", "smtps://mail.x.org:2465"},
        {"smtp://mail.x.org:587", "smtp://mail.x.org:587"},
    };
    // The port defaults to 25, or to 465 for smtps. Port 465 alone selects smtps, and a trailing
    // slash and surrounding spaces are dropped. An IPv6 literal is put in brackets.
    for (const auto& [server, url] : servers) EXPECT_EQ(smtpUrl(server), url) << server;
}

TEST(MailMessage, EveryBodyLineEndsInCrLf) {
    const std::string message = MailNotifier::composeMessage({"a@b.org", "", "A", "", "h", true, ""}, "x@y.org", "S",
                                                             "host", "one\ntwo\rthree\r\nfour");
    const std::string body = message.substr(message.find("\r\n\r\n") + 4);
    // A bare LF, a bare CR and a CRLF each become one CRLF, and the last line gets one too.
    EXPECT_EQ(body, "host\r\n send info :one\r\ntwo\r\nthree\r\nfour\r\n");
}

// Header texts that are not ASCII travel as RFC 2047 encoded words.
TEST(MailMessage, NonAsciiHeadersAreEncoded) {
    const std::string message =
        MailNotifier::composeMail({"a@b.org", "", "Jürgen Müller", "", "h", false, ""},
                                  "Jürgen Müller <j@x.org>, ops@y.org", "Orvalo: Zálohování failed (exit 7)", "body");
    const std::string headers = message.substr(0, message.find("\r\n\r\n"));
    // Every header byte must be ASCII, since the non-ASCII display names and subject are sent as
    // encoded words.
    EXPECT_TRUE(std::all_of(headers.begin(), headers.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }))
        << headers;
    EXPECT_NE(headers.find("\r\nFrom: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <a@b.org>\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nTo: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@x.org>, ops@y.org\r\n"), std::string::npos)
        << headers;
    EXPECT_NE(headers.find("\r\nSubject: =?UTF-8?B?T3J2YWxvOiBaw6Fsb2hvdsOhbsOtIGZhaWxlZCAoZXhpdCA3KQ==?=\r\n"),
              std::string::npos)
        << headers;
    // ASCII stays as it is.
    const std::string plain = MailNotifier::composeMail({"a@b.org", "", "A", "", "h", false, ""}, "Bob <b@x.org>",
                                                        "Orvalo: Backup failed", "body");
    // Headers that are already ASCII are not encoded.
    EXPECT_NE(plain.find("\r\nTo: Bob <b@x.org>\r\nSubject: Orvalo: Backup failed\r\n"), std::string::npos) << plain;
}

TEST(MailMessage, LineBreaksCannotForgeHeaders) {
    const MailSettings evil{
        "a@b.org\r\nBcc: victim@example.org", "", "Name\r\nBcc: other@example.org", "", "h", true, ""};
    const std::string message =
        MailNotifier::composeMessage(evil, "x@y.org\nBcc: third@example.org", "Subj\r\nBcc: s@t", "host", "text");
    const std::string headers = message.substr(0, message.find("\r\n\r\n"));
    // CR and LF in the sender, name, recipient and subject must not start a Bcc header, whether
    // the line break is CRLF or a bare LF.
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("\nBcc:"), std::string::npos) << headers;
}

}  // namespace
}  // namespace orvalo
