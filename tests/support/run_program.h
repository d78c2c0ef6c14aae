#pragma once

#include "support/host_bridge.h"
#include "support/host_paths.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a program to its end (a minute at most); its exit code, -1 when it did not end
// normally. What it printed (both channels) goes to `output` when one is given. A Linux helper
// started from a test built for Windows (under Wine) gets Unix paths.
inline int RunProgram(const QString& program, const QStringList& args,
                      QByteArray* output = nullptr) {
#ifdef _WIN32
    if (!IsOwnProgram(program))
        return RunHostProgram(HostProgram(program), HostArgs(args), output, 60000);
#endif
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    const QByteArray printed = p.readAll();
    if (output)
        *output = printed;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline int RunProgram(const QString& program, const QStringList& args, QString* output) {
    QByteArray printed;
    const int code = RunProgram(program, args, &printed);
    *output = QString::fromUtf8(printed);
    return code;
}
