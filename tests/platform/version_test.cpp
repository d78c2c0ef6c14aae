/*
 * Checks the program's version information: FileVersion must be four dot-separated numbers, and
 * CommentsText must be a build date written in English as "d MMMM yyyy", no later than today and
 * after a fixed earliest date.
 */
#include "platform/version_info.h"

#include <QDate>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(TVersionInfo, FileVersionHasFourNumbersAndCommentsHoldTheBuildDate) {
    const TVersionInfo v = TVersionInfo::Program();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(v.FileVersion)
                    .hasMatch())
        << v.FileVersion.toStdString();
    // An English locale, so month names parse whatever the locale of the machine running the test.
    const QDate d = QLocale(QLocale::English).toDate(v.CommentsText, QStringLiteral("d MMMM yyyy"));
    ASSERT_TRUE(d.isValid()) << v.CommentsText.toStdString();
    EXPECT_LE(d, QDate::currentDate());
    EXPECT_GT(d, QDate(2025, 1, 1));
}
