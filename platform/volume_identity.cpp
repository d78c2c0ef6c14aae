/*
 * Reports the label and identifier of the volume mounted at a root, and the name of the running
 * user, with one implementation chosen per platform at compile time. On Windows the volume serial
 * from GetVolumeInformationW becomes the identifier. Elsewhere QStorageInfo finds the volume, and
 * its device node is matched against the links in /dev/disk/by-uuid. Both sides answer with an
 * empty identity when the system gives no volume for the root.
 */
#include "platform/volume_identity.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

#ifdef _WIN32
TVolumeIdentity VolumeIdentityOf(const QString& root) {
    QString r = QDir::toNativeSeparators(root);
    if (!r.endsWith(QLatin1Char('\\')))
        r += QLatin1Char('\\');
    wchar_t label[MAX_PATH + 1] = {};
    DWORD serial = 0;
    // Critical-error pop-ups are off only around the query, and the old mode returns before the
    // result is checked.
    const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL ok = GetVolumeInformationW(reinterpret_cast<const wchar_t*>(r.utf16()), label,
                                          MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0);
    SetErrorMode(old);
    if (!ok)
        return {};
    TVolumeIdentity id;
    id.Label = QString::fromWCharArray(label);
    // The 32-bit serial is printed as two zero-padded, uppercase four-digit hex halves: 0x00AB0001
    // gives "00AB-0001".
    id.VolumeId = QStringLiteral("%1-%2")
                      .arg(serial >> 16, 4, 16, QLatin1Char('0'))
                      .arg(serial & 0xFFFF, 4, 16, QLatin1Char('0'))
                      .toUpper();
    return id;
}

QString CurrentUserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    // The size is in characters, including the zero. On failure the name is empty.
    if (!GetUserNameW(name, &size))
        return {};
    return QString::fromWCharArray(name);
}
#else
namespace {
QString Normal(const QString& path) {
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Drops trailing slashes but keeps a lone "/" and a drive root such as "C:/".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')) && !p.endsWith(QLatin1String(":/")))
        p.chop(1);
    return p;
}
} // namespace

TVolumeIdentity VolumeIdentityOf(const QString& root) {
    const QStorageInfo storage(root);
    // The root must be the mount point itself: for "/media/stick/sub" QStorageInfo reports
    // "/media/stick", the two differ, and the identity is empty.
    if (!storage.isValid() || Normal(storage.rootPath()) != Normal(root))
        return {};
    TVolumeIdentity id;
    id.Label = storage.name();
    // udev names every file system with a UUID by a link to its device.
    const QString device = QFileInfo(QString::fromLocal8Bit(storage.device())).canonicalFilePath();
    if (device.isEmpty())
        return id;
    QDirIterator it(QStringLiteral("/dev/disk/by-uuid"), QDir::System | QDir::Files);
    while (it.hasNext()) {
        const QString link = it.next();
        // The first link whose target is this node gives its file name as the identifier. If none
        // matches, only the label is set.
        if (QFileInfo(link).canonicalFilePath() == device) {
            id.VolumeId = it.fileName();
            break;
        }
    }
    return id;
}

QString CurrentUserName() {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Asks for the entry of the effective user in the caller's buffer. When no entry is found, the
    // USER variable is the answer.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}
#endif
