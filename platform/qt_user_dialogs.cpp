/*
 * Implements the dialog interface with Qt message boxes and file dialogs, and opens URLs through
 * desktop services. Every box and file dialog is parented through DialogParent, which picks a
 * window at the moment of the call. Message turns the icon and button enums into QMessageBox
 * settings and turns the pressed button back into a TMsgResult. OpenFile and SaveFile share one
 * helper and differ only in file mode and accept mode.
 */
#include "platform/qt_user_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

QWidget* TQtUserDialogs::DialogParent() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // The source is asked only when one is set, and a null answer from it falls through to the
    // next choice.
    if (FParentSource)
        if (QWidget* w = FParentSource())
            return w;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // The fixed parent may be null, which leaves the box without a parent.
    return FParent;
}

TMsgResult TQtUserDialogs::Message(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                                   const QString& caption) {
    QMessageBox box(DialogParent());
    switch (icon) {
    case TMsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgIcon::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case TMsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    // An empty caption gives the application's name as the title.
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
    box.setText(text);
    switch (buttons) {
    case TMsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case TMsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // No is the default, so pressing Enter does not confirm.
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMsgResult::Ok;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    // Dismissing a Yes/No box counts as No; dismissing an Ok or Ok/Cancel box gives Cancel, even
    // for a box that shows only Ok.
    default: // closed by Escape or the title bar
        return buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Cancel;
    }
}

namespace {
// One file dialog for opening or saving: the request's title, folder, types and name.
std::optional<QString> RunFileDialog(QWidget* parent, const TFileOpenRequest& request,
                                     QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
    QFileDialog dlg(parent, request.Title, request.DefaultFolder);
    dlg.setFileMode(mode);
    dlg.setAcceptMode(accept);
    QStringList filters;
    for (const TFileType& t : request.FileTypes)
        filters << t.DisplayName + QStringLiteral(" (") + t.FileMask + QLatin1Char(')');
    dlg.setNameFilters(filters);
    // An index out of range is ignored, and the dialog keeps its own first filter.
    if (request.FileTypeIndex >= 0 && request.FileTypeIndex < filters.size())
        dlg.selectNameFilter(filters[request.FileTypeIndex]);
    dlg.setDefaultSuffix(request.DefaultExtension);
    if (!request.FileName.isEmpty())
        dlg.selectFile(request.FileName);
    // A cancelled dialog or an empty selection gives nullopt; otherwise only the first selected
    // file is returned.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().first();
}
} // namespace

std::optional<QString> TQtUserDialogs::OpenFile(const TFileOpenRequest& request) {
    // ExistingFile lets the user pick only a file that is already there.
    return RunFileDialog(DialogParent(), request, QFileDialog::ExistingFile,
                         QFileDialog::AcceptOpen);
}

std::optional<QString> TQtUserDialogs::SaveFile(const TFileOpenRequest& request) {
    // AnyFile also accepts a name that does not exist yet, so a new file can be chosen.
    return RunFileDialog(DialogParent(), request, QFileDialog::AnyFile, QFileDialog::AcceptSave);
}

bool TDesktopSystemServices::OpenUrl(const QString& url) {
    // Returns Qt's answer to whether the URL could be handed to a handler.
    return QDesktopServices::openUrl(QUrl(url));
}
