#pragma once

#include "support/host_paths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// Under Wine a Linux program started by a test built for Windows comes back without a process
// handle and without the pipes QProcess made: tests/support/host_bridge.py runs it and
// carries its streams and exit code over a loopback connection instead. Only Windows builds
// use this; on Linux the tests start their helpers with QProcess directly.
class THostBridge {
public:
    // Starts `program` (a Linux program, Unix paths in `args`) through the bridge, in "run" or
    // "serve" mode; false when the bridge never called back.
    bool Start(const char* mode, const QString& program, const QStringList& args,
               int timeoutMs = 60000) {
        if (!ListenForBridge())
            return false;
        const QStringList bridgeArgs =
            QStringList{QStringLiteral(ZENTRIVO_SOURCE_DIR "/tests/support/host_bridge.py"),
                        QString::number(FServer.serverPort()), QString::fromLatin1(mode), program} +
            args;
        if (!QProcess::startDetached(QStringLiteral("/usr/bin/python3"), bridgeArgs))
            return false;
        // Under Wine a wait may end early without a connection: wait again until the time is up.
        const QDeadlineTimer deadline(timeoutMs);
        while (!FServer.hasPendingConnections() && !deadline.hasExpired())
            FServer.waitForNewConnection(100);
        if (!FServer.hasPendingConnections())
            return false;
        FSocket.reset(FServer.nextPendingConnection());
        FServer.close();
        return FSocket != nullptr;
    }

    QTcpSocket* Socket() { return FSocket.get(); }

    // Everything the other side sends until it closes the connection (or the time is up).
    QByteArray ReadToEnd(int timeoutMs) {
        QByteArray all;
        const QDeadlineTimer deadline(timeoutMs);
        while (FSocket && FSocket->state() == QAbstractSocket::ConnectedState &&
               !deadline.hasExpired()) {
            FSocket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            all += FSocket->readAll();
        }
        if (FSocket)
            all += FSocket->readAll();
        return all;
    }

    // Closes our side: a served program's input ends; waits for the bridge to finish.
    void Close(int timeoutMs = 3000) {
        if (!FSocket)
            return;
        FSocket->disconnectFromHost();
        if (FSocket->state() != QAbstractSocket::UnconnectedState)
            FSocket->waitForDisconnected(timeoutMs);
        FSocket.reset();
    }

private:
    // Under Wine a listen can report success and a port while nothing listens there (seen
    // after a few dozen loopback connections in one program): the bridge's connection is
    // then refused and the test waits out its whole time. A connection of our own proves the
    // port is open; otherwise listen anew.
    bool ListenForBridge() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            FServer.close();
            if (!FServer.listen(QHostAddress::LocalHost))
                continue;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, FServer.serverPort());
            const bool reached = probe.waitForConnected(3000);
            probe.abort();
            if (!reached)
                continue;
            const QDeadlineTimer deadline(3000);
            while (!FServer.hasPendingConnections() && !deadline.hasExpired())
                FServer.waitForNewConnection(100);
            delete FServer.nextPendingConnection(); // the probe's, never the bridge's
            return true;
        }
        return false;
    }

    QTcpServer FServer;
    std::unique_ptr<QTcpSocket> FSocket;
};

// Runs a Linux program to its end through the bridge: its exit code (-1 when it did not end
// in time) and what it printed.
inline int RunHostProgram(const QString& program, const QStringList& args, QByteArray* output,
                          int timeoutMs) {
    THostBridge bridge;
    if (!bridge.Start("run", program, args, timeoutMs))
        return -1;
    const QByteArray all = bridge.ReadToEnd(timeoutMs);
    bridge.Close();
    const int eol = all.indexOf('\n');
    if (eol < 0)
        return -1;
    if (output)
        *output = all.mid(eol + 1);
    bool ok = false;
    const int code = all.left(eol).toInt(&ok);
    return ok ? code : -1;
}
