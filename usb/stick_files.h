#pragma once

#include "catalogue/catalogue.h"
#include "platform/outcome.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class tDFUFile;

// Where a page's file goes on the stick, and the bytes that go there.

struct TUsbTarget {
    tSystem Family = stK310;
    int PcbVersion = -1;  // ordinal of the family's PCB version, -1 for none
    QString FolderName;   // "K310_bin"
    QString FileName;     // "K310V4.bin"
    QString RelativePath; // "K310_bin/K310V4.bin"
};

TUsbTarget UsbTargetFor(tSystem family, int pcbVersion);

// A path below a stick's root, whatever separator the root was written with.
QString StickPath(const QString& root, const QString& relative);

// Creates the family folder on the stick when it is missing; a failure (its LogDetail says
// why) when it is still missing or when a link stands in its place.
TOutcome PrepareFamilyFolder(const QString& root, const TUsbTarget& target);

// Entry `index` of a family's application table as a file on the stick: its description
// and its path below the stick's root (in the family's PC folder name, as the PC keeps
// it); nothing for the V8800, which has no table, or an index outside the table.
struct TStickApplication {
    QString Description; // "Main K310"
    QString Path;        // "<root>/K310_mf/K310V4_Main_ADS16209.kfwf"
};
std::optional<TStickApplication> StickApplicationFile(tSystem family, int pcbVersion, int index,
                                                      const QString& stickRoot);

// Pseudo-random 16-bit values from 0 to 65534.
class TRandom16 {
public:
    virtual ~TRandom16() = default;
    virtual quint16 Next() = 0;
};
class TSystemRandom16 : public TRandom16 {
public:
    quint16 Next() override;
};

// The four serial number bytes in file order b1, b3, b0, b2 (b0 the least significant).
QByteArray SerialNumberBytes(quint32 serial);
// The value whose little-endian bytes are SerialNumberBytes(serial): what the container
// conversion is given as its serial number.
quint32 V8800SerNum(quint32 serial);

// Appends one random value, least significant byte first: the last two bytes of the image.
QByteArray V8800StickImage(const QByteArray& convertedImage, TRandom16& random);

// Check, convert with the serial number of the "Serial #" box, add the trailing bytes.
// `converter` is the program's long-lived converter (its target header carries over). A
// refusal names the container as `shownName` (its file name).
TResult<QByteArray> BuildV8800StickImage(const QByteArray& container, quint32 serial,
                                         tDFUFile& converter, TRandom16& random,
                                         const QString& shownName = QString());

// 1000 random values, each least significant byte first.
QByteArray WipeFileContent(TRandom16& random);

// Writes `content` as the file `targetPath` on the stick whose root is `stickRoot` without
// ever leaving a half-written file under that name: a temporary file in the same folder is
// written, synced, read back and compared, and only then renamed over the target. Nothing
// below the root is followed if it is a link, and the target must be a regular file or
// absent. On failure an older target is left byte for byte, no temporary file stays
// behind, and the outcome's LogDetail holds the reason.
//
// `progress`, when set, is told the bytes done after each piece: first those copied, then
// those read back, out of twice the content's size. Its false cancels the write: the old
// target stays as it was and no temporary file is left behind.
using TStickWriteProgress = std::function<bool(qint64 done, qint64 total)>;
TOutcome WriteFileToStick(const QString& targetPath, const QByteArray& content,
                          const QString& stickRoot, const TStickWriteProgress& progress = {});
