/*
 * Runs blocking FTP requests over one reusable TCurlSession. Probe, Fetch and Download each fill a
 * TTransfer that says where body bytes go and how many may arrive, then call Perform with a
 * deadline taken from the settings. Perform sets the session policy and the curl options, routes
 * body chunks through the TTransfer, runs the request and turns the curl result into a TOutcome
 * whose detail names the URL. FUnreachable is reset on every Perform, so Unreachable() describes
 * only the latest request.
 */
#include "update/ftp_client.h"

#include "update/update_log.h"

#include "platform/curl_session.h"

#include <QStringList>
#include <QUrl>
#include <curl/curl.h>

// Per-request state shared by Perform, the body callback and DebugCallback; it lives on the
// caller's stack for exactly one Perform call, and Text or Sink may each be null.
struct TFtpClient::TTransfer {
    QByteArray* Text = nullptr; // collected body (Fetch)
    qint64 MaxBytes = 0;        // more ends the transfer
    const std::function<bool(const char*, qint64)>* Sink = nullptr;
    // Lets Perform tell a write error caused by the sink or the byte cap apart from a curl
    // failure.
    QString LocalError; // why our side ended the transfer
    TUpdateLog* Log = nullptr;
    // Copy kept so DebugCallback can mask the password wherever it appears in a logged line.
    QString Password;
};

TFtpClient::TFtpClient(TFtpSettings settings, TUpdateLog* log, const std::atomic<bool>* cancel)
    : FSettings(std::move(settings)), FLog(log), FCancel(cancel),
      FSession(std::make_unique<TCurlSession>()) {}

TFtpClient::~TFtpClient() = default;

QString TFtpClient::Url(const QString& path) const {
    QStringList parts;
    for (const QString& p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(p));
    return QStringLiteral("ftp://") + FSettings.Host + QLatin1Char('/') +
           parts.join(QLatin1Char('/'));
}

int TFtpClient::DebugCallback(void*, int type, char* data, size_t size, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const char* tag = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        tag = "* ";
        break;
    case CURLINFO_HEADER_OUT:
        tag = "> ";
        break;
    case CURLINFO_HEADER_IN:
        tag = "< ";
        break;
    default:
        return 0; // file bodies and TLS records are not protocol steps
    }
    // One callback may carry several protocol lines; trimmed() also removes the '\r' of each CRLF.
    const QString text = QString::fromUtf8(data, qsizetype(size));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // The whole PASS command is masked, and the password is also masked anywhere else, for
        // example if the server echoes it.
        if (line.startsWith(QLatin1String("PASS"), Qt::CaseInsensitive))
            line = QStringLiteral("PASS ********");
        if (!t->Password.isEmpty())
            line.replace(t->Password, QStringLiteral("********"));
        t->Log->Line(QLatin1String(tag) + line);
    }
    return 0;
}

namespace {

// Sorts curl codes into a few messages for the user, while the detail keeps the URL and curl's own
// text for the log.
TOutcome CurlFailure(CURLcode code, const QString& detail, const QString& url) {
    QString user;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        user = QStringLiteral("The update server does not answer.");
        break;
    case CURLE_LOGIN_DENIED:
        user = QStringLiteral("The update server refused the login.");
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED:
        user = QStringLiteral("A file of the update is missing on the server.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        user = QStringLiteral("The update server's certificate could not be checked.");
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        user = QStringLiteral("The connection to the update server was cut off.");
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        user = QStringLiteral("The update was cancelled.");
        break;
    default:
        user = QStringLiteral("The transfer from the update server failed.");
        break;
    }
    return TOutcome::Failure(user, QStringLiteral("%1: %2").arg(url, detail));
}

} // namespace

TOutcome TFtpClient::Perform(const QString& path, int deadlineMs, bool bodyless, TTransfer& t) {
    const QString url = Url(path);
    const QByteArray user = FSettings.UserID.toUtf8();
    const QByteArray password = FSettings.Password.toUtf8();
    t.Log = FLog;
    t.Password = FSettings.Password;

    TCurlPolicy policy;
    policy.Protocols = "ftp";
    // TLS when the server offers it; once used, always verified.
    policy.TlsWhenOffered = true;
    policy.CaFile = FSettings.CaFile;
    // The connect phase never outlasts the whole request: a probe with 10000 ms connect and 5000
    // ms deadline gets 5000 ms.
    policy.ConnectTimeoutMs = qMin(FSettings.ConnectTimeoutMs, deadlineMs);
    policy.HardDeadlineMs = deadlineMs;
    policy.StallBytesPerSecond = FSettings.LowSpeedBytes;
    policy.StallSeconds = FSettings.LowSpeedSeconds;
    TCurlSession& session = *FSession;
    session.Begin(url.toUtf8(), policy); // keeps the open connection for the next request
    // A null FCancel means the request can never be cancelled.
    session.Cancelled = [this] { return FCancel && FCancel->load(); };
    session.BodyCap = bodyless ? -1 : t.MaxBytes;
    // A false from the sink records LocalError and returns false to end the transfer, which
    // Perform later reports as a wrong file rather than a curl failure.
    session.OnBody = [&t](const char* data, qint64 n) {
        if (t.Text)
            t.Text->append(data, n);
        if (t.Sink && !(*t.Sink)(data, n)) {
            t.LocalError = QStringLiteral("the file could not be stored");
            return false;
        }
        return true;
    };

    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    // Passive mode: the server opens the data port (EPSV first, PASV as fall-back).
    if (!FSettings.Passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
    // Uses the control connection's address for the data connection instead of the address in the
    // PASV reply.
    curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // Asks for AUTH TLS first.
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    if (bodyless)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // The debug data points at t, which stays alive until session.Perform returns.
    if (FLog && FLog->Enabled()) {
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TFtpClient::DebugCallback);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &t);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }

    const TCurlResult r = session.Perform();
    const CURLcode rc = r.Code;
    // A timeout counts as unreachable only when no connection was made; a timeout after connecting
    // means the server was reached.
    FUnreachable = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                   (rc == CURLE_OPERATION_TIMEDOUT && !r.Connected);
    if (r.Ok())
        return TOutcome::Success();
    // The cap was hit: records how many bytes were allowed, so the message below can say so.
    if (r.Failure == TCurlFailure::TooLarge)
        t.LocalError =
            QStringLiteral("the server sent more than the %1 bytes expected").arg(t.MaxBytes);
    // Only a write error with a reason from our side is reported as a bad file; every other
    // failure goes through CurlFailure.
    if (rc == CURLE_WRITE_ERROR && !t.LocalError.isEmpty())
        return TOutcome::Failure(QStringLiteral("The update server sent a wrong file."),
                                 QStringLiteral("%1: %2").arg(url, t.LocalError));
    return CurlFailure(rc, r.Detail.trimmed(), url);
}

// Logs in to the root folder without transferring any body, within the short probe deadline.
TOutcome TFtpClient::Probe() {
    TTransfer t;
    return Perform(QString(), FSettings.ProbeDeadlineMs, true, t);
}

// On failure the partly received text is discarded and only the outcome is returned.
TResult<QByteArray> TFtpClient::Fetch(const QString& path, qint64 maxBytes) {
    QByteArray text;
    TTransfer t;
    t.Text = &text;
    t.MaxBytes = maxBytes;
    const TOutcome o = Perform(path, FSettings.ControlDeadlineMs, false, t);
    if (!o)
        return TResult<QByteArray>::From(o);
    return TResult<QByteArray>::Success(text);
}

// No Text is set, so the body is not kept here; each chunk goes only to the sink.
TOutcome TFtpClient::Download(const QString& path, qint64 expectedSize,
                              const std::function<bool(const char*, qint64)>& sink) {
    TTransfer t;
    t.Sink = &sink;
    t.MaxBytes = expectedSize;
    return Perform(path, FSettings.DownloadDeadlineMs, false, t);
}
