#pragma once

#include "platform/system_services.h"
#include "platform/user_dialogs.h"

class QWidget;

// The system services of the window: addresses open in the desktop's browser.
class TDesktopSystemServices final : public TPlatformSystemServices {
public:
    bool OpenUrl(const QString& url) override;
};

// The real dialogs: QMessageBox and QFileDialog.
class TQtUserDialogs : public TUserDialogs {
public:
    explicit TQtUserDialogs(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }
    void SetParentSource(std::function<QWidget*()> source) override {
        FParentSource = std::move(source);
    }
    // The parent of the next box: a modal window already up, else the source's window,
    // else the program's active window, else the fixed parent. A box without a parent can
    // open behind a window that stays on top, and the program then looks frozen.
    QWidget* DialogParent() const;
    TMsgResult Message(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                       const QString& caption) override;
    std::optional<QString> OpenFile(const TFileOpenRequest& request) override;
    std::optional<QString> SaveFile(const TFileOpenRequest& request) override;

private:
    QWidget* FParent;
    std::function<QWidget*()> FParentSource;
};
