#pragma once

#include "catalogue/catalogue.h"
#include "catalogue/pc_listing.h"
#include "platform/file_requests.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

class TSystemServices;
struct TDeployment;

// The "Browse Files...." dialog of each page: what it is asked to show and what its
// answer changes. Paths inside the program use '/'; captions and labels show them in the
// platform's own form.

// What the browses need to know about the computer.
struct TBrowseEnv {
    QString DocumentsFolder; // without trailing separator
    QString CurrentFolder;   // the working folder
    QString ProductFolder;   // "/Zentrivo/", with '/' separators
    bool DeveloperComputer = false;
    QLocale Locale = QLocale::system();

    static TBrowseEnv From(const TSystemServices& sys, const TDeployment& deploy);
};

// The first candidate that is an existing folder, else `fallback`.
QString ResolveStartFolder(const QStringList& candidates, const QString& fallback);

// Start folder candidates of each mode, in the order they are tried; the documents folder
// is the fall-back of all three. A stored container folder that no longer exists falls
// through to the next candidate.
QStringList FamilyBrowseStartCandidates(tSystem family, const TBrowseEnv& env);
QStringList ContainerBrowseStartCandidates(const QString& browseBasePath, const TBrowseEnv& env);
QStringList AttachmentBrowseStartCandidates(const TBrowseEnv& env);

// The dialog of each mode, start folder resolved.
TFileOpenRequest FamilyBrowseRequest(tSystem family, const TBrowseEnv& env);
TFileOpenRequest ContainerBrowseRequest(const QString& browseBasePath, const TBrowseEnv& env);
TFileOpenRequest AttachmentBrowseRequest(const TBrowseEnv& env);

// The chosen file's folder with a trailing separator.
QString FolderOfWithSeparator(const QString& file);

// Applying the dialog's answer (nothing: cancelled). Every browse first clears the chosen
// file, so a cancel leaves none. True when a file was chosen.
//
// Family browse: ListPathFileName, caption; on the HX310 page SourceFile := the file. The
// caller then lists the family again (ApplicationFilesonPC), which BrowseFilesonPC does.
bool ApplyFamilyBrowse(tSystem family, const std::optional<QString>& answer, TPcSelection& sel);
// Container browse: ListPathFileName, caption, NL9000FileLBL. SourceFile does not change:
// the container is the chosen file. The window stores the folder as "Browse Path".
bool ApplyContainerBrowse(const std::optional<QString>& answer, TPcSelection& sel);
// Attachment browse: ListPathFileName and AttachedFileLBL.
bool ApplyAttachmentBrowse(const std::optional<QString>& answer, TPcSelection& sel);

// A file of the V8800 page's PC grid chosen: cell (1, r) names a file of the listed folder.
// An empty cell selects nothing rather than the folder itself.
bool SelectV8800ListedFile(const QString& cell1Text, TPcSelection& sel);
