#pragma once

#include <QString>

class QApplication;
class QPalette;

// What the desktop says about light or dark, as found on this computer.
struct TDesktopHints {
    QString GtkTheme;       // $GTK_THEME, e.g. "Adwaita:dark"
    QString ColorScheme;    // gsettings org.gnome.desktop.interface color-scheme
    QString GtkSettingsIni; // the text of the user's gtk-3.0/settings.ini
};

// Whether the hints ask for dark windows: a ":dark" or "-dark" theme, the "prefer-dark"
// scheme, or gtk-application-prefer-dark-theme.
bool PrefersDark(const TDesktopHints& hints);
// The hints of this session (Linux desktops; elsewhere empty).
TDesktopHints ReadDesktopHints();

// A dark palette for the Fusion style, readable at every role.
QPalette DarkFusionPalette();

// The program's look: on Windows the native style; elsewhere Fusion with the desktop's
// palette, made dark when the desktop asks for dark and its theme gave a light one.
void ApplyDesktopLook(QApplication& app);
