// Linux backends: drives from the mount table, sysfs and udev; notifications from a udev
// monitor.
#include "platform/usb_devices.h"
#include "platform/usb_parse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <optional>

#include <libudev.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

// Opening failure gives an empty array, so a missing sysfs or proc file reads as no data.
QByteArray ReadSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A partition's "removable" flag lives on its disk, one folder up in sysfs.
bool BlockDeviceRemovable(int major, int minor) {
    // The sysfs entry is a link; resolving it gives the device's own folder, or an empty path for
    // an unknown device, which counts as not removable.
    const QString dev =
        QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor)).canonicalFilePath();
    if (dev.isEmpty())
        return false;
    QString disk = dev;
    // A partition's folder has a "partition" file and sits inside its disk's folder, so the flag
    // is read from the parent; a whole disk is read directly.
    if (QFileInfo::exists(dev + QStringLiteral("/partition")))
        disk = QFileInfo(dev).path();
    // Only the text "1" counts; an unreadable file yields empty, which is not removable.
    return ReadSmallFile(disk + QStringLiteral("/removable")).trimmed() == "1";
}

TUdevProperties PropertiesOf(udev_device* device) {
    TUdevProperties props;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device)) {
        const char* name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        // Nameless entries are skipped and a missing value becomes an empty string.
        if (name)
            props.insert(QString::fromUtf8(name), QString::fromUtf8(value ? value : ""));
    }
    return props;
}

// Roots are compared in this form, so "/media/stick/" finds the mount point "/media/stick".
QString Normal(const QString& root) {
    return QDir::cleanPath(QDir::fromNativeSeparators(root));
}

class TLinuxDriveProvider : public TDriveProvider {
public:
    // When udev_new fails FUdev stays null; Volume then answers from the mount table alone, with
    // no label.
    TLinuxDriveProvider() : FUdev(udev_new()) {}
    ~TLinuxDriveProvider() override {
        if (FUdev)
            udev_unref(FUdev);
    }

    // The mount table is read again on every call; nothing is cached.
    QStringList RemovableDrives() override {
        QStringList roots;
        for (const TMountEntry& m : Mounts())
            roots << m.MountPoint;
        return roots;
    }

    QString VolumeLabel(const QString& root) override { return Volume(root).Label; }
    QString FileSystemName(const QString& root) override { return Volume(root).FileSystem; }

    // -1 when the root is not a current removable mount or statvfs fails; otherwise blocks times
    // fragment size, so 1,000,000 blocks of 4096 bytes give 4,096,000,000.
    qint64 DiskSize(const QString& root) override {
        if (!Find(root))
            return -1;
        struct statvfs st {};
        if (statvfs(QFile::encodeName(Normal(root)).constData(), &st) != 0)
            return -1;
        return qint64(st.f_blocks) * qint64(st.f_frsize);
    }

private:
    QList<TMountEntry> Mounts() const {
        return RemovableMounts(
            ParseMountInfo(ReadSmallFile(QStringLiteral("/proc/self/mountinfo"))),
            BlockDeviceRemovable);
    }

    std::optional<TMountEntry> Find(const QString& root) const {
        for (const TMountEntry& m : Mounts())
            if (m.MountPoint == Normal(root))
                return m;
        return std::nullopt;
    }

    // The block device is looked up by the major and minor numbers from mountinfo; if that fails
    // the properties stay empty and VolumeFromUdev falls back to the mount's file system type.
    TVolumeInfo Volume(const QString& root) const {
        const auto m = Find(root);
        if (!m)
            return {};
        TUdevProperties props;
        if (FUdev) {
            if (udev_device* d =
                    udev_device_new_from_devnum(FUdev, 'b', makedev(m->Major, m->Minor))) {
                props = PropertiesOf(d);
                udev_device_unref(d);
            }
        }
        return VolumeFromUdev(props, m->FsType);
    }

    udev* FUdev;
};

class TLinuxDeviceMonitor : public TDeviceMonitor {
public:
    // Each failing step returns early and leaves FNotifier null, so the monitor exists but never
    // calls its handler.
    TLinuxDeviceMonitor() {
        FUdev = udev_new();
        if (!FUdev)
            return;
        FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
        if (!FMonitor)
            return;
        // The filter keeps only whole USB devices, so interfaces and partitions of the same device
        // raise no events of their own.
        if (udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(FMonitor) < 0)
            return;
        const int fd = udev_monitor_get_fd(FMonitor);
        if (fd < 0)
            return;
        FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The notifier fires on the event loop's thread when the netlink socket is readable; each
        // activation reads one device.
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Receive(); });
    }

    ~TLinuxDeviceMonitor() override {
        // The notifier goes first so no activation can reach Receive while the udev objects are
        // released.
        FNotifier.reset();
        if (FMonitor)
            udev_monitor_unref(FMonitor);
        if (FUdev)
            udev_unref(FUdev);
    }

    void SetHandler(TChangeHandler handler) override { FHandler = std::move(handler); }

private:
    void Receive() {
        udev_device* d = udev_monitor_receive_device(FMonitor);
        if (!d)
            return;
        // The action text is copied into the QByteArray before the device is unreferenced.
        const QByteArray action = udev_device_get_action(d);
        const TUsbDeviceStrings strings = UsbDeviceStringsFromUdev(PropertiesOf(d));
        udev_device_unref(d);
        // The device is read and dropped even without a handler, which keeps the socket drained.
        if (!FHandler)
            return;
        // Any other action, such as "change" or "bind", is ignored.
        if (action == "add")
            FHandler(TUsbChange::Arrival, strings);
        else if (action == "remove")
            FHandler(TUsbChange::Removal, strings);
    }

    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
    TChangeHandler FHandler;
};

} // namespace

std::unique_ptr<TDriveProvider> CreatePlatformDriveProvider() {
    return std::make_unique<TLinuxDriveProvider>();
}

std::unique_ptr<TDeviceMonitor> CreatePlatformDeviceMonitor() {
    return std::make_unique<TLinuxDeviceMonitor>();
}
