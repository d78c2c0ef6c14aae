/*
 * Drives the file-browse flows against a temporary folder tree, a file-backed settings hive and
 * scripted open-file dialogs, then checks what each flow writes into the shared selection.
 * BrowseFixture builds a documents folder and a working folder under one temporary root, points a
 * TBrowseEnv at them, and creates a tInfo settings store over a TRegFileHive in the same root.
 * Each test queues answers in dialogs.FileAnswers, calls a browse function, and reads back
 * dialogs.FileRequests and the fields of sel. Restart() rebuilds the store over the same hive
 * folder, so a value written before it can be read back afterwards.
 */
#include "app/error_hook.h"
#include "app/pages/browse_flow.h"
#include "catalogue/browse.h"
#include "core/settings.h"
#include "platform/hive.h"
#include "support/fake_system.h"
#include "support/scripted_dialogs.h"
#include "support/test_deployment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Registry-style key under which the settings store keeps its values; the restart test reads
// "Browse Path" from the hive under this same key.
const QString kKey = QStringLiteral("\\software\\Torvanex\\Zentrivo");

// Creates the file's parent folders, then writes a one-byte file so the path exists on disk for
// the browse code to find, and returns the same path so a call can both create and name a file.
QString Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    return path;
}

// Each test gets a fresh temporary root, so folders made by one test never change the start folder
// another test sees.
struct BrowseFixture : ::testing::Test {
    QTemporaryDir root;
    QString docs, cwd;
    TBrowseEnv env;
    ScriptedDialogs dialogs;
    std::unique_ptr<TRegFileHive> hive;
    std::unique_ptr<tInfo> info;
    TPcFiles files;
    TPcSelection sel;

    // The environment fields are filled before Restart(), and SourceFile is set to a path outside
    // the root. Tests compare against it to show that a browse left SourceFile untouched.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        docs = root.filePath(QStringLiteral("Documents"));
        cwd = root.filePath(QStringLiteral("work"));
        QDir().mkpath(docs);
        QDir().mkpath(cwd);
        env.DocumentsFolder = docs;
        env.CurrentFolder = cwd;
        env.ProductFolder = QStringLiteral("/Zentrivo/");
        env.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
        Restart();
        sel.SourceFile = QStringLiteral("/earlier.kfwf");
    }
    // A new settings store over the same hive folder, as after a restart of the program.
    void Restart() {
        // The old store is dropped before the hive is replaced, so no tInfo built over the old
        // hive object is still alive when that object is destroyed.
        info.reset();
        hive = std::make_unique<TRegFileHive>(root.filePath(QStringLiteral("hive")));
        info = std::make_unique<tInfo>(*hive, InfoNoticeBox(dialogs));
        info->RegPath = kKey;
    }
    // Creates a folder, with its parents, relative to the temporary root and returns its full
    // path. It is used to make a candidate start folder appear between assertions.
    QString Mk(const QString& rel) {
        const QString p = root.filePath(rel);
        QDir().mkpath(p);
        return p;
    }
};

} // namespace

// Checks the request each mode builds before any dialog opens: title, default extension, filter
// list, first filter selected, and an empty file name.
TEST_F(BrowseFixture, DialogSettingsOfEveryMode) {
    const TFileType k{"K310 Firmware File", "*.kfwf"}, p{"P310 Firmware File", "*.pfwf"},
        w{"W310 Firmware File", "*.wfwf"}, h{"NL550 Firmware File", "*.hfwf"},
        c{"NL90000 Firmware File", "*.24d"}, dfu{"DFU File", "*.dfu"}, hex{"HEX File", "*.hex"},
        any{"Any File", "*.*"};
    // A copy of the environment marked as a developer computer; only the container request is
    // expected to add the DFU and HEX filters for it.
    TBrowseEnv dev = env;
    dev.DeveloperComputer = true;
    const struct {
        const char* mode;
        TFileOpenRequest r;
        const char* title;
        const char* ext;
        QList<TFileType> types;
    } cases[] = {
        {"K310", FamilyBrowseRequest(stK310, env), "Browse K310 Firmware File", "kfwf", {k}},
        {"P310", FamilyBrowseRequest(stP310, env), "Browse P310 Firmware File", "pfwf", {p}},
        {"W310", FamilyBrowseRequest(stW310, env), "Browse W310 Firmware File", "wfwf", {w}},
        {"HX310", FamilyBrowseRequest(stHX310, dev), "Browse NL550 Firmware File", "hfwf", {h}},
        {"V8800",
         ContainerBrowseRequest(QString(), env),
         "Browse NL9000 Firmware File",
         "24d",
         {c}},
        {"V8800 developer",
         ContainerBrowseRequest(QString(), dev),
         "Browse NL9000 Firmware File",
         "24d",
         {c, dfu, hex}},
        {"e-mail", AttachmentBrowseRequest(dev), "Browse eMail Attachement", "", {any}},
    };
    // Each failure message carries the mode text, so a failing row can be told apart from the
    // others in the table.
    for (const auto& t : cases) {
        EXPECT_EQ(t.r.Title, QString::fromUtf8(t.title)) << t.mode;
        EXPECT_EQ(t.r.DefaultExtension, QString::fromUtf8(t.ext)) << t.mode;
        EXPECT_EQ(t.r.FileTypes, t.types) << t.mode;
        EXPECT_EQ(t.r.FileTypeIndex, 0) << t.mode;
        EXPECT_EQ(t.r.FileName, QString()) << t.mode;
    }
}

// The asserts run in order and each one depends on the folders made before it, so the sequence
// shows the order of preference among the candidate start folders.
TEST_F(BrowseFixture, StartFolders) {
    // Nothing there yet: every mode opens in the documents folder; the family folders under
    // the product folder are no candidates of the family browse.
    Mk(QStringLiteral("Documents/Zentrivo/K310_mf"));
    EXPECT_EQ(FamilyBrowseRequest(stK310, env).DefaultFolder, docs);
    EXPECT_EQ(ContainerBrowseRequest(QString(), env).DefaultFolder, docs);
    // A family folder in the working folder beats the documents fallback.
    const QString cwdK = Mk(QStringLiteral("work/K310_mf"));
    EXPECT_EQ(FamilyBrowseRequest(stK310, env).DefaultFolder, cwdK);
    const QString docsK = Mk(QStringLiteral("Documents/K310_mf"));
    // Once the documents folder also holds a family folder, that one wins over the working-folder
    // copy.
    EXPECT_EQ(FamilyBrowseRequest(stK310, env).DefaultFolder, docsK);
    // The family folders are per family, so the P310 browse still falls back to the documents
    // folder.
    EXPECT_EQ(FamilyBrowseRequest(stP310, env).DefaultFolder, docs);

    const QString cwdV = Mk(QStringLiteral("work/V8800_mf"));
    EXPECT_EQ(ContainerBrowseRequest(QString(), env).DefaultFolder, cwdV);
    // The attachment browse is expected to start at the documents folder joined with
    // ProductFolder.
    EXPECT_EQ(AttachmentBrowseRequest(env).DefaultFolder, docs + QStringLiteral("/Zentrivo/"));
    const QString docsV = Mk(QStringLiteral("Documents/Zentrivo/V8800_mf"));
    EXPECT_EQ(ContainerBrowseRequest(QString(), env).DefaultFolder, docsV);
    const QString stored = Mk(QStringLiteral("fw"));
    // A stored folder that exists beats every derived candidate.
    EXPECT_EQ(ContainerBrowseRequest(stored, env).DefaultFolder, stored);
    // A stored folder that was removed falls through to the next candidate.
    EXPECT_EQ(ContainerBrowseRequest(root.filePath(QStringLiteral("gone")), env).DefaultFolder,
              docsV);
}

// Three browses share one fixture and run one after another, so SourceFile is reset before the
// second one to make its assertion meaningful.
TEST_F(BrowseFixture, FamilyBrowseListsTheChosenFolder) {
    const QString other = Touch(root.filePath(QStringLiteral("a/Other name.kfwf")));
    dialogs.FileAnswers.push_back(other);
    auto l = BrowseFilesonPC(stK310, av4, env, dialogs, files, sel);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(dialogs.FileRequests.size(), 1);
    EXPECT_EQ(sel.ChosenFile, other);
    // The list path keeps a trailing separator, the form that SelectV8800ListedFile later joins a
    // bare file name onto.
    EXPECT_EQ(sel.ListPathFileName, root.filePath(QStringLiteral("a/")));
    EXPECT_EQ(sel.PagerCaption, QStringLiteral("Selected File - [Other name.kfwf] from Path [") +
                                    QDir::toNativeSeparators(root.filePath("a/")) + "]");
    // A folder holding no catalogue file still gets the browsed file listed, in row 2.
    EXPECT_EQ(l->Cell(2, 1), QStringLiteral("Other name.kfwf"));
    EXPECT_EQ(sel.SourceFile, other); // the folder holds none of the table's files

    // A folder with catalogue files lists them; SourceFile waits for a row click.
    const QString inB = Touch(root.filePath(QStringLiteral("b/K310V4_Tilt_ADS16209.kfwf")));
    sel.SourceFile = QStringLiteral("/earlier.kfwf");
    dialogs.FileAnswers.push_back(inB);
    l = BrowseFilesonPC(stK310, av4, env, dialogs, files, sel);
    ASSERT_TRUE(l.has_value());
    // With listed rows starting at row 2, av4 entry index 5 (the Tilt file) lands in row 7 in the
    // description column.
    EXPECT_EQ(l->Cell(7, 1), QStringLiteral("Tilt Mode Only"));
    EXPECT_EQ(sel.SourceFile, QStringLiteral("/earlier.kfwf"));

    // On the HX310 page the browsed file is the source at once.
    const QString hx = Touch(root.filePath(QStringLiteral("c/HX310V1_LMI.hfwf")));
    Touch(root.filePath(QStringLiteral("c/HX310V1_Forklift.hfwf")));
    dialogs.FileAnswers.push_back(hx);
    // -1 is passed as the PCB version because the HX310 family has no PCB versions.
    l = BrowseFilesonPC(stHX310, -1, env, dialogs, files, sel);
    ASSERT_TRUE(l.has_value());
    // The folder holds two HX310 catalogue files, so no "no files" row is expected.
    EXPECT_EQ(l->NoFiles, TNoFilesRow::None);
    EXPECT_EQ(sel.SourceFile, hx);
}

// A std::nullopt answer stands for the user cancelling the dialog.
TEST_F(BrowseFixture, CancelledBrowsesLeaveNoChosenFile) {
    const QString container = Touch(root.filePath(QStringLiteral("fw/Crane.24d")));
    dialogs.FileAnswers.push_back(container);
    ASSERT_TRUE(BrowseContainer(env, dialogs, *info, sel));
    EXPECT_EQ(sel.NL9000FileLBL, QStringLiteral("Crane.24d"));
    // A snapshot taken after the successful browse, so the cancelled one can be shown to change
    // only ChosenFile.
    const TPcSelection before = sel;

    dialogs.FileAnswers.push_back(std::nullopt);
    EXPECT_FALSE(BrowseContainer(env, dialogs, *info, sel));
    EXPECT_EQ(sel.ChosenFile, QString());
    EXPECT_EQ(sel.NL9000FileLBL, before.NL9000FileLBL);
    EXPECT_EQ(sel.ListPathFileName, before.ListPathFileName);
    EXPECT_EQ(sel.PagerCaption, before.PagerCaption);
    EXPECT_EQ(sel.SourceFile, before.SourceFile);

    sel.ChosenFile = container;
    // No further answer is queued, and the test expects both browses to report failure and still
    // clear ChosenFile.
    EXPECT_FALSE(BrowseFilesonPC(stW310, -1, env, dialogs, files, sel).has_value());
    EXPECT_EQ(sel.ChosenFile, QString());
    sel.ChosenFile = container;
    EXPECT_FALSE(BrowseAttachment(env, dialogs, sel));
    EXPECT_EQ(sel.ChosenFile, QString());
    EXPECT_EQ(sel.AttachedFileLBL, QString());
    // Four dialogs were opened: two container browses, one family browse and one attachment
    // browse.
    EXPECT_EQ(dialogs.FileRequests.size(), 4);
}

// Checks that the folder of a chosen container is written to the hive and becomes the start folder
// after the settings store is rebuilt.
TEST_F(BrowseFixture, ContainerFolderSurvivesARestart) {
    const QString folder = Mk(QStringLiteral("containers"));
    const QString container = Touch(folder + QStringLiteral("/NL9000 v2.24d"));
    dialogs.FileAnswers.push_back(container);
    ASSERT_TRUE(BrowseContainer(env, dialogs, *info, sel));
    // The first request starts at the documents folder because nothing else exists yet: the
    // working folder is empty and no folder is stored.
    EXPECT_EQ(dialogs.FileRequests[0].DefaultFolder, docs);
    EXPECT_EQ(sel.ChosenFile, container);
    EXPECT_EQ(sel.ListPathFileName, folder + QLatin1Char('/'));
    EXPECT_EQ(sel.SourceFile, QStringLiteral("/earlier.kfwf"));
    EXPECT_EQ(sel.PagerCaption, QStringLiteral("Selected File - [NL9000 v2.24d] from Path [") +
                                    QDir::toNativeSeparators(folder + "/") + "]");
    // The stored value uses native separators and ends with a separator.
    EXPECT_EQ(hive->ReadValue(kKey, QStringLiteral("Browse Path")),
              THiveValue::String(QDir::toNativeSeparators(folder + "/")));

    // Rebuilds the store over the same hive files; only what was written to the hive survives this
    // step.
    Restart();
    dialogs.FileAnswers.push_back(std::nullopt);
    EXPECT_FALSE(BrowseContainer(env, dialogs, *info, sel));
    ASSERT_EQ(dialogs.FileRequests.size(), 2);
    // cleanPath removes the trailing separator and normalises separators, so the stored form
    // compares equal to the plain folder path.
    EXPECT_EQ(QDir::cleanPath(dialogs.FileRequests[1].DefaultFolder), folder);
}

// The attachment browse sets the list path and label but not SourceFile. A click on the large
// display's grid then joins that list path with the clicked name.
TEST_F(BrowseFixture, AttachmentAndLargeDisplayGridClick) {
    const QString file = Touch(root.filePath(QStringLiteral("data/moment.cmdf")));
    dialogs.FileAnswers.push_back(file);
    ASSERT_TRUE(BrowseAttachment(env, dialogs, sel));
    const QString folder = root.filePath(QStringLiteral("data/"));
    EXPECT_EQ(sel.ListPathFileName, folder);
    EXPECT_EQ(sel.AttachedFileLBL,
              QStringLiteral("[moment.cmdf] from Path [") + QDir::toNativeSeparators(folder) + "]");
    EXPECT_EQ(sel.SourceFile, QStringLiteral("/earlier.kfwf"));

    // The large display's grid is never filled: an empty cell must not select the folder.
    EXPECT_FALSE(SelectV8800ListedFile(QString(), sel));
    EXPECT_EQ(sel.SourceFile, QStringLiteral("/earlier.kfwf"));
    // SourceFile becomes the list path plus the clicked name, for example root/data/ plus
    // Crane.24d.
    EXPECT_TRUE(SelectV8800ListedFile(QStringLiteral("Crane.24d"), sel));
    EXPECT_EQ(sel.SourceFile, folder + QStringLiteral("Crane.24d"));
    EXPECT_EQ(sel.PagerCaption, QStringLiteral("Selected - Crane.24d from PC"));
}

// Builds the environment from a fake system (documents folder, computer name) and the test
// deployment, with no fixture.
TEST(BrowseEnvironment, TakenFromTheComputerAndTheDeployment) {
    const TDeployment d = TestDeployment();
    const TBrowseEnv dev = TBrowseEnv::From(
        FakeSystem(QStringLiteral("/home/u/Documents"), QStringLiteral("DEV-TWO")), d);
    EXPECT_EQ(dev.DocumentsFolder, QStringLiteral("/home/u/Documents"));
    EXPECT_EQ(dev.ProductFolder, QStringLiteral("/Zentrivo/"));
    EXPECT_TRUE(dev.DeveloperComputer);
    // The first container candidate is the documents folder, then ProductFolder, then the V8800_mf
    // folder.
    EXPECT_EQ(ContainerBrowseStartCandidates(QString(), dev).value(0),
              QStringLiteral("/home/u/Documents/Zentrivo/V8800_mf"));
    // Names are compared exactly.
    EXPECT_FALSE(TBrowseEnv::From(FakeSystem(QStringLiteral("/d"), QStringLiteral("dev-two")), d)
                     .DeveloperComputer);
}
