#include "app/error_hook.h"

#include "platform/errors.h"
#include "platform/user_dialogs.h"

tInfo::TNotice InfoNoticeBox(TUserDialogs& dialogs) {
    return [&dialogs](const QString& text, bool isError) {
        dialogs.Message(text, isError ? TMsgIcon::Error : TMsgIcon::Information);
    };
}

void TErrorHook::ApplicationEvents1Exception(const std::exception& e) {
    LogError(e, FLogPath);
    try {
        FDialogs.Message(ErrorMessage(e), TMsgIcon::Error);
    } catch (...) {
        // Nothing more can be done for the user here; the log holds the error.
    }
}

void TErrorHook::ApplicationEvents1Exception() {
    ApplicationEvents1Exception(EZentrivo(QStringLiteral("An unexpected error occurred.")));
}
