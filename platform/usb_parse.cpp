/*
 * Turns captured system texts into drive and device data: mountinfo lines into mount entries, udev
 * property dumps into a hash, udev escapes into text, Linux file system names into Windows
 * spellings, and device paths and drive masks into their parts. None of it touches the system, so
 * each piece runs on a given text. The Linux drive provider chains ParseMountInfo, RemovableMounts
 * and VolumeFromUdev; its monitor uses UsbDeviceStringsFromUdev.
 */
#include "platform/usb_parse.h"

#include <QRegularExpression>

namespace {

// mountinfo writes a blank and similar bytes as a backslash with three octal digits: "\040"
// becomes a space.
QString DecodeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash not followed by three octal digits is copied as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = oct.size() == 3;
            for (char d : oct)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(oct.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // Bytes are gathered first and decoded as UTF-8 at the end, so a name escaped byte by byte
    // comes back whole.
    return QString::fromUtf8(out);
}

QString Prop(const TUdevProperties& p, const char* key) {
    return p.value(QLatin1String(key));
}

// udev's *_ENC value decoded, else the plain value with its '_' stand-ins for blanks.
QString Readable(const TUdevProperties& p, const char* encKey, const char* plainKey) {
    // The escaped form is preferred; the plain one has "Flash_Disk" turned into "Flash Disk".
    const QString enc = Prop(p, encKey);
    if (!enc.isEmpty())
        return DecodeUdevEnc(enc).trimmed();
    QString plain = Prop(p, plainKey);
    return plain.replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
}

} // namespace

QList<TMountEntry> ParseMountInfo(const QByteArray& text) {
    QList<TMountEntry> result;
    for (const QByteArray& rawLine : text.split('\n')) {
        // "36 35 8:17 / /media/stick rw shared:1 - vfat /dev/sdb1 rw" splits into eleven fields
        // with the dash at index 7; the dash is searched from 6, where the optional fields begin.
        const QList<QByteArray> f = rawLine.trimmed().split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super
        const qsizetype dash = f.indexOf(QByteArray("-"), 6);
        // Ten fields is the shortest line with no optional fields; a line missing the type or
        // source after the dash, or a blank line, is skipped.
        if (f.size() < 10 || dash < 6 || dash + 2 >= f.size())
            continue;
        const QList<QByteArray> dev = f[2].split(':');
        if (dev.size() != 2)
            continue;
        bool okMaj = false, okMin = false;
        TMountEntry e;
        // "8:17" gives major 8 and minor 17; a non-numeric part drops the whole line.
        e.Major = dev[0].toInt(&okMaj);
        e.Minor = dev[1].toInt(&okMin);
        if (!okMaj || !okMin)
            continue;
        e.Root = DecodeMountField(f[3]);
        e.MountPoint = DecodeMountField(f[4]);
        e.FsType = DecodeMountField(f[dash + 1]);
        e.Source = DecodeMountField(f[dash + 2]);
        result.append(e);
    }
    return result;
}

QList<TMountEntry> RemovableMounts(const QList<TMountEntry>& mounts,
                                   const std::function<bool(int, int)>& isRemovable) {
    QList<TMountEntry> visible;
    for (const TMountEntry& m : mounts) {
        // A later mount on the same point hides the earlier one, whatever its device.
        visible.removeIf([&](const TMountEntry& v) { return v.MountPoint == m.MountPoint; });
        visible.append(m);
    }
    QList<TMountEntry> result;
    // Root "/" keeps whole file systems and drops bind mounts of subfolders; major 0 drops
    // anonymous devices such as tmpfs before isRemovable is asked.
    for (const TMountEntry& m : visible)
        if (m.Root == QLatin1String("/") && m.Major != 0 && isRemovable(m.Major, m.Minor))
            result.append(m);
    return result;
}

TUdevProperties ParseUdevProperties(const QByteArray& text) {
    TUdevProperties props;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        // "E:ID_FS_TYPE=vfat" yields the key ID_FS_TYPE.
        if (line.startsWith("E:"))
            line = line.mid(2);
        const qsizetype eq = line.indexOf('=');
        // A line without '=' or with an empty key is skipped; a repeated key keeps its last value.
        if (eq <= 0)
            continue;
        props.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return props;
}

QString DecodeUdevEnc(const QString& text) {
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        // "My\x20Stick" becomes "My Stick"; a backslash not followed by 'x' and two hex digits is
        // copied as it stands.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// vfat with version FAT32 gives "FAT32", vfat with no or another version gives "FAT", fuseblk
// gives "NTFS", and an unknown type such as "ext4" is returned unchanged.
QString WindowsFileSystemName(const QString& fsType, const QString& fsVersion) {
    const QString t = fsType.toLower();
    if (t == QLatin1String("vfat") || t == QLatin1String("msdos")) {
        const QString v = fsVersion.toUpper();
        if (v == QLatin1String("FAT32") || v == QLatin1String("FAT16") ||
            v == QLatin1String("FAT12"))
            return v;
        return QStringLiteral("FAT");
    }
    if (t == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    if (t == QLatin1String("ntfs") || t == QLatin1String("ntfs3") || t == QLatin1String("fuseblk"))
        return QStringLiteral("NTFS");
    if (t == QLatin1String("udf"))
        return QStringLiteral("UDF");
    if (t == QLatin1String("iso9660"))
        return QStringLiteral("CDFS");
    return fsType;
}

TVolumeInfo VolumeFromUdev(const TUdevProperties& props, const QString& mountFsType) {
    TVolumeInfo v;
    // The plain label is taken as udev gives it, without the underscore replacement Readable does.
    v.Label = Prop(props, "ID_FS_LABEL_ENC").isEmpty()
                  ? Prop(props, "ID_FS_LABEL")
                  : DecodeUdevEnc(Prop(props, "ID_FS_LABEL_ENC"));
    const QString type = Prop(props, "ID_FS_TYPE");
    // Without a udev type the mount's type is used with no version, so a vfat stick then reads
    // "FAT".
    v.FileSystem = type.isEmpty() ? WindowsFileSystemName(mountFsType, QString())
                                  : WindowsFileSystemName(type, Prop(props, "ID_FS_VERSION"));
    return v;
}

TUsbDeviceStrings UsbDeviceStringsFromUdev(const TUdevProperties& props) {
    TUsbDeviceStrings s;
    // What Windows keeps as the device description: the product's name.
    s.DevType = Prop(props, "ID_MODEL_FROM_DATABASE");
    if (s.DevType.isEmpty())
        s.DevType = Readable(props, "ID_MODEL_ENC", "ID_MODEL");
    s.DriverName = Prop(props, "DRIVER");
    // The vendor name from the hardware database is preferred over the one the device reports.
    const QString vendor = Prop(props, "ID_VENDOR_FROM_DATABASE").isEmpty()
                               ? Readable(props, "ID_VENDOR_ENC", "ID_VENDOR")
                               : Prop(props, "ID_VENDOR_FROM_DATABASE");
    const QString model = Readable(props, "ID_MODEL_ENC", "ID_MODEL");
    // The trim removes the blank left by an empty vendor or model, so a missing vendor gives just
    // the model.
    s.FriendlyName = QStringList({vendor, model}).join(QLatin1Char(' ')).trimmed();
    return s;
}

TUsbDevicePathIds SplitUsbDevicePath(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('#'));
    if (parts.size() < 3)
        return {};
    // "\\?\USB#VID_1234&PID_5678#ABC1#{...}" gives "VID_1234&PID_5678" and "ABC1".
    return {parts[1], parts[2]};
}

bool MatchesInstanceMask(const QString& keyName, const QString& instanceId) {
    // An empty instance id matches nothing, since every key name starts with the empty string.
    return !instanceId.isEmpty() && keyName.startsWith(instanceId, Qt::CaseInsensitive);
}

QString DriveMaskLetter(quint32 mask) {
    // mask & (mask - 1) clears the lowest set bit, so a non-zero result means more than one bit is
    // set.
    if (mask == 0 || (mask & (mask - 1)) != 0)
        return QString();
    // 0x10 is bit 4 and gives "E:"; a single bit from 26 to 31 finds no letter and gives empty.
    for (int bit = 0; bit < 26; ++bit)
        if (mask == (quint32(1) << bit))
            return QString(QChar(u'A' + bit)) + QLatin1Char(':');
    return QString();
}
