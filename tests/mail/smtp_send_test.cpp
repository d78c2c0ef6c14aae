/*
 * Drives TMailSender end to end against the scripted SMTP server and checks both what the sender
 * reports and what the server captured and parsed. Send collects status lines and progress ticks
 * into a SendRun, lets a test adjust the sender first, and returns the outcome. Mails come from
 * BuildCapturedMail with the fixture's deployment, so recipients and sender address match the
 * server's view. The cases cover a full STARTTLS delivery, encoding of non-ASCII text, and bodies
 * without files. They also cover plain delivery without STARTTLS, each failure path with its
 * message, a refused nested send, and stalls bounded by the stall limit.
 */
#include "mail/smtp_send.h"
#include "smtp_fixture.h"
#include "support/test_files.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Random bytes put zero and high-bit values into the attachment, so only a faithful binary
// transfer compares equal.
QByteArray RandomBytes(int n) {
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// One send against the server, with everything it reported.
struct SendRun {
    TOutcome Result;
    QStringList Lines;
    int ProgressCalls = 0;
};

// tune runs after the callbacks are set, so it can replace OnProgress, as the cancel case does.
// The lambdas capture run by reference; run lives until Send returns.
SendRun Send(const TSmtpServer& server, const TCapturedMail& mail,
             const std::function<void(TMailSender&)>& tune = {}) {
    SendRun run;
    TMailSender sender(server);
    sender.OnStatus = [&run](const QString& line) { run.Lines << line; };
    sender.OnProgress = [&run] { ++run.ProgressCalls; };
    if (tune)
        tune(sender);
    run.Result = sender.Send(mail);
    return run;
}

class SmtpSendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Ok()); }

    TCapturedMail Mail(const QList<TMailFileEntry>& files, const QString& notes = {},
                       const QString& computer = QStringLiteral("WERKSTATT-7")) {
        TCapturedMailRequest r;
        r.Recipients = {true, false, true};
        r.Files = files;
        r.Notes = notes;
        r.ComputerName = computer;
        r.FileVersion = QStringLiteral("2.3.0.7");
        return BuildCapturedMail(r, Server.Deploy());
    }
    QString File(const QString& name, const QByteArray& data) {
        WriteAll(Files.filePath(name), data);
        return Files.filePath(name);
    }
    // Checks every status line and both outcome texts for the account password, whichever way the
    // send ended.
    void ExpectNoSecret(const SendRun& run) {
        const QString pass = Server.Server().Password;
        for (const QString& l : run.Lines)
            EXPECT_FALSE(l.contains(pass)) << l.toStdString();
        EXPECT_FALSE(run.Result.UserText.contains(pass));
        EXPECT_FALSE(run.Result.LogDetail.contains(pass));
    }

    SmtpServer Server;
    QTemporaryDir Files;
};

TEST_F(SmtpSendTest, ServerReceivesTheMessageOverStartTls) {
    // 70000 bytes makes a long base64 attachment. The text file and the notes both hold a line
    // with a single dot and must come back byte for byte.
    const QByteArray capture = RandomBytes(70000), text = "line 1\r\nline 2\r\n.\r\nend";
    const TCapturedMail mail = Mail({{File("crane4.cmdf", capture), true},
                                     {File("skipped.txt", "no"), false},
                                     {File("log.txt", text), true}},
                                    QStringLiteral("Boom sensor replaced.\n.\nPlease check."));
    const SendRun run = Send(Server.Server(), mail);
    ASSERT_TRUE(run.Result.Ok) << run.Result.UserText.toStdString();
    ExpectNoSecret(run);
    EXPECT_TRUE(run.Lines.contains(QStringLiteral("Status: Starting TLS encryption.")));
    EXPECT_TRUE(run.Lines.contains(QStringLiteral("Status: Connection encrypted (TLS).")));
    // On success every status line carries the "Status: " prefix; failures end with an "ERROR: "
    // line instead.
    for (const QString& l : run.Lines)
        EXPECT_TRUE(l.startsWith(QStringLiteral("Status: "))) << l.toStdString();
    EXPECT_GT(run.ProgressCalls, 0);

    const QJsonArray got = Server.Messages();
    ASSERT_EQ(got.size(), 1);
    const QJsonObject m = got[0].toObject();
    const TDeployment d = Server.Deploy();
    EXPECT_TRUE(m["tls"].toBool());
    EXPECT_EQ(m["auth_user"].toString(), d.SmtpAccount.UserName);
    EXPECT_EQ(m["mail_from"].toString(), d.MailSenderAddress);
    EXPECT_EQ(m["rcpt_tos"].toArray(),
              QJsonArray({d.MailRecipients[0].Address, d.MailRecipients[2].Address}));

    const QJsonObject p = m["parsed"].toObject();
    // An empty defects list means the server's parser found nothing malformed in the message.
    EXPECT_EQ(p["defects"].toArray(), QJsonArray());
    EXPECT_EQ(p["content_type"].toString(), QStringLiteral("multipart/mixed"));
    const QJsonObject h = p["headers"].toObject();
    EXPECT_EQ(h["Subject"].toString(), QStringLiteral("Captured Data via Zentrivo - [V2.3.0.7]"));
    EXPECT_EQ(p["from_address"].toArray(),
              QJsonArray({QJsonArray({"WERKSTATT-7", d.MailSenderAddress})}));
    EXPECT_EQ(p["to_addresses"].toArray(),
              QJsonArray({QJsonArray({"Maren", d.MailRecipients[0].Address}),
                          QJsonArray({"Pim", d.MailRecipients[2].Address})}));
    EXPECT_FALSE(h["Date"].toString().isEmpty());
    EXPECT_TRUE(h["Message-ID"].toString().contains(QLatin1Char('@')));
    EXPECT_EQ(h["MIME-Version"].toString(), QStringLiteral("1.0"));

    const QJsonArray parts = p["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject body = parts[0].toObject();
    EXPECT_EQ(body["content_type"].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(body["charset"].toString(), QStringLiteral("utf-8"));
    // Notes with bare line feeds arrive with CR LF, and skipped.txt is not listed because it is
    // unticked.
    EXPECT_EQ(B64(body["data"]),
              QByteArray("Attachment List :-\r\ncrane4.cmdf\r\nlog.txt\r\n\r\n\r\n"
                         "Boom sensor replaced.\r\n.\r\nPlease check.\r\n\r\n\r\n"
                         "Sent from WERKSTATT-7"));
    const struct {
        const char* Name;
        const char* Type;
        QByteArray Data;
    } attachments[] = {{"crane4.cmdf", "application/octet-stream", capture},
                       {"log.txt", "text/plain", text}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject a = parts[i + 1].toObject();
        EXPECT_EQ(a["filename"].toString(), QString::fromUtf8(attachments[i].Name));
        EXPECT_EQ(a["disposition"].toString(), QStringLiteral("attachment"));
        EXPECT_EQ(a["content_type"].toString(), QString::fromUtf8(attachments[i].Type));
        EXPECT_EQ(a["cte"].toString(), QStringLiteral("base64"));
        EXPECT_EQ(B64(a["data"]), attachments[i].Data) << attachments[i].Name;
    }
}

TEST_F(SmtpSendTest, NonAsciiNamesSubjectAndNotesAreEncoded) {
    TCapturedMail mail =
        Mail({{File(QStringLiteral("Meßwerte Kran ä.txt"), "x"), true}},
             QStringLiteral("Grüße aus der Werkstatt"), QStringLiteral("Prüfstand \"B\""));
    // An en dash and umlauts in the subject force header encoding on top of the non-ASCII sender
    // name, notes and file name.
    mail.Subject += QStringLiteral(" – Größe");
    const SendRun run = Send(Server.Server(), mail);
    ASSERT_TRUE(run.Result.Ok) << run.Result.UserText.toStdString();

    const QJsonArray got = Server.Messages();
    ASSERT_EQ(got.size(), 1);
    const QByteArray raw = B64(got[0].toObject()["data"]);
    // Every byte of the raw message must be 7-bit, yet each parsed field below must decode back to
    // the original text.
    for (char c : raw)
        ASSERT_EQ(c & 0x80, 0) << "8-bit byte in the message";
    const QJsonObject p = got[0].toObject()["parsed"].toObject();
    EXPECT_EQ(p["defects"].toArray(), QJsonArray());
    EXPECT_EQ(p["headers"].toObject()["Subject"].toString(), mail.Subject);
    EXPECT_EQ(p["from_address"].toArray()[0].toArray()[0].toString(),
              QStringLiteral("Prüfstand \"B\""));
    const QJsonArray parts = p["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(QString::fromUtf8(B64(parts[0].toObject()["data"])), mail.Body);
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), QStringLiteral("Meßwerte Kran ä.txt"));
}

TEST_F(SmtpSendTest, BodyWithoutFilesAndWithoutTicks) {
    const struct {
        QList<TMailFileEntry> Files;
        const char* Start;
    } cases[] = {
        {{}, "No File selected as Attachment\r\n"},
        {{{Files.filePath("a.txt"), false}}, "Attachment List :-\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const SendRun run = Send(Server.Server(), Mail(c.Files));
        ASSERT_TRUE(run.Result.Ok) << run.Result.UserText.toStdString();
    }
    const QJsonArray got = Server.Messages();
    // The sends happen in order, so got[i] pairs with cases[i].
    ASSERT_EQ(got.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonArray parts = got[i].toObject()["parsed"].toObject()["parts"].toArray();
        ASSERT_EQ(parts.size(), 1);
        const QByteArray body = B64(parts[0].toObject()["data"]);
        EXPECT_TRUE(body.startsWith(cases[i].Start)) << body.toStdString();
        EXPECT_TRUE(body.endsWith("\r\n\r\n\r\nSent from WERKSTATT-7")) << body.toStdString();
    }
}

TEST(SmtpSendPlainTest, WithoutStartTlsOfferedTheMailGoesPlain) {
    SmtpServer server({QStringLiteral("--no-starttls")});
    ASSERT_TRUE(server.Ok());
    TCapturedMailRequest r;
    // Only the second recipient is ticked, and the mail has no files or notes.
    r.Recipients = {false, true, false};
    r.ComputerName = QStringLiteral("PC");
    const SendRun run = Send(server.Server(), BuildCapturedMail(r, server.Deploy()));
    ASSERT_TRUE(run.Result.Ok) << run.Result.UserText.toStdString();
    EXPECT_FALSE(run.Lines.contains(QStringLiteral("Status: Starting TLS encryption.")));
    const QJsonArray got = server.Messages();
    ASSERT_EQ(got.size(), 1);
    // The login still happens even though the connection stays unencrypted.
    EXPECT_FALSE(got[0].toObject()["tls"].toBool());
    EXPECT_EQ(got[0].toObject()["auth_user"].toString(), server.Deploy().SmtpAccount.UserName);
}

// A port that accepts connections and never says a word.
struct SilentPort {
    // listen() with no port lets the system pick a free one; Port stays 0 if listening fails,
    // which the test asserts against.
    SilentPort() {
        if (Server.listen(QHostAddress::LocalHost))
            Port = Server.serverPort();
    }
    QTcpServer Server;
    quint16 Port = 0;
};

TEST_F(SmtpSendTest, FailuresAreReportedWithTheirReason) {
    // Starting and then stopping a server leaves a port known to have been free but now closed.
    SmtpServer gone;
    ASSERT_TRUE(gone.Ok());
    const quint16 gonePort = quint16(gone.Port);
    gone.Stop();
    SilentPort silent;
    ASSERT_GT(silent.Port, 0);
    const QString readable = File("ok.txt", "fine");

    using Setup = std::function<void(TSmtpServer&, TCapturedMail&)>;
    const struct {
        const char* Name;
        Setup Change;
        QJsonObject ServerState;
        QString Text;
        // Checked against whether the first status line starts with "Status: Connecting". The
        // unreadable file and missing recipient fail before any connection.
        bool Connects; // whether the send got as far as connecting
        int Deadline = 0;
        bool Cancel = false;
    } cases[] = {
        {"refused login",
         [](TSmtpServer& s, TCapturedMail&) { s.Password = "Wrong-Pass1"; },
         {},
         "The mail server refused the login: 535 5.7.8 Authentication credentials invalid",
         true},
        {"rejected recipient",
         {},
         {{"reject_rcpt", Server.Deploy().MailRecipients[2].Address}},
         "The mail server did not accept the message: 550 5.1.1",
         true},
        {"size refused",
         {},
         {{"size_limit", 200}},
         "The mail server did not accept the message: 552 Error: message size exceeds fixed "
         "maximum message size",
         true},
        {"lost connection", {}, {{"drop_at", "DATA"}}, "The connection to the mail server", true},
        {"server gone",
         [gonePort](TSmtpServer& s, TCapturedMail&) { s.Port = gonePort; },
         {},
         "Could not connect to the mail server " + TlsLoopbackName() + ":",
         true},
        {"untrusted certificate",
         [](TSmtpServer& s, TCapturedMail&) { s.CaFile.clear(); },
         {},
         "The secure connection to the mail server " + TlsLoopbackName() + ":",
         true},
        {"silent server",
         [&silent](TSmtpServer& s, TCapturedMail&) { s.Port = silent.Port; },
         {},
         "did not answer in time: the send took longer than 1 s, at the server's greeting",
         true,
         1},
        {"unreadable file",
         [this](TSmtpServer&, TCapturedMail& m) { m.Attachments << Files.filePath("gone.cmdf"); },
         {},
         "The file gone.cmdf cannot be read",
         false},
        {"no recipient",
         [](TSmtpServer&, TCapturedMail& m) { m.To.clear(); },
         {},
         "No recipient is ticked.",
         false},
        {"cancelled", {}, {}, "Sending the mail was cancelled.", true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (RunningUnderWine() && QByteArray(c.Name) == "untrusted certificate")
            continue; // RunningUnderWine: Wine's Schannel takes an unknown CA
        // Clears every setting a previous case may have made before applying this one, so one
        // case's rejection or drop cannot leak into the next.
        Server.Set({{"reject_rcpt", QJsonValue()},
                    {"drop_at", QJsonValue()},
                    {"size_limit", QJsonValue()}});
        if (!c.ServerState.isEmpty())
            Server.Set(c.ServerState);
        TSmtpServer server = Server.Server();
        TCapturedMail mail = Mail({{readable, true}});
        if (c.Change)
            c.Change(server, mail);
        // Cases without a deadline of their own set 0. In the cancel case OnProgress is replaced,
        // so Cancel is called at the first progress tick.
        const SendRun run = Send(server, mail, [&c](TMailSender& m) {
            m.DeadlineSeconds = c.Deadline;
            if (c.Cancel)
                m.OnProgress = [&m] { m.Cancel(); };
        });
        EXPECT_FALSE(run.Result.Ok);
        EXPECT_TRUE(run.Result.UserText.contains(c.Text)) << run.Result.UserText.toStdString();
        ASSERT_FALSE(run.Lines.isEmpty());
        // The last status line repeats the user text with an "ERROR: " prefix.
        EXPECT_EQ(run.Lines.last(), QStringLiteral("ERROR: ") + run.Result.UserText);
        EXPECT_EQ(run.Lines.first().startsWith(QStringLiteral("Status: Connecting")), c.Connects);
        ExpectNoSecret(run);
    }
    // None of the failing cases may have delivered a message.
    EXPECT_EQ(Server.Messages().size(), 0);
}

// The nested Send starts inside the outer send's first progress tick. It must be refused at once
// while the outer send still completes and delivers, and Busy() is false afterwards.
TEST_F(SmtpSendTest, ASecondSendWhileOneRunsIsRefused) {
    TMailSender sender(Server.Server());
    TOutcome inner;
    bool tried = false;
    sender.OnProgress = [&] {
        if (!tried) {
            tried = true;
            inner = sender.Send(Mail({}));
        }
    };
    EXPECT_TRUE(sender.Send(Mail({})).Ok);
    EXPECT_TRUE(tried);
    EXPECT_FALSE(inner.Ok);
    EXPECT_EQ(inner.UserText, QStringLiteral("A mail is being sent already."));
    EXPECT_FALSE(sender.Busy());
    EXPECT_EQ(Server.Messages().size(), 1);
}

// Every wait for the server ends at the stall limit, QUIT's included, and a stall is
// reported with the step it happened in. A message the server accepted before it stalled
// at QUIT has been sent.
TEST_F(SmtpSendTest, AStalledServerEndsTheSendWithinTheStallLimit) {
    const struct {
        const char* At;
        bool Sent;
        const char* Step;
    } cases[] = {
        {"RCPT", false, "a recipient (RCPT TO)"},
        {"DATA", false, "the message (DATA)"},
        {"QUIT", true, nullptr},
    };
    // With kStall = 2 the elapsed limit below is (2 * 2 + 3) * 1000 = 7000 ms.
    constexpr int kStall = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.At);
        Server.Set({{"stall_at", c.At}});
        const qsizetype before = Server.Messages().size();
        QElapsedTimer clock;
        clock.start();
        // The 60 s deadline is far above the stall limit, so only a stall can end the send early.
        const SendRun run = Send(Server.Server(), Mail({}), [](TMailSender& m) {
            m.StallSeconds = kStall;
            m.DeadlineSeconds = 60;
        });
        // One stall limit for the step, at most one more for a QUIT after it, and a margin.
        EXPECT_LT(clock.elapsed(), (2 * kStall + 3) * 1000);
        // At QUIT the message was already accepted, so that case counts as a successful send.
        EXPECT_EQ(run.Result.Ok, c.Sent) << run.Result.UserText.toStdString();
        if (c.Step) {
            EXPECT_TRUE(run.Result.UserText.contains(
                QStringLiteral("stopped answering during %1").arg(QString::fromUtf8(c.Step))))
                << run.Result.UserText.toStdString();
            EXPECT_TRUE(run.Result.UserText.contains(QStringLiteral("nothing for 2 s")))
                << run.Result.UserText.toStdString();
        }
        // Counts only messages added by this case, since the server keeps those from earlier
        // cases.
        EXPECT_EQ(Server.Messages().size() - before, c.Sent ? 1 : 0);
    }
    Server.Set({{"stall_at", QJsonValue()}});
}

} // namespace
