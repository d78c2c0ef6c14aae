#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Large buffers: a firmware file is read or made in one piece of several megabytes. Touching
// such fresh memory page by page costs a fault per 4 KiB, which on a virtual machine is more
// than the copy itself; these helpers map it in one call where the system can.

// Asks the system to back [data, data + size) with memory now. Only a hint: without the
// means, or when it fails, the memory is faulted in on first use as usual.
void PrefaultForWriting(void* data, qint64 size);

// Reads the device from its position to its end, at most limit + 1 bytes (so a caller can
// tell a file larger than its limit), into one buffer sized from the device's size. The
// device's error() tells a failed read; what arrived before it is returned.
QByteArray ReadToEnd(QIODevice& device, qint64 limit);
