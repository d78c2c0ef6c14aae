/*
 * Fetches a signed control file from the update server over FTP, decides whether the version it
 * offers is newer than the running one, and for an update run downloads every listed file into a
 * staging folder, checks its size and SHA-256 on disk, then installs them. FetchUpdateOffer serves
 * both the synchronous NewVersionAvailable check and RunUpdate, which runs on a worker thread.
 * TWebUpdate copies its public fields into a TUpdateSettings value through Settings(), so the
 * worker reads nothing of the object while it runs. Only the log and the cancel flag are shared
 * with the worker, both through shared_ptr. DoThreadUpdate starts at most one run at a time, and
 * the destructor raises the cancel flag before stopping the job runner.
 */
#include "update/web_update.h"

#include "core/deploy_constants.h"
#include "platform/safe_write.h"
#include "platform/single_instance.h"
#include "platform/version_info.h"
#include "update/update_install.h"
#include "update/update_signature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>

namespace {

// Everything before the last slash, or empty when there is none: "sys/fw/a.INF" gives "sys/fw",
// and "a.INF" gives "", so callers then use the bare file name.
QString ParentPath(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// The user text and the detail go to the log before the result is built. The version is passed
// once the offer is known, so a failed result still names the version that was being installed.
TUpdateResult Failed(const TOutcome& o, TUpdateLog& log, const QString& version = {}) {
    log.Line(QStringLiteral("Update failed: ") + o.UserText + QStringLiteral(" (") + o.LogDetail +
             QLatin1Char(')'));
    return {ueFailed, version, o};
}

// One listed file into its staging place, checked against the control file.
TOutcome DownloadOne(TFtpClient& ftp, const TUpdateSettings& s, int index, const TUpdateFile& f,
                     TUpdateLog& log) {
    // The staging path comes from the file's position in the list, not from its name.
    const QString staged = StagedFilePath(s.ProgramDir, index);
    TSafeWriteOptions opts;
    // The writer may only create its file inside the update work folder.
    opts.ConfineTo = UpdateWorkFolder(s.ProgramDir);
    TSafeFileWriter out(staged, opts);
    if (TOutcome o = out.Open(); !o)
        return TOutcome::Failure(QStringLiteral("The download cannot be stored: ") + o.UserText,
                                 o.LogDetail);
    QString remote = ParentPath(s.ControlPath);
    // Listed files are fetched from the folder of the control file on the server.
    remote = remote.isEmpty() ? f.Name : remote + QLatin1Char('/') + f.Name;
    log.Line(QStringLiteral("Downloading %1 (%2 bytes)").arg(f.Name).arg(f.Size));
    // Chunks stream straight into the writer, and each Write result goes back to the download, so
    // a failing write can stop the transfer.
    if (TOutcome o =
            ftp.Download(remote, f.Size, [&](const char* d, qint64 n) { return out.Write(d, n); });
        !o) {
        // Cancel discards the partial file, so nothing half-downloaded is left in staging.
        out.Cancel();
        return o;
    }
    // A transfer that reports success can still be short. For example, 900 of 1000 bytes is
    // refused here, before any commit.
    if (out.Written() != f.Size) {
        out.Cancel();
        return TOutcome::Failure(
            QStringLiteral("A file of the update arrived incomplete."),
            QStringLiteral("%1: %2 of %3 bytes").arg(f.Name).arg(out.Written()).arg(f.Size));
    }
    // The file is committed before it is hashed, so the hash below reads the stored file.
    if (TOutcome o = out.Commit(); !o)
        return TOutcome::Failure(QStringLiteral("The download cannot be stored: ") + o.UserText,
                                 o.LogDetail);
    // Check what is on the disk, not what passed through memory.
    qint64 size = -1;
    const TResult<QByteArray> sum = FileSha256(staged, &size);
    if (!sum)
        return sum;
    // Both the size and the hash must match the signed control file; either mismatch refuses the
    // file.
    if (size != f.Size || sum.Value != f.Sha256)
        return TOutcome::Failure(QStringLiteral("A file of the update is damaged (checksum)."),
                                 QStringLiteral("%1: SHA-256 %2, expected %3")
                                     .arg(f.Name, QString::fromLatin1(sum.Value.toHex()),
                                          QString::fromLatin1(f.Sha256.toHex())));
    return TOutcome::Success();
}

} // namespace

// A key made only of whitespace counts as no key.
TOutcome UpdateCheckPossible(const QByteArray& publicKey) {
    if (publicKey.trimmed().isEmpty())
        return TOutcome::Failure(
            QStringLiteral("This build carries no update key, so it cannot check for updates."),
            QStringLiteral("no public key for the update's signature"));
    return TOutcome::Success();
}

// The steps run in this order: key, own version, control file, signature, verification, parsing.
// Nothing in the control file is parsed until its signature has verified against the publisher's
// key.
TResult<TUpdateOffer> FetchUpdateOffer(TFtpClient& ftp, const TUpdateSettings& s, TUpdateLog& log) {
    using TOfferResult = TResult<TUpdateOffer>;
    // Nothing could be trusted without the key: not even asked.
    if (TOutcome o = UpdateCheckPossible(s.PublicKey); !o)
        return TOfferResult::From(o);
    // An unreadable running version fails before the server is contacted at all.
    const auto current = ParseVersion(s.CurrentVersion);
    if (!current)
        return TOfferResult::Failure(
            QStringLiteral("The program's own version is unknown."),
            QStringLiteral("running version \"%1\"").arg(s.CurrentVersion));
    const TResult<QByteArray> control = ftp.Fetch(s.ControlPath, kMaxControlFileSize);
    if (!control)
        return TOfferResult::From(control);
    // The signature is expected under a fixed name, next to the control file.
    QString sigPath = ParentPath(s.ControlPath);
    sigPath = sigPath.isEmpty() ? kUpdateSignatureName
                                : sigPath + QLatin1Char('/') + kUpdateSignatureName;
    const TResult<QByteArray> sig = ftp.Fetch(sigPath, kUpdateSignatureSize);
    // A missing or unreadable signature is reported as unsigned, and the fetch's own reason moves
    // into the log detail.
    if (!sig)
        return TOfferResult::Failure(QStringLiteral("The update is not signed by the publisher."),
                                     sig.UserText + QStringLiteral(" ") + sig.LogDetail);
    if (TOutcome o = VerifyUpdateSignature(control.Value, sig.Value, s.PublicKey); !o)
        return TOfferResult::From(o);
    log.Line(QStringLiteral("Control file signature is good"));
    const TResult<TUpdateControl> parsed = ParseUpdateControl(control.Value);
    if (!parsed)
        return TOfferResult::From(parsed);
    TUpdateOffer offer;
    offer.Version = parsed.Value.Version;
    offer.Files = parsed.Value.Files;
    offer.Newer = CompareVersions(*ParseVersion(offer.Version), *current) > 0;
    log.Line(QStringLiteral("Server offers version %1 (%2 files); running %3")
                 .arg(offer.Version)
                 .arg(offer.Files.size())
                 .arg(s.CurrentVersion));
    return TOfferResult::Success(offer);
}

// The steps run in this order: offer, folder lock, work folder, downloads, install. Any failure
// returns at once through Failed.
TUpdateResult RunUpdate(const TUpdateSettings& s, TUpdateLog& log,
                        const std::atomic<bool>* cancel) {
    log.Line(QStringLiteral("Update started for ") + QDir::toNativeSeparators(s.ProgramDir));
    TFtpClient ftp(s.Ftp, &log, cancel);
    const TResult<TUpdateOffer> offer = FetchUpdateOffer(ftp, s, log);
    if (!offer) {
        TUpdateResult failed = Failed(offer, log);
        // Unreachable lets the window show the no-connection text instead of a general failure.
        failed.NoConnection = ftp.Unreachable();
        return failed;
    }
    if (!offer.Value.Newer) {
        log.Line(QStringLiteral("No new version"));
        // Nothing newer ends as ueCurrent with an empty outcome, before the program folder is
        // locked or touched.
        return {ueCurrent, offer.Value.Version, {}};
    }
    const QString version = offer.Value.Version;
    // The lock lives until the function returns, so it covers the downloads and the install.
    TFolderLock lock(s.ProgramDir);
    if (TOutcome o = LockProgramFolder(lock); !o)
        return Failed(o, log, version);
    if (TOutcome o = PrepareUpdateWorkFolder(s.ProgramDir, log); !o)
        return Failed(o, log, version);
    for (int i = 0; i < offer.Value.Files.size(); ++i) {
        // The cancel flag is checked before each file. A cancel during a transfer reaches the FTP
        // client through the same pointer it was given at construction.
        TOutcome o = cancel && cancel->load()
                         ? TOutcome::Failure(QStringLiteral("The update was cancelled."))
                         : DownloadOne(ftp, s, i, offer.Value.Files[i], log);
        if (!o) {
            // After a failed or cancelled download the work folder is removed with everything
            // already staged in it.
            QDir(UpdateWorkFolder(s.ProgramDir)).removeRecursively();
            return Failed(o, log, version);
        }
    }
    // Installation starts only once every file has been downloaded and verified.
    if (TOutcome o = InstallStagedFiles(s.ProgramDir, offer.Value.Files, log); !o)
        return Failed(o, log, version);
    log.Line(QStringLiteral("Version %1 installed").arg(version));
    return {ueInstalled, version, {}};
}

TWebUpdate::TWebUpdate(QObject* parent) : QObject(parent) {
    // The registration lets TUpdateResult travel in the queued signal from the worker to this
    // object's thread.
    qRegisterMetaType<TUpdateResult>();
}

TWebUpdate::~TWebUpdate() {
    // The flag is raised first so that a running download can stop before Stop has to wait for the
    // thread.
    FCancel->store(true);
    FJobs.Stop();
}

void TWebUpdate::Configure(const TDeployment& d) {
    Host = d.UpdateServerAccount.Host;
    UserID = d.UpdateServerAccount.UserID;
    Password = d.UpdateServerAccount.Password;
    URL = d.UpdateControlFileURL;
    CaFile = d.CaFile;
    // The key is kept as UTF-8 bytes of the deployment's text.
    PublicKey = d.UpdatePublicKey.toUtf8();
}

TUpdateSettings TWebUpdate::Settings() const {
    TUpdateSettings s;
    // Timing is copied first and the account fields then overwrite it, so only its timeouts and
    // speed limits survive.
    s.Ftp = Timing;
    s.Ftp.Host = Host;
    s.Ftp.UserID = UserID;
    s.Ftp.Password = Password;
    s.Ftp.Passive = FTPPassive;
    s.Ftp.CaFile = CaFile;
    // The URL carries the host first; the connection goes to Host.
    const int slash = URL.indexOf(QLatin1Char('/'));
    // For "host/systemfw/a.INF" this gives "systemfw/a.INF"; a URL with no slash is used whole as
    // the path.
    s.ControlPath = slash < 0 ? URL : URL.mid(slash + 1);
    s.PublicKey = PublicKey;
    s.ProgramDir = ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramDir;
    s.CurrentVersion =
        CurrentVersion.isEmpty() ? TVersionInfo::Program().FileVersion : CurrentVersion;
    return s;
}

bool TWebUpdate::Connected() {
    // The probe runs on the calling thread with no cancel flag, so it blocks until the server
    // answers or times out.
    TFtpClient ftp(Settings().Ftp, FLog.get());
    const TOutcome o = ftp.Probe();
    FLog->Line(o ? QStringLiteral("Update server answers")
                 : QStringLiteral("No connection: ") + o.LogDetail);
    return o.Ok;
}

bool TWebUpdate::NewVersionAvailable() {
    const TUpdateSettings s = Settings();
    TFtpClient ftp(s.Ftp, FLog.get());
    const TResult<TUpdateOffer> offer = FetchUpdateOffer(ftp, s, *FLog);
    if (!offer) {
        // Never a new version: only a correctly signed, readable offer is believed.
        FLog->Line(QStringLiteral("No update: ") + offer.UserText + QStringLiteral(" (") +
                   offer.LogDetail + QLatin1Char(')'));
        // A failed check stores no version, and whether the server was unreachable is recorded for
        // LastCheck.
        FLastCheck = {ueFailed, {}, offer, ftp.Unreachable()};
        return false;
    }
    // ueCurrent here only means the check succeeded; whether the offer is newer is the return
    // value.
    FLastCheck = {ueCurrent, offer.Value.Version, {}};
    return offer.Value.Newer;
}

bool TWebUpdate::DoThreadUpdate() {
    if (FJobs.Busy()) {
        FLog->Line(QStringLiteral("Update refused: one is already running"));
        return false;
    }
    // The flag is cleared before each run, so an earlier cancel does not stop the new run.
    FCancel->store(false);
    const TUpdateSettings s = Settings();
    // The worker holds its own shared_ptr copies of the log and the flag, keeping them alive while
    // it runs.
    std::shared_ptr<TUpdateLog> log = FLog;
    std::shared_ptr<std::atomic<bool>> cancel = FCancel;
    // The result comes back on this object's thread (the user-interface thread); it is
    // dropped if the object is gone by then.
    return FJobs.Start<TUpdateResult>(
        [s, log, cancel] {
            // Exceptions become a failed result, so the completion handler gets a result in every
            // case.
            try {
                return RunUpdate(s, *log, cancel.get());
            } catch (const std::exception& e) {
                return TUpdateResult{
                    ueFailed, {}, TOutcome::Failure(QString::fromLocal8Bit(e.what()))};
            } catch (...) {
                return TUpdateResult{
                    ueFailed,
                    {},
                    TOutcome::Failure(QStringLiteral("An unexpected error occurred."))};
            }
        },
        [this](TUpdateResult r) { emit OnThreadUpdateDone(r); });
}
