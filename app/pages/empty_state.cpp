/*
 * Builds the words shown under an empty PC listing, shows or hides a frame's empty state with
 * them, and opens a folder in the desktop's file manager. ShowListingState is the entry point for
 * a listing; it reaches EmptyListingText only when the listing is empty. The folder is passed
 * through unchanged to the frame, so "Open Folder" opens what the text names.
 */
#include "app/pages/empty_state.h"

#include "app/controls.h"
#include "platform/system_services.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QUrl>

QString EmptyListingText(const QString& folder, bool containers) {
    // The path is cleaned before it is shown, so "C:/Data/" appears as "C:\Data" on Windows.
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    const QString what = containers ? QStringLiteral("No NL9000 firmware containers (.24d) are in")
                                    : QStringLiteral("None of this page's firmware files are in");
    return what + QStringLiteral(" \"") + shown +
           QStringLiteral("\". Copy them there, or fetch them with \"Web Update Files\" on the "
                          "Web Update tab.");
}

void ShowListingState(TParameterFrame& frame, bool empty, const QString& folder, bool containers) {
    if (empty)
        frame.ShowEmptyState(EmptyListingText(folder, containers), folder);
    else
        frame.HideEmptyState();
}

void OpenFolderInFileManager(TSystemServices& system, TUserDialogs& dialogs,
                             const QString& folder) {
    if (folder.isEmpty())
        return;
    // mkpath also succeeds when the folder already exists; when it fails, OpenUrl is never tried
    // and the box is shown.
    if (!QDir().mkpath(folder) ||
        !system.OpenUrl(QUrl::fromLocalFile(QDir::cleanPath(folder)).toString())) {
        dialogs.Message(QStringLiteral("The folder \"%1\" could not be opened in the file manager.")
                            .arg(QDir::toNativeSeparators(folder)),
                        TMsgIcon::Error);
    }
}
