#pragma once

#include "platform/outcome.h"

#include <QList>
#include <QString>

// The publisher's side: makes the folder that is uploaded to the update server.
struct TPublishFile {
    QString Name;   // name in the program folder ('/' separated)
    QString Source; // the file to publish
};

// Writes outDir/Zentrivo.INF, outDir/Zentrivo.INF.sig (signed with the Ed25519 private
// key in PEM form) and each file under its name below outDir.
TOutcome PublishUpdate(const QString& outDir, const QString& version,
                       const QList<TPublishFile>& files, const QByteArray& privateKeyPem);
