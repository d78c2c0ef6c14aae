/*
 * Runs one blocking HTTPS request at a time over the shared curl session, and writes the traffic
 * log. Request builds a TTransfer on its stack, fills a TCurlPolicy and points the session's hooks
 * and the libcurl header, read and debug callbacks at that transfer, then performs it. An
 * incomplete transfer goes to Fail, which always throws; a completed one goes to CheckAnswer.
 * FAbort is shared by Disconnect and every callback so that a cancel ends the transfer. FFresh,
 * set by Disconnect and most failures, makes the next Request open a new connection.
 */
#include "web/http_client.h"
#include "web/web_index.h"

#include "platform/curl_session.h"

#include <QDateTime>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <curl/curl.h>

// ---------------------------------------------------------------- traffic log

void THttpLogFile::SetFileName(const QString& name) {
    // Setting the same name again keeps the open file as it is, with no close and reopen.
    if (name == FFileName)
        return;
    // An active log closes the old file and opens the new one; an inactive log only stores the
    // name. If the new file cannot be opened, SetActive throws and the log stays inactive under
    // the new name.
    const bool wasActive = Active();
    SetActive(false);
    FFileName = name;
    if (wasActive)
        SetActive(true);
}

void THttpLogFile::SetActive(bool active) {
    if (active == Active())
        return;
    if (!active) {
        FFile.close();
        return;
    }
    FFile.setFileName(FFileName);
    // Append mode keeps earlier traffic. After a failed open the file stays closed, so Active()
    // remains false.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("Could not open the traffic log file %1: %2")
                              .arg(FFileName, FFile.errorString()));
}

void THttpLogFile::Write(const char* tag, const char* data, size_t size) {
    // Nothing is written while the log is inactive.
    if (!FFile.isOpen())
        return;
    // Each chunk becomes one line made of a UTC time, the tag, ": " and the data. A header line
    // from libcurl already ends in a newline; a body chunk that does not gets one added.
    QByteArray line = QDateTime::currentDateTimeUtc()
                          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                          .toLatin1();
    line += ' ';
    line += tag;
    line += ": ";
    line.append(data, qsizetype(size));
    if (!line.endsWith('\n'))
        line += '\n';
    FFile.write(line);
    // The file is flushed after each line, so it is complete up to the last chunk even if the
    // process stops during a transfer.
    FFile.flush();
}

void THttpLogFile::LogSent(const char* data, size_t size) {
    Write("Sent", data, size);
}
void THttpLogFile::LogReceived(const char* data, size_t size) {
    Write("Recv", data, size);
}
void THttpLogFile::LogHeaderSent(const char* data, size_t size) {
    Write("Sent header", data, size);
}
void THttpLogFile::LogHeaderReceived(const char* data, size_t size) {
    Write("Recv header", data, size);
}

// ---------------------------------------------------------------- client

struct THttpClient::TTransfer {
    THttpClient* Client = nullptr;
    TCurlSession* Session = nullptr;
    QIODevice* Body = nullptr;
    // The bytes from the body's position at the start to its end, announced as the upload size.
    qint64 BodySize = 0;
    qint64 BodySent = 0;
    QIODevice* Sink = nullptr;
    QByteArray* Text = nullptr;
    // The body of a non-2xx answer, kept only in part for the error message.
    QByteArray ErrorBody;
    // Reset by HeaderCallback for each answer in a redirect chain, so it ends up holding the last
    // answer's status.
    int Status = 0;
    QByteArray StatusLine;
    qint64 ContentLength = -1;
    bool Chunked = false;
    qint64 SinkLimit = -1;  // the most bytes the sink may take
    bool OverLimit = false; // the body was announced longer than SinkLimit
    // Set when the session starts delivering the body. Fail uses it to tell a slow body from a
    // server that never answered.
    bool ReadBegun = false;
    // Counts every body byte taken, whichever destination it went to.
    qint64 Received = 0;
    QString LocalError; // a failure of our own side (sink or body stream)
    curl_slist* Headers = nullptr;
    // The header list must outlive Perform, because libcurl uses it only while the transfer runs.
    ~TTransfer() { curl_slist_free_all(Headers); }

    bool Success() const { return Status >= 200 && Status < 300; }
    bool TakeBody(const char* data, qint64 n);
    qint64 Allowance() const;
};

namespace {
// TakeBody appends a whole chunk while the kept part is under this size, so the kept body can
// exceed it by up to one chunk.
constexpr qsizetype kMaxErrorBody = 64 * 1024;

// Keeps the part before '?', so messages never carry the signed query: "P?Q" becomes "P".
QString Where(const QString& url) {
    return url.section(QLatin1Char('?'), 0, 0);
}
} // namespace

THttpClient::THttpClient() : FSession(std::make_unique<TCurlSession>()) {}

THttpClient::~THttpClient() = default;

void THttpClient::Disconnect() {
    // Only flags are set here. The running transfer sees FAbort in the Cancelled hook, TakeBody or
    // ReadCallback and fails.
    FAbort = true;
    FFresh = true;
}

size_t THttpClient::HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    // Called once per header line, status lines included, and returns n to let the transfer
    // continue.
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or an interim 100): start afresh.
        t->StatusLine = line;
        const QList<QByteArray> parts = line.split(' ');
        // The status is the second word: "HTTP/1.1 404 Not Found" gives 404, and a line without a
        // space gives 0.
        t->Status = parts.size() > 1 ? parts[1].toInt() : 0;
        t->ContentLength = -1;
        t->Chunked = false;
        // The cap on what a good answer may bring: the listed size of a file, or the
        // largest text answer; an error answer's body is only kept in part.
        t->Session->BodyCap = !t->Success() ? -1
                              : t->Sink     ? t->SinkLimit
                              : t->Text     ? t->Client->MaxTextAnswer
                                            : -1;
    } else if (line.toLower().startsWith("transfer-encoding:")) {
        t->Chunked = line.toLower().contains("chunked");
    } else if (line.toLower().startsWith("content-length:")) {
        bool ok = false;
        // mid(15) skips the 15 characters of "content-length:". A value that does not parse leaves
        // the length unknown (-1).
        const qint64 v = line.mid(15).trimmed().toLongLong(&ok);
        t->ContentLength = ok ? v : -1;
        // A body announced longer than the file is listed is not even begun.
        if (t->Sink && t->SinkLimit >= 0 && t->ContentLength > t->SinkLimit && t->Success()) {
            // Returning fewer bytes than were handed in makes libcurl abort. Request then sees
            // OverLimit and Fail raises EHttpProtocolError. For a file listed at 1000 bytes,
            // "Content-Length: 1001" is refused before any byte reaches the sink.
            t->OverLimit = true;
            return 0;
        }
    }
    return n;
}

bool THttpClient::TTransfer::TakeBody(const char* data, qint64 n) {
    // A 2xx answer goes to the sink or to text. Anything else, including a 2xx with neither, falls
    // into ErrorBody.
    if (Success() && Sink) {
        // A short write records LocalError and returns false, which stops the transfer; Fail then
        // raises EInOutError.
        if (Sink->write(data, n) != n) {
            LocalError =
                QStringLiteral("Could not write the received data: %1").arg(Sink->errorString());
            return false;
        }
    } else if (Success() && Text) {
        Text->append(data, qsizetype(n));
    } else if (ErrorBody.size() < kMaxErrorBody) {
        ErrorBody.append(data, qsizetype(n));
    }
    Received += n;
    if (Client->OnWork)
        Client->OnWork(TWorkMode::wmRead, Received);
    // Returning false ends the transfer, so a Disconnect from inside an OnWork handler takes
    // effect at this chunk.
    return !Client->FAbort;
}

// A file body may take the time its length needs at the low-speed floor.
qint64 THttpClient::TTransfer::Allowance() const {
    qint64 allowed = 0;
    // The floor is at least 1, which keeps a LowSpeedLimit of 0 from dividing by zero. With a
    // 10485760-byte SinkLimit and the 1024 bytes/s default, 10485760 * 1000 / 1024 gives 10240000
    // ms. An upload body adds its own share, and a text answer adds nothing.
    const qint64 floor = qMax(1, Client->LowSpeedLimit);
    if (Sink && SinkLimit >= 0)
        allowed += SinkLimit * 1000 / floor;
    else if (Sink && ContentLength > 0 && Success())
        allowed += ContentLength * 1000 / floor;
    allowed += BodySize * 1000 / floor;
    return allowed;
}

size_t THttpClient::ReadCallback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    THttpClient* c = t->Client;
    if (c->FAbort)
        return CURL_READFUNC_ABORT;
    // The read never goes past BodySize, even if the stream has grown since. Returning 0 tells
    // libcurl the body is complete.
    const qint64 want = qMin(qint64(size * count), t->BodySize - t->BodySent);
    if (want <= 0)
        return 0;
    const qint64 got = t->Body->read(data, want);
    // A stream that ends before BodySize is treated as a failure, rather than sending fewer bytes
    // than the announced size.
    if (got <= 0) {
        t->LocalError =
            QStringLiteral("Could not read the data to send: %1")
                .arg(got < 0 ? t->Body->errorString() : QStringLiteral("the stream ended early"));
        return CURL_READFUNC_ABORT;
    }
    t->BodySent += got;
    if (c->OnWork)
        c->OnWork(TWorkMode::wmWrite, t->BodySent);
    // The write end event fires when the last byte is handed over. For an empty body, Request
    // fires it itself.
    if (t->BodySent == t->BodySize && c->OnWorkEnd)
        c->OnWorkEnd(TWorkMode::wmWrite);
    return c->FAbort ? size_t(CURL_READFUNC_ABORT) : size_t(got);
}

// Installed only when Intercept is active. It maps libcurl's header and data directions to the
// log, ignores the other info types and returns 0 as libcurl requires.
int THttpClient::DebugCallback(void*, int type, char* data, size_t size, void* user) {
    auto* log = static_cast<THttpLogFile*>(user);
    switch (type) {
    case CURLINFO_HEADER_OUT:
        log->LogHeaderSent(data, size);
        break;
    case CURLINFO_DATA_OUT:
        log->LogSent(data, size);
        break;
    case CURLINFO_HEADER_IN:
        log->LogHeaderReceived(data, size);
        break;
    case CURLINFO_DATA_IN:
        log->LogReceived(data, size);
        break;
    default:
        break;
    }
    return 0;
}

// HTTP's own options on top of the transport's: version, agent, cookies, the path as
// signed, buffers, the method and its body, the headers and the traffic log.
void THttpClient::SetRequestOptions(const QByteArray& method, TTransfer& t) {
    CURL* h = FSession->Handle();
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Zentrivo");
    // An empty cookie file turns on libcurl's cookie engine without reading a file, so cookies
    // from one answer go out again on its redirects.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
    // The path goes out as it was signed: libcurl must not fold "/../" away.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 32768L);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 32768L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &THttpClient::HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    if (Intercept && Intercept->Active()) {
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &THttpClient::DebugCallback);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, Intercept);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "PUT") {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.BodySize));
    } else if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.BodySize));
        // Without POSTFIELDS, a POST with no body would fall back to libcurl's default read
        // callback.
        if (!t.Body)
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (t.Body) {
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &THttpClient::ReadCallback);
        curl_easy_setopt(h, CURLOPT_READDATA, &t);
    }
    // The Content-Type header goes out on every method, GET included.
    const QByteArray contentType = "Content-Type: " + ContentType.toLatin1();
    t.Headers = curl_slist_append(t.Headers, contentType.constData());
    // An empty "Expect:" removes libcurl's 100-continue header, so a body is sent without waiting
    // for an interim answer.
    t.Headers = curl_slist_append(t.Headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.Headers);
}

int THttpClient::Request(const QByteArray& method, const QString& url, QIODevice* body,
                         QIODevice* sink, QByteArray* text, qint64 sinkLimit) {
    // Clearing FAbort means a Disconnect made between requests only forces a fresh connection; it
    // does not cancel this request.
    FAbort = false;
    FStatus = 0;
    TTransfer t;
    t.Client = this;
    t.Session = FSession.get();
    t.Body = body;
    t.Sink = sink;
    t.Text = text;
    // sinkLimit has no effect without a sink.
    t.SinkLimit = sink ? sinkLimit : -1;
    if (body)
        t.BodySize = qMax<qint64>(0, body->size() - body->pos());

    TCurlPolicy policy;
    // Never down to plain HTTP: the signed query would go out in clear text and an answer
    // anyone could forge would be taken as the file.
    policy.Protocols = "https";
    policy.RedirectProtocols = "https";
    policy.MaxRedirects = MaxRedirects;
    policy.CaFile = CaFile;
    policy.ConnectTimeoutMs = ConnectTimeout;
    policy.StallBytesPerSecond = qMax(1, LowSpeedLimit);
    // ReadTimeout is rounded up to whole seconds, with at least 1: 30000 gives 30, and 1 gives 1.
    policy.StallSeconds = qMax(1, (ReadTimeout + 999) / 1000);
    // The deadline: a fixed one for answers that are not file bodies; a file body's own
    // allowance is checked as it arrives, as its length is known only then.
    if (!sink && !body)
        policy.HardDeadlineMs = qMax(1, Deadline);
    policy.DeadlineMs = qMax(1, Deadline);
    policy.SystemProxy = true;
    policy.ProxyServer = ProxyServer;
    policy.ProxyPort = ProxyPort;

    TCurlSession& session = *FSession;
    // FFresh is set after a cancel or a failure, so the old connection is dropped before this
    // request.
    if (FFresh) {
        session.FreshConnection();
        FFresh = false;
    }
    session.Begin(url.toUtf8(), policy);
    // This clears the previous request's cap until the status line sets a new one.
    session.BodyCap = -1;
    session.Cancelled = [this] { return FAbort; };
    // The hooks capture t by reference; this holds because Perform runs and returns within this
    // call.
    session.Allowance = [&t] { return t.Allowance(); };
    session.OnBodyBegin = [this, &t] {
        t.ReadBegun = true;
        if (OnWorkBegin)
            OnWorkBegin(TWorkMode::wmRead, t.ContentLength > 0 ? t.ContentLength : 0);
        return !FAbort;
    };
    session.OnBody = [&t](const char* data, qint64 n) { return t.TakeBody(data, n); };
    SetRequestOptions(method, t);

    // The write begin event fires before any connection. A cancel from its handler throws here,
    // before anything is sent.
    if (method == "POST" || method == "PUT") {
        if (OnWorkBegin)
            OnWorkBegin(TWorkMode::wmWrite, t.BodySize);
        if (t.BodySize == 0 && OnWorkEnd)
            OnWorkEnd(TWorkMode::wmWrite);
        if (FAbort)
            throw EHttpConnectionError(
                QStringLiteral("Connection closed: the transfer was cancelled"));
    }

    const TCurlResult r = session.Perform();
    FStatus = int(r.ResponseCode);
    // Fail never returns, so CheckAnswer only sees transfers that ran to completion.
    if (FAbort || !r.Ok() || t.OverLimit || !t.LocalError.isEmpty())
        Fail(r, t, url);
    CheckAnswer(t, url);
    return FStatus;
}

// Raises the failure of a transfer that did not complete, in the words it always had.
void THttpClient::Fail(const TCurlResult& r, const TTransfer& t, const QString& url) {
    const QString where = Where(url);
    // A cancel is checked first, since an abort also leaves libcurl reporting an error code.
    if (FAbort) {
        FFresh = true;
        throw EHttpConnectionError(QStringLiteral("Connection closed: the transfer was cancelled"));
    }
    // TooLarge without a sink means the text cap was reached; with a sink it means the listed file
    // size was.
    if (r.Failure == TCurlFailure::TooLarge && !t.Sink) {
        FFresh = true;
        throw EHttpConnectionError(
            QStringLiteral("The server's answer is larger than %1 bytes; it was not read (%2)")
                .arg(MaxTextAnswer)
                .arg(where));
    }
    if (!t.LocalError.isEmpty()) {
        FFresh = true;
        throw EInOutError(t.LocalError);
    }
    // For example, a chunked body for a file listed at 1000 bytes that reaches its 1001st byte is
    // stopped and raises this error, with the answer's status.
    if (t.OverLimit || r.Failure == TCurlFailure::TooLarge) {
        FFresh = true;
        throw EHttpProtocolError(
            QStringLiteral("The server sent more than the %1 bytes listed for the file; the "
                           "download was stopped (%2)")
                .arg(t.SinkLimit)
                .arg(where),
            FStatus, QByteArray());
    }
    // Unlike the other failures here, this path leaves FFresh as it is.
    if (r.Code == CURLE_TOO_MANY_REDIRECTS)
        throw EHttpProtocolError(
            QStringLiteral("Too many redirects (more than %1) for %2").arg(MaxRedirects).arg(where),
            FStatus, QByteArray());
    FFresh = true;
    const QString& detail = r.Detail;
    // libcurl reports the deadline and the speed floor with the same code; the elapsed
    // time tells which one ran out.
    const bool pastDeadline =
        (r.Failure == TCurlFailure::Deadline && r.Code == CURLE_ABORTED_BY_CALLBACK) ||
        (r.Code == CURLE_OPERATION_TIMEDOUT && !t.Sink && !t.Body && r.ElapsedMs >= Deadline);
    if (pastDeadline)
        throw EHttpConnectionError(QStringLiteral("The transfer did not complete within %1 s (%2)")
                                       .arg(double(r.ElapsedMs) / 1000.0, 0, 'f', 1)
                                       .arg(where));
    switch (r.Code) {
    case CURLE_OPERATION_TIMEDOUT:
        // Connected tells a connect timeout from a read timeout.
        if (!r.Connected)
            throw EHttpConnectionError(QStringLiteral("Connect timed out (%1)").arg(where));
        if (t.Received > 0 || t.ReadBegun)
            throw EHttpConnectionError(
                QStringLiteral("Read timed out: the server sends too slowly (under %1 "
                               "bytes/s for %2 s) (%3)")
                    .arg(qMax(1, LowSpeedLimit))
                    .arg(qMax(1, (ReadTimeout + 999) / 1000))
                    .arg(where));
        throw EHttpConnectionError(QStringLiteral("Read timed out (%1)").arg(where));
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only https is allowed, so a redirect to another scheme ends in
        // CURLE_UNSUPPORTED_PROTOCOL; a redirect count or a 3xx status shows that this is the
        // cause.
        if (r.Redirects > 0 || t.Status / 100 == 3)
            throw EHttpConnectionError(
                QStringLiteral("The server redirected to a plain HTTP or other non-HTTPS "
                               "address; it was not followed (%1)")
                    .arg(where));
        throw EHttpConnectionError(QStringLiteral("Connection failed (%1): %2").arg(where, detail));
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EHttpConnectionError(
            QStringLiteral("Could not connect to %1: %2").arg(where, detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        throw EHttpConnectionError(
            QStringLiteral("The server's certificate could not be verified (%1): %2")
                .arg(where, detail));
    default:
        throw EHttpConnectionError(QStringLiteral("Connection failed (%1): %2").arg(where, detail));
    }
}

// The whole answer has arrived: close its read events, then judge its status and framing.
void THttpClient::CheckAnswer(const TTransfer& t, const QString& url) {
    // Every request gets a matching read begin and end, even when no body arrived.
    if (!t.ReadBegun && OnWorkBegin)
        OnWorkBegin(TWorkMode::wmRead, 0);
    if (OnWorkEnd)
        OnWorkEnd(TWorkMode::wmRead);
    if (FAbort) {
        FFresh = true;
        throw EHttpConnectionError(QStringLiteral("Connection closed: the transfer was cancelled"));
    }
    // An answer "HTTP/1.1 409 Conflict" with {"error":"E"} becomes "HTTP/1.1 409 Conflict: E". A
    // cut ErrorBody does not parse as JSON, leaving only the status line.
    if (FStatus < 200 || FStatus >= 300) {
        // Server texts are escaped here, as the message may reach a terminal or a box.
        QString message = EscapeServerText(QString::fromLatin1(t.StatusLine));
        if (message.isEmpty())
            message = QStringLiteral("HTTP status %1").arg(FStatus);
        // The store explains its refusals in a JSON member "error".
        const QJsonDocument doc = QJsonDocument::fromJson(t.ErrorBody);
        if (doc.isObject() && doc.object().value(QStringLiteral("error")).isString())
            message += QStringLiteral(": ") +
                       EscapeServerText(doc.object().value(QStringLiteral("error")).toString());
        throw EHttpProtocolError(message, FStatus, t.ErrorBody);
    }
    // A file body that ends only with the connection cannot be told from one cut short.
    if (t.Sink && t.ContentLength < 0 && !t.Chunked) {
        FFresh = true;
        throw EHttpConnectionError(
            QStringLiteral("The server sent the file without its length, so its end could not "
                           "be told from a cut connection; it was not kept (%1)")
                .arg(Where(url)));
    }
}
