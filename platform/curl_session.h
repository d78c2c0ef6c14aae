#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <curl/curl.h>
#include <functional>

// Why a transfer failed, as the protocols above tell it to the user.
enum class TCurlFailure {
    None,
    Cancelled,        // Cancelled() said so, or a callback of the caller ended it
    HostNotFound,     // the name (or the proxy's) did not resolve
    NotReachable,     // refused, or no connection within the connect timeout
    Stalled,          // too slow for too long, or no reply within the stall time
    Deadline,         // the overall deadline passed
    Certificate,      // the server's certificate could not be verified
    SecureConnection, // the TLS handshake or STARTTLS / AUTH TLS failed
    LoginRefused,
    RedirectRefused, // a redirect to a scheme the policy does not allow
    TooManyRedirects,
    TooLarge,    // the body went past BodyCap
    BodyRefused, // OnBody refused the data (the caller's sink failed)
    Lost,        // the connection broke mid-way
    Other,
};

// What one kind of request may do. Verification is always on; these set the rest.
struct TCurlPolicy {
    const char* Protocols = "https";
    // Redirects are followed only to these schemes (null: not followed at all).
    const char* RedirectProtocols = nullptr;
    long MaxRedirects = 0;
    // STARTTLS / AUTH TLS whenever the server offers it; once used, always verified.
    bool TlsWhenOffered = false;
    QString CaFile; // empty: the system's certificate store
    long ConnectTimeoutMs = 15000;
    // Fewer than StallBytesPerSecond for StallSeconds ends the transfer.
    long StallBytesPerSecond = 1;
    long StallSeconds = 30;
    // libcurl's own overall timeout (0: none).
    qint64 HardDeadlineMs = 0;
    // A deadline checked as the transfer runs, plus whatever Allowance() adds (0: none).
    qint64 DeadlineMs = 0;
    // The user's system proxy for this scheme (never for a loopback target).
    bool SystemProxy = false;
    // A proxy the caller names; it overrides the system's.
    QString ProxyServer;
    long ProxyPort = 0;
};

// How a transfer ended.
struct TCurlResult {
    CURLcode Code = CURLE_OK;
    TCurlFailure Failure = TCurlFailure::None;
    QString Detail;         // libcurl's own words for the failure
    qint64 ElapsedMs = 0;   // the longer of our clock and libcurl's
    bool Connected = false; // the connection to the server (or proxy) was made
    long Redirects = 0;
    long ResponseCode = 0;
    QString Proxy; // the proxy used, empty when direct

    bool Ok() const { return Failure == TCurlFailure::None; }
    // One plain sentence naming the cause, with libcurl's words and `where` in the details.
    TOutcome Outcome(const QString& where) const;
};

// One libcurl easy handle with the policy every protocol shares: libcurl's global set-up
// (once, from any thread), verified TLS, the CA file, the proxy, the connect, stall and
// overall limits, progress and cancel, a cap on the body, and libcurl's result read into
// a TCurlResult. HTTP, SMTP and FTP set only their own protocol's options on Handle()
// between Begin() and Perform(). One session per thread; it keeps its connection open
// from one request to the next.
class TCurlSession {
public:
    TCurlSession();
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    CURL* Handle() const { return FCurl; }

    // Polled while the transfer runs; true ends it as cancelled.
    std::function<bool()> Cancelled;
    // Called as the transfer runs (before Cancelled is polled).
    std::function<void()> OnProgress;
    // Extra time on top of the policy's DeadlineMs, asked as the transfer runs (a file
    // body's length is known only once its answer began).
    std::function<qint64()> Allowance;
    // Called once before the first byte of a body is taken; false ends the transfer.
    std::function<bool()> OnBodyBegin;
    // Each piece of the body, after the cap; false ends the transfer (BodyRefused).
    std::function<bool(const char* data, qint64 size)> OnBody;
    // The most body bytes taken (negative: no cap); may change while the transfer runs.
    qint64 BodyCap = -1;
    qint64 BodyReceived() const { return FReceived; }

    // Clears the options (not the connection, not the cookies) and sets the shared ones
    // for `url`. The hooks above are kept; set them before Perform().
    void Begin(const QByteArray& url, const TCurlPolicy& policy);
    // The next request opens a new connection.
    void FreshConnection() { FFresh = true; }
    TCurlResult Perform();

    // The proxy Begin() chose for `url` under `policy` ("" when direct).
    static QString ProxyFor(const QByteArray& url, const TCurlPolicy& policy);

private:
    static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
    static int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    TCurlFailure Classify(const TCurlResult& r) const;

    CURL* FCurl = nullptr;
    TCurlPolicy FPolicy;
    QByteArray FUrl, FCaFile, FProxy;
    QString FProxyText;
    char FError[CURL_ERROR_SIZE] = {};
    QElapsedTimer FClock;
    qint64 FReceived = 0;
    bool FBodyBegun = false;
    bool FCancelled = false;
    bool FDeadlinePassed = false;
    bool FTooLarge = false;
    bool FBodyRefused = false;
    bool FFresh = false;
};
