/*
 * Wraps one libcurl easy handle for repeated transfers. Begin resets the handle and applies a
 * policy's protocols, TLS checks, proxy, timeouts and callbacks; Perform then runs the transfer
 * and returns a TCurlResult. The write and progress callbacks record why they stopped a transfer
 * (cancel, deadline, size cap, refused body) in flags that Classify checks before libcurl's own
 * code. Outcome turns the classified failure into a sentence for the user and a line for the log.
 * Begin clears those flags, so it comes before each Perform.
 */
#include "platform/curl_session.h"

#include "platform/system_proxy.h"

#include <QUrl>
#include <mutex>
#include <new>

TCurlSession::TCurlSession() {
    // libcurl's global set-up is not thread-safe on every build: once, whoever comes first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FCurl = curl_easy_init();
    // A handle that cannot be created is reported as out of memory, so an instance never holds a
    // null handle.
    if (!FCurl)
        throw std::bad_alloc();
}

TCurlSession::~TCurlSession() {
    curl_easy_cleanup(FCurl);
}

// An explicit proxy server wins; otherwise the system's proxy for this URL's scheme and host if
// the policy allows it; otherwise an empty string, which means no proxy.
QString TCurlSession::ProxyFor(const QByteArray& url, const TCurlPolicy& policy) {
    if (!policy.ProxyServer.isEmpty())
        return policy.ProxyServer;
    if (!policy.SystemProxy)
        return QString();
    const QUrl u(QString::fromUtf8(url));
    return SystemProxyFor(u.scheme(), u.host()).Url;
}

void TCurlSession::Begin(const QByteArray& url, const TCurlPolicy& policy) {
    CURL* h = FCurl;
    curl_easy_reset(h); // keeps the open connection and the cookies
    FPolicy = policy;
    FUrl = url;
    FCaFile = policy.CaFile.toLocal8Bit();
    FProxyText = ProxyFor(url, policy);
    FProxy = FProxyText.toUtf8();
    // Clears the error text and every stop flag of the previous transfer, so Classify sees only
    // this transfer's causes.
    FError[0] = '\0';
    FReceived = 0;
    FBodyBegun = FCancelled = FDeadlinePassed = FTooLarge = FBodyRefused = false;

    curl_easy_setopt(h, CURLOPT_URL, FUrl.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FError);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, policy.Protocols);
    // Redirects are followed only when the policy names the protocols they may lead to, and then
    // at most MaxRedirects times.
    if (policy.RedirectProtocols) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, policy.MaxRedirects);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, policy.RedirectProtocols);
    }
    // CURLUSESSL_TRY upgrades to TLS when the server offers it and goes on in plain text
    // otherwise.
    if (policy.TlsWhenOffered)
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // Peer and host name checks are switched on for every transfer, whatever the policy; a CA file
    // replaces the default store only when one is given.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!policy.CaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, FCaFile.constData());
    // Always said: an empty proxy also keeps libcurl from reading one from the environment
    // on its own, and an empty no-proxy list keeps the environment from undoing the choice.
    curl_easy_setopt(h, CURLOPT_PROXY, FProxy.constData());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // The port is set only together with an explicit proxy server; a system proxy's URL is passed
    // as it is.
    if (!policy.ProxyServer.isEmpty() && policy.ProxyPort > 0)
        curl_easy_setopt(h, CURLOPT_PROXYPORT, policy.ProxyPort);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, policy.ConnectTimeoutMs);
    // A transfer slower than StallBytesPerSecond for StallSeconds ends with a timeout, which
    // Classify reports as Stalled once connected.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, policy.StallBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, policy.StallSeconds);
    // HardDeadlineMs is libcurl's own total timeout; the separate DeadlineMs is checked in
    // ProgressCallback, where Allowance can extend it.
    if (policy.HardDeadlineMs > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(policy.HardDeadlineMs));
    // Without progress reporting the transfer-info callback never runs, and with it would go
    // cancel, OnProgress and the soft deadline.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TCurlSession::ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // Bodies never go to libcurl's default (standard output).
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TCurlSession::WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // Perform sets FFresh after a failure, so the next transfer opens a new connection; the flag
    // is dropped once it has been applied.
    if (FFresh) {
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        FFresh = false;
    }
}

// Returning anything other than the chunk's size makes libcurl abort with a write error; the flag
// set just before tells Classify the actual cause.
size_t TCurlSession::WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TCurlSession*>(user);
    const qint64 n = qint64(size * count);
    // OnBodyBegin is asked once, before the first chunk, and may decline the whole body, which
    // counts as cancelled.
    if (!s->FBodyBegun) {
        s->FBodyBegun = true;
        if (s->OnBodyBegin && !s->OnBodyBegin()) {
            s->FCancelled = true;
            return 0;
        }
    }
    // A negative BodyCap means no limit. Example: with BodyCap 1000 and 900 bytes received, a
    // 200-byte chunk gives 1100 > 1000 and stops as TooLarge; the 900 already handed to OnBody
    // stay delivered.
    if (s->BodyCap >= 0 && s->FReceived + n > s->BodyCap) {
        s->FTooLarge = true;
        return 0;
    }
    if (s->OnBody && !s->OnBody(data, n)) {
        s->FBodyRefused = true;
        return 0;
    }
    // Only accepted chunks count toward the cap.
    s->FReceived += n;
    return size_t(n);
}

// The byte counts are unused. Returning nonzero aborts with CURLE_ABORTED_BY_CALLBACK; the flags
// set here let Classify tell cancel from deadline.
int TCurlSession::ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<TCurlSession*>(user);
    if (s->OnProgress)
        s->OnProgress();
    if (s->Cancelled && s->Cancelled()) {
        s->FCancelled = true;
        return 1;
    }
    if (s->FPolicy.DeadlineMs > 0) {
        // Allowance is asked on each call, so it can grow as the transfer goes. Example:
        // DeadlineMs 120000 and an allowance of 30000 let the transfer run 150 s on FClock before
        // it stops as Deadline.
        const qint64 allowed = s->FPolicy.DeadlineMs + (s->Allowance ? s->Allowance() : 0);
        if (s->FClock.elapsed() > allowed) {
            s->FDeadlinePassed = true;
            return 1;
        }
    }
    return 0;
}

TCurlResult TCurlSession::Perform() {
    TCurlResult r;
    r.Proxy = FProxyText;
    // FClock starts right before the transfer, so the soft deadline counts only the transfer
    // itself.
    FClock.start();
    r.Code = curl_easy_perform(FCurl);
    curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &r.ResponseCode);
    curl_easy_getinfo(FCurl, CURLINFO_REDIRECT_COUNT, &r.Redirects);
    curl_off_t totalUs = 0, connectUs = 0;
    curl_easy_getinfo(FCurl, CURLINFO_TOTAL_TIME_T, &totalUs);
    curl_easy_getinfo(FCurl, CURLINFO_CONNECT_TIME_T, &connectUs);
    // libcurl's clock starts a little earlier than ours and can be ahead by a tick.
    r.ElapsedMs = qMax<qint64>(FClock.elapsed(), qint64(totalUs / 1000));
    // A nonzero connect time means a connection was made; Classify uses this to tell an
    // unreachable server from a stall.
    r.Connected = connectUs > 0;
    // libcurl's error buffer is more specific when filled; otherwise the generic text for the
    // code.
    r.Detail =
        FError[0] ? QString::fromUtf8(FError) : QString::fromUtf8(curl_easy_strerror(r.Code));
    r.Failure = Classify(r);
    if (r.Failure == TCurlFailure::None)
        r.Detail.clear();
    else
        FFresh = true; // a broken or abandoned connection is not used again
    return r;
}

// The recorded stop reasons come before the result code, because each ends the transfer with a
// write or callback error that alone would read as another failure.
TCurlFailure TCurlSession::Classify(const TCurlResult& r) const {
    if (FCancelled)
        return TCurlFailure::Cancelled;
    if (FDeadlinePassed)
        return TCurlFailure::Deadline;
    if (FTooLarge)
        return TCurlFailure::TooLarge;
    if (FBodyRefused)
        return TCurlFailure::BodyRefused;
    switch (r.Code) {
    case CURLE_OK:
        return TCurlFailure::None;
    case CURLE_ABORTED_BY_CALLBACK:
        return TCurlFailure::Cancelled;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TCurlFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return TCurlFailure::NotReachable;
    case CURLE_OPERATION_TIMEDOUT:
        // A timeout before any connection means the server never answered. Within 500 ms of the
        // hard deadline it counts as that deadline, otherwise the stall limit fired: with
        // HardDeadlineMs 60000, 59600 ms elapsed gives Deadline and 20000 ms gives Stalled.
        if (!r.Connected)
            return TCurlFailure::NotReachable;
        if (FPolicy.HardDeadlineMs > 0 && r.ElapsedMs >= FPolicy.HardDeadlineMs - 500)
            return TCurlFailure::Deadline;
        return TCurlFailure::Stalled;
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return TCurlFailure::Stalled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return TCurlFailure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
        return TCurlFailure::SecureConnection;
    case CURLE_LOGIN_DENIED:
        return TCurlFailure::LoginRefused;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // A forbidden protocol after a redirect or on a 3xx answer means a redirect target was
        // refused, not that the first address was wrong.
        return r.Redirects > 0 || r.ResponseCode / 100 == 3 ? TCurlFailure::RedirectRefused
                                                            : TCurlFailure::Other;
    case CURLE_TOO_MANY_REDIRECTS:
        return TCurlFailure::TooManyRedirects;
    // A cut-off or failed send or receive, or an empty answer, all count as a lost connection.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return TCurlFailure::Lost;
    default:
        return TCurlFailure::Other;
    }
}

// Success gives a plain success; any failure gives a sentence naming where for the user and a log
// line with the numeric curl code and libcurl's detail.
TOutcome TCurlResult::Outcome(const QString& where) const {
    QString user;
    switch (Failure) {
    case TCurlFailure::None:
        return TOutcome::Success();
    case TCurlFailure::Cancelled:
        user = QStringLiteral("The transfer with %1 was cancelled.");
        break;
    case TCurlFailure::HostNotFound:
        user = QStringLiteral("The server %1 could not be found.");
        break;
    case TCurlFailure::NotReachable:
        user = QStringLiteral("The server %1 is not reachable.");
        break;
    case TCurlFailure::Stalled:
        user = QStringLiteral("The server %1 stopped answering (the connection stalled).");
        break;
    case TCurlFailure::Deadline:
        user = QStringLiteral("The transfer with %1 did not complete in time.");
        break;
    case TCurlFailure::Certificate:
        user = QStringLiteral("The certificate of the server %1 could not be verified.");
        break;
    case TCurlFailure::SecureConnection:
        user = QStringLiteral("The secure connection to the server %1 failed.");
        break;
    case TCurlFailure::LoginRefused:
        user = QStringLiteral("The server %1 refused the login.");
        break;
    case TCurlFailure::RedirectRefused:
        user = QStringLiteral("The server %1 redirected to an address that is not secure; it "
                              "was not followed.");
        break;
    case TCurlFailure::TooManyRedirects:
        user = QStringLiteral("The server %1 redirected too many times.");
        break;
    case TCurlFailure::TooLarge:
        user = QStringLiteral("The server %1 sent more than was expected; it was not kept.");
        break;
    case TCurlFailure::BodyRefused:
        user = QStringLiteral("The data from the server %1 could not be kept.");
        break;
    case TCurlFailure::Lost:
        user = QStringLiteral("The connection to the server %1 was lost.");
        break;
    case TCurlFailure::Other:
        user = QStringLiteral("The transfer with %1 failed.");
        break;
    }
    QString log = QStringLiteral("%1: curl %2: %3").arg(where).arg(int(Code)).arg(Detail.trimmed());
    // The proxy is named only when one was used.
    if (!Proxy.isEmpty())
        log += QStringLiteral(" (through the proxy %1)")
                   .arg(QUrl(Proxy).toString(QUrl::RemoveUserInfo)); // never its password
    return TOutcome::Failure(user.arg(where), log);
}
