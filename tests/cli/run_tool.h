#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs zentrivo-tool and collects what it printed. On Windows the console's text mode ends
// each line with CR LF, as Windows programs do; the tests compare lines, so CR LF reads as LF.
struct ToolResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

inline ToolResult
RunTool(const QStringList& args, const QString& workDir = QString(),
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(ZENTRIVO_TOOL_PATH), args);
    p.waitForFinished(120000);
    auto text = [](QByteArray bytes) {
#ifdef _WIN32
        bytes.replace("\r\n", "\n");
#endif
        return QString::fromUtf8(bytes);
    };
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            text(p.readAllStandardOutput()), text(p.readAllStandardError())};
}
