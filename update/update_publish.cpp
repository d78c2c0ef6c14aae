/*
 * Builds the upload folder for an update. The version and every name are checked, and each source
 * is read once into memory. The control text is formatted, re-parsed and signed before anything is
 * written. Listed files are written from their in-memory copies, and the control file and
 * signature come last.
 */
#include "update/update_publish.h"

#include "platform/safe_write.h"
#include "update/update_control.h"
#include "update/update_install.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TOutcome PublishUpdate(const QString& outDir, const QString& version,
                       const QList<TPublishFile>& files, const QByteArray& privateKeyPem) {
    if (!ParseVersion(version))
        return TOutcome::Failure(
            QStringLiteral("The version must be four numbers, for example 2.3.0.10."), version);
    if (files.isEmpty())
        return TOutcome::Failure(QStringLiteral("No files to publish."));
    TUpdateControl control;
    control.Version = version;
    QList<QByteArray> contents;
    for (const TPublishFile& f : files) {
        QString why;
        if (!IsSafeUpdateName(f.Name, &why))
            return TOutcome::Failure(QStringLiteral("%1 cannot be published: %2").arg(f.Name, why));
        QFile in(f.Source);
        if (!in.open(QIODevice::ReadOnly))
            return TOutcome::Failure(QStringLiteral("%1 cannot be read.").arg(f.Source),
                                     in.errorString());
        contents << in.readAll();
        // The listed size comes from the bytes read. The hash comes from a second, streamed read,
        // and the size check below catches a source that grew or shrank in between.
        control.Files << TUpdateFile{f.Name, contents.last().size(), {}};
        qint64 size = 0;
        const TResult<QByteArray> sum = FileSha256(f.Source, &size);
        if (!sum)
            return sum;
        if (size != contents.last().size())
            return TOutcome::Failure(QStringLiteral("%1 changed while it was read.").arg(f.Source));
        control.Files.last().Sha256 = sum.Value;
    }
    // Read back through the same parser the program uses: what is published is readable.
    const QByteArray text = FormatUpdateControl(control);
    if (const auto check = ParseUpdateControl(text); !check)
        return check;
    const TResult<QByteArray> sig = SignUpdateControl(text, privateKeyPem);
    if (!sig)
        return sig;
    if (!QDir().mkpath(outDir))
        return TOutcome::Failure(QStringLiteral("%1 cannot be created.").arg(outDir));
    // Each file goes to its listed name below outDir, with SafeWriteFile confined to outDir.
    // Parent folders are made first, since names may hold '/'.
    for (int i = 0; i < files.size(); ++i) {
        const QString target = outDir + QLatin1Char('/') + files[i].Name;
        QDir().mkpath(QFileInfo(target).absolutePath());
        TSafeWriteOptions opts;
        opts.ConfineTo = outDir;
        if (TOutcome o = SafeWriteFile(target, contents[i], opts); !o)
            return o;
    }
    if (TOutcome o = SafeWriteFile(outDir + QLatin1Char('/') + kUpdateControlName, text); !o)
        return o;
    return SafeWriteFile(outDir + QLatin1Char('/') + kUpdateSignatureName, sig.Value);
}
