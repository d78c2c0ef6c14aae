/*
 * Writes an application or a wipe file onto a USB stick and describes how each attempt ended in a
 * TStickWriteReport. CopyApplication and CreateWipeFile refuse what they can before the stick is
 * touched, then hand the bytes to WriteTarget. WriteTarget runs PrepareStick to find the root,
 * check the media and create the family folder, then writes through WriteFileToStick while passing
 * progress on. It fills every report, refused or not, with the stick root, the target path, and
 * the size and SHA-256 of the bytes. StickFailureReason narrows a failure using the volume's state
 * and the write's log detail.
 */
#include "usb/stick_writer.h"

#include "platform/file_paths.h"
#include "usb/usb_class.h"
#include "usb/usb_messages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

// Ok is derived from the kind, so a cancellation, a refusal or an error all give false.
TStickWriteReport TStickWriteReport::Make(TWriteOutcome kind, QString userText, QString logDetail) {
    TStickWriteReport r;
    r.Kind = kind;
    r.Ok = WroteFile(kind);
    r.UserText = std::move(userText);
    r.LogDetail = std::move(logDetail);
    return r;
}

// Only Copied and WipeCreated count as a file written; Cancelled does not.
bool WroteFile(TWriteOutcome kind) {
    return kind == TWriteOutcome::Copied || kind == TWriteOutcome::WipeCreated;
}

// Without a board page, the family written from is stK310.
tSystem FamilyWrittenFrom(std::optional<tSystem> boardPage) {
    return boardPage.value_or(stK310);
}

// The converter and the random source are held by reference. An empty locate callback means no
// stick is searched for, and an empty hasMedia means media is not checked.
TStickWriter::TStickWriter(tDFUFile& converter, TRandom16& random, TLocateStick locate,
                           TMediaCheck hasMedia)
    : FConverter(converter), FRandom(random), FLocate(std::move(locate)),
      FHasMedia(std::move(hasMedia)) {}

namespace {
bool ReadWholeFile(const QString& path, QByteArray& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// Both an empty string and the NoDrive marker mean no stick.
bool NoRoot(const QString& root) {
    return root.isEmpty() || root == TUsbClass::NoDrive;
}

// The reason a write to the stick failed, as far as the stick tells it; empty when unknown.
QString StickFailureReason(const QString& root, qint64 needed, const QString& detail) {
    // Tests run in order: a missing folder, or an invalid or unready volume, means the stick was
    // removed; then read-only, by the volume or the log text; then full, by free space below
    // needed or the log text. An empty result makes WithReason add nothing.
    if (!QFileInfo(root).isDir())
        return usbtext::StickRemoved;
    const QStorageInfo storage(root);
    if (!storage.isValid() || !storage.isReady())
        return usbtext::StickRemoved;
    if (storage.isReadOnly() || detail.contains(QLatin1String("Read-only"), Qt::CaseInsensitive))
        return usbtext::StickReadOnly;
    if (storage.bytesAvailable() < needed ||
        detail.contains(QLatin1String("No space"), Qt::CaseInsensitive))
        return usbtext::StickFull;
    return {};
}

// True when `path` is `folder` or lies anywhere below it.
bool LiesIn(const QString& path, const QString& folder) {
    // Walks from path up through its parents, comparing each with folder.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    for (QString p = path;;) {
        if (IsSameFilePath(p, folder))
            return true;
        const QString parent = QFileInfo(p).path();
        // Stops at a root whose parent is itself, or when a relative path runs out. With
        // "/media/s/K310/a.bin" and "/media/s", it compares the file, then "/media/s/K310", then
        // "/media/s", and returns true.
        if (parent == p || parent.isEmpty() || parent == QLatin1String("."))
            return false;
        p = parent;
    }
}

// The source on the stick itself, as written or through links.
bool IsOnStick(const QString& source, const QString& root) {
    const auto clean = [](const QString& p) {
        return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(p)).absoluteFilePath());
    };
    // canonicalFilePath is empty for a path that does not exist, and LiesIn returns false on an
    // empty argument.
    const QString stick = QFileInfo(root).canonicalFilePath();
    // Three tests: the plain absolute paths, the resolved source, and the resolved folder of the
    // source. The third catches a source reached through a linked folder even when the file itself
    // cannot be resolved.
    return LiesIn(clean(source), clean(root)) ||
           LiesIn(QFileInfo(source).canonicalFilePath(), stick) ||
           LiesIn(QFileInfo(QFileInfo(source).absolutePath()).canonicalFilePath(), stick);
}

// The reason goes on its own line; an empty reason leaves the text unchanged.
QString WithReason(const QString& text, const QString& reason) {
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}
} // namespace

// Returns nothing when the stick is ready. root is set on every path, so a refusal report can
// still name the stick.
std::optional<TStickWriteReport>
TStickWriter::PrepareStick(const TStickWriteRequest& request, const TUsbTarget& target,
                           TWriteOutcome failure, const QString& failureText, QString& root) {
    root = request.StickRoot;
    // The locate callback is asked only when the request names no stick.
    if (NoRoot(root) && FLocate)
        root = FLocate();
    // Without a stick the target path would fall back to a folder relative to wherever the
    // program runs.
    if (NoRoot(root))
        return TStickWriteReport::Make(TWriteOutcome::NoStickDetected, usbtext::NoStickDetected);
    // A pulled stick leaves its mount point behind on some systems; writing there would land
    // on the PC's own disk and be reported as copied.
    if (!QFileInfo(root).isDir() || (FHasMedia && !FHasMedia(root)))
        return TStickWriteReport::Make(failure, WithReason(failureText, usbtext::StickRemoved),
                                       root + QStringLiteral(": the stick is no longer there"));
    // The caller's text for the user; the folder's reason for the log.
    const TOutcome folder = PrepareFamilyFolder(root, target);
    // The folder's log detail both narrows the user's reason, with 0 bytes needed, and becomes the
    // report's log detail.
    if (!folder)
        return TStickWriteReport::Make(
            failure, WithReason(failureText, StickFailureReason(root, 0, folder.LogDetail)),
            folder.LogDetail);
    return std::nullopt;
}

TStickWriteReport TStickWriter::CopyApplication(const TStickWriteRequest& asked,
                                                const TStickWriteProgress& progress) {
    // The root is located on a copy of the request, so both the on-stick check and WriteTarget see
    // that root, and PrepareStick does not locate again.
    TStickWriteRequest request = asked;
    if (NoRoot(request.StickRoot) && FLocate)
        request.StickRoot = FLocate();
    const TUsbTarget target = UsbTargetFor(request.Family, request.PcbVersion);
    const QString& source = request.SourceFile;

    // Everything that can be refused is refused before the stick is touched. Another
    // family's application under this target would put the wrong firmware into a board.
    const std::optional<tSystem> owner = FamilyOfFile(source);
    // A file of unknown family passes; only a known, different family is refused.
    if (owner && *owner != target.Family)
        return TStickWriteReport::Make(
            TWriteOutcome::ForeignFile,
            usbtext::ForeignFile(QFileInfo(source).fileName(), SystemName(*owner),
                                 SystemName(target.Family)),
            source + QStringLiteral(": a ") + SystemName(*owner) + QStringLiteral(" file"));
    // A source lying on the target stick, directly or through links, is refused before anything is
    // read.
    if (!source.isEmpty() && !NoRoot(request.StickRoot) && IsOnStick(source, request.StickRoot))
        return TStickWriteReport::Make(
            TWriteOutcome::SourceOnStick, usbtext::SourceOnStick(QDir::toNativeSeparators(source)),
            source + QStringLiteral(": on the stick ") + request.StickRoot);
    // The bytes read here are the bytes written and the bytes the read-back compares.
    QByteArray content;
    // For V8800 the image built from the container is the content, so a container that cannot be
    // read or built ends as ContainerRejected.
    if (target.Family == stV8800) {
        QByteArray container;
        if (source.isEmpty())
            return TStickWriteReport::Make(TWriteOutcome::NoApplication, usbtext::NoApplication);
        if (!QFileInfo(source).isFile() || !ReadWholeFile(source, container))
            return TStickWriteReport::Make(
                TWriteOutcome::ContainerRejected,
                usbtext::ContainerUnreadable + QStringLiteral("\n\r") + source, source);
        const TResult<QByteArray> image = BuildV8800StickImage(
            container, request.SerialNumber, FConverter, FRandom, QFileInfo(source).fileName());
        if (!image)
            return TStickWriteReport::Make(TWriteOutcome::ContainerRejected, image.UserText,
                                           image.LogDetail);
        content = image.Value;
    } else {
        if (source.isEmpty() || !QFileInfo(source).isFile())
            return TStickWriteReport::Make(TWriteOutcome::NoApplication, usbtext::NoApplication);
        // A source that exists but cannot be read ends as CopyError, not NoApplication.
        if (!ReadWholeFile(source, content))
            return TStickWriteReport::Make(TWriteOutcome::CopyError, usbtext::FileCopyError,
                                           source + QStringLiteral(": cannot be read"));
    }
    return WriteTarget(request, target, content, TWriteOutcome::CopyError, usbtext::FileCopyError,
                       TWriteOutcome::Copied, usbtext::FileCopied, progress);
}

TStickWriteReport TStickWriter::CreateWipeFile(const TStickWriteRequest& request,
                                               const TStickWriteProgress& progress) {
    const TUsbTarget target = UsbTargetFor(request.Family, request.PcbVersion);
    // V8800 is refused before the stick is prepared.
    if (target.Family == stV8800)
        return TStickWriteReport::Make(TWriteOutcome::WipeRefused, usbtext::NoWipeForV8800);
    return WriteTarget(request, target, WipeFileContent(FRandom), TWriteOutcome::WipeError,
                       usbtext::WipeError, TWriteOutcome::WipeCreated, usbtext::WipeCreated,
                       progress);
}

TStickWriteReport TStickWriter::WriteTarget(const TStickWriteRequest& request,
                                            const TUsbTarget& target, const QByteArray& content,
                                            TWriteOutcome failure, const QString& failureText,
                                            TWriteOutcome success, const QString& successText,
                                            const TStickWriteProgress& progress) {
    // path stays empty when PrepareStick refuses, so those reports carry the root but no target
    // path.
    QString root;
    QString path;
    // Whatever the end, the history learns which stick and which bytes it was about.
    const auto told = [&](TStickWriteReport r) {
        r.StickRoot = root;
        r.TargetPath = path;
        r.ContentSize = content.size();
        // The hash is computed at every end, refusals included, so the history can record which
        // bytes were meant.
        r.ContentSha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
        return r;
    };
    if (auto refused = PrepareStick(request, target, failure, failureText, root))
        return told(*refused);
    path = StickPath(root, target.RelativePath);
    bool cancelled = false;
    TStickWriteProgress paced;
    // The callback is wrapped only when a caller's progress or the piece hook is set; otherwise an
    // empty callback is passed.
    if (progress || FPieceHook)
        paced = [&](qint64 done, qint64 total) {
            // The piece hook is not called for the opening report of zero bytes.
            if (FPieceHook && done > 0)
                FPieceHook(done);
            // Cancellation is recorded only when the caller's progress returns false; with no
            // progress callback the write is never cancelled.
            cancelled = progress && !progress(done, total);
            return !cancelled;
        };
    const TOutcome written = WriteFileToStick(path, content, root, paced);
    // A cancellation counts only if the write also failed; a write that completed despite a late
    // false ends as a success.
    if (!written && cancelled)
        return told(TStickWriteReport::Make(TWriteOutcome::Cancelled, usbtext::WriteCancelled,
                                            written.LogDetail));
    if (!written) {
        // The media test runs first, so a pulled stick is reported as removed even while its
        // folder still exists.
        const bool gone = FHasMedia && !FHasMedia(root);
        const QString reason = gone ? usbtext::StickRemoved
                                    : StickFailureReason(root, content.size(), written.LogDetail);
        return told(
            TStickWriteReport::Make(failure, WithReason(failureText, reason), written.LogDetail));
    }
    // Only a success carries WrittenPath, and it has no log detail.
    TStickWriteReport report = TStickWriteReport::Make(success, successText);
    report.WrittenPath = path;
    return told(report);
}
