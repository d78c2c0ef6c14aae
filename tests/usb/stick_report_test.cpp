// What is on a stick, found by content: against a PC folder tree and the write history.
#include "support/special_files.h" // links: Linux only (kNoLinks)
#include "support/test_files.h"
#include "usb/stick_world.h"

#include "formats/format_fixtures.h"
#include "usb/stick_report.h"
#include "usb/write_history.h"

#include <QDirIterator>
#include <QTemporaryDir>

namespace {

// Everything below a folder: path, size, last write and content, to prove nothing changed.
QStringList Snapshot(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        out << fi.filePath() + QString::number(fi.size()) +
                   fi.lastModified().toString(Qt::ISODateWithMs) +
                   (fi.isFile() ? QString::fromLatin1(ReadAll(fi.filePath()).toHex()) : QString());
    }
    out.sort();
    return out;
}

struct ReportWorld {
    QTemporaryDir Temp;
    QString Product = Temp.filePath("Documents/Zentrivo");
    QString Stick = Temp.filePath("stick");
    ScriptedRandom Random;
    tDFUFile Converter;
    TStickWriter Writer{Converter, Random};
    TWriteHistory History{Temp.filePath("Write History.jsonl")};

    ReportWorld() {
        QDir().mkpath(Stick);
        Writer.RecordTo(History);
    }
    QString PcFile(tSystem family, const QString& name, const QByteArray& content) {
        const QString path = Product + "/" + PCFolderNames(family) + "/" + name;
        WriteAll(path, content);
        return path;
    }
    TStickReportInput Input() const { return {Stick, Product, History.Read().Records, {}}; }
    TStickWriteReport Write(tSystem family, int pcb, const QString& source, quint32 serial = 0) {
        TStickWriteRequest r;
        r.Family = family;
        r.PcbVersion = pcb;
        r.SourceFile = source;
        r.SerialNumber = serial;
        r.StickRoot = Stick;
        return Writer.WriteApplication(r);
    }
};

TEST(StickReport, NamesEveryFileByItsContent) {
    ReportWorld w;
    const QString main4 = w.PcFile(stK310, "K310V4_Main_ADS16209.kfwf", "k310 v4 main");
    w.PcFile(stK310, "K310V3d_Tilt_ADS16209.kfwf", "k310 v3d tilt");
    const QString p310 = w.PcFile(stP310, "P310V3d_Compatability_Low.pfwf", "p310 low");
    const QString hx = w.PcFile(stHX310, "HX310V1_LMI.hfwf", "hx lmi");
    const QString nl9000 = w.PcFile(stV8800, "nl9000.24d", fx::SmallContainer());
    w.PcFile(stV8800, "other.24d",
             fx::Container({{0x08000000, fx::Counting(40, 7)}})); // another payload

    // Copied by the writer (and so in the history), and by hand (not in the history).
    ASSERT_TRUE(w.Write(stK310, av4, main4));
    ASSERT_TRUE(w.Write(stV8800, -1, nl9000, 1234));
    WriteAll(w.Stick + "/P310_bin/P310V3d.bin", ReadAll(p310));
    // A V3d application under the V3e target: shown as what it is, not as what its name says.
    WriteAll(w.Stick + "/K310_bin/K310V3e.bin", "k310 v3d tilt");
    WriteAll(w.Stick + "/HX310bin/HX310V1.bin", "something nobody kept");
    TStickWriteRequest wipe;
    wipe.Family = stW310;
    wipe.StickRoot = w.Stick;
    ASSERT_TRUE(w.Writer.WriteWipeFile(wipe));
    WriteAll(w.Stick + "/K310_bin/notes.txt", "not a target name: not listed");
    Q_UNUSED(hx);

    const QStringList before = Snapshot(w.Stick);
    const QList<TStickFileReport> files = ReportStick(w.Input());
    EXPECT_EQ(Snapshot(w.Stick), before); // reading never writes

    QStringList got;
    for (const TStickFileReport& f : files)
        got << SystemName(f.Family) + " " + f.TargetName + ": " +
                   f.What(QLocale::c()).section(", written here on ", 0, 0);
    const QStringList expected = {
        "V8800 crane_fw.24h: Serial 1234 from nl9000.24d",
        "K310 K310V3e.bin: Tilt Mode Only (V3d)",
        "K310 K310V4.bin: Main K310 (V4)",
        "P310 P310V3d.bin: Older Lowside Compatibility (V3d)",
        "W310 W310V3a.bin: Wipe file",
        "HX310 HX310V1.bin: Unknown \u2014 not in the PC folder",
    };
    EXPECT_EQ(got, expected);

    // "written here" exactly for the files the writer put there.
    for (const TStickFileReport& f : files) {
        const bool viaWriter = f.TargetName == "K310V4.bin" || f.TargetName == "crane_fw.24h" ||
                               f.TargetName == "W310V3a.bin";
        EXPECT_EQ(f.Written.has_value(), viaWriter) << f.TargetName.toStdString();
        EXPECT_EQ(f.What(QLocale::c()).contains(", written here on "), viaWriter);
        EXPECT_EQ(f.Sha256.size(), 64);
        EXPECT_NE(f.DosDateTime, 0);
    }
    EXPECT_EQ(files[0].SerialNumber, 1234u);
    EXPECT_EQ(files[0].Container, nl9000);
    EXPECT_EQ(files[2].PcFile, main4);
}

// The history counts only for this stick: the same bytes written to another stick (or
// under another name) are no proof of what happened here.
TEST(StickReport, WrittenHereMeansThisStickAndThisName) {
    ReportWorld w;
    const QString source = w.Temp.filePath("elsewhere/K310V4_Main_ADS16209.kfwf");
    WriteAll(source, "not in the PC folder");
    ASSERT_TRUE(w.Write(stK310, av4, source));
    TStickReportInput input = w.Input();
    ASSERT_EQ(input.History.size(), 1);

    QList<TStickFileReport> files = ReportStickFamily(input, stK310);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].What(QLocale::c()).startsWith("Main K310, written here on "))
        << files[0].What().toStdString();

    input.History[0].StickRoot = w.Temp.filePath("another-stick");
    EXPECT_EQ(ReportStickFamily(input, stK310)[0].What(), UnknownStickFileText());
    input = w.Input();
    input.VolumeId = "AAAA-BBBB";
    input.History[0].VolumeId = "CCCC-DDDD"; // same mount point, another volume
    EXPECT_EQ(ReportStickFamily(input, stK310)[0].What(), UnknownStickFileText());
    input.History[0].VolumeId = "AAAA-BBBB";
    input.History[0].StickRoot = "E:\\";
    EXPECT_TRUE(ReportStickFamily(input, stK310)[0].Written.has_value());
}

TEST(StickReport, EmptyStickLinksAndTheSerialBytes) {
    ReportWorld w;
    EXPECT_TRUE(ReportStick(w.Input()).isEmpty());
    QDir().mkpath(w.Stick + "/W310_bin/W310V3a.bin"); // a folder under a target name
    EXPECT_TRUE(ReportStick(w.Input()).isEmpty());
    if (HaveSpecialFiles()) {
        WriteAll(w.Temp.filePath("outside"), "off the stick");
        QDir().mkpath(w.Stick + "/K310_bin");
        ASSERT_TRUE(QFile::link(w.Temp.filePath("outside"), w.Stick + "/K310_bin/K310V4.bin"));
        const QList<TStickFileReport> files = ReportStick(w.Input());
        ASSERT_EQ(files.size(), 1);
        EXPECT_FALSE(files[0].Problem.isEmpty());
        EXPECT_TRUE(files[0].Sha256.isEmpty()); // never read through the link
    }

    for (quint32 serial : {0u, 1u, 1234u, 0x01020304u, 0xFFFFFFFFu}) {
        const QByteArray image = SerialNumberBytes(serial) + ":00000001FF\r\n" + "xy";
        EXPECT_EQ(SerialNumberOfImage(image), serial);
    }
    EXPECT_FALSE(SerialNumberOfImage("\x04\x00\xD2\x00garbage").has_value());
    EXPECT_FALSE(SerialNumberOfImage("abc").has_value());
}

} // namespace
