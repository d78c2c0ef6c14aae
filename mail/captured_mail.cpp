/*
 * Implements the e-mail page's logic without widgets. Ticked file types become a ';'-separated
 * wildcard mask, which MatchingFiles applies to a folder's entries through MaskMatches. Other
 * helpers build the attached-file label from sizes read from disk, pick the starting folder and
 * the drive roots, and compose subject and CR LF body. BuildCapturedMail ties these together,
 * turning one request into the sender, ticked recipients, subject, body and ticked attachment
 * paths of a single message.
 */
#include "mail/captured_mail.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Indexes into TDeployment::CapturedDataExtensions for each file type.
QList<int> ExtensionIndexes(int type) {
    // Radius adjust contributes two extensions; an unknown type yields none and so adds nothing to
    // the mask.
    switch (type) {
    case ftMomentCapture:
        return {0};
    case ftRadiusAdjust:
        return {1, 2};
    case ftEepromBackup:
        return {3};
    case ftTextFile:
        return {4};
    default:
        return {};
    }
}

// A note typed in the window has bare LF (or CR LF from a paste); mail wants CR LF only.
QString WithCrLf(const QString& text) {
    QString t = text;
    // The order matters: CR LF first collapses to LF, then a lone CR becomes LF, and only then
    // every LF becomes CR LF, so "a\r\nb\rc" ends as "a\r\nb\r\nc" without doubled breaks.
    t.replace(kCrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), kCrLf);
    return t;
}

} // namespace

QStringList CapturedFileTypeCaptions() {
    return {QStringLiteral("Moment Capture Data"), QStringLiteral("Radius Adjust Data"),
            QStringLiteral("EEprom Backup Data"), QStringLiteral("Text File"),
            QStringLiteral("All Files")};
}

QString CapturedFileMask(const TFileTypeTicks& ticked, const TDeployment& deploy) {
    QString mask;
    for (int type = 0; type < kCapturedFileTypeCount; ++type) {
        if (!ticked[type])
            continue;
        // All Files is the last type, so setting "*.*" drops the patterns gathered before it and
        // nothing is appended after it.
        if (type == ftAllFiles) {
            mask = QStringLiteral("*.*");
            continue;
        }
        for (int i : ExtensionIndexes(type))
            mask += QStringLiteral(";*") + deploy.CapturedDataExtensions.value(i);
    }
    return mask;
}

bool MaskMatches(const QString& mask, const QString& fileName) {
    for (const QString& pattern : mask.split(QLatin1Char(';'))) {
        if (pattern.isEmpty())
            continue;
        // "*.*" matches every name, also one without a point, as the file list box does.
        if (pattern == QStringLiteral("*.*") || pattern == QStringLiteral("*"))
            return true;
        // The expression is built anew for every pattern on every call and is anchored by
        // wildcardToRegularExpression, so "*.txt" matches "LOG.TXT" but not "a.txt.bak".
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(fileName).hasMatch())
            return true;
    }
    return false;
}

QStringList MatchingFiles(const QString& folder, const QString& mask) {
    QStringList names;
    // An empty mask, from no ticked type, lists no file rather than every file.
    if (mask.isEmpty())
        return names;
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : infos)
        if (MaskMatches(mask, fi.fileName()))
            names << fi.fileName();
    return names;
}

QString SizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = double(bytes) / 1024.0;
    int u = 0;
    // Division stops at TB: 3,565,158 bytes gives 3481.6 KB, then 3.4 MB; beyond that the TB
    // figure simply grows.
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(QLatin1String(units[u]));
}

QString AttachedFileText(int tickedCount, qint64 totalBytes) {
    if (tickedCount <= 0)
        return QStringLiteral("No File Selected");
    return QStringLiteral("%1 Files Selected (%2)").arg(tickedCount).arg(SizeText(totalBytes));
}

QString AttachedFileText(const QList<TMailFileEntry>& entries) {
    int count = 0;
    qint64 bytes = 0;
    for (const TMailFileEntry& e : entries)
        if (e.Ticked) {
            ++count;
            // A missing file reports size 0, so an entry whose file vanished still counts as
            // ticked but adds no bytes.
            bytes += qMax<qint64>(0, QFileInfo(e.Path).size());
        }
    return AttachedFileText(count, bytes);
}

QString ChooseMailFolder(const TMailFolderChoice& in, const TDeployment& deploy) {
    // A stick counts only when attached, named and not the "-" placeholder; its size must also be
    // readable before it is chosen.
    const bool stickKnown =
        in.UsbAttached && !in.StickRoot.isEmpty() && in.StickRoot != QStringLiteral("-");
    if (stickKnown && in.StickSize > 0) {
        const QString data = QDir(in.StickRoot).filePath(QStringLiteral("V8800DAT"));
        // The stick's V8800DAT folder is preferred, with the stick root as fallback.
        return QFileInfo(data).isDir() ? data : in.StickRoot;
    }
    if (!in.DocumentsFolder.isEmpty()) {
        QString product = deploy.ProductFolderIn(in.DocumentsFolder);
        // A trailing '/' is chopped so the returned path has the same form as the other branches.
        if (product.endsWith(QLatin1Char('/')))
            product.chop(1);
        if (QFileInfo(product).isDir())
            return product;
    }
    const QString beside = QDir(in.ProgramFolder).filePath(QStringLiteral("V8800DAT"));
    if (QFileInfo(beside).isDir())
        return beside;
    // Last resort, returned even when no data folder exists beside the program.
    return in.ProgramFolder;
}

QString SystemDriveRoot() {
    return QDir::rootPath();
}

QStringList MailDriveRoots(const QStringList& removableDrives) {
    // The system drive always comes first and skips the readability check that the added roots
    // must pass.
    QStringList roots{SystemDriveRoot()};
    auto add = [&roots](const QString& root) {
        if (!root.isEmpty() && !roots.contains(root) && QFileInfo(root).isReadable())
            roots << root;
    };
    for (const QString& r : removableDrives)
        add(r);
    // Mounted volumes follow the removable drives; add drops any root already listed, so a drive
    // in both lists appears once.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            add(v.rootPath());
    return roots;
}

QString CapturedMailSubject(const QString& fileVersion) {
    return QStringLiteral("Captured Data via Zentrivo - [V") + fileVersion + QStringLiteral("]");
}

QString CapturedMailBody(const QList<TMailFileEntry>& entries, const QString& notes,
                         const QString& computerName) {
    QString body;
    // The "no file" text appears only for an empty list; a list whose entries are all unticked
    // gives the heading with no names.
    if (entries.isEmpty()) {
        body = QStringLiteral("No File selected as Attachment") + kCrLf;
    } else {
        body = QStringLiteral("Attachment List :-") + kCrLf;
        for (const TMailFileEntry& e : entries)
            if (e.Ticked)
                body += QFileInfo(e.Path).fileName() + kCrLf;
    }
    if (!notes.isEmpty())
        body += kCrLf + kCrLf + WithCrLf(notes);
    // Three line breaks always separate the list or notes from the sender line.
    body += kCrLf + kCrLf + kCrLf + QStringLiteral("Sent from ") + computerName;
    return body;
}

TCapturedMail BuildCapturedMail(const TCapturedMailRequest& request, const TDeployment& deploy) {
    TCapturedMail mail;
    // The i-th tick selects the i-th configured recipient; unticked ones are left out of To.
    for (size_t i = 0; i < request.Recipients.size(); ++i)
        if (request.Recipients[i])
            mail.To << TMailAddress{deploy.MailRecipients[i].FirstName,
                                    deploy.MailRecipients[i].Address};
    // The sender's display name is the computer's name, with the configured sender address.
    mail.From = {request.ComputerName, deploy.MailSenderAddress};
    mail.Subject = CapturedMailSubject(request.FileVersion);
    mail.Body = CapturedMailBody(request.Files, request.Notes, request.ComputerName);
    // Attachment paths keep list order and take only ticked entries, matching the names listed in
    // the body.
    for (const TMailFileEntry& e : request.Files)
        if (e.Ticked)
            mail.Attachments << e.Path;
    return mail;
}

QString RecipientNames(const TCapturedMail& mail) {
    QStringList names;
    for (const TMailAddress& a : mail.To)
        names << a.Name;
    return names.join(QStringLiteral(", "));
}
