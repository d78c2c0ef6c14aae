#include "platform/memory_hint.h"

#include <QIODevice>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

void PrefaultForWriting(void* data, qint64 size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    // Small buffers are not worth a system call; failure (an older kernel) is harmless.
    if (size >= (1 << 20) && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

QByteArray ReadToEnd(QIODevice& device, qint64 limit) {
    const qint64 expected =
        device.isSequential() ? 0 : qBound<qint64>(0, device.size() - device.pos(), limit);
    QByteArray bytes(qsizetype(expected + 1), Qt::Uninitialized);
    PrefaultForWriting(bytes.data(), bytes.size());
    qint64 have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > limit)
                break; // larger than the limit: the caller sees limit + 1 bytes
            // The file grew since its size was taken: go on in steps.
            bytes.resize(qsizetype(qMin(limit + 1, have + (qint64(1) << 20))));
        }
        const qint64 n = device.read(bytes.data() + have, bytes.size() - have);
        if (n <= 0)
            break; // the end, or an error the device reports
        have += n;
    }
    bytes.truncate(qsizetype(have));
    return bytes;
}
