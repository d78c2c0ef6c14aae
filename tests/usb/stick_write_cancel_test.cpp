// A stick write that is told its progress and can be cancelled: the progress climbs to twice
// the size (copy, then read-back), and a cancel at any point leaves the stick as it was.
#include "usb/stick_world.h"

#include "usb/usb_messages.h"

#include "support/test_files.h"
#include <QDirIterator>
#include <QRandomGenerator>
#include <set>

namespace {

QByteArray Pattern(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(gen.generate() & 0xFF);
    return out;
}

struct CancelTest : ::testing::Test {
    StickWorld W;
    QString Root;
    QString History;
    QString Source;
    const QByteArray kOld = QByteArrayLiteral("the application the board has now");
    const QString kTarget = QStringLiteral("/K310_bin/K310V4.bin");

    void SetUp() override {
        Root = W.AddStick("stick", "BOARDS");
        History = W.Temp.filePath("history.jsonl");
        W.Writer.RecordTo(TWriteHistory(History));
        W.Sticks.Start();
        W.Sticks.ChooseStick(0);
        Source = W.Temp.filePath("pc/K310_mf/K310V4_Main.kfwf");
        // Three pieces and a part: the copy reports four times, the read-back in 64 KiB reads.
        WriteAll(Source, Pattern((3 << 20) + 12345, 7));
        WriteAll(Root + kTarget, kOld);
    }

    TStickWriteRequest Request(bool wipe) const {
        TStickWriteRequest r;
        r.Family = stK310;
        r.PcbVersion = av4;
        r.SourceFile = wipe ? QString() : Source;
        r.StickRoot = Root;
        return r;
    }

    TStickWriteReport Write(bool wipe, const TStickWriteProgress& progress) {
        return wipe ? W.Writer.WriteWipeFile(Request(wipe), progress)
                    : W.Writer.WriteApplication(Request(wipe), progress);
    }
};

TEST_F(CancelTest, ProgressClimbsToTwiceTheSizeAndEndsWithTheCopy) {
    for (const bool wipe : {false, true}) {
        SCOPED_TRACE(wipe ? "wipe" : "write");
        QList<std::pair<qint64, qint64>> seen;
        const TStickWriteReport r = Write(wipe, [&](qint64 done, qint64 total) {
            seen.append({done, total});
            return true;
        });
        ASSERT_TRUE(r.Ok) << r.LogDetail.toStdString();
        const qint64 size = wipe ? 2000 : QFileInfo(Source).size();
        ASSERT_GE(seen.size(), 3);
        EXPECT_EQ(seen.first(), std::make_pair(qint64(0), 2 * size)); // before the stick
        EXPECT_EQ(seen.last(), std::make_pair(2 * size, 2 * size));
        for (int i = 1; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].second, 2 * size);
            EXPECT_GE(seen[i].first, seen[i - 1].first) << i;
        }
        // The copy's end is reported before the read-back starts.
        EXPECT_TRUE(
            std::any_of(seen.begin(), seen.end(), [&](const auto& p) { return p.first == size; }));
        EXPECT_EQ(QFileInfo(Root + kTarget).size(), size);
    }
}

// Whichever report the user cancels at, the stick holds the old file and nothing else, the
// report says cancelled, and the history records it as such.
TEST_F(CancelTest, CancelAtAnyPointKeepsTheStickAsItWas) {
    qint64 calls = 0;
    ASSERT_TRUE(Write(false, [&](qint64, qint64) { return ++calls > 0; }).Ok);
    ASSERT_GT(calls, 40); // copy pieces and read-back pieces
    WriteAll(Root + kTarget, kOld);
    const QStringList before = FilesBelow(Root);

    // The first report, the last of the copy, the first and last of the read-back, and
    // a seeded sample of the rest.
    std::set<qint64> points{0, 1, 4, 5, calls - 1};
    QRandomGenerator pick(2024);
    while (points.size() < 14)
        points.insert(pick.bounded(calls));
    const qint64 size = QFileInfo(Source).size();
    int records = TWriteHistory(History).Read().Records.size();
    for (const bool wipe : {false, true}) {
        for (const qint64 at : points) {
            if (wipe && at > 2)
                continue; // a wipe file is one piece and one read
            SCOPED_TRACE(QStringLiteral("%1, cancelled at report %2")
                             .arg(wipe ? "wipe" : "write")
                             .arg(at)
                             .toStdString());
            qint64 n = 0;
            qint64 lastDone = -1;
            const TStickWriteReport r = Write(wipe, [&](qint64 done, qint64) {
                lastDone = done;
                return n++ < at;
            });
            EXPECT_EQ(r.Kind, TWriteOutcome::Cancelled);
            EXPECT_FALSE(r.Ok);
            EXPECT_EQ(r.UserText, usbtext::WriteCancelled);
            EXPECT_EQ(n, at + 1); // nothing more was done once it said stop
            EXPECT_LE(lastDone, 2 * (wipe ? 2000 : size)); // even the last one counts
            EXPECT_EQ(ReadAll(Root + kTarget), kOld);
            EXPECT_EQ(FilesBelow(Root), before);
            const TWriteHistoryContents h = TWriteHistory(History).Read();
            ASSERT_EQ(h.Records.size(), ++records);
            EXPECT_EQ(h.Records.last().Outcome, "cancelled");
            EXPECT_EQ(h.Records.last().Action, wipe ? "wipe" : "write");
        }
    }
}

// A stick that is slowed down piece by piece still writes the same bytes; the hook sees
// the copy and the read-back.
TEST_F(CancelTest, PieceHookSeesEveryPiece) {
    QList<qint64> pieces;
    W.Writer.SetPieceHook([&](qint64 done) { pieces << done; });
    EXPECT_EQ(W.WriteApplication(Request(false)), TWriteOutcome::Copied);
    EXPECT_EQ(ReadAll(Root + kTarget), ReadAll(Source));
    const qint64 size = QFileInfo(Source).size();
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_EQ(pieces.first(), qint64(1) << 20);
    EXPECT_EQ(pieces.last(), 2 * size);
}

} // namespace
