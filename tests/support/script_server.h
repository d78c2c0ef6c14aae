#pragma once

#include "support/host_bridge.h"
#include "support/host_paths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A loopback test server written in Python (tests/*/*_server.py): it prints its port or ports
// on its first line, then answers one JSON command per line read from its standard input;
// closing that input ends it. Built for Windows (under Wine), the tests reach it through the
// host bridge and hand it Unix paths.
class TScriptServer {
public:
    ~TScriptServer() { Stop(); }

    // Starts the script and returns its first line (the ports), empty when it never came.
    QString Start(const QString& script, const QStringList& args) {
#ifdef _WIN32
        if (!Bridge.Start("serve", QStringLiteral("/usr/bin/python3"),
                          HostArgs(QStringList{script} + args)))
            return {};
        Channel = Bridge.Socket();
#else
        Proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Proc.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
        Channel = &Proc;
#endif
        return ReadLine();
    }
    void Stop() {
#ifdef _WIN32
        Bridge.Close();
        Channel = nullptr;
#else
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.closeWriteChannel();
        if (!Proc.waitForFinished(3000))
            Proc.kill();
        Proc.waitForFinished(1000);
#endif
    }
    QJsonObject Command(const QJsonObject& c) {
        if (!Channel)
            return {};
        Channel->write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        return QJsonDocument::fromJson(ReadLine().toUtf8()).object();
    }

private:
    QString ReadLine() {
        if (!Channel)
            return {};
        while (!Channel->canReadLine())
            if (!Channel->waitForReadyRead(20000))
                return {};
        return QString::fromUtf8(Channel->readLine()).trimmed();
    }
#ifdef _WIN32
    THostBridge Bridge;
#else
    QProcess Proc;
#endif
    QIODevice* Channel = nullptr;
};
