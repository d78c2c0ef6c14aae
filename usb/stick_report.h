#pragma once

#include "catalogue/catalogue.h"
#include "usb/write_history.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

// What is on a stick: each family's target files that are there, and what each one is,
// found by its content (never by its name, which is the same for every application of a
// PCB version). Only reads: nothing on the stick is written, created or touched.

struct TStickFileReport {
    tSystem Family = stK310;
    int TargetPcbVersion = -1; // the PCB version whose target name the file bears
    QString TargetName;        // "K310V4.bin"
    QString Path;              // the file on the stick
    qint64 Size = -1;
    QDateTime Modified;     // last write, local time
    qint32 DosDateTime = 0; // the same as the PC grid shows file times
    QString Sha256;         // lower-case hex; empty when the file could not be read

    // The PC file with the same content: its catalogue text, its PCB version, its path.
    QString Description;
    QString PcbVersion;
    QString PcFile;
    // The V8800 image: the serial number it carries and the container in the PC folder
    // with the same payload.
    std::optional<quint32> SerialNumber;
    QString Container;
    // The newest record of the history that put exactly these bytes onto this stick.
    std::optional<TWriteRecord> Written;
    QString Problem; // why the file could not be read or was not followed

    // The grid's text: "Main K310 (V4)", "Serial 1234 from nl9000.24d", "Wipe file, written
    // here on ...", or "Unknown — not in the PC folder".
    QString What(const QLocale& locale = QLocale::system()) const;
};

struct TStickReportInput {
    QString StickRoot;
    QString ProductFolder; // the folder holding the families' PC folders ("K310_mf", ...)
    QList<TWriteRecord> History;
    QString VolumeId; // the stick's, when the system gives one: "here" means this volume
};

// The target files of one family present on the stick, in target order.
QList<TStickFileReport> ReportStickFamily(const TStickReportInput& input, tSystem family);

// Every family's, in family order; empty when the stick holds none.
QList<TStickFileReport> ReportStick(const TStickReportInput& input);

// "Unknown — not in the PC folder"
QString UnknownStickFileText();

// The four serial number bytes at the start of a V8800 image read back into the number;
// nothing when the data is no image (too short, or no Intel HEX record after them).
std::optional<quint32> SerialNumberOfImage(const QByteArray& image);
