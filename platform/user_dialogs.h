#pragma once

#include "platform/file_requests.h"

#include <QString>
#include <optional>

// Every message box and file dialog of the program goes through this seam, so tests
// answer them without a modal window.
enum class MsgIcon { Information, Confirmation, Warning, Error };
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgResult { Ok, Cancel, Yes, No };

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual MsgResult Message(const QString& text, MsgIcon icon,
                              MsgButtons buttons = MsgButtons::Ok,
                              const QString& caption = QString()) = 0;
    // The chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<QString> OpenFile(const FileOpenRequest& request) = 0;
    // The path to save to (the user confirmed replacing an existing file), or nothing when
    // the user cancelled. The request's file name is the proposed one.
    virtual std::optional<QString> SaveFile(const FileOpenRequest& request) = 0;
};
