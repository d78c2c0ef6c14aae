// Eject through UDisks2 over D-Bus: unmount the stick's file system, then power the drive
// off, as the desktop's "safely remove" does.
#include "platform/stick_eject.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QUuid>
#include <QVariantMap>
#include <algorithm>

namespace {

// These are the UDisks2 bus name, the object manager's path, and the three interfaces whose
// properties and methods are used below.
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRootPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
constexpr int kCallTimeoutMs = 120000; // an unmount waits for the stick's caches to drain

// Makes a root and a reported mount point compare as equal strings: cleaned, with forward slashes
// and no trailing slash except on "/" itself, so "/media/u/STICK/" becomes "/media/u/STICK".
QString Normal(const QString& path) {
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// One object from the service: its path, and each interface it has mapped to that interface's
// properties.
struct TUDisksObject {
    QString Path;
    QMap<QString, QVariantMap> Interfaces;
};

// Mount points come as arrays of NUL-terminated byte strings.
QStringList MountPoints(const QVariant& value) {
    QStringList out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QByteArray bytes;
        arg >> bytes;
        // Without chopping the terminator, the string would carry a NUL and never equal the
        // normalized root.
        if (bytes.endsWith('\0'))
            bytes.chop(1);
        out << Normal(QString::fromLocal8Bit(bytes));
    }
    arg.endArray();
    return out;
}

QList<TUDisksObject> ManagedObjects(const QDBusMessage& reply) {
    QList<TUDisksObject> out;
    // The reply is a map from object path to a map from interface name to properties. Each
    // beginMap or beginMapEntry must be closed at the same nesting for the argument to read on
    // correctly.
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        TUDisksObject o;
        QDBusObjectPath path;
        arg.beginMapEntry();
        arg >> path;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString name;
            QVariantMap props;
            arg.beginMapEntry();
            arg >> name >> props;
            arg.endMapEntry();
            o.Interfaces.insert(name, props);
        }
        arg.endMap();
        arg.endMapEntry();
        o.Path = path.path();
        out.append(o);
    }
    arg.endMap();
    return out;
}

// Objects without a Block interface or without a Drive property give an empty path.
QString DrivePathOf(const TUDisksObject& o) {
    return o.Interfaces.value(kBlock)
        .value(QStringLiteral("Drive"))
        .value<QDBusObjectPath>()
        .path();
}

// The service's error as the user reads it: its message, which names the cause
// ("target is busy"), and the error's name for the log.
TOutcome Refused(const QString& step, const QDBusMessage& reply) {
    // The step goes into the user's text, while the log detail is the error's name followed by the
    // same message.
    const QString message =
        reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return TOutcome::Failure(
        QStringLiteral("The stick could not be ejected (%1): %2").arg(step, message),
        reply.errorName() + QStringLiteral(": ") + message);
}

TOutcome Eject(QDBusConnection& bus, const QString& root) {
    const QString mountPoint = Normal(root);
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kRootPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    // One snapshot of every object, taken before the unmount, serves both the lookup of the file
    // system and the later checks on its drive.
    const QDBusMessage objects = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (objects.type() != QDBusMessage::ReplyMessage)
        return Refused(QStringLiteral("the disk service does not answer"), objects);
    const QList<TUDisksObject> all = ManagedObjects(objects);
    const TUDisksObject* fs = nullptr;
    // There is no break, so when several file systems list the mount point, the last one in the
    // reply is taken.
    for (const TUDisksObject& o : all)
        if (o.Interfaces.contains(kFilesystem) &&
            MountPoints(o.Interfaces.value(kFilesystem).value(QStringLiteral("MountPoints")))
                .contains(mountPoint))
            fs = &o;
    if (!fs)
        return TOutcome::Failure(
            QStringLiteral("The stick could not be ejected: the system does not know a "
                           "removable file system mounted at %1")
                .arg(QDir::toNativeSeparators(root)),
            mountPoint + QStringLiteral(": no UDisks2 file system has this mount point"));
    // Read from the snapshot before unmounting, because the drive is still needed afterwards.
    const QString drive = DrivePathOf(*fs);

    QDBusMessage unmount =
        QDBusMessage::createMethodCall(kService, fs->Path, kFilesystem, QStringLiteral("Unmount"));
    // Unmount and PowerOff each take an options dictionary; here it is empty.
    unmount << QVariantMap();
    const QDBusMessage unmounted = bus.call(unmount, QDBus::Block, kCallTimeoutMs);
    if (unmounted.type() != QDBusMessage::ReplyMessage)
        return Refused(QStringLiteral("unmount"), unmounted);

    // An empty path or "/" is taken to mean there is no drive.
    if (drive.isEmpty() || drive == QLatin1String("/"))
        return TOutcome::Success(); // unmounted; there is no drive to power off
    // Another file system of the same drive still mounted would lose its data.
    for (const TUDisksObject& o : all)
        if (&o != fs && DrivePathOf(o) == drive && o.Interfaces.contains(kFilesystem) &&
            !MountPoints(o.Interfaces.value(kFilesystem).value(QStringLiteral("MountPoints")))
                 .isEmpty())
            return TOutcome::Failure(
                QStringLiteral("The stick's file system was unmounted, but the stick holds "
                               "another mounted file system and was not powered off"),
                o.Path + QStringLiteral(" is still mounted"));
    // A missing drive object or a missing CanPowerOff property counts as able to power off, so the
    // call is still tried and the service decides.
    const auto driveProps = std::find_if(all.cbegin(), all.cend(),
                                         [&](const TUDisksObject& o) { return o.Path == drive; });
    if (driveProps != all.cend() &&
        !driveProps->Interfaces.value(kDrive).value(QStringLiteral("CanPowerOff"), true).toBool())
        return TOutcome::Success(); // unmounted; this drive cannot be powered off
    QDBusMessage powerOff =
        QDBusMessage::createMethodCall(kService, drive, kDrive, QStringLiteral("PowerOff"));
    powerOff << QVariantMap();
    const QDBusMessage off = bus.call(powerOff, QDBus::Block, kCallTimeoutMs);
    if (off.type() != QDBusMessage::ReplyMessage)
        return Refused(QStringLiteral("power off"), off);
    return TOutcome::Success();
}

} // namespace

TOutcome EjectStickThroughUDisks(const QString& busAddress, const QString& root) {
    if (busAddress.isEmpty()) {
        // The shared system bus connection is used as it is and is not disconnected.
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return TOutcome::Failure(
                QStringLiteral("The stick could not be ejected: the system bus cannot be reached"),
                bus.lastError().message());
        return Eject(bus, root);
    }
    // A connection of its own, closed again, so a test bus never lingers.
    const QString name = QStringLiteral("zentrivo-eject-") + QUuid::createUuid().toString();
    TOutcome result;
    {
        // The UUID makes each call's connection name unique. The connection object lives only in
        // this block, so it is gone before the name is disconnected, which happens whether or not
        // it connected.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        result = bus.isConnected()
                     ? Eject(bus, root)
                     : TOutcome::Failure(QStringLiteral("The stick could not be ejected: the "
                                                        "bus cannot be reached"),
                                         bus.lastError().message());
    }
    QDBusConnection::disconnectFromBus(name);
    return result;
}

// An empty address selects the system bus.
TOutcome EjectStick(const QString& root) {
    return EjectStickThroughUDisks({}, root);
}
