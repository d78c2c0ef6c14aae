#pragma once

#include "core/deploy_constants.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// What the "eMail Files" page decides, without widgets: which folder it opens, which files
// its list shows, what the labels say, and the one message a send builds.

// The items of the "File Type Selection" group, in their order.
enum TCapturedFileType {
    ftMomentCapture = 0,
    ftRadiusAdjust = 1,
    ftEepromBackup = 2,
    ftTextFile = 3,
    ftAllFiles = 4
};
constexpr int kCapturedFileTypeCount = 5;
using TFileTypeTicks = std::array<bool, kCapturedFileTypeCount>;
using TRecipientTicks = std::array<bool, 3>;

// "Moment Capture Data", "Radius Adjust Data", "EEprom Backup Data", "Text File", "All Files".
QStringList CapturedFileTypeCaptions();

// The file list's mask for the ticked types: ";*.cmdf;*.txt", "*.*" when "All Files" is
// ticked, empty when nothing is (then no file is listed).
QString CapturedFileMask(const TFileTypeTicks& ticked, const TDeployment& deploy);

// Whether `fileName` matches one of the mask's ';'-separated patterns. Letter case is
// ignored: sticks written by the boards carry upper-case names.
bool MaskMatches(const QString& mask, const QString& fileName);

// The regular files of `folder` that match the mask, by name (case-insensitive order).
QStringList MatchingFiles(const QString& folder, const QString& mask);

// The "Attached File" label's data: "No File Selected", or "2 Files Selected (3.4 MB)".
QString AttachedFileText(int tickedCount, qint64 totalBytes);
// "512 bytes", "3.4 KB", "3.4 MB", "1.2 GB" (units of 1024).
QString SizeText(qint64 bytes);

// Where the page's folder tree starts when the page is entered.
struct TMailFolderChoice {
    bool UsbAttached = false;
    QString StickRoot;    // the chosen stick's root, "-" or empty when none
    qint64 StickSize = 0; // its total size; <= 0 when it cannot be read
    QString DocumentsFolder;
    QString ProgramFolder;
};
QString ChooseMailFolder(const TMailFolderChoice& in, const TDeployment& deploy);

// The roots the page's drive box offers: the system drive first, then the removable
// drives, then every other mounted volume the user can read; no duplicates.
QString SystemDriveRoot();
QStringList MailDriveRoots(const QStringList& removableDrives);

// One entry of the page's file list.
struct TMailFileEntry {
    QString Path; // full path of the file
    bool Ticked = false;
};

// The label for the file list as it stands: the ticked entries and the sum of their sizes.
QString AttachedFileText(const QList<TMailFileEntry>& entries);

// "Captured Data via Zentrivo - [V" + version + "]".
QString CapturedMailSubject(const QString& fileVersion);

// The body text with CR LF line breaks: the list of ticked files (or "No File selected as
// Attachment" when the list is empty), the notes, and "Sent from " + the computer's name.
QString CapturedMailBody(const QList<TMailFileEntry>& entries, const QString& notes,
                         const QString& computerName);

struct TMailAddress {
    QString Name; // display name, may be empty
    QString Address;
};

// One e-mail ready to send.
struct TCapturedMail {
    TMailAddress From;
    QList<TMailAddress> To;
    QString Subject;
    QString Body;
    QStringList Attachments; // full paths, in list order
};

// Everything one "Send Mail" uses.
struct TCapturedMailRequest {
    TRecipientTicks Recipients{};
    QList<TMailFileEntry> Files; // every entry of the file list, in list order
    QString Notes;
    QString ComputerName;
    QString FileVersion;
};
TCapturedMail BuildCapturedMail(const TCapturedMailRequest& request, const TDeployment& deploy);

// The ticked first names joined for "Mail sent to Maren, Pim".
QString RecipientNames(const TCapturedMail& mail);
