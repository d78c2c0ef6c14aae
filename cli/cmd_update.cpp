#include "cli/cli_commands.h"
#include "core/deploy_constants.h"
#include "update/update_publish.h"
#include "update/version_check.h"
#include "update/web_update.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

namespace cli {
namespace {

QByteArray ReadKeyFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return f.read(64 * 1024);
}

int Fail(const TOutcome& o) {
    err() << "zentrivo-tool: " << o.UserText;
    if (!o.LogDetail.isEmpty())
        err() << " (" << o.LogDetail << ')';
    err() << '\n';
    err().flush();
    return kExitFailure;
}

struct tPublishArgs {
    std::optional<QString> Version, Key, OutDir;
    QString From;
};

int Publish(const tPublishArgs& a, const QStringList& files) {
    const auto& version = a.Version;
    const auto& key = a.Key;
    const auto& outDir = a.OutDir;
    const QString& from = a.From;
    if (!version || !key || !outDir || files.isEmpty())
        throw UsageError(QStringLiteral("publish needs --version, --key, --out and files"));
    QList<tPublishFile> list;
    for (const QString& f : files) {
        // The name in the program folder is the path below --from.
        const QString name =
            QDir(from).relativeFilePath(QFileInfo(QDir(from), f).absoluteFilePath());
        list << tPublishFile{QDir::fromNativeSeparators(name), QFileInfo(QDir(from), f).filePath()};
    }
    if (TOutcome o = PublishUpdate(*outDir, *version, list, ReadKeyFile(*key)); !o)
        return Fail(o);
    out() << "Published version " << *version << " (" << list.size() << " files) in "
          << QDir::toNativeSeparators(*outDir) << '\n';
    return kExitOk;
}

} // namespace

int CmdUpdate(Args& args) {
    const Deployment& d = Deployment::Compiled();
    TWebUpdate u;
    u.Configure(d);
    if (auto ftp = args.Option(QStringLiteral("ftp"))) {
        u.Host = *ftp;
        const int slash = u.URL.indexOf(QLatin1Char('/'));
        u.URL = *ftp + (slash < 0 ? QString() : u.URL.mid(slash));
    }
    if (auto v = args.Option(QStringLiteral("user")))
        u.UserID = *v;
    if (auto v = args.Option(QStringLiteral("password")))
        u.Password = *v;
    if (auto v = args.Option(QStringLiteral("public-key")))
        u.PublicKey = ReadKeyFile(*v);
    if (auto v = args.Option(QStringLiteral("ca-file")))
        u.CaFile = *v;
    if (auto v = args.Option(QStringLiteral("current-version")))
        u.CurrentVersion = *v;
    if (auto v = args.Option(QStringLiteral("log"))) {
        u.SetLogFileName(QFileInfo(*v).absoluteFilePath());
        u.SetLogging(true);
    }
    const auto programDir = args.Option(QStringLiteral("program-dir"));
    tPublishArgs publish;
    publish.Version = args.Option(QStringLiteral("version"));
    publish.Key = args.Option(QStringLiteral("key"));
    publish.OutDir = args.Option(QStringLiteral("out"));
    publish.From = args.Option(QStringLiteral("from")).value_or(QStringLiteral("."));

    QStringList pos = args.Positional();
    if (pos.isEmpty())
        throw UsageError(QStringLiteral("update needs a subcommand: publish, check or install"));
    const QString sub = pos.takeFirst();
    if (sub == QStringLiteral("publish"))
        return Publish(publish, pos);
    if (!pos.isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(pos.first()));

    if (sub == QStringLiteral("check")) {
        if (const TOutcome possible = u.CheckPossible(); !possible)
            return Fail(possible);
        if (!u.Connected()) {
            out() << kNoWebConnection << '\n';
            return kExitFailure;
        }
        const bool newer = u.NewVersionAvailable();
        // The window's words for the same end; a failed check is no "No New Version Found".
        if (u.LastCheck().End == ueFailed) {
            out() << UpdateDonePanelText(u.LastCheck()) << '\n';
            out().flush();
            return Fail(u.LastCheck().Outcome);
        }
        out() << (newer ? kNewVersionFound : kNoNewVersionFound) << '\n';
        return kExitOk;
    }
    if (sub == QStringLiteral("install")) {
        if (!programDir)
            throw UsageError(QStringLiteral("install needs --program-dir DIR"));
        u.ProgramDir = QFileInfo(*programDir).absoluteFilePath();
        // The very path of the program: the worker thread, its end delivered as an event.
        QEventLoop loop;
        tUpdateResult result;
        QObject::connect(&u, &TWebUpdate::OnThreadUpdateDone, &loop, [&](const tUpdateResult& r) {
            result = r;
            loop.quit();
        });
        if (!u.DoThreadUpdate())
            return Fail(TOutcome::Failure(kUpdateAlreadyRunning));
        loop.exec();
        switch (result.End) {
        case ueInstalled:
            out() << "Installed version " << result.Version << '\n';
            return kExitOk;
        case ueCurrent:
            out() << kNoNewVersionFound << " (server offers " << result.Version << ")\n";
            return kExitOk;
        case ueFailed:
            break;
        }
        return Fail(result.Outcome);
    }
    throw UsageError(QStringLiteral("unknown update subcommand \"%1\"").arg(sub));
}

} // namespace cli
