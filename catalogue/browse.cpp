/*
 * Builds the open-file dialog request for each of the three browse modes (a family's firmware
 * file, a V8800 firmware container and a mail attachment), then writes the dialog's answer into a
 * shared TPcSelection. A TBrowseEnv is read once from the system services and the deployment, and
 * every request and start-folder search reads only that snapshot. Each mode's candidate folders
 * are tried in order, and the documents folder is the fall-back. The expected order is request,
 * then dialog, then the matching Apply function, and for the V8800 grid SelectV8800ListedFile
 * afterwards. Paths are stored with '/', and only captions and labels show native separators.
 */
#include "catalogue/browse.h"

#include "core/deploy_constants.h"
#include "platform/system_services.h"

#include <QDir>
#include <QFileInfo>

namespace {

// This is the same string as the V8800 family's PC folder in the catalogue table. It is looked for
// under the product folder in documents and under the working folder.
const QString kV8800Folder = QStringLiteral("V8800_mf");

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// For file "C:/a/b.kfwf" and folder "C:/a/" this gives "Selected File - [b.kfwf] from Path
// [C:\a\]" on Windows.
QString ChosenCaption(const QString& file, const QString& folder) {
    return QStringLiteral("Selected File - [") + QFileInfo(file).fileName() +
           QStringLiteral("] from Path [") + Native(folder) + QLatin1Char(']');
}

// FileTypeIndex 0 preselects the first filter in `types`.
TFileOpenRequest Request(QString title, QString defaultExtension, QList<TFileType> types,
                         QString folder) {
    TFileOpenRequest r;
    r.Title = std::move(title);
    r.DefaultExtension = std::move(defaultExtension);
    r.FileTypes = std::move(types);
    r.FileTypeIndex = 0;
    r.DefaultFolder = std::move(folder);
    return r; // FileName stays empty: every browse starts without a chosen file
}

} // namespace

TBrowseEnv TBrowseEnv::From(const TSystemServices& sys, const TDeployment& deploy) {
    TBrowseEnv e;
    e.DocumentsFolder = sys.DocumentsFolder();
    e.CurrentFolder = QDir::currentPath();
    // With an empty base the product folder keeps its leading and trailing '/'. That lets the
    // candidate builders append it straight onto DocumentsFolder, which has no trailing separator.
    e.ProductFolder = deploy.ProductFolderIn(QString());
    e.DeveloperComputer = deploy.IsDeveloperComputer(sys.ComputerName());
    return e;
}

// Empty entries and paths that exist but are not folders are skipped. An empty list returns
// `fallback` unchanged.
QString ResolveStartFolder(const QStringList& candidates, const QString& fallback) {
    for (const QString& c : candidates)
        if (!c.isEmpty() && QFileInfo(c).isDir())
            return c;
    return fallback;
}

QStringList FamilyBrowseStartCandidates(tSystem family, const TBrowseEnv& env) {
    // Directly in the documents folder, not under the product folder.
    return {JoinPath(env.DocumentsFolder, PCFolderNames(family)),
            JoinPath(env.CurrentFolder, PCFolderNames(family))};
}

QStringList ContainerBrowseStartCandidates(const QString& browseBasePath, const TBrowseEnv& env) {
    QStringList c;
    // The stored container path may hold native separators, so it is converted before it is
    // tested. An empty path means nothing is stored and adds no candidate.
    if (!browseBasePath.isEmpty())
        c << QDir::fromNativeSeparators(browseBasePath);
    c << env.DocumentsFolder + env.ProductFolder + kV8800Folder
      << JoinPath(env.CurrentFolder, kV8800Folder);
    return c;
}

// The product folder itself is tried before its V8800 subfolder.
QStringList AttachmentBrowseStartCandidates(const TBrowseEnv& env) {
    return {env.DocumentsFolder + env.ProductFolder,
            env.DocumentsFolder + env.ProductFolder + kV8800Folder,
            JoinPath(env.CurrentFolder, kV8800Folder)};
}

TFileOpenRequest FamilyBrowseRequest(tSystem family, const TBrowseEnv& env) {
    const QString ext = AppFileExtensions(family); // ".kfwf"
    // The small display board is browsed under the display's product name.
    const QString name = family == stHX310 ? QStringLiteral("NL550") : SystemName(family);
    // ext.mid(1) drops the leading dot. For stHX310 the extension ".hfwf" becomes default
    // extension "hfwf" and filter "*.hfwf".
    return Request(
        QStringLiteral("Browse ") + name + QStringLiteral(" Firmware File"), ext.mid(1),
        {{name + QStringLiteral(" Firmware File"), QLatin1Char('*') + ext}},
        ResolveStartFolder(FamilyBrowseStartCandidates(family, env), env.DocumentsFolder));
}

TFileOpenRequest ContainerBrowseRequest(const QString& browseBasePath, const TBrowseEnv& env) {
    QList<TFileType> types = {
        {QStringLiteral("NL90000 Firmware File"), QLatin1Char('*') + AppFileExtensions(stV8800)}};
    // Only developer computers get the extra DFU and HEX filters, after the firmware filter.
    if (env.DeveloperComputer)
        types << TFileType{QStringLiteral("DFU File"), QStringLiteral("*.dfu")}
              << TFileType{QStringLiteral("HEX File"), QStringLiteral("*.hex")};
    return Request(QStringLiteral("Browse NL9000 Firmware File"), AppFileExtensions(stV8800).mid(1),
                   types,
                   ResolveStartFolder(ContainerBrowseStartCandidates(browseBasePath, env),
                                      env.DocumentsFolder));
}

TFileOpenRequest AttachmentBrowseRequest(const TBrowseEnv& env) {
    // Any file: no extension is added to a typed name.
    return Request(QStringLiteral("Browse eMail Attachement"), QString(),
                   {{QStringLiteral("Any File"), QStringLiteral("*.*")}},
                   ResolveStartFolder(AttachmentBrowseStartCandidates(env), env.DocumentsFolder));
}

QString FolderOfWithSeparator(const QString& file) {
    // QFileInfo resolves a relative name against the current directory. "C:/a/b.kfwf" gives "C:/a"
    // plus '/', so JoinPath later appends names without adding a separator.
    return QFileInfo(QDir::fromNativeSeparators(file)).absolutePath() + QLatin1Char('/');
}

bool ApplyFamilyBrowse(tSystem family, const std::optional<QString>& answer, TPcSelection& sel) {
    sel.ChosenFile.clear();
    if (!answer || answer->isEmpty())
        return false;
    sel.ChosenFile = QDir::fromNativeSeparators(*answer);
    sel.ListPathFileName = FolderOfWithSeparator(sel.ChosenFile);
    sel.PagerCaption = ChosenCaption(sel.ChosenFile, sel.ListPathFileName);
    // On stHX310 the chosen file also becomes the write source at once. Other families leave
    // SourceFile to a later row click.
    if (family == stHX310)
        sel.SourceFile = sel.ChosenFile;
    return true;
}

bool ApplyContainerBrowse(const std::optional<QString>& answer, TPcSelection& sel) {
    sel.ChosenFile.clear();
    if (!answer || answer->isEmpty())
        return false;
    sel.ChosenFile = QDir::fromNativeSeparators(*answer);
    const QString folder = FolderOfWithSeparator(sel.ChosenFile);
    sel.ListPathFileName = folder;
    sel.PagerCaption = ChosenCaption(sel.ChosenFile, folder);
    // The label holds only the bare file name, without its folder.
    sel.NL9000FileLBL = QFileInfo(sel.ChosenFile).fileName();
    return true;
}

bool ApplyAttachmentBrowse(const std::optional<QString>& answer, TPcSelection& sel) {
    sel.ChosenFile.clear();
    if (!answer || answer->isEmpty())
        return false;
    sel.ChosenFile = QDir::fromNativeSeparators(*answer);
    sel.ListPathFileName = FolderOfWithSeparator(sel.ChosenFile);
    // For "C:/docs/r.txt" this gives "[r.txt] from Path [C:\docs\]" on Windows.
    sel.AttachedFileLBL = QLatin1Char('[') + QFileInfo(sel.ChosenFile).fileName() +
                          QStringLiteral("] from Path [") + Native(sel.ListPathFileName) +
                          QLatin1Char(']');
    return true;
}

bool SelectV8800ListedFile(const QString& cell1Text, TPcSelection& sel) {
    if (cell1Text.isEmpty())
        return false;
    // ListPathFileName already ends in '/', so JoinPath only appends the cell text.
    sel.SourceFile = JoinPath(sel.ListPathFileName, cell1Text);
    sel.PagerCaption = QStringLiteral("Selected - ") + cell1Text + QStringLiteral(" from PC");
    return true;
}
