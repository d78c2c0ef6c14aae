/*
 * Works out where a firmware file goes on a USB stick and builds the bytes written there. The path
 * helpers join names below the stick's root. The serial number helpers reorder bytes for the V8800
 * image. BuildV8800StickImage chains the container check, the conversion, a serial check and a
 * trailing random word. WriteFileToStick passes content to the safe writer, in 1 MiB pieces when
 * progress is wanted.
 */
#include "usb/stick_files.h"

#include "formats/DFUFile.h"
#include "formats/memory_stream.h"
#include "platform/errors.h"
#include "platform/safe_write.h"
#include "usb/usb_messages.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

TUsbTarget UsbTargetFor(tSystem family, int pcbVersion) {
    TUsbTarget t;
    t.Family = family;
    // A family without a default PCB version (a negative value) always gets -1, whatever version
    // was passed in.
    t.PcbVersion = DefaultPcbVersion(family) < 0 ? -1 : pcbVersion;
    t.FolderName = UsbFolderNames(family);
    t.FileName = UsbTargetName(family, t.PcbVersion);
    t.RelativePath = UsbTargetRelativePath(family, t.PcbVersion);
    return t;
}

QString StickPath(const QString& root, const QString& relative) {
    // Backslashes become slashes, then cleanPath merges the doubled separator: "E:\" with
    // "K310_bin/x" gives "E:/K310_bin/x".
    return QDir::cleanPath(QDir::fromNativeSeparators(root) + QLatin1Char('/') + relative);
}

TOutcome PrepareFamilyFolder(const QString& root, const TUsbTarget& target) {
    const QString folder = StickPath(root, target.FolderName);
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo fi(folder);
    // A link in its place could lead anywhere off the stick: never follow or replace it.
    if (fi.isSymLink() || fi.isJunction())
        return TOutcome::Failure(QStringLiteral("%1 is a link; it is not followed").arg(shown),
                                 QStringLiteral("%1 is a link; it is not followed").arg(shown));
    if (fi.isDir())
        return TOutcome::Success();
    // One level only, below the root the user chose: the root itself is never created.
    if (QFileInfo(QDir::fromNativeSeparators(root)).isDir() &&
        QDir(QDir::fromNativeSeparators(root)).mkdir(target.FolderName))
        return TOutcome::Success();
    return TOutcome::Failure(QStringLiteral("%1 cannot be created").arg(shown),
                             QStringLiteral("%1 cannot be created").arg(shown));
}

std::optional<TStickApplication> StickApplicationFile(tSystem family, int pcbVersion, int index,
                                                      const QString& stickRoot) {
    const auto table = ApplicationTable(family, pcbVersion);
    // The V8800 is refused whatever its table holds, and an index outside the table is refused as
    // well.
    if (family == stV8800 || index < 0 || size_t(index) >= table.size())
        return std::nullopt;
    const tAppEntry& e = table[size_t(index)];
    return TStickApplication{QString::fromUtf8(e.Description),
                             StickPath(stickRoot, PCFolderNames(family) + QLatin1Char('/') +
                                                      QString::fromUtf8(e.FileName))};
}

quint16 TSystemRandom16::Next() {
    // bounded(65535u) gives 0 to 65534, so 65535 never occurs.
    return quint16(QRandomGenerator::global()->bounded(65535u));
}

QByteArray SerialNumberBytes(quint32 serial) {
    const auto b = [serial](int i) { return char((serial >> (8 * i)) & 0xFF); };
    QByteArray out;
    // For serial 0x44332211 the bytes are 0x22, 0x44, 0x11, 0x33.
    out.append(b(1)).append(b(3)).append(b(0)).append(b(2));
    return out;
}

quint32 V8800SerNum(quint32 serial) {
    const QByteArray b = SerialNumberBytes(serial);
    // These are the same bytes read back little-endian: 0x44332211 becomes 0x33114422.
    return quint32(quint8(b[0])) | quint32(quint8(b[1])) << 8 | quint32(quint8(b[2])) << 16 |
           quint32(quint8(b[3])) << 24;
}

namespace {
void AppendWord(QByteArray& out, quint16 v) {
    // The low byte is written first.
    out.append(char(v & 0xFF)).append(char(v >> 8));
}
} // namespace

QByteArray V8800StickImage(const QByteArray& convertedImage, TRandom16& random) {
    QByteArray image = convertedImage;
    AppendWord(image, random.Next());
    return image;
}

TResult<QByteArray> BuildV8800StickImage(const QByteArray& container, quint32 serial,
                                         tDFUFile& converter, TRandom16& random,
                                         const QString& shownName) {
    // The check reads one stream and the conversion reads a fresh one, so the check's read
    // position cannot shift the conversion's input.
    const TMemoryStream MsDfuFile(container);
    const TOutcome check = CheckContainer(MsDfuFile, shownName);
    if (!check)
        return TResult<QByteArray>::From(check);
    TMemoryStream in(container);
    TMemoryStream MsHexFile;
    try {
        converter.DFUBin2IntelHex(V8800SerNum(serial), in, MsHexFile);
    } catch (const EZentrivo& e) {
        // Only this exception type becomes a failure; any other exception from the converter
        // propagates to the caller.
        return TResult<QByteArray>::Failure(e.Message(), e.Message());
    }
    const QByteArray converted = MsHexFile.Bytes();
    // The board reads its serial number from the first four bytes; never write an image
    // that does not carry the one the user typed.
    if (!converted.startsWith(SerialNumberBytes(serial)))
        return TResult<QByteArray>::Failure(usbtext::FileCopyError,
                                            QStringLiteral("converted image lacks the serial"));
    return TResult<QByteArray>::Success(V8800StickImage(converted, random));
}

QByteArray WipeFileContent(TRandom16& random) {
    QByteArray out;
    out.reserve(2000);
    // This gives 2000 bytes, two per value.
    for (int i = 0; i < 1000; ++i)
        AppendWord(out, random.Next());
    return out;
}

TOutcome WriteFileToStick(const QString& targetPath, const QByteArray& content,
                          const QString& stickRoot, const TStickWriteProgress& progress) {
    // Compared before the rename: content that does not read back never replaces the old file.
    TSafeWriteOptions options;
    options.ReadBack = true;
    options.ConfineTo = stickRoot;
    // Without a callback the whole content goes to the safe writer in a single call.
    if (!progress)
        return SafeWriteFile(targetPath, content, options);
    const qint64 size = content.size();
    const auto cancelled = [&] {
        return TOutcome::Failure(QStringLiteral("cancelled"),
                                 QDir::toNativeSeparators(targetPath) +
                                     QStringLiteral(": the write was cancelled"));
    };
    // The total is twice the size because the copy and the read-back each count once.
    if (!progress(0, 2 * size)) // the size, before the stick is touched
        return cancelled();
    bool stopped = false;
    // Pacing and read-back progress are set only on this path, after the first progress call.
    options.PaceToDevice = true;
    options.ReadBackProgress = [&](qint64 readBack) {
        // Read-back bytes follow the copied ones, so they are reported after an offset of the full
        // size.
        stopped = !progress(size + readBack, 2 * size);
        return !stopped;
    };
    TSafeFileWriter writer(targetPath, options);
    if (TOutcome opened = writer.Open(); !opened)
        return opened;
    // In pieces, so the progress moves and a cancel is seen within one piece.
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 at = 0; at < size; at += kPiece) {
        if (!writer.Write(content.constData() + at, qMin(kPiece, size - at)))
            return writer.Commit(); // the first failure, the temporary file removed
        // For 2.5 MiB of content this reports 1, 2 and then 2.5 MiB, each out of 5 MiB.
        if (!progress(qMin(at + kPiece, size), 2 * size)) {
            writer.Cancel();
            return cancelled();
        }
    }
    TOutcome committed = writer.Commit();
    // When the callback stopped the read-back, the commit fails and is reported as a cancel, not
    // as a write failure.
    return !committed && stopped ? cancelled() : committed;
}
