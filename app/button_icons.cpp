/*
 * Gives the named main buttons icons. For each table entry it finds the button by object name,
 * then tries up to three theme icon names in order and falls back to the style's standard pixmap.
 * Entries whose button is not in the window are skipped. Icon size follows the style's tool bar
 * metric.
 */
#include "app/button_icons.h"

#include <QIcon>
#include <QStyle>
#include <QToolButton>

namespace {
struct TButtonIcon {
    const char* Button;
    const char* ThemeNames[3]; // freedesktop names, the first the theme has wins
    QStyle::StandardPixmap Fallback;
    bool UnderIcon; // ribbon buttons; the small ones keep the icon beside the text
};

constexpr TButtonIcon kIcons[] = {
    {"BrowseFileGB", {"document-open", "folder-open", nullptr}, QStyle::SP_DialogOpenButton, true},
    {"WriteWipeFileGB", {"edit-clear", "edit-delete", nullptr}, QStyle::SP_TrashIcon, true},
    {"USBWriteGB",
     {"media-removable", "drive-removable-media", "document-save"},
     QStyle::SP_DriveFDIcon,
     true},
    {"SendMailGB", {"mail-send", "document-send", nullptr}, QStyle::SP_ArrowForward, true},
    {"DropBoxConnectGB",
     {"folder-download", "emblem-downloads", "view-refresh"},
     QStyle::SP_BrowserReload,
     true},
    {"HelpGB", {"help-browser", "help-about", nullptr}, QStyle::SP_DialogHelpButton, false},
};

QIcon ThemedIcon(const TButtonIcon& b, const QStyle* style) {
    // A null name ends the list early, so an entry with two names stops at its third, empty slot.
    for (const char* name : b.ThemeNames) {
        if (!name)
            break;
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull())
            return icon;
    }
    return style->standardIcon(b.Fallback);
}
} // namespace

void SetMainButtonIcons(QWidget& window) {
    for (const TButtonIcon& b : kIcons) {
        auto* button = window.findChild<QToolButton*>(QString::fromLatin1(b.Button));
        if (!button)
            continue;
        button->setIcon(ThemedIcon(b, button->style()));
        // The side is the style's tool bar icon size, giving a square icon whatever the theme
        // icon's own sizes are.
        const int side = button->style()->pixelMetric(QStyle::PM_ToolBarIconSize);
        button->setIconSize(QSize(side, side));
        button->setToolButtonStyle(b.UnderIcon ? Qt::ToolButtonTextUnderIcon
                                               : Qt::ToolButtonTextBesideIcon);
    }
}
