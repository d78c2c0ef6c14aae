// The write history's side of the stick writer: every write and wipe, whatever its end,
// leaves one record before the writer returns.
#include "usb/stick_writer.h"

#include "platform/system_services.h"
#include "platform/volume_identity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Only the computer's name is asked for here.
class TComputer final : public TPlatformSystemServices {
public:
    bool OpenUrl(const QString&) override { return false; }
};

// The catalogue's text for a source file, looked up by its name: first in the table of the
// chosen PCB version, then in the family's other tables.
QString CatalogueDescription(tSystem family, int pcbVersion, const QString& source) {
    const QString name = QFileInfo(source).fileName();
    if (name.isEmpty())
        return {};
    const auto find = [&](int pcb) -> QString {
        for (const tAppEntry& e : ApplicationTable(family, pcb))
            if (name.compare(QString::fromUtf8(e.FileName), Qt::CaseInsensitive) == 0)
                return QString::fromUtf8(e.Description);
        return {};
    };
    if (QString d = find(pcbVersion); !d.isEmpty())
        return d;
    for (int pcb = 0; pcb < PcbVersionCaptions(family).size(); ++pcb)
        if (QString d = find(pcb); !d.isEmpty())
            return d;
    return {};
}

QString PcbCaption(tSystem family, int pcbVersion) {
    const QStringList captions = PcbVersionCaptions(family);
    return pcbVersion >= 0 && pcbVersion < captions.size() ? captions[pcbVersion] : QString();
}

// Size and SHA-256 of a file on the PC; -1 and empty when it cannot be read.
void DigestFile(const QString& path, qint64& size, QString& sha256) {
    QFile f(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return;
    size = f.size();
    sha256 = QString::fromLatin1(hash.result().toHex());
}

QString OutcomeOf(TWriteOutcome kind) {
    if (WroteFile(kind))
        return QStringLiteral("written");
    if (kind == TWriteOutcome::Cancelled)
        return QStringLiteral("cancelled");
    // These reached the stick and failed there; every other end was refused before it.
    if (kind == TWriteOutcome::CopyError || kind == TWriteOutcome::WipeError)
        return QStringLiteral("failed");
    return QStringLiteral("refused");
}

QString OneLine(QString text) {
    text.replace(QLatin1String("\n\r"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.simplified();
}

TWriteRecord RecordOf(const QString& action, const TStickWriteRequest& request,
                      const TStickWriteReport& report) {
    const TUsbTarget target = UsbTargetFor(request.Family, request.PcbVersion);
    TWriteRecord r;
    const QDateTime now = QDateTime::currentDateTime();
    r.Time = now.toUTC();
    r.UtcOffsetSeconds = now.offsetFromUtc();
    r.ComputerName = TComputer().ComputerName();
    r.UserName = CurrentUserName();
    r.Action = action;
    r.Family = SystemName(target.Family);
    r.PcbVersion = PcbCaption(target.Family, target.PcbVersion);
    if (action == QLatin1String("write")) {
        r.Description = CatalogueDescription(target.Family, target.PcbVersion, request.SourceFile);
        r.SourcePath =
            request.SourceFile.isEmpty()
                ? QString()
                : QDir::toNativeSeparators(QFileInfo(request.SourceFile).absoluteFilePath());
        DigestFile(request.SourceFile, r.SourceSize, r.SourceSha256);
    }
    QString root = report.StickRoot.isEmpty() ? request.StickRoot : report.StickRoot;
    if (root == QLatin1String("-"))
        root.clear();
    if (!root.isEmpty()) {
        r.StickRoot = QDir::toNativeSeparators(root);
        if (QFileInfo(root).isDir()) {
            const TVolumeIdentity id = VolumeIdentityOf(root);
            r.StickLabel = id.Label;
            r.VolumeId = id.VolumeId;
        }
        r.TargetPath = QDir::toNativeSeparators(
            report.TargetPath.isEmpty() ? StickPath(root, target.RelativePath) : report.TargetPath);
    }
    if (report.ContentSize >= 0) {
        r.TargetSize = report.ContentSize;
        r.TargetSha256 = QString::fromLatin1(report.ContentSha256.toHex());
    }
    if (target.Family == stV8800 && action == QLatin1String("write"))
        r.SerialNumber = request.SerialNumber;
    r.Outcome = OutcomeOf(report.Kind);
    if (!WroteFile(report.Kind)) {
        r.Reason = OneLine(report.UserText);
        if (!report.LogDetail.isEmpty())
            r.Reason += QStringLiteral(" (") + OneLine(report.LogDetail) + QLatin1Char(')');
    }
    return r;
}

} // namespace

TStickWriteReport TStickWriter::WriteApplication(const TStickWriteRequest& request,
                                                 const TStickWriteProgress& progress) {
    return Recorded(QStringLiteral("write"), request, CopyApplication(request, progress));
}

TStickWriteReport TStickWriter::WriteWipeFile(const TStickWriteRequest& request,
                                              const TStickWriteProgress& progress) {
    return Recorded(QStringLiteral("wipe"), request, CreateWipeFile(request, progress));
}

TStickWriteReport TStickWriter::Recorded(const QString& action, const TStickWriteRequest& request,
                                         TStickWriteReport report) const {
    if (!FHistory)
        return report;
    const TOutcome kept = FHistory->Append(RecordOf(action, request, report));
    if (!kept) {
        // The stick holds what the report says; only the record is missing, and the user
        // must know that before relying on the history.
        report.UserText +=
            QStringLiteral("\nThe write history could not be updated: ") + kept.UserText;
        report.LogDetail +=
            (report.LogDetail.isEmpty() ? QString() : QStringLiteral("; ")) + kept.LogDetail;
    }
    return report;
}
