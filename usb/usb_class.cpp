/*
 * Adapts a drive provider and a device monitor into one watcher. Monitor events go to the
 * insertion or removal handler. Drive queries pass through to the provider, except that "-" or an
 * empty root is answered here without asking it. A drive counts as having media only while the
 * provider reports a size above 0.
 */
#include "usb/usb_class.h"

#include "platform/usb_parse.h"

#include <QDir>
#include <QRegularExpression>

const QString TUsbClass::NoDrive = QStringLiteral("-");

TUsbClass::TUsbClass(TDriveProvider& drives, TDeviceMonitor& monitor)
    : FDrives(drives), FMonitor(monitor) {
    FMonitor.SetHandler(
        [this](TUsbChange change, const TUsbDeviceStrings& strings) { Changed(change, strings); });
}

TUsbClass::~TUsbClass() {
    // The monitor's handler is a lambda holding this, so it is cleared here to keep the monitor
    // from calling into a destroyed watcher.
    FMonitor.SetHandler({});
}

void TUsbClass::Changed(TUsbChange change, const TUsbDeviceStrings& s) {
    // Only an arrival goes to FOnUsbInsertion; every other change goes to FOnUsbRemoval.
    const TOnUsbChangeEvent& handler =
        change == TUsbChange::Arrival ? FOnUsbInsertion : FOnUsbRemoval;
    if (handler)
        handler(this, s.DevType, s.DriverName, s.FriendlyName);
}

void TUsbClass::GetDiskDrives(QStringList& ADriveList) const {
    ADriveList.clear();
    ADriveList = FDrives.RemovableDrives();
}

QString TUsbClass::GetVolumeName(const QString& DriveLetter) const {
    return FDrives.VolumeLabel(DriveLetter);
}

QString TUsbClass::GetFirstDiskDrive() const {
    for (const QString& root : FDrives.RemovableDrives()) {
        if (FDrives.DiskSize(root) <= 0)
            continue;
        // Drive letters are answered in capitals; mount points stay as they are.
        static const QRegularExpression letterRoot(QStringLiteral("^[a-z]:"));
        // A letter root such as "e:/" becomes "E:/". A mount point such as "/media/x" does not
        // match and is returned unchanged.
        if (letterRoot.match(root).hasMatch())
            return root.left(1).toUpper() + root.mid(1);
        return root;
    }
    return NoDrive;
}

QString TUsbClass::FindDiskDriveByVolumeName(const QString& AVolumeName) const {
    QString found;
    for (const QString& root : FDrives.RemovableDrives())
        if (FDrives.VolumeLabel(root) == AVolumeName)
            found = root;
    return found;
}

QString TUsbClass::DriverLetter(quint32 aUM) {
    return DriveMaskLetter(aUM);
}

quint16 TUsbClass::DriverNumber(QChar Drv) {
    // Counts from 'A' (code 65): 'A' gives 0 and 'C' gives 2.
    return quint16(Drv.unicode() - 65);
}

qint64 TUsbClass::DiskSize(const QString& root) const {
    if (root == NoDrive || root.isEmpty())
        return -1;
    return FDrives.DiskSize(root);
}

QString TUsbClass::FileSystemName(const QString& root) const {
    if (root == NoDrive || root.isEmpty())
        return QString();
    return FDrives.FileSystemName(root);
}

bool TUsbClass::HasMedia(const QString& root) const {
    // Both sides are compared after converting separators and cleaning the path, so "E:\" matches
    // a listed "E:/". A root that is not listed at all gives false.
    const QString wanted = QDir::cleanPath(QDir::fromNativeSeparators(root));
    for (const QString& r : FDrives.RemovableDrives())
        if (QDir::cleanPath(QDir::fromNativeSeparators(r)) == wanted)
            return FDrives.DiskSize(r) > 0;
    return false;
}
