/*
 * Sends one captured-data mail over SMTP through libcurl. Send checks the addresses and server,
 * reads the ticked files into memory under a size cap and hands them to Submit. Submit builds the
 * MIME parts and header lines, sets up a TCurlSession and performs the transfer while a TSession
 * debug listener turns the traffic into status lines and keeps the server's last replies. Failed
 * maps the curl result, the last refusal and the stalled step to one user message. Text reaching
 * Status or Fail passes Scrub, which masks the password and its base64 login forms; header text
 * passes OneLine and RFC 2047 encoding.
 */
#include "mail/smtp_send.h"

#include "platform/curl_session.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <curl/curl.h>
#include <memory>

namespace {

bool IsPlainAscii(const QString& s) {
    // Only space to tilde counts as plain, so tab and line breaks do too; a body line with a tab
    // forces quoted-printable.
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// No line break or other control character may reach a header line.
QString OneLine(const QString& s) {
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        r += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QLatin1Char(' ') : c;
    return r.trimmed();
}

// RFC 2047 "B" words, each at most 75 characters, never splitting a character.
QByteArray EncodedWords(const QString& text) {
    QList<QByteArray> words;
    QByteArray chunk;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken whole, so its four UTF-8 bytes land in one word and no
        // character is split across words.
        int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        i += n - 1;
        // 45 bytes encode to 60 base64 characters; with the 10 of "=?UTF-8?B?" and the 2 of "?=" a
        // word is at most 72 characters.
        if (chunk.size() + bytes.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray& w : words) {
        if (!out.isEmpty())
            out += ' ';
        // Words are joined by single spaces, which decoders drop between adjacent encoded words.
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QByteArray UnstructuredText(const QString& text) {
    const QString t = OneLine(text);
    // Plain ASCII goes out as it is; anything else becomes encoded words, for the subject.
    return IsPlainAscii(t) ? t.toLatin1() : EncodedWords(t);
}

QByteArray DisplayName(const QString& name) {
    const QString n = OneLine(name);
    if (!IsPlainAscii(n))
        return EncodedWords(n);
    // A name of letters, digits, spaces and these specials passes bare; any other character, such
    // as '.', ',' or '@', makes it a quoted string.
    static const QString atext = QStringLiteral("!#$%&'*+-/=?^_`{|}~ ");
    bool plain = true;
    for (QChar c : n)
        if (!c.isLetterOrNumber() && !atext.contains(c))
            plain = false;
    if (plain)
        return n.toLatin1();
    QByteArray q = n.toLatin1();
    // Backslash is escaped before the quote, so the backslashes added for quotes are not doubled
    // again; "Smith, J." becomes "\"Smith, J.\"".
    q.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + q + '"';
}

bool ValidAddress(const QString& a) {
    // A light check: exactly one '@', not at either end.
    if (a.count(QLatin1Char('@')) != 1 || a.startsWith(QLatin1Char('@')) ||
        a.endsWith(QLatin1Char('@')))
        return false;
    // No space, control or non-ASCII character, and none of the characters that would break the
    // "<...>" form or a comma-separated list.
    for (QChar c : a)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char(','))
            return false;
    return true;
}

QByteArray Mailbox(const TMailAddress& a) {
    const QByteArray address = '<' + a.Address.toLatin1() + '>';
    // A blank name gives the bare "<address>".
    return a.Name.trimmed().isEmpty() ? address : DisplayName(a.Name) + ' ' + address;
}

// Server texts go into status lines and message boxes: printable, and not endless.
QString ServerText(const QByteArray& line) {
    QString t = OneLine(QString::fromUtf8(line));
    // Longer texts are cut to 300 characters with "..." appended.
    if (t.size() > 300)
        t = t.left(300) + QStringLiteral("...");
    return t;
}

} // namespace

TSmtpServer TSmtpServer::Of(const TDeployment& deploy) {
    return {deploy.SmtpAccount.Host, deploy.SmtpAccount.Port, deploy.SmtpAccount.UserName,
            deploy.SmtpAccount.Password, deploy.CaFile};
}

QString MailContentType(const QString& fileName) {
    static const QList<QPair<QString, QString>> types = {
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("log"), QStringLiteral("text/plain")},
        {QStringLiteral("hex"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
    };
    // The suffix is compared in lower case, so "DATA.TXT" is text/plain.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    for (const auto& t : types)
        if (t.first == ext)
            return t.second;
    // The captured data files (.cmdf, .radf, .eedf) and everything else: plain bytes.
    return QStringLiteral("application/octet-stream");
}

TResult<QList<TMailAttachment>> ReadMailAttachments(const QStringList& paths,
                                                    qint64 maxTotalBytes) {
    using TAttachmentsResult = TResult<QList<TMailAttachment>>;
    QList<TMailAttachment> out;
    qint64 total = 0;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        QFile f(path);
        const QFileInfo info(path);
        if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
            // The reason names the first failing condition: gone, not a regular file, or the open
            // error.
            const QString why = !info.exists()   ? QStringLiteral("it is no longer there")
                                : !info.isFile() ? QStringLiteral("it is not a file")
                                                 : f.errorString();
            return TAttachmentsResult::Failure(
                QStringLiteral("The file %1 cannot be read: %2").arg(name, why),
                QStringLiteral("Attachment %1: %2").arg(path, why));
        }
        const qint64 size = f.size();
        // The cap is checked before reading, with the file's size; with a 10 MB cap, 6 MB already
        // read and a 5 MB file, the send fails at that file and nothing is sent.
        if (total + size > maxTotalBytes)
            return TAttachmentsResult::Failure(
                QStringLiteral("The ticked files are too large to send by e-mail (more than %1).")
                    .arg(SizeText(maxTotalBytes)),
                QStringLiteral("Attachments exceed %1 bytes at %2").arg(maxTotalBytes).arg(path));
        QByteArray data = f.readAll();
        // A file whose size changed between size() and readAll fails as well, as its bytes no
        // longer match what was counted.
        if (f.error() != QFileDevice::NoError || data.size() != size)
            return TAttachmentsResult::Failure(
                QStringLiteral("The file %1 cannot be read: %2").arg(name, f.errorString()),
                QStringLiteral("Attachment %1: read %2 of %3 bytes: %4")
                    .arg(path)
                    .arg(data.size())
                    .arg(size)
                    .arg(f.errorString()));
        total += size;
        out << TMailAttachment{name, MailContentType(name), std::move(data)};
    }
    return TAttachmentsResult::Success(std::move(out));
}

QList<QByteArray> MailHeaderLines(const TCapturedMail& mail) {
    QList<QByteArray> lines;
    // Local time in RFC 2822 form.
    lines << "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    // The part after the first '@' of the sender; an empty one takes the fixed fallback domain.
    const QString domain = mail.From.Address.section(QLatin1Char('@'), 1);
    lines << "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
                 (domain.isEmpty() ? QByteArray("zentrivo.invalid") : domain.toLatin1()) + '>';
    lines << "From: " + Mailbox(mail.From);
    QList<QByteArray> to;
    for (const TMailAddress& a : mail.To)
        to << Mailbox(a);
    // Recipients are joined with ", " into one To line.
    lines << "To: " + to.join(", ");
    lines << "Subject: " + UnstructuredText(mail.Subject);
    return lines;
}

// ---------------------------------------------------------------------------------------

struct TMailSender::TSession {
    // The sender whose Status and server settings the listener uses.
    TMailSender* Self = nullptr;
    QByteArray Pending;   // an incomplete line of server replies
    QByteArray LastReply; // the last complete reply line
    // The last reply line starting with '4' or '5': the server's last refusal.
    QByteArray LastErrorReply;
    // Set by the first "220" line.
    bool Greeted = false;
    bool StartedTls = false;
    // What the client waits for now, for a message that names the step that stalled.
    QString Step = QStringLiteral("the server's greeting");
    int Attachments = 0;
    qint64 AttachmentBytes = 0;

    // Only HEADER_IN (server replies) and HEADER_OUT (client commands) are used; data is not
    // NUL-terminated, so size bounds it. Returning 0 lets the transfer go on.
    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* s = static_cast<TSession*>(user);
        if (type == CURLINFO_HEADER_IN)
            s->Replies(QByteArray(data, qsizetype(size)));
        else if (type == CURLINFO_HEADER_OUT)
            s->Command(QByteArray(data, qsizetype(size)).trimmed());
        return 0;
    }

    void Replies(const QByteArray& data) {
        // Replies may arrive split or several at once; Pending keeps the unfinished tail until its
        // '\n' comes.
        Pending += data;
        qsizetype nl;
        while ((nl = Pending.indexOf('\n')) >= 0) {
            const QByteArray line = Pending.left(nl).trimmed();
            Pending.remove(0, nl + 1);
            LastReply = line;
            // Any 4xx or 5xx line replaces the earlier refusal, so Failed reports the latest.
            if (!line.isEmpty() && (line[0] == '4' || line[0] == '5'))
                LastErrorReply = line;
            // Only the first 220 produces the connected status; a later 220, as after STARTTLS,
            // does not repeat it.
            if (!Greeted && line.startsWith("220")) {
                Greeted = true;
                Self->Status(QStringLiteral("Connected to %1:%2.")
                                 .arg(Self->FServer.Host)
                                 .arg(Self->FServer.Port));
            }
        }
    }

    // Only fixed texts and the recipient's address: login lines carry the credentials.
    void Command(const QByteArray& line) {
        // Matched in upper case, so "ehlo" and "EHLO" set the same step; the status texts below
        // still take addresses from the original line.
        const QByteArray upper = line.toUpper();
        const QByteArray verb = upper.split(' ').value(0);
        static const QList<QPair<QByteArray, const char*>> steps = {
            {"EHLO", "the greeting (EHLO)"},    {"HELO", "the greeting (HELO)"},
            {"STARTTLS", "starting TLS"},       {"AUTH", "the login (AUTH)"},
            {"MAIL", "the sender (MAIL FROM)"}, {"RCPT", "a recipient (RCPT TO)"},
            {"DATA", "the message (DATA)"},
        };
        // QUIT is not a step of its own here: libcurl sends it also after a step stalled,
        // and the stalled step is the one to name.
        for (const auto& step : steps)
            if (verb == step.first)
                Step = QString::fromLatin1(step.second);
        // The EHLO sent after STARTTLS is what reports the encryption as in place; the first EHLO
        // reports nothing.
        if (upper.startsWith("EHLO") || upper.startsWith("HELO")) {
            if (StartedTls)
                Self->Status(QStringLiteral("Connection encrypted (TLS)."));
        } else if (upper == "STARTTLS") {
            StartedTls = true;
            Self->Status(QStringLiteral("Starting TLS encryption."));
        } else if (upper.startsWith("AUTH ")) {
            // Only the mechanism, the word after "AUTH ", is shown; an initial response following
            // it is dropped.
            const QString mechanism = QString::fromLatin1(upper.mid(5).split(' ').value(0));
            Self->Status(
                QStringLiteral("Logging in as %1 (%2).").arg(Self->FServer.UserName, mechanism));
        } else if (upper.startsWith("MAIL FROM:<")) {
            // The address runs from after "MAIL FROM:<" (11 characters) to '>': "MAIL FROM:<a@b>
            // SIZE=100" shows "a@b"; with no '>' after it, the rest of the line is taken.
            const qsizetype end = line.indexOf('>');
            Self->Status(QStringLiteral("Sender %1.")
                             .arg(ServerText(line.mid(11, end > 11 ? end - 11 : -1))));
        } else if (upper.startsWith("RCPT TO:<")) {
            // Same as above with the 9 characters of "RCPT TO:<".
            const qsizetype end = line.indexOf('>');
            Self->Status(QStringLiteral("Recipient %1.")
                             .arg(ServerText(line.mid(9, end > 9 ? end - 9 : -1))));
        } else if (upper == "DATA") {
            Self->Status(Attachments == 0
                             ? QStringLiteral("Sending the message: no attachments.")
                             : QStringLiteral("Sending the message: %1 attachment(s), %2.")
                                   .arg(Attachments)
                                   .arg(SizeText(AttachmentBytes)));
        }
    }
};

TMailSender::TMailSender(TSmtpServer server) : FServer(std::move(server)) {}

void TMailSender::Status(const QString& text) {
    // Every status is scrubbed before it leaves.
    if (OnStatus)
        OnStatus(Scrub(QStringLiteral("Status: ") + text));
}

QString TMailSender::Scrub(QString text) const {
    // With no password there is nothing to mask, and the text is returned unchanged.
    if (FServer.Password.isEmpty())
        return text;
    const QByteArray user = FServer.UserName.toUtf8(), pass = FServer.Password.toUtf8();
    // Masks the raw password, its base64, and the base64 of both PLAIN login strings (empty and
    // repeated authorisation name), as they would appear in AUTH lines.
    for (const QByteArray& secret :
         {pass, pass.toBase64(), QByteArray('\0' + user + '\0' + pass).toBase64(),
          QByteArray(user + '\0' + user + '\0' + pass).toBase64()})
        text.replace(QString::fromUtf8(secret), QStringLiteral("***"));
    return text;
}

TOutcome TMailSender::Fail(const QString& user, const QString& log) {
    // Both texts are scrubbed; the status line gets only the user text with an "ERROR: " prefix.
    const TOutcome o = TOutcome::Failure(Scrub(user), Scrub(log));
    if (OnStatus)
        OnStatus(QStringLiteral("ERROR: ") + o.UserText);
    return o;
}

TOutcome TMailSender::Send(const TCapturedMail& mail) {
    // A second Send while one runs is refused without touching FBusy or FCancel; the guard below
    // clears FBusy on each later return.
    if (FBusy)
        return TOutcome::Failure(QStringLiteral("A mail is being sent already."));
    FBusy = true;
    // Cancel state starts fresh for each send; the transfer's Cancelled callback reads it.
    FCancel = false;
    struct TBusyGuard {
        bool& b;
        ~TBusyGuard() { b = false; }
    } busyGuard{FBusy};

    if (mail.To.isEmpty())
        return Fail(QStringLiteral("No recipient is ticked."), QString());
    // The sender is checked first, then each recipient, stopping at the first invalid one.
    for (const TMailAddress& a : QList<TMailAddress>{mail.From} + mail.To)
        if (!ValidAddress(a.Address))
            return Fail(
                QStringLiteral("The mail address \"%1\" is not valid.").arg(OneLine(a.Address)),
                QString());
    if (FServer.Host.isEmpty() || FServer.Port == 0)
        return Fail(QStringLiteral("No mail server is set up."), QString());

    // All files are read fully before connecting, so an unreadable or oversized file fails without
    // any server contact.
    const TResult<QList<TMailAttachment>> files =
        ReadMailAttachments(mail.Attachments, MaxAttachmentBytes);
    if (!files)
        return Fail(files.UserText, files.LogDetail);
    return Submit(mail, files.Value);
}

namespace {

using TMimePtr = std::unique_ptr<curl_mime, void (*)(curl_mime*)>;

// The body first, then one part per file in list order.
TMimePtr MailMime(CURL* h, const TCapturedMail& mail, const QList<TMailAttachment>& files) {
    TMimePtr mime(curl_mime_init(h), curl_mime_free);
    const QByteArray body = mail.Body.toUtf8();
    bool sevenBit = true;
    for (const QString& line : mail.Body.split(QStringLiteral("\r\n")))
        if (!IsPlainAscii(line) || line.size() > 900)
            sevenBit = false;
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_data(part, body.constData(), size_t(body.size()));
    curl_mime_type(part, "text/plain; charset=UTF-8");
    curl_mime_encoder(part, sevenBit ? "7bit" : "quoted-printable");
    for (const TMailAttachment& a : files) {
        part = curl_mime_addpart(mime.get());
        curl_mime_data(part, a.Data.constData(), size_t(a.Data.size()));
        curl_mime_type(part, a.ContentType.toLatin1().constData());
        curl_mime_encoder(part, "base64");
        // Names that are non-ASCII or carry a quote or backslash go through the percent-encoded
        // filename* form below.
        if (IsPlainAscii(a.Name) && !a.Name.contains(QLatin1Char('"')) &&
            !a.Name.contains(QLatin1Char('\\'))) {
            curl_mime_filename(part, a.Name.toLatin1().constData());
        } else {
            // RFC 2231 for names that plain quoting cannot carry.
            const QByteArray disposition = "Content-Disposition: attachment; filename*=UTF-8''" +
                                           QUrl::toPercentEncoding(a.Name);
            // The final 1 hands the header list to the part, which frees it with the MIME
            // structure.
            curl_mime_headers(part, curl_slist_append(nullptr, disposition.constData()), 1);
        }
    }
    return mime;
}

// EHLO names the computer when its name is a valid host name.
QString HeloName(const TCapturedMail& mail) {
    const QString helo = OneLine(mail.From.Name);
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9-]{1,63}$"));
    // From.Name holds the computer name; one with spaces, dots, other characters or over 63
    // characters falls back to a fixed name.
    return hostName.match(helo).hasMatch() ? helo : QStringLiteral("zentrivo");
}

} // namespace

TOutcome TMailSender::Submit(const TCapturedMail& mail, const QList<TMailAttachment>& files) {
    qint64 attachmentBytes = 0;
    for (const TMailAttachment& a : files)
        attachmentBytes += a.Data.size();
    const long deadline =
        DeadlineSeconds > 0 ? DeadlineSeconds : long(120 + attachmentBytes / 32768);
    TCurlPolicy policy;
    policy.Protocols = "smtp";
    // STARTTLS whenever the server offers it; a failed handshake fails the send.
    policy.TlsWhenOffered = true;
    policy.CaFile = FServer.CaFile;
    policy.ConnectTimeoutMs = ConnectTimeoutMs;
    policy.HardDeadlineMs = qint64(deadline) * 1000;
    // Less than 1 byte per second for StallSeconds counts as a stall.
    policy.StallBytesPerSecond = 1;
    policy.StallSeconds = StallSeconds;
    // Mail goes straight to its server, as office web proxies do not carry it.
    policy.SystemProxy = false;

    auto transport = std::make_unique<TCurlSession>();
    CURL* h = transport->Handle();
    // First: it clears the handle, and the message below is built on it.
    transport->Begin(QStringLiteral("smtp://%1:%2/%3")
                         .arg(FServer.Host)
                         .arg(FServer.Port)
                         .arg(HeloName(mail))
                         .toUtf8(),
                     policy);
    // Built after Begin, on the same handle, and owned here until the transfer ends.
    const TMimePtr mime = MailMime(h, mail, files);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(nullptr, curl_slist_free_all);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    for (const QByteArray& line : MailHeaderLines(mail))
        headers.reset(curl_slist_append(headers.release(), line.constData()));
    for (const TMailAddress& a : mail.To)
        rcpt.reset(
            curl_slist_append(rcpt.release(), ('<' + a.Address.toLatin1() + '>').constData()));
    const QByteArray from = '<' + mail.From.Address.toLatin1() + '>';
    const QByteArray user = FServer.UserName.toUtf8(), pass = FServer.Password.toUtf8();
    // Lives on the stack for the whole transfer; the debug callback gets its address.
    TSession session;
    session.Self = this;
    session.Attachments = int(files.size());
    session.AttachmentBytes = attachmentBytes;

    transport->OnProgress = [this] {
        if (OnProgress)
            OnProgress();
    };
    transport->Cancelled = [this] { return FCancel; };
    // A login is configured only when a user name is set; otherwise no AUTH is attempted.
    if (!user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, pass.constData());
    }
    // Every wait for a reply, QUIT's included, ends at the stall limit (libcurl's own
    // default is two minutes).
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(StallSeconds));
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TSession::Debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &session);
    // The debug function is called only while VERBOSE is on, so the status lines depend on it.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

    Status(QStringLiteral("Connecting to %1:%2.").arg(FServer.Host).arg(FServer.Port));
    const TCurlResult result = transport->Perform();
    if (result.Code == CURLE_OK)
        Status(QStringLiteral("Accepted by the server: %1").arg(ServerText(session.LastReply)));
    transport.reset(); // QUIT and close while the session still listens
    Status(QStringLiteral("Disconnected."));
    if (result.Code == CURLE_OK)
        return TOutcome::Success();
    // Status has already reported the disconnect; Failed adds the error line.
    return Failed(result, session, deadline);
}

// The failed send in the words of its cause, the server's last refusal where it gave one.
TOutcome TMailSender::Failed(const TCurlResult& r, const TSession& session, long deadline) {
    const QString where = QStringLiteral("%1:%2").arg(FServer.Host).arg(FServer.Port);
    const CURLcode res = r.Code;
    const QString reason = OneLine(r.Detail);
    // The user sees the last refusal; the log gets the last reply of any kind and the curl code.
    const QString reply = ServerText(session.LastErrorReply);
    const QString log = QStringLiteral("SMTP %1: curl %2 (%3); last reply: %4")
                            .arg(where)
                            .arg(int(res))
                            .arg(reason, ServerText(session.LastReply));
    switch (res) {
    case CURLE_ABORTED_BY_CALLBACK:
        return Fail(QStringLiteral("Sending the mail was cancelled."), log);
    case CURLE_COULDNT_RESOLVE_HOST:
        return Fail(QStringLiteral("The mail server %1 could not be found.").arg(FServer.Host),
                    log);
    case CURLE_COULDNT_CONNECT:
        return Fail(
            QStringLiteral("Could not connect to the mail server %1: %2").arg(where, reason), log);
    case CURLE_OPERATION_TIMEDOUT:
        // Elapsed time within half a second of the deadline counts as the hard limit; with 248 s,
        // 247.6 s elapsed is the deadline case and 60 s a stall.
        if (r.ElapsedMs >= qint64(deadline) * 1000 - 500)
            return Fail(QStringLiteral("The mail server %1 did not answer in time: the send "
                                       "took longer than %2 s, at %3.")
                            .arg(where)
                            .arg(deadline)
                            .arg(session.Step),
                        log);
        return Fail(QStringLiteral("The mail server %1 did not answer in time: it stopped "
                                   "answering during %2 (nothing for %3 s).")
                        .arg(where, session.Step)
                        .arg(StallSeconds),
                    log);
    // The server's own refusal is preferred over libcurl's text.
    case CURLE_LOGIN_DENIED:
        return Fail(QStringLiteral("The mail server refused the login: %1")
                        .arg(reply.isEmpty() ? reason : reply),
                    log);
    // Certificate, handshake and required-TLS failures share one message with libcurl's reason.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_USE_SSL_FAILED:
        return Fail(QStringLiteral("The secure connection to the mail server %1 failed: %2")
                        .arg(where, reason),
                    log);
    default:
        break;
    }
    // For other codes: a 4xx or 5xx reply names the refusal; otherwise a greeting seen means the
    // connection dropped, and without one a plain failure is reported.
    if (!reply.isEmpty())
        return Fail(QStringLiteral("The mail server did not accept the message: %1").arg(reply),
                    log);
    if (session.Greeted)
        return Fail(
            QStringLiteral("The connection to the mail server %1 was lost: %2").arg(where, reason),
            log);
    return Fail(QStringLiteral("Sending the mail to %1 failed: %2").arg(where, reason), log);
}
