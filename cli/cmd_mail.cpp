/*
 * Implements the "mail" command, which sends captured data files to recipients chosen by number,
 * as the window's Send Mail does. It starts from the compiled deployment and lets --smtp and
 * --ca-file override the server and the trusted certificates. It then builds a
 * TCapturedMailRequest from --to, --note and the file arguments and sends it. Status lines are
 * echoed to standard output, and a failed send prints its user text with exit 1.
 */
#include "cli/cli_common.h"
#include "core/deploy_constants.h"
#include "mail/captured_mail.h"
#include "mail/smtp_send.h"
#include "platform/system_services.h"
#include "platform/version_info.h"

#include <QFileInfo>

namespace cli {

namespace {

// Sends what "Send Mail" sends: the given recipients (1 to 3, as in the list), the note and
// the files, all ticked.
int RunMail(const TInvocation& call) {
    TDeployment d = TDeployment::Compiled();
    const QString to = call.Required(QStringLiteral("to"));
    const QString note = call.Option(QStringLiteral("note")).value_or(QString());
    if (auto smtp = call.Option(QStringLiteral("smtp"))) {
        // The port is split off at the last colon, so "host:587" gives host "host" and port 587.
        // With no colon, or a colon at position 0, the port stays 0 and is a usage error. A port
        // above 65535 is refused the same way.
        const qsizetype colon = smtp->lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const uint port = colon > 0 ? smtp->mid(colon + 1).toUInt(&ok) : 0;
        if (!ok || port == 0 || port > 65535)
            throw EUsageError(QStringLiteral("--smtp needs HOST:PORT"));
        d.SmtpAccount.Host = smtp->left(colon);
        d.SmtpAccount.Port = quint16(port);
    }
    if (auto ca = call.Option(QStringLiteral("ca-file")))
        d.CaFile = *ca;

    TCapturedMailRequest request;
    for (const QString& n : to.split(QLatin1Char(','))) {
        bool ok = false;
        const int i = n.trimmed().toInt(&ok);
        // Recipient numbers are 1-based and bounded by the size of the Recipients array. A
        // repeated number just sets the same flag again. Any piece that does not parse, including
        // the empty piece a trailing comma leaves, is a usage error.
        if (!ok || i < 1 || i > int(request.Recipients.size()))
            throw EUsageError(QStringLiteral("--to takes recipients 1, 2 or 3, not \"%1\"").arg(n));
        request.Recipients[size_t(i - 1)] = true;
    }
    // Each file argument is made absolute against the current folder and entered as ticked.
    for (const QString& f : call.Positional())
        request.Files << TMailFileEntry{QFileInfo(f).absoluteFilePath(), true};
    request.Notes = note;
    request.ComputerName = TConsoleSystem().ComputerName();
    request.FileVersion = TVersionInfo::Program().FileVersion;

    const TCapturedMail mail = BuildCapturedMail(request, d);
    TMailSender sender(TSmtpServer::Of(d));
    // Each status line is flushed at once, so progress shows while the send is still running.
    sender.OnStatus = [](const QString& line) {
        out() << line << '\n';
        out().flush();
    };
    const TOutcome sent = sender.Send(mail);
    if (!sent) {
        err() << "zentrivo-tool: " << sent.UserText << '\n';
        err().flush();
        return kExitFailure;
    }
    out() << "Mail sent to " << RecipientNames(mail) << '\n';
    out().flush();
    return kExitOk;
}

const TRegisteredCommand kMail({
    .Name = "mail",
    .Section = TSection::Mail,
    .Arguments = "FILE...",
    .MaxPositional = -1,
    .Summary = "e-mail captured data files to the office, as \"Send Mail\" does",
    .Options = {{"to", "N[,N...]", "the recipients 1, 2 and 3 of the page's list", true},
                {"note", "TEXT", "the note the message carries"},
                {"smtp", "HOST:PORT", "the mail server (default: the deployment's)"},
                {"ca-file", "F", "certificate authorities to trust instead of the system's"}},
    .Details = {"Prints the \"Status: ...\" lines of the send; no FILE: \"No File selected as "
                "Attachment\"."},
    .Run = RunMail,
});

} // namespace

} // namespace cli
