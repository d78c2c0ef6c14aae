#include "app/pages/dev_tools_page.h"

#include "app/controls.h"

#include "formats/DFUFile.h"
#include "formats/devtools_convert.h"
#include "platform/file_paths.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QToolButton>

namespace {
// The output would replace the chosen file itself (a file already of the output's type):
// the conversion would read it and then overwrite it with its own result.
bool RefuseOverwritingInput(UserDialogs& dialogs, const QString& in, const QString& out) {
    if (!IsSameFilePath(in, out))
        return false;
    dialogs.Message(QStringLiteral("\"%1\" is already a %2 file; converting it would overwrite "
                                   "it. Choose the file to convert with \"Browse Files....\".")
                        .arg(QDir::toNativeSeparators(in), QFileInfo(out).suffix()),
                    MsgIcon::Error, MsgButtons::Ok);
    return true;
}

// The chosen file converted into the same path with `extension`; the user is told the file
// written, or why nothing was (the technical reason after "Details: ").
void ConvertChosenFile(
    UserDialogs& dialogs, const QString& in, const QString& extension, const QString& written,
    const std::function<tConvertOutcome(const QString& in, const QString& out)>& convert) {
    if (in.isEmpty()) {
        dialogs.Message(
            QStringLiteral("No file selected. Choose one with \"Browse Files....\" first."),
            MsgIcon::Information);
        return;
    }
    const QString out = ChangeFileExt(in, extension);
    if (RefuseOverwritingInput(dialogs, in, out))
        return;
    const tConvertOutcome outcome = convert(in, out);
    if (!outcome) {
        QString text = outcome.UserText;
        if (!outcome.LogDetail.isEmpty() && outcome.LogDetail != outcome.UserText)
            text += QStringLiteral("\n\nDetails: ") + outcome.LogDetail;
        dialogs.Message(text, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    dialogs.Message(written.arg(QDir::toNativeSeparators(outcome.Value)), MsgIcon::Information);
}

// "Write to HEX....": only a sound container becomes an image, as on the way to the stick.
tConvertOutcome CheckedContainerToHex(tDFUFile& converter, const QString& in, const QString& out) {
    TMemoryStream container;
    try {
        container.LoadFromFile(in);
    } catch (const EZentrivo& e) {
        return tConvertOutcome::Failure(e.Message(), e.Message());
    }
    if (const TOutcome check = CheckContainer(container, QFileInfo(in).fileName()); !check)
        return tConvertOutcome::From(check);
    return ConvertContainerToHexFile(converter, container, out, 0);
}
} // namespace

TDevToolsPage::TDevToolsPage(UserDialogs& dialogs, tDFUFile& converter,
                             std::function<QString()> chosenFile, QWidget* parent)
    : QObject(parent), FDialogs(dialogs), FConverter(converter),
      FChosenFile(std::move(chosenFile)) {
    DevToolsPage = new QWidget(parent);
    DevToolsPage->setObjectName(QStringLiteral("DevToolsPage"));
    auto* dev = new QHBoxLayout(DevToolsPage);
    dev->setContentsMargins(4, 2, 4, 2);
    Write2HexGB = MakeGlowButton(DevToolsPage, "Write2HexGB", QStringLiteral("Write to HEX...."));
    Write2DfuGB = MakeGlowButton(DevToolsPage, "Write2DfuGB", QStringLiteral("Write to DFU...."));
    dev->addWidget(Write2HexGB);
    dev->addWidget(Write2DfuGB);
    dev->addStretch(1);
}

void TDevToolsPage::ConvertToHex() {
    ConvertChosenFile(FDialogs, FChosenFile(), QStringLiteral(".24h"),
                      QStringLiteral("The HEX image is written: \"%1\"."),
                      [this](const QString& in, const QString& out) {
                          return CheckedContainerToHex(FConverter, in, out);
                      });
}

void TDevToolsPage::ConvertToContainer() {
    ConvertChosenFile(FDialogs, FChosenFile(), QStringLiteral(".24d"),
                      QStringLiteral("The firmware container is written: \"%1\"."),
                      [this](const QString& in, const QString& out) {
                          return ConvertHexFileToContainer(FConverter, in, out);
                      });
}

void TDevToolsPage::Start(bool primaryDeveloper, QTabWidget* toolBar) {
    if (primaryDeveloper)
        return;
    Write2HexGB->hide();
    Write2DfuGB->hide();
    toolBar->setTabVisible(toolBar->indexOf(DevToolsPage), false);
}
