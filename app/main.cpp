// Zentrivo: firmware files for the boards, onto USB sticks.
#include "app/program.h"
#include "platform/desktop_look.h"
#include "platform/hive.h"
#include "platform/qt_user_dialogs.h"
#include "platform/system_services.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentrivo"));
    ApplyDesktopLook(app);
    // The desktop entry and themed icon the package installs; Windows takes the icon from the
    // program's resources instead.
    QApplication::setDesktopFileName(QStringLiteral("example.zentrivo.Zentrivo"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zentrivo")));
    TDesktopSystemServices system;
    TQtUserDialogs dialogs;
    std::unique_ptr<THive> hive = CreatePlatformHive();
    TProgramEnv env;
    env.System = &system;
    env.Registry = hive.get();
    env.Dialogs = &dialogs;
    return ProgramEntry(env);
}
