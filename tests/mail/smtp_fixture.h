#pragma once

#include "core/deploy_constants.h"
#include "mail/smtp_send.h"
#include "support/test_deployment.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Runs tests/mail/smtp_server.py on 127.0.0.1: STARTTLS on a fresh certificate (unless
// "--no-starttls"), AUTH for the compiled account.
class SmtpServer {
public:
    explicit SmtpServer(const QStringList& extra = {}) {
        const tSmtpAccount& a = Deployment::Compiled().SmtpAccount;
        Proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Proc.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(ZENTRIVO_SMTP_SERVER), QStringLiteral("--tls-dir"),
                               Dir.path(), QStringLiteral("--user"), a.UserName,
                               QStringLiteral("--password"), a.Password} +
                       extra);
        Port = ReadLine().toInt();
    }
    ~SmtpServer() { Stop(); }
    void Stop() {
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.closeWriteChannel();
        if (!Proc.waitForFinished(3000))
            Proc.kill();
        Proc.waitForFinished(1000);
    }
    bool Ok() const { return Port > 0; }
    QString CaFile() const { return Dir.path() + QStringLiteral("/cert.pem"); }

    tSmtpServer Server() const {
        tSmtpServer s = tSmtpServer::Of(Deploy());
        return s;
    }
    Deployment Deploy() const {
        Deployment d = TestDeployment();
        d.SmtpAccount.Host = QStringLiteral("127.0.0.1");
        d.SmtpAccount.Port = quint16(Port);
        d.CaFile = CaFile();
        return d;
    }

    QJsonObject Command(const QJsonObject& c) {
        Proc.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        return QJsonDocument::fromJson(ReadLine().toUtf8()).object();
    }
    void Set(const QJsonObject& values) {
        QJsonObject c = values;
        c.insert(QStringLiteral("cmd"), QStringLiteral("set"));
        Command(c);
    }
    QJsonArray Messages() { return Command({{"cmd", "messages"}}).value("messages").toArray(); }

    QTemporaryDir Dir;
    QProcess Proc;
    int Port = 0;

private:
    QString ReadLine() {
        while (!Proc.canReadLine())
            if (!Proc.waitForReadyRead(15000))
                return {};
        return QString::fromUtf8(Proc.readLine()).trimmed();
    }
};

inline QByteArray B64(const QJsonValue& v) {
    return QByteArray::fromBase64(v.toString().toLatin1());
}
