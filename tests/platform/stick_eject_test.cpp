// Eject through UDisks2: real D-Bus messages on a private bus to a small stand-in for the
// UDisks2 service (tests/platform/udisks_standin.py), never to the machine's own.
#include "platform/stick_eject.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A bus of our own: a dbus-daemon started for the test and stopped with it.
struct PrivateBus {
    // Runs dbus-daemon as a child process; the destructor kills it and waits up to five seconds.
    QProcess Daemon;
    // Stays empty when dbus-daemon is not found, does not start, or prints no line; the tests skip
    // on empty.
    QString Address;

    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // --print-address=1 writes the bus address to standard output as the first line, and
        // --nofork keeps the daemon as this child so killing it stops the bus.
        Daemon.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (!Daemon.waitForStarted(10000))
            return;
        // Waits until a whole line is available or twenty seconds pass without new data.
        while (!Daemon.canReadLine() && Daemon.waitForReadyRead(20000)) {
        }
        Address = QString::fromUtf8(Daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        Daemon.kill();
        Daemon.waitForFinished(5000);
    }
};

// The stand-in, serving one stick mounted at `mount`.
struct UDisksStandIn {
    QProcess Process;
    bool Ready = false;

    UDisksStandIn(const QString& address, const QString& mount, const QString& log, bool busy) {
        QStringList args = {QStringLiteral(ZENTRIVO_SOURCE_DIR "/tests/platform/udisks_standin.py"),
                            "--address",
                            address,
                            "--mount",
                            mount,
                            "--log",
                            log};
        if (busy)
            args << "--busy";
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QStringLiteral("/usr/bin/python3"), args);
        while (!Process.canReadLine() && Process.waitForReadyRead(20000)) {
        }
        // Ready only when the first line is exactly "ready"; the test asserts it before ejecting.
        Ready = Process.readLine().trimmed() == "ready";
    }
    ~UDisksStandIn() {
        Process.kill();
        Process.waitForFinished(5000);
    }
};

QStringList LogLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

const QString kMount = QStringLiteral("/media/tech/ZENTRIVO STICK");
const QString kBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdz1");
const QString kDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Test_Stick");

TEST(StickEject, UnmountsThenPowersOffOrPassesOnTheRefusal) {
    PrivateBus bus;
    if (bus.Address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    struct Case {
        const char* Name;
        bool Busy;
        QString Root;
        bool Ok;
        QStringList Log;
        const char* Reason; // part of the user's text on failure
    };
    // "ejected" passes the mount with a trailing slash and expects the unmount before the
    // power-off; "busy" expects only the refused unmount; "unknown stick" expects no call at all.
    const std::vector<Case> cases = {
        {"ejected",
         false,
         kMount + "/",
         true,
         {"unmount " + kBlock, "poweroff " + kDrive + " unmounted"},
         ""},
        {"busy", true, kMount, false, {"unmount refused"}, "target is busy"},
        {"unknown stick", false, "/media/tech/OTHER", false, {}, "does not know"},
    };
    for (const Case& c : cases) {
        QTemporaryDir t;
        const QString log = t.filePath("calls.log");
        UDisksStandIn udisks(bus.Address, kMount, log, c.Busy);
        ASSERT_TRUE(udisks.Ready) << c.Name;
        const TOutcome out = EjectStickThroughUDisks(bus.Address, c.Root);
        EXPECT_EQ(out.Ok, c.Ok) << c.Name << ": " << out.UserText.toStdString();
        EXPECT_EQ(LogLines(log), c.Log) << c.Name;
        if (!c.Ok) {
            EXPECT_TRUE(out.UserText.startsWith("The stick could not be ejected")) << c.Name;
            EXPECT_TRUE(out.UserText.contains(c.Reason))
                << c.Name << ": " << out.UserText.toStdString();
        }
    }
}

TEST(StickEject, NoDiskServiceOnTheBus) {
    PrivateBus bus;
    if (bus.Address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    const TOutcome out = EjectStickThroughUDisks(bus.Address, kMount);
    EXPECT_FALSE(out.Ok);
    EXPECT_TRUE(out.UserText.contains("does not answer")) << out.UserText.toStdString();
    EXPECT_FALSE(out.LogDetail.isEmpty());
}

} // namespace
