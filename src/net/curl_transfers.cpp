/*
 * Runs the network helper's three libcurl transfers: fetching a web page, sending one mail, and
 * testing an SMTP server's connection. Each builds its own easy handle through newHandle, reads
 * its settings from the request's named fields (numbers fall back to a default when absent,
 * negative or unparsable) and returns one of the kNet codes. A fetch streams the page to the
 * output under a byte cap, then writes the trailer and a status or error line; mail and smtp-test
 * write only a failure's reason, and smtp-test on success whether TLS was used.
 */
#include "net/curl_transfers.h"

#include <cstring>
#include <curl/curl.h>
#include <memory>

#include "base/text.h"

namespace orvalo {

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The static is set on the first call only, so libcurl is initialised once per process; if that
// failed, every call returns an empty handle and the transfer ends with kNetFailed.
CurlHandle newHandle() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return CurlHandle(initialised ? curl_easy_init() : nullptr, curl_easy_cleanup);
}

std::string field(const NetRequest& request, const char* name) {
    const auto it = request.find(name);
    return it == request.end() ? std::string() : it->second;
}

// A value of "2000" gives 2000 and "0" gives 0, while "-5", "abc" or a missing field give the
// fallback.
long number(const NetRequest& request, const char* name, long fallback) {
    const std::optional<std::int64_t> value = parseInteger(field(request, name));
    return value && *value >= 0 ? static_cast<long>(*value) : fallback;
}

// Shared with writePage through CURLOPT_WRITEDATA: written counts the bytes already passed to out,
// and tooLarge tells that the cap, not the network, stopped the transfer.
struct Page {
    std::FILE* out;
    curl_off_t limit;
    curl_off_t written = 0;
    bool tooLarge = false;
};

std::size_t writePage(char* data, std::size_t size, std::size_t count, void* user) {
    auto* page = static_cast<Page*>(user);
    const auto bytes = static_cast<curl_off_t>(size * count);
    // A chunk that would pass the cap is refused whole, so out never holds more than limit bytes:
    // with limit 100 and 90 written, a 20-byte chunk writes nothing.
    if (page->written + bytes > page->limit) {
        page->tooLarge = true;
        return 0;  // ends the transfer with an error
    }
    page->written += bytes;
    return std::fwrite(data, 1, size * count, page->out);
}

struct Reader {
    const std::string* text;
    std::size_t offset = 0;
};

// Hands libcurl the next slice of the message; once offset reaches its end it returns 0, which
// ends the upload. A 10-byte message read into 4-byte buffers gives 4, 4, 2, then 0.
std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* reader = static_cast<Reader*>(user);
    const std::size_t n = std::min(size * count, reader->text->size() - reader->offset);
    std::memcpy(buffer, reader->text->data() + reader->offset, n);
    reader->offset += n;
    return n;
}

int failedWith(CURLcode result, std::FILE* out) {
    // The caller turns this one into advice: it is the refusal of a clear login.
    std::fputs(result == CURLE_USE_SSL_FAILED ? kNetNoTls : curl_easy_strerror(result), out);
    return kNetFailed;
}

// TLS for SMTP: smtps:// URLs speak it from the start; on smtp:// STARTTLS is used
// when the server offers it, and demanded (else CURLE_USE_SSL_FAILED) when the
// request says "require". Certificates are checked against the system's store and
// the request's own PEM text, if any.
void setSmtpTls(CURL* c, const NetRequest& request, const std::string& ca) {
    // Only the SMTP schemes are allowed, so a url naming another scheme fails instead of being
    // fetched.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(field(request, "tls") == "require" ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!ca.empty()) {
        // With CURL_BLOB_NOCOPY libcurl reads the PEM bytes in place, so ca must stay alive until
        // curl_easy_perform returns; each caller keeps it in a local for that. An empty ca leaves
        // only the system's store.
        curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
}

// Whether the connection got a certificate chain (CURLOPT_CERTINFO set): only TLS
// gives one, STARTTLS included.
bool usedTls(CURL* c) {
    curl_certinfo* chain = nullptr;
    return curl_easy_getinfo(c, CURLINFO_CERTINFO, &chain) == CURLE_OK && chain != nullptr && chain->num_of_certs > 0;
}

}  // namespace

int fetchTransfer(const NetRequest& request, std::FILE* out) {
    CurlHandle curl = newHandle();
    if (!curl) return kNetFailed;
    CURL* c = curl.get();
    const std::string url = field(request, "url");
    const std::string userAgent = field(request, "user_agent");
    Page page{out, static_cast<curl_off_t>(number(request, "max_bytes", 16L << 20))};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, number(request, "connect_seconds", 30));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, number(request, "total_seconds", 120));
    // Lets libcurl refuse up front a page whose announced size passes the cap, giving
    // CURLE_FILESIZE_EXCEEDED without a call to writePage.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, page.limit);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writePage);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &page);
    const CURLcode result = curl_easy_perform(c);
    // The trailer after the page says how the transfer ended (web_page_fetch.h).
    std::fwrite(kFetchTrailer.data(), 1, kFetchTrailer.size(), out);
    // Any HTTP status, 404 included, counts as done here; the reader of the trailer judges it. A
    // failed flush means the output did not fully reach out.
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        std::fprintf(out, "status=%ld", status);
        return std::fflush(out) == 0 ? kNetDone : kNetFailed;
    }
    const bool tooLarge = page.tooLarge || result == CURLE_FILESIZE_EXCEEDED;
    std::fprintf(out, "error=%s", tooLarge ? "the page is larger than its limit" : curl_easy_strerror(result));
    std::fflush(out);
    return tooLarge ? kNetTooLarge : kNetFailed;
}

int mailTransfer(const NetRequest& request, std::FILE* out) {
    CurlHandle curl = newHandle();
    if (!curl) return kNetFailed;
    CURL* c = curl.get();
    const std::string url = field(request, "url");
    const std::string from = field(request, "from");
    const std::string message = field(request, "message");
    const std::string login = field(request, "login");
    const std::string password = field(request, "password");
    curl_slist* rcpt = nullptr;
    const std::string recipients = field(request, "recipients");
    // Recipients are one per line, empty lines skipped: "a@x\n\nb@y" gives two. Past the last
    // newline find returns npos, so end becomes the text's size and start then passes it.
    for (std::size_t start = 0; start < recipients.size();) {
        const std::size_t end = std::min(recipients.find('\n', start), recipients.size());
        if (end > start) rcpt = curl_slist_append(rcpt, recipients.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptList(rcpt, curl_slist_free_all);
    // With no recipient nothing is sent and no reason is written.
    if (rcpt == nullptr) return kNetFailed;

    Reader reader{&message};
    const std::string ca = field(request, "ca");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    setSmtpTls(c, request, ca);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    // Upload mode makes libcurl send the message, read through readMessage, as the mail's data.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, number(request, "connect_seconds", 30));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, number(request, "reply_seconds", 60));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, number(request, "total_seconds", 300));
    // Without a login no authentication is tried; with one, only the LOGIN mechanism is offered.
    if (!login.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, login.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    const CURLcode result = curl_easy_perform(c);
    return result == CURLE_OK ? kNetDone : failedWith(result, out);
}

int smtpTestTransfer(const NetRequest& request, std::FILE* out) {
    CurlHandle curl = newHandle();
    if (!curl) return kNetFailed;
    CURL* c = curl.get();
    const std::string url = field(request, "url");
    const std::string ca = field(request, "ca");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    setSmtpTls(c, request, ca);
    // The certificate chain is kept so usedTls can tell afterwards whether TLS was set up; no mail
    // is sent, as CONNECT_ONLY stops once the connection is made.
    curl_easy_setopt(c, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, number(request, "connect_seconds", 30));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, number(request, "reply_seconds", 60));
    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) return failedWith(result, out);
    std::fputs(usedTls(c) ? "tls=yes" : "tls=no", out);
    return kNetDone;
}

}  // namespace orvalo
