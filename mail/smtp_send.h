#pragma once

#include "core/deploy_constants.h"
#include "mail/captured_mail.h"
#include "platform/outcome.h"

#include <QByteArray>
#include <QString>
#include <functional>

struct TCurlResult;

// Where and as whom a mail is submitted.
struct TSmtpServer {
    QString Host;
    quint16 Port = 0;
    QString UserName;
    QString Password;
    QString CaFile; // empty: the system's certificate store

    // The deployment's account and CA file.
    static TSmtpServer Of(const TDeployment& deploy);
};

// One attachment as it goes into the message.
struct TMailAttachment {
    QString Name; // file name without its folder
    QString ContentType;
    QByteArray Data;
};

// Content type chosen by the file name's extension ("application/octet-stream" when unknown).
QString MailContentType(const QString& fileName);

// Reads every attachment before anything is sent, so an unreadable file (or a stick pulled
// in the meantime) stops the send up front and names the file.
TResult<QList<TMailAttachment>> ReadMailAttachments(const QStringList& paths, qint64 maxTotalBytes);

// The header lines of the message, as they go out (RFC 2047 words for non-ASCII names and
// subject): Date, Message-ID, From, To, Subject.
QList<QByteArray> MailHeaderLines(const TCapturedMail& mail);

// Submits one message through libcurl's SMTP with its MIME builder, over the shared
// transport (TCurlSession: verified TLS, limits, cancel): STARTTLS whenever the
// server offers it (certificate checked), login with whatever mechanism the server offers,
// the body as UTF-8 text, each attachment Base64-encoded. Blocks until the server accepted
// the message or the send failed.
class TMailSender {
public:
    explicit TMailSender(TSmtpServer server);

    // Each step as a line: "Status: ..." while it runs, "ERROR: ..." when it fails. Never
    // carries the password.
    std::function<void(const QString& line)> OnStatus;
    // Called often while the send runs; a window lets its pending events run here.
    std::function<void()> OnProgress;

    int ConnectTimeoutMs = 15000;
    int StallSeconds = 30;   // fail when nothing moved for this long
    int DeadlineSeconds = 0; // overall; 0: two minutes plus time for the attachments
    qint64 MaxAttachmentBytes = qint64(100) * 1024 * 1024;

    // The expected failures (unreadable attachment, server unreachable, refused login,
    // rejected recipient or size, lost connection, certificate) come back as an outcome
    // with the server's or the system's reason. A call while a send runs is refused.
    TOutcome Send(const TCapturedMail& mail);
    bool Busy() const { return FBusy; }
    // Makes the running send end as cancelled (from OnProgress or a window event).
    void Cancel() { FCancel = true; }

private:
    struct TSession; // one send's libcurl state and callbacks
    TOutcome Submit(const TCapturedMail& mail, const QList<TMailAttachment>& files);
    TOutcome Failed(const TCurlResult& r, const TSession& session, long deadline);
    TOutcome Fail(const QString& user, const QString& log);
    void Status(const QString& text);
    QString Scrub(QString text) const;

    TSmtpServer FServer;
    bool FBusy = false;
    bool FCancel = false;
};
