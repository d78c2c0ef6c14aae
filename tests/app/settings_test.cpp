/*
 * Tests tInfo, the settings store, against a TRegFileHive that keeps each key as a file under a
 * temporary folder, with ScriptedDialogs recording every box instead of showing it. tInfo finds
 * its values under RegPath and, on a first read, writes the entry's default in the registry type
 * that belongs to the entry's type code. Wrong stored types, damaged key files and key files that
 * are no regular file raise ERegistryException and leave the file as it was. An empty RegPath
 * shows an information box instead. A key that cannot be opened silently gives no value. Failed
 * saves are logged to ErrorLogPath, while the box appears once.
 */
#include "app/error_hook.h"
#include "core/settings.h"
#include "platform/errors.h"
#include "platform/hive.h"
#include "support/scripted_dialogs.h"
#include "support/special_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The key path every test sets as RegPath; hive.FileForKey maps it to the file the hive reads and
// writes.
const QString kKey = QStringLiteral("\\software\\Torvanex\\Zentrivo");

// The members are built in declaration order and each uses the one before: hive takes dir's path,
// and info wraps dialogs in its notice box, so reordering them would hand over unbuilt objects.
struct SettingsFixture : ::testing::Test {
    QTemporaryDir dir;
    TRegFileHive hive{dir.path()};
    ScriptedDialogs dialogs;
    tInfo info{hive, InfoNoticeBox(dialogs)};
    // RegPath is set here rather than in the initialiser, so a test can still clear it before any
    // access.
    void SetUp() override { info.RegPath = kKey; }
};

} // namespace

TEST_F(SettingsFixture, FirstReadWritesTheDefaultWithItsRegistryType) {
    // The key does not exist yet, so the read below has to create it in order to store the
    // default.
    EXPECT_FALSE(hive.OpenKey(kKey, false));
    QVariant log = info.ReturnVariable(ivLOGWEBUPDATE);
    EXPECT_EQ(log.typeId(), QMetaType::Bool);
    EXPECT_FALSE(log.toBool());
    // A boolean default is stored as DWord 0, not as text.
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("Log WebUpdate")), THiveValue::DWord(0));

    QVariant browse = info.ReturnVariable(ivBROWSEBASEPATH);
    EXPECT_EQ(browse.typeId(), QMetaType::QString);
    EXPECT_EQ(browse.toString(), QString());
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("Browse Path")), THiveValue::String(QString()));
    // Only the entries that were read get their defaults written; "Version Check" was never read,
    // so it is still absent.
    EXPECT_FALSE(hive.ReadValue(kKey, QStringLiteral("Version Check")).has_value());
    // Writing defaults is silent: no box of any kind.
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST_F(SettingsFixture, EjectAfterWritingIsOffUntilTurnedOnAndRemembered) {
    EXPECT_EQ(info.ReturnVariable(ivEJECTAFTERWRITING), QVariant(false));
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("Eject After Writing")), THiveValue::DWord(0));
    info.SetVariable(ivEJECTAFTERWRITING, true);
    // A fresh tInfo on the same hive holds nothing from the first one, so reading true here proves
    // that the value reached the file.
    tInfo again{hive, InfoNoticeBox(dialogs)};
    again.RegPath = kKey;
    EXPECT_EQ(again.ReturnVariable(ivEJECTAFTERWRITING), QVariant(true));
}

TEST_F(SettingsFixture, StoredValuesAreReadBack) {
    struct Case {
        const char* name;
        THiveValue stored;
        tINFOVARIABLE entry;
        QVariant expected;
    };
    // Any non-zero DWord reads as true, for example 7 gives true. An expandable string is returned
    // with "%TEMP%" left unexpanded, just as a plain string is.
    const Case cases[] = {
        {"non-zero number reads true", THiveValue::DWord(7), ivLOGWEBUPDATE, QVariant(true)},
        {"one reads true", THiveValue::DWord(1), ivLOGWEBUPDATE, QVariant(true)},
        {"zero reads false", THiveValue::DWord(0), ivLOGWEBUPDATE, QVariant(false)},
        {"expandable string accepted", THiveValue::Expand(QStringLiteral("%TEMP%\\fw")),
         ivBROWSEBASEPATH, QVariant(QStringLiteral("%TEMP%\\fw"))},
        {"string", THiveValue::String(QStringLiteral("D:\\fw")), ivBROWSEBASEPATH,
         QVariant(QStringLiteral("D:\\fw"))},
    };
    for (const Case& c : cases) {
        // The value name comes from the entry table, so the case follows the stored name rather
        // than a copy of it.
        hive.WriteValue(kKey, QString::fromLatin1(InfoEntry(c.entry).Name), c.stored);
        EXPECT_EQ(info.ReturnVariable(c.entry), c.expected) << c.name;
    }
}

TEST_F(SettingsFixture, DateTimeTextRoundTrips) {
    // The check time is stored and read back as the same text, with no date parsing between the
    // two.
    const QString when = QStringLiteral("11/12/2026 14:03:07");
    info.SetVariable(ivLASTVERSIONCHECK, when);
    EXPECT_EQ(info.ReturnVariable(ivLASTVERSIONCHECK).toString(), when);
    // Although any non-zero DWord reads true, writing true stores exactly 1.
    info.SetVariable(ivLOGWEBUPDATE, true);
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("Log WebUpdate")), THiveValue::DWord(1));
}

TEST_F(SettingsFixture, WrongRegistryTypeIsAnError) {
    // Both directions are checked: text under a boolean entry and a DWord under a text entry each
    // raise, and the message quotes the stored name.
    hive.WriteValue(kKey, QStringLiteral("Log WebUpdate"), THiveValue::String(QStringLiteral("1")));
    hive.WriteValue(kKey, QStringLiteral("Browse Path"), THiveValue::DWord(3));
    try {
        info.ReturnVariable(ivLOGWEBUPDATE);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'Log WebUpdate'"));
    }
    try {
        info.ReturnVariable(ivBROWSEBASEPATH);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'Browse Path'"));
    }
}

TEST_F(SettingsFixture, EmptyRegPathShowsTheBoxAndTouchesNothing) {
    // With RegPath cleared, neither the read nor the write reaches the hive. Each of the two calls
    // shows its own "Set Info.RegPath" box, which is why two messages are expected.
    info.RegPath.clear();
    EXPECT_FALSE(info.ReturnVariable(ivLOGWEBUPDATE).isValid());
    info.SetVariable(ivBROWSEBASEPATH, QStringLiteral("x"));
    ASSERT_EQ(dialogs.Messages.size(), 2);
    for (const auto& m : dialogs.Messages) {
        EXPECT_EQ(m.Text, QStringLiteral("Set Info.RegPath"));
        EXPECT_EQ(m.Icon, TMsgIcon::Information);
    }
    // The empty folder shows that not even the key's folder was created.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SettingsFixture, UnconvertibleValueWritesNothing) {
    // The text is converted before anything is written: "maybe" does not become a bool, so
    // EVariantError is thrown and no value is stored.
    EXPECT_THROW(info.SetVariable(ivLOGWEBUPDATE, QStringLiteral("maybe")), EVariantError);
    EXPECT_FALSE(hive.ReadValue(kKey, QStringLiteral("Log WebUpdate")).has_value());
}

TEST_F(SettingsFixture, DamagedFileIsReportedAndLeftAsItWas) {
    const QString file = hive.FileForKey(kKey);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A file cut off in the middle of a value line, after a valid header and key line; the parser
    // has to reject it.
    const QByteArray junk = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software]\r\n\"Browse";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    try {
        info.ReturnVariable(ivBROWSEBASEPATH);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("damaged"))) << e.what();
    }
    // The write is refused as well, instead of saving over the damage; the byte comparison below
    // proves the file is unchanged.
    EXPECT_THROW(info.SetVariable(ivBROWSEBASEPATH, QStringLiteral("x")), ERegistryException);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

TEST_F(SettingsFixture, AllFourTypeCodesUseTheirRegistryForms) {
    // Local entries cover each type code once, and forms holds the expected stored type at the
    // same index: text as String, integer and boolean both as DWord, float as Binary.
    const TInfoEntry entries[] = {
        {"T", itText, QVariant(QStringLiteral("abc"))},
        {"I", itInteger, QVariant(qint32(-5))},
        {"F", itFloat, QVariant(2.5)},
        {"B", itBoolean, QVariant(true)},
    };
    const THiveType forms[] = {THiveType::String, THiveType::DWord, THiveType::Binary,
                               THiveType::DWord};
    for (size_t i = 0; i < 4; ++i) {
        const TInfoEntry& e = entries[i];
        // Reading an absent entry returns its default and stores it, and the ReadValue that
        // follows relies on that store.
        EXPECT_EQ(info.ReadEntry(e), e.Default) << e.Name; // default written lazily
        auto stored = hive.ReadValue(kKey, QString::fromLatin1(e.Name));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->type, forms[i]) << e.Name;
    }
    // The text "42" is converted to qint32 before it is stored, and -0.125 comes back exactly
    // through the Binary form.
    info.WriteEntry(entries[1], QStringLiteral("42"));
    EXPECT_EQ(info.ReadEntry(entries[1]), QVariant(qint32(42)));
    info.WriteEntry(entries[2], -0.125);
    EXPECT_EQ(info.ReadEntry(entries[2]), QVariant(-0.125));
    // 5e12 does not fit a qint32, so the write throws; the integer value stays stored with no
    // binary bytes.
    EXPECT_THROW(info.WriteEntry(entries[1], QVariant(5e12)), EVariantError);
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("I"))->binary.size(), 0);
}

// A key that cannot be opened or created leaves the caller without a value, as the
// registry does; nothing is thrown, shown or written.
TEST(SettingsStore, KeyThatCannotBeOpenedGivesNoValue) {
    struct Case {
        const char* Name;
        // Block damages the temporary folder before any access; it receives the root and the hive.
        std::function<void(const QString& root, TRegFileHive& hive)> Block;
    };
    const Case cases[] = {
        {"file where the key's folder belongs",
         [](const QString& root, TRegFileHive&) {
             // A plain file named "software" sits where the key's first folder would go, so the
             // key can be neither opened nor created.
             QFile f(root + QStringLiteral("/software"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        TRegFileHive hive(dir.path());
        ScriptedDialogs dialogs;
        tInfo info(hive, InfoNoticeBox(dialogs));
        info.RegPath = kKey;
        // The damage comes after tInfo is built, so only the reads and writes meet it.
        c.Block(dir.path(), hive);
        QVariant v;
        EXPECT_NO_THROW(v = info.ReturnVariable(ivLOGWEBUPDATE)) << c.Name;
        EXPECT_FALSE(v.isValid()) << c.Name;
        EXPECT_NO_THROW(info.SetVariable(ivBROWSEBASEPATH, QStringLiteral("D:\\fw"))) << c.Name;
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << c.Name;
        // No key file appeared, so the write stored nothing elsewhere.
        EXPECT_FALSE(QFileInfo(hive.FileForKey(kKey)).isFile()) << c.Name;
    }
}

// A folder, pipe or device where the key's file belongs would silently store nothing (and
// a pipe would block the start for ever): the read and the write are refused with the
// file's name, and the node is left as it is.
TEST(SettingsStore, AKeyFileThatIsNoRegularFileIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "the key files stand in for the registry off Windows; Windows keeps the "
                    "settings in the registry (Win32Hive)";
#endif
    for (const char* kind : {"a folder", "a pipe", "a device"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        TRegFileHive hive(dir.path());
        ScriptedDialogs dialogs;
        tInfo info(hive, InfoNoticeBox(dialogs));
        info.RegPath = kKey;
        if (!MakeNode(hive.FileForKey(kKey), kind))
            continue; // a device node needs root
        // The name is made native, because the expected message shows the path in native form.
        const QString name = QDir::toNativeSeparators(hive.FileForKey(kKey));
        // Both the read and the write are tried for each kind of node. ADD_FAILURE does not
        // return, so the second step still runs after the first one fails.
        for (const std::function<void()>& step : std::vector<std::function<void()>>{
                 [&] { info.ReturnVariable(ivLOGWEBUPDATE); },
                 [&] { info.SetVariable(ivBROWSEBASEPATH, QStringLiteral("D:\\fw")); }}) {
            try {
                step();
                ADD_FAILURE() << "no error";
            } catch (const ERegistryException& e) {
                EXPECT_TRUE(e.Message().contains(name)) << e.what();
                EXPECT_TRUE(e.Message().contains("is not a regular file")) << e.what();
            }
        }
        // The node must still be of its original kind, not replaced by a key file.
        EXPECT_TRUE(IsNode(hive.FileForKey(kKey), kind));
    }
}

namespace {

// The file store, with saves failing as on a full disk once `Full` is set.
class FullDiskHive : public TRegFileHive {
public:
    using TRegFileHive::TRegFileHive;
    // The throw comes before the base call, so while Full is set nothing reaches the file.
    // HiveSetDataError(name) makes the message name the value that failed.
    void WriteValue(const QString& key, const QString& name, const THiveValue& value) override {
        if (Full)
            throw ERegistrySaveError(HiveSetDataError(name) +
                                     QStringLiteral(": No space left on device"));
        TRegFileHive::WriteValue(key, name, value);
    }
    // Off at first, so the first save below lands on disk normally.
    bool Full = false;
};

} // namespace

// Saves that fail are each logged and shown once in an error box; reads go on with the
// defaults and the values already stored stay as they are.
TEST(SettingsStore, FailedSavesAreLoggedAndShownOnce) {
    QTemporaryDir dir;
    FullDiskHive hive(dir.path());
    ScriptedDialogs dialogs;
    tInfo info(hive, InfoNoticeBox(dialogs));
    info.RegPath = kKey;
    info.ErrorLogPath = dir.filePath(QStringLiteral("Zentrivo Error.log"));
    // Stored while the disk still takes writes; this value must survive the failures that follow.
    info.SetVariable(ivBROWSEBASEPATH, QStringLiteral("C:\\Firmware"));
    hive.Full = true;

    // From here three saves fail: the defaults for "Version Check" and "Log WebUpdate" on their
    // first reads, then the new Browse Path. The checks below expect three log lines but only one
    // box, which names the first failure, "Version Check".
    EXPECT_EQ(info.ReturnVariable(ivLASTVERSIONCHECK), QVariant(QString()));
    EXPECT_EQ(info.ReturnVariable(ivLOGWEBUPDATE), QVariant(false));
    info.SetVariable(ivBROWSEBASEPATH, QStringLiteral("D:\\Other"));

    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("No space left on device")));
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("Version Check")));
    QFile log(info.ErrorLogPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_EQ(logged.count("No space left on device"), 3) << logged.constData();
    // The read returns the value stored before the failures, not the one whose save failed, and
    // not a default.
    EXPECT_EQ(info.ReturnVariable(ivBROWSEBASEPATH), QVariant(QStringLiteral("C:\\Firmware")));
}
