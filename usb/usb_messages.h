#pragma once

#include <QString>

// The texts the stick side of the program shows.
namespace usbtext {
inline const QString WriteToUsbStick = QStringLiteral("Write To USB Stick");
inline const QString WriteToFat32 = QStringLiteral("Write To FAT32 USB Stick");
inline const QString WriteToFat16 = QStringLiteral("Write To FAT16 USB Stick");
inline const QString WriteToOther = QStringLiteral("Write To USB_Stick");
inline const QString NoStickDetected = QStringLiteral("No USB Stick Detected");
inline const QString NoStickSelected = QStringLiteral("No USB Stick Selected");
inline const QString FileCopied = QStringLiteral("File Copied to USB Stick");
inline const QString FileCopyError = QStringLiteral("File Copy Error");
inline const QString NoApplication =
    QStringLiteral("Board Application not Selected or\n\rApplication File not Found");
inline const QString NoWipeForV8800 = QStringLiteral("No Wipe file valid for NL9000");
inline const QString WipeCreated = QStringLiteral("Wipe File created on USB Stick");
inline const QString WipeError = QStringLiteral("Wipe File could not be written to USB Stick");
// The user stopped a write while it ran; the old file is still the one on the stick.
inline const QString WriteCancelled =
    QStringLiteral("Writing to the USB stick was cancelled; the stick was left as it was.");
// Another write asked for while one runs.
inline const QString WriteRunning =
    QStringLiteral("A write to the USB stick is still running; wait for it or cancel it first.");
inline const QString ContainerUnreadable = QStringLiteral("Firmware container could not be read");
// A file whose extension is another family's, refused before the stick is touched.
inline QString ForeignFile(const QString& fileName, const QString& owner, const QString& target) {
    return QStringLiteral("\"%1\" is a %2 file; it is not written as the %3 application.")
        .arg(fileName, owner, target);
}
// A source on the stick that is written: copying it would write the stick onto itself
// (a wipe file copied over itself and reported as the application).
inline QString SourceOnStick(const QString& shownPath) {
    return QStringLiteral("%1 is on the USB stick itself.").arg(shownPath);
}
// Why a write failed, on the line after "File Copy Error".
inline const QString StickRemoved = QStringLiteral("The USB stick was removed.");
inline const QString StickFull = QStringLiteral("The USB stick is full.");
inline const QString StickReadOnly = QStringLiteral("The USB stick is read-only.");
} // namespace usbtext
