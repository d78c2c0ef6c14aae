#include "update/ftp_client.h"

#include "update/update_log.h"

#include <QStringList>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

struct TFtpClient::tTransfer {
    QByteArray* Text = nullptr; // collected body (Fetch)
    qint64 MaxBytes = 0;        // more ends the transfer
    const std::function<bool(const char*, qint64)>* Sink = nullptr;
    qint64 Received = 0;
    QString LocalError; // why our side ended the transfer
    TUpdateLog* Log = nullptr;
    QString Password;
    const std::atomic<bool>* Cancel = nullptr;
};

TFtpClient::TFtpClient(tFtpSettings settings, TUpdateLog* log, const std::atomic<bool>* cancel)
    : FSettings(std::move(settings)), FLog(log), FCancel(cancel) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FCurl = curl_easy_init();
    if (!FCurl)
        throw std::bad_alloc();
}

TFtpClient::~TFtpClient() {
    curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

QString TFtpClient::Url(const QString& path) const {
    QStringList parts;
    for (const QString& p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(p));
    return QStringLiteral("ftp://") + FSettings.Host + QLatin1Char('/') +
           parts.join(QLatin1Char('/'));
}

size_t TFtpClient::WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<tTransfer*>(user);
    const qint64 n = qint64(size * count);
    if (t->Received + n > t->MaxBytes) {
        t->LocalError =
            QStringLiteral("the server sent more than the %1 bytes expected").arg(t->MaxBytes);
        return 0;
    }
    t->Received += n;
    if (t->Text)
        t->Text->append(data, n);
    if (t->Sink && !(*t->Sink)(data, n)) {
        t->LocalError = QStringLiteral("the file could not be stored");
        return 0;
    }
    return size_t(n);
}

int TFtpClient::ProgressCallback(void* user, long long, long long, long long, long long) {
    auto* t = static_cast<tTransfer*>(user);
    return t->Cancel && t->Cancel->load() ? 1 : 0;
}

int TFtpClient::DebugCallback(void*, int type, char* data, size_t size, void* user) {
    auto* t = static_cast<tTransfer*>(user);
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
    const QString text = QString::fromUtf8(data, qsizetype(size));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("PASS"), Qt::CaseInsensitive))
            line = QStringLiteral("PASS ********");
        if (!t->Password.isEmpty())
            line.replace(t->Password, QStringLiteral("********"));
        t->Log->Line(QLatin1String(tag) + line);
    }
    return 0;
}

namespace {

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

TOutcome TFtpClient::Perform(const QString& path, int deadlineMs, bool bodyless, tTransfer& t) {
    CURL* h = static_cast<CURL*>(FCurl);
    curl_easy_reset(h); // keeps the open connection for the next request
    const QString url = Url(path);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = FSettings.UserID.toUtf8();
    const QByteArray password = FSettings.Password.toUtf8();
    const QByteArray caFile = FSettings.CaFile.toLocal8Bit();
    char errbuf[CURL_ERROR_SIZE] = {};
    t.Log = FLog;
    t.Password = FSettings.Password;
    t.Cancel = FCancel;

    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     long(qMin(FSettings.ConnectTimeoutMs, deadlineMs)));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(deadlineMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(FSettings.LowSpeedBytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(FSettings.LowSpeedSeconds));
    // Passive mode: the server opens the data port (EPSV first, PASV as fall-back).
    if (!FSettings.Passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // TLS when the server offers it; once used, always verified.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FSettings.CaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TFtpClient::ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (bodyless) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TFtpClient::WriteCallback);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    }
    if (FLog && FLog->Enabled()) {
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TFtpClient::DebugCallback);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &t);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    curl_off_t connectedUs = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectedUs);
    FUnreachable = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                   (rc == CURLE_OPERATION_TIMEDOUT && connectedUs <= 0);
    if (rc == CURLE_OK)
        return TOutcome::Success();
    if (rc == CURLE_WRITE_ERROR && !t.LocalError.isEmpty())
        return TOutcome::Failure(QStringLiteral("The update server sent a wrong file."),
                                 QStringLiteral("%1: %2").arg(url, t.LocalError));
    const QString detail =
        errbuf[0] ? QString::fromUtf8(errbuf).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
    return CurlFailure(rc, detail, url);
}

TOutcome TFtpClient::Probe() {
    tTransfer t;
    return Perform(QString(), FSettings.ProbeDeadlineMs, true, t);
}

TResult<QByteArray> TFtpClient::Fetch(const QString& path, qint64 maxBytes) {
    QByteArray text;
    tTransfer t;
    t.Text = &text;
    t.MaxBytes = maxBytes;
    const TOutcome o = Perform(path, FSettings.ControlDeadlineMs, false, t);
    if (!o)
        return TResult<QByteArray>::From(o);
    return TResult<QByteArray>::Success(text);
}

TOutcome TFtpClient::Download(const QString& path, qint64 expectedSize,
                              const std::function<bool(const char*, qint64)>& sink) {
    tTransfer t;
    t.Sink = &sink;
    t.MaxBytes = expectedSize;
    return Perform(path, FSettings.DownloadDeadlineMs, false, t);
}
