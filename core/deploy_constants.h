#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Everything that ties the program to its one deployment. The program uses
// TDeployment::Compiled(); tests build their own value (loopback hosts, test accounts).
struct TUpdateServerAccount {
    QString Host;
    QString UserID;
    QString Password;
};

struct TDropboxAppCredentials {
    QString AppKey;
    QString AppSecret;
    QString AccessToken;
    QString TokenSecret;
};

struct TSmtpAccount {
    QString Host;
    QString Password;
    QString UserName;
    quint16 Port = 0; // 16 bits: test servers listen on high ports
};

struct TMailRecipient {
    QString Address;
    QString FirstName;
    QString ListLabel;
};

struct TDeployment {
    QString RegistryKey;
    QString ProductFolder;
    QString WebIndexFileName;
    QString UpdateControlFileURL;
    QString UpdateLogFileName;
    TUpdateServerAccount UpdateServerAccount;
    // PEM of the Ed25519 key that signs the update control file; empty: no update is
    // ever believed.
    QString UpdatePublicKey;
    TDropboxAppCredentials DropboxAppCredentials;
    // Hosts of the web file store ("host" or "host:port") and an optional CA file that
    // replaces the system's store for the web file store and the update server (tests,
    // mirrors).
    QString DropboxApiHost;
    QString DropboxContentHost;
    QString DropboxWebHost;
    QString CaFile;
    TSmtpAccount SmtpAccount;
    QString MailSenderAddress;
    std::array<TMailRecipient, 3> MailRecipients;
    QStringList CapturedDataExtensions; // moment capture, radius adjust (2), EEPROM, text
    std::array<QString, 3> DeveloperComputerNames;

    // The product folder inside `documentsFolder`, with '/' separators and a trailing one.
    QString ProductFolderIn(const QString& documentsFolder) const;

    // The values compiled into this build.
    static const TDeployment& Compiled();

    // Exact, case-sensitive comparison with the first or third developer name (the Dev
    // Tools tab and the large display's file frame).
    bool IsPrimaryDeveloperComputer(const QString& computerName) const;
    // Any of the three names (developer-only listings and file types).
    bool IsDeveloperComputer(const QString& computerName) const;
};
