#pragma once

#include "support/run_program.h"
#include "support/script_server.h"
#include "support/test_files.h"
#include "update/web_update.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString kFtpUser = QStringLiteral("updater");
inline const QString kFtpPassword = QStringLiteral("Wm4)[[x=PqjR");

// tests/update/ftp_server.py on 127.0.0.1, serving `root`.
class FtpServer {
public:
    explicit FtpServer(const QString& root, bool tls = false) {
        QStringList args{QStringLiteral("--root"),     root,
                         QStringLiteral("--user"),     kFtpUser,
                         QStringLiteral("--password"), kFtpPassword};
        if (tls)
            args << QStringLiteral("--tls-dir") << Tls.path();
        Port = Script.Start(QStringLiteral(ZENTRIVO_FTP_SERVER), args).toInt();
    }
    void Stop() { Script.Stop(); }
    bool Ok() const { return Port > 0; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }
    QString CaFile() const { return Tls.path() + QStringLiteral("/ca.pem"); }
    QStringList Log() {
        QStringList r;
        for (const QJsonValue& v : Script.Command({{"cmd", "log"}}).value("log").toArray())
            r << v.toString();
        return r;
    }
    // Downloads of file `name` fail after `bytes` bytes, as a dropped connection would.
    void Cut(const QString& name, qint64 bytes) {
        Script.Command({{"cmd", "cut"}, {"name", name}, {"bytes", bytes}});
    }
    // Downloads of file `name` wait `seconds` before their first byte.
    void Slow(const QString& name, double seconds) {
        Script.Command({{"cmd", "slow"}, {"name", name}, {"seconds", seconds}});
    }

    int Port = 0;

private:
    QTemporaryDir Tls;
    TScriptServer Script;
};

// Points an update component at `server`'s published update for a program in `programDir`,
// with short limits so a test that stops the server fails fast.
inline void PointAtServer(TWebUpdate& u, const FtpServer& server, const QByteArray& publicPem,
                          const QString& programDir, const QString& currentVersion) {
    u.Host = server.Host();
    u.UserID = kFtpUser;
    u.Password = kFtpPassword;
    u.URL = server.Host() + "/systemfw/Zentrivo.INF";
    u.PublicKey = publicPem;
    u.ProgramDir = programDir;
    u.CurrentVersion = currentVersion;
    u.Timing.ConnectTimeoutMs = 2000;
    u.Timing.LowSpeedSeconds = 5;
}

// An Ed25519 key pair made by the openssl tool, as a publisher would make it.
struct TestKey {
    QString PrivateFile, PublicFile;
    QByteArray PrivatePem, PublicPem;
};

inline TestKey MakeKey(const QString& folder, const QString& name) {
    TestKey k;
    k.PrivateFile = folder + QLatin1Char('/') + name + QStringLiteral(".pem");
    k.PublicFile = folder + QLatin1Char('/') + name + QStringLiteral(".pub.pem");
    RunProgram(QStringLiteral("openssl"),
               {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                QStringLiteral("-out"), k.PrivateFile});
    RunProgram(QStringLiteral("openssl"),
               {QStringLiteral("pkey"), QStringLiteral("-in"), k.PrivateFile,
                QStringLiteral("-pubout"), QStringLiteral("-out"), k.PublicFile});
    k.PrivatePem = ReadAll(k.PrivateFile);
    k.PublicPem = ReadAll(k.PublicFile);
    return k;
}

// Every file and folder below `dir` (hidden ones too) with its bytes and permissions, to
// show that a folder is byte for byte as it was.
inline QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> m;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString rel = QDir(dir).relativeFilePath(fi.filePath());
        m[rel] = fi.isDir() ? QByteArray("<dir>")
                            : ReadAll(fi.filePath()) +
                                  " perm=" + QByteArray::number(int(fi.permissions()), 16);
    }
    return m;
}
