/*
 * Sets the program's look once at start-up. ApplyDesktopLook chooses the style; outside Windows it
 * then reads the window colour the theme gave. Only when that colour is light does it call
 * ReadDesktopHints, which gathers the GTK_THEME variable, the user's gtk-3.0 settings file and the
 * GNOME color-scheme setting. PrefersDark turns those hints into a yes or no, and a yes installs
 * DarkFusionPalette. On Windows the native style is set by name, and no hints are read.
 */
#include "platform/desktop_look.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>

// The checks run in order and the first one that decides wins. A GTK_THEME of "Adwaita:dark"
// returns true before the scheme is looked at. A scheme holding "prefer-light" returns false even
// when settings.ini asks for dark.
bool PrefersDark(const TDesktopHints& hints) {
    // Lowercased so that ":DARK" and "-Dark" match as well.
    const QString theme = hints.GtkTheme.toLower();
    if (theme.endsWith(QLatin1String(":dark")) || theme.contains(QLatin1String("-dark")))
        return true;
    if (hints.ColorScheme.contains(QLatin1String("prefer-dark")))
        return true;
    // Only a scheme that names neither preference, such as "'default'" or an empty one when
    // gsettings was not run, falls through to the settings-file checks.
    if (hints.ColorScheme.contains(QLatin1String("prefer-light")))
        return false;
    // Multiline makes ^ and $ match at each line of the ini text.
    // "gtk-application-prefer-dark-theme = true" matches; a value of 0 or false does not.
    static const QRegularExpression preferDark(
        QStringLiteral("^\\s*gtk-application-prefer-dark-theme\\s*=\\s*(1|true)\\s*$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // Matches a theme name ending in "-dark" that stands alone on its line, e.g.
    // "gtk-theme-name=Adwaita-dark".
    static const QRegularExpression darkTheme(
        QStringLiteral("^\\s*gtk-theme-name\\s*=\\s*\\S*-dark\\s*$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return preferDark.match(hints.GtkSettingsIni).hasMatch() ||
           darkTheme.match(hints.GtkSettingsIni).hasMatch();
}

TDesktopHints ReadDesktopHints() {
    TDesktopHints hints;
#ifndef _WIN32
    hints.GtkTheme = qEnvironmentVariable("GTK_THEME");
    QFile ini(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
              QStringLiteral("/gtk-3.0/settings.ini"));
    // A file of 65536 bytes or more is never opened, so an oversized settings file is not read
    // whole. A file that cannot be opened leaves the text empty.
    if (ini.size() < 65536 && ini.open(QIODevice::ReadOnly))
        hints.GtkSettingsIni = QString::fromUtf8(ini.readAll());
    // Only on a desktop session, and never waiting long for it.
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (!gsettings.isEmpty() && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        QProcess p;
        p.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("color-scheme")});
        // Waits at most one second. On a timeout or a crash the process is killed and ColorScheme
        // stays empty. The output keeps its quotes (e.g. "'prefer-dark'"), which the contains()
        // checks in PrefersDark allow for.
        if (p.waitForFinished(1000) && p.exitStatus() == QProcess::NormalExit)
            hints.ColorScheme = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        else
            p.kill();
    }
#endif
    return hints;
}

QPalette DarkFusionPalette() {
    QPalette p;
    const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
    const QColor disabled(0x80, 0x80, 0x80), highlight(0x35, 0x84, 0xe4);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x54));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x48));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x2a));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x78, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb4, 0x96, 0xff));
    // In the Disabled group, text and button labels turn grey and the highlight dims, so disabled
    // widgets stay distinct from enabled ones on the dark background.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return p;
}

void ApplyDesktopLook(QApplication& app) {
#ifdef _WIN32
    // The native style is Qt's default there; asked for by name so nothing overrides it.
    if (QStyle* native = QStyleFactory::create(QStringLiteral("windowsvista")))
        app.setStyle(native);
#else
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    // A desktop theme that already gave a dark palette (KDE) is kept as it is.
    const bool themeIsLight = QApplication::palette().color(QPalette::Window).lightness() > 128;
    // Short-circuit: the desktop hints, and so the gsettings process, are read only when the theme
    // is light.
    if (themeIsLight && PrefersDark(ReadDesktopHints()))
        app.setPalette(DarkFusionPalette());
#endif
}
