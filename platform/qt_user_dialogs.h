#pragma once

#include "platform/system_services.h"
#include "platform/user_dialogs.h"

class QWidget;

// The system services of the window: addresses open in the desktop's browser.
class DesktopSystemServices final : public PlatformSystemServices {
public:
    bool OpenUrl(const QString& url) override;
};

// The real dialogs: QMessageBox and QFileDialog.
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }
    MsgResult Message(const QString& text, MsgIcon icon, MsgButtons buttons,
                      const QString& caption) override;
    std::optional<QString> OpenFile(const FileOpenRequest& request) override;
    std::optional<QString> SaveFile(const FileOpenRequest& request) override;

private:
    QWidget* FParent;
};
