// The write history: what the writer records for every write and wipe, how damaged lines
// and rotation are handled, the filters and the CSV export.
#include "support/test_files.h"
#include "usb/stick_world.h"

#include "formats/format_fixtures.h"
#include "platform/system_services.h"
#include "platform/volume_identity.h"
#include "usb/write_history.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <random>

namespace {

QString Sha(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

class Computer final : public TPlatformSystemServices {
public:
    bool OpenUrl(const QString&) override { return false; }
};

// A writer that records into a history in a temporary folder, and a folder-backed stick.
struct HistoryWorld {
    QTemporaryDir Temp;
    ScriptedRandom Random;
    tDFUFile Converter;
    TStickWriter Writer{Converter, Random};
    TWriteHistory History{Temp.filePath("data/Write History.jsonl")};
    QString Stick = Temp.filePath("stick");

    HistoryWorld() {
        QDir().mkpath(Stick);
        Writer.RecordTo(History);
    }
    TStickWriteRequest Request(tSystem family, int pcb, const QString& source) const {
        TStickWriteRequest r;
        r.Family = family;
        r.PcbVersion = pcb;
        r.SourceFile = source;
        r.StickRoot = Stick;
        return r;
    }
    QList<TWriteRecord> Records() const { return History.Read().Records; }
};

// Fields every record carries, whatever the outcome.
void ExpectWho(const TWriteRecord& r, const QDateTime& before, const QDateTime& after) {
    EXPECT_GE(r.Time, before.addMSecs(-1));
    EXPECT_LE(r.Time, after);
    EXPECT_EQ(r.Time.timeSpec(), Qt::UTC);
    EXPECT_EQ(r.UtcOffsetSeconds, QDateTime::currentDateTime().offsetFromUtc());
    EXPECT_EQ(r.ComputerName, Computer().ComputerName());
    EXPECT_EQ(r.UserName, CurrentUserName());
    EXPECT_FALSE(r.UserName.isEmpty());
}

TEST(WriteHistory, RecordsAWriteARefusalAndAWipe) {
    HistoryWorld w;
    const QByteArray app = "K310 V4 main application";
    const QString source = w.Temp.filePath("pc/K310V4_Main_ADS16209.kfwf");
    WriteAll(source, app);
    const QDateTime before = QDateTime::currentDateTimeUtc();

    ASSERT_TRUE(w.Writer.WriteApplication(w.Request(stK310, av4, source)));
    // A P310 file for the K310 target is refused before the stick is touched.
    const QString foreign = w.Temp.filePath("pc/P310V3e_Standard_Main.pfwf");
    WriteAll(foreign, "p310");
    EXPECT_EQ(w.Writer.WriteApplication(w.Request(stK310, av4, foreign)).Kind,
              TWriteOutcome::ForeignFile);
    w.Random.Values = {7, 8, 9};
    ASSERT_TRUE(w.Writer.WriteWipeFile(w.Request(stW310, -1, {})));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const QList<TWriteRecord> records = w.Records();
    ASSERT_EQ(records.size(), 3);
    for (const TWriteRecord& r : records)
        ExpectWho(r, before, after);

    const TWriteRecord& written = records[0];
    EXPECT_EQ(written.Action, "write");
    EXPECT_EQ(written.Outcome, "written");
    EXPECT_EQ(written.Family, "K310");
    EXPECT_EQ(written.PcbVersion, "V4");
    EXPECT_EQ(written.Description, "Main K310");
    EXPECT_EQ(written.SourcePath, QDir::toNativeSeparators(source));
    EXPECT_EQ(written.SourceSize, app.size());
    EXPECT_EQ(written.SourceSha256, Sha(app));
    EXPECT_EQ(written.StickRoot, QDir::toNativeSeparators(w.Stick));
    const QString target = w.Stick + "/K310_bin/K310V4.bin";
    EXPECT_EQ(written.TargetPath, QDir::toNativeSeparators(target));
    EXPECT_EQ(written.TargetSha256, Sha(ReadAll(target)));
    EXPECT_EQ(written.TargetSize, app.size());
    EXPECT_FALSE(written.SerialNumber.has_value());
    EXPECT_TRUE(written.Reason.isEmpty());
    // A folder of the PC's own disk is no volume of its own: no label, no identifier.
    EXPECT_TRUE(written.VolumeId.isEmpty());

    const TWriteRecord& refused = records[1];
    EXPECT_EQ(refused.Outcome, "refused");
    EXPECT_EQ(refused.SourceSha256, Sha("p310"));
    EXPECT_EQ(refused.TargetSize, -1);
    EXPECT_TRUE(refused.TargetSha256.isEmpty());
    EXPECT_TRUE(refused.Reason.contains("P310V3e_Standard_Main.pfwf"))
        << refused.Reason.toStdString();
    EXPECT_FALSE(refused.Reason.contains('\n'));

    const TWriteRecord& wipe = records[2];
    EXPECT_EQ(wipe.Action, "wipe");
    EXPECT_EQ(wipe.Outcome, "written");
    EXPECT_EQ(wipe.Family, "W310");
    EXPECT_TRUE(wipe.PcbVersion.isEmpty());
    EXPECT_TRUE(wipe.SourcePath.isEmpty());
    const QString wipeFile = w.Stick + "/W310_bin/W310V3a.bin";
    EXPECT_EQ(wipe.TargetSize, 2000);
    EXPECT_EQ(wipe.TargetSha256, Sha(ReadAll(wipeFile)));
}

// Every way a write can end leaves exactly one record, with the outcome it ended with.
TEST(WriteHistory, EveryEndLeavesOneRecord) {
    HistoryWorld w;
    const QString container = w.Temp.filePath("pc/nl9000.24d");
    WriteAll(container, fx::SmallContainer());
    const QString missing = w.Temp.filePath("pc/K310V4_Aux_ADS16209.kfwf");
    // A folder where the target file belongs: the write reaches the stick and fails there.
    QDir().mkpath(w.Stick + "/P310_bin/P310V3e.bin");
    const QString p310 = w.Temp.filePath("pc/P310V3e_Standard_Main.pfwf");
    WriteAll(p310, "p310");

    struct Case {
        TStickWriteRequest Request;
        bool Wipe;
        const char* Outcome;
    };
    TStickWriteRequest v8800 = w.Request(stV8800, -1, container);
    v8800.SerialNumber = 1234;
    TStickWriteRequest noStick = w.Request(stK310, av4, missing);
    noStick.StickRoot.clear();
    const std::vector<Case> cases = {
        {v8800, false, "written"},
        {w.Request(stK310, av4, missing), false, "refused"},
        {w.Request(stP310, mv3e, p310), false, "failed"},
        {w.Request(stV8800, -1, {}), true, "refused"},
        {noStick, true, "refused"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const TStickWriteReport report =
            c.Wipe ? w.Writer.WriteWipeFile(c.Request) : w.Writer.WriteApplication(c.Request);
        const QList<TWriteRecord> records = w.Records();
        ASSERT_EQ(records.size(), qsizetype(i + 1));
        EXPECT_EQ(records.last().Outcome, c.Outcome) << i;
        EXPECT_EQ(records.last().Written(), bool(report)) << i;
        EXPECT_EQ(records.last().Action, c.Wipe ? "wipe" : "write") << i;
    }
    const TWriteRecord image = w.Records().first();
    ASSERT_TRUE(image.SerialNumber.has_value());
    EXPECT_EQ(*image.SerialNumber, 1234u);
    EXPECT_EQ(image.TargetSha256, Sha(ReadAll(w.Stick + "/V88_bin/crane_fw.24h")));
    EXPECT_EQ(image.SourceSha256, Sha(fx::SmallContainer()));
}

// A record that cannot be kept never turns a good write into a silent one: the user is
// told, and the stick holds the file.
TEST(WriteHistory, ARecordThatCannotBeKeptIsReported) {
    HistoryWorld w;
    WriteAll(w.Temp.filePath("blocked"), "a file where the folder should be");
    w.Writer.RecordTo(TWriteHistory(w.Temp.filePath("blocked/Write History.jsonl")));
    const QString source = w.Temp.filePath("W310V3a_Standard_Main.wfwf");
    WriteAll(source, "relay");
    const TStickWriteReport report = w.Writer.WriteApplication(w.Request(stW310, -1, source));
    EXPECT_TRUE(report);
    EXPECT_TRUE(report.UserText.startsWith("File Copied to USB Stick"));
    EXPECT_TRUE(report.UserText.contains("The write history could not be updated"));
    EXPECT_EQ(ReadAll(w.Stick + "/W310_bin/W310V3a.bin"), "relay");
}

TWriteRecord SampleRecord(int n, int reasonLength = 10) {
    TWriteRecord r;
    r.Time = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n);
    r.UtcOffsetSeconds = -5 * 3600;
    r.Action = QStringLiteral("write");
    r.Family = n % 2 ? QStringLiteral("K310") : QStringLiteral("P310");
    r.StickRoot = n % 3 ? QStringLiteral("/media/a") : QStringLiteral("/media/b");
    r.Outcome = QStringLiteral("written");
    r.Reason = QString(reasonLength, QLatin1Char('x')) + QString::number(n);
    return r;
}

// Damaged lines (hand edits, a write cut short) are skipped and counted; a torn last line
// does not swallow the record appended after it.
TEST(WriteHistory, DamagedLinesAreSkippedAndCounted) {
    QTemporaryDir t;
    const QString path = t.filePath("h.jsonl");
    TWriteHistory history(path);
    ASSERT_TRUE(history.Append(SampleRecord(1)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("not json at all\n");
    f.write("{\"time_utc\":\"yesterday\",\"action\":\"write\"}\n"); // JSON, but no record
    f.write("\n");                                                  // blank: not counted
    f.write("{\"time_utc\":\"2026-01-01T00:00:05.000Z\",\"act");    // torn
    f.close();
    ASSERT_TRUE(history.Append(SampleRecord(2)));

    const TWriteHistoryContents c = history.Read();
    EXPECT_EQ(c.Damaged, 3);
    ASSERT_EQ(c.Records.size(), 2);
    EXPECT_EQ(c.Records[0].Reason, SampleRecord(1).Reason);
    EXPECT_EQ(c.Records[1].Reason, SampleRecord(2).Reason);
    EXPECT_EQ(c.Records[1].UtcOffsetSeconds, -5 * 3600);
}

// Invariant: whatever the sizes, reading gives the newest records in the order written, a
// suffix of everything appended that holds at least the current file's; the current file
// never grows much past the bound, and at most two files exist.
TEST(WriteHistory, RotationKeepsThePreviousFile) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        QTemporaryDir t;
        const qint64 bound = 600 + qint64(rng() % 1500);
        TWriteHistory history(t.filePath("h.jsonl"), bound);
        QList<QString> appended;
        for (int n = 0; n < 45; ++n) {
            const TWriteRecord r = SampleRecord(n, int(rng() % 400));
            ASSERT_TRUE(history.Append(r));
            appended.append(r.Reason);
            const TWriteHistoryContents c = history.Read();
            ASSERT_EQ(c.Damaged, 0);
            ASSERT_FALSE(c.Records.isEmpty());
            QList<QString> read;
            for (const TWriteRecord& x : c.Records)
                read.append(x.Reason);
            ASSERT_EQ(read, appended.mid(appended.size() - read.size()))
                << "seed " << seed << " after " << n;
            ASSERT_LT(QFileInfo(history.Path()).size(), bound + 1000) << seed;
            ASSERT_LE(Entries(t.path()).size(), 2);
        }
        EXPECT_TRUE(QFileInfo::exists(history.PreviousPath())) << seed;
    }
}

TEST(WriteHistory, FiltersNewestFirstAndExportsCsv) {
    QList<TWriteRecord> records;
    for (int n = 0; n < 6; ++n)
        records.append(SampleRecord(n));
    records[4].VolumeId = QStringLiteral("1A2B-3C4D");

    struct Case {
        TWriteHistoryFilter Filter;
        QList<int> Expected; // record numbers, newest first
    };
    const std::vector<Case> cases = {
        {{}, {5, 4, 3, 2, 1, 0}},       {{"k310", {}}, {5, 3, 1}}, {{{}, "/media/b/"}, {3, 0}},
        {{"P310", "/media/a"}, {4, 2}}, {{{}, "1A2B-3C4D"}, {4}},
    };
    for (const Case& c : cases) {
        QList<int> got;
        for (const TWriteRecord& r : FilterHistory(records, c.Filter))
            got.append(r.Time.time().second());
        EXPECT_EQ(got, c.Expected)
            << c.Filter.Family.toStdString() << " " << c.Filter.StickRoot.toStdString();
    }

    TWriteRecord odd = SampleRecord(9);
    odd.SourcePath = QStringLiteral("C:\\a \"b\", c.kfwf");
    odd.Description = QStringLiteral("=HYPERLINK(\"x\")");
    const QByteArray csv = HistoryCsv({odd});
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_EQ(lines.size(), 3); // header, one record, nothing after the last CR LF
    EXPECT_TRUE(lines[0].startsWith("\"time_utc\",\"utc_offset\""));
    EXPECT_TRUE(lines[1].endsWith('\r'));
    EXPECT_TRUE(lines[1].contains("\"C:\\a \"\"b\"\", c.kfwf\""));
    EXPECT_TRUE(lines[1].contains("\"'=HYPERLINK(\"\"x\"\")\""));
    EXPECT_TRUE(lines[1].contains(",\"-05:00\","));
}

} // namespace
