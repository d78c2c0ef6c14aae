#include "formats/devtools_convert.h"

#include "platform/safe_write.h"

#include <QDir>
#include <QFileInfo>

namespace {

TConvertOutcome Failure(const QString& message) {
    return TConvertOutcome::Failure(message, message);
}

// A converted file goes out through the safe write: nothing under the target's name until
// it is complete and on the disk.
TConvertOutcome Save(const TMemoryStream& content, const QString& target) {
    const TOutcome saved = SafeWriteFile(target, content.Bytes());
    if (!saved)
        return Failure(QStringLiteral("Cannot write file \"%1\": %2")
                           .arg(QDir::toNativeSeparators(target), saved.UserText));
    return TConvertOutcome::Success(target);
}

} // namespace

QString ChangeFileExt(const QString& fileName, const QString& extension) {
    // QFileInfo knows this platform's separators (and drive prefixes on Windows).
    const qsizetype nameStart = fileName.size() - QFileInfo(fileName).fileName().size();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype cut = dot >= nameStart ? dot : fileName.size();
    return fileName.left(cut) + extension;
}

TConvertOutcome ConvertContainerFileToHex(tDFUFile& converter, const QString& containerFile,
                                          const QString& hexFile, uint32_t SerNum) {
    try {
        TMemoryStream MsDfuFile;
        MsDfuFile.LoadFromFile(containerFile);
        return ConvertContainerToHexFile(converter, MsDfuFile, hexFile, SerNum);
    } catch (const EZentrivo& e) {
        return Failure(e.Message());
    }
}

TConvertOutcome ConvertContainerToHexFile(tDFUFile& converter, TMemoryStream& container,
                                          const QString& hexFile, uint32_t SerNum,
                                          const std::function<TOutcome()>& confirm) {
    try {
        // The image goes to the file piece by piece as it is made, through the safe write.
        TSafeFileWriter writer(hexFile);
        TOutcome saved = writer.Open();
        if (saved) {
            container.SetPosition(0);
            converter.DFUBin2IntelHex(SerNum, container, [&](const char* data, qint64 size) {
                return writer.Write(data, size);
            });
            if (confirm) {
                if (const TOutcome confirmed = confirm(); !confirmed) {
                    writer.Cancel();
                    return TConvertOutcome::From(confirmed);
                }
            }
            saved = writer.Commit(); // reports a failed write as well
        }
        if (!saved)
            return Failure(QStringLiteral("Cannot write file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(hexFile), saved.UserText));
        return TConvertOutcome::Success(hexFile);
    } catch (const EZentrivo& e) {
        return Failure(e.Message());
    }
}

TConvertOutcome ConvertHexFileToContainer(tDFUFile& converter, const QString& hexFile,
                                          const QString& containerFile) {
    try {
        TMemoryStream MsDfuFile;
        TMemoryStream MsHexFile;
        MsHexFile.LoadFromFile(hexFile);
        const TOutcome r = converter.IntelHex2DFUBin(0, MsDfuFile, MsHexFile);
        if (!r)
            return TConvertOutcome::From(r); // the partial container is dropped, not saved
        return Save(MsDfuFile, containerFile);
    } catch (const EZentrivo& e) {
        return Failure(e.Message());
    }
}
