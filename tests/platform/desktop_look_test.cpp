// The program's look: which desktops ask for dark windows, a dark palette that stays
// readable, and the style chosen for this system.
#include "platform/desktop_look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(DesktopLook, DarkIsWhatTheDesktopAsksFor) {
    struct Case {
        const char* Name;
        TDesktopHints Hints;
        bool Dark;
    };
    // Each hint set holds a GTK_THEME value, a quoted GNOME colour-scheme value and settings.ini
    // text. The GNOME "prefer-light" case shows that this value wins over a dark ini.
    const Case cases[] = {
        {"nothing known", {}, false},
        {"GTK_THEME dark variant", {"Adwaita:dark", {}, {}}, true},
        {"GTK_THEME dark theme", {"Arc-Dark", {}, {}}, true},
        {"GTK_THEME light", {"Adwaita", {}, {}}, false},
        {"GNOME prefers dark", {{}, "'prefer-dark'", {}}, true},
        {"GNOME default", {{}, "'default'", {}}, false},
        {"GNOME prefers light over a dark ini",
         {{}, "'prefer-light'", "[Settings]\ngtk-application-prefer-dark-theme=1\n"},
         false},
        {"ini prefers dark",
         {{}, {}, "[Settings]\ngtk-application-prefer-dark-theme = true\n"},
         true},
        {"ini prefers light", {{}, {}, "[Settings]\ngtk-application-prefer-dark-theme=0\n"}, false},
        {"ini dark theme name", {{}, {}, "[Settings]\ngtk-theme-name=Yaru-dark\n"}, true},
        {"ini light theme name", {{}, {}, "[Settings]\ngtk-theme-name=Yaru\n"}, false},
        {"dark only in a comment", {{}, {}, "# gtk-application-prefer-dark-theme=1\n"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrefersDark(c.Hints), c.Dark) << c.Name;
}

// Text on its background stays readable in every group, disabled text included.
TEST(DesktopLook, DarkPaletteKeepsTextReadable) {
    const QPalette p = DarkFusionPalette();
    // Distance between HSL lightness values, which run from 0 to 255.
    const auto contrast = [](const QColor& a, const QColor& b) {
        return std::abs(a.lightness() - b.lightness());
    };
    EXPECT_LT(p.color(QPalette::Window).lightness(), 80);
    // Active and Inactive groups need a lightness gap over 150 for plain text and over 80 for
    // highlighted text.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_GT(contrast(p.color(g, QPalette::WindowText), p.color(g, QPalette::Window)), 150);
        EXPECT_GT(contrast(p.color(g, QPalette::Text), p.color(g, QPalette::Base)), 150);
        EXPECT_GT(contrast(p.color(g, QPalette::ButtonText), p.color(g, QPalette::Button)), 150);
        EXPECT_GT(contrast(p.color(g, QPalette::HighlightedText), p.color(g, QPalette::Highlight)),
                  80);
    }
    // Disabled text needs only a gap over 60.
    EXPECT_GT(contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Base)), 60);
}

TEST(DesktopLook, FusionOutsideWindows) {
    // Needs the QApplication that qApp names to exist before the call.
    ApplyDesktopLook(*qApp);
#ifdef _WIN32
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("windowsvista"));
#else
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
#endif
}

} // namespace
