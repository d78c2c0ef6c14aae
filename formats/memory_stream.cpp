/*
 * Implements the byte stream as a QByteArray plus a position. Reads copy from the position and
 * stop at the end. Writes go through WritePointer, which grows the array and zero-fills any gap.
 * The file calls swap the whole content in or out. The position may sit past the end: only a write
 * there extends the data, and SetSize pulls the position back when it cuts.
 */
#include "formats/memory_stream.h"

#include "platform/errors.h"
#include "platform/memory_hint.h"
#include "platform/safe_write.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <limits>

void TMemoryStream::SetPosition(qint64 position) {
    // Negative targets clamp to 0, but positions past the end are kept as given, so Seek(10,
    // soEnd) on a 4-byte stream yields 14.
    FPosition = qMax<qint64>(0, position);
}

qint64 TMemoryStream::Seek(qint64 offset, TSeekOrigin origin) {
    switch (origin) {
    case soBeginning:
        SetPosition(offset);
        break;
    case soCurrent:
        SetPosition(FPosition + offset);
        break;
    case soEnd:
        SetPosition(Size() + offset);
        break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(qint64 size) {
    size = qMax<qint64>(0, size);
    const qint64 old = FData.size();
    FData.resize(size);
    // Only the part beyond the old size is zeroed; a cut keeps the remaining bytes unchanged.
    if (size > old)
        std::memset(FData.data() + old, 0, size_t(size - old));
    if (FPosition > size)
        FPosition = size;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::Reserve(qint64 capacity) {
    // Only a request above the current capacity reserves; PrefaultForWriting then gets the whole
    // new capacity, not just the added part.
    if (capacity > FData.capacity()) {
        FData.reserve(capacity);
        PrefaultForWriting(FData.data(), FData.capacity());
    }
}

qint64 TMemoryStream::Read(void* buffer, qint64 count) {
    // available is zero or negative when the position lies at or past the end, and then nothing is
    // read; size 10, position 8, count 5 copies 2 bytes and leaves the position at 10.
    const qint64 available = Size() - FPosition;
    if (count <= 0 || available <= 0)
        return 0;
    const qint64 n = qMin(count, available);
    std::memcpy(buffer, FData.constData() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, qint64 count) {
    if (count <= 0)
        return;
    std::memcpy(WritePointer(count), buffer, size_t(count));
}

char* TMemoryStream::WritePointer(qint64 count) {
    const qint64 start = FPosition;
    const qint64 end = FPosition + qMax<qint64>(count, 0);
    const qint64 old = FData.size();
    if (end > old) {
        // Geometric growth keeps many small writes (one per record) linear overall.
        if (end > FData.capacity())
            FData.reserve(qMax(end, 2 * FData.capacity()));
        FData.resize(end);
        // A position past the old end leaves a gap: size 4, position 6, count 3 resizes to 9 and
        // zeroes bytes 4 and 5, while 6 to 8 are left for the caller to fill.
        if (start > old)
            std::memset(FData.data() + old, 0, size_t(start - old));
    }
    FPosition = end;
    return FData.data() + start;
}

void TMemoryStream::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\": %2")
                              .arg(QDir::toNativeSeparators(fileName), f.errorString()));
    QByteArray bytes = ReadToEnd(f, std::numeric_limits<qint64>::max() - 1);
    // The file's error state is checked after the read, so a read that fails part way throws
    // instead of loading a partial content.
    if (f.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read file \"%1\": %2")
                              .arg(QDir::toNativeSeparators(fileName), f.errorString()));
    // The content and position change only after both checks pass, so a throw leaves the stream as
    // it was.
    FData = std::move(bytes);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const QString& fileName) const {
    // Through the safe write: a full disk fails here instead of leaving an empty file.
    const TOutcome o = SafeWriteFile(fileName, FData);
    if (!o)
        throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2")
                              .arg(QDir::toNativeSeparators(fileName), o.UserText));
}
