#pragma once

#include <QList>
#include <QString>

// What a file dialog is asked to show. A plain value, so the cores can build one without
// depending on the dialogs that show it (platform/user_dialogs.h).

struct TFileType {
    QString DisplayName; // "Firmware Files (*.24d)"
    QString FileMask;    // "*.24d"
    bool operator==(const TFileType&) const = default;
};

struct TFileOpenRequest {
    QString Title;
    QString DefaultExtension; // without the point
    QList<TFileType> FileTypes;
    int FileTypeIndex = 0; // selected type, from 0
    QString DefaultFolder;
    QString FileName; // preselected file name
};
