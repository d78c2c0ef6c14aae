#include "platform/errors.h"
#include "platform/hive.h"
#include "platform/single_instance.h"
#include "support/small_disk.h"
#include "support/special_files.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const QString kKey = QStringLiteral("\\software\\Torvanex\\Zentrivo");

// One value of each type the settings store writes, with the awkward cases: quotes, a line
// break and non-ASCII letters in a text, an empty text, bytes that are no text.
QList<std::pair<QString, THiveValue>> ValuesOfEveryType() {
    return {
        {QStringLiteral("Text"), THiveValue::String(QStringLiteral("C:\\Fw \"new\"\nline äö"))},
        {QStringLiteral("Empty"), THiveValue::String(QString())},
        {QStringLiteral("Expand"), THiveValue::Expand(QStringLiteral("%USERPROFILE%\\x"))},
        {QStringLiteral("Number"), THiveValue::DWord(0xDEADBEEF)},
        {QStringLiteral("Blob"), THiveValue::Binary(QByteArray("\x00\x01\xff", 3))},
    };
}

} // namespace

TEST(TRegFileHive, ValuesOfEveryTypeRoundTripThroughTheFile) {
    QTemporaryDir dir;
    const QList<std::pair<QString, THiveValue>> values = ValuesOfEveryType();
    {
        TRegFileHive hive(dir.path());
        ASSERT_TRUE(hive.OpenKey(kKey, true));
        for (const auto& [name, value] : values)
            hive.WriteValue(kKey, name, value);
    }
    TRegFileHive again(dir.path());
    for (const auto& [name, value] : values) {
        auto read = again.ReadValue(kKey, name);
        ASSERT_TRUE(read.has_value()) << name.toStdString();
        EXPECT_EQ(*read, value) << name.toStdString();
    }
    // Value names and key paths are case-insensitive, as in the registry.
    EXPECT_TRUE(again.ReadValue(kKey.toUpper(), QStringLiteral("number")).has_value());
    EXPECT_FALSE(again.ReadValue(kKey, QStringLiteral("Missing")).has_value());
}

// A full disk (at start-up the defaults are written) must neither empty the settings file
// nor pass silently: the save fails with the reason and the user's values stay.
TEST(TRegFileHive, FullDiskKeepsTheSettingsAndRaisesTheReason) {
    TSmallDisk disk(64);
    SKIP_UNLESS_MOUNTED(disk);
    TRegFileHive hive(disk.Path());
    hive.WriteValue(kKey, QStringLiteral("Browse Path"), THiveValue::String("C:\\Firmware"));
    const QString file = hive.FileForKey(kKey);
    const QByteArray before = ReadAll(file);
    ASSERT_TRUE(disk.Fill());
    const QStringList entries = Entries(QFileInfo(file).absolutePath());
    try {
        hive.WriteValue(kKey, QStringLiteral("Version Check"), THiveValue::String(QString()));
        ADD_FAILURE() << "a failed save passed silently";
    } catch (const ERegistryException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Version Check")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(Entries(QFileInfo(file).absolutePath()), entries);
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("Browse Path"))->text, "C:\\Firmware");
    // A key that cannot be made gives no value (the settings store then has none to give).
    EXPECT_FALSE(hive.OpenKey(QStringLiteral("\\software\\Other"), true));
}

TEST(TRegFileHive, WritesRegeditSyntaxOneFilePerKey) {
    QTemporaryDir dir;
    TRegFileHive hive(dir.path());
    hive.WriteValue(kKey, QStringLiteral("Log WebUpdate"), THiveValue::DWord(1));
    const QString file = hive.FileForKey(kKey);
    EXPECT_EQ(file, dir.path() + QStringLiteral("/software/torvanex/zentrivo.reg"));
    const QByteArray text = ReadAll(file);
    EXPECT_TRUE(text.startsWith("REGEDIT4\r\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\software\\Torvanex\\Zentrivo]"));
    EXPECT_TRUE(text.contains("\"Log WebUpdate\"=dword:00000001\r\n"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/software/torvanex/zentrivo")));
}

#ifdef _WIN32
// The Win32 registry of the current user (Wine's own under the tests) keeps what the settings
// store writes: every value type, names and keys without regard to case, missing keys told.
TEST(Win32Hive, ValuesOfEveryTypeRoundTripThroughTheRegistry) {
    const QString key =
        QStringLiteral("\\Software\\Zentrivo Tests\\%1").arg(QCoreApplication::applicationPid());
    struct TCleanup {
        ~TCleanup() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zentrivo Tests"); }
    } cleanup;
    const QList<std::pair<QString, THiveValue>> values = ValuesOfEveryType();
    {
        const std::unique_ptr<THive> hive = CreatePlatformHive();
        EXPECT_FALSE(hive->OpenKey(key, false));
        ASSERT_TRUE(hive->OpenKey(key, true));
        for (const auto& [name, value] : values)
            hive->WriteValue(key, name, value);
    }
    const std::unique_ptr<THive> again = CreatePlatformHive();
    EXPECT_TRUE(again->OpenKey(key, false));
    for (const auto& [name, value] : values) {
        auto read = again->ReadValue(key, name);
        ASSERT_TRUE(read.has_value()) << name.toStdString();
        EXPECT_EQ(*read, value) << name.toStdString();
    }
    EXPECT_TRUE(again->ReadValue(key.toUpper(), QStringLiteral("number")).has_value());
    EXPECT_FALSE(again->ReadValue(key, QStringLiteral("Missing")).has_value());
}
#endif

TEST(TRegFileHive, OpenKeyWithoutCreateReportsAMissingKey) {
    QTemporaryDir dir;
    TRegFileHive hive(dir.path());
    EXPECT_FALSE(hive.OpenKey(kKey, false));
    EXPECT_TRUE(hive.OpenKey(kKey, true));
    EXPECT_TRUE(hive.OpenKey(kKey, false));
}

TEST(TRegFileHive, DamagedFileIsReportedAndNeverRewritten) {
    const QList<QByteArray> damaged = {
        "not a registry file\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=dword:zz\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=\"unterminated\r\n",
        "REGEDIT4\r\n\r\n\"A\"=\"no key line\"\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=hex:1,2\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=\"1\"\r\n\"a\"=\"2\"\r\n",
        // Bytes that are no UTF-8 would come back as U+FFFD and be saved so.
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=\"C:\\\\Fw\xe9\"\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=\"1\"\r\n\"B\xff\"=\"2\"\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"A\"=hex(2):43,ff,00\r\n",
    };
    for (const QByteArray& text : damaged) {
        QTemporaryDir dir;
        TRegFileHive hive(dir.path());
        const QString file = hive.FileForKey(kKey);
        WriteAll(file, text);
        EXPECT_THROW(hive.ReadValue(kKey, QStringLiteral("A")), ERegistryException) << text.data();
        EXPECT_THROW(hive.WriteValue(kKey, QStringLiteral("A"), THiveValue::DWord(1)),
                     ERegistryException);
        EXPECT_THROW(hive.OpenKey(kKey, true), ERegistryException);
        EXPECT_EQ(ReadAll(file), text);
    }
}

// A key file of 80,000 values loads (the duplicate check is one pass; a quadratic one did not
// finish in a minute), finds its last value, and still sees a duplicate at the very end.
TEST(TRegFileHive, LargeKeyFileLoadsAndChecksDuplicates) {
    QTemporaryDir dir;
    TRegFileHive hive(dir.path());
    const QString file = hive.FileForKey(kKey);
    QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n";
    for (int i = 0; i < 80000; ++i)
        text += "\"Value " + QByteArray::number(i) +
                "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\r\n";
    WriteAll(file, text);
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("value 79999")), THiveValue::DWord(79999));
    hive.WriteValue(kKey, QStringLiteral("Browse Path"), THiveValue::String(QStringLiteral("C:/")));
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("Value 0")), THiveValue::DWord(0));
    EXPECT_EQ(hive.ReadValue(kKey, QStringLiteral("browse path")),
              THiveValue::String(QStringLiteral("C:/")));
    WriteAll(file, text + "\"VALUE 40000\"=dword:00000001\r\n");
    EXPECT_THROW(hive.ReadValue(kKey, QStringLiteral("Value 1")), ERegistryException);
}

// A folder, a pipe or a device in the place of the key's file is named and left alone:
// never read (a pipe would block for ever, a device be read until memory runs out), never
// taken for an empty key that silently stores nothing.
TEST(TRegFileHive, AKeyFileThatIsNoRegularFileIsAnError) {
#ifdef _WIN32
    GTEST_SKIP() << "the key files stand in for the registry off Windows; Windows keeps the "
                    "settings in the registry (Win32Hive)";
#endif
    for (const char* kind : {"a folder", "a pipe", "a device"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        TRegFileHive hive(dir.path());
        const QString file = hive.FileForKey(kKey);
        if (!MakeNode(file, kind))
            continue; // a device node needs root
        const QString text =
            QStringLiteral("is not a regular file (it is %1)").arg(QString::fromUtf8(kind));
        for (const std::function<void()>& step : std::vector<std::function<void()>>{
                 [&] { hive.ReadValue(kKey, QStringLiteral("A")); },
                 [&] { hive.WriteValue(kKey, QStringLiteral("A"), THiveValue::DWord(1)); },
                 [&] { hive.OpenKey(kKey, true); }}) {
            try {
                step();
                ADD_FAILURE() << "no error";
            } catch (const ERegistryException& e) {
                EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(file))) << e.what();
                EXPECT_TRUE(e.Message().contains(text)) << e.what();
            }
        }
        EXPECT_TRUE(IsNode(file, kind));
    }
}

// The texts of a failed read or write name the value first, then the reason.
TEST(TRegFileHive, FailedReadOrWriteSaysWhichValue) {
    QTemporaryDir dir;
    TRegFileHive hive(dir.path());
    const QString file = hive.FileForKey(kKey);
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    };
    ASSERT_TRUE(QDir().mkpath(file));
    const QString unreadable = QStringLiteral("The settings file \"%1\" cannot be read: ")
                                   .arg(QDir::toNativeSeparators(file));
    EXPECT_TRUE(
        message([&] {
            hive.ReadValue(kKey, QStringLiteral("Browse Path"));
        }).startsWith(QStringLiteral("Failed to get data for 'Browse Path': ") + unreadable));
    EXPECT_TRUE(
        message([&] {
            hive.WriteValue(kKey, QStringLiteral("Log WebUpdate"), THiveValue::DWord(1));
        }).startsWith(QStringLiteral("Failed to set data for 'Log WebUpdate': ") + unreadable));
    // A file where the key's folder belongs: nothing can be written below it.
    QTemporaryDir other;
    TRegFileHive blocked(other.path());
    WriteAll(other.path() + QStringLiteral("/software"), "in the way");
    EXPECT_TRUE(message([&] {
                    blocked.WriteValue(kKey, QStringLiteral("Version Check"),
                                       THiveValue::String({}));
                }).startsWith(QStringLiteral("Failed to set data for 'Version Check': ")));
}

TEST(TNamedMutex, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    QTemporaryDir dir;
    TNamedMutex first(QStringLiteral("Zentrivo"), dir.path());
    TNamedMutex second(QStringLiteral("Zentrivo"), dir.path());
    TNamedMutex other(QStringLiteral("Other"), dir.path());
    ASSERT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(other.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
}
