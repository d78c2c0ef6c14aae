#pragma once

#include "core/error_log.h"
#include "core/settings.h"

#include <QString>
#include <exception>
#include <utility>

class TUserDialogs;

// The settings store's notices ("Set Info.RegPath") as information boxes.
tInfo::TNotice InfoNoticeBox(TUserDialogs& dialogs);

// The application-wide hook for errors that escape a handler: logs the error and shows
// its message in an error box.
class TErrorHook {
public:
    TErrorHook(TUserDialogs& dialogs, QString logPath = DefaultErrorLogPath())
        : FDialogs(dialogs), FLogPath(std::move(logPath)) {}
    void ApplicationEvents1Exception(const std::exception& e);
    void ApplicationEvents1Exception(); // an escaped error that is no std::exception

private:
    TUserDialogs& FDialogs;
    QString FLogPath;
};

// Runs one handler body; whatever escapes goes to the hook instead of the event loop.
template <class F> void Guarded(TErrorHook& hook, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        hook.ApplicationEvents1Exception(e);
    } catch (...) {
        hook.ApplicationEvents1Exception();
    }
}
