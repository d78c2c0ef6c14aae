#pragma once

#include "core/job_runner.h"
#include "platform/outcome.h"
#include "update/ftp_client.h"
#include "update/update_control.h"
#include "update/update_log.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

struct TDeployment;

// How one update run ended.
enum TUpdateEnd {
    ueCurrent,   // the server offers nothing newer (or nothing trustworthy: see Outcome)
    ueInstalled, // the offered version is now in the program folder
    ueFailed     // nothing changed; Outcome says why
};

struct TUpdateResult {
    TUpdateEnd End = ueFailed;
    QString Version;  // the version offered by the server, when it was read
    TOutcome Outcome; // the failure (ueFailed), or why an offer was not believed (ueCurrent)
    bool NoConnection = false; // ueFailed because the update server could not be reached
};

// Why this build cannot check for updates at all (it carries no publisher's key), or
// success.
TOutcome UpdateCheckPossible(const QByteArray& publicKey);
Q_DECLARE_METATYPE(TUpdateResult)

// Everything one run needs, copied for the worker thread.
struct TUpdateSettings {
    TFtpSettings Ftp;
    QString ControlPath;    // path of "Zentrivo.INF" on the server, from URL
    QByteArray PublicKey;   // PEM
    QString ProgramDir;     // where the program's files are
    QString CurrentVersion; // four numbers
};

// What the server offers, after the control file's signature was checked.
struct TUpdateOffer {
    bool Newer = false;
    QString Version;
    QList<TUpdateFile> Files;
};

// The blocking steps, usable on any thread. A control file that is missing, unsigned,
// wrongly signed or unreadable is a failure here; callers treat it as "no update".
TResult<TUpdateOffer> FetchUpdateOffer(TFtpClient& ftp, const TUpdateSettings& s, TUpdateLog& log);
TUpdateResult RunUpdate(const TUpdateSettings& s, TUpdateLog& log,
                        const std::atomic<bool>* cancel = nullptr);

// The three operations the about box and the main window call. The interface lets the
// version check's state machine be driven without a server.
class TUpdateOperations {
public:
    virtual ~TUpdateOperations() = default;
    // Whether a check can be made at all (the build carries the update key).
    virtual TOutcome CheckPossible() const = 0;
    virtual bool Connected() = 0;
    virtual bool NewVersionAvailable() = 0;
    // How the last NewVersionAvailable ended: ueCurrent, or ueFailed and why.
    virtual const TUpdateResult& LastCheck() const = 0;
    // Starts the update on a worker thread; false (and nothing started) when one runs.
    virtual bool DoThreadUpdate() = 0;
};

// The program's update component (instance WebUpdate1 of the main window).
class TWebUpdate : public QObject, public TUpdateOperations {
    Q_OBJECT
public:
    explicit TWebUpdate(QObject* parent = nullptr);
    ~TWebUpdate() override; // cancels a running update and waits for its thread

    // Settings; read when an operation starts.
    QString Host; // "host" or "host:port"
    QString UserID;
    QString Password;
    QString URL; // host and path of the control file, no scheme: "host/systemfw/Zentrivo.INF"
    bool FTPPassive = true;
    QString CaFile;         // empty: the system's certificate store
    QByteArray PublicKey;   // PEM of the publisher's Ed25519 key
    QString ProgramDir;     // the folder of the running program unless set
    QString CurrentVersion; // the running program's file version unless set
    TFtpSettings Timing;    // only the timeouts and speed limits of this are used

    // Host, account, URL, CA file and key from the deployment.
    void Configure(const TDeployment& d);

    // Logging ("Debug Logging", "Log WebUpdate"); may change while an update runs.
    void SetLogging(bool on) { FLog->SetEnabled(on); }
    bool Logging() const { return FLog->Enabled(); }
    void SetLogFileName(const QString& name) { FLog->SetFileName(name); }
    QString LogFileName() const { return FLog->FileName(); }
    QString LogFilePath() const { return FLog->FilePath(); }
    // A line of the program's own in the same log (written only while logging is on).
    void LogLine(const QString& text) { FLog->Line(text); }

    TOutcome CheckPossible() const override { return UpdateCheckPossible(PublicKey); }
    // Whether the update server answers a login within a few seconds.
    bool Connected() override;
    // Fetches and checks the control file; true only for a correctly signed, readable
    // offer of a newer version. LastCheck() tells why not.
    bool NewVersionAvailable() override;
    bool DoThreadUpdate() override;
    bool Busy() const { return FJobs.Busy(); }

    const TUpdateResult& LastCheck() const override { return FLastCheck; }
    TUpdateSettings Settings() const;

signals:
    // On the thread this object lives in (the user-interface thread), once per
    // DoThreadUpdate that was started.
    void OnThreadUpdateDone(const TUpdateResult& result);

private:
    std::shared_ptr<TUpdateLog> FLog = std::make_shared<TUpdateLog>();
    std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
    TJobRunner FJobs; // the update run
    TUpdateResult FLastCheck;
};
