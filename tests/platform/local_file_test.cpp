// The program's own small files are read and appended only when they are regular files of
// sane size, without blocking on a pipe.
#include "platform/local_file.h"
#include "support/special_files.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(LocalFile, OnlyARegularFileOfSaneSizeIsReadOrAppended) {
    const struct {
        const char* Name;
        const char* Node; // a kind for MakeNode, or null for a file of `Size` bytes
        qint64 Size;      // bytes of the regular file
        const char* Text; // in the failure; null: success
        bool Missing = false;
    } cases[] = {
        {"regular", nullptr, 10, nullptr},
        {"at the cap", nullptr, 64, nullptr},
        {"over the cap", nullptr, 65, "is too large (65 bytes, at most 64)"},
        {"missing", "", 0, "does not exist", true},
        {"folder", "a folder", 0, "is not a regular file (it is a folder)"},
        {"pipe", "a pipe", 0, "is not a regular file (it is a pipe)"},
        {"device", "a device", 0, "is not a regular file (it is a device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.reg"));
        if (!c.Node)
            WriteAll(path, QByteArray(int(c.Size), 'x'));
        else if (*c.Node && !MakeNode(path, c.Node))
            continue; // a device node needs root
        const TLocalFileRead read = ReadLocalFile(path, 64);
        EXPECT_EQ(read.Ok, c.Text == nullptr) << read.UserText.toStdString();
        EXPECT_EQ(read.Missing, c.Missing);
        if (c.Text) {
            EXPECT_TRUE(read.UserText.contains(QString::fromUtf8(c.Text)))
                << read.UserText.toStdString();
            EXPECT_TRUE(read.UserText.contains(QDir::toNativeSeparators(path)));
        } else {
            EXPECT_EQ(read.Value, QByteArray(int(c.Size), 'x'));
        }

        const TOutcome append = AppendLocalFile(path, "entry\r\n");
        const bool regular = !c.Node || !*c.Node;
        EXPECT_EQ(append.Ok, regular) << append.UserText.toStdString();
        if (regular) {
            EXPECT_TRUE(ReadAll(path).endsWith("entry\r\n"));
        } else {
            EXPECT_TRUE(IsNode(path, c.Node));
        }
    }
}

} // namespace
