/*
 * Tests writing board applications, V8800 firmware images and wipe files to a USB stick. Most
 * tests use the WriteTest fixture, whose StickWorld supplies a drive list with one stick, a
 * scripted random source and a recorder of message boxes. Each write returns a TWriteOutcome, and
 * the test checks it together with the recorded messages and the files left below the stick's
 * root. The pure helpers for target paths, serial bytes and random tails are checked on their own
 * first. MountedStickTest repeats writes on a real tmpfs mount to reach the full and read-only
 * stick cases, and it needs root.
 */
#include "support/quoted_texts.h"
#include "support/small_disk.h"
#include "support/special_files.h"
#include "usb/stick_world.h"

#include "formats/format_fixtures.h"
#include "formats/memory_stream.h"
#include "usb/usb_messages.h"

#include "support/test_files.h"
#include <QDirIterator>
#include <cerrno>
#include <cstring>

namespace {

// Builds a byte array from int literals, each cut to one char, so expected bytes such as 0xD2 can
// be written without casts.
QByteArray Bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}

// What the container conversion writes after the serial number: the fixture container's
// Intel HEX text.
const QByteArray kHexText = fx::SmallImageText();

// Each case resolves the family from the page name, then passes only the version that matters to
// it: the angle board version for K310, the mother board version for P310, and -1 for the others.
// The K310 row with av3e and mv3d yields K310V3e, and the P310 row with mv3e yields P310V3e, so
// the other board's version is ignored. "EMailPage" and the empty page have no board and fall back
// to K310.
TEST(StickTarget, PageAndPcbVersionGiveTheTargetPath) {
    // The board page a write starts from; every other page has none.
    const auto boardPage = [](const QString& page) -> std::optional<tSystem> {
        // Only these five systems have a board page; any other page name gives nullopt.
        for (tSystem s : {stV8800, stK310, stP310, stW310, stHX310})
            if (page == PageObjectName(s))
                return s;
        return std::nullopt;
    };
    struct Case {
        const char* Page;
        tAngleBrdVer Angle;
        tMotherBrdVer Mother;
        const char* Expected;
    };
    for (const Case& c : {
             Case{"K310Page", av4, mv3e, "K310_bin/K310V4.bin"},
             Case{"K310Page", av3d, mv3e, "K310_bin/K310V3d.bin"},
             Case{"K310Page", av3e, mv3d, "K310_bin/K310V3e.bin"},
             Case{"EMailPage", av3d, mv3d, "K310_bin/K310V3d.bin"},
             Case{"", av4, mv3d, "K310_bin/K310V4.bin"},
             Case{"P310Page", av3d, mv3d, "P310_bin/P310V3d.bin"},
             Case{"P310Page", av3d, mv3e, "P310_bin/P310V3e.bin"},
             Case{"W310Page", av3d, mv3d, "W310_bin/W310V3a.bin"},
             Case{"HX310Page", av3d, mv3d, "HX310bin/HX310V1.bin"},
             Case{"V8800ListPage", av3d, mv3d, "V88_bin/crane_fw.24h"},
         }) {
        const tSystem family = FamilyWrittenFrom(boardPage(QString::fromLatin1(c.Page)));
        const TUsbTarget t = UsbTargetFor(family, family == stK310   ? int(c.Angle)
                                                  : family == stP310 ? int(c.Mother)
                                                                     : -1);
        EXPECT_EQ(t.RelativePath, QString::fromLatin1(c.Expected)) << c.Page;
        // For every case, the folder and file name fields joined by one slash must equal the full
        // relative path.
        EXPECT_EQ(t.FolderName + '/' + t.FileName, t.RelativePath);
    }
    // A root given with a trailing slash does not get a second slash.
    EXPECT_EQ(StickPath(QStringLiteral("E:/"), QStringLiteral("K310_bin")),
              QStringLiteral("E:/K310_bin"));
    EXPECT_EQ(StickPath(QStringLiteral("/media/e/"), QStringLiteral("K310_bin/K310V4.bin")),
              QStringLiteral("/media/e/K310_bin/K310V4.bin"));
}

// Worked example: 1234 is 0x000004D2, so byte 0 is 0xD2 and byte 1 is 0x04. Taken in the order
// byte 1, byte 3, byte 0, byte 2, that gives 04 00 D2 00. V8800SerNum reads those four bytes back
// as a little-endian word, 0x00D20004. For 0x11223344 the bytes 33 11 44 22 give 0x22441133.
TEST(StickImage, SerialNumberBytesAreB1B3B0B2) {
    EXPECT_EQ(SerialNumberBytes(1234), Bytes({0x04, 0x00, 0xD2, 0x00}));
    EXPECT_EQ(SerialNumberBytes(0), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(SerialNumberBytes(0x11223344), Bytes({0x33, 0x11, 0x44, 0x22}));
    EXPECT_EQ(V8800SerNum(1234), 0x00D20004u);
    EXPECT_EQ(V8800SerNum(0x11223344), 0x22441133u);
}

// A 16-bit value goes out low byte first, so 0xBEEF becomes EF BE after the image text. The wipe
// content is 2000 bytes, or 1000 draws. With two scripted values the third draw is expected to
// repeat 0x0304, so the scripted source keeps returning its last value once its list runs out.
TEST(StickImage, TrailingRandomValueLeastSignificantByteFirst) {
    ScriptedRandom r;
    r.Values = {0xBEEF};
    EXPECT_EQ(V8800StickImage("IMG", r), QByteArray("IMG") + Bytes({0xEF, 0xBE}));
    EXPECT_EQ(WipeFileContent(r).size(), 2000);
    r.Values = {0x0102, 0x0304};
    EXPECT_TRUE(WipeFileContent(r).startsWith(Bytes({0x02, 0x01, 0x04, 0x03, 0x04, 0x03})));

    // The system source is checked only for range and for variety. No draw may equal 65535, and
    // over 200 pairs at least one pair of consecutive draws must differ.
    TSystemRandom16 sys;
    bool varied = false;
    for (int i = 0; i < 200; ++i) {
        const quint16 v = sys.Next();
        EXPECT_LT(v, 65535);
        varied = varied || v != sys.Next();
    }
    EXPECT_TRUE(varied);
}

// Each test gets one FAT32 stick labelled BOARDS at Root and a 3016-byte K310 application at
// Source on the PC side. Start runs after the stick is added, so that single stick is already
// chosen when a test begins.
struct WriteTest : ::testing::Test {
    StickWorld W;
    QString Root;
    QString Source;

    void SetUp() override {
        Root = W.AddStick("e", "BOARDS", "FAT32");
        Source = W.Temp.filePath("pc/K310_mf/K310V4_Main_ADS16209.kfwf");
        WriteAll(Source, QByteArray("new application ") + QByteArray(3000, 'A'));
        W.Sticks.Start();
    }
    // PcbVersion defaults to av4, which makes the target K310_bin/K310V4.bin; SerialNumber is left
    // at its default.
    TStickWriteRequest K310(tAngleBrdVer v = av4) {
        TStickWriteRequest s;
        s.Family = stK310;
        s.PcbVersion = v;
        s.SourceFile = Source;
        return s;
    }
    // V8800 requests carry no PcbVersion; the page test above shows their target is
    // V88_bin/crane_fw.24h.
    TStickWriteRequest V8800(quint32 serial, const QString& container) {
        TStickWriteRequest s;
        s.Family = stV8800;
        s.SourceFile = container;
        s.SerialNumber = serial;
        return s;
    }
};

// K310_bin does not exist before the first write, so the write creates it. The second write
// replaces the existing target, and the final file list shows no temporary or backup file left
// beside it.
TEST_F(WriteTest, K310ApplicationReplacesTheOlderTargetInACreatedFolder) {
    W.Sticks.ChooseStick(0);
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::Copied);
    EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), ReadAll(Source));
    ASSERT_EQ(W.Dialogs.Messages.size(), 1);
    // The success names what went where.
    EXPECT_EQ(W.Dialogs.Messages[0].Text, quoted::FileCopied +
                                              "\nK310V4_Main_ADS16209.kfwf \u2192 BOARDS, " +
                                              QDir::toNativeSeparators("K310_bin/K310V4.bin"));
    EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Information);

    WriteAll(Source, "a newer build");
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::Copied);
    EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), QByteArray("a newer build"));
    EXPECT_EQ(FilesBelow(Root), QStringList({"K310_bin", "K310_bin/K310V4.bin"}));
}

// FamilyWrittenFrom(nullopt) is how a page without a board resolves; with av3d the target becomes
// K310V3d.bin instead of the default V4.
TEST_F(WriteTest, EMailPageWritesTheK310TargetOfTheCurrentVersion) {
    W.Sticks.ChooseStick(0);
    TStickWriteRequest s = K310(av3d);
    s.Family = FamilyWrittenFrom(std::nullopt); // the e-mail page
    EXPECT_EQ(W.WriteApplication(s), TWriteOutcome::Copied);
    EXPECT_EQ(FilesBelow(Root), QStringList({"K310_bin", "K310_bin/K310V3d.bin"}));
}

TEST_F(WriteTest, EmptyListAndNoSelectionAreTold) {
    // Sticks listed, none selected: told so, the enabled button stays enabled.
    const QString second = W.AddStick("f", "SPARE", "FAT32");
    // Restarting with two sticks leaves the index at -1, because only a single stick is chosen
    // automatically.
    W.Sticks.Start(); // two sticks: none is chosen for the user
    ASSERT_EQ(W.Sticks.ItemIndex(), -1);
    // Enabling the button by hand models a button left enabled from earlier, so the write itself
    // must check the selection.
    W.Sticks.EnableWrite();
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::NoStickSelected);
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::NoStickSelected}));
    EXPECT_TRUE(W.Sticks.WriteEnabled());

    // With the drive list emptied and refilled, the outcome becomes NoStickDetected. Unlike the
    // no-selection case, this also disables the write button.
    W.Drives.Sticks.clear();
    W.Sticks.RefillStickList();
    W.Sticks.EnableWrite();
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::NoStickDetected);
    EXPECT_EQ(W.Dialogs.Texts().last(), quoted::NoStickDetected);
    EXPECT_EQ(W.Dialogs.Messages.last().Icon, TMsgIcon::Information);
    EXPECT_FALSE(W.Sticks.WriteEnabled());
    EXPECT_TRUE(FilesBelow(Root).isEmpty());
    EXPECT_TRUE(FilesBelow(second).isEmpty());
}

TEST_F(WriteTest, MissingApplicationTouchesNothing) {
    W.Sticks.ChooseStick(0);
    // An empty path, a file that does not exist and a directory each count as no application. Each
    // gets exactly one error box, and nothing reaches the stick.
    for (const QString& source : {QString(), W.Temp.filePath("pc/gone.kfwf"), W.Temp.path()}) {
        W.Dialogs.Messages.clear();
        TStickWriteRequest s = K310();
        s.SourceFile = source;
        EXPECT_EQ(W.WriteApplication(s), TWriteOutcome::NoApplication);
        ASSERT_EQ(W.Dialogs.Messages.size(), 1);
        EXPECT_EQ(
            W.Dialogs.Messages[0].Text,
            QStringLiteral("Board Application not Selected or\n\rApplication File not Found"));
        EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Error);
    }
    EXPECT_TRUE(FilesBelow(Root).isEmpty());
}

TEST_F(WriteTest, PulledStickIsNotWrittenThroughItsLeftoverFolder) {
    W.Sticks.ChooseStick(0);
    // The drive provider no longer lists the stick, but its folder still exists on disk, so a
    // write that only tested the path would succeed. The outcome must be CopyError with the
    // removed-stick reason, and no file may be created.
    W.Drives.Remove(Root); // no removal notification yet; the folder stays behind
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::CopyError);
    // The line after the message says why.
    EXPECT_EQ(W.Dialogs.Texts(),
              QStringList({quoted::FileCopyError + "\n" + quoted::StickRemoved}));
    EXPECT_TRUE(FilesBelow(Root).isEmpty());
}

// The expected image is the serial bytes for 1234, then the fixture container's hex text, then the
// scripted value 0x1234 low byte first (34 12).
TEST_F(WriteTest, V8800ImageCarriesTheSerialAndTwoRandomBytes) {
    const QString container = W.Temp.filePath("pc/V8800_mf/crane.24d");
    WriteAll(container, fx::SmallContainer());
    W.Sticks.ChooseStick(0);
    W.Random.Values = {0x1234};
    EXPECT_EQ(W.WriteApplication(V8800(1234, container)), TWriteOutcome::Copied);
    const QString image = Root + "/V88_bin/crane_fw.24h";
    EXPECT_EQ(ReadAll(image), Bytes({0x04, 0x00, 0xD2, 0x00}) + kHexText + Bytes({0x34, 0x12}));
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::FileCopied + "\ncrane.24d \u2192 BOARDS, " +
                                              QDir::toNativeSeparators("V88_bin/crane_fw.24h")}));

    // For serial 0 only the prefix is compared: four zero bytes followed by the hex text.
    EXPECT_EQ(W.WriteApplication(V8800(0, container)), TWriteOutcome::Copied);
    EXPECT_TRUE(ReadAll(image).startsWith(Bytes({0, 0, 0, 0}) + kHexText));

    // With the system's random source two runs differ at most in the last two bytes.
    TSystemRandom16 sys;
    // This writer uses the real random source and is called directly rather than through
    // W.WriteApplication. The two images may then differ only in the two-byte tail, and both must
    // be 4 + hex length + 2 bytes long.
    TStickWriter writer = MakeWindowStickWriter(W.Sticks, W.Converter, sys);
    const auto write = [&](const TStickWriteRequest& r) {
        return WriteApplicationToStick(W.Sticks, writer, W.Dialogs, r).Kind;
    };
    ASSERT_EQ(write(V8800(77, container)), TWriteOutcome::Copied);
    const QByteArray first = ReadAll(image);
    ASSERT_EQ(write(V8800(77, container)), TWriteOutcome::Copied);
    const QByteArray second = ReadAll(image);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first.size(), 4 + kHexText.size() + 2);
    EXPECT_EQ(first.chopped(2), second.chopped(2));
}

TEST_F(WriteTest, V8800ContainerRefusedBeforeAnythingIsWritten) {
    const QString bad = W.Temp.filePath("pc/bad.24d");
    WriteAll(bad, "BAD container");
    W.Sticks.ChooseStick(0);
    // The expected text comes from CheckContainer itself, so the test fixes no wording; it only
    // checks that the write shows that text unchanged.
    const QString notAContainer =
        CheckContainer(TMemoryStream(QByteArray("BAD container")), QStringLiteral("bad.24d"))
            .UserText;
    ASSERT_FALSE(notAContainer.isEmpty());

    struct Case {
        QString Container;
        QString Message;
    };
    for (const Case& c : {
             // A container file that does not exist is reported with the quoted text, then "\n\r",
             // then its full path.
             Case{bad, notAContainer},
             Case{W.Temp.filePath("pc/none.24d"),
                  quoted::ContainerUnreadable + "\n\r" + W.Temp.filePath("pc/none.24d")},
         }) {
        W.Dialogs.Messages.clear();
        EXPECT_EQ(W.WriteApplication(V8800(1, c.Container)), TWriteOutcome::ContainerRejected);
        ASSERT_EQ(W.Dialogs.Messages.size(), 1);
        EXPECT_EQ(W.Dialogs.Messages[0].Text, c.Message);
        EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Error);
    }
    // With no container chosen at all, the application is "not selected".
    W.Dialogs.Messages.clear();
    // An empty path counts as a missing application, not as a rejected container.
    EXPECT_EQ(W.WriteApplication(V8800(1, QString())), TWriteOutcome::NoApplication);
    ASSERT_EQ(W.Dialogs.Messages.size(), 1);
    EXPECT_EQ(W.Dialogs.Messages[0].Text, quoted::NoApplication);
    EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Error);

    // A container whose check sum does not match is refused the same way.
    QByteArray damaged = fx::SmallContainer();
    // Changing one byte of a valid container is enough for the checksum check to refuse it and
    // name the file as damaged.
    damaged[30] = char(damaged[30] ^ 0x55);
    const QString good = W.Temp.filePath("pc/damaged.24d");
    WriteAll(good, damaged);
    W.Dialogs.Messages.clear();
    EXPECT_EQ(W.WriteApplication(V8800(1, good)), TWriteOutcome::ContainerRejected);
    ASSERT_EQ(W.Dialogs.Messages.size(), 1);
    EXPECT_EQ(W.Dialogs.Messages[0].Text,
              QStringLiteral("\"damaged.24d\" is damaged (its checksum does not match): do not "
                             "use it."));
    // None of the refused containers left a V88_bin folder or an image behind.
    EXPECT_TRUE(FilesBelow(Root).isEmpty());
}

// The wipe writes 1000 copies of the scripted value 0xABCD, low byte first, giving 2000 bytes of
// CD AB. sourceFile is an in-out argument: on success it is replaced by the wipe file's path on
// the stick.
TEST_F(WriteTest, WipeFileOnTheP310V3dStickReplacesSourceFile) {
    W.Sticks.ChooseStick(0);
    W.Random.Values = {0xABCD};
    TStickWriteRequest s;
    s.Family = stP310;
    s.PcbVersion = mv3d;
    QString sourceFile = Source;
    EXPECT_EQ(W.WriteWipeFile(s, sourceFile), TWriteOutcome::WipeCreated);
    const QString wipe = StickPath(Root, "P310_bin/P310V3d.bin");
    EXPECT_EQ(sourceFile, wipe);
    QByteArray expected;
    for (int i = 0; i < 1000; ++i)
        expected += Bytes({0xCD, 0xAB});
    EXPECT_EQ(ReadAll(wipe), expected);
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::WipeCreated + "\nBOARDS, " +
                                              QDir::toNativeSeparators("P310_bin/P310V3d.bin")}));
    EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Information);
}

TEST_F(WriteTest, WipeOnTheV8800PageIsRefused) {
    W.Sticks.ChooseStick(0);
    QString sourceFile = Source;
    // V8800 has no wipe file, so the refusal writes nothing and leaves sourceFile as it was.
    EXPECT_EQ(W.WriteWipeFile(V8800(0, QString()), sourceFile), TWriteOutcome::WipeRefused);
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::NoWipeForV8800}));
    EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(sourceFile, Source);
    EXPECT_TRUE(FilesBelow(Root).isEmpty());
}

// A write or a wipe goes only to the stick the user chose, or to the only one there: with
// two sticks and none chosen nothing is guessed, nothing is shown but the reason, and
// nothing is written anywhere.
TEST_F(WriteTest, NoStickIsGuessedWhenNoneIsChosen) {
    // With one stick, the fixture's list has already chosen it; "-" is what xUSBDrv returns when
    // nothing is chosen.
    ASSERT_EQ(W.Sticks.xUSBDrv(), Root); // the only stick is chosen at once
    StickWorld two;
    const QString e = two.AddStick("e", "BOARDS", "FAT32");
    const QString f = two.AddStick("f", "SPARE", "FAT32");
    two.Sticks.Start();
    ASSERT_EQ(two.Sticks.Items().size(), 2);
    ASSERT_EQ(two.Sticks.xUSBDrv(), QStringLiteral("-"));
    QString sourceFile = Source;
    EXPECT_EQ(two.WriteWipeFile(K310(), sourceFile), TWriteOutcome::NoStickSelected);
    EXPECT_EQ(two.WriteApplication(K310()), TWriteOutcome::NoStickSelected);
    EXPECT_EQ(two.Dialogs.Texts(), QStringList({quoted::NoStickSelected, quoted::NoStickSelected}));
    EXPECT_EQ(sourceFile, Source);
    EXPECT_TRUE(FilesBelow(e).isEmpty());
    EXPECT_TRUE(FilesBelow(f).isEmpty());

    // No stick at all: nothing is written anywhere, not even relative to the working folder.
    StickWorld bare;
    bare.Sticks.Start();
    const QString cwd = QDir::currentPath();
    // The working folder is moved into the empty temporary folder, so any write made relative to
    // it, through an empty stick path, would show up below it. It is restored right after the call
    // so later tests run in the usual folder.
    QDir::setCurrent(bare.Temp.path());
    const TWriteOutcome outcome = bare.WriteWipeFile(K310(), sourceFile);
    QDir::setCurrent(cwd);
    EXPECT_EQ(outcome, TWriteOutcome::NoStickDetected);
    EXPECT_EQ(bare.Dialogs.Texts().last(), quoted::NoStickDetected);
    EXPECT_TRUE(FilesBelow(bare.Temp.path()).isEmpty());
}

// The application chosen may lie on the very stick it is written to (the stick's own
// target after a wipe, a file browsed on the stick, a link to one): never copied onto it.
TEST_F(WriteTest, SourceOnTheStickItselfIsRefused) {
    // The "wipe file" written here becomes the stick's own target. The sources cover the target
    // itself, the same path through "..", another file on the stick and, outside Windows, a
    // PC-side link to the target, so the check must compare resolved paths rather than text.
    W.Sticks.ChooseStick(0);
    WriteAll(Root + "/K310_bin/K310V4.bin", "the wipe file");
    WriteAll(Root + "/elsewhere/K310V4_Main_ADS16209.kfwf", "on the stick");
    QStringList sources{Root + "/K310_bin/K310V4.bin", Root + "/K310_bin/../K310_bin/K310V4.bin",
                        Root + "/elsewhere/K310V4_Main_ADS16209.kfwf"};
#ifndef _WIN32 // a link on the PC to the stick's file (Windows makes shortcuts instead)
    ASSERT_TRUE(QFile::link(Root + "/K310_bin/K310V4.bin", W.Temp.filePath("pc/link.kfwf")));
    sources << W.Temp.filePath("pc/link.kfwf");
#endif
    const QStringList before = FilesBelow(Root);
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        W.Dialogs.Messages.clear();
        TStickWriteRequest s = K310();
        s.SourceFile = source;
        EXPECT_EQ(W.WriteApplication(s), TWriteOutcome::SourceOnStick);
        ASSERT_EQ(W.Dialogs.Messages.size(), 1);
        EXPECT_TRUE(W.Dialogs.Messages[0].Text.endsWith(" is on the USB stick itself."));
        EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Error);
        // After every refusal the target keeps its bytes and the stick's file list is unchanged.
        EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), QByteArray("the wipe file"));
        EXPECT_EQ(FilesBelow(Root), before);
    }
}

// Row 2 of the K310 grid with av4 picks the main application below K310_mf on the stick, and row 5
// of the P310 grid with mv3d picks a P310 file. Rows 0, 1 and 12 pick nothing, and neither does a
// row of the V8800 grid.
TEST(StickGrid, RowClickAndDrop) {
    const auto pick = StickGridClick(stK310, av4, 2, QStringLiteral("/media/e"));
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->Caption, QStringLiteral("Selected - Main K310 from USB Stick"));
    EXPECT_EQ(pick->SourceFile, QStringLiteral("/media/e/K310_mf/K310V4_Main_ADS16209.kfwf"));
    EXPECT_EQ(StickGridClick(stP310, mv3d, 5, "/m")->SourceFile,
              QStringLiteral("/m/P310_mf/P310V3d_Tele_Forklift_Special.pfwf"));
    for (int row : {0, 1, 12})
        EXPECT_FALSE(StickGridClick(stK310, av4, row, "/m")) << row;
    EXPECT_FALSE(StickGridClick(stV8800, 0, 2, "/m"));
    EXPECT_EQ(DroppedContainerCaption("crane.24d"),
              QStringLiteral("Selected - crane.24d [dropped]"));
}

// A real small or read-only file system as the stick; needs root to mount.
class MountedStickTest : public WriteTest {
protected:
    QTemporaryDir Mount;
    // Mounted is set only after a successful mount, so TearDown unmounts nothing when the test was
    // skipped or the mount failed.
    bool Mounted = false;

    // The mount must exist before WriteTest::SetUp runs. The fixture's default stick is then
    // dropped and replaced by one rooted at the mount with 65536 bytes. An older target is placed
    // on it so every test can check that it survives.
    void SetUp() override {
        if (!RunningAsRoot())
            GTEST_SKIP() << "mounting a test file system needs root on Linux";
        ASSERT_TRUE(MountTmpfs(Mount.path(), "64k")) << strerror(errno);
        Mounted = true;
        WriteTest::SetUp();
        W.Drives.Sticks.clear();
        Root = W.AddStick({}, "SMALL", "FAT32", 65536, Mount.path());
        W.Sticks.RefillStickList();
        W.Sticks.ChooseStick(0);
        WriteAll(Root + "/K310_bin/K310V4.bin", "older application");
    }
    void TearDown() override {
        if (Mounted)
            UnmountTmpfs(Mount.path());
    }
    // The read-only remount also covers files already written, including the older target.
    void MakeReadOnly() { ASSERT_TRUE(RemountTmpfsReadOnly(Mount.path())) << strerror(errno); }
};

// A 200 KiB application cannot fit on the 64k mount, so the copy fails with the full-stick reason
// and keeps a log detail. The older target stays intact, with nothing left next to it.
TEST_F(MountedStickTest, FullStickKeepsTheOlderFile) {
    WriteAll(Source, QByteArray(200 * 1024, 'X'));
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::CopyError);
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::FileCopyError + "\n" + quoted::StickFull}));
    EXPECT_EQ(W.Dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_FALSE(W.Last.LogDetail.isEmpty());
    EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), QByteArray("older application"));
    EXPECT_EQ(FilesBelow(Root), QStringList({"K310_bin", "K310_bin/K310V4.bin"}));

    // A file that fits still goes on afterwards.
    WriteAll(Source, "small");
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::Copied);
    EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), QByteArray("small"));
}

// Both the application write and the wipe fail with the read-only reason, and the wipe leaves
// sourceFile unchanged.
TEST_F(MountedStickTest, ReadOnlyStickKeepsTheOlderFileForApplicationAndWipe) {
    MakeReadOnly();
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::CopyError);
    QString sourceFile = Source;
    EXPECT_EQ(W.WriteWipeFile(K310(), sourceFile), TWriteOutcome::WipeError);
    EXPECT_EQ(sourceFile, Source);
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::FileCopyError + "\n" + quoted::StickReadOnly,
                                              quoted::WipeError + "\n" + quoted::StickReadOnly}));
    EXPECT_EQ(W.Dialogs.Messages[1].Icon, TMsgIcon::Error);
    // A family folder that cannot be created fails the same way.
    TStickWriteRequest p = K310();
    p.Family = stW310;
    p.SourceFile = W.Temp.filePath("W310V3a.wfwf"); // the family's own file
    WriteAll(p.SourceFile, "relay board");
    EXPECT_EQ(W.WriteApplication(p), TWriteOutcome::CopyError);
    EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), QByteArray("older application"));
    EXPECT_EQ(FilesBelow(Root), QStringList({"K310_bin", "K310_bin/K310V4.bin"}));
}

// A wipe (2,000 bytes) or a small write on a stick with no room left must fail before the
// older target is touched: the compare happens before the rename.
TEST_F(MountedStickTest, WipeAndSmallWriteOnAFullStickKeepTheOlderFile) {
    // FillDisk leaves a "ballast" file holding the remaining space, which is why it appears in the
    // final list. Even the 2000-byte wipe cannot be written, and the log detail carries the
    // system's "No space left on device" text.
    ASSERT_TRUE(TSmallDisk::FillDisk(Root));
    QString sourceFile = Source;
    EXPECT_EQ(W.WriteWipeFile(K310(), sourceFile), TWriteOutcome::WipeError);
    EXPECT_TRUE(W.Last.LogDetail.contains("No space left on device"))
        << W.Last.LogDetail.toStdString();
    WriteAll(Source, "small");
    EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::CopyError);
    EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::WipeError + "\n" + quoted::StickFull,
                                              quoted::FileCopyError + "\n" + quoted::StickFull}));
    EXPECT_EQ(ReadAll(Root + "/K310_bin/K310V4.bin"), QByteArray("older application"));
    EXPECT_EQ(FilesBelow(Root), QStringList({"K310_bin", "K310_bin/K310V4.bin", "ballast"}));
}

// Links on the stick lead off it: a linked target or family folder is refused, named in the
// log detail, and nothing is written anywhere.
TEST_F(WriteTest, LinksOnTheStickAreNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << kNoLinks;
#endif
    struct TCase {
        const char* Name;
        QString Link;    // below the stick's root
        QString LinksTo; // below the temporary folder
    };
    // In the first case the target file is a link to a file outside the stick; in the second, the
    // whole family folder is a link to an outside folder.
    const QList<TCase> cases = {
        {"target", "K310_bin/K310V4.bin", "outside/victim.bin"},
        {"family folder", "K310_bin", "outside"},
    };
    W.Sticks.ChooseStick(0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh stick and a fresh outside folder, so the previous case's
        // link does not carry over.
        QDir(Root).removeRecursively();
        QDir(W.Temp.filePath("outside")).removeRecursively();
        QDir().mkpath(Root + "/K310_bin");
        QDir().mkpath(W.Temp.filePath("outside"));
        WriteAll(W.Temp.filePath("outside/victim.bin"), "not the stick's");
        // In the folder case this removes the empty K310_bin so the link can take its name. In the
        // target case no such directory exists and QDir::rmdir does nothing.
        QDir(Root).rmdir(c.Link);
        ASSERT_TRUE(QFile::link(W.Temp.filePath(c.LinksTo), Root + "/" + c.Link));
        const QStringList outsideBefore = Entries(W.Temp.filePath("outside"));
        W.Dialogs.Messages.clear();

        // The write is refused with CopyError, and the log names the link's path and says it was
        // not followed.
        EXPECT_EQ(W.WriteApplication(K310()), TWriteOutcome::CopyError);
        EXPECT_TRUE(W.Last.LogDetail.contains(QDir::toNativeSeparators(Root + "/" + c.Link)))
            << W.Last.LogDetail.toStdString();
        EXPECT_TRUE(W.Last.LogDetail.contains("not followed"));
        QString sourceFile = Source;
        EXPECT_EQ(W.WriteWipeFile(K310(), sourceFile), TWriteOutcome::WipeError);
        // For these refusals the messages carry no reason line after the heading.
        EXPECT_EQ(W.Dialogs.Texts(), QStringList({quoted::FileCopyError, quoted::WipeError}));

        // The link itself stays in place, the outside folder keeps the same entries, and the
        // victim file keeps its content.
        EXPECT_TRUE(QFileInfo(Root + "/" + c.Link).isSymLink());
        EXPECT_EQ(Entries(W.Temp.filePath("outside")), outsideBefore);
        EXPECT_EQ(ReadAll(W.Temp.filePath("outside/victim.bin")), QByteArray("not the stick's"));
    }
}

} // namespace
