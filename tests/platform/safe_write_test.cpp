/*
 * Tests writing a file without leaving a half-written or stray file behind, through SafeWriteFile
 * for a whole buffer and TSafeFileWriter for data given in pieces. A table of cases each prepares
 * a folder and a target, runs one write, then checks the outcome, the user's text, that an
 * existing regular file keeps its old bytes on refusal, and that the folder lists the same entries
 * as before apart from a newly created target. Separate tests fill a small disk, make the folder
 * or mount read-only, cancel or drop a writer, and swap the target for a link between Open and
 * Commit. Cases that need root, links or special files are skipped where these are unavailable.
 */
#include "platform/safe_write.h"
#include "support/small_disk.h"
#include "support/special_files.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The content in place before a write: every refused or failed write must leave it byte for byte,
// and because it is not empty the main test can compare it.
const QByteArray kOld = "old content that must survive\n";
const QByteArray kNew = "new content\n";

// One case: `Setup` prepares the folder and returns the target; the write must then succeed
// or fail with `Reason` in the user's text, and `Check` looks at what is left.
struct TCase {
    const char* Name;
    // Receives the options the test will pass and may change them, for example ReadBack and
    // ConfineTo; returns the path to write.
    std::function<QString(const QString& dir, TSafeWriteOptions&)> Setup;
    bool Ok;
    QString Reason;
    // Optional: an empty function is simply not called.
    std::function<void(const QString& dir, const QString& target)> Check;
    // When true the case is skipped unless the test runs as root.
    bool RootOnly = false;
    // Non-null only for cases skipped under _WIN32; the text becomes the skip message.
    const char* NotOnWindows = nullptr; // why the case cannot mean anything there
};

// A function-local static, so the table is built once on first use and its lambdas outlive every
// test that refers to an element.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"NewFile",
         [](const QString& dir, TSafeWriteOptions&) { return dir + QStringLiteral("/new.bin"); },
         true,
         {},
         [](const QString&, const QString& target) {
             // The mode of a new file is only checked where special files are supported: with a
             // creation mask of 022, 0666 & ~022 gives 0644.
             if (HaveSpecialFiles()) {
                 EXPECT_EQ(ModeOf(target) & 0777, 0666 & ~CreationMask());
             }
         }},
        {"ReplaceKeepsPermissions",
         [](const QString& dir, TSafeWriteOptions&) {
             const QString t = dir + QStringLiteral("/old.bin");
             WriteAll(t, kOld);
             // 0640 differs from what a fresh file gets under the usual 022 mask, so a replacement
             // that took new default permissions would fail the check.
             SetMode(t, 0640);
             return t;
         },
         true,
         {},
         [](const QString&, const QString& target) { EXPECT_EQ(ModeOf(target) & 0777, 0640u); },
         false,
         kNoSpecialFiles},
        {"ReadBackOnAStickFolder",
         [](const QString& dir, TSafeWriteOptions& o) {
             // With ConfineTo set to the temporary folder, the target lies two levels below it in
             // a real subfolder, which the confined path walk must accept.
             o.ReadBack = true;
             o.ConfineTo = dir;
             QDir(dir).mkpath(QStringLiteral("K310_bin"));
             WriteAll(dir + QStringLiteral("/K310_bin/K310V4.bin"), kOld);
             return dir + QStringLiteral("/K310_bin/K310V4.bin");
         },
         true,
         {},
         {}},
        {"SymlinkTargetRefused",
         [](const QString& dir, TSafeWriteOptions&) {
             // The file the link points at; the check reads it afterwards to prove the write did
             // not go through the link.
             WriteAll(dir + QStringLiteral("/elsewhere/victim"), kOld);
             const QString t = dir + QStringLiteral("/link.bin");
             QFile::link(dir + QStringLiteral("/elsewhere/victim"), t);
             return t;
         },
         false, QStringLiteral("is a link"),
         [](const QString& dir, const QString& target) {
             EXPECT_TRUE(QFileInfo(target).isSymLink());
             EXPECT_EQ(ReadAll(dir + QStringLiteral("/elsewhere/victim")), kOld);
         },
         false, kNoLinks},
        {"DanglingSymlinkRefused",
         [](const QString& dir, TSafeWriteOptions&) {
             const QString t = dir + QStringLiteral("/link.bin");
             // The link points at a name that does not exist; the check proves the write did not
             // create it through the link.
             QFile::link(dir + QStringLiteral("/would-be-created"), t);
             return t;
         },
         false, QStringLiteral("is a link"),
         [](const QString& dir, const QString&) {
             EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/would-be-created")));
         },
         false, kNoLinks},
        {"FifoTargetRefused",
         [](const QString& dir, TSafeWriteOptions&) {
             const QString t = dir + QStringLiteral("/pipe");
             // The target is a named pipe, not a regular file; the check confirms it is still a
             // pipe after the refusal.
             MakeFifo(t);
             return t;
         },
         false, QStringLiteral("not a regular file"),
         [](const QString&, const QString& target) { EXPECT_TRUE(IsFifo(target)); }, false,
         kNoSpecialFiles},
        {"DeviceNodeTargetRefused",
         [](const QString& dir, TSafeWriteOptions&) {
             // A private null device: the machine's own is never put at risk.
             const QString t = dir + QStringLiteral("/null");
             // Making a device node needs root, hence RootOnly in this case.
             MakeNullDevice(t);
             return t;
         },
         false, QStringLiteral("not a regular file"),
         [](const QString&, const QString& target) { EXPECT_TRUE(IsCharDevice(target)); }, true,
         kNoSpecialFiles},
        {"FolderTargetRefused",
         [](const QString& dir, TSafeWriteOptions&) {
             QDir(dir).mkpath(QStringLiteral("folder"));
             return dir + QStringLiteral("/folder");
         },
         false, QStringLiteral("is a folder"),
         [](const QString&, const QString& target) { EXPECT_TRUE(QFileInfo(target).isDir()); }},
        {"MissingFolder",
         [](const QString& dir, TSafeWriteOptions&) {
             // The parent folder does not exist; the check proves the write did not create it.
             return dir + QStringLiteral("/missing/file.bin");
         },
         false, QStringLiteral("does not exist"),
         [](const QString& dir, const QString&) {
             EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/missing")));
         }},
        {"ConfinedSymlinkedFolderRefused",
         [](const QString& dir, TSafeWriteOptions& o) {
             QDir(dir).mkpath(QStringLiteral("stick"));
             QDir(dir).mkpath(QStringLiteral("outside"));
             // The textual path stays under stick, but its K310_bin part is a link to a folder
             // outside; a confined write must refuse it, and the check proves nothing appeared in
             // outside.
             QFile::link(dir + QStringLiteral("/outside"), dir + QStringLiteral("/stick/K310_bin"));
             o.ConfineTo = dir + QStringLiteral("/stick");
             o.ReadBack = true;
             return dir + QStringLiteral("/stick/K310_bin/K310V4.bin");
         },
         false, QStringLiteral("K310_bin is a link or not a folder"),
         [](const QString& dir, const QString&) {
             EXPECT_TRUE(Entries(dir + QStringLiteral("/outside")).isEmpty());
         },
         false, kNoLinks},
        {"ConfinedPathLeavingTheRootRefused",
         [](const QString& dir, TSafeWriteOptions& o) {
             QDir(dir).mkpath(QStringLiteral("stick"));
             o.ConfineTo = dir + QStringLiteral("/stick");
             // The ".." leaves the root: stick/../escaped.bin names dir/escaped.bin, which is
             // outside stick.
             return dir + QStringLiteral("/stick/../escaped.bin");
         },
         false, QStringLiteral("does not lie inside"),
         [](const QString& dir, const QString&) {
             EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/escaped.bin")));
         }},
    };
    return cases;
}

// Gives googletest the case name when it prints a parameter, rather than a dump of the struct's
// bytes.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

class SafeWrite : public ::testing::TestWithParam<TCase> {};

TEST_P(SafeWrite, WritesOrRefusesLeavingNothingBehind) {
    const TCase& c = GetParam();
#ifdef _WIN32
    if (c.NotOnWindows)
        GTEST_SKIP() << c.NotOnWindows;
#endif
    // Only the device-node case sets RootOnly.
    if (c.RootOnly && !RunningAsRoot())
        GTEST_SKIP() << "making a device node needs root";
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    TSafeWriteOptions options;
    const QString target = c.Setup(dir, options);
    // The listing of the target's folder before the write; compared afterwards to prove no
    // temporary file stays.
    const QStringList before = Entries(QFileInfo(target).absolutePath());
    // Old bytes are kept only for a regular file that is not a link; for links, pipes, devices,
    // folders and missing targets this stays empty and the byte check below is skipped.
    const QByteArray oldBytes =
        QFileInfo(target).isFile() && !QFileInfo(target).isSymLink() ? ReadAll(target) : "";

    const TOutcome o = SafeWriteFile(target, kNew, options);

    EXPECT_EQ(o.Ok, c.Ok) << o.LogDetail.toStdString();
    if (c.Ok) {
        EXPECT_EQ(ReadAll(target), kNew);
        EXPECT_TRUE(o.UserText.isEmpty());
    } else {
        EXPECT_TRUE(o.UserText.contains(c.Reason)) << o.UserText.toStdString();
        // The log detail must name the target, either by its native full path or at least by its
        // file name.
        EXPECT_TRUE(o.LogDetail.contains(QDir::toNativeSeparators(target)) ||
                    o.LogDetail.contains(QFileInfo(target).fileName()))
            << o.LogDetail.toStdString();
        if (!oldBytes.isEmpty()) {
            EXPECT_EQ(ReadAll(target), oldBytes);
        }
    }
    // No temporary file stays behind, whatever happened.
    QStringList after = Entries(QFileInfo(target).absolutePath());
    // A successful write to a new name adds exactly that entry, so it is removed before comparing:
    // for NewFile, after holds new.bin, before does not, and after removing it both are equal.
    if (c.Ok && !before.contains(QFileInfo(target).fileName()))
        after.removeOne(QFileInfo(target).fileName());
    EXPECT_EQ(after, before);
    if (c.Check)
        c.Check(dir, target);
}

// The generator turns each case's Name into the test's name, for example Cases/SafeWrite.NewFile;
// every Name is therefore a plain identifier.
INSTANTIATE_TEST_SUITE_P(Cases, SafeWrite, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A full disk: a small and a large output, whole and streamed. The write fails with the
// system's reason, the old file stays byte for byte and no temporary file remains.
TEST(SafeWriteFullDisk, FailsWithTheReasonAndKeepsTheOldFile) {
    // Size is the content to write; Free is how much room the disk is left with after filling.
    struct TSize {
        qint64 Size;
        qint64 Free;
    };
    // 12 and 5000 bytes with no room at all, and 48 KiB with 8 KiB free so the write starts and
    // runs out partway.
    for (const TSize s : {TSize{12, 0}, TSize{5000, 0}, TSize{48 * 1024, 8 * 1024}}) {
        for (const bool streamed : {false, true}) {
            for (const bool readBack : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.Size << " bytes, streamed " << streamed
                                                << ", read back " << readBack);
                // A fresh small disk for each of the twelve combinations, so each one starts with
                // only the old file on it.
                TSmallDisk disk(64);
                SKIP_UNLESS_MOUNTED(disk);
                const QString target = disk.FilePath(QStringLiteral("out.24h"));
                WriteAll(target, kOld);
                // The disk is filled only after the old file is written, so the old file is
                // already in place.
                ASSERT_TRUE(disk.Fill(s.Free));
                const QStringList before = Entries(disk.Path());
                const QByteArray content(int(s.Size), 'x');
                TSafeWriteOptions options;
                options.ReadBack = readBack;
                TOutcome o;
                if (streamed) {
                    TSafeFileWriter w(target, options);
                    ASSERT_TRUE(w.Open());
                    // Pieces of at most 1000 bytes: 5000 bytes go as five pieces, 12 as one, and
                    // 49152 as 49 pieces, the last of 152 bytes.
                    for (qint64 at = 0; at < s.Size; at += 1000)
                        w.Write(content.constData() + at, qMin<qint64>(1000, s.Size - at));
                    o = w.Commit();
                } else {
                    o = SafeWriteFile(target, content, options);
                }
                EXPECT_FALSE(o.Ok);
                // The user's text is the system's own reason, compared exactly.
                EXPECT_EQ(o.UserText, QStringLiteral("No space left on device"));
                EXPECT_TRUE(o.LogDetail.contains(target)) << o.LogDetail.toStdString();
                EXPECT_EQ(ReadAll(target), kOld);
                // The same entries as before the write: the old file and no temporary file.
                EXPECT_EQ(Entries(disk.Path()), before);
            }
        }
    }
}

TEST(SafeWriteReadOnly, ReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (!HaveSpecialFiles())
        GTEST_SKIP() << kNoSpecialFiles;
    QTemporaryDir tmp;
    QString folder = tmp.path();
    // Root writes into any folder whatever its permissions: it gets a read-only mount.
    TSmallDisk disk(64);
    // Root can write into any folder whatever its mode, so for root the folder is a small disk
    // that is then mounted read-only instead.
    if (RunningAsRoot()) {
        SKIP_UNLESS_MOUNTED(disk);
        folder = disk.Path();
    }
    WriteAll(folder + QStringLiteral("/old.bin"), kOld);
    // The old file is written before the folder or mount becomes unwritable.
    if (RunningAsRoot()) {
        ASSERT_TRUE(disk.RemountReadOnly());
    } else {
        SetMode(folder, 0555);
    }
    const QString target = folder + QStringLiteral("/old.bin");
    const TOutcome o = SafeWriteFile(target, kNew);
    EXPECT_FALSE(o.Ok);
    // A read-only mount and a folder of mode 0555 report different reasons; either is accepted.
    EXPECT_TRUE(o.UserText == QStringLiteral("Read-only file system") ||
                o.UserText == QStringLiteral("Permission denied"))
        << o.UserText.toStdString();
    EXPECT_EQ(ReadAll(target), kOld);
    // Only the old file remains: no temporary file was created or none was left.
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("old.bin")});
    // Gives the temporary folder back its write permission so QTemporaryDir can delete it on
    // destruction.
    SetMode(tmp.path(), 0755);
}

TEST(SafeFileWriter, StreamsPiecesAndCancelsCleanly) {
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("download.bin"));
    WriteAll(target, kOld);
    {
        // Cancelled explicitly, and dropped without a commit: the old file stays.
        TSafeFileWriter w(target);
        // The first writer is cancelled and a commit after that fails; the second goes out of
        // scope without a commit.
        ASSERT_TRUE(w.Open());
        EXPECT_TRUE(w.Write("abc", 3));
        w.Cancel();
        EXPECT_FALSE(w.Commit().Ok);
        TSafeFileWriter dropped(target);
        ASSERT_TRUE(dropped.Open());
        EXPECT_TRUE(dropped.Write("abc", 3));
    }
    // Neither writer replaced the old content or left its temporary file.
    EXPECT_EQ(ReadAll(target), kOld);
    EXPECT_EQ(Entries(tmp.path()), QStringList{QStringLiteral("download.bin")});

    TSafeFileWriter w(target, {true, {}});
    ASSERT_TRUE(w.Open());
    QByteArray all;
    for (int i = 0; i < 100; ++i) {
        // Piece i is the decimal text of i repeated i + 1 times: i = 3 gives "3333" and i = 12
        // gives "12" thirteen times, 26 bytes, so pieces vary in size.
        const QByteArray piece = QByteArray::number(i).repeated(i + 1);
        EXPECT_TRUE(w.Write(piece.constData(), piece.size()));
        all += piece;
    }
    // Written counts every byte handed to Write.
    EXPECT_EQ(w.Written(), all.size());
    // Until the commit the target still holds the old content.
    EXPECT_EQ(ReadAll(target), kOld); // nothing replaced before the commit
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(ReadAll(target), all);
    EXPECT_EQ(Entries(tmp.path()), QStringList{QStringLiteral("download.bin")});
}

// The target turning into a link between Open and Commit is caught before the rename.
TEST(SafeFileWriter, TargetSwappedForALinkBeforeTheCommitIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << kNoLinks;
#endif
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("out.bin"));
    WriteAll(tmp.filePath(QStringLiteral("victim")), kOld);
    TSafeFileWriter w(target);
    ASSERT_TRUE(w.Open());
    w.Write(kNew.constData(), kNew.size());
    // The link is placed at the target after Open and before Commit, pointing at victim.
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("victim")), target));
    const TOutcome o = w.Commit();
    EXPECT_FALSE(o.Ok);
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_EQ(ReadAll(tmp.filePath(QStringLiteral("victim"))), kOld);
    // Only victim and the link remain: the writer's temporary file is gone as well.
    EXPECT_EQ(Entries(tmp.path()).size(), 2);
}

} // namespace
