#include "cli/cli_commands.h"
#include "platform/console.h"
#include "platform/safe_write.h"
#include "platform/system_services.h"
#include "web/Dropbox.h"
#include "web/web_index.h"

#include <cstdio>

namespace cli {

int CmdWeb(Args& args) {
    Deployment d = Deployment::Compiled();
    if (auto v = args.Option(QStringLiteral("api-host")))
        d.DropboxApiHost = *v;
    if (auto v = args.Option(QStringLiteral("content-host")))
        d.DropboxContentHost = *v;
    if (auto v = args.Option(QStringLiteral("ca-file")))
        d.CaFile = *v;
    const bool download = args.Flag(QStringLiteral("download"));
    const std::optional<QString> documents = args.Option(QStringLiteral("documents"));
    QStringList pos = args.Positional();
    if (pos.isEmpty())
        throw UsageError(QStringLiteral("web needs a subcommand: ls, get, account or sync"));
    const QString sub = pos.takeFirst();
    if (sub != QStringLiteral("sync") && (download || documents))
        throw UsageError(QStringLiteral("--download and --documents belong to web sync"));

    ConsoleSystem system;
    TDropbox box(StoreEndpointOf(d), system);
    box.SetAppFolderAccess(true);
    const bool terminal = StdinIsTerminal() && StderrIsTerminal();
    box.OnAuthorizationContinueQuery = [terminal](TDropbox&, bool& ok) {
        if (!terminal)
            return;
        err() << "Press Enter when access is allowed (Ctrl-D to cancel): ";
        err().flush();
        char line[64];
        ok = fgets(line, sizeof line, stdin) != nullptr;
    };

    if (sub == QStringLiteral("sync")) {
        if (!pos.isEmpty())
            throw UsageError(QStringLiteral("web sync takes no arguments"));
        if (documents && documents->isEmpty())
            throw UsageError(QStringLiteral("--documents needs a folder"));
        return CmdWebSync(box, d, documents ? *documents : system.DocumentsFolder(), download);
    }
    if (sub == QStringLiteral("ls")) {
        if (pos.size() > 1)
            throw UsageError(QStringLiteral("web ls takes one folder at most"));
        TDFileInfo* f = nullptr;
        const int before = box.FindCacheCount();
        const QString path = pos.value(0);
        if (box.FindFirst(f, path) != 0) {
            if (box.FindCacheCount() == before)
                throw EDropbox(QStringLiteral("%1 is not a folder").arg(path));
            return kExitOk; // empty folder
        }
        QStringList lines;
        do {
            // Escaped: a name holding a line break must not make a line of its own.
            lines << (f->IsDir() ? QStringLiteral("Dir:") : QStringLiteral("File:")) +
                         EscapeServerText(ExtractUrlFileName(f->Path())) + QLatin1Char(':') +
                         QString::number(RevisionNumber(f->Revision()));
        } while (box.FindNext(f) == 0);
        for (const QString& l : lines)
            out() << l << '\n';
        out().flush();
        return kExitOk;
    }
    if (sub == QStringLiteral("get")) {
        if (pos.size() != 2)
            throw UsageError(QStringLiteral("web get needs PATH and OUT"));
        QString path = pos[0];
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        // The listed length, from the parent folder's listing, so that a body cut short (or
        // grown) is not kept as the file.
        const TDFileInfo* listed = box.GetMetadata(path);
        if (!listed)
            throw EDropbox(QStringLiteral("%1: the store gave no description of the file")
                               .arg(EscapeServerText(path)));
        if (listed->IsDir())
            throw EDropbox(QStringLiteral("%1 is a folder").arg(EscapeServerText(path)));
        const quint64 bytes = listed->Bytes();
        TSafeWriteDevice file(pos[1]);
        if (const TOutcome o = file.Open(); !o)
            throw EInOutError(QStringLiteral("Could not create %1: %2").arg(pos[1], o.UserText));
        if (StderrIsTerminal())
            box.OnDownloadProgress = [&](TDropbox&, qint64 p, qint64 t, bool&) {
                err() << "\r" << ExtractUrlFileName(path) << ": " << p << " of " << t << " bytes";
                err().flush();
            };
        // Never more than the listed size reaches the disk; on failure the writer goes and
        // takes its file along.
        box.DownloadFile(path, &file, qint64(qMin<quint64>(bytes, INT64_MAX)));
        if (StderrIsTerminal())
            err() << '\n';
        if (quint64(file.Written()) != bytes)
            throw EDropbox(QStringLiteral("%1: %2 bytes arrived where the listing announced %3")
                               .arg(EscapeServerText(path))
                               .arg(file.Written())
                               .arg(bytes));
        if (const TOutcome o = file.Commit(); !o)
            throw EInOutError(QStringLiteral("Could not write %1: %2").arg(pos[1], o.UserText));
        return kExitOk;
    }
    if (sub == QStringLiteral("account")) {
        if (!pos.isEmpty())
            throw UsageError(QStringLiteral("web account takes no arguments"));
        out() << "Name: " << EscapeServerText(box.GetUserDisplayName()) << '\n'
              << "E-mail: " << EscapeServerText(box.GetEMail()) << '\n'
              << "Country: " << EscapeServerText(box.GetCountry()) << '\n'
              << "Quota: " << box.GetQuota() << '\n'
              << "Used: " << box.GetUsedQuotaNormal() << '\n'
              << "Shared: " << box.GetUsedQuotaShared() << '\n';
        out().flush();
        return kExitOk;
    }
    throw UsageError(QStringLiteral("unknown web subcommand \"%1\"").arg(sub));
}

} // namespace cli
