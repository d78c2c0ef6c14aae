// Whole-file reads into one buffer: the size taken from the file, a limit that still shows
// a larger file, and devices without a size that arrive in pieces.
#include "platform/memory_hint.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A stream without a size (a pipe or socket) that hands out a few bytes per read.
class Trickle : public QIODevice {
public:
    explicit Trickle(QByteArray data) : FData(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>({maxSize, 7, FData.size() - FAt});
        std::memcpy(data, FData.constData() + FAt, size_t(n));
        FAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FAt = 0;
};

QByteArray Pattern(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(i * 131 + (i >> 9));
    return b;
}

TEST(ReadToEnd, ReadsFilesAndStreamsWholeAndShowsWhatIsOverTheLimit) {
    struct Case {
        const char* Name;
        qint64 Size;
        qint64 Limit;
        qint64 Expected; // limit + 1 when the input is larger than the limit
    };
    const Case cases[] = {
        {"empty", 0, 100, 0},
        {"small", 10, 100, 10},
        {"exactly the limit", 100, 100, 100},
        {"one byte over", 101, 100, 101},
        {"far over", 5000, 100, 101},
        {"several megabytes", 3 * 1024 * 1024 + 5, qint64(1) << 30, 3 * 1024 * 1024 + 5},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray data = Pattern(c.Size);
        QFile f(dir.filePath("in"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(ReadToEnd(f, c.Limit), data.left(c.Expected));

        Trickle stream(data);
        EXPECT_EQ(ReadToEnd(stream, c.Limit), data.left(c.Expected));
    }
}

TEST(ReadToEnd, StartsAtTheDevicesPosition) {
    QBuffer buffer;
    buffer.setData("headerPAYLOAD");
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    ASSERT_TRUE(buffer.seek(6));
    EXPECT_EQ(ReadToEnd(buffer, 100), QByteArray("PAYLOAD"));
}

} // namespace
