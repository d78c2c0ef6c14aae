#pragma once

#include <QString>

// The texts the program shows, written out here as the product's documents quote them.
// Tests compare with these and never with the program's own constants, so a typo in a
// constant fails a test instead of passing on both sides.
namespace quoted {

// The stick side.
inline const QString WriteToUsbStick = QStringLiteral("Write To USB Stick");
inline const QString WriteToFat32 = QStringLiteral("Write To FAT32 USB Stick");
inline const QString WriteToFat16 = QStringLiteral("Write To FAT16 USB Stick");
inline const QString WriteToOther = QStringLiteral("Write To USB_Stick");
inline const QString NoStickDetected = QStringLiteral("No USB Stick Detected");
inline const QString NoStickSelected = QStringLiteral("No USB Stick Selected");
inline const QString FileCopied = QStringLiteral("File Copied to USB Stick");
inline const QString FileCopyError = QStringLiteral("File Copy Error");
// "Board Application not Selected or" LF CR "Application File not Found".
inline const QString NoApplication =
    QStringLiteral("Board Application not Selected or\n\rApplication File not Found");
inline const QString NoWipeForV8800 = QStringLiteral("No Wipe file valid for NL9000");
inline const QString WipeCreated = QStringLiteral("Wipe File created on USB Stick");
// The program's own texts beside them, pinned the same way.
inline const QString WipeError = QStringLiteral("Wipe File could not be written to USB Stick");
inline const QString ContainerUnreadable = QStringLiteral("Firmware container could not be read");
inline const QString StickRemoved = QStringLiteral("The USB stick was removed.");
inline const QString StickFull = QStringLiteral("The USB stick is full.");
inline const QString StickReadOnly = QStringLiteral("The USB stick is read-only.");

// The version check.
inline const QString UpdatesCheckedRecently = QStringLiteral("Updates Checked Recently");
inline const QString CheckingForUpdates = QStringLiteral("Checking for Updates - Please Wait");
inline const QString NoWebConnection = QStringLiteral("No WebConnection - No Version Checked");
inline const QString NewVersionFound = QStringLiteral("New Version Found - Download");
inline const QString NoNewVersionFound = QStringLiteral("No New Version Found");
inline const QString CheckingForUpdatesPanel = QStringLiteral("Checking for Updates");

} // namespace quoted
