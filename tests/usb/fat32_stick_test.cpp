// The stick writes on a real FAT32 file system: an image made by mkfs.vfat, mounted through
// FUSE (fusefat), checked by fsck.vfat afterwards. Skipped where FUSE is not available.
#include "catalogue/catalogue.h"
#include "formats/DFUFile.h"
#include "formats/format_fixtures.h"
#include "support/run_program.h"
#include "support/small_disk.h"
#include "support/test_files.h"
#include "usb/stick_files.h"
#include "usb/stick_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class FixedRandom : public TRandom16 {
public:
    quint16 Next() override { return 0x5A3C; }
};

dev_t DeviceOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

class Fat32Stick : public ::testing::Test {
protected:
    QTemporaryDir Temp;
    QString Image;
    QString Root;
    bool Mounted = false;
    // fusefat runs in the foreground as our child: after the unmount the test waits for it
    // to end, since it writes the FAT and the FSInfo sector out only as it shuts down.
    QProcess Daemon;
    tDFUFile Converter;
    FixedRandom Random;

    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the FAT32 image is mounted through Linux FUSE; Windows has no such mount";
#endif
        if (!QFileInfo::exists("/dev/fuse"))
            GTEST_SKIP() << "no /dev/fuse";
        Image = Temp.filePath("stick.img");
        Root = Temp.filePath("stick");
        QDir().mkpath(Root);
        // The smallest FAT32 with 512-byte clusters: about 33 MiB.
        ASSERT_EQ(RunProgram("truncate", {"-s", "34M", Image}), 0);
        QByteArray out;
        ASSERT_EQ(RunProgram("mkfs.vfat", {"-F", "32", "-s", "1", "-n", "BOARDS", Image}, &out), 0)
            << out.constData();
        // It prints a trace of every call in the foreground: nobody reads it, so it must not
        // go into a pipe that fills up and stops the file system.
        Daemon.setStandardOutputFile(QProcess::nullDevice());
        Daemon.setStandardErrorFile(Temp.filePath("fusefat.log"));
        Daemon.start("fusefat", {"-f", "-o", "rw+", Image, Root});
        if (!Daemon.waitForStarted(5000))
            GTEST_SKIP() << "fusefat could not be started";
        QElapsedTimer t;
        t.start();
        while (DeviceOf(Root) == DeviceOf(Temp.path()) && t.elapsed() < 10000 &&
               Daemon.state() == QProcess::Running)
            QThread::msleep(20);
        if (DeviceOf(Root) == DeviceOf(Temp.path())) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
            GTEST_SKIP() << "FUSE mounting failed: "
                         << ReadAll(Temp.filePath("fusefat.log")).constData();
        }
        Mounted = true;
    }
    void TearDown() override {
        Unmount();
    }
    // Unmounts and waits until fusefat has written everything out and ended.
    void Unmount() {
        if (Mounted && RunProgram("fusermount", {"-u", Root}) != 0)
            RunProgram("umount", {"-l", Root});
        Mounted = false;
        if (Daemon.state() != QProcess::NotRunning && !Daemon.waitForFinished(30000)) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
            ADD_FAILURE() << "fusefat did not end after the unmount";
        }
    }

    QString Source(const QString& name, const QByteArray& content) {
        const QString path = Temp.filePath("pc/" + name);
        WriteAll(path, content);
        return path;
    }
    TStickWriteRequest Request(tSystem family, int pcb, const QString& source) {
        TStickWriteRequest r;
        r.Family = family;
        r.PcbVersion = pcb;
        r.SourceFile = source;
        r.StickRoot = Root;
        return r;
    }
    // Fills the stick with a ballast file, then gives `leave` bytes back.
    bool Fill(qint64 leave) {
        QFile ballast(Root + "/ballast");
        if (!ballast.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'B');
        while (ballast.write(block) == block.size()) {
        }
        const qint64 size = ballast.size();
        ballast.close();
        return size > leave && QFile::resize(Root + "/ballast", size - leave);
    }
    // The files fsck.vfat finds on the unmounted image, and whether it found it clean.
    QStringList CheckedFiles(bool& clean, QByteArray& out) {
        clean = RunProgram("fsck.vfat", {"-n", "-l", Image}, &out) == 0;
        QStringList files;
        static const QRegularExpression line(QStringLiteral("^Checking file /(\\S+)"));
        for (const QByteArray& l : out.split('\n'))
            if (const auto m = line.match(QString::fromUtf8(l));
                m.hasMatch() && m.captured(1) != QLatin1String("BOARDS")) // the volume label
                files << m.captured(1);
        files.sort();
        return files;
    }
};

bool Is83(const QString& name) {
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z0-9_]{1,8}(\\.[A-Za-z0-9_]{1,3})?$"));
    return form.match(name).hasMatch();
}

// Every family's target of every PCB version, a V8800 image, an older target replaced, a
// wipe, and a stick that fills up: the file system stays clean and holds the catalogue's
// names.
TEST_F(Fat32Stick, EveryWriteLeavesACleanFileSystemWithTheCatalogueNames) {
    TStickWriter writer(Converter, Random);
    QStringList expected;
    QMap<QString, QByteArray> contents;
    for (const tSystem family : {stK310, stP310, stW310, stHX310}) {
        const int versions = int(PcbVersionCaptions(family).size());
        for (int pcb = versions > 0 ? 0 : -1; pcb < qMax(versions, 0); ++pcb) {
            const TUsbTarget target = UsbTargetFor(family, pcb);
            SCOPED_TRACE(target.RelativePath.toStdString());
            const QByteArray content = "application " + target.RelativePath.toUtf8() +
                                       QByteArray(5000 + pcb * 700, char('a' + family));
            const TStickWriteReport r =
                writer.WriteApplication(Request(family, pcb, Source("app.bin", content)));
            ASSERT_TRUE(r) << r.LogDetail.toStdString();
            EXPECT_EQ(ReadAll(Root + "/" + target.RelativePath), content);
            if (!expected.contains(target.FolderName))
                expected << target.FolderName;
            expected << target.RelativePath;
            contents[target.RelativePath] = content;
        }
    }
    // The V8800 image.
    TStickWriteRequest v8800 = Request(stV8800, -1, Source("fw.24d", fx::SmallContainer()));
    v8800.SerialNumber = 4711;
    const TStickWriteReport image = writer.WriteApplication(v8800);
    ASSERT_TRUE(image) << image.LogDetail.toStdString();
    const TUsbTarget v8800Target = UsbTargetFor(stV8800, -1);
    tDFUFile converter;
    const TResult<QByteArray> made =
        BuildV8800StickImage(fx::SmallContainer(), 4711, converter, Random);
    ASSERT_TRUE(made);
    EXPECT_EQ(ReadAll(Root + "/" + v8800Target.RelativePath), made.Value);
    if (!v8800Target.FolderName.isEmpty() && !expected.contains(v8800Target.FolderName))
        expected << v8800Target.FolderName;
    expected << v8800Target.RelativePath;

    // An older target replaced, then wiped.
    const TUsbTarget k310 = UsbTargetFor(stK310, DefaultPcbVersion(stK310));
    const QByteArray newer = "newer application " + QByteArray(9000, 'n');
    ASSERT_TRUE(writer.WriteApplication(
        Request(stK310, DefaultPcbVersion(stK310), Source("newer.bin", newer))));
    EXPECT_EQ(ReadAll(Root + "/" + k310.RelativePath), newer);
    const TStickWriteReport wipe =
        writer.WriteWipeFile(Request(stK310, DefaultPcbVersion(stK310), {}));
    ASSERT_TRUE(wipe) << wipe.LogDetail.toStdString();
    const QByteArray wiped = ReadAll(Root + "/" + k310.RelativePath);
    EXPECT_NE(wiped, newer);
    EXPECT_FALSE(wiped.isEmpty());

    // The stick fills up: a large write fails and the older target stays.
    const TUsbTarget p310 = UsbTargetFor(stP310, DefaultPcbVersion(stP310));
    ASSERT_TRUE(Fill(16 * 1024));
    const TStickWriteReport full = writer.WriteApplication(
        Request(stP310, DefaultPcbVersion(stP310), Source("big.bin", QByteArray(64 * 1024, 'B'))));
    EXPECT_FALSE(full);
    EXPECT_EQ(full.Kind, TWriteOutcome::CopyError);
    EXPECT_EQ(ReadAll(Root + "/" + p310.RelativePath), contents[p310.RelativePath]);
    ASSERT_TRUE(QFile::remove(Root + "/ballast"));

    Unmount();
    bool clean = false;
    QByteArray report;
    const QStringList files = CheckedFiles(clean, report);
    EXPECT_TRUE(clean) << report.constData();
    expected.sort();
    EXPECT_EQ(files, expected);
    for (const QString& path : files)
        for (const QString& part : path.split('/'))
            EXPECT_TRUE(Is83(part)) << part.toStdString();
}

} // namespace
