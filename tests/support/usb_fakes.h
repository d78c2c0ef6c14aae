#pragma once

#include "platform/usb_devices.h"

#include <QList>

// Sticks for tests: each stick is a folder with a label, a file system name and a size.
class FolderDriveProvider : public TDriveProvider {
public:
    struct Stick {
        QString Root;
        QString Label;
        QString FileSystem;
        qint64 Size = -1; // -1: a drive without media
    };
    void Insert(Stick stick); // replaces a stick with the same root
    void Remove(const QString& root);
    QList<Stick> Sticks;

    QStringList RemovableDrives() override;
    QString VolumeLabel(const QString& root) override;
    QString FileSystemName(const QString& root) override;
    qint64 DiskSize(const QString& root) override;

private:
    const Stick* Find(const QString& root) const;
};

// A monitor the test fires by hand.
class ManualDeviceMonitor : public TDeviceMonitor {
public:
    void SetHandler(TChangeHandler handler) override { FHandler = std::move(handler); }
    void Fire(TUsbChange change, const TUsbDeviceStrings& strings = {}) {
        if (FHandler)
            FHandler(change, strings);
    }

private:
    TChangeHandler FHandler;
};
