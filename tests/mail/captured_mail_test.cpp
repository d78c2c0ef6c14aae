/*
 * Tests the plain helpers behind the captured-data mail. They cover the file mask built from
 * ticked type boxes and the folder listing filtered by it, the attachment label and size text, and
 * the choice of starting folder. They also cover the drive list and the assembly of subject, body
 * and message. Each helper gets plain values and TestDeployment(), so no window or mail server is
 * needed; only the file and folder tests use a temporary directory. Table-driven cases pair each
 * input with the exact expected string.
 */
#include "mail/captured_mail.h"
#include "support/test_deployment.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets exactly the listed type indexes; value-initialization leaves all others false.
TFileTypeTicks Ticks(std::initializer_list<int> types) {
    TFileTypeTicks t{};
    for (int i : types)
        t[size_t(i)] = true;
    return t;
}

// An empty tick set gives an empty mask. Each ticked type adds ';' and its patterns in type order.
// ftAllFiles replaces everything with "*.*" wherever it sits in the list.
TEST(CapturedMailTest, MaskFollowsTheTickedTypes) {
    const struct {
        std::initializer_list<int> Ticked;
        const char* Mask;
    } cases[] = {
        {{}, ""},
        {{ftMomentCapture, ftTextFile}, ";*.cmdf;*.txt"},
        {{ftRadiusAdjust}, ";*.radf;*.hex"},
        {{ftEepromBackup}, ";*.eedf"},
        {{ftAllFiles, ftMomentCapture}, "*.*"},
        {{ftRadiusAdjust, ftAllFiles, ftTextFile}, "*.*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapturedFileMask(Ticks(c.Ticked), TestDeployment()), QString::fromUtf8(c.Mask));
    EXPECT_EQ(CapturedFileTypeCaptions(),
              QStringList({"Moment Capture Data", "Radius Adjust Data", "EEprom Backup Data",
                           "Text File", "All Files"}));
}

TEST(CapturedMailTest, FileListShowsOnlyMatchingFiles) {
    QTemporaryDir dir;
    // The names probe matching: an upper-case extension, a name with no extension, and a double
    // extension ending in .bak.
    for (const char* n : {"b.cmdf", "A.CMDF", "c.txt", "d.hex", "e.radf", "noext", "f.cmdf.bak"})
        WriteAll(dir.filePath(QString::fromUtf8(n)), "x");
    // A folder whose name fits *.txt must not be listed; only files count.
    QDir(dir.path()).mkpath(QStringLiteral("folder.txt"));

    // Matching ignores case, as A.CMDF shows, and goes by the last extension. Results are sorted
    // with upper case before lower case. "*.*" also takes names without a dot.
    const struct {
        const char* Mask;
        QStringList Files;
    } cases[] = {
        {"", {}},
        {";*.cmdf;*.txt", {"A.CMDF", "b.cmdf", "c.txt"}},
        {";*.radf;*.hex", {"d.hex", "e.radf"}},
        {"*.*", {"A.CMDF", "b.cmdf", "c.txt", "d.hex", "e.radf", "f.cmdf.bak", "noext"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchingFiles(dir.path(), QString::fromUtf8(c.Mask)), c.Files) << c.Mask;
}

TEST(CapturedMailTest, AttachedFileLabel) {
    // Below 1 KiB the size shows in bytes. 3.4 * 1024 * 1024 bytes shows as 3.4 MB, and 1536 bytes
    // as 1.5 KB, one decimal each.
    EXPECT_EQ(AttachedFileText(0, 0), QStringLiteral("No File Selected"));
    EXPECT_EQ(AttachedFileText(1, 512), QStringLiteral("1 Files Selected (512 bytes)"));
    EXPECT_EQ(AttachedFileText(2, qint64(3.4 * 1024 * 1024)),
              QStringLiteral("2 Files Selected (3.4 MB)"));
    EXPECT_EQ(SizeText(1536), QStringLiteral("1.5 KB"));

    QTemporaryDir dir;
    WriteAll(dir.filePath("a.cmdf"), QByteArray(1000, 'a'));
    WriteAll(dir.filePath("b.txt"), QByteArray(1048, 'b'));
    // Only ticked entries count: 1000 + 1048 = 2048 bytes reads as 2.0 KB. The unticked entry
    // names a file that does not exist and adds nothing.
    QList<TMailFileEntry> list{
        {dir.filePath("a.cmdf"), true}, {dir.filePath("b.txt"), true}, {dir.filePath("c"), false}};
    EXPECT_EQ(AttachedFileText(list), QStringLiteral("2 Files Selected (2.0 KB)"));
    list[0].Ticked = list[1].Ticked = false;
    EXPECT_EQ(AttachedFileText(list), QStringLiteral("No File Selected"));
}

TEST(CapturedMailTest, PageEntryChoosesTheFolder) {
    QTemporaryDir root;
    const QString stickWithData = root.filePath("stick1"), stickBare = root.filePath("stick2");
    const QString docs = root.filePath("docs"), docsEmpty = root.filePath("docs-empty");
    const QString program = root.filePath("prog"), programData = root.filePath("prog2");
    // The layout covers a stick with its data subfolder, a bare stick, a documents folder with and
    // without its subfolder, and a program folder with and without its data subfolder.
    for (const QString& p : {stickWithData + "/V8800DAT", stickBare, docs + "/Zentrivo", docsEmpty,
                             program, programData + "/V8800DAT"})
        QDir().mkpath(p);

    // With a stick attached and media present, its data subfolder wins, otherwise the stick root.
    // A size of -1 or a stick of "-" falls back to the documents subfolder. With no stick
    // attached, the order is the documents subfolder, then the program's data subfolder, then the
    // program folder.
    const struct {
        bool Attached;
        QString Stick;
        qint64 Size;
        QString Docs;
        QString Program;
        QString Expected;
    } cases[] = {
        {true, stickWithData, 1000, docs, program, stickWithData + "/V8800DAT"},
        {true, stickBare, 1000, docs, program, stickBare},
        {true, stickWithData, -1, docs, program, docs + "/Zentrivo"}, // no media
        {true, "-", 0, docs, program, docs + "/Zentrivo"},            // no stick chosen
        {false, stickWithData, 1000, docs, program, docs + "/Zentrivo"},
        {false, "-", 0, docsEmpty, programData, programData + "/V8800DAT"},
        {false, "-", 0, docsEmpty, program, program},
    };
    for (const auto& c : cases) {
        TMailFolderChoice in{c.Attached, c.Stick, c.Size, c.Docs, c.Program};
        EXPECT_EQ(ChooseMailFolder(in, TestDeployment()), c.Expected) << c.Stick.toStdString();
    }
}

TEST(CapturedMailTest, DriveBoxStartsWithTheSystemDriveAndHoldsTheSticks) {
    QTemporaryDir stick;
    // The same stick is passed twice but must appear once, and the system drive root comes first
    // and only once.
    const QStringList roots = MailDriveRoots({stick.path(), stick.path()});
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), SystemDriveRoot());
    EXPECT_EQ(roots.count(stick.path()), 1);
    EXPECT_EQ(roots.count(SystemDriveRoot()), 1);
}

TEST(CapturedMailTest, SubjectCarriesTheFileVersion) {
    EXPECT_EQ(CapturedMailSubject(QStringLiteral("2.3.0.7")),
              QStringLiteral("Captured Data via Zentrivo - [V2.3.0.7]"));
}

TEST(CapturedMailTest, BodyTexts) {
    const QList<TMailFileEntry> twoTicked{
        {"/d/one.cmdf", true}, {"/d/skip.txt", false}, {"/d/two.txt", true}};
    const QList<TMailFileEntry> noneTicked{{"/d/one.cmdf", false}, {"/d/two.txt", false}};
    const struct {
        QList<TMailFileEntry> Files;
        const char* Notes;
        const char* Body;
    } cases[] = {
        {{}, "", "No File selected as Attachment\r\n\r\n\r\n\r\nSent from PC-7"},
        {noneTicked, "", "Attachment List :-\r\n\r\n\r\n\r\nSent from PC-7"},
        {twoTicked, "", "Attachment List :-\r\none.cmdf\r\ntwo.txt\r\n\r\n\r\n\r\nSent from PC-7"},
        // A note typed in the window has bare line feeds; the mail carries CR LF.
        {twoTicked, "Crane 4\nboom\r\nok",
         "Attachment List :-\r\none.cmdf\r\ntwo.txt\r\n\r\n\r\nCrane 4\r\nboom\r\nok"
         "\r\n\r\n\r\nSent from PC-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapturedMailBody(c.Files, QString::fromUtf8(c.Notes), QStringLiteral("PC-7")),
                  QString::fromUtf8(c.Body));
}

TEST(CapturedMailTest, MessageTakesTickedRecipientsAndFilesInListOrder) {
    const TDeployment d = TestDeployment();
    TCapturedMailRequest r;
    // One tick per deployment recipient, index for index: the first and third go into To in order.
    // Only the ticked files become attachments, in list order.
    r.Recipients = {true, false, true};
    r.Files = {{"/d/a.txt", false}, {"/d/b.cmdf", true}, {"/d/c.eedf", true}};
    r.ComputerName = QStringLiteral("PC-7");
    r.FileVersion = QStringLiteral("2.3.0.7");
    const TCapturedMail m = BuildCapturedMail(r, d);
    ASSERT_EQ(m.To.size(), 2);
    EXPECT_EQ(m.To[0].Name, QStringLiteral("Maren"));
    EXPECT_EQ(m.To[0].Address, d.MailRecipients[0].Address);
    EXPECT_EQ(m.To[1].Name, QStringLiteral("Pim"));
    EXPECT_EQ(m.To[1].Address, d.MailRecipients[2].Address);
    EXPECT_EQ(m.From.Name, QStringLiteral("PC-7"));
    EXPECT_EQ(m.From.Address, d.MailSenderAddress);
    EXPECT_EQ(m.Subject, QStringLiteral("Captured Data via Zentrivo - [V2.3.0.7]"));
    EXPECT_EQ(m.Attachments, QStringList({"/d/b.cmdf", "/d/c.eedf"}));
    // RecipientNames joins the To names with ", ".
    EXPECT_EQ(RecipientNames(m), QStringLiteral("Maren, Pim"));
}

} // namespace
