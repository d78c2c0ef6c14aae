// Cold start: time from process start to the main window shown (offscreen), with an empty
// product folder and with every catalogue file present. Runs itself as the child process so
// loading the libraries counts; the about box's splash countdown is left out.
//   cold_start_bench [RUNS]
#include "app/main_window.h"
#include "app/program.h"
#include "catalogue/catalogue.h"
#include "platform/hive.h"
#include "platform/qt_user_dialogs.h"
#include "platform/system_services.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// This runs in the spawned process. It times from before QApplication is built to the window being
// shown, and prints "shown <microseconds>" for RunChild to parse.
int Child(int argc, char** argv) {
    QElapsedTimer inProcess;
    inProcess.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentrivo"));
    TDesktopSystemServices system;
    TQtUserDialogs dialogs;
    std::unique_ptr<THive> hive = CreatePlatformHive();
    TProgramEnv env;
    env.System = &system;
    env.Registry = hive.get();
    env.Dialogs = &dialogs;
    // Without the about box, the splash countdown is left out of the time.
    env.ShowAboutBox = false;
    // The event loop is replaced. The window is shown, one round of events is processed so the
    // show is handled, and 0 is returned without entering a loop, so ProgramEntry ends straight
    // after.
    env.RunLoop = [&](TMainFrm& main, TOKRightDlg&, TAboutBox&) {
        main.show();
        QCoreApplication::processEvents();
        std::printf("shown %lld\n", static_cast<long long>(inProcess.nsecsElapsed() / 1000));
        std::fflush(stdout);
        return 0;
    };
    return ProgramEntry(env);
}

// Every application file of the catalogue, under the folders the pages scan.
void FillProductFolder(const QString& documents) {
    const QString product = TDeployment::Compiled().ProductFolderIn(documents);
    const QByteArray body(64 * 1024, '\x5A');
    // For each family and each PCB version, with at least one when there are no captions, every
    // application file is written with 64 KiB. A name shared between versions is simply rewritten,
    // and any short write aborts.
    for (int s = 0; s < kSystemCount; ++s) {
        const tSystem family = static_cast<tSystem>(s);
        const int versions = std::max<qsizetype>(1, PcbVersionCaptions(family).size());
        const QString folder = product + QLatin1Char('/') + PCFolderNames(family);
        QDir().mkpath(folder);
        for (int v = 0; v < versions; ++v) {
            for (const tAppEntry& e : ApplicationTable(family, v)) {
                QFile f(folder + QLatin1Char('/') + QString::fromUtf8(e.FileName));
                if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
                    qFatal("cannot write %s", qPrintable(f.fileName()));
            }
        }
    }
}

struct Sample {
    double Total;     // ms, process start to window shown
    double InProcess; // ms, main() to window shown
};

Sample RunChild(const QString& self, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders point into the temporary folder, so settings and the named mutex
    // (in the runtime folder when MutexFolder is empty) stay apart from the real account.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(self, {QStringLiteral("--child")});
    // This waits until a whole line has arrived or 30 seconds pass with no output. The total is
    // taken here, so the child's shutdown is not counted.
    while (!p.canReadLine() && p.waitForReadyRead(30000)) {
    }
    const double total = t.nsecsElapsed() / 1e6;
    const QByteArray line = p.readLine().trimmed();
    p.waitForFinished(30000);
    if (!line.startsWith("shown "))
        qFatal("child failed: %s %s", line.constData(), p.readAllStandardError().constData());
    // For example, "shown 123456" gives "123456" microseconds, which becomes 123.456 ms.
    return {total, line.mid(6).toDouble() / 1000.0};
}

void Report(const char* name, const QString& self, const QString& home, int runs) {
    // This warm-up run is discarded.
    RunChild(self, home); // first start creates the folder tree and settings
    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(RunChild(self, home));
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.Total < b.Total; });
    // After sorting by Total this takes index size/2, which is 5 of 10 runs, the upper of the two
    // middles. Its InProcess value comes from that same sample.
    const Sample& median = samples[samples.size() / 2];
    std::printf("%-28s median %6.1f ms (in main %6.1f ms)   min %6.1f ms   max %6.1f ms\n", name,
                median.Total, median.InProcess, samples.front().Total, samples.back().Total);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return Child(argc, argv);
    // A non-numeric argument gives 0 from atoi, which is raised to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir empty, filled;
    for (const QTemporaryDir* d : {&empty, &filled}) {
        const QString run = d->path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QDir().mkpath(d->path() + QStringLiteral("/Documents")); // as on a desktop account
        // The runtime folder is made owner-only, as Qt expects of XDG_RUNTIME_DIR.
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    FillProductFolder(filled.path() + QStringLiteral("/Documents"));
    std::printf("process start to main window shown, offscreen, %d runs each\n", runs);
    Report("empty product folder", self, empty.path(), runs);
    Report("every catalogue file present", self, filled.path(), runs);
    return 0;
}
