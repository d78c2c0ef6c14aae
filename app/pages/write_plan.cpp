// The plan of a page and what the window shows of it: one function, so the caption, the
// highlighted row, the line beside the write button and the write itself cannot disagree.
#include "app/pages/write_plan.h"

#include "catalogue/browse.h"
#include "catalogue/pc_listing.h"
#include "usb/stick_files.h"
#include "usb/usb_class.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

QString FileDateText(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("not found");
    return QLocale::system().toString(info.lastModified(), QLocale::ShortFormat);
}

bool NoStick(const QString& root) {
    return root.isEmpty() || root == TUsbClass::NoDrive;
}

QString NativeFolder(const QString& file) {
    return QDir::toNativeSeparators(FolderOfWithSeparator(file));
}

// "Selected - Main K310 from PC" for a catalogue file in the family's own folder, the
// file and its folder for anything else (a browsed folder, a container, a stick).
QString CaptionOf(const TWriteViewInput& in) {
    const tSystem s = *in.Page;
    const QString& source = in.Plan.SourceFile;
    if (source.isEmpty()) {
        QString what = SystemName(s);
        const TPcbVersionItems versions = SetupPCBVersion(s);
        if (in.PcbVersion >= 0 && in.PcbVersion < versions.Items.size())
            what += QStringLiteral(" PCB ") + versions.Items[in.PcbVersion];
        return QStringLiteral("No File Selected for ") + what;
    }
    const QFileInfo file(source);
    if (s != stV8800 && NormalPath(file.absolutePath()) == NormalPath(in.FamilyFolder)) {
        for (const tAppEntry& e : ApplicationTable(s, in.PcbVersion))
            if (QString::fromUtf8(e.FileName) == file.fileName())
                return QStringLiteral("Selected - ") + QString::fromUtf8(e.Description) +
                       QStringLiteral(" from PC");
    }
    return QStringLiteral("Selected File - [") + file.fileName() + QStringLiteral("] from Path [") +
           NativeFolder(source) + QLatin1Char(']');
}

// Two lines: the file (name whole, then its date and folder, so a narrow line loses the
// folder first), then the stick and the target.
QString PlanTextOf(const TWriteViewInput& in, const TUsbTarget& target) {
    const QString& source = in.Plan.SourceFile;
    QString text = source.isEmpty() ? QStringLiteral("Nothing selected to write")
                                    : QStringLiteral("Write %1 (%2) from %3")
                                          .arg(QFileInfo(source).fileName(), FileDateText(source),
                                               NativeFolder(source));
    text += QStringLiteral("\nto ") +
            (NoStick(in.Stick.Root) ? QStringLiteral("<no stick chosen>")
                                    : StickName(in.Stick.Root, in.Stick.Label)) +
            QStringLiteral(", ") + QDir::toNativeSeparators(target.RelativePath);
    if (*in.Page == stV8800)
        text += QStringLiteral(", serial ") +
                (in.Plan.Serial.isEmpty() ? QStringLiteral("0") : in.Plan.Serial);
    return text;
}

// The serial number of the V8800 plan; a refusal when the box holds no 32-bit number.
QString ReadSerial(const QString& text, quint32& serial) {
    serial = 0;
    if (text.isEmpty())
        return {};
    bool ok = false;
    serial = text.toUInt(&ok);
    if (ok)
        return {};
    bool digits = true;
    for (const QChar c : text)
        digits = digits && c.isDigit();
    return digits ? QStringLiteral("The serial number \"%1\" is too large.").arg(text)
                  : QStringLiteral("The serial number \"%1\" is not a number.").arg(text);
}

} // namespace

QString NormalPath(const QString& path) {
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

QString StickName(const QString& root, const QString& label) {
    return label.isEmpty() ? QDir::toNativeSeparators(root) : label;
}

QString WrittenLine(const QString& source, const QString& stickRoot, const QString& stickLabel,
                    const QString& targetRelativePath) {
    return QFileInfo(source).fileName() + QStringLiteral(" \u2192 ") +
           StickName(stickRoot, stickLabel) + QStringLiteral(", ") +
           QDir::toNativeSeparators(targetRelativePath);
}

TWriteView DeriveWriteView(const TWriteViewInput& in) {
    TWriteView v;
    v.NL9000Label = QStringLiteral("No File Selected");
    v.Request.Family = FamilyWrittenFrom(in.Page);
    v.Request.PcbVersion = in.PcbVersion;
    v.Request.StickRoot = in.Stick.Root;
    if (!in.Page)
        return v; // no board's plan: nothing is named, nothing is written
    const TWritePlan& plan = in.Plan;
    v.Request.SourceFile = plan.SourceFile;
    v.Caption = CaptionOf(in);
    const QString source = NormalPath(plan.SourceFile);
    for (int i = 0; !source.isEmpty() && i < in.Rows.Files.size(); ++i)
        if (NormalPath(in.Rows.Files[i]) == source) {
            v.HighlightRow = in.Rows.FirstRow + i;
            break;
        }
    v.PlanText = PlanTextOf(in, UsbTargetFor(v.Request.Family, in.PcbVersion));
    v.PlanToolTip = QDir::toNativeSeparators(plan.SourceFile);
    if (*in.Page == stV8800) {
        if (!plan.SourceFile.isEmpty())
            v.NL9000Label = QFileInfo(plan.SourceFile).fileName();
        v.Refusal = ReadSerial(plan.Serial, v.Request.SerialNumber);
    }
    v.WriteEnabled = in.Stick.WriteEnabled;
    return v;
}
