#include "support/usb_fakes.h"
#include "usb/stick_target.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Only a root that is the very folder of a listed removable drive names a stick.
TEST(StickTarget, OnlyTheFolderOfAListedDriveIsAStick) {
    QTemporaryDir t;
    const QString stick = t.filePath("stick");
    const QString other = t.filePath("stick2"); // shares the listed root's name as a prefix
    for (const QString& d : {stick, other, stick + "/sub"})
        ASSERT_TRUE(QDir().mkpath(d));
    FolderDriveProvider drives;
    drives.Insert({t.filePath("gone"), "GONE", "FAT32", -1}); // listed, no folder (yet)
    drives.Insert({stick, "STICK", "FAT32", 1 << 20});

    const struct {
        QString Given;
        std::optional<QString> Names;
    } cases[] = {
        {stick, stick},
        {stick + "/", stick},
        {stick + "//", stick},
        {t.filePath("x/../stick"), stick},
        {t.filePath("./stick/."), stick},
        {QDir::toNativeSeparators(stick), stick},
        {t.filePath("gone/"), t.filePath("gone")},
        {stick + "/sub", std::nullopt},
        {other, std::nullopt},
        {t.path(), std::nullopt},
        {"stick", std::nullopt}, // relative to the current folder, which holds no stick
        {"", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedStickRoot(drives, c.Given), c.Names) << c.Given.toStdString();
#ifndef _WIN32 // a link to the stick's folder names the stick (Windows makes a shortcut file)
    ASSERT_TRUE(QFile::link(stick, t.filePath("link")));
    EXPECT_EQ(ListedStickRoot(drives, t.filePath("link")), stick);
#endif

    drives.Remove(stick);
    EXPECT_EQ(ListedStickRoot(drives, stick), std::nullopt);
    FolderDriveProvider none;
    EXPECT_EQ(ListedStickRoot(none, stick), std::nullopt);
}

} // namespace
