#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Removable drives and USB device notifications, as the operating system reports them.
// A drive is named by its root: "E:\" on Windows, the mount point elsewhere.

class TDriveProvider {
public:
    virtual ~TDriveProvider() = default;
    // Roots of the removable drives in the order the system lists them. Throws EZentrivo
    // when the system's answer cannot be read at all.
    virtual QStringList RemovableDrives() = 0;
    // Volume label of the drive; empty when the drive cannot be read.
    virtual QString VolumeLabel(const QString& root) = 0;
    // File system name as Windows spells it ("FAT32", "FAT16", "NTFS"); empty when unreadable.
    virtual QString FileSystemName(const QString& root) = 0;
    // Total size of the drive in bytes; -1 when the drive cannot be read (no media).
    virtual qint64 DiskSize(const QString& root) = 0;
};

// The three texts that describe a USB device that came or went.
struct TUsbDeviceStrings {
    QString DevType;
    QString DriverName;
    QString FriendlyName;
    bool operator==(const TUsbDeviceStrings&) const = default;
};

enum class TUsbChange { Arrival, Removal };

// Follows arrivals and removals of USB devices (any device, not only storage). Handlers run
// on the thread that runs the event loop.
class TDeviceMonitor {
public:
    using TChangeHandler = std::function<void(TUsbChange, const TUsbDeviceStrings&)>;
    virtual ~TDeviceMonitor() = default;
    virtual void SetHandler(TChangeHandler handler) = 0;
};

// The real backends of this platform. The monitor needs a running Qt event loop; when the
// system cannot deliver notifications it is created anyway and simply stays silent.
std::unique_ptr<TDriveProvider> CreatePlatformDriveProvider();
std::unique_ptr<TDeviceMonitor> CreatePlatformDeviceMonitor();
