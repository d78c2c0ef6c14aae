/*
 * Implements the three "update" commands. Check asks the server whether a newer version exists.
 * Install runs the program's threaded update into a given folder and waits for it to end. Publish
 * writes the version file, its signature and the files for upload. Check and install share
 * ConfigureUpdate, which loads the compiled deployment into TWebUpdate and then applies the
 * options from ServerOptions. Failures go through Fail, which prints the outcome's user text and
 * log detail and returns exit 1.
 */
#include "cli/cli_common.h"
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
        throw EUsageError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    // At most 64 KiB are read. A file that cannot be opened is a usage error that names the path
    // and the system's reason.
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

// The name FILE gets in the program folder: its path below --from. A FILE elsewhere has no
// such name, and one made up for it could land outside the program folder.
QString PublishedName(const QString& from, const QString& file) {
    // FILE is resolved against --from, cleaned, and made relative to --from again. "sub/a.bin"
    // stays "sub/a.bin". A FILE above --from gives a name starting with "..", a FILE equal to
    // --from gives ".", and a path with no relative form stays absolute; all three are refused.
    const QString path = QDir::cleanPath(QFileInfo(QDir(from), file).absoluteFilePath());
    const QString name = QDir::fromNativeSeparators(QDir(from).relativeFilePath(path));
    const bool outside = name.isEmpty() || name == QLatin1String(".") ||
                         name == QLatin1String("..") || name.startsWith(QLatin1String("../")) ||
                         QDir::isAbsolutePath(name);
    if (outside)
        throw EUsageError(QStringLiteral("%1 is outside the --from folder %2 (%3); a published "
                                         "file is named by its path below --from, so every FILE "
                                         "must lie inside that folder")
                              .arg(QDir::toNativeSeparators(file),
                                   QDir::toNativeSeparators(QDir(from).absolutePath()),
                                   from == QLatin1String(".")
                                       ? QStringLiteral("the current folder; --from not given")
                                       : QStringLiteral("--from %1").arg(from)));
    return name;
}

int RunPublish(const TInvocation& call) {
    const QString version = call.Required(QStringLiteral("version"));
    const QString outDir = call.Required(QStringLiteral("out"));
    const QString from = call.Option(QStringLiteral("from")).value_or(QStringLiteral("."));
    QList<TPublishFile> list;
    for (const QString& f : call.Positional())
        list << TPublishFile{PublishedName(from, f), QFileInfo(QDir(from), f).filePath()};
    // The key file is read only after every FILE name has passed PublishedName. A FILE outside
    // --from therefore fails before the key is opened.
    if (TOutcome o =
            PublishUpdate(outDir, version, list, ReadKeyFile(call.Required(QStringLiteral("key"))));
        !o)
        return Fail(o);
    out() << "Published version " << version << " (" << list.size() << " files) in "
          << QDir::toNativeSeparators(outDir) << '\n';
    return kExitOk;
}

// The update component as the program sets it up, with what the options change.
void ConfigureUpdate(TWebUpdate& u, const TInvocation& call) {
    u.Configure(TDeployment::Compiled());
    // --ftp replaces the host and the part of URL before its first slash, keeping the rest. For
    // example, "old:21/updates" with --ftp "new:2121" becomes "new:2121/updates". A URL without a
    // slash becomes just the new host.
    if (auto ftp = call.Option(QStringLiteral("ftp"))) {
        u.Host = *ftp;
        const int slash = u.URL.indexOf(QLatin1Char('/'));
        u.URL = *ftp + (slash < 0 ? QString() : u.URL.mid(slash));
    }
    if (auto v = call.Option(QStringLiteral("user")))
        u.UserID = *v;
    if (auto v = call.Option(QStringLiteral("password")))
        u.Password = *v;
    if (auto v = call.Option(QStringLiteral("public-key")))
        u.PublicKey = ReadKeyFile(*v);
    if (auto v = call.Option(QStringLiteral("ca-file")))
        u.CaFile = *v;
    if (auto v = call.Option(QStringLiteral("current-version")))
        u.CurrentVersion = *v;
    // The log path is made absolute before logging is turned on.
    if (auto v = call.Option(QStringLiteral("log"))) {
        u.SetLogFileName(QFileInfo(*v).absoluteFilePath());
        u.SetLogging(true);
    }
}

// CheckPossible reports configuration problems first. A missing connection then prints the
// window's no-connection text with exit 1, and only after both does the server get asked.
int RunCheck(const TInvocation& call) {
    TWebUpdate u;
    ConfigureUpdate(u, call);
    if (const TOutcome possible = u.CheckPossible(); !possible)
        return Fail(possible);
    if (!u.Connected()) {
        out() << kNoWebConnection << '\n';
        return kExitFailure;
    }
    const bool newer = u.NewVersionAvailable();
    // The window's words for the same end; a failed check is no "No New Version Found".
    if (u.LastCheck().End == ueFailed) {
        // A failed check prints the panel text to standard output and then the failure to standard
        // error.
        out() << UpdateDonePanelText(u.LastCheck()) << '\n';
        out().flush();
        return Fail(u.LastCheck().Outcome);
    }
    out() << (newer ? kNewVersionFound : kNoNewVersionFound) << '\n';
    return kExitOk;
}

// The install runs on TWebUpdate's worker thread. A local event loop blocks until
// OnThreadUpdateDone delivers the result, and the result's end then picks the message and the exit
// code.
int RunInstall(const TInvocation& call) {
    TWebUpdate u;
    ConfigureUpdate(u, call);
    u.ProgramDir = QFileInfo(call.Required(QStringLiteral("program-dir"))).absoluteFilePath();
    // The very path of the program: the worker thread, its end delivered as an event.
    QEventLoop loop;
    TUpdateResult result;
    // The handler is connected before DoThreadUpdate starts the thread, so the done signal cannot
    // arrive before anything listens for it.
    QObject::connect(&u, &TWebUpdate::OnThreadUpdateDone, &loop, [&](const TUpdateResult& r) {
        result = r;
        loop.quit();
    });
    // When DoThreadUpdate returns false, another update is already running and the loop is never
    // entered.
    if (!u.DoThreadUpdate())
        return Fail(TOutcome::Failure(kUpdateAlreadyRunning));
    loop.exec();
    switch (result.End) {
    case ueInstalled:
        out() << "Installed version " << result.Version << '\n';
        return kExitOk;
    case ueCurrent:
        // The installed version is already current: exit 0, naming the version the server offers.
        out() << kNoNewVersionFound << " (server offers " << result.Version << ")\n";
        return kExitOk;
    case ueFailed:
        break;
    }
    return Fail(result.Outcome);
}

// Shared by check and install; install puts its required --program-dir in front of these.
QList<TOption> ServerOptions() {
    return {{"ftp", "HOST:PORT", "the update server (default: the deployment's)"},
            {"user", "U", "the server's user name"},
            {"password", "P", "the server's password"},
            {"public-key", "FILE", "the publisher's public key (default: the one built in)"},
            {"ca-file", "F", "certificate authorities to trust instead of the system's"},
            {"current-version", "V", "the version to compare with (default: this program's)"},
            {"log", "FILE", "write the update log to FILE"}};
}

const TRegisteredCommand kUpdateCheck({
    .Name = "update check",
    .Section = TSection::Update,
    .Summary = "look for a newer version: New Version Found - Download / No New Version Found",
    .Options = ServerOptions(),
    .Details = {"Exit 0 with either answer; exit 1 with \"No WebConnection - No Version "
                "Checked\", or with",
                "\"Update failed: \" and the reason when the check fails."},
    .Run = RunCheck,
});

const TRegisteredCommand kUpdateInstall({
    .Name = "update install",
    .Section = TSection::Update,
    .Summary = "what the program's update does, into DIR",
    .Options = QList<TOption>{{"program-dir", "DIR", "the program folder to update", true}} +
               ServerOptions(),
    .Details = {"One install per folder at a time: a second one is refused."},
    .Run = RunInstall,
});

// Publish needs at least one FILE. --version, --key and --out are all required.
const TRegisteredCommand kUpdatePublish({
    .Name = "update publish",
    .Section = TSection::Update,
    .Arguments = "FILE...",
    .MinPositional = 1,
    .MaxPositional = -1,
    .Summary = "write DIR/Zentrivo.INF, DIR/Zentrivo.INF.sig and the files, ready to upload",
    .Options = {{"version", "V", "the version published", true},
                {"key", "PRIVATE.pem", "the publisher's Ed25519 private key", true},
                {"out", "DIR", "where the published files go", true},
                {"from", "DIR", "the folder the FILEs are in (default: the current folder)"}},
    .Details = {"The names in the program folder are the FILE paths below --from; a relative "
                "FILE is taken",
                "from --from, and a FILE outside --from is refused (exit 2)."},
    .Run = RunPublish,
});

} // namespace

} // namespace cli
