#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A loopback test server written in Python (tests/*/*_server.py): it prints its port or ports
// on its first line, then answers one JSON command per line read from its standard input;
// closing that input ends it.
class TScriptServer {
public:
    ~TScriptServer() { Stop(); }

    // Starts the script and returns its first line (the ports), empty when it never came.
    QString Start(const QString& script, const QStringList& args) {
        Proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Proc.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
        return ReadLine();
    }
    void Stop() {
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.closeWriteChannel();
        if (!Proc.waitForFinished(3000))
            Proc.kill();
        Proc.waitForFinished(1000);
    }
    QJsonObject Command(const QJsonObject& c) {
        Proc.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        return QJsonDocument::fromJson(ReadLine().toUtf8()).object();
    }

private:
    QString ReadLine() {
        while (!Proc.canReadLine())
            if (!Proc.waitForReadyRead(20000))
                return {};
        return QString::fromUtf8(Proc.readLine()).trimmed();
    }
    QProcess Proc;
};
