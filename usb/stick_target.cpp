#include "usb/stick_target.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a root names, compared as the system compares names.
QString Comparable(const QString& root) {
    const QString plain = QDir::cleanPath(QDir::fromNativeSeparators(root));
    const QString canonical = QFileInfo(plain).canonicalFilePath(); // empty when missing
    QString folder = canonical.isEmpty() ? plain : canonical;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')) &&
           !folder.endsWith(QLatin1String(":/")))
        folder.chop(1);
#ifdef _WIN32
    folder = folder.toLower(); // drive letters and names are compared without case
#endif
    return folder;
}

} // namespace

std::optional<QString> ListedStickRoot(TDriveProvider& drives, const QString& root) {
    if (root.trimmed().isEmpty())
        return std::nullopt;
    const QString wanted = Comparable(root);
    for (const QString& listed : drives.RemovableDrives())
        if (Comparable(listed) == wanted)
            return listed;
    return std::nullopt;
}
