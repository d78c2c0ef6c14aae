#pragma once

#include "platform/file_requests.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Every message box and file dialog of the program goes through this seam, so tests
// answer them without a modal window.
enum class TMsgIcon { Information, Confirmation, Warning, Error };
enum class TMsgButtons { Ok, OkCancel, YesNo };
enum class TMsgResult { Ok, Cancel, Yes, No };

class TUserDialogs {
public:
    virtual ~TUserDialogs() = default;
    virtual TMsgResult Message(const QString& text, TMsgIcon icon,
                               TMsgButtons buttons = TMsgButtons::Ok,
                               const QString& caption = QString()) = 0;
    // The chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<QString> OpenFile(const TFileOpenRequest& request) = 0;
    // The path to save to (the user confirmed replacing an existing file), or nothing when
    // the user cancelled. The request's file name is the proposed one.
    virtual std::optional<QString> SaveFile(const TFileOpenRequest& request) = 0;
    // The window each box and dialog is put in front of and made modal to, asked anew for
    // every one (the window in use changes); empty: no window.
    virtual void SetParentSource(std::function<QWidget*()> source) { (void)source; }
};
