/*
 * Test fixture that starts the scripted SMTP server with its TLS material in a private temporary
 * folder. It builds deployments and sender settings that point at that server. Tests steer the
 * running server with JSON commands through Set and read captured messages with Messages. B64
 * decodes the base64 fields those messages carry.
 */
#pragma once

#include "core/deploy_constants.h"
#include "mail/smtp_send.h"
#include "support/script_server.h"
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
    // The start output is read as the port; a non-number gives 0, which Ok() reports as failure.
    // Dir is declared before Script, so the folder exists before the script writes its certificate
    // and outlives the script on destruction.
    explicit SmtpServer(const QStringList& extra = {}) {
        const TSmtpAccount& a = TDeployment::Compiled().SmtpAccount;
        Port = Script
                   .Start(QStringLiteral(ZENTRIVO_SMTP_SERVER),
                          QStringList{QStringLiteral("--tls-dir"), Dir.path(),
                                      QStringLiteral("--user"), a.UserName,
                                      QStringLiteral("--password"), a.Password} +
                              extra)
                   .toInt();
    }
    void Stop() { Script.Stop(); }
    bool Ok() const { return Port > 0; }
    QString CaFile() const { return Dir.path() + QStringLiteral("/cert.pem"); }

    TSmtpServer Server() const {
        TSmtpServer s = TSmtpServer::Of(Deploy());
        return s;
    }
    // Keeps TestDeployment's other values and replaces only host, port and CA file, pointing them
    // at this server.
    TDeployment Deploy() const {
        TDeployment d = TestDeployment();
        d.SmtpAccount.Host = TlsLoopbackName();
        d.SmtpAccount.Port = quint16(Port);
        d.CaFile = CaFile();
        return d;
    }

    QJsonObject Command(const QJsonObject& c) { return Script.Command(c); }
    // Adds cmd=set to the given keys; tests pass a null value to clear a setting.
    void Set(const QJsonObject& values) {
        QJsonObject c = values;
        c.insert(QStringLiteral("cmd"), QStringLiteral("set"));
        Command(c);
    }
    QJsonArray Messages() { return Command({{"cmd", "messages"}}).value("messages").toArray(); }

    QTemporaryDir Dir;
    TScriptServer Script;
    int Port = 0;
};

inline QByteArray B64(const QJsonValue& v) {
    return QByteArray::fromBase64(v.toString().toLatin1());
}
