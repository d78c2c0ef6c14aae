/*
 * Builds a read-only report of the target files a USB stick holds for each family, and identifies
 * each file by its content. ReportStick walks every family, and ReportStickFamily looks up each
 * PCB version's target name on the stick and hashes the file. For V8800 it then reads the serial
 * number out of the image and searches the PC folder for the container that converts to the same
 * payload. Other families match the hash against a table of the PC folder's catalogue files, built
 * once on first need. WrittenHere ties a file to the newest history record that wrote the same
 * bytes under that name onto the same stick, and What turns the gathered fields into the grid's
 * text.
 */
#include "usb/stick_report.h"

#include "catalogue/pc_listing.h"
#include "formats/DFUFile.h"
#include "formats/memory_stream.h"
#include "usb/stick_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// Hashes the device from its current position to its end. An empty string means the read failed,
// and callers treat that as unreadable.
QString Sha256Of(QIODevice& device) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&device) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

// Empty when the file cannot be opened or read, the same signal Sha256Of gives.
QString Sha256OfFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? Sha256Of(f) : QString();
}

// What a hash maps to: the catalogue entry's text, the caption of its PCB version (empty for a
// family without versions), and the PC file's path.
struct TPcMatch {
    QString Description;
    QString PcbVersion;
    QString Path;
};

// Every catalogue file of the family found in its PC folder, by content.
QHash<QString, TPcMatch> PcFilesByContent(const QString& productFolder, tSystem family) {
    QHash<QString, TPcMatch> out;
    const QString folder = productFolder + QLatin1Char('/') + PCFolderNames(family);
    const QStringList captions = PcbVersionCaptions(family);
    // A family without PCB version captions still gets one pass, asking ApplicationTable for pcb
    // -1. Three captions give passes 0, 1 and 2.
    const int versions = captions.isEmpty() ? 1 : int(captions.size());
    for (int v = 0; v < versions; ++v) {
        const int pcb = captions.isEmpty() ? -1 : v;
        for (const tAppEntry& e : ApplicationTable(family, pcb)) {
            const QString path = folder + QLatin1Char('/') + QString::fromUtf8(e.FileName);
            // Catalogue entries whose file is not in the folder are skipped, so the table holds
            // only files that are present.
            if (!QFileInfo(path).isFile())
                continue;
            const QString sha = Sha256OfFile(path);
            // The first file seen with a given hash keeps the entry. If two versions list
            // identical files, the lower version's caption is the one reported.
            if (!sha.isEmpty() && !out.contains(sha))
                out.insert(sha, {QString::fromUtf8(e.Description),
                                 pcb < 0 ? QString() : captions[pcb], path});
        }
    }
    return out;
}

// The container in the V8800 PC folder whose image has the same payload (the image
// without its serial number bytes and its two random trailing bytes).
QString ContainerOfImage(const QString& productFolder, const QByteArray& image) {
    // A 20-byte image, for example, keeps bytes 4 to 17, which is 14 bytes.
    const QByteArray payload = image.mid(4, image.size() - 6);
    const QDir folder(productFolder + QLatin1Char('/') + PCFolderNames(stV8800));
    // Files are tried in name order, so when two containers match, the first by name is returned.
    for (const QFileInfo& fi : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (!fi.fileName().endsWith(AppFileExtensions(stV8800), Qt::CaseInsensitive))
            continue;
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray container = f.readAll();
        // A container that fails CheckContainer is skipped before any conversion is tried.
        if (!CheckContainer(TMemoryStream(container)))
            continue;
        tDFUFile converter; // one per container: it carries state from call to call
        TMemoryStream in(container);
        TMemoryStream hex;
        try {
            // A conversion that throws EZentrivo only drops this container; the search goes on
            // with the next one.
            converter.DFUBin2IntelHex(0, in, hex);
        } catch (const EZentrivo&) {
            continue;
        }
        // The converted output's first four bytes are left out, and the rest must equal the
        // payload exactly.
        if (hex.Bytes().mid(4) == payload)
            return fi.filePath();
    }
    // Empty when no container matches; What then reports that the container is not in the PC
    // folder.
    return {};
}

// The newest record that wrote exactly these bytes under this name onto this stick.
std::optional<TWriteRecord> WrittenHere(const TStickReportInput& input,
                                        const TStickFileReport& file) {
    // Normalised once, so that each record's root can be compared with it.
    const QString root = NormalRoot(input.StickRoot);
    std::optional<TWriteRecord> found;
    for (const TWriteRecord& r : input.History) {
        // A record qualifies only if it was written, its target hash equals the file's, and its
        // target file name equals the stick file's name ignoring case. Native separators are
        // converted first so that a Windows path still yields its file name.
        if (!r.Written() || r.TargetSha256 != file.Sha256 ||
            QFileInfo(QDir::fromNativeSeparators(r.TargetPath))
                    .fileName()
                    .compare(file.TargetName, Qt::CaseInsensitive) != 0)
            continue;
        // Volume ids decide when both sides have one. Otherwise the normalised roots must match,
        // so a record without a volume id can still count.
        const bool sameStick = !input.VolumeId.isEmpty() && !r.VolumeId.isEmpty()
                                   ? r.VolumeId == input.VolumeId
                                   : NormalRoot(r.StickRoot) == root;
        // Using >= lets a later record with the same time replace an earlier one.
        if (sameStick && (!found || r.Time >= found->Time))
            found = r;
    }
    return found;
}

// Every PCB version's target name of the family, each once.
QList<QPair<int, QString>> TargetNames(tSystem family) {
    QList<QPair<int, QString>> out;
    const QStringList captions = PcbVersionCaptions(family);
    // Without captions there is a single entry with pcb -1; otherwise there is one entry per
    // caption index, in caption order.
    if (captions.isEmpty())
        return {{-1, UsbTargetName(family, -1)}};
    for (int v = 0; v < captions.size(); ++v)
        out.append({v, UsbTargetName(family, v)});
    return out;
}

} // namespace

QString UnknownStickFileText() {
    return QStringLiteral("Unknown \u2014 not in the PC folder");
}

// Anything shorter than 6 bytes, or without ':' at offset 4 where the Intel HEX data must start,
// is not an image.
std::optional<quint32> SerialNumberOfImage(const QByteArray& image) {
    if (image.size() < 6 || image[4] != ':')
        return std::nullopt;
    // For file bytes 11 22 33 44 at offsets 0 to 3, the result is 0x22441133: byte 2 is lowest,
    // then byte 0, then byte 3, and byte 1 is highest.
    const auto b = [&image](int i) { return quint32(quint8(image[i])); };
    // File order b1, b3, b0, b2.
    return b(2) | b(0) << 8 | b(3) << 16 | b(1) << 24;
}

// Precedence: a Problem replaces everything. Otherwise the catalogue description (with its PCB
// version in brackets) comes first, then the serial number with its container, then text taken
// from the write record.
QString TStickFileReport::What(const QLocale& locale) const {
    if (!Problem.isEmpty())
        return Problem;
    QString text;
    if (!Description.isEmpty())
        text = PcbVersion.isEmpty()
                   ? Description
                   : Description + QStringLiteral(" (") + PcbVersion + QLatin1Char(')');
    else if (SerialNumber)
        text = QStringLiteral("Serial %1").arg(*SerialNumber) +
               (Container.isEmpty() ? QStringLiteral(", container not in the PC folder")
                                    : QStringLiteral(" from ") + QFileInfo(Container).fileName());
    // A write record always appends when it was written. It supplies the main text only when the
    // content identified nothing: "Wipe file" for a wipe, otherwise the record's description,
    // otherwise the source file name.
    if (Written) {
        if (text.isEmpty())
            text =
                Written->Action == QLatin1String("wipe")
                    ? QStringLiteral("Wipe file")
                    : (!Written->Description.isEmpty()
                           ? Written->Description
                           : QFileInfo(QDir::fromNativeSeparators(Written->SourcePath)).fileName());
        // Converted to local time, so the date and time follow the PC's clock and the given
        // locale's formats.
        const QDateTime local = Written->Time.toLocalTime();
        text += QStringLiteral(", written here on ") +
                locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                locale.toString(local.time(), LongTimeFormatWithoutZone(locale));
    }
    return text.isEmpty() ? UnknownStickFileText() : text;
}

// Each target name is tried at most once, in TargetNames order, and only names present on the
// stick give an entry.
QList<TStickFileReport> ReportStickFamily(const TStickReportInput& input, tSystem family) {
    QList<TStickFileReport> files;
    // Hashed once, and only when needed.
    std::optional<QHash<QString, TPcMatch>> pcFiles; // hashed once, and only when needed
    for (const auto& [pcb, name] : TargetNames(family)) {
        const QString relative = UsbFolderNames(family) + QLatin1Char('/') + name;
        const QString path = StickPath(input.StickRoot, relative);
        const QFileInfo fi(path);
        // A dangling link does not exist but is still reported, as a problem entry. A folder
        // bearing the target name is skipped silently.
        if (!fi.exists() && !fi.isSymLink())
            continue;
        if (fi.isDir())
            continue;
        TStickFileReport r;
        r.Family = family;
        r.TargetPcbVersion = pcb;
        r.TargetName = name;
        r.Path = path;
        // A link could lead off the stick: it is named, never followed.
        if (fi.isSymLink() || !fi.isFile()) {
            r.Problem = QStringLiteral("Not a file (a link or a device); not followed");
            files.append(r);
            continue;
        }
        r.Size = fi.size();
        r.Modified = fi.lastModified();
        r.DosDateTime = PackDosDateTime(r.Modified);
        QFile f(path);
        QByteArray image;
        if (f.open(QIODevice::ReadOnly)) {
            // V8800 reads the whole image into memory, because the serial number and the container
            // search need its bytes; other families stream into the hash. The error check catches
            // a readAll that stopped early.
            if (family == stV8800) {
                image = f.readAll();
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(image);
                r.Sha256 = f.error() == QFileDevice::NoError
                               ? QString::fromLatin1(hash.result().toHex())
                               : QString();
            } else {
                r.Sha256 = Sha256Of(f);
            }
        }
        // This covers both a failed open and a failed read; the text comes from the file's own
        // error string.
        if (r.Sha256.isEmpty()) {
            r.Problem = QStringLiteral("Cannot be read: ") + f.errorString();
            files.append(r);
            continue;
        }
        if (family == stV8800) {
            r.SerialNumber = SerialNumberOfImage(image);
            // The container search, which converts every container in the folder, runs only when
            // the bytes parsed as an image.
            if (r.SerialNumber)
                r.Container = ContainerOfImage(input.ProductFolder, image);
        } else {
            // The PC folder is hashed on the family's first readable file and reused for the rest
            // of this call.
            if (!pcFiles)
                pcFiles = PcFilesByContent(input.ProductFolder, family);
            if (const auto it = pcFiles->constFind(r.Sha256); it != pcFiles->cend()) {
                r.Description = it->Description;
                r.PcbVersion = it->PcbVersion;
                r.PcFile = it->Path;
            }
        }
        // History is matched for every readable file, including those the PC folder did not
        // identify.
        r.Written = WrittenHere(input, r);
        files.append(r);
    }
    return files;
}

// Families come in kSystems order, each with its files in target order; the list is empty when no
// family has a target file on the stick.
QList<TStickFileReport> ReportStick(const TStickReportInput& input) {
    QList<TStickFileReport> all;
    for (tSystem s : kSystems)
        all += ReportStickFamily(input, s);
    return all;
}
