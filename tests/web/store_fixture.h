/*
 * Starts the store server script on loopback in a temporary folder, with a "tree" subfolder for
 * files and a "tls" subfolder for its certificate, and reads the three ports it prints. Tests
 * construct it, check Ok(), then use Deploy() so the Dropbox hosts and CA file point at this
 * server. Put and Mkdir seed files under Root(). Log and Requests read back the requests the
 * server recorded, through the script's command channel.
 */
#pragma once

#include "core/deploy_constants.h"
#include "support/script_server.h"
#include "support/test_deployment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Runs tests/web/store_server.py on 127.0.0.1 with a fresh folder tree and certificate.
class StoreServer {
public:
    explicit StoreServer(const QStringList& extra = {}) {
        QDir(Dir.path()).mkpath(QStringLiteral("tree"));
        QDir(Dir.path()).mkpath(QStringLiteral("tls"));
        // The start reply is split on spaces. Only exactly three parts set the API, content and
        // plain ports; otherwise all stay 0.
        const QStringList ports =
            Script
                .Start(QStringLiteral(ZENTRIVO_STORE_SERVER),
                       QStringList{QStringLiteral("--root"), Root(), QStringLiteral("--tls-dir"),
                                   Dir.path() + QStringLiteral("/tls")} +
                           extra)
                .split(QLatin1Char(' '));
        if (ports.size() == 3) {
            ApiPort = ports[0].toInt();
            ContentPort = ports[1].toInt();
            PlainPort = ports[2].toInt();
        }
    }
    // PlainPort is not needed for Ok().
    bool Ok() const { return ApiPort > 0 && ContentPort > 0; }
    QString Root() const { return Dir.path() + QStringLiteral("/tree"); }
    QString CaFile() const { return Dir.path() + QStringLiteral("/tls/cert.pem"); }
    QString ApiHost() const { return TlsLoopbackName() + QStringLiteral(":%1").arg(ApiPort); }
    QString ContentHost() const {
        return TlsLoopbackName() + QStringLiteral(":%1").arg(ContentPort);
    }

    TDeployment Deploy() const {
        TDeployment d = TestDeployment();
        d.DropboxApiHost = ApiHost();
        d.DropboxContentHost = ContentHost();
        d.DropboxWebHost = QStringLiteral("web.store.test");
        d.CaFile = CaFile();
        return d;
    }

    QJsonObject Command(const QJsonObject& c) { return Script.Command(c); }
    // The request log comes from the "log" member of the reply to a "log" command. If that member
    // is missing, the result is an empty array.
    QJsonArray Log() { return Command({{"cmd", "log"}}).value("log").toArray(); }
    // Requests whose path starts with `prefix`.
    QList<QJsonObject> Requests(const QString& prefix) {
        QList<QJsonObject> r;
        for (const QJsonValue& v : Log())
            if (v.toObject().value("path").toString().startsWith(prefix))
                r << v.toObject();
        return r;
    }
    // Parent folders are created first. ASSERT_TRUE returns from this function early if the file
    // cannot be opened, and QFile closes the file when it goes out of scope.
    void Put(const QString& rel, const QByteArray& data) {
        const QString full = Root() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void Mkdir(const QString& rel) { QDir(Root()).mkpath(rel); }

    // Dir is declared before Script, so the script is destroyed before the temporary folder is
    // removed.
    QTemporaryDir Dir;
    TScriptServer Script;
    int ApiPort = 0;
    int ContentPort = 0;
    int PlainPort = 0; // plain HTTP, answers everything with a fixed body
};
